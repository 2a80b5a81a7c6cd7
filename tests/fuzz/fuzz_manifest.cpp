// A restore reads a manifest anyone with access to the folder may have
// written: finding the newest open line never reads past the text, and
// marking it changes that line alone, after which it is no longer open.
#include "detect/quarantine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define MANIFEST_CHECK(c) \
    do { \
        if (!(c)) { \
            fprintf(stderr, "property failed: %s\n", #c); \
            abort(); \
        } \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kQuarantineMaxManifestBytes)
        return 0;
    // Exactly the input's bytes, no NUL after them: a read past the end shows.
    std::vector<char> text(data, data + size);
    // The hash asked for: the first that parses, else one that is nowhere.
    static ManifestEntry first;
    char wanted[65] = "0000000000000000000000000000000000000000000000000000000000000000";
    for (size_t start = 0; start < size;) {
        const char* end = static_cast<const char*>(memchr(text.data() + start, '\n', size - start));
        const size_t length = (end ? size_t(end - text.data()) : size) - start;
        if (ParseManifestLine(text.data() + start, length > 0 && text[start + length - 1] == '\r' ? length - 1 : length,
                              first)) {
            memcpy(wanted, first.sha256, sizeof wanted);
            break;
        }
        start += length + 1;
    }
    static ManifestEntry entry;
    ManifestLineAt at = {};
    if (FindOpenManifestLine(text.data(), size, wanted, entry, at) != ManifestFind::kOpen)
        return 0;
    MANIFEST_CHECK(at.start < at.next && at.next <= size);
    MANIFEST_CHECK(strcmp(entry.sha256, wanted) == 0 && entry.restored[0] == '\0');

    std::vector<char> marked(size + kQuarantineLineChars);
    size_t markedLength = 0;
    const bool fits = MarkManifestLineRestored(text.data(), size, at, entry, "2026-12-12T00:00:00Z", marked.data(),
                                               marked.size(), &markedLength);
    MANIFEST_CHECK(fits);
    // Every other byte stays where it was.
    MANIFEST_CHECK(memcmp(marked.data(), text.data(), at.start) == 0);
    const size_t after = size - at.next;
    MANIFEST_CHECK(markedLength >= at.start + after);
    MANIFEST_CHECK(memcmp(marked.data() + markedLength - after, text.data() + at.next, after) == 0);
    // The marked line is open no more: an open one found now stands before it.
    static ManifestEntry again;
    ManifestLineAt next = {};
    marked.resize(markedLength);
    if (FindOpenManifestLine(marked.data(), markedLength, wanted, again, next) == ManifestFind::kOpen)
        MANIFEST_CHECK(next.start < at.start);
    return 0;
}
