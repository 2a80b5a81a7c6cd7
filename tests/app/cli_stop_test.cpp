// A stopped console scan, in process: the stop comes through the handler
// Ctrl+C and Ctrl+Break reach, at a point the test chooses (before the walk,
// or right after the first finding), so the program is in a known state.
#include "cli/console_scan.h"
#include "detect/text.h"
#include "scan/scan_state.h"
#include "tests/support/samples.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace scx::test;

namespace {

// Index of the detection record both samples are built from, so either file is a finding when the
// walk reaches it.
constexpr int kRecord = 1;

// Splits on "\r\n" only; a lone "\n" stays inside its line. A trailing "\r\n" adds no empty last
// line: for "a\r\nb\r\n", start goes 0, 3, 6, and at 6 the loop ends with {"a", "b"}.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // No line end left: the rest is one line, and start then passes the end, which ends the
        // loop.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// True only for a whole-line match; a line that merely begins with the text does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Calls the handler Ctrl+C and Ctrl+Break reach with CTRL_C_EVENT, so the stop is requested at
// this exact point of the run rather than whenever a console signal would arrive.
void PressCtrlC() { ConsoleControlHandler()(CTRL_C_EVENT); }

// The console front end, stopped as soon as it has shown the first finding.
class StopAfterFirstFinding final : public FrontEnd {
public:
    // Holds a reference only, so inner must outlive this object.
    explicit StopAfterFirstFinding(FrontEnd& inner) : inner_(inner) {}
    // Forwards first, so the finding is shown and reported before the stop is requested; the walk
    // then stops after this file and never reaches the next.
    void finding(const Finding& finding) override
    {
        inner_.finding(finding);
        PressCtrlC();
    }
    // Every member from here on forwards unchanged, so the run behaves as with the plain console
    // front end.
    void summaryLine(const char* text) override { inner_.summaryLine(text); }
    void status(const char* text, StatusPace pace) override { inner_.status(text, pace); }
    void statusSettled() override { inner_.statusSettled(); }
    int ask(FrontEndQuestion which, const char* text, const char* caption, UINT flags) override
    {
        return inner_.ask(which, text, caption, flags);
    }
    void notice(const char* text, const char* caption) override { inner_.notice(text, caption); }
    bool poll(bool refreshNow) override { return inner_.poll(refreshNow); }
    bool attached() override { return inner_.attached(); }
    bool mayRemove(const char* path, const char* name, HANDLE file) override
    {
        return inner_.mayRemove(path, name, file);
    }
    void notChecked(const char* path, const char* reason) override { inner_.notChecked(path, reason); }
    void notScheduled(const char* path, const char* reason) override { inner_.notScheduled(path, reason); }

private:
    FrontEnd& inner_;
};

// Where the stop lands: before RunOpenedConsoleScan starts, or from inside the first finding call.
enum class StopAt { BeforeTheWalk, AfterTheFirstFinding };

// One parameter set per stop point, with what the report and the first sample must show
// afterwards.
struct StopCase {
    const char* name;
    StopAt at;
    bool firstRemoved;  // the sample at the top was found and removed
    const char* skipped; // the report's "Stopped:" line
};

// Parameterised over kStopCases; each case gets fresh folders and zeroed scan counters.
class CliStop : public testing::TestWithParam<StopCase> {
protected:
    void SetUp() override
    {
        dir_ = MakeScratchSubdir("stop");
        // The report lives in its own folder, outside the walked one, so the walk never meets it.
        report_ = MakeScratchSubdir("stop-report") + "\\report.txt";
        // A report left from an earlier case would satisfy the checks without this run having
        // written anything.
        DeleteFileA(report_.c_str());
        // ScanState is shared by every scan in this process; counts from earlier tests would
        // otherwise carry into this run and its report.
        ScanState.filesScanned = ScanState.filesInfected = ScanState.filesRemoved = 0;
        ScanState.rebootNeeded = ScanState.memoryRestartNeeded = 0;
    }
    // Removes only the walked folder; the report is deleted at the end of the test body.
    void TearDown() override { RemoveTree(dir_); }
    std::string dir_, report_;
};

TEST_P(CliStop, ExitsSevenWhateverItFoundAndSaysWhatItSkipped)
{
    const StopCase& c = GetParam();
    const std::string first = dir_ + "\\vexa.exe";
    // The second sample sits in a subfolder, so a stop right after the first finding leaves it
    // unvisited.
    const std::string second = dir_ + "\\sub\\vexb.exe";
    ASSERT_TRUE(MakeDirs(dir_ + "\\sub"));
    ASSERT_TRUE(WriteSample(first, kRecord));
    ASSERT_TRUE(WriteSample(second, kRecord));
    static CliOptions options;
    // The options object is static and outlives each case, so it is reset to its defaults before
    // being filled again.
    options = CliOptions();
    options.quiet = true;
    CopyText(options.folder, sizeof options.folder, dir_.c_str());
    CopyText(options.reportPath, sizeof options.reportPath, report_.c_str());

    // The scan must be opened with kScanOpened before RunOpenedConsoleScan may run it.
    ASSERT_EQ(kScanOpened, OpenConsoleScan(options));
    // Built in both cases but used only when stopping after the first finding.
    StopAfterFirstFinding stopper(ConsoleFrontEnd());
    int code;
    if (c.at == StopAt::BeforeTheWalk) {
        // The stop is already requested when the run begins, so neither the memory and start-up
        // check nor the walk gets through.
        PressCtrlC();
        code = RunOpenedConsoleScan(ConsoleFrontEnd());
    } else {
        code = RunOpenedConsoleScan(stopper);
    }

    const std::vector<uint8_t> bytes = ReadBytes(report_);
    const std::vector<std::string> lines = SplitLines(std::string(bytes.begin(), bytes.end()));
    const std::string text(bytes.begin(), bytes.end());
    // Both stop points give exit code 7, whether or not anything was found or removed.
    EXPECT_EQ(7, code) << text;
    // With firstRemoved true the first sample must be gone; with false it must still be there.
    EXPECT_NE(c.firstRemoved, FileExists(first));
    EXPECT_TRUE(FileExists(second)) << "the walk never reached it";
    EXPECT_TRUE(Contains(lines, c.skipped)) << text;
    EXPECT_TRUE(Contains(lines, "Exit code: 7 (stopped before its end)")) << text;
    // Deleted here rather than in TearDown, which removes only the walked folder.
    DeleteFileA(report_.c_str());
}

// The "Stopped:" lines are matched whole against the report's lines.
const StopCase kStopCases[] = {
    {"BeforeTheWalk", StopAt::BeforeTheWalk, false,
     "Stopped: the memory and start-up check was cut short or skipped, and the file walk did not run"},
    {"AfterTheFirstFinding", StopAt::AfterTheFirstFinding, true,
     "Stopped: the rest of the file walk was skipped; files not reached were not checked"},
};

// Each case's name becomes the test name suffix, so it must stay a valid identifier with no
// spaces.
INSTANTIATE_TEST_SUITE_P(Cli, CliStop, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace
