// The memory stage within the scan run, with a stand-in walker: which
// platform runs which listing, when the run ends after the stage (and asks
// the found-in-memory question) and when the walk goes on. Each scenario runs in a child process as
// some Windows version and is judged from outside, by what it printed. The
// restart is a stand-in here (fake_restart.cpp) that only says it was asked.
#include "scan/scan_run.h"
#include "scan/scan_state.h"
#include "detect/text.h"
#include "platform/platform_probe.h"
#include "scan/memory_stage.h"
#include "tests/scan/fake_walker.h"
#include "tests/support/recording_front_end.h"
#include "tests/scan/stage_notice.h"
#include "tests/support/child_process.h"
#include "tests/support/samples.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

using namespace scx::test;
namespace fw = scx::test::fakewalker;

namespace {

// Line feeds as \n, so that one question stays on one line.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char ch : text)
        out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    return out;
}

// Child side: the whole scan run over an empty folder, with one infected
// clean program running (the stand-in walker reports `walkerReturn` for every
// walk, which must not count). With `unendable`, the process is gone before
// it can be terminated and there is no service of its name, so only a
// restart would do on NT 4, 2000 and XP.
void RunScenario(bool infected, bool unendable, int walkerReturn, int answerId = IDCANCEL)
{
    fw::Reset();
    ScanState = ScanStateData{};
    std::string dir = MakeScratchSubdir("stage");
    std::string target = MakeScratchSubdir("target");
    std::string name = "scxgone" + std::to_string(GetCurrentProcessId()) + ".exe";
    std::string path = dir + "\\" + name;
    ASSERT_TRUE(WriteBytes(path, BuildCleanProgram()));
    ProcessGuard victim = StartProgram(path);
    ASSERT_TRUE(victim.IsRunning());
    SayToParent("VICTIM " + std::to_string(victim.pid()));
    if (infected) {
        fw::MarkInfected(path);
        // This system's Toolhelp gives the bare name, found from the
        // current folder (Windows 98 itself gives the full path).
        fw::MarkInfected(name);
    }
    if (unendable)
        fw::OnInfectedWalk([&victim](const std::string&) { victim.StopAndWaitGone(); });
    fw::SetReturn(walkerReturn);
    ActionMode = kActionDelete;
    CopyText(ScanState.scanTarget, sizeof ScanState.scanTarget, target.c_str());
    char previousDir[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof previousDir, previousDir);
    SetCurrentDirectoryA(dir.c_str());

    RecordingFrontEnd frontEnd;
    frontEnd.Answer(kQuestionFoundInMemory, answerId);
    const ScanEnd end = RunScan(frontEnd);
    SetCurrentDirectoryA(previousDir);

    SayToParent(std::string("ENDS AFTER STAGE ") + (end == kScanEndAfterMemoryStage ? "yes" : "no"));
    // Before the guard ends it: only the stage can have ended it by now.
    SayToParent(std::string("VICTIM RUNNING ") + (victim.IsRunning() ? "yes" : "no"));
    SayToParent(std::string("TARGET WALKED ") + (fw::CallsFor(target + "\\*.*").empty() ? "no" : "yes"));
    for (const std::string& line : frontEnd.lines())
        SayToParent("LINE " + line);
    if (!frontEnd.statuses().empty())
        SayToParent("LAST STATUS " + frontEnd.statuses().back());
    for (const RecordingFrontEnd::Question& q : frontEnd.questions())
        SayToParent("QUESTION which=" + std::to_string(q.which) + " caption=" + q.caption +
            " flags=" + std::to_string(q.flags) + " text=" + Escaped(q.text));
    for (const RecordingFrontEnd::Notice& n : frontEnd.notices())
        SayToParent("NOTICE " + n.caption + ": " + n.text);
    bool stageWalksInStageMode = true;
    for (const fw::Call& c : fw::Calls())
        if (c.path != target + "\\*.*")
            stageWalksInStageMode &= c.memoryStage;
    SayToParent(std::string("STAGE MODE DURING STAGE WALKS ") + (stageWalksInStageMode ? "yes" : "no"));
    SayToParent(std::string("STAGE MODE AFTER ") + (ScanState.memoryStageMode ? "on" : "off"));
}

TEST(MemoryStageChild, DISABLED_TrojanEnded) { RunScenario(true, false, 3); }
TEST(MemoryStageChild, DISABLED_TrojanUnendable) { RunScenario(true, true, 3); }
TEST(MemoryStageChild, DISABLED_TrojanUnendableAnswerOk) { RunScenario(true, true, 3, IDOK); }
TEST(MemoryStageChild, DISABLED_TrojanEndedWalkerReportsZero) { RunScenario(true, false, 0); }
TEST(MemoryStageChild, DISABLED_NothingFound) { RunScenario(false, false, 0); }

struct StageCase {
    const char* name;
    const char* child;   // MemoryStageChild case
    const char* version;
    bool ends;           // the run ends after the memory stage, without the walk
    bool restart;        // a restart is requested
};

class MemoryStage : public testing::TestWithParam<StageCase> {};

// Whatever the end, the statistics and a final status come: the walk's
// "Scanning completed", or the reason the scan stopped with the restart
// question after it.
TEST_P(MemoryStage, WalkGoesOnUnlessOnlyARestartEndsTheTrojan)
{
    const StageCase& c = GetParam();
    StartDesktopProcess();
    ChildResult r = RunSelfTest(std::string("MemoryStageChild.DISABLED_") + c.child, c.version, 120000);
    SCOPED_TRACE(r.output);
    EXPECT_EQ(0, r.exitCode);

    // A child that failed early may have left its victim running.
    size_t at = r.output.find("VICTIM ");
    ASSERT_NE(std::string::npos, at);
    DWORD pid = strtoul(r.output.c_str() + at + 7, nullptr, 10);
    EndStrayProcess(pid, 1000);

    EXPECT_NE(std::string::npos, r.output.find(std::string("ENDS AFTER STAGE ") + (c.ends ? "yes" : "no")));
    EXPECT_NE(std::string::npos, r.output.find(std::string("TARGET WALKED ") + (c.ends ? "no" : "yes")));
    EXPECT_NE(std::string::npos, r.output.find("LINE Scanning statistics"));
    EXPECT_NE(std::string::npos, r.output.find("LINE Total files removed\t\t:  0"));
    EXPECT_NE(std::string::npos,
              r.output.find(std::string("LAST STATUS ") + (c.ends ? kStillRunningStatus : "Scanning completed")));
    EXPECT_NE(std::string::npos, r.output.find("STAGE MODE DURING STAGE WALKS yes"));
    EXPECT_NE(std::string::npos, r.output.find("STAGE MODE AFTER off"));
    const std::string asked = std::string("QUESTION which=3 caption=Scourix Ver 1.0 flags=") +
                              std::to_string(MB_OKCANCEL | MB_ICONINFORMATION) + " text=" + kFoundInMemoryNotice;
    EXPECT_EQ(c.ends, r.output.find(asked) != std::string::npos);
    EXPECT_EQ(c.ends, r.output.find("QUESTION ") != std::string::npos) << "no other question is asked";
    EXPECT_EQ(std::string::npos, r.output.find("NOTICE ")) << "no notice is shown";
    EXPECT_EQ(c.restart, r.output.find("RESTART REQUESTED") != std::string::npos);
    // The question comes after the statistics, so that they are shown with it.
    if (c.ends) {
        EXPECT_LT(r.output.find("LINE Scanning statistics"), r.output.find("QUESTION "));
    }
}

const StageCase kStageCases[] = {
    // Every infected process ended: the walk goes on to remove their files.
    {"XpTrojanEnded", "TrojanEnded", "winxp", false, false},
    {"XpTrojanEndedWalkerReportsZero", "TrojanEndedWalkerReportsZero", "winxp", false, false},
    {"Win7TrojanEnded", "TrojanEnded", "win7", false, false},
    // NT 4, 2000 and XP: a survivor whose service could not be stopped ends
    // the run after the stage, with the question.
    {"XpTrojanUnendableQuestionCancelled", "TrojanUnendable", "winxp", true, false},
    {"Win2kTrojanUnendableQuestionCancelled", "TrojanUnendable", "win2k", true, false},
    {"Nt4TrojanUnendableQuestionCancelled", "TrojanUnendable", "nt40", true, false},
    // OK asks for the restart.
    {"XpTrojanUnendableQuestionOk", "TrojanUnendableAnswerOk", "winxp", true, true},
    // Vista and later stop no service: the file stage tries its own ways.
    {"Win7TrojanUnendableWalkGoesOn", "TrojanUnendable", "win7", false, false},
    {"XpNothingFound", "NothingFound", "winxp", false, false},
    // The 9x family never asks the question nor ends the run here.
    {"Win98TrojanEnded", "TrojanEnded", "win98", false, false},
    {"Win98TrojanUnendable", "TrojanUnendable", "win98", false, false},
};

INSTANTIATE_TEST_SUITE_P(Platforms, MemoryStage, testing::ValuesIn(kStageCases),
                         [](const testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

} // namespace
