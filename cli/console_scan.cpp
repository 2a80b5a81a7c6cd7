#include "cli/console_scan.h"

#include "cli/console_text.h"
#include "cli/json_text.h"
#include "cli/quarantine.h"
#include "detect/quarantine_format.h"
#include "detect/text.h"
#include "detect/utf8.h"
#include "platform/bind.h"
#include "platform/handle_guard.h"
#include "scan/scan_run.h"
#include "scan/scan_state.h"
#include "scan/product.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef SCX_VERSION_TEXT
#define SCX_VERSION_TEXT "1.0.0.0"
#endif

namespace {

constexpr DWORD kStatusIntervalMs = 250; // at most four status lines a second
constexpr int kMaxNotices = 32;
// Earlier runs a report file keeps, in bytes; older ones are dropped.
constexpr DWORD kReportHistoryCap = 1u << 20;

struct ConsoleState {
    CliOptions options;
    char quarantine[MAX_PATH]; // full path of the /B folder, or empty
    HANDLE report = INVALID_HANDLE_VALUE;
    HANDLE json = INVALID_HANDLE_VALUE; // /J
    char startedUtc[32];
    HANDLE out = INVALID_HANDLE_VALUE;
    bool outIsConsole = false;
    bool statusShown = false;
    DWORD lastStatusTick = 0;
    bool finished = false;
    int exitCode = kExitCouldNotRun;
    bool restartRequested = false;
    char* notices[kMaxNotices]; // each as long as its text
    int noticeCount = 0;
    int noticesDropped = 0;
    int notChecked = 0;
    bool outputFailed = false; // the report (or standard output) lost a line
    bool outputFailureSaid = false;
};

ConsoleState g_console;

// The scan's texts are UTF-8 and go out as they are; what the system gave in
// the code page (machine name, switches) is not valid UTF-8 once it holds a
// non-ASCII byte and is converted, bytes it cannot map becoming '?'.
void WriteUtf8Line(HANDLE file, const char* text)
{
    if (file == INVALID_HANDLE_VALUE)
        return;
    static wchar_t wide[kResultLineSize];
    if (Utf8ToUtf16(text, wide, kResultLineSize)) {
        if (!WriteAll(file, text, static_cast<DWORD>(strlen(text))) || !WriteAll(file, "\r\n", 2))
            g_console.outputFailed = true;
        return;
    }
    static char utf8[4096];
    int wideLength = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024);
    int utf8Length = wideLength > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr) : 0;
    if (utf8Length <= 0) {
        // Old systems without the UTF-8 conversion: plain ASCII only.
        size_t n = 0;
        for (; text[n] != '\0' && n < sizeof utf8 - 1; ++n)
            utf8[n] = (static_cast<unsigned char>(text[n]) < 0x80) ? text[n] : '?';
        utf8[n] = '\0';
        utf8Length = static_cast<int>(n) + 1;
    }
    if (!WriteAll(file, utf8, static_cast<DWORD>(utf8Length - 1)) || !WriteAll(file, "\r\n", 2))
        g_console.outputFailed = true;
}

void ReportLine(const char* text) { WriteUtf8Line(g_console.report, text); }

// Text the system gave in the code page, as UTF-8 (non-ASCII as '?' where
// the system cannot convert).
void AcpToUtf8(const char* text, char* out, size_t size)
{
    static wchar_t wide[1024];
    int wideLength = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024);
    if (wideLength > 0 && WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, int(size), nullptr, nullptr) > 0)
        return;
    size_t n = 0;
    for (; text[n] != '\0' && n + 1 < size; ++n)
        out[n] = (static_cast<unsigned char>(text[n]) < 0x80) ? text[n] : '?';
    if (size > 0)
        out[n] = '\0';
}

// One JSON Lines object of the /J file, built in a buffer sized for its
// strings (each byte escapes to at most six characters).
class JsonLine {
public:
    JsonLine(const char* type, size_t textBytes)
        : size_(textBytes * 6 + 1024), text_(static_cast<char*>(malloc(size_)))
    {
        if (text_)
            snprintf(text_, size_, "{\"schema\":%d,\"type\":\"%s\"", kJsonSchemaVersion, type);
    }
    ~JsonLine() { free(text_); }
    JsonLine(const JsonLine&) = delete;
    JsonLine& operator=(const JsonLine&) = delete;
    void string(const char* key, const char* value)
    {
        if (text_ && !(AppendText(text_, size_, ",\"") && AppendText(text_, size_, key) &&
                       AppendText(text_, size_, "\":") && AppendJsonString(text_, size_, value)))
            fail();
    }
    void number(const char* key, long value)
    {
        char piece[96];
        snprintf(piece, sizeof piece, ",\"%s\":%ld", key, value);
        if (text_ && !AppendText(text_, size_, piece))
            fail();
    }
    // Lost lines make the run's code say the output failed.
    void write()
    {
        if (g_console.json == INVALID_HANDLE_VALUE)
            return;
        if (!text_ || !AppendText(text_, size_, "}\n") ||
            !WriteAll(g_console.json, text_, static_cast<DWORD>(strlen(text_))))
            g_console.outputFailed = true;
    }

private:
    void fail()
    {
        free(text_);
        text_ = nullptr;
    }
    static constexpr int kJsonSchemaVersion = 1;
    size_t size_;
    char* text_;
};

size_t Length(const char* text) { return text ? strlen(text) : 0; }

void UtcStamp(char* out, size_t size)
{
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    snprintf(out, size, "%04u-%02u-%02uT%02u:%02u:%02uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
             utc.wSecond);
}

void ReportLinef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text formatted into a heap buffer as long as it needs; null without memory.
char* FormatText(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int n = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0)
        return nullptr;
    char* text = static_cast<char*>(malloc(size_t(n) + 1));
    if (text)
        vsnprintf(text, size_t(n) + 1, format, args);
    return text;
}

char* FormatTextf(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* FormatTextf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = FormatText(format, args);
    va_end(args);
    return text;
}

void ReportLinef(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* line = FormatText(format, args);
    va_end(args);
    if (line)
        ReportLine(line);
    free(line);
}

void ClearStatus()
{
    if (!g_console.statusShown)
        return;
    static const char blank[] = "\r                                                                               \r";
    WriteAll(g_console.out, blank, sizeof blank - 1);
    g_console.statusShown = false;
}

void PrintLine(HANDLE to, const char* text)
{
    if (g_console.options.quiet || to == INVALID_HANDLE_VALUE || to == nullptr)
        return;
    DWORD mode = 0;
    if (GetConsoleMode(to, &mode)) {
        // The console shows its own code page: go through wide characters.
        static wchar_t wide[kResultLineSize];
        size_t n = 0;
        if (Utf8ToUtf16(text, wide, kResultLineSize, &n)) {
            if (n > 0)
                WriteConsoleWide(to, wide, n);
        } else {
            // Not UTF-8 (a text of the system's own): its code page.
            int count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
            wchar_t* converted = count > 1 ? static_cast<wchar_t*>(malloc(size_t(count) * sizeof(wchar_t))) : nullptr;
            if (converted && MultiByteToWideChar(CP_ACP, 0, text, -1, converted, count) == count)
                WriteConsoleWide(to, converted, size_t(count - 1));
            free(converted);
        }
        WriteConsoleWide(to, L"\r\n", 2);
        return;
    }
    if (!WriteAll(to, text, static_cast<DWORD>(strlen(text))) || !WriteAll(to, "\r\n", 2))
        g_console.outputFailed = true;
}

// UTF-8 text as a line (or, with end false, the start of one): a console
// gets it as characters, anything else the bytes.
void PrintUtf8Line(HANDLE to, const char* text, bool end = true)
{
    if (g_console.options.quiet || to == INVALID_HANDLE_VALUE || to == nullptr)
        return;
    DWORD mode = 0;
    if (GetConsoleMode(to, &mode)) {
        WriteConsoleUtf8(to, text, strlen(text), nullptr);
        if (end)
            WriteConsoleWide(to, L"\r\n", 2);
        return;
    }
    WriteAll(to, text, static_cast<DWORD>(strlen(text)));
    if (end)
        WriteAll(to, "\r\n", 2);
}

void Note(const char* text)
{
    ClearStatus();
    PrintLine(GetStdHandle(STD_ERROR_HANDLE), text);
    char* kept = g_console.noticeCount < kMaxNotices ? static_cast<char*>(malloc(strlen(text) + 1)) : nullptr;
    if (kept) {
        memcpy(kept, text, strlen(text) + 1);
        g_console.notices[g_console.noticeCount++] = kept;
    } else
        ++g_console.noticesDropped;
}

// Seconds since a fixed day for a calendar time (days from the civil date),
// without the file-time calls the oldest systems lack.
long long SecondsOf(const SYSTEMTIME& t)
{
    long long y = t.wYear;
    const unsigned m = t.wMonth;
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.wDay - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097 + doe;
    return ((days * 24 + t.wHour) * 60 + t.wMinute) * 60 + t.wSecond;
}

// UTC, and the local clock's offset from it: reports from machines in
// several zones, or from both sides of a clock change, sort as one history.
void TimeText(char* out, size_t size)
{
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    // Rounded to whole minutes: the two clocks were read a moment apart.
    const long long seconds = SecondsOf(local) - SecondsOf(utc);
    const long offsetMinutes = long((seconds + (seconds >= 0 ? 30 : -30)) / 60);
    const char sign = offsetMinutes < 0 ? '-' : '+';
    const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    snprintf(out, size, "%04u-%02u-%02u %02u:%02u:%02u UTC (local time UTC%c%02ld:%02ld)", utc.wYear, utc.wMonth,
             utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, sign, magnitude / 60, magnitude % 60);
}

void WindowsVersionText(char* out, size_t size)
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) {
        CopyText(out, size, "unknown");
        return;
    }
    const char* family = info.dwPlatformId == VER_PLATFORM_WIN32_NT        ? "NT"
                         : info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? "9x"
                                                                           : "other";
    char servicePack[sizeof info.szCSDVersion + 1];
    CopyText(servicePack, sizeof servicePack, info.szCSDVersion);
    snprintf(out, size, "%lu.%lu build %lu (%s family)%s%s", info.dwMajorVersion, info.dwMinorVersion,
             info.dwBuildNumber & 0xFFFF, family, servicePack[0] ? " " : "", servicePack);
}

void WriteHeader(const char* scanTarget)
{
    char machine[MAX_COMPUTERNAME_LENGTH + 1] = "unknown";
    DWORD machineSize = sizeof machine;
    if (!GetComputerNameA(machine, &machineSize))
        CopyText(machine, sizeof machine, "unknown");
    char windows[200];
    WindowsVersionText(windows, sizeof windows);
    char started[64];
    TimeText(started, sizeof started);
    char switches[kSwitchesChars];
    FormatSwitches(g_console.options, switches, sizeof switches);

    ReportLine("Scourix command-line scan report");
    ReportLinef("Program: scourix-cli %s", SCX_VERSION_TEXT);
    ReportLinef("Machine: %s", machine);
    ReportLinef("Windows: %s", windows);
    ReportLinef("Started: %s", started);
    ReportLinef("Switches: %s", switches);
    if (strcmp(scanTarget, "!:") == 0)
        ReportLine("Scan: every local fixed drive");
    else
        ReportLinef("Scan: folder %s", scanTarget);
    if (g_console.options.detectOnly)
        ReportLine("Action: detect only (infected files are left)");
    else if (g_console.quarantine[0] != '\0')
        ReportLinef("Action: remove, after keeping a copy in %s", g_console.quarantine);
    else
        ReportLine("Action: remove");
    ReportLine("Results:");
}

// A line of the results: standard output and the report.
void ResultOut(const char* text)
{
    ClearStatus();
    PrintLine(g_console.out, text);
    ReportLine(text);
}

int ReturnedCode(int exitCode)
{
    return g_console.options.msiCodes ? MsiCodeFor(exitCode, g_console.restartRequested) : exitCode;
}

void WriteJsonSummary(const char* howItEnded)
{
    if (g_console.json == INVALID_HANDLE_VALUE)
        return;
    char machine[MAX_COMPUTERNAME_LENGTH + 1] = "unknown";
    DWORD machineSize = sizeof machine;
    if (!GetComputerNameA(machine, &machineSize))
        CopyText(machine, sizeof machine, "unknown");
    char machineUtf8[4 * sizeof machine];
    AcpToUtf8(machine, machineUtf8, sizeof machineUtf8);
    char ended[32];
    UtcStamp(ended, sizeof ended);
    const bool restartNeeded = ScanState.rebootNeeded != 0 || ScanState.memoryRestartNeeded == 1;
    JsonLine json("summary", strlen(machineUtf8) + strlen(howItEnded) + 512);
    json.string("program", "scourix-cli");
    json.string("version", SCX_VERSION_TEXT);
    json.string("computer", machineUtf8);
    json.string("started", g_console.startedUtc);
    json.string("ended", ended);
    json.number("scanned", ScanState.filesScanned);
    json.number("infected", ScanState.filesInfected);
    json.number("removed", ScanState.filesRemoved);
    json.number("not_checked", g_console.notChecked);
    json.string("end", howItEnded);
    json.string("restart", !restartNeeded ? "not needed" : g_console.restartRequested ? "requested" : "needed");
    json.number("exit_code", g_console.exitCode);
    json.string("exit_meaning", ExitCodeMeaning(g_console.exitCode));
    json.number("returned_code", ReturnedCode(g_console.exitCode));
    json.write();
}

// Writes the end of the report once; later calls keep the first code.
void Finish(int exitCode, const char* howItEnded)
{
    if (g_console.finished)
        return;
    g_console.finished = true;
    g_console.exitCode = exitCode;
    ClearStatus();

    // After the statistics block, in the rescue scanner's words; said only
    // when it is not nothing, so a clean report reads as it always did.
    if (g_console.notChecked > 0) {
        char* total = FormatTextf("Total files not checked\t\t:  %d", g_console.notChecked);
        if (total)
            ResultOut(total);
        free(total);
    }
    if (ScanState.stopRequested != 0) {
        const char* skipped = ScanState.fileWalkStarted
                                  ? "Stopped: the rest of the file walk was skipped; files not reached were not checked"
                                  : "Stopped: the memory and start-up check was cut short or skipped, and the file "
                                    "walk did not run";
        ClearStatus();
        PrintLine(GetStdHandle(STD_ERROR_HANDLE), skipped);
        ReportLine(skipped);
    }

    char ended[64];
    TimeText(ended, sizeof ended);
    ReportLinef("Ended: %s", ended);
    static char line[200];
    FormatEndLine(howItEnded, line, sizeof line);
    ReportLine(line);
    if (g_console.notChecked > 0)
        ReportLinef("Not checked: %d file%s could not be opened", g_console.notChecked,
                    g_console.notChecked == 1 ? "" : "s");
    for (int i = 0; i < g_console.noticeCount; ++i)
        ReportLinef("Notice: %s", g_console.notices[i]);
    if (g_console.noticesDropped > 0)
        ReportLinef("Notice: %d more not written", g_console.noticesDropped);
    if (ScanState.rebootNeeded != 0 || ScanState.memoryRestartNeeded == 1)
        ReportLine(g_console.restartRequested ? "Restart: needed, requested (/R)"
                                              : "Restart: needed, not requested (no /R)");
    // A report that lost a line is no record to trust: the code says so.
    if (g_console.outputFailed)
        g_console.exitCode = kExitOutputFailed;
    WriteJsonSummary(howItEnded);
    if (g_console.outputFailed)
        g_console.exitCode = kExitOutputFailed;
    FormatExitCodeLine(g_console.exitCode, line, sizeof line);
    ReportLine(line);
    if (g_console.report != INVALID_HANDLE_VALUE && !FlushFileBuffers(g_console.report))
        g_console.outputFailed = true;
    if (g_console.json != INVALID_HANDLE_VALUE && !FlushFileBuffers(g_console.json))
        g_console.outputFailed = true;
    if (g_console.outputFailed) {
        g_console.exitCode = kExitOutputFailed;
        if (!g_console.outputFailureSaid)
            PrintLine(GetStdHandle(STD_ERROR_HANDLE), "scourix-cli: the report or the output could not be written whole");
    }
}

ScanOutcome CurrentOutcome(bool endedAfterMemoryStage)
{
    ScanOutcome outcome = {};
    outcome.filesInfected = ScanState.filesInfected;
    outcome.filesRemoved = ScanState.filesRemoved;
    outcome.restartNeeded = ScanState.rebootNeeded != 0 || ScanState.memoryRestartNeeded == 1;
    outcome.stopped = ScanState.stopRequested != 0;
    outcome.endedAfterMemoryStage = endedAfterMemoryStage;
    outcome.filesNotChecked = g_console.notChecked;
    outcome.outputFailed = g_console.outputFailed;
    return outcome;
}

// The scan ends after the memory stage (its statistics already written as
// result lines): the report and standard error say why.
void FinishAfterMemoryStage()
{
    if (g_console.finished)
        return;
    Note(SCX_TROJAN_REPORT_NAME " is still running and could not be ended; the file walk did not run. "
         "Restart Windows and scan again.");
    Finish(FullExitCodeFor(CurrentOutcome(true)), "trojan still running; the file walk did not run");
}

// --- the front end the engine talks to -------------------------------------

void ConsoleStatus(const char* text)
{
    if (g_console.options.quiet || !g_console.outIsConsole)
        return;
    DWORD now = GetTickCount();
    if (g_console.statusShown && now - g_console.lastStatusTick < kStatusIntervalMs)
        return;
    g_console.lastStatusTick = now;
    // One console line of 79 characters, overwritten by the next status.
    static wchar_t wide[kStatusTextSize];
    size_t n = 0;
    wide[0] = L'\r';
    if (!Utf8ToUtf16(text, wide + 1, kStatusTextSize - 1, &n))
        n = 0;
    if (n > 79)
        n = (wide[79] >= 0xD800 && wide[79] <= 0xDBFF) ? 78 : 79; // a pair is never split
    for (; n < 79; ++n)
        wide[1 + n] = L' ';
    WriteConsoleWide(g_console.out, wide, n + 1);
    g_console.statusShown = true;
}

int ConsoleAsk(FrontEndQuestion which)
{
    switch (which) {
    case kQuestionStopScan:
        return IDNO; // only Ctrl+C stops an unattended scan
    case kQuestionRestart:
        if (!g_console.options.allowRestart)
            return IDNO;
        // The restart ends this program: the report must be complete first.
        g_console.restartRequested = true;
        Finish(FullExitCodeFor(CurrentOutcome(false)), ScanEndText(ScanState.stopRequested != 0));
        return IDYES;
    case kQuestionFoundInMemory:
        if (!g_console.options.allowRestart)
            return IDCANCEL;
        g_console.restartRequested = true;
        FinishAfterMemoryStage();
        return IDOK;
    }
    return IDNO;
}

// With /B nothing goes before its copy is kept: a file that cannot be copied
// stays where it is and counts as not removed.
bool ConsoleMayRemove(const char* path, const char* detectionName, HANDLE file)
{
    if (g_console.quarantine[0] == '\0')
        return true;
    static char why[MAX_PATH * 2];
    if (QuarantineFile(g_console.quarantine, path, file, detectionName, why, sizeof why))
        return true;
    char* line = FormatTextf("Quarantine: %s was left in place: %s", path, why);
    Note(line ? line : "Quarantine: a file was left in place");
    free(line);
    return false;
}

class ConsoleFront final : public FrontEnd {
public:
    void finding(const Finding& finding) override
    {
        static char line[kResultLineSize];
        FormatFindingLine(finding, line, sizeof line);
        summaryLine(line);
        if (g_console.json == INVALID_HANDLE_VALUE)
            return;
        const char* path = finding.place == FindingPlace::kFile ? finding.path : "System Registry";
        JsonLine json("finding", Length(path) + Length(finding.detectionName) + strlen(line) + 64);
        json.string("path", path ? path : "");
        json.string("name", finding.detectionName ? finding.detectionName : "");
        json.string("outcome", FindingOutcomeText(finding));
        json.string("line", line);
        json.write();
    }
    void summaryLine(const char* text) override { ResultOut(text); }
    // Already paced to its own interval, whatever the pace asked.
    void status(const char* text, StatusPace) override { ConsoleStatus(text); }
    void statusSettled() override {}
    int ask(FrontEndQuestion which, const char*, const char*, UINT) override { return ConsoleAsk(which); }
    void notice(const char* text, const char* caption) override
    {
        char* line = FormatTextf("%s (%s)", text, caption);
        Note(line ? line : text);
        free(line);
    }
    // No window: Ctrl+C is the only stop, and it comes through the handler.
    bool poll(bool) override { return ScanState.stopRequested != 0; }
    bool attached() override { return true; }
    bool mayRemove(const char* path, const char* detectionName, HANDLE file) override
    {
        return ConsoleMayRemove(path, detectionName, file);
    }
    void notScheduled(const char* path, const char* reason) override
    {
        char* line = FormatTextf("%s is not left for removal at the next start: %s", path, reason);
        Note(line ? line : "a file is not left for removal at the next start");
        free(line);
    }
    // Counted as scanned, yet never read: the report says so, path by path.
    void notChecked(const char* path, const char* reason) override
    {
        ++g_console.notChecked;
        char* line = FormatTextf("Not checked: %s (%s)", path, reason);
        if (line) {
            ReportLine(line);
            ClearStatus();
            PrintUtf8Line(GetStdHandle(STD_ERROR_HANDLE), line);
        }
        free(line);
        if (g_console.json != INVALID_HANDLE_VALUE) {
            JsonLine json("not_checked", Length(path) + Length(reason));
            json.string("path", path ? path : "");
            json.string("why", reason ? reason : "");
            json.write();
        }
    }
};

ConsoleFront g_consoleFrontEnd;

BOOL WINAPI OnConsoleControl(DWORD)
{
    // Ctrl+C, Ctrl+Break, closing the console, log-off, shut-down: stop the
    // scan at the next entry; the statistics and the report still follow.
    ScanState.stopRequested = 1;
    return TRUE;
}

// On NT 5 and later, a scan that removes files needs an administrator's
// token; older systems have no such test and are not asked. Every security
// call is bound at run time so that the program still loads on Windows 95.
bool HasAdministratorRights()
{
    using CheckTokenMembershipFn = BOOL(WINAPI*)(HANDLE, PSID, PBOOL);
    using AllocSidFn = BOOL(WINAPI*)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                     DWORD, DWORD, PSID*);
    using FreeSidFn = PVOID(WINAPI*)(PSID);
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    if (!advapi)
        return true;
    auto check = Bind<CheckTokenMembershipFn>(advapi, "CheckTokenMembership");
    auto allocSid = Bind<AllocSidFn>(advapi, "AllocateAndInitializeSid");
    auto freeSid = Bind<FreeSidFn>(advapi, "FreeSid");
    if (!check || !allocSid || !freeSid)
        return true;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!allocSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
        return true;
    BOOL member = FALSE;
    BOOL ok = check(nullptr, admins, &member);
    freeSid(admins);
    return !ok || member;
}

// The earlier runs of a plain report file: its last kReportHistoryCap bytes
// from the first run heading on, so the oldest runs go first and text that is
// no run of this program is not carried over. Null when there are none.
char* ReadReportHistory(const char* path, DWORD* length)
{
    *length = 0;
    // A link put in place since the name was looked at is read as itself,
    // never followed (Windows 9x has no links and refuses the flag).
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    const bool nt = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              nt ? FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr);
    HandleGuard guard(file);
    if (!guard.valid())
        return nullptr;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return nullptr;
    const ULONGLONG size = (ULONGLONG(high) << 32) | low;
    const DWORD take = size > kReportHistoryCap ? kReportHistoryCap : DWORD(size);
    const ULONGLONG from = size - take;
    LONG fromHigh = LONG(from >> 32);
    if (take == 0 || (SetFilePointer(file, LONG(DWORD(from)), &fromHigh, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
                      GetLastError() != NO_ERROR))
        return nullptr;
    char* text = static_cast<char*>(malloc(take + 1));
    if (!text)
        return nullptr;
    DWORD got = 0;
    DWORD read = 0;
    while (got < take && ReadFile(file, text + got, take - got, &read, nullptr) && read > 0)
        got += read;
    text[got] = '\0';
    static const char kHeading[] = "Scourix command-line scan report\r\n";
    const size_t headingLength = sizeof kHeading - 1;
    for (DWORD at = 0; at + headingLength <= got; ++at) {
        if ((at == 0 ? from == 0 : text[at - 1] == '\n') && memcmp(text + at, kHeading, headingLength) == 0) {
            memmove(text, text + at, got - at);
            *length = got - at;
            return text;
        }
    }
    free(text);
    return nullptr;
}

// A new report file, made by this run alone: whatever stands at the name
// (a file made in advance by someone else, read-only, a link) is removed
// first, never followed, and the new file is made only if the name is free.
// The runs a plain file held come back into *history.
HANDLE CreateReportFile(const char* path, DWORD* error, char** history, DWORD* historyLength)
{
    *history = nullptr;
    *historyLength = 0;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(path, &found);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
            *history = ReadReportHistory(path, historyLength);
        // A link is removed as itself; only a plain file loses its read-only mark.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesA(path, found.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        DeleteFileA(path);
    }
    HANDLE report = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    *error = report == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return report;
}

int CannotRun(const char* why)
{
    PrintLine(GetStdHandle(STD_ERROR_HANDLE), why);
    return kExitCouldNotRun;
}

// The full path of a folder switch's value, without a trailing backslash,
// short enough for the names the quarantine puts inside.
bool QuarantineFolderPath(const char* given, char* out, size_t size)
{
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(given, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full)
        return false;
    size_t length = strlen(full);
    while (length > 3 && full[length - 1] == '\\')
        full[--length] = '\0';
    char probe[MAX_PATH];
    return QuarantinePath(full, "0000000000000000000000000000000000000000000000000000000000000000.vxq", probe,
                          sizeof probe) &&
           CopyText(out, size, full);
}

} // namespace

FrontEnd& ConsoleFrontEnd() { return g_consoleFrontEnd; }

void EndConsoleAfterMemoryStage()
{
    FinishAfterMemoryStage();
    if (g_console.report != INVALID_HANDLE_VALUE)
        CloseHandle(g_console.report);
    g_console.report = INVALID_HANDLE_VALUE;
    if (g_console.json != INVALID_HANDLE_VALUE)
        CloseHandle(g_console.json);
    g_console.json = INVALID_HANDLE_VALUE;
    ExitProcess(static_cast<UINT>(ReturnedCode(g_console.exitCode)));
}

int OpenConsoleScan(const CliOptions& options)
{
    // One scan's state: a caller may open a second in the same process.
    for (int i = 0; i < g_console.noticeCount; ++i)
        free(g_console.notices[i]);
    g_console.noticeCount = g_console.noticesDropped = 0;
    g_console.notChecked = 0;
    g_console.finished = g_console.restartRequested = false;
    g_console.outputFailed = g_console.outputFailureSaid = false;
    g_console.statusShown = false;
    g_console.exitCode = kExitCouldNotRun;
    ScanState.fileWalkStarted = 0;
    g_console.options = options;
    g_console.out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    g_console.outIsConsole = g_console.out != INVALID_HANDLE_VALUE && GetConsoleMode(g_console.out, &mode);

    char target[sizeof ScanState.scanTarget] = "!:";
    if (options.folder[0] != '\0') {
        char full[MAX_PATH];
        DWORD n = GetFullPathNameA(options.folder, sizeof full, full, nullptr);
        if (n == 0 || n >= sizeof full)
            return CannotRun("scourix-cli: the folder name is not usable");
        // The walker adds "\*.*" itself.
        size_t length = strlen(full);
        while (length > 0 && full[length - 1] == '\\')
            full[--length] = '\0';
        DWORD attributes = GetFileAttributesA(full);
        if (length == 0 || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return CannotRun("scourix-cli: the folder does not exist");
        // The scan takes UTF-8.
        wchar_t wide[MAX_PATH];
        if (MultiByteToWideChar(CP_ACP, 0, full, -1, wide, MAX_PATH) <= 0 ||
            !Utf16ToUtf8(wide, wcslen(wide), target, sizeof target) || strlen(target) + 4 >= sizeof ScanState.scanTarget)
            return CannotRun("scourix-cli: the folder name is too long to scan");
    }
    g_console.quarantine[0] = '\0';
    if (options.backupFolder[0] != '\0' && !QuarantineFolderPath(options.backupFolder, g_console.quarantine,
                                                                sizeof g_console.quarantine))
        return CannotRun("scourix-cli: the quarantine folder name is not usable (too long?)");
    if (!options.detectOnly && !HasAdministratorRights())
        return CannotRun("scourix-cli: administrator rights are needed to remove files (run elevated, or use /N)");
    if (g_console.quarantine[0] != '\0' && !options.detectOnly) {
        // A folder someone else made first could block, drop or plant
        // copies: refused before anything is removed.
        static char why[MAX_PATH + 200];
        if (!CheckQuarantineFolder(g_console.quarantine, why, sizeof why)) {
            char* line = FormatTextf("scourix-cli: %s; nothing was scanned", why);
            int code = CannotRun(line ? line : "scourix-cli: the quarantine folder is not used");
            free(line);
            return code;
        }
    }

    if (options.reportPath[0] != '\0') {
        DWORD error = 0;
        char* history = nullptr;
        DWORD historyLength = 0;
        g_console.report = CreateReportFile(options.reportPath, &error, &history, &historyLength);
        if (g_console.report != INVALID_HANDLE_VALUE && history && !WriteAll(g_console.report, history, historyLength))
            g_console.outputFailed = true;
        free(history);
        // Whoever made a file there first must not be able to stop the scan.
        if (g_console.report == INVALID_HANDLE_VALUE) {
            char line[MAX_PATH + 160];
            snprintf(line, sizeof line, "scourix-cli: the report file %s cannot be written (error %lu); "
                     "the scan runs without it", options.reportPath, error);
            PrintLine(GetStdHandle(STD_ERROR_HANDLE), line);
            g_console.outputFailed = true;
            g_console.outputFailureSaid = true;
        }
    }

    if (options.jsonPath[0] != '\0') {
        // Made as the report is, and replaced each run: one run, one summary.
        DWORD error = 0;
        char* history = nullptr;
        DWORD historyLength = 0;
        g_console.json = CreateReportFile(options.jsonPath, &error, &history, &historyLength);
        free(history);
        if (g_console.json == INVALID_HANDLE_VALUE) {
            char line[MAX_PATH + 160];
            snprintf(line, sizeof line, "scourix-cli: the JSON report %s cannot be written (error %lu); "
                     "the scan runs without it", options.jsonPath, error);
            PrintLine(GetStdHandle(STD_ERROR_HANDLE), line);
            g_console.outputFailed = true;
            g_console.outputFailureSaid = true;
        }
    }
    UtcStamp(g_console.startedUtc, sizeof g_console.startedUtc);

    // Cleared before the handler is in place, so that a Ctrl+C while the
    // header is written still stops the scan.
    ScanState.stopRequested = 0;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    WriteHeader(target);
    CopyText(ScanState.scanTarget, sizeof ScanState.scanTarget, target);
    ActionMode = options.detectOnly ? kActionLeave : kActionDelete;
    return kScanOpened;
}

int RunConsoleScan(const CliOptions& options)
{
    int opened = OpenConsoleScan(options);
    if (opened != kScanOpened)
        return options.msiCodes ? MsiCodeFor(opened, false) : opened;
    return ReturnedCode(RunOpenedConsoleScan(g_consoleFrontEnd));
}

PHANDLER_ROUTINE ConsoleControlHandler() { return OnConsoleControl; }

int RunOpenedConsoleScan(FrontEnd& frontEnd)
{
    HandleGuard closeReport(g_console.report);
    HandleGuard closeJson(g_console.json);
    ScanState.scanRunning = 1;
    if (RunScan(frontEnd) == kScanEndAfterMemoryStage)
        EndConsoleAfterMemoryStage();
    ScanState.scanRunning = 0;

    Finish(FullExitCodeFor(CurrentOutcome(false)), ScanEndText(ScanState.stopRequested != 0));
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    closeReport.reset();
    g_console.report = INVALID_HANDLE_VALUE;
    closeJson.reset();
    g_console.json = INVALID_HANDLE_VALUE;
    return g_console.exitCode;
}

int RunQuarantineCommand(const CliOptions& options)
{
    g_console.options = options;
    char folder[MAX_PATH];
    const char* given = options.listFolder[0] ? options.listFolder : options.backupFolder;
    if (!QuarantineFolderPath(given, folder, sizeof folder))
        return CannotRun("scourix-cli: the quarantine folder name is not usable (too long?)");
    // Messages may name a kept file's path, of any length, as UTF-8.
    static char message[kManifestPathChars * 2 + 600];
    if (options.listFolder[0]) {
        if (ListQuarantine(folder, GetStdHandle(STD_OUTPUT_HANDLE), message, sizeof message))
            return kExitClean;
    } else if (RestoreFromQuarantine(folder, options.restoreSha256, message, sizeof message)) {
        PrintUtf8Line(GetStdHandle(STD_OUTPUT_HANDLE), message);
        return kExitClean;
    }
    PrintUtf8Line(GetStdHandle(STD_ERROR_HANDLE), "scourix-cli: ", false);
    PrintUtf8Line(GetStdHandle(STD_ERROR_HANDLE), message, true);
    return kExitCouldNotRun;
}
