/*
 * Turns the console scanner's arguments into a CliOptions, checks how the switches combine, writes
 * them back as one line for the report, and maps exit codes to the deployment tools' codes.
 * ParseCliOptions walks argv from index 1 and stops at the first refused argument. Multi-letter
 * switches are matched before single letters, and every value goes through TakeValue into a fixed
 * buffer that must still be empty. CheckCombination runs once at the end, so switch order never
 * matters. Each refusal goes through Refuse, which fills options.error and returns false.
 * AsksForMsiCodes reads argv on its own, with no parsing.
 */
#include "cli/cli_options.h"
#include "detect/quarantine_format.h"
#include "detect/text.h"


#include <cstdio>
#include <cstring>

const char kCliUsage[] =
    "Scourix command-line scanner: finds and removes the W32/Vexmor trojan family.\n"
    "\n"
    "scourix-cli [/Q] [/N] [/F:folder] [/L:file] [/J:file] [/B:folder] [/R] [/MSICODES] [/?]\n"
    "scourix-cli /B:folder /RESTORE:sha256 [/Q]\n"
    "scourix-cli /LIST:folder\n"
    "\n"
    "  /Q         print nothing\n"
    "  /N         detect only: leave infected files where they are\n"
    "  /F:folder  scan this folder instead of every local fixed drive\n"
    "  /L:file    add this run to a report file (UTF-8 text), after its earlier\n"
    "             runs; past 1 MB of earlier runs the oldest are dropped\n"
    "  /J:file    write this run to a file as JSON Lines: one object per finding\n"
    "             and per file not checked, then a summary (replaced each run)\n"
    "  /B:folder  keep a neutralised copy of each file in this quarantine folder\n"
    "             before removing it; a file that cannot be copied is left in place\n"
    "  /R         restart Windows when the removal needs it (never without /R)\n"
    "  /RESTORE:sha256  put the file kept under this SHA-256 in the /B folder back\n"
    "             at its original path (never over an existing file)\n"
    "  /LIST:folder     print the manifest of a quarantine folder\n"
    "  /MSICODES  exit with the codes deployment tools know: 0 clean or cleaned,\n"
    "             3010 restart needed, 1641 restart started (/R), 1603 otherwise\n"
    "  /?         show this text\n"
    "\n"
    "Switches may start with / or - and are not case-sensitive.\n"
    "Exit codes: 0 nothing found, 1 found and all removed, 2 found and not all\n"
    "removed, 3 removal scheduled (restart needed), 4 usage error, 5 the scan\n"
    "could not run, 6 incomplete: some files were not checked, 7 stopped before\n"
    "its end, 8 the report or the output could not be written.\n";

namespace {

// Always returns false so callers can write return Refuse(...). Capping the echoed argument at 100
// bytes leaves room in the 160-byte error for the longest reason.
bool Refuse(CliOptions& options, const char* why, const char* arg)
{
    snprintf(options.error, sizeof options.error, "%s: %.100s", why, arg);
    return false;
}

// "F:value" or "F" followed by ':'; value may not be empty.
bool TakeValue(CliOptions& options, const char* arg, const char* rest, char* dest, size_t size)
{
    // rest is the text after the switch's word: "/F" and "/F:" lack a value, and "/Fx" lacks the
    // colon. For "/F:C:\data", rest is ":C:\data" and dest receives "C:\data".
    if (rest[0] != ':' || rest[1] == '\0')
        return Refuse(options, "switch needs a value after ':'", arg);
    // A non-empty destination means an earlier argument already filled it, so every value switch
    // may appear only once.
    if (dest[0] != '\0')
        return Refuse(options, "switch given twice", arg);
    if (!CopyText(dest, size, rest + 1))
        return Refuse(options, "value too long", arg);
    return true;
}

} // namespace

// True when the switch's word (up to ':' or the end) is word, in any case.
bool IsWord(const char* arg, const char* word)
{
    // Skips the leading '/' or '-'. The character after the word must be ':' or the end, so
    // "/LISTX" is not LIST. arg[1 + n] is only read once the n characters have matched, so it
    // never reads past the terminator.
    size_t n = strlen(word);
    return _strnicmp(arg + 1, word, n) == 0 && (arg[1 + n] == ':' || arg[1 + n] == '\0');
}

// The switches that do no scan exclude those that shape one.
bool CheckCombination(CliOptions& options)
{
    // /? is not counted here, so /? may accompany any other switch.
    const bool scanSwitches = options.detectOnly || options.allowRestart || options.folder[0] ||
                              options.reportPath[0] || options.jsonPath[0] || options.msiCodes;
    // /LIST refuses even /Q.
    if (options.listFolder[0] && (scanSwitches || options.backupFolder[0] || options.restoreSha256[0] || options.quiet))
        return Refuse(options, "/LIST goes alone", "/LIST");
    // /RESTORE accepts only /B and /Q, and it requires /B.
    if (options.restoreSha256[0]) {
        if (!options.backupFolder[0])
            return Refuse(options, "/RESTORE needs the quarantine folder", "/B:folder");
        if (scanSwitches)
            return Refuse(options, "/RESTORE runs no scan; only /B and /Q go with it", "/RESTORE");
    }
    return true;
}

bool ParseCliOptions(int argc, const char* const* argv, CliOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || (arg[0] != '/' && arg[0] != '-') || arg[1] == '\0')
            return Refuse(options, "not a switch", arg ? arg : "");
        // The word switches must come before the single-letter switch: otherwise "/RESTORE" would
        // reach case 'R' with extra text, and "/LIST:x" would reach case 'L' with the value
        // "IST:x".
        if (IsWord(arg, "RESTORE")) {
            // Checked here, whatever its length: a malformed value is a usage error.
            static const char kNotSha256[] = "/RESTORE needs a SHA-256 (64 hexadecimal digits)";
            // arg + 8 skips '/' and the seven letters of RESTORE.
            const char* rest = arg + 8;
            // An overlong value is reported as a malformed hash, not "value too long". The
            // empty-field test lets a second /RESTORE still get "switch given twice".
            if (rest[0] == ':' && options.restoreSha256[0] == '\0' && strlen(rest + 1) >= sizeof options.restoreSha256)
                return Refuse(options, kNotSha256, arg);
            if (!TakeValue(options, arg, rest, options.restoreSha256, sizeof options.restoreSha256))
                return false;
            // The hash is rewritten in place in restoreSha256.
            if (!NormaliseSha256Hex(options.restoreSha256))
                return Refuse(options, kNotSha256, arg);
            continue;
        }
        if (IsWord(arg, "MSICODES")) {
            // IsWord leaves arg[9] as ':' or the end, so this refuses only "/MSICODES:anything".
            if (arg[9] != '\0')
                return Refuse(options, "unknown switch", arg);
            options.msiCodes = true;
            continue;
        }
        if (IsWord(arg, "LIST")) {
            // arg + 5 skips '/' and LIST.
            if (!TakeValue(options, arg, arg + 5, options.listFolder, sizeof options.listFolder))
                return false;
            continue;
        }
        // Only ASCII letters are folded to upper case. "/q" and "-Q" are the same switch.
        char name = arg[1];
        if (name >= 'a' && name <= 'z')
            name = static_cast<char>(name - 'a' + 'A');
        const char* rest = arg + 2;
        switch (name) {
        case 'Q':
        case 'N':
        case 'R':
        case '?':
            // Flags take no value. A repeated flag is accepted, because it just sets true again.
            if (rest[0] != '\0')
                return Refuse(options, "unknown switch", arg);
            if (name == 'Q')
                options.quiet = true;
            else if (name == 'N')
                options.detectOnly = true;
            else if (name == 'R')
                options.allowRestart = true;
            else
                options.help = true;
            break;
        case 'F':
            if (!TakeValue(options, arg, rest, options.folder, sizeof options.folder))
                return false;
            break;
        case 'L':
            if (!TakeValue(options, arg, rest, options.reportPath, sizeof options.reportPath))
                return false;
            break;
        case 'J':
            if (!TakeValue(options, arg, rest, options.jsonPath, sizeof options.jsonPath))
                return false;
            break;
        case 'B':
            if (!TakeValue(options, arg, rest, options.backupFolder, sizeof options.backupFolder))
                return false;
            break;
        default:
            return Refuse(options, "unknown switch", arg);
        }
    }
    return CheckCombination(options);
}

void FormatSwitches(const CliOptions& options, char* out, size_t size)
{
    // The switches come out in a fixed order, whatever order they were given in. /?, /RESTORE and
    // /LIST are never written.
    CopyText(out, size, "");
    auto add = [&](const char* text, const char* value) {
        if (out[0] != '\0')
            AppendText(out, size, " ");
        AppendText(out, size, text);
        if (value)
            AppendText(out, size, value);
    };
    if (options.quiet)
        add("/Q", nullptr);
    if (options.detectOnly)
        add("/N", nullptr);
    if (options.folder[0])
        add("/F:", options.folder);
    if (options.reportPath[0])
        add("/L:", options.reportPath);
    if (options.jsonPath[0])
        add("/J:", options.jsonPath);
    if (options.backupFolder[0])
        add("/B:", options.backupFolder);
    if (options.allowRestart)
        add("/R", nullptr);
    if (options.msiCodes)
        add("/MSICODES", nullptr);
    // When no switch was set, "(none)" is written instead of an empty line.
    if (out[0] == '\0')
        CopyText(out, size, "(none)");
}

int MsiCodeFor(int exitCode, bool restartStarted)
{
    // For example, kExitRestartNeeded with restartStarted gives 1641, and without it 3010. Any
    // other code, including the incomplete, stopped and output-failed codes, gives 1603.
    switch (exitCode) {
    case kExitClean:
    case kExitAllRemoved:
        return kMsiSuccess;
    case kExitRestartNeeded:
        return restartStarted ? kMsiRestartStarted : kMsiRestartNeeded;
    default:
        return kMsiFailure;
    }
}

bool AsksForMsiCodes(int argc, const char* const* argv)
{
    // sizeof "MSICODES" is 9, so the terminator is compared too. Only "/MSICODES" or "-msicodes"
    // in full counts, never "/MSICODES:x". Null entries are skipped.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (argv[i][0] == '/' || argv[i][0] == '-') &&
            _strnicmp(argv[i] + 1, "MSICODES", sizeof "MSICODES") == 0)
            return true;
    return false;
}
