/*
 * Appends UTF-8 text to a fixed buffer as a quoted, ASCII-only JSON string. DecodeUtf8 reads one
 * code point at a time and returns -1 for a byte that starts no valid sequence. AppendJsonString
 * picks an escape form for each code point and copies it through a bounds-checked put. When the
 * result does not fit, the buffer's old end is restored.
 */
#include "cli/json_text.h"

#include <cstdio>
#include <cstring>

namespace {

// The code point that starts at text, with its length in *length; -1 and a
// length of 1 for a byte that begins no valid sequence (overlong forms,
// surrogates and values past U+10FFFF included).
long DecodeUtf8(const unsigned char* text, size_t* length)
{
    *length = 1;
    const unsigned lead = text[0];
    if (lead < 0x80)
        return long(lead);
    size_t need;
    long value;
    long least;
    // 0xC0 and 0xC1 are left out: they could only begin overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return -1;
    }
    for (size_t i = 1; i <= need; ++i) {
        if ((text[i] & 0xC0) != 0x80) // the terminator ends a cut sequence too
            return -1;
        // For E2 82 AC: value 2, then (2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
        value = (value << 6) | (text[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    *length = need + 1;
    return value;
}

} // namespace

bool AppendJsonString(char* out, size_t size, const char* text)
{
    const size_t start = strnlen(out, size);
    size_t at = start;
    auto put = [&](const char* piece, size_t n) {
        // Using >= keeps one byte free for the terminator, so at never reaches size.
        if (at + n >= size)
            return false;
        memcpy(out + at, piece, n);
        at += n;
        return true;
    };
    bool fits = put("\"", 1);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (fits && *p != '\0') {
        size_t length = 1;
        const long c = DecodeUtf8(p, &length);
        char escaped[16];
        if (c == '"' || c == '\\') {
            escaped[0] = '\\';
            escaped[1] = char(c);
            fits = put(escaped, 2);
        } else if (c >= 0x20 && c < 0x7F) {
            escaped[0] = char(c);
            fits = put(escaped, 1);
        } else if (c < 0) {
            fits = put("\\ufffd", 6);
        } else if (c < 0x10000) {
            snprintf(escaped, sizeof escaped, "\\u%04lx", c);
            fits = put(escaped, 6);
        } else {
            // For U+1F600, v = 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
            const long v = c - 0x10000;
            snprintf(escaped, sizeof escaped, "\\u%04lx\\u%04lx", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            fits = put(escaped, 12);
        }
        p += length;
    }
    fits = fits && put("\"", 1);
    if (size > 0)
        out[fits ? at : start] = '\0';
    return fits;
}
