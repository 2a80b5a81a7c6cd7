// Windows paths of what lies below ROOT, and the text a terminal is shown.
// Names come from the attacker's disk: shown raw, one could print a fake
// report, hide the real one or retitle the window; and two names must never
// look the same.
#include "rescue/rescue.h"

#include <cstring>

std::string WindowsPathOf(const std::string& drive, const std::string& relative)
{
    std::string out = drive;
    out += '\\';
    for (char c : relative)
        out += c == '/' ? '\\' : c;
    return out;
}

namespace {

// One strictly valid UTF-8 sequence at p (n bytes available): its length
// and code point, or 0 (overlong forms, surrogates and values above
// U+10FFFF are not UTF-8).
size_t DecodeUtf8(const unsigned char* p, size_t n, uint32_t& cp)
{
    const unsigned c = p[0];
    size_t more;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3, min = 0x10000;
    } else {
        return 0;
    }
    if (more >= n)
        return 0;
    uint32_t value = c & (0x3F >> more);
    for (size_t k = 1; k <= more; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (p[k] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    cp = value;
    return more + 1;
}

// Characters that move the cursor, end a line or turn the reading order.
bool IsControl(uint32_t cp)
{
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
           cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void Escape(std::string& out, unsigned char byte)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += '|';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

std::string Escaped(const std::string& bytes, bool escapeBar)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0;
        size_t length = DecodeUtf8(p + i, n - i, cp);
        if (length == 0) {
            Escape(out, p[i]);
            ++i;
            continue;
        }
        if (IsControl(cp) || (escapeBar && cp == '|')) {
            for (size_t k = 0; k < length; ++k)
                Escape(out, p[i + k]);
        } else {
            out.append(bytes, i, length);
        }
        i += length;
    }
    return out;
}

} // namespace

std::string ShownText(const std::string& bytes)
{
    return Escaped(bytes, true);
}

std::string TerminalSafe(const std::string& text)
{
    return Escaped(text, false);
}

std::string ShownWindowsPath(const std::string& drive, const std::string& relative)
{
    std::string out = ShownText(drive);
    out += '\\';
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        if (start > 0)
            out += '\\';
        for (char c : ShownText(relative.substr(start, end - start))) {
            if (c == '\\')
                out += "|5C";
            else
                out += c;
        }
        start = end + 1;
    }
    return out;
}

bool IsValidUtf8(const std::string& bytes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp;
        const size_t length = DecodeUtf8(p + i, bytes.size() - i, cp);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string HexOf(const std::string& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}
