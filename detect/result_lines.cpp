/*
 * Builds the text of result lines from a Finding. FindingOutcomeText picks the words after the
 * detection name, and FormatFindingLine, FormatEndLine and FormatExitCodeLine lay the lines out
 * with snprintf, passing the result through Formatted. ShortenPathForDisplay fits a UTF-8 path
 * into a width by keeping its head and tail and putting dots in the middle.
 */
#include "detect/result_lines.h"

#include "detect/exit_codes.h"
#include "detect/utf8.h"

#include <cstdio>
#include <cstring>

namespace {

// snprintf returns the length the whole text needs, which exceeds size when the text was cut. A
// negative return leaves out empty and reports 0.
size_t Formatted(int n, char* out, size_t size)
{
    if (n < 0) {
        if (size > 0)
            out[0] = '\0';
        return 0;
    }
    return size_t(n);
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

} // namespace

const char* FindingOutcomeText(const Finding& finding)
{
    const bool done = finding.outcome == FindingOutcome::kDone;
    const bool mail = finding.check == FindingCheck::kMailSignature;
    // A mail-signature finding has capitalised wordings: a failed removal reads "Remove failed"
    // rather than "Unable to remove". kLeave falls through to the not-disinfected text.
    switch (finding.action) {
    case FindingAction::kRemove:
        if (done)
            return "removed";
        return mail ? "Remove failed" : "Unable to remove";
    case FindingAction::kRename:
        return done ? "renamed" : "Rename failed";
    case FindingAction::kLeave:
        break;
    }
    return mail ? "Not Disinfected As Per User's Selection" : "not disinfected as per user's selection";
}

size_t FormatFindingLine(const Finding& finding, char* out, size_t size)
{
    const char* name = OrEmpty(finding.detectionName);
    const char* outcome = FindingOutcomeText(finding);
    int n = 0;
    switch (finding.place) {
    case FindingPlace::kRegistry:
        n = snprintf(out, size, "System Registry     %s %s", name, outcome);
        break;
    case FindingPlace::kMemory:
        n = snprintf(out, size, "System Memory    %s %s", name, outcome);
        break;
    case FindingPlace::kFile:
        n = snprintf(out, size, "%s     %s %s", OrEmpty(finding.path), name, outcome);
        break;
    }
    return Formatted(n, out, size);
}

size_t FormatEndLine(const char* howItEnded, char* out, size_t size)
{
    return Formatted(snprintf(out, size, "End: %s", OrEmpty(howItEnded)), out, size);
}

size_t FormatExitCodeLine(int code, char* out, size_t size)
{
    return Formatted(snprintf(out, size, "Exit code: %d (%s)", code, ExitCodeMeaning(code)), out, size);
}

void ShortenPathForDisplay(const char* source, char* destination, short maxLength)
{
    constexpr short kMaxDisplayLength = 100;
    if (maxLength < 0)
        maxLength = 0;
    if (maxLength > kMaxDisplayLength)
        maxLength = kMaxDisplayLength;
    // Characters, not bytes: a cut never splits a UTF-8 sequence.
    const size_t length = Utf8CharCount(source);
    // With maxLength 20 and a 30-character path, half is 9: the result is 9 characters, 2 dots and
    // the last 9 characters. An odd width puts the extra character into the dots. Below 4, half is
    // 0 or less and the path is simply cut to maxLength characters.
    const int half = maxLength / 2 - 1;
    if (length <= size_t(maxLength) || half <= 0) {
        const size_t bytes = Utf8OffsetOfChar(source, size_t(maxLength));
        memcpy(destination, source, bytes);
        destination[bytes] = '\0';
        return;
    }
    const size_t headBytes = Utf8OffsetOfChar(source, size_t(half));
    const size_t tailStart = Utf8OffsetOfChar(source, length - size_t(half));
    const size_t tailBytes = strlen(source + tailStart);
    const size_t dots = size_t(maxLength) - 2 * size_t(half);
    char* out = destination;
    memcpy(out, source, headBytes);
    out += headBytes;
    memset(out, '.', dots);
    out += dots;
    memcpy(out, source + tailStart, tailBytes);
    out[tailBytes] = '\0';
}
