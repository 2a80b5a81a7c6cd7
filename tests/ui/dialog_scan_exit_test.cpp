// A whole scan run of the dialog program whose memory stage meets a running
// sample, seen from outside: each scenario runs in a child process as some
// Windows version, prints every report as it is made, and the parent judges
// its exit code, its reports, the notice and the sample's file and process.
// The dialog's own front end and its end of the process are what is tested
// here, so the reports go through a stand-in of the dialog's window.
#include "scan/scan_run.h"
#include "scan/scan_state.h"
#include "detect/text.h"
#include "scan/memory_stage.h"
#include "tests/support/dialog_answerer.h"
#include "tests/scan/stage_notice.h"
#include "tests/support/child_process.h"
#include "tests/support/samples.h"
#include "tests/support/scratch.h"
#include "ui/dialog_front_end.h"
#include "ui/scan_messages.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace scx::test;

namespace {

constexpr int kRecord = 1;

// Stands in for the main dialog and prints each report at once: a child
// that ends itself leaves no later moment to read them.
LRESULT CALLBACK PrintReports(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == kResultLineMessage) {
        SayToParent(std::string("LINE ") + MessageText(lp));
        return 0;
    }
    if (msg == kStatusMessage) {
        SayToParent(std::string("STATUS ") + MessageText(lp));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND MakeReportWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PrintReports;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ScxPrintReports";
    RegisterClassA(&wc);
    return CreateWindowA("ScxPrintReports", "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
}

// Child side: a running sample in the scanned folder. With `survivor` it may
// be listed but not ended, and no service of its name can be stopped, so
// that on NT 4, 2000 and XP only a restart ends it.
void ScanWithRunningSample(bool survivor)
{
    HWND window = MakeReportWindow();
    ASSERT_TRUE(window);
    ScanState.mainWindow = window;
    ActionMode = kActionDelete;

    std::string dir = MakeScratchSubdir("exit");
    std::string path = dir + "\\vexexit.exe";
    ASSERT_TRUE(WriteSample(path, kRecord));
    ProcessGuard sample = survivor ? StartProgramOthersMay(path, kListOnly) : StartProgram(path);
    ASSERT_TRUE(sample.IsRunning());
    // The program ends itself here, and no one else may end a survivor: it
    // goes with this process's job.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ASSERT_TRUE(job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
                AssignProcessToJobObject(job, sample.handle()));
    SayToParent("SAMPLE " + path);
    SayToParent("PID " + std::to_string(sample.pid()));
    CopyText(ScanState.scanTarget, sizeof ScanState.scanTarget, dir.c_str());
    // On the 9x family the bare process names lead to the images from here.
    SetCurrentDirectoryA(dir.c_str());

    DialogAnswerer answer("Scourix Ver 1.0", IDCANCEL, true);
    RunDialogScan();
    SayToParent("RETURNED");
}

TEST(MemoryStageExitChild, DISABLED_Scan) { ScanWithRunningSample(false); }
TEST(MemoryStageExitChild, DISABLED_ScanSurvivor) { ScanWithRunningSample(true); }

std::string After(const std::string& output, const std::string& key)
{
    size_t at = output.find(key);
    if (at == std::string::npos)
        return "";
    size_t end = output.find_first_of("\r\n", at);
    return output.substr(at + key.size(), end - at - key.size());
}

struct ExitCase {
    const char* name;
    const char* child;
    const char* version;
    bool ends; // a survivor ends the program after the memory stage, with the question
};

class MemoryStageExit : public testing::TestWithParam<ExitCase> {};

// Either way the statistics come; only a survivor that needs the restart
// ends the program, after them and the found-in-memory question.
TEST_P(MemoryStageExit, WalkGoesOnOrTheProgramEndsAfterTheStatistics)
{
    const ExitCase& c = GetParam();
    StartDesktopProcess();
    ChildResult r = RunSelfTest(std::string("MemoryStageExitChild.DISABLED_") + c.child, c.version, 120000);
    r.output.erase(std::remove(r.output.begin(), r.output.end(), '\r'), r.output.end());
    SCOPED_TRACE(r.output);
    EXPECT_EQ(0, r.exitCode);

    std::string path = After(r.output, "SAMPLE ");
    ASSERT_FALSE(path.empty());
    DWORD pid = strtoul(After(r.output, "PID ").c_str(), nullptr, 10);
    if (c.ends) {
        // Gone with the child's job; the scan may not end it.
        HANDLE survivor = OpenProcess(SYNCHRONIZE, FALSE, pid);
        EXPECT_TRUE(!survivor || WaitForSingleObject(survivor, 10000) == WAIT_OBJECT_0) << "the survivor was left running";
        if (survivor)
            CloseHandle(survivor);
        EXPECT_EQ(std::string::npos, r.output.find("LINE System Memory")) << "reported removed while it ran";
    } else {
        EXPECT_FALSE(EndStrayProcess(pid, 1000)) << "the child could not end what it started";
    }
    EXPECT_EQ(c.ends, FileExists(path));

    EXPECT_EQ(!c.ends, r.output.find("RETURNED") != std::string::npos);
    const size_t statistics = r.output.find("LINE Scanning statistics");
    EXPECT_NE(std::string::npos, statistics);
    std::string box = std::string("BOX caption=Scourix Ver 1.0 text=") + kFoundInMemoryNotice + " buttons=1,2";
    EXPECT_EQ(c.ends, r.output.find(box) != std::string::npos);
    EXPECT_EQ(c.ends, r.output.find("BOX ") != std::string::npos) << "no other box is shown";
    if (c.ends) {
        EXPECT_LT(statistics, r.output.find("BOX "));
        EXPECT_NE(std::string::npos, r.output.find(std::string("STATUS ") + kStillRunningStatus + "\n"));
        return;
    }
    // The image went in the memory stage: the announcement, then the removal.
    std::string shown = std::string(c.version) == "win98" ? "vexexit.exe" : path;
    std::string forced = "LINE System Memory    W32/Vexmor.Trojan removed\n";
    size_t at = r.output.find(forced);
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(at + forced.size(), r.output.find("LINE " + shown + "     W32/Vexmor.Trojan removed\n"));
    EXPECT_LT(at, statistics);
    EXPECT_NE(std::string::npos, r.output.find("STATUS Scanning completed\n"));
}

const ExitCase kExitCases[] = {
    // Ended and removed in the memory stage: the walk goes on.
    {"WinXp", "Scan", "winxp", false},
    {"Win2k", "Scan", "win2k", false},
    {"Win7", "Scan", "win7", false},
    {"Win98", "Scan", "win98", false},
    // Neither the process nor a service of its name can be stopped.
    {"WinXpSurvivorQuestionCancelled", "ScanSurvivor", "winxp", true},
    {"Win2kSurvivorQuestionCancelled", "ScanSurvivor", "win2k", true},
};

INSTANTIATE_TEST_SUITE_P(Platforms, MemoryStageExit, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

} // namespace
