// The console program's command line and the exit code a scan ends with.
#include "cli/cli_options.h"
#include "cli/console_scan.h"
#include "cli/console_text.h"
#include "cli/json_text.h"
#include "detect/text.h"
#include "scan/scan_state.h"
#include "scan/statistics.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace scx::test;

namespace {

// The switches as the program's command line, behind its own name.
bool Parse(const std::vector<const char*>& args, CliOptions& options)
{
    // The program's name goes first, so ParseCliOptions reads the given switches from argv[1]
    // onward and is told argc as args.size() + 1, just as when the program is run.
    std::vector<const char*> argv = {"scourix-cli.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ParseCliOptions(static_cast<int>(argv.size()), argv.data(), options);
}

// One row of the switch table: the arguments, whether the line must be accepted, then the flags
// and texts expected after parsing. Refused rows name only the first three fields, because nothing
// past the error is checked for them.
struct ParseCase {
    const char* name;
    std::vector<const char*> args;
    bool accepted;
    bool quiet, detectOnly, allowRestart, help;
    const char* folder;
    const char* report;
};

// Each row of kParseCases becomes one test, named after the row's name field.
class ParseSwitches : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSwitches, AcceptsOrRefuses)
{
    // A refused line must leave a non-empty error, and an accepted line must leave every flag and
    // both paths as the row says.
    const ParseCase& c = GetParam();
    CliOptions options;
    bool ok = Parse(c.args, options);
    // The error text is streamed so that an unexpected refusal shows the parser's own reason.
    ASSERT_EQ(c.accepted, ok) << options.error;
    if (!ok) {
        EXPECT_NE('\0', options.error[0]) << "a refusal says why";
        return;
    }
    EXPECT_EQ(c.quiet, options.quiet);
    EXPECT_EQ(c.detectOnly, options.detectOnly);
    EXPECT_EQ(c.allowRestart, options.allowRestart);
    EXPECT_EQ(c.help, options.help);
    // folder and reportPath are compared by content; a switch that is not given leaves its text
    // empty, as the Nothing row expects.
    EXPECT_STREQ(c.folder, options.folder);
    EXPECT_STREQ(c.report, options.reportPath);
}

// Switches may begin with / or -, in any case. A value is everything after the first colon, so
// "C:\x:y" keeps its second colon. A name must match exactly, so /QUIET is refused. A bare
// argument, a missing or empty value, a value run straight onto the name without a colon, a
// repeated /F, one unknown switch among known ones, or a folder too long to be held each refuse
// the whole line.
const ParseCase kParseCases[] = {
    {"Nothing", {}, true, false, false, false, false, "", ""},
    {"AllSlash", {"/Q", "/N", "/R", "/F:C:\\data", "/L:C:\\r.txt"}, true, true, true, true, false, "C:\\data", "C:\\r.txt"},
    {"LowerCaseDash", {"-q", "-n", "-r", "-f:C:\\a b", "-l:r.txt"}, true, true, true, true, false, "C:\\a b", "r.txt"},
    {"Help", {"/?"}, true, false, false, false, true, "", ""},
    {"ValueKeepsColons", {"/f:C:\\x:y"}, true, false, false, false, false, "C:\\x:y", ""},
    {"UnknownSwitch", {"/X"}, false},
    {"LongerName", {"/QUIET"}, false},
    {"NotASwitch", {"C:\\data"}, false},
    {"BareSlash", {"/"}, false},
    {"FolderWithoutValue", {"/F"}, false},
    {"FolderEmptyValue", {"/F:"}, false},
    {"ReportWithoutColon", {"/Lreport.txt"}, false},
    {"FolderTwice", {"/F:C:\\a", "/F:C:\\b"}, false},
    {"OneBadAmongGood", {"/Q", "/Z", "/N"}, false},
    {"FolderTooLong", {"/F:C:\\" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
     false},
};

// The name generator returns the row's name, so a failing case reads as
// Cli/ParseSwitches.AcceptsOrRefuses/<name>.
INSTANTIATE_TEST_SUITE_P(Cli, ParseSwitches, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// FormatSwitches writes the switches in a fixed order (/Q /N /F /L /R), whatever order they were
// given in. It writes each switch name in capitals and each value as it was typed, and writes
// "(none)" when nothing is set.
TEST(CliSwitches, ReportShowsSwitchesInOneOrder)
{
    // The switches are given out of order, with both dash and slash and in lower case, so that
    // only FormatSwitches can produce the capitals and the fixed order.
    const char* argv[] = {"x", "-r", "/l:rep.txt", "/f:C:\\d", "/n", "/q"};
    CliOptions options;
    // argc is 6 because it counts "x", the program name, as argv[0].
    ASSERT_TRUE(ParseCliOptions(6, argv, options));
    char text[700];
    FormatSwitches(options, text, sizeof text);
    EXPECT_STREQ("/Q /N /F:C:\\d /L:rep.txt /R", text);
    CliOptions none;
    FormatSwitches(none, text, sizeof text);
    EXPECT_STREQ("(none)", text);
}

// The quarantine's switches: /B goes with a scan, /RESTORE only with /B (and
// /Q), /LIST alone.
struct QuarantineSwitchCase {
    // backup is the /B folder, restore the /RESTORE value as the parser keeps it (lowercased, per
    // RestoreAnyCase), and list the /LIST folder. Each is empty when its switch is not given.
    const char* name;
    std::vector<const char*> args;
    bool accepted;
    const char* backup;
    const char* restore;
    const char* list;
};

class QuarantineSwitches : public testing::TestWithParam<QuarantineSwitchCase> {};

TEST_P(QuarantineSwitches, AcceptsOrRefuses)
{
    // The same checks as ParseSwitches, on the three quarantine fields.
    const QuarantineSwitchCase& c = GetParam();
    CliOptions options;
    bool ok = Parse(c.args, options);
    ASSERT_EQ(c.accepted, ok) << options.error;
    if (!ok) {
        // Here too, every refusal must carry a message in options.error.
        EXPECT_NE('\0', options.error[0]) << "a refusal says why";
        return;
    }
    EXPECT_STREQ(c.backup, options.backupFolder);
    EXPECT_STREQ(c.restore, options.restoreSha256);
    EXPECT_STREQ(c.list, options.listFolder);
}

// An accepted /RESTORE value is exactly 64 hex digits: the accepted row holds four runs of 16
// characters. The refused rows hold 3, 65 and 80 characters, or a non-hex letter. /LIST must stand
// alone and must have a value. An empty /RESTORE value and a repeated /B are refused. /LISTING is
// not read as /LIST, because the name runs up to the colon.
const QuarantineSwitchCase kQuarantineSwitchCases[] = {
    {"BackupWithScan", {"/Q", "/B:C:\\q", "/F:C:\\d", "/L:r.txt", "/R"}, true, "C:\\q", "", ""},
    {"RestoreAnyCase", {"-b:C:\\q", "-restore:ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789", "/q"}, true, "C:\\q",
     "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789", ""},
    // A malformed value is refused here, whatever its length.
    {"RestoreShort", {"/B:C:\\q", "/RESTORE:abc"}, false},
    {"RestoreNotHex", {"/B:C:\\q", "/RESTORE:ghijkl0123456789abcdef0123456789abcdef0123456789abcdef0123456789"}, false},
    {"RestoreOneDigitTooMany", {"/B:C:\\q", "/RESTORE:abcdef0123456789abcdef0123456789abcdef0123456789abcdef01234567890"}, false},
    {"RestoreEightyAndMore", {"/B:C:\\q", "/RESTORE:abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"}, false},
    {"List", {"/List:C:\\q"}, true, "", "", "C:\\q"},
    {"RestoreWithoutFolder", {"/RESTORE:abc"}, false},
    {"RestoreWithScanSwitch", {"/B:C:\\q", "/RESTORE:abc", "/F:C:\\d"}, false},
    {"RestoreWithDetectOnly", {"/B:C:\\q", "/RESTORE:abc", "/N"}, false},
    {"ListWithOthers", {"/LIST:C:\\q", "/Q"}, false},
    {"ListAndBackup", {"/LIST:C:\\q", "/B:C:\\q"}, false},
    {"ListWithoutValue", {"/LIST"}, false},
    {"RestoreEmptyValue", {"/B:C:\\q", "/RESTORE:"}, false},
    {"BackupTwice", {"/B:C:\\a", "/B:C:\\b"}, false},
    {"WordNotSwitch", {"/LISTING:C:\\q"}, false},
};

// Each row's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Cli, QuarantineSwitches, testing::ValuesIn(kQuarantineSwitchCases),
                         [](const testing::TestParamInfo<QuarantineSwitchCase>& info) {
                             return std::string(info.param.name);
                         });

// The longest values every switch may take still leave the last switch in
// the report's header.
TEST(CliSwitches, ReportShowsEverySwitchWithTheLongestValues)
{
    // Each value is "C:\" plus MAX_PATH - 4 letters, so MAX_PATH - 1 characters in all: the
    // longest value that still fits a MAX_PATH buffer with its terminator. Every one of them must
    // be accepted.
    const std::string folder = "/F:C:\\" + std::string(MAX_PATH - 4, 'f');
    const std::string report = "/L:C:\\" + std::string(MAX_PATH - 4, 'l');
    const std::string backup = "/B:C:\\" + std::string(MAX_PATH - 4, 'b');
    const char* argv[] = {"x", "/Q", "/N", folder.c_str(), report.c_str(), backup.c_str(), "/R"};
    CliOptions options;
    ASSERT_TRUE(ParseCliOptions(7, argv, options)) << options.error;
    // The buffer is exactly kSwitchesChars long. It is filled with a non-zero byte first, so a
    // missing terminator or a cut-off write shows up as stray bytes in the comparison.
    char text[kSwitchesChars];
    memset(text, 0x5A, sizeof text);
    FormatSwitches(options, text, sizeof text);
    // All five switches must appear with their full values and /R last. A kSwitchesChars that was
    // too small would lose that trailing /R first.
    EXPECT_EQ("/Q /N " + folder + " " + report + " " + backup + " /R", std::string(text));
}

// On a Windows 9x console WriteConsoleW is a stub that fails: the text must
// still appear, in the console's code page.
BOOL WINAPI FailingWriteConsoleW(HANDLE, const VOID*, DWORD, LPDWORD, LPVOID)
{
    // The call fails with ERROR_CALL_NOT_IMPLEMENTED and writes nothing, so any text that reaches
    // the file must come from the code-page path.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

// Gathers every wide character passed to RecordingWriteConsoleW, across calls; the test clears it
// before use.
std::wstring g_wideSeen;
BOOL WINAPI RecordingWriteConsoleW(HANDLE, const VOID* text, DWORD count, LPDWORD written, LPVOID)
{
    // count is in wide characters. Reporting all of them written means the caller never sees a
    // short write.
    g_wideSeen.append(static_cast<const wchar_t*>(text), count);
    *written = count;
    return TRUE;
}

TEST(CliConsoleText, WhereWriteConsoleWFailsTheCodePageTextAppears)
{
    // The "console" handle is really a scratch file. Anything the code-page path writes as bytes
    // lands in it, and anything that goes through g_writeConsoleW does not.
    const std::string path = ScratchDir() + "\\console.txt";
    // Swaps the writer into g_writeConsoleW for one write, then puts the saved writer back before
    // reading the file. It deletes the file and returns its bytes as a string, so each call starts
    // from an empty file.
    auto run = [&](WriteConsoleWFn writer, auto write) {
        WriteConsoleWFn saved = g_writeConsoleW;
        g_writeConsoleW = writer;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        bool ok = file != INVALID_HANDLE_VALUE && write(file);
        CloseHandle(file);
        g_writeConsoleW = saved;
        std::vector<uint8_t> bytes = ReadBytes(path);
        DeleteFileA(path.c_str());
        EXPECT_TRUE(ok);
        return std::string(bytes.begin(), bytes.end());
    };
    // The expected bytes for é are built the same way the text should reach a console. It uses the
    // console's output code page, or CP_OEMCP when that call gives 0, and '?' when the page has no
    // é.
    UINT codePage = GetConsoleOutputCP();
    char e[4] = "";
    WideCharToMultiByte(codePage ? codePage : CP_OEMCP, 0, L"\u00e9", 1, e, sizeof e, "?", nullptr);

    // Wide text: in the code page, characters it lacks as '?'.
    const wchar_t wide[] = L"Total caf\u00e9 \u6587\r\n";
    // The first accented character appears in its code-page form, and the last character, which
    // the page lacks, appears as one '?'.
    EXPECT_EQ(std::string("Total caf") + e + " ?\r\n",
              run(FailingWriteConsoleW, [&](HANDLE h) { return WriteConsoleWide(h, wide, wcslen(wide)); }));

    // The manifest's UTF-8, a long run of stray continuation bytes inside:
    // all of it appears, the bad bytes as '?', and the damage is reported.
    const std::string utf8 = "before caf\xC3\xA9 " + std::string(3000, '\x80') + " after\r\n";
    // Each of the 3000 stray bytes must become exactly one '?', with nothing dropped or merged,
    // and the text on both sides must survive intact. damaged reports that bytes were replaced.
    bool damaged = false;
    EXPECT_EQ("before caf" + std::string(e) + " " + std::string(3000, '?') + " after\r\n",
              run(FailingWriteConsoleW, [&](HANDLE h) { return WriteConsoleUtf8(h, utf8.data(), utf8.size(), &damaged); }));
    EXPECT_TRUE(damaged);

    // Where WriteConsoleW works it is used, with every character.
    g_wideSeen.clear();
    damaged = false;
    // With a working WriteConsoleW the file stays empty. The 10 bytes are "caf" (3), é (2), a
    // space (1) and a 4-byte sequence. That last sequence must reach g_wideSeen as one character
    // beyond U+FFFF, a surrogate pair, and since nothing was replaced, damaged stays false.
    EXPECT_EQ("", run(RecordingWriteConsoleW, [&](HANDLE h) {
        return WriteConsoleUtf8(h, "caf\xC3\xA9 \xF0\x9F\x98\x80", 10, &damaged);
    }));
    EXPECT_EQ(std::wstring(L"caf\u00e9 \U0001F600"), g_wideSeen);
    EXPECT_FALSE(damaged);
}

TEST(CliSwitches, ReportShowsTheQuarantineFolder)
{
    // /b in lower case appears as /B, after /Q in the fixed order.
    const char* argv[] = {"x", "/b:C:\\q", "/q"};
    CliOptions options;
    ASSERT_TRUE(ParseCliOptions(3, argv, options));
    char text[700];
    FormatSwitches(options, text, sizeof text);
    EXPECT_STREQ("/Q /B:C:\\q", text);
}

struct OutcomeCase {
    const char* name;
    // The outcome fields, in the order given by the comment above kOutcomeCases.
    ScanOutcome outcome;
    int code;
};

class ExitCodes : public testing::TestWithParam<OutcomeCase> {};

TEST_P(ExitCodes, FollowTheOutcome)
{
    // The table sets the order in which outcomes win. A needed restart gives kExitRestartNeeded,
    // even when the scan was stopped or ended at the memory stage. Otherwise, anything found and
    // left, or any end at the memory stage (even with everything removed), gives
    // kExitNotAllRemoved. A stop with nothing found gives kExitCouldNotRun. Everything removed
    // gives kExitAllRemoved, and nothing found gives kExitClean.
    EXPECT_EQ(GetParam().code, ExitCodeFor(GetParam().outcome));
}

// infected, removed, restart, stopped, ended after the memory stage
const OutcomeCase kOutcomeCases[] = {
    {"Clean", {0, 0, false, false, false}, kExitClean},
    {"AllRemoved", {3, 3, false, false, false}, kExitAllRemoved},
    {"SomeLeft", {3, 2, false, false, false}, kExitNotAllRemoved},
    {"DetectOnly", {2, 0, false, false, false}, kExitNotAllRemoved},
    {"Scheduled", {2, 1, true, false, false}, kExitRestartNeeded},
    {"StoppedCleanSoFar", {0, 0, false, true, false}, kExitCouldNotRun},
    {"StoppedAfterRemoving", {1, 1, false, true, false}, kExitNotAllRemoved},
    {"StoppedButScheduled", {1, 0, true, true, false}, kExitRestartNeeded},
    {"MemoryStageEnded", {1, 1, false, false, true}, kExitNotAllRemoved},
    {"MemoryStageRestart", {1, 0, true, false, true}, kExitRestartNeeded},
};

INSTANTIATE_TEST_SUITE_P(Cli, ExitCodes, testing::ValuesIn(kOutcomeCases),
                         [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// --- the memory stage ends the program: report and code ----------------------
// The console's part of the engine's end after the memory stage, driven in a
// child: a running copy survived, the engine wrote the statistics as result
// lines and asked the found-in-memory question, and the program ends there.

std::string ReportPathFor(const char* name) { return ScratchDir() + "\\" + name + ".txt"; }

// Runs only as a child's test, because the process ends in EndConsoleAfterMemoryStage. It opens a
// quiet console scan that writes a report and sets the shared ScanState to one infected file plus
// a restart needed from the memory stage. It then writes the statistics as result lines, answers
// the found-in-memory question and ends.
void OpenAndEnd(const char* name)
{
    // Kept static, so the options stay alive until the process ends rather than until the function
    // returns.
    static CliOptions options;
    options.quiet = true;
    CopyText(options.folder, sizeof options.folder, ScratchDir().c_str());
    CopyText(options.reportPath, sizeof options.reportPath, ReportPathFor(name).c_str());
    // If the scan cannot be opened, ASSERT_EQ returns from here, and the child ends as a failed
    // test rather than with the restart code the parent expects.
    ASSERT_EQ(kScanOpened, OpenConsoleScan(options));
    FrontEndScope console(ConsoleFrontEnd());
    ScanState.filesInfected = 1;
    ScanState.memoryRestartNeeded = 1;
    // Each statistics line goes through ReportResultLine, which is why the parent finds the
    // statistics after "Results:" in the report.
    WriteStatistics([](const char* text) { ReportResultLine("%s", text); });
    // Without /R the question is answered with Cancel: no restart.
    ASSERT_EQ(IDCANCEL, FrontEndAsk(kQuestionFoundInMemory, "found", "Scourix Ver 1.0", MB_OKCANCEL));
    // In a passing run this does not return. The child's exit code, 3, comes from here.
    EndConsoleAfterMemoryStage();
}

// Disabled, so it runs only when a parent starts it by name in a child.
TEST(CliMemoryStageEnd, DISABLED_RestartNeeded) { OpenAndEnd("RestartNeeded"); }

// Splits on CR LF. A last line without CR LF is kept, and a final CR LF adds no empty line,
// because start then equals the size. For example, "a\r\nb" gives "a", "b", and "a\r\n" gives "a".
std::vector<std::string> ReportLines(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < text.size(); start = end + 2) {
        end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(CliMemoryStageEnd, ReportSaysWhyAndCodeAsksForTheRestart)
{
    // Any report left by an earlier run is deleted first, so the lines read below come only from
    // this child.
    std::string report = ReportPathFor("RestartNeeded");
    DeleteFileA(report.c_str());
    ChildResult child = RunSelfTest("CliMemoryStageEnd.DISABLED_RestartNeeded");
    // 3 is the restart-needed code, the same number the report's last line gives.
    EXPECT_EQ(3, child.exitCode) << child.output;
    std::vector<std::string> lines = ReportLines(report);
    auto at = std::find(lines.begin(), lines.end(), "Results:");
    ASSERT_NE(lines.end(), at) << child.output;
    std::vector<std::string> tail;
    // "Ended: " lines carry a time stamp, so they are dropped and the rest can be compared line
    // for line.
    for (; at != lines.end(); ++at)
        if (at->compare(0, 7, "Ended: ") != 0)
            tail.push_back(*at);
    const std::vector<std::string> expected = {
        "Results:",
        "Scanning statistics",
        "------------------------------",
        "Total files scanned\t\t:  0",
        "Total files infected\t\t:  1",
        "Total files removed\t\t:  0",
        "End: trojan still running; the file walk did not run",
        "Notice: W32/Vexmor.Trojan is still running and could not be ended; the file walk did not run. Restart "
        "Windows and scan again.",
        "Restart: needed, not requested (no /R)",
        "Exit code: 3 (removal scheduled, restart needed)",
    };
    EXPECT_EQ(expected, tail);
    DeleteFileA(report.c_str());
}

// --- questions answered by the switches --------------------------------------

void AnswerQuestions(bool allowRestart)
{
    // Static for the same reason as in OpenAndEnd: the console scan runs until the child ends.
    static CliOptions options;
    options.quiet = true;
    options.allowRestart = allowRestart;
    std::string report = ReportPathFor(allowRestart ? "WithR" : "WithoutR");
    CopyText(options.folder, sizeof options.folder, ScratchDir().c_str());
    CopyText(options.reportPath, sizeof options.reportPath, report.c_str());
    ASSERT_EQ(kScanOpened, OpenConsoleScan(options));
    FrontEndScope console(ConsoleFrontEnd());
    ScanState.filesInfected = 1;
    ScanState.rebootNeeded = 1;
    // The stop question is always answered No. Without /R, the restart is No and the
    // found-in-memory question is Cancel. With /R, the restart is Yes.
    EXPECT_EQ(IDNO, FrontEndAsk(kQuestionStopScan, "Terminate the Scan now?", "Scourix Ver 1.0", MB_YESNO));
    if (!allowRestart) {
        EXPECT_EQ(IDNO, FrontEndAsk(kQuestionRestart, "Restart now?", "Scourix Ver 1.0", MB_YESNO));
        EXPECT_EQ(IDCANCEL, FrontEndAsk(kQuestionFoundInMemory, "found", "Scourix Ver 1.0", MB_OKCANCEL));
        return;
    }
    // Yes to the restart, and the report is complete before the restart
    // could end the program.
    EXPECT_EQ(IDYES, FrontEndAsk(kQuestionRestart, "Restart now?", "Scourix Ver 1.0", MB_YESNO));
    // The report is read right after the Yes, while the scan is still open. The restart and
    // exit-code lines must therefore already be the last two lines, because a real restart would
    // end the program here.
    std::vector<std::string> lines = ReportLines(report);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("Restart: needed, requested (/R)", lines[lines.size() - 2]);
    EXPECT_EQ("Exit code: 3 (removal scheduled, restart needed)", lines.back());
}

// Run only as children of AnsweredBySwitchesNeverByAWindow, one without /R and one with it.
TEST(CliQuestions, DISABLED_WithoutR) { AnswerQuestions(false); }
TEST(CliQuestions, DISABLED_WithR) { AnswerQuestions(true); }

TEST(CliQuestions, AnsweredBySwitchesNeverByAWindow)
{
    for (const char* name : {"WithoutR", "WithR"}) {
        ChildResult child = RunSelfTest(std::string("CliQuestions.DISABLED_") + name);
        EXPECT_EQ(0, child.exitCode) << name << "\n" << child.output;
        // Exit code 0 alone would also follow a filter that matched no test. The PASSED line shows
        // that exactly one test ran and passed.
        EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << name << "\n" << child.output;
        DeleteFileA(ReportPathFor(name).c_str());
    }
}

// --- deployment codes and the JSON report's strings ---------------------------

TEST(CliMsiCodes, MapEveryCodeAndOnlyOnRequest)
{
    // Each row gives a program exit code, whether a restart was started, and the code returned
    // under /MSICODES.
    const struct {
        int code;
        bool restartStarted;
        int msi;
    } cases[] = {
        {kExitClean, false, 0},          {kExitAllRemoved, false, 0},       {kExitRestartNeeded, false, 3010},
        {kExitRestartNeeded, true, 1641}, {kExitNotAllRemoved, false, 1603}, {kExitUsage, false, 1603},
        {kExitCouldNotRun, false, 1603}, {kExitIncomplete, false, 1603},    {kExitStopped, false, 1603},
        {kExitOutputFailed, true, 1603},
    };
    // Clean and all-removed give 0. A restart that is needed gives 3010, or 1641 once it has been
    // started. Every other code gives 1603, even with restartStarted set, as the kExitOutputFailed
    // row shows, so the flag matters only with kExitRestartNeeded.
    for (const auto& c : cases)
        EXPECT_EQ(c.msi, MsiCodeFor(c.code, c.restartStarted)) << c.code << " " << c.restartStarted;

    CliOptions options;
    // -msicodes is matched in any case, and /J's value becomes jsonPath.
    ASSERT_TRUE(Parse({"-msicodes", "/j:C:\\r.json", "/F:C:\\d"}, options)) << options.error;
    EXPECT_TRUE(options.msiCodes);
    EXPECT_STREQ("C:\\r.json", options.jsonPath);
    char text[700];
    FormatSwitches(options, text, sizeof text);
    // /J and /MSICODES follow /F in the fixed order.
    EXPECT_STREQ("/F:C:\\d /J:C:\\r.json /MSICODES", text);
    for (const std::vector<const char*>& refused :
         {std::vector<const char*>{"/MSICODES:1"}, {"/J"}, {"/J:a", "/J:b"}, {"/LIST:C:\\q", "/MSICODES"}}) {
        CliOptions other;
        EXPECT_FALSE(Parse(refused, other)) << refused[0];
    }
    // AsksForMsiCodes looks through argv on its own, without ParseCliOptions, so even a refused
    // line ends with the deployment code. With argc 2 the third entry is not looked at, so the
    // answer is false.
    const char* bad[] = {"x", "/X", "/msicodes"};
    EXPECT_TRUE(AsksForMsiCodes(3, bad)) << "a refused line still gets the tool's code";
    EXPECT_FALSE(AsksForMsiCodes(2, bad));
}

TEST(CliJsonText, EscapesToAsciiAndReplacesWhatIsNotUtf8)
{
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"C:\\a \"b\".exe", "\"C:\\\\a \\\"b\\\".exe\""},
        {"tab\there\x01\x1f\x7f", "\"tab\\u0009here\\u0001\\u001f\\u007f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\\u00e9 \\u20ac\""},
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
        // A stray byte, an overlong '/', an encoded surrogate, a cut sequence.
        {"a\xE9" "b", "\"a\\ufffdb\""},
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"x\xE2\x82", "\"x\\ufffd\\ufffd\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        // out already holds "{", so each case also checks that the string is appended after
        // existing text, not written over it.
        char out[64] = "{";
        ASSERT_TRUE(AppendJsonString(out, sizeof out, c.text)) << c.json;
        EXPECT_EQ(std::string("{") + c.json, out);
    }
    // The quoted escape needs 8 characters. With "ab" and a terminator that makes 11, more than
    // the 8-byte buffer, so the call must fail and leave "ab" as it was.
    char small[8] = "ab";
    EXPECT_FALSE(AppendJsonString(small, sizeof small, "\xE2\x82\xAC"));
    EXPECT_STREQ("ab", small) << "what does not fit is not half written";
}

// The memory stage's end with /MSICODES, in a child: the code says whether
// this run asked for the restart, and the JSON summary agrees.
std::string JsonPathFor(const char* name) { return ScratchDir() + "\\" + name + ".json"; }

// Like OpenAndEnd, but with /MSICODES and a JSON summary in place of the text report, and /R set
// as the case asks. Runs only in a child, because EndConsoleAfterMemoryStage ends the process.
void EndWithMsiCodes(const char* name, bool allowRestart)
{
    static CliOptions options;
    options.quiet = true;
    options.msiCodes = true;
    options.allowRestart = allowRestart;
    CopyText(options.folder, sizeof options.folder, ScratchDir().c_str());
    CopyText(options.jsonPath, sizeof options.jsonPath, JsonPathFor(name).c_str());
    ASSERT_EQ(kScanOpened, OpenConsoleScan(options));
    FrontEndScope console(ConsoleFrontEnd());
    ScanState.filesInfected = 1;
    ScanState.memoryRestartNeeded = 1;
    // With /R the engine would restart after OK: the restart itself is not
    // this test's.
    ASSERT_EQ(allowRestart ? IDOK : IDCANCEL, FrontEndAsk(kQuestionFoundInMemory, "found", "Scourix Ver 1.0", MB_OKCANCEL));
    EndConsoleAfterMemoryStage();
}

// Each disabled test is run by RestartNeededOrStartedEndsWithItsCode, in a child, under its own
// JSON file name.
TEST(CliMsiCodes, DISABLED_RestartNeeded) { EndWithMsiCodes("MsiNeeded", false); }
TEST(CliMsiCodes, DISABLED_RestartStarted) { EndWithMsiCodes("MsiStarted", true); }

// Without /R the child ends with 3010 and the summary says the restart is needed. With /R it ends
// with 1641 and the summary says the restart was requested. Either way, exit_code stays 3 and
// returned_code is the code the process returned.
TEST(CliMsiCodes, RestartNeededOrStartedEndsWithItsCode)
{
    const struct {
        const char* name;
        const char* file;
        long code;
        const char* restart;
    } cases[] = {{"RestartNeeded", "MsiNeeded", 3010, "\"restart\":\"needed\""},
                 {"RestartStarted", "MsiStarted", 1641, "\"restart\":\"requested\""}};
    for (const auto& c : cases) {
        const std::string json = JsonPathFor(c.file);
        DeleteFileA(json.c_str());
        ChildResult child = RunSelfTest(std::string("CliMsiCodes.DISABLED_") + c.name);
        EXPECT_EQ(c.code, child.exitCode) << c.name << "\n" << child.output;
        std::vector<uint8_t> bytes = ReadBytes(json);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(std::string::npos, text.find(c.restart)) << text;
        // The trailing comma pins the value to exactly 3, not to a longer number that starts with
        // 3.
        EXPECT_NE(std::string::npos, text.find("\"exit_code\":3,")) << text;
        EXPECT_NE(std::string::npos, text.find("\"returned_code\":" + std::to_string(c.code))) << text;
        DeleteFileA(json.c_str());
    }
}

} // namespace
