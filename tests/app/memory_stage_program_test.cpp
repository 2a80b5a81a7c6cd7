// The real scourix.exe, as Windows XP, with a running copy of the trojan that
// it may list but not end and no service of that name to stop: the scan stops
// right after the memory stage, and the window shows the statistics and the
// reason, then asks the found-in-memory question. (The copy that can be ended
// is app_whole_program_tests' FullScan: ended, removed, and the walk goes on.)
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/scourix_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/samples.h"
#include "tests/support/scratch.h"

using namespace scx::test;

namespace {

constexpr int kStatus = 1065;
constexpr int kScan = 1052;
const char kInstalledExe[] = "C:\\scratch\\app-under-test\\scourix.exe";

class SurvivorScan : public ::testing::Test {
protected:
    void TearDown() override
    {
        app_.Stop();
        sample_.Stop();
        SetWineVersionFor("scourix.exe", "");
        RemoveTree(dir_);
    }
    std::string dir_;
    ProcessGuard app_, sample_;
};

TEST_F(SurvivorScan, StatisticsAndReasonThenTheRestartQuestion)
{
    dir_ = MakeScratchSubdir("survivor");
    const std::string running = dir_ + "\\vexstuck.exe";
    const std::string idle = dir_ + "\\vexidle.exe";
    ASSERT_TRUE(WriteSample(running, 7));
    ASSERT_TRUE(WriteSample(idle, 1));
    sample_ = StartProgramOthersMay(running, kListOnly);
    ASSERT_TRUE(sample_.IsRunning());
    ASSERT_EQ(nullptr, OpenProcess(PROCESS_TERMINATE, FALSE, sample_.pid())) << "the sample could be ended after all";
    const std::string exe = dir_ + "\\scourix.exe";
    ASSERT_TRUE(CopyFileA(kInstalledExe, exe.c_str(), FALSE)) << kInstalledExe;
    ASSERT_TRUE(SetWineVersionFor("scourix.exe", "winxp"));

    app_ = StartScourix(exe);
    HWND dialog = WaitForMainWindow(app_.pid(), 30000);
    ASSERT_NE(nullptr, dialog);
    PressButton(dialog, kScan);
    BoxSeen box = WaitForBox(app_.pid(), dialog, 120000);
    ASSERT_NE(nullptr, box.hwnd) << "no question came";

    EXPECT_EQ("Scourix Ver 1.0", box.caption);
    EXPECT_EQ("W32/Vexmor.Trojan found in memory! registry entries created by the worm are removed. You must "
              "restart the computer and run this program to continue scanning.\n\nRestart the computer now?",
              box.text);
    std::sort(box.buttons.begin(), box.buttons.end());
    EXPECT_EQ((std::vector<int>{IDOK, IDCANCEL}), box.buttons);
    // Shown behind the question: what the scan found so far, and why it stopped.
    EXPECT_EQ((std::vector<std::string>{" ", "Scanning statistics", std::string(30, '-'),
                                        "Total files scanned\t\t:  0", "Total files infected\t\t:  1",
                                        "Total files removed\t\t:  0"}),
              ReadResultLines(dialog));
    EXPECT_EQ("Scanning stopped: restart needed", ControlText(dialog, kStatus));

    // Cancel: no restart, and the program ends; nothing was walked.
    PressBoxButton(box.hwnd, IDCANCEL);
    EXPECT_EQ(0, app_.WaitExit(30000));
    EXPECT_TRUE(sample_.IsRunning());
    EXPECT_TRUE(FileExists(running));
    EXPECT_TRUE(FileExists(idle)) << "the walk ran";
}

} // namespace
