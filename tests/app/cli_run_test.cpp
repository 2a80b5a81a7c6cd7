// scourix-cli.exe run as a child, as a script or fleet tool would run it:
// exit codes, standard output, the report file, and that it never opens a
// window (watched from this process while the child runs).
#include "detect/detection.h"
#include "tests/support/system_requests.h"
#include "tests/support/child_process.h"
#include "tests/support/samples.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace scx::test;

namespace {

// The index in DetectionTable of the record the samples are built from; RecordName gives that
// record's name as it appears in result lines.
constexpr int kRecord = 1;
// A child that runs longer than this (two minutes) is terminated.
constexpr unsigned kRunTimeoutMs = 120000;
// A 32-bit program under CPU emulation takes about a minute just to start.
constexpr unsigned kEmulatedRunTimeoutMs = 600000;

std::string RecordName() { return DetectionTable[kRecord].name; }

struct CliRun {
    // Stays -1 when the child could not be started, and RunCli returns it unchanged when the
    // program could not be provided, so every exit-code check fails.
    long exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> windows; // class names of windows the child owned
};

// The program from this test program's resource, written once per file name
// (a separate name per emulated Windows version).
std::string CliPath(const std::string& fileName) { return EmbeddedProgram(fileName); }

// Carries the child's process id and the list of names through the LPARAM of EnumWindows.
struct WindowSearch {
    DWORD pid;
    std::vector<std::string>* found;
};

void NoteWindow(HWND window, WindowSearch& search)
{
    // Windows that belong to other processes are skipped.
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.pid)
        return;
    // GetClassNameA cuts a class name longer than the buffer.
    char name[128] = "";
    GetClassNameA(window, name, sizeof name);
    // Each class name is kept once, however often it is seen during the polling.
    if (std::find(search.found->begin(), search.found->end(), name) == search.found->end())
        search.found->push_back(name);
}

BOOL CALLBACK OnTopLevel(HWND window, LPARAM param)
{
    NoteWindow(window, *reinterpret_cast<WindowSearch*>(param));
    // Returning TRUE keeps EnumWindows going over every top-level window.
    return TRUE;
}

// Every top-level and message-only window that belongs to pid right now.
void CollectWindows(DWORD pid, std::vector<std::string>& found)
{
    // EnumWindows does not list message-only windows, so they are walked separately, as children
    // of HWND_MESSAGE. Each FindWindowExA call continues after the window w that the previous call
    // returned.
    WindowSearch search{pid, &found};
    EnumWindows(OnTopLevel, reinterpret_cast<LPARAM>(&search));
    for (HWND w = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
         w = FindWindowExA(HWND_MESSAGE, w, nullptr, nullptr))
        NoteWindow(w, search);
}

std::string ReadText(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs exe with args and watches its windows until it ends, looking every
// pollMs (a slow watch leaves the CPU to an emulated child). onLook, when
// given, hears the windows seen so far after each look.
CliRun RunWatched(const std::string& exe, const std::string& args, unsigned timeoutMs = kRunTimeoutMs,
                  DWORD pollMs = 2,
                  const std::function<void(const std::vector<std::string>&)>& onLook = nullptr)
{
    // The child's standard output and standard error go to two files in a scratch folder. Both are
    // read back once the child has ended, and the folder is then removed.
    CliRun run;
    std::string io = MakeScratchSubdir("io");
    // The handles are made inheritable so that the child can receive them as its standard handles.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA((io + "\\out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA((io + "\\err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    // exe is quoted so that a path with spaces stays a single argument.
    std::string command = "\"" + exe + "\" " + args;
    // CreateProcess takes the command line as a writable buffer, so a NUL-terminated copy of
    // command is made.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    PROCESS_INFORMATION process = {};
    // Inheritance is set to TRUE; without it, the child would not get out and err.
    if (CreateProcessRetried(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        DWORD start = GetTickCount();
        // Every wait that times out is one look: collect the child's windows, pass them to onLook,
        // then check the time limit.
        while (WaitForSingleObject(process.hProcess, pollMs) == WAIT_TIMEOUT) {
            CollectWindows(process.dwProcessId, run.windows);
            if (onLook)
                onLook(run.windows);
            // The unsigned subtraction stays correct across a GetTickCount wrap. On timeout the
            // child is terminated with exit code 99, which is then the code read below.
            if (GetTickCount() - start > timeoutMs) {
                TerminateProcess(process.hProcess, 99);
                WaitForSingleObject(process.hProcess, 5000);
                break;
            }
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = static_cast<long>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Our copies of the output handles are closed before the files are read.
    CloseHandle(out);
    CloseHandle(err);
    run.out = ReadText(io + "\\out.txt");
    run.err = ReadText(io + "\\err.txt");
    RemoveTree(io);
    return run;
}

// Runs the console program with args (winVersion: emulate that Windows version).
CliRun RunCli(const std::string& args, const std::string& winVersion = "")
{
    // Each emulated Windows version runs its own copy of the program, named after the version. The
    // version set for that file name is cleared again after the run.
    std::string fileName = winVersion.empty() ? "scourix-cli.exe" : "scourix-cli-" + winVersion + ".exe";
    std::string exe = CliPath(fileName);
    // A default CliRun carries exitCode -1.
    if (exe.empty())
        return CliRun();
    if (!winVersion.empty())
        SetWineVersionFor(fileName, winVersion);
    CliRun run = RunWatched(exe, args);
    if (!winVersion.empty())
        SetWineVersionFor(fileName, "");
    return run;
}

// The same split as ReportLines: a final unterminated line is kept, and a final CR LF adds no
// empty line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CliTest : public testing::Test {
protected:
    // Every test gets a fresh scan folder.
    void SetUp() override { dir_ = MakeScratchSubdir("scan"); }
    void TearDown() override
    {
        // Rename entries still pending for files under the folder are dropped, such as the one a
        // scheduled removal leaves, before the folder itself is removed.
        ForgetPendingRenamesUnder(dir_);
        RemoveTree(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
    std::string dir_;
};

// --- the window watch itself sees windows --------------------------------

bool Seen(const std::vector<std::string>& windows, const char* name)
{
    // The comparison ignores case, because the child asks for "STATIC" and "BUTTON" while the
    // watch looks for "Static" and "Button".
    for (const std::string& w : windows)
        if (lstrcmpiA(w.c_str(), name) == 0)
            return true;
    return false;
}

// Child only: a hidden top-level window and a message-only one, kept until
// the watching parent says it has seen both (the event named in
// SCX_WATCH_SEEN), so the watch never races the child's end.
TEST(CliWatcher, DISABLED_MakesWindows)
{
    // WS_POPUP without WS_VISIBLE makes a top-level window that is never shown. The HWND_MESSAGE
    // parent makes the second one message-only.
    HWND hidden = CreateWindowExA(0, "STATIC", "hidden", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND messageOnly = CreateWindowExA(0, "BUTTON", "msg", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hidden && messageOnly);
    char name[128] = "";
    // The parent passes the event's name through the environment, which the child inherits when it
    // is created.
    ASSERT_GT(GetEnvironmentVariableA("SCX_WATCH_SEEN", name, sizeof name), 0u);
    HANDLE seen = OpenEventA(SYNCHRONIZE, FALSE, name);
    ASSERT_NE(nullptr, seen);
    // Both windows stay alive until the parent sets the event, so the parent cannot miss them
    // however slowly it polls. The 60-second limit lets a broken watch end as a failure instead of
    // hanging.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(seen, 60000)) << "the parent never saw the windows";
    CloseHandle(seen);
    DestroyWindow(hidden);
    DestroyWindow(messageOnly);
}

TEST(CliWatcher, SeesHiddenAndMessageOnlyWindowsOfTheChild)
{
    // The process id keeps the event name unique to this run.
    const std::string name = "scx-watch-seen-" + std::to_string(GetCurrentProcessId());
    // A manual-reset event, not set at first, so a SetEvent at any time before the child's wait
    // still releases it.
    HANDLE seen = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, seen);
    SetEnvironmentVariableA("SCX_WATCH_SEEN", name.c_str());
    // Runs this test program itself as the child. onLook sets the event only once both window
    // classes have been seen.
    CliRun run = RunWatched(SelfPath(), "--gtest_filter=CliWatcher.DISABLED_MakesWindows --gtest_also_run_disabled_tests",
                            kRunTimeoutMs, 2, [&](const std::vector<std::string>& windows) {
                                if (Seen(windows, "Static") && Seen(windows, "Button"))
                                    SetEvent(seen);
                            });
    // The variable is cleared, so that later children do not inherit it.
    SetEnvironmentVariableA("SCX_WATCH_SEEN", nullptr);
    CloseHandle(seen);
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_TRUE(Seen(run.windows, "Static")) << "a hidden top-level window";
    EXPECT_TRUE(Seen(run.windows, "Button")) << "a message-only window";
}

// --- every exit code from a real run ---------------------------------------

enum class Fixture { Clean, TwoInfected, OneInfected, None };

// One row: the fixture, the switch text with {D} standing for the scan folder, and the expected
// exit code and observations.
struct ExitCase {
    const char* name;
    Fixture fixture;
    const char* args; // {D} is the scan folder
    long code;
    bool scanned;      // the statistics were printed
    bool filesRemain;  // the infected files are still there afterwards
};

class CliExitCode : public CliTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitCode, RealRunEndsWithItsCode)
{
    const ExitCase& c = GetParam();
    std::vector<std::string> infected;
    // The clean fixture includes a sample with a changed pattern byte, which must not be detected,
    // and a clean program that must survive.
    if (c.fixture == Fixture::Clean) {
        ASSERT_TRUE(WriteBytes(Path("tool.exe"), BuildCleanProgram()));
        ASSERT_TRUE(WriteText(Path("notes.txt"), "nothing here"));
        ASSERT_TRUE(WriteSample(Path("near.exe"), kRecord, SampleKind::PatternByteChanged));
    }
    // Both infected fixtures put a sample at the root and a clean program in sub. TwoInfected adds
    // a second sample in sub.
    if (c.fixture == Fixture::TwoInfected || c.fixture == Fixture::OneInfected) {
        infected.push_back(Path("vexa.exe"));
        ASSERT_TRUE(MakeDirs(Path("sub")));
        if (c.fixture == Fixture::TwoInfected)
            infected.push_back(Path("sub\\vexb.scr"));
        for (const std::string& path : infected)
            ASSERT_TRUE(WriteSample(path, kRecord));
        ASSERT_TRUE(WriteBytes(Path("sub\\tool.exe"), BuildCleanProgram()));
    }
    std::string args = c.args;
    // Only the first {D} is replaced; each row contains at most one.
    size_t at = args.find("{D}");
    if (at != std::string::npos)
        args.replace(at, 3, dir_);

    CliRun run = RunCli(args);

    EXPECT_EQ(c.code, run.exitCode) << run.out << run.err;
    // gtest evaluates the streamed message only when the check fails, so front() is called only
    // when the list is not empty.
    EXPECT_TRUE(run.windows.empty()) << "first window class: " << run.windows.front();
    std::vector<std::string> out = SplitLines(run.out);
    EXPECT_EQ(c.scanned, Contains(out, "Scanning statistics")) << run.out;
    for (const std::string& path : infected) {
        EXPECT_EQ(c.filesRemain, FileExists(path)) << path;
        // A result line is the path, five spaces, the record's name, then the outcome.
        std::string outcome = c.filesRemain ? " not disinfected as per user's selection" : " removed";
        if (c.scanned) {
            EXPECT_TRUE(Contains(out, path + "     " + RecordName() + outcome)) << run.out;
        }
    }
    if (c.fixture == Fixture::Clean || c.fixture == Fixture::OneInfected) {
        EXPECT_TRUE(FileExists(Path(c.fixture == Fixture::Clean ? "tool.exe" : "sub\\tool.exe")));
    }
    // Only the lower-case "-q" is searched for, which the SwitchesAnyCase row uses. Such a run
    // must print nothing on either stream.
    if (std::string(c.args).find("-q") != std::string::npos) {
        EXPECT_EQ("", run.out + run.err) << "/Q prints nothing";
    }
    // 4 is the usage code, and its output must include the list that begins "Exit codes:".
    if (c.code == 4) {
        EXPECT_NE(std::string::npos, (run.out + run.err).find("Exit codes:")) << "usage is shown";
    }
}

// The codes are 0 for nothing found, 1 for all removed, 2 for found and left, 4 for a line that is
// not a scan (including /?), 5 for a folder that is missing, and 8 for a report that could not be
// written. With /MSICODES, clean and cleaned runs give 0 and every failure gives 1603.
const ExitCase kExitCases[] = {
    {"CleanFolder", Fixture::Clean, "/F:{D}", 0, true, false},
    {"InfectedRemoved", Fixture::TwoInfected, "/F:{D}", 1, true, false},
    {"SwitchesAnyCase", Fixture::TwoInfected, "-q -f:{D}", 1, false, false},
    {"DetectOnly", Fixture::OneInfected, "/N /F:{D}", 2, true, true},
    {"BadSwitch", Fixture::OneInfected, "/F:{D} /X", 4, false, true},
    {"StrayArgument", Fixture::OneInfected, "{D}", 4, false, true},
    {"HelpIsNoScan", Fixture::OneInfected, "/?", 4, false, true},
    {"MissingFolder", Fixture::None, "/F:{D}\\missing", 5, false, false},
    // A report that cannot be made does not stop the scan, but the code says
    // it is missing (standard error says why).
    {"UnwritableReport", Fixture::OneInfected, "/F:{D} /L:{D}\\nofolder\\report.txt", 8, true, false},
    {"UnwritableJson", Fixture::OneInfected, "/F:{D} /J:{D}\\nofolder\\report.json", 8, true, false},
    // The codes deployment tools know, on request only.
    {"MsiClean", Fixture::Clean, "/MSICODES /F:{D}", 0, true, false},
    {"MsiCleaned", Fixture::TwoInfected, "/F:{D} -msicodes", 0, true, false},
    {"MsiDetectOnlyFails", Fixture::OneInfected, "/N /F:{D} /MSICODES", 1603, true, true},
    {"MsiRefusedLineFails", Fixture::OneInfected, "/MSICODES /X", 1603, false, true},
    {"MsiMissingFolderFails", Fixture::None, "/MSICODES /F:{D}\\missing", 1603, false, false},
};

// Each row's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Cli, CliExitCode, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// --- what was listed but not checked ---------------------------------------
// Something the walk lists but cannot read is counted, named with its reason
// and makes the code say incomplete; what was found and left still says so
// first. Each is held by this process with no sharing while the child runs.

enum class Unchecked { HeldFile, HeldFolder, HeldFileAndFindingLeft };

// One case: what is held, extra switches, the expected code, and the reason that must appear in
// the report's one "Not checked:" line.
struct UncheckedCase {
    const char* name;
    Unchecked kind;
    const char* switches;
    long code;
    const char* reason; // of the one "Not checked:" line
};

class CliNotChecked : public CliTest, public testing::WithParamInterface<UncheckedCase> {};

TEST_P(CliNotChecked, IsCountedNamedAndNeverReadsAsClean)
{
    const UncheckedCase& c = GetParam();
    // The report is kept outside the scan folder, so the walk never meets it.
    const std::string report = ScratchDir() + "\\unchecked-report.txt";
    DeleteFileA(report.c_str());
    std::string held;
    std::string unreachedSample;
    DWORD holdFlags = 0;
    switch (c.kind) {
    case Unchecked::HeldFile:
        held = Path("held.exe");
        ASSERT_TRUE(WriteSample(held, kRecord));
        // The held sample cannot be read, so it must still exist after the run.
        unreachedSample = held;
        break;
    case Unchecked::HeldFolder:
        held = Path("box");
        ASSERT_TRUE(MakeDirs(held));
        unreachedSample = held + "\\vex.exe";
        ASSERT_TRUE(WriteSample(unreachedSample, kRecord));
        // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS. With no sharing, the walk cannot list
        // it, so the sample inside is never reached.
        holdFlags = FILE_FLAG_BACKUP_SEMANTICS;
        break;
    case Unchecked::HeldFileAndFindingLeft:
        held = Path("notes.bin");
        // The held file is a sample with a changed pattern byte. vex.exe is found and left by /N,
        // so the found-and-left code 2 must win over the incomplete code 6.
        ASSERT_TRUE(WriteSample(held, kRecord, SampleKind::PatternByteChanged));
        ASSERT_TRUE(WriteSample(Path("vex.exe"), kRecord));
        break;
    }
    // Share mode 0: while hold is open, no other open of the same name succeeds.
    HANDLE hold = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, holdFlags, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hold);

    // hold is closed only after the child has ended.
    CliRun run = RunCli(std::string(c.switches) + " /F:" + dir_ + " /L:" + report);
    CloseHandle(hold);

    const std::string text = ReadText(report);
    const std::vector<std::string> lines = SplitLines(text);
    EXPECT_EQ(c.code, run.exitCode) << text << run.err;
    EXPECT_TRUE(Contains(lines, "Not checked: " + held + " (" + c.reason + ")")) << text;
    // The one unchecked item is counted in both the report and standard output, and named in
    // standard error.
    EXPECT_TRUE(Contains(lines, "Total files not checked\t\t:  1")) << text;
    EXPECT_TRUE(Contains(SplitLines(run.out), "Total files not checked\t\t:  1")) << run.out;
    EXPECT_NE(std::string::npos, run.err.find("Not checked: " + held)) << run.err;
    ASSERT_FALSE(lines.empty());
    // The report's last line must start with the code and its opening parenthesis.
    EXPECT_EQ(0u, lines.back().find("Exit code: " + std::to_string(c.code) + " (")) << text;
    if (!unreachedSample.empty()) {
        EXPECT_TRUE(FileExists(unreachedSample)) << "never reached, never removed";
    }
    DeleteFileA(report.c_str());
}

const UncheckedCase kUncheckedCases[] = {
    {"FileHeldWithNoSharing", Unchecked::HeldFile, "", 6, "sharing violation"},
    {"FolderThatCannotBeListed", Unchecked::HeldFolder, "", 6, "folder cannot be listed: sharing violation"},
    {"FindingLeftComesFirst", Unchecked::HeldFileAndFindingLeft, "/N", 2, "sharing violation"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliNotChecked, testing::ValuesIn(kUncheckedCases),
                         [](const testing::TestParamInfo<UncheckedCase>& info) { return std::string(info.param.name); });

// --- the JSON Lines report -----------------------------------------------------
// A checker for what the program writes: each line one object whose values
// are strings (ASCII, escapes decoded to UTF-8), integers or arrays of
// strings. Anything else fails the parse.

struct JsonObject {
    // Strings are kept as text, numbers as their digits, and arrays as their items, each followed
    // by a newline.
    std::map<std::string, std::string> fields; // strings as text, numbers as digits
};

bool ParseJsonString(const std::string& text, size_t& at, std::string& out)
{
    if (at >= text.size() || text[at] != '"')
        return false;
    out.clear();
    for (++at; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"') {
            ++at;
            return true;
        }
        if (c < 0x20 || c >= 0x7F)
            return false; // raw control or non-ASCII bytes are not written
        if (c != '\\') {
            out += char(c);
            continue;
        }
        if (++at >= text.size())
            return false;
        const char e = text[at];
        if (e == '"' || e == '\\' || e == '/') {
            out += e;
        } else if (e == 'u') {
            auto hex4 = [&](size_t from, unsigned& v) {
                if (from + 4 > text.size())
                    return false;
                v = 0;
                for (size_t i = from; i < from + 4; ++i) {
                    const char h = text[i];
                    v = v * 16 + unsigned(h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : 99);
                    if (v > 0xFFFF)
                        return false;
                }
                return true;
            };
            unsigned v = 0;
            if (!hex4(at + 1, v))
                return false;
            // at now points at the last of the four digits, and the loop's ++at moves past it.
            at += 4;
            if (v >= 0xD800 && v <= 0xDBFF) {
                unsigned low = 0;
                if (text.compare(at + 1, 2, "\\u") != 0 || !hex4(at + 3, low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                at += 6;
                v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            } else if (v >= 0xDC00 && v <= 0xDFFF) {
                // A low surrogate with no high surrogate before it is refused.
                return false;
            }
            // The code point is encoded as UTF-8 in 1 to 4 bytes, by range. For example, U+00E9
            // gives 0xC3 0xA9.
            if (v < 0x80) {
                out += char(v);
            } else if (v < 0x800) {
                out += char(0xC0 | (v >> 6));
                out += char(0x80 | (v & 0x3F));
            } else if (v < 0x10000) {
                out += char(0xE0 | (v >> 12));
                out += char(0x80 | ((v >> 6) & 0x3F));
                out += char(0x80 | (v & 0x3F));
            } else {
                out += char(0xF0 | (v >> 18));
                out += char(0x80 | ((v >> 12) & 0x3F));
                out += char(0x80 | ((v >> 6) & 0x3F));
                out += char(0x80 | (v & 0x3F));
            }
        } else {
            return false; // \b \f \n \r \t are never written: \u00XX is
        }
    }
    return false;
}

// Accepts exactly one flat object on the line, with no whitespace anywhere. Values are strings,
// arrays of strings, or an optional minus followed by digits. A duplicate key, a trailing comma,
// or any text after the closing brace fails the parse.
bool ParseJsonLine(const std::string& text, JsonObject& object)
{
    size_t at = 0;
    if (text.empty() || text[at++] != '{')
        return false;
    for (bool first = true;; first = false) {
        // A '}' counts only straight after '{' (the empty object) and only as the line's last
        // character. After a comma it would be a trailing comma.
        if (at < text.size() && text[at] == '}')
            return !first ? false : at + 1 == text.size();
        std::string key, value;
        // count(key) turns a key seen earlier in the line into a failure.
        if (!ParseJsonString(text, at, key) || at >= text.size() || text[at++] != ':' || object.fields.count(key))
            return false;
        if (at < text.size() && text[at] == '"') {
            if (!ParseJsonString(text, at, value))
                return false;
        } else if (at < text.size() && text[at] == '[') {
            // Strings only, kept joined by newlines.
            ++at;
            // Items must be separated by single commas, and each item must be a string.
            for (bool firstItem = true; at < text.size() && text[at] != ']'; firstItem = false) {
                std::string item;
                if ((!firstItem && text[at++] != ',') || !ParseJsonString(text, at, item))
                    return false;
                value += item + "\n";
            }
            // The closing ']' must be present; at++ moves past it.
            if (at++ >= text.size())
                return false;
        } else {
            // A number is an optional '-' and then digits. A '.' or an exponent stops the digits
            // here, and the line then fails the end check below.
            size_t start = at;
            if (at < text.size() && text[at] == '-')
                ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            value = text.substr(start, at - start);
            if (value.empty() || value == "-")
                return false;
        }
        object.fields[key] = value;
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        // After a value, a comma leads to the next key. Anything else must be a '}' that is the
        // line's last character.
        return at + 1 == text.size() && text[at] == '}';
    }
}

TEST(CliJsonChecker, RefusesWhatIsNotOneFlatObject)
{
    JsonObject ok;
    // One line with all three value kinds. Its escapes decode to the UTF-8 bytes for é and for the
    // pair U+1F600.
    ASSERT_TRUE(ParseJsonLine(R"({"a":"x\u00e9\ud83d\ude00","n":-12,"l":["p","q"]})", ok));
    EXPECT_EQ("x\xC3\xA9\xF0\x9F\x98\x80", ok.fields["a"]);
    EXPECT_EQ("-12", ok.fields["n"]);
    EXPECT_EQ("p\nq\n", ok.fields["l"]);
    // Refused, in order: an empty line, an unclosed object, text after the object, a trailing
    // comma, a missing '}', a bare word, a raw control byte, a lone high surrogate, a \n escape, a
    // duplicate key, and raw UTF-8.
    for (const char* bad : {"", "{", "{}x", R"({"a":"b",})", R"({"a":"b")", R"({"a":b})", "{\"a\":\"\x01\"}",
                            R"({"a":"\ud800"})", R"({"a":"\n"})", R"({"a":1,"a":2})", "{\"a\":\"\xC3\xA9\"}"}) {
        JsonObject object;
        EXPECT_FALSE(ParseJsonLine(bad, object)) << bad;
    }
}

// Lines of a JSON Lines file: each ends with LF alone.
std::vector<std::string> JsonLines(const std::string& text)
{
    // A final LF adds no empty line.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start)); // an unended last line: the test sees it
    return lines;
}

// Exit code 6, incomplete, because one item was not checked even though every finding was removed.
TEST_F(CliTest, JsonReportAgreesWithTheTextReport)
{
    // Three removed, one not checked (held with no sharing), a name outside
    // the code page, and the same scan in both reports.
    const std::string report = ScratchDir() + "\\json-text.txt";
    const std::string jsonPath = ScratchDir() + "\\json-report.json";
    DeleteFileA(jsonPath.c_str());
    ASSERT_TRUE(MakeDirs(Path("sub")));
    ASSERT_TRUE(WriteSample(Path("vexa.exe"), kRecord));
    ASSERT_TRUE(WriteSample(Path("sub\\vexb.scr"), kRecord));
    ASSERT_TRUE(WriteBytes(Path("clean.exe"), BuildCleanProgram()));
    // The third sample's name is outside the code page: only the wide call makes it.
    ASSERT_TRUE(WriteSample(Path("omega.exe"), kRecord));
    // Copies each byte as one wide character, which leaves an ASCII path unchanged.
    const std::wstring wideDir(dir_.begin(), dir_.end());
    // The rename uses the wide API, giving a name that the ANSI calls cannot spell. omega is the
    // same path in UTF-8, as the JSON report's escapes decode.
    ASSERT_TRUE(MoveFileW((wideDir + L"\\omega.exe").c_str(), (wideDir + L"\\\x03A9\x20AC.exe").c_str()));
    const std::string omega = dir_ + "\\\xCE\xA9\xE2\x82\xAC.exe";
    ASSERT_TRUE(WriteSample(Path("held.exe"), kRecord));
    // With no sharing, held.exe can be listed but not read.
    HANDLE hold = CreateFileA(Path("held.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hold);

    CliRun run = RunCli("/F:" + dir_ + " /L:" + report + " /J:" + jsonPath);
    CloseHandle(hold);

    EXPECT_EQ(6, run.exitCode) << run.out << run.err;
    const std::vector<std::string> text = SplitLines(ReadText(report));
    const std::string jsonText = ReadText(jsonPath);
    ASSERT_FALSE(jsonText.empty());
    EXPECT_EQ('\n', jsonText.back());
    std::vector<JsonObject> findings, notChecked, summaries;
    for (const std::string& line : JsonLines(jsonText)) {
        JsonObject object;
        // Every line must pass the strict checker, have schema 1 written as a number, and have one
        // of three types.
        ASSERT_TRUE(ParseJsonLine(line, object)) << line;
        EXPECT_EQ("1", object.fields["schema"]) << line;
        const std::string type = object.fields["type"];
        (type == "finding" ? findings : type == "not_checked" ? notChecked : summaries).push_back(object);
        EXPECT_TRUE(type == "finding" || type == "not_checked" || type == "summary") << line;
    }

    // Each finding is a result line of the text report, path and name exact.
    ASSERT_EQ(3u, findings.size()) << jsonText;
    std::vector<std::string> paths;
    for (JsonObject& f : findings) {
        EXPECT_TRUE(Contains(text, f.fields["line"])) << f.fields["line"];
        // A finding's line field is built from its path and its name, and it is the same line as
        // in the text report.
        EXPECT_EQ(f.fields["path"] + "     " + RecordName() + " removed", f.fields["line"]);
        EXPECT_EQ(RecordName(), f.fields["name"]);
        EXPECT_EQ("removed", f.fields["outcome"]);
        paths.push_back(f.fields["path"]);
    }
    std::sort(paths.begin(), paths.end());
    // Sorted bytewise: "sub" comes before "vexa", and the UTF-8 name, whose first byte is above
    // 0x7F, comes last.
    EXPECT_EQ((std::vector<std::string>{Path("sub\\vexb.scr"), Path("vexa.exe"), omega}), paths);
    ASSERT_EQ(1u, notChecked.size()) << jsonText;
    EXPECT_EQ(Path("held.exe"), notChecked[0].fields["path"]);
    EXPECT_TRUE(Contains(text, "Not checked: " + Path("held.exe") + " (" + notChecked[0].fields["why"] + ")"));

    // The summary: last, and its counts and code those of the text report.
    ASSERT_EQ(1u, summaries.size()) << jsonText;
    // The summary line must begin with schema and then type, in that order.
    ASSERT_NE(std::string::npos, jsonText.rfind("{\"schema\":1,\"type\":\"summary\"")) << jsonText;
    std::map<std::string, std::string>& sum = summaries[0].fields;
    EXPECT_TRUE(Contains(text, "Total files scanned\t\t:  " + sum["scanned"])) << sum["scanned"];
    EXPECT_TRUE(Contains(text, "Total files infected\t\t:  " + sum["infected"])) << sum["infected"];
    EXPECT_EQ("3", sum["removed"]);
    EXPECT_TRUE(Contains(text, "Total files removed\t\t:  3"));
    EXPECT_EQ("1", sum["not_checked"]);
    EXPECT_EQ("Scanning completed", sum["end"]);
    EXPECT_EQ("6", sum["exit_code"]);
    EXPECT_EQ("6", sum["returned_code"]);
    EXPECT_TRUE(Contains(text, "Exit code: 6 (" + sum["exit_meaning"] + ")")) << sum["exit_meaning"];
    EXPECT_EQ("not needed", sum["restart"]);
    EXPECT_EQ("scourix-cli", sum["program"]);
    EXPECT_EQ("1.0.0.0", sum["version"]);
    char machine[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD machineSize = sizeof machine;
    GetComputerNameA(machine, &machineSize);
    EXPECT_EQ(machine, sum["computer"]);
    // UTC stamps in a fixed-width ISO 8601 form, ending in Z.
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    EXPECT_TRUE(std::regex_match(sum["started"], stamp)) << sum["started"];
    EXPECT_TRUE(std::regex_match(sum["ended"], stamp)) << sum["ended"];
    // Because the form is fixed-width, comparing the strings compares the times.
    EXPECT_LE(sum["started"], sum["ended"]);
    DeleteFileA(report.c_str());
    DeleteFileA(jsonPath.c_str());
}

// A locked sample is scheduled for the next start: 3010 with /MSICODES.
TEST_F(CliTest, ScheduledRemovalEndsWithTheRestartNeededCode)
{
    ASSERT_TRUE(WriteSample(Path("held.exe"), kRecord));
    // With read sharing but no delete sharing, the file cannot be removed now, so removal is
    // scheduled; under /MSICODES that gives 3010.
    HANDLE held = CreateFileA(Path("held.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    CliRun run = RunCli("/Q /MSICODES /F:" + dir_);
    CloseHandle(held);
    EXPECT_EQ(3010, run.exitCode) << run.err;
}

// --- the report file keeps the runs before it ------------------------------

size_t CountLines(const std::vector<std::string>& lines, const std::string& line)
{
    return size_t(std::count(lines.begin(), lines.end(), line));
}

TEST_F(CliTest, ReportKeepsEarlierRunsEachWithItsHeader)
{
    const std::string report = ScratchDir() + "\\history.txt";
    DeleteFileA(report.c_str());
    ASSERT_TRUE(WriteBytes(Path("tool.exe"), BuildCleanProgram()));
    // The first run finds nothing. The second, with a sample added and /N, finds it and leaves it.
    // Both runs write to the same report.
    CliRun first = RunCli("/Q /F:" + dir_ + " /L:" + report);
    ASSERT_EQ(0, first.exitCode) << first.err;
    ASSERT_TRUE(WriteSample(Path("vex.exe"), kRecord));
    CliRun second = RunCli("/N /F:" + dir_ + " /L:" + report);
    EXPECT_EQ(2, second.exitCode) << second.err;

    const std::vector<std::string> lines = SplitLines(ReadText(report));
    // Each run writes its own header: heading, program, machine, start time and switches.
    EXPECT_EQ(2u, CountLines(lines, "Scourix command-line scan report"));
    EXPECT_EQ(2u, CountLines(lines, "Program: scourix-cli 1.0.0.0"));
    size_t machines = 0, starts = 0;
    for (const std::string& line : lines) {
        machines += line.rfind("Machine: ", 0) == 0;
        // A Started line gives the time in UTC and the local offset from UTC.
        starts += line.rfind("Started: ", 0) == 0 && line.find(" UTC (local time UTC") != std::string::npos;
    }
    EXPECT_EQ(2u, machines);
    EXPECT_EQ(2u, starts);
    EXPECT_TRUE(Contains(lines, "Switches: /Q /F:" + dir_ + " /L:" + report));
    EXPECT_TRUE(Contains(lines, "Switches: /N /F:" + dir_ + " /L:" + report));
    // Oldest first: the first run's end, then the second run's.
    const auto clean = std::find(lines.begin(), lines.end(), "Exit code: 0 (nothing found)");
    const auto left = std::find(lines.begin(), lines.end(), "Exit code: 2 (found and not all removed)");
    ASSERT_NE(lines.end(), clean);
    // The second run's exit line is the file's last line, and the first run's exit line comes
    // before it.
    EXPECT_EQ(lines.end() - 1, left);
    EXPECT_LT(clean, left);
    DeleteFileA(report.c_str());
}

TEST_F(CliTest, ReportHistoryPastItsCapDropsTheOldestRunsFirst)
{
    const std::string report = ScratchDir() + "\\capped.txt";
    const std::string heading = "Scourix command-line scan report\r\n";
    // Two fillers of 600 KiB push the history that is already there past the 1 MiB cap.
    const std::string filler(600 * 1024, 'x');
    // The text before the first heading belongs to no run and goes with the oldest run.
    const std::string old = "left over from before, no run of ours\r\n" + heading + "Run: oldest\r\n" + filler +
                            "\r\n" + heading + "Run: middle\r\n" + filler + "\r\n" + heading + "Run: newest\r\n";
    ASSERT_TRUE(WriteText(report, old));

    CliRun run = RunCli("/Q /F:" + dir_ + " /L:" + report);
    EXPECT_EQ(0, run.exitCode) << run.err;

    const std::string text = ReadText(report);
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_FALSE(lines.empty());
    // The kept history starts at a heading, so only whole runs remain.
    EXPECT_EQ("Scourix command-line scan report", lines.front()) << "whole runs only";
    EXPECT_FALSE(Contains(lines, "Run: oldest"));
    EXPECT_TRUE(Contains(lines, "Run: middle"));
    EXPECT_TRUE(Contains(lines, "Run: newest"));
    EXPECT_EQ("Exit code: 0 (nothing found)", lines.back());
    // The 1 << 20 cap, plus 4096 bytes of room.
    EXPECT_LE(text.size(), size_t(1 << 20) + 4096) << "earlier runs fit the cap";
    DeleteFileA(report.c_str());
}

// --- a locked file is scheduled: code 3, the plain box became a notice -----

TEST_F(CliTest, LockedFileIsScheduledAndAsksForRestart)
{
    std::string path = Path("held.exe");
    std::string report = ScratchDir() + "\\locked-report.txt";
    ASSERT_TRUE(WriteSample(path, kRecord));
    // Open without delete sharing: neither the delete nor ending a process
    // by that image can free it.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    CliRun run = RunCli("/F:" + dir_ + " /L:" + report);
    CloseHandle(held);

    // 3: the removal is scheduled and a restart is needed. The file stays, the report has an
    // "Unable to remove" line and a notice about the process, and standard error repeats the
    // notice.
    EXPECT_EQ(3, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(run.windows.empty()) << "first window class: " << run.windows.front();
    EXPECT_TRUE(FileExists(path));
    std::vector<std::string> lines = SplitLines(ReadText(report));
    EXPECT_TRUE(Contains(lines, path + "     " + RecordName() + " Unable to remove")) << ReadText(report);
    EXPECT_TRUE(Contains(lines, "Notice: Could not kill process (" + path + ")")) << ReadText(report);
    EXPECT_TRUE(Contains(lines, "Restart: needed, not requested (no /R)"));
    EXPECT_TRUE(Contains(lines, "Exit code: 3 (removal scheduled, restart needed)"));
    EXPECT_NE(std::string::npos, run.err.find("Could not kill process")) << run.err;
    DeleteFileA(report.c_str());
}

// --- the report, line by line ------------------------------------------------

TEST_F(CliTest, ReportHoldsHeaderResultLinesStatisticsAndCode)
{
    std::string sample = Path("vex.exe");
    std::string report = ScratchDir() + "\\report.txt";
    ASSERT_TRUE(WriteSample(sample, kRecord));
    ASSERT_TRUE(WriteBytes(Path("clean.exe"), BuildCleanProgram()));

    // The folder is given with a trailing backslash.
    CliRun run = RunCli("/F:" + dir_ + "\\ /L:" + report);
    ASSERT_EQ(1, run.exitCode) << run.out << run.err;

    std::string text = ReadText(report);
    ASSERT_GE(text.size(), 3u);
    // The report has no UTF-8 byte-order mark at its start.
    EXPECT_NE("\xEF\xBB\xBF", text.substr(0, 3)) << "no byte-order mark";
    EXPECT_EQ("\r\n", text.substr(text.size() - 2)) << "every line ends with CR LF";
    std::vector<std::string> lines = SplitLines(text);
    char machine[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD machineSize = sizeof machine;
    GetComputerNameA(machine, &machineSize);
    // The start and end stamps give UTC and the local offset in the form +HH:MM or -HH:MM.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC \(local time UTC[+-]\d\d:\d\d\))");
    std::vector<std::string> results = {
        sample + "     " + RecordName() + " removed",
        " ",
        "Scanning statistics",
        "------------------------------",
        "Total files scanned\t\t:  2",
        "Total files infected\t\t:  1",
        "Total files removed\t\t:  1",
    };

    // 19 lines: 9 header lines, 7 result lines (the finding, a blank line of one space, and the
    // statistics), then Ended, End and Exit code.
    ASSERT_EQ(19u, lines.size()) << text;
    EXPECT_EQ("Scourix command-line scan report", lines[0]);
    EXPECT_EQ("Program: scourix-cli 1.0.0.0", lines[1]);
    EXPECT_EQ(std::string("Machine: ") + machine, lines[2]);
    // The emulated Windows 7 reports version 6.1.
    EXPECT_EQ(0u, lines[3].find("Windows: 6.1 build ")) << lines[3] << " (emulated Windows 7)";
    EXPECT_NE(std::string::npos, lines[3].find("(NT family)")) << lines[3];
    EXPECT_EQ("Started: ", lines[4].substr(0, 9));
    EXPECT_TRUE(std::regex_match(lines[4].substr(9), stamp)) << lines[4];
    EXPECT_EQ("Switches: /F:" + dir_ + "\\ /L:" + report, lines[5]);
    // The Scan line shows the folder without its trailing backslash.
    EXPECT_EQ("Scan: folder " + dir_, lines[6]) << "the trailing backslash is not walked twice";
    EXPECT_EQ("Action: remove", lines[7]);
    EXPECT_EQ("Results:", lines[8]);
    EXPECT_EQ(results, std::vector<std::string>(lines.begin() + 9, lines.begin() + 16));
    EXPECT_EQ("Ended: ", lines[16].substr(0, 7));
    EXPECT_TRUE(std::regex_match(lines[16].substr(7), stamp)) << lines[16];
    EXPECT_EQ("End: Scanning completed", lines[17]);
    EXPECT_EQ("Exit code: 1 (found and all removed)", lines[18]);

    // Standard output (not a terminal here): the result lines only, no status.
    EXPECT_EQ(results, SplitLines(run.out));
    EXPECT_TRUE(run.windows.empty());
    DeleteFileA(report.c_str());
}

TEST_F(CliTest, ReportIsUtf8ForAnsiNames)
{
    // "café" in the ANSI code page (1252 here) must reach the report as UTF-8.
    ASSERT_EQ(1252u, GetACP());
    std::string folder = Path("caf\xE9");
    ASSERT_TRUE(MakeDirs(folder));
    ASSERT_TRUE(WriteSample(folder + "\\vex.exe", kRecord));
    std::string report = ScratchDir() + "\\utf8-report.txt";

    CliRun run = RunCli("/Q /F:" + dir_ + " /L:" + report);

    EXPECT_EQ(1, run.exitCode);
    EXPECT_TRUE(run.out.empty()) << "/Q prints nothing: " << run.out;
    std::string text = ReadText(report);
    EXPECT_NE(std::string::npos, text.find("caf\xC3\xA9\\vex.exe     " + RecordName() + " removed")) << text;
    // The ANSI byte must not appear anywhere in the report.
    EXPECT_EQ(std::string::npos, text.find("caf\xE9\\")) << "no raw ANSI byte left";
    DeleteFileA(report.c_str());
}

// --- a report file someone made first ---------------------------------------
// Report paths in the examples are in folders anyone may write to. Whatever
// stands at the name, the scan runs; the report is a new file of this run's
// own, or standard error says it could not be written.

enum class PreMade { OldContent, ReadOnly, HeldOpen, Folder, LinkToAnotherFile };

struct PreMadeCase {
    const char* name;
    PreMade kind;
    // false means the report cannot be written: the code is 8 and standard error says why.
    bool written; // a fresh report stands at the name afterwards
};

class CliPreMadeReport : public CliTest, public testing::WithParamInterface<PreMadeCase> {};

TEST_P(CliPreMadeReport, ScanRunsWhateverStandsAtTheName)
{
    const PreMadeCase& c = GetParam();
    // The report lives in a side folder outside the scan folder, so the walk never scans it.
    const std::string side = MakeScratchSubdir("premade");
    const std::string report = side + "\\scourix.txt";
    const std::string other = side + "\\precious.txt";
    const std::string sample = Path("vex.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    HANDLE held = INVALID_HANDLE_VALUE;
    switch (c.kind) {
    case PreMade::OldContent:
        ASSERT_TRUE(WriteText(report, "Exit code: 0 (nothing found)\r\n"));
        break;
    case PreMade::ReadOnly:
        ASSERT_TRUE(WriteText(report, "Exit code: 0 (nothing found)\r\n"));
        // A read-only report must still give way to a new report.
        ASSERT_TRUE(SetFileAttributesA(report.c_str(), FILE_ATTRIBUTE_READONLY));
        break;
    case PreMade::HeldOpen:
        ASSERT_TRUE(WriteText(report, "Exit code: 0 (nothing found)\r\n"));
        // Read sharing only: the program cannot write the file, and its old content must still be
        // there after the run.
        held = CreateFileA(report.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        break;
    case PreMade::Folder:
        ASSERT_TRUE(MakeDirs(report));
        break;
    case PreMade::LinkToAnotherFile: {
        ASSERT_TRUE(WriteText(other, "precious"));
        // The test is skipped where a file link cannot be made. Otherwise the run must leave a
        // plain file at the name and the link's target untouched.
        if (!MakeSymbolicLink(report, other, false))
            GTEST_SKIP() << "no file link can be made here (error " << GetLastError() << ")";
        break;
    }
    }

    CliRun run = RunCli("/F:" + dir_ + " /L:" + report);
    if (held != INVALID_HANDLE_VALUE) {
        EXPECT_EQ("Exit code: 0 (nothing found)\r\n", ReadText(report)) << "a held file is left as it was";
        CloseHandle(held);
    }

    // The scan runs either way. The exit code says only whether the report was written: 1 if it
    // was, 8 if not.
    EXPECT_EQ(c.written ? 1 : 8, run.exitCode) << run.out << run.err;
    EXPECT_FALSE(FileExists(sample)) << "the scan ran and removed it";
    EXPECT_TRUE(Contains(SplitLines(run.out), sample + "     " + RecordName() + " removed")) << run.out;
    if (c.written) {
        std::vector<std::string> lines = SplitLines(ReadText(report));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ("Scourix command-line scan report", lines.front());
        EXPECT_EQ("Exit code: 1 (found and all removed)", lines.back());
        // The old "Exit code: 0" line is gone, so only this run's exit line is in the file.
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "Exit code: 1 (found and all removed)"));
        // Neither read-only nor a reparse point: the name now holds a new plain file.
        EXPECT_EQ(0u, GetFileAttributesA(report.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT))
            << "a new plain file";
    } else {
        EXPECT_NE(std::string::npos, run.err.find("the report file " + report + " cannot be written")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("the scan runs without it")) << run.err;
    }
    if (c.kind == PreMade::LinkToAnotherFile) {
        EXPECT_EQ("precious", ReadText(other)) << "the link was not followed";
    }
    // The read-only attribute is cleared, so that RemoveTree can delete the side folder.
    SetFileAttributesA(report.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveTree(side);
}

const PreMadeCase kPreMadeCases[] = {
    {"OldContent", PreMade::OldContent, true},
    {"ReadOnly", PreMade::ReadOnly, true},
    {"HeldOpen", PreMade::HeldOpen, false},
    {"Folder", PreMade::Folder, false},
    {"LinkToAnotherFile", PreMade::LinkToAnotherFile, true},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliPreMadeReport, testing::ValuesIn(kPreMadeCases),
                         [](const testing::TestParamInfo<PreMadeCase>& info) { return std::string(info.param.name); });

// --- the memory stage with a running sample (Windows XP: PSAPI) --------------

// Ended and removed by the memory stage, the walk goes on in the same run and
// removes the rest; standard output (redirected) holds the result lines and
// the statistics.
TEST_F(CliTest, RunningSampleIsEndedAndRemovedAndTheWalkGoesOn)
{
    std::string running = Path("vexrun.exe");
    std::string idle = Path("vexidle.exe");
    std::string report = ScratchDir() + "\\memory-report.txt";
    ASSERT_TRUE(WriteSample(running, kRecord));
    ASSERT_TRUE(WriteSample(idle, kRecord));
    // The sample is started from its own path, so its image is the file the scan must remove.
    ProcessGuard sample = StartProgram(running);
    ASSERT_TRUE(sample.IsRunning());

    CliRun run = RunCli("/F:" + dir_ + " /L:" + report, "winxp");

    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(run.windows.empty()) << "first window class: " << run.windows.front();
    EXPECT_EQ(0, sample.WaitExit(5000)) << "the running sample was ended";
    EXPECT_FALSE(FileExists(running));
    EXPECT_FALSE(FileExists(idle)) << "the walk after the memory stage removes it";
    std::string text = ReadText(report);
    std::vector<std::string> lines = SplitLines(text);
    ASSERT_GE(lines.size(), 4u) << text;
    EXPECT_EQ(0u, lines[3].find("Windows: 5.1 ")) << lines[3];
    // The memory stage's line comes first, then the second walk's line for the running image, then
    // the idle sample's line under the record's name.
    std::vector<std::string> results = {
        "System Memory    W32/Vexmor.Trojan removed",
        // The second walk of a running image acts under the handler's name.
        running + "     W32/Vexmor.Trojan removed",
        idle + "     " + RecordName() + " removed",
        " ",
        "Scanning statistics",
        "------------------------------",
        "Total files scanned\t\t:  1",
        "Total files infected\t\t:  2",
        "Total files removed\t\t:  2",
    };
    auto at = std::find(lines.begin(), lines.end(), "Results:");
    // At least results.size() + 1 lines from "Results:" on, so the slice below stays inside the
    // report.
    ASSERT_LE(results.size() + 1, size_t(lines.end() - at)) << text;
    EXPECT_EQ(results, std::vector<std::string>(at + 1, at + 1 + results.size())) << text;
    EXPECT_TRUE(Contains(lines, "End: Scanning completed")) << text;
    EXPECT_EQ("Exit code: 1 (found and all removed)", lines.back()) << text;
    // Standard output carries exactly the same result lines and statistics as the report.
    EXPECT_EQ(results, SplitLines(run.out));
    DeleteFileA(report.c_str());
}

// A running sample that may be listed but not ended, with no service of its
// name to stop (Windows XP): the program ends after the memory stage with the
// restart code, after writing the statistics and why, and walks nothing.
TEST_F(CliTest, RunningSampleThatCannotBeEndedEndsTheScanWithTheRestartCode)
{
    std::string running = Path("vexstuck.exe");
    std::string idle = Path("vexidle.exe");
    std::string report = ScratchDir() + "\\stuck-report.txt";
    ASSERT_TRUE(WriteSample(running, kRecord));
    ASSERT_TRUE(WriteSample(idle, kRecord));
    // Started so that other processes may list the sample but not end it.
    ProcessGuard sample = StartProgramOthersMay(running, kListOnly);
    ASSERT_TRUE(sample.IsRunning());
    // Checks that this process cannot open the sample to end it either; if it could, the case
    // would not be the one under test.
    HANDLE probe = OpenProcess(PROCESS_TERMINATE, FALSE, sample.pid());
    ASSERT_EQ(nullptr, probe) << "the sample could be ended after all";

    CliRun run = RunCli("/F:" + dir_ + " /L:" + report, "winxp");

    EXPECT_EQ(3, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(run.windows.empty()) << "first window class: " << run.windows.front();
    EXPECT_TRUE(sample.IsRunning());
    EXPECT_TRUE(FileExists(running));
    // idle survives, which shows that the file walk never ran.
    EXPECT_TRUE(FileExists(idle)) << "no walk ran";
    const std::vector<std::string> statistics = {
        " ",
        "Scanning statistics",
        "------------------------------",
        "Total files scanned\t\t:  0",
        "Total files infected\t\t:  1",
        "Total files removed\t\t:  0",
    };
    const std::string why = "W32/Vexmor.Trojan is still running and could not be ended; the file walk did not "
                            "run. Restart Windows and scan again.";
    // Standard output holds only the statistics; the reason goes to standard error and to the
    // report's Notice line.
    EXPECT_EQ(statistics, SplitLines(run.out));
    EXPECT_TRUE(Contains(SplitLines(run.err), why)) << run.err;
    std::string text = ReadText(report);
    std::vector<std::string> lines = SplitLines(text);
    auto at = std::find(lines.begin(), lines.end(), "Results:");
    ASSERT_LE(statistics.size() + 1, size_t(lines.end() - at)) << text;
    EXPECT_EQ(statistics, std::vector<std::string>(at + 1, at + 1 + statistics.size())) << text;
    EXPECT_TRUE(Contains(lines, "End: trojan still running; the file walk did not run")) << text;
    EXPECT_TRUE(Contains(lines, "Notice: " + why)) << text;
    EXPECT_TRUE(Contains(lines, "Restart: needed, not requested (no /R)")) << text;
    EXPECT_EQ("Exit code: 3 (removal scheduled, restart needed)", lines.back()) << text;
    // The sample is stopped here, because the program could not end it.
    sample.Stop();
    DeleteFileA(report.c_str());
}

// --- the 32-bit and the 64-bit program report the same scan ----------------

// A 32-bit trojan's auto-start value: 32-bit programs write to the 32-bit view.
bool SetRunValueOf32BitView(const std::string& name, const std::string& data)
{
    HKEY key;
    // KEY_WOW64_32KEY opens the 32-bit view whatever the width of this test program.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size includes the terminating NUL, as a REG_SZ value needs.
    bool set = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                              DWORD(data.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

// Removes the value; true when it was still there.
bool RemoveRunValueOf32BitView(const std::string& name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    // RegDeleteValueA succeeds only when the value was still there.
    bool wasThere = RegDeleteValueA(key, name.c_str()) == ERROR_SUCCESS;
    RegCloseKey(key);
    return wasThere;
}

// For the same infected machine both programs must say the same thing. Paths
// are kept out of the redirected system folders, so each is spelled the same
// for both. Only the 64-bit suite can run both; it carries the 32-bit program
// as resource 2 when that was built first (tools/test.sh builds it first).
// The 32-bit program (run natively or emulated, a minute a start) and the
// 64-bit one on the same plantings, run in the 32-bit set (tests/app/i386.cmake): the same result lines, statistics and
// exit code, whether they remove or only detect.
struct PairCase {
    // switches ends with a space when it is not empty, so "/F:" can be appended directly.
    const char* name;
    const char* switches;
    long code;
    const char* outcome; // what the line of a planted file ends with
    bool removes;
};

class BothWidths : public CliTest, public testing::WithParamInterface<PairCase> {};

TEST_P(BothWidths, DISABLED_ReportTheSameScan)
{
#ifndef _WIN64
    GTEST_SKIP() << "the 64-bit suite runs both programs";
#else
    const PairCase& c = GetParam();
    // Setting SCX_HOST_RUNS_I386 to "0" marks a host that cannot run the 32-bit program.
    const char* runsI386 = getenv("SCX_HOST_RUNS_I386");
    if (runsI386 && strcmp(runsI386, "0") == 0)
        GTEST_SKIP() << "this host cannot execute i386 code, so the 32-bit program cannot run here";
    // The 32-bit program comes from resource 2; the resource is missing when that program was not
    // built before this suite.
    const std::string narrow = EmbeddedProgram("scourix-cli-32bit.exe", 2);
    if (narrow.empty())
        GTEST_SKIP() << "the 32-bit console program was not built before this suite";
    const std::string wide = CliPath("scourix-cli.exe");
    ASSERT_FALSE(wide.empty());

    const std::string valueName = "scx pair test";
    const std::string started = Path("updater.exe");
    const std::string nested = Path("sub\\invoice.exe");
    // The same files and Run value are planted before each run, because the first run may have
    // removed them.
    auto plant = [&] {
        ASSERT_TRUE(MakeDirs(Path("sub")));
        ASSERT_TRUE(WriteSample(started, kRecord));
        ASSERT_TRUE(WriteSample(nested, 0));
        ASSERT_TRUE(WriteBytes(Path("sub\\tool.exe"), BuildCleanProgram()));
        ASSERT_TRUE(SetRunValueOf32BitView(valueName, "\"" + started + "\" /quiet"));
    };
    const std::string args = std::string(c.switches) + "/F:" + dir_;

    plant();
    // The 32-bit run gets the longer timeout and a 200 ms look, which leaves CPU to an emulated
    // child.
    CliRun first = RunWatched(narrow, args, kEmulatedRunTimeoutMs, 200);
    // The Run value is removed after each run. Whether it was still there is the program's answer
    // for the registry.
    bool firstLeftValue = RemoveRunValueOf32BitView(valueName);
    // When removing, at least one planted file must be gone; when only detecting, both must
    // remain.
    EXPECT_EQ(!c.removes, FileExists(started) && FileExists(nested)) << "32-bit program";
    plant();
    CliRun second = RunWatched(wide, args);
    bool secondLeftValue = RemoveRunValueOf32BitView(valueName);
    EXPECT_EQ(!c.removes, FileExists(started) && FileExists(nested)) << "64-bit program";
    if (c.removes) {
        EXPECT_FALSE(firstLeftValue) << "the 32-bit program left the Run value";
    }
    // Both programs must agree on whether the Run value survived.
    EXPECT_EQ(firstLeftValue, secondLeftValue) << "only one of them left the Run value";

    EXPECT_EQ(c.code, first.exitCode) << first.out << first.err;
    EXPECT_EQ(first.exitCode, second.exitCode) << second.out << second.err;
    // Standard output holds the result lines and the statistics only.
    std::vector<std::string> part = SplitLines(first.out);
    if (c.removes) {
        EXPECT_TRUE(Contains(part, "System Registry     W32/Vexmor.Trojan removed")) << first.out;
    }
    EXPECT_TRUE(Contains(part, started + "     " + RecordName() + c.outcome)) << first.out;
    EXPECT_TRUE(Contains(part, "Total files scanned\t\t:  3")) << first.out;
    // Both programs' standard output must match line for line.
    EXPECT_EQ(part, SplitLines(second.out)) << "32-bit:\n" << first.out << "\n64-bit:\n" << second.out;
#endif
}

// Switches are empty to remove, or /N with its trailing space to only detect.
const PairCase kPairCases[] = {
    {"Removing", "", 1, " removed", true},
    {"DetectOnly", "/N ", 2, " not disinfected as per user's selection", false},
};

INSTANTIATE_TEST_SUITE_P(Cli, BothWidths, testing::ValuesIn(kPairCases),
                         [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

} // namespace
