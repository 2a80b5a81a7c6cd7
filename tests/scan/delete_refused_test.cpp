// An infected file that another process keeps open without delete sharing
// cannot be removed: the user is told so and the file stays, left for the
// next start only where no other user could swap a folder of its path. A
// running image has its process ended first and is matched again.
#include "platform/platform_probe.h"
#include "tests/scan/engine_fixture.h"
#include "tests/support/folder_table.h"
#include "tests/support/system_requests.h"

#include <cstdio>
#include <cstring>

using namespace scx::test;

namespace {

constexpr int kRecord = 1;
const char kHoldOption[] = "--hold-file=";

// Started with --hold-file=PATH, this program only opens PATH without delete
// sharing, says so by writing PATH.held, and waits to be ended.
struct FileHolder {
    FileHolder()
    {
        const char* option = strstr(GetCommandLineA(), kHoldOption);
        if (!option)
            return;
        std::string path = option + strlen(kHoldOption);
        path = path.substr(0, path.find_first_of("\" "));
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            ExitProcess(2);
        WriteText(path + ".held", "held");
        Sleep(INFINITE);
    }
} holder;

std::string WininitPath()
{
    char windows[MAX_PATH];
    if (!GetWindowsDirectoryA(windows, sizeof windows))
        return std::string();
    return std::string(windows) + "\\wininit.ini";
}

// Takes back what a deferred-removal request may have left behind for files
// under folder: entries of the NT pending list. wininit.ini is put back as a
// whole by the fixture: an emptied file left in the prefix would be carried
// out, and renamed, by the next Wine session's start.
void ForgetScheduledRemovals(const std::string& folder)
{
    ForgetPendingRenamesUnder(folder);
}

} // namespace

class DeleteRefused : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        iniExisted_ = FileExists(WininitPath());
        iniBytes_ = ReadBytes(WininitPath());
    }
    void TearDown() override
    {
        ForgetScheduledRemovals(dir_);
        // wininit.ini exactly as the case found it (absent stays absent).
        if (iniExisted_)
            WriteBytes(WininitPath(), iniBytes_);
        else
            DeleteFileA(WininitPath().c_str());
        EngineTest::TearDown();
    }

private:
    bool iniExisted_ = false;
    std::vector<uint8_t> iniBytes_;
};

TEST_F(DeleteRefused, FileHeldOpenByAnotherProcessIsReportedAndStays)
{
    const std::string path = Path("held.exe");
    ASSERT_TRUE(WriteSample(path, kRecord));
    ProcessGuard other = StartProgram(SelfPath(), kHoldOption + path);
    ASSERT_TRUE(other.valid());
    for (int i = 0; i < 200 && !FileExists(path + ".held"); ++i)
        Sleep(25);
    ASSERT_TRUE(FileExists(path + ".held"));
    // Ending the holder by image name may fail on this system and say so in
    // a plain notice, which the recording front end takes.
    EXPECT_EQ(1, CheckTrojanFile("W32/Vexmor.Trojan", path.c_str()));

    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(path + "     " + RecordName(kRecord) + " Unable to remove", lines().back());
    EXPECT_TRUE(FileExists(path));
    EXPECT_TRUE(other.IsRunning());
    EXPECT_EQ(1, ScanState.filesInfected);
    EXPECT_EQ(0, ScanState.filesRemoved);
    other.Stop();
    ForgetScheduledRemovals(dir_);
}

namespace {

bool PendingFor(const std::string& path)
{
    const std::vector<std::string> entries = PendingRenameEntries();
    for (size_t i = 0; i < entries.size(); i += 2)
        if (entries[i] == "\\??\\" + path)
            return true;
    return false;
}

} // namespace

// Held open by another program, in a folder whose files every user may
// replace: nothing is left for the next start, and the front end hears why.
TEST_F(DeleteRefused, HeldFileInAFolderOthersMayChangeIsNotLeftForTheRestart)
{
    if (GetPlatformCode() != 5)
        GTEST_SKIP() << "Windows 9x keeps no owners: wininit.ini takes the file";
    const std::string path = Path("held.exe");
    ASSERT_TRUE(WriteSample(path, kRecord));
    FolderTable table;
    ASSERT_TRUE(table.SetPath(path, "O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"));
    ASSERT_TRUE(table.Set(dir_, kUsersMayAddSddl));
    FolderSecurityScope scope(table);
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    EXPECT_EQ(1, CheckTrojanFile("W32/Vexmor.Trojan", path.c_str()));
    CloseHandle(held);

    EXPECT_EQ(std::vector<std::string>{path + "     " + RecordName(kRecord) + " Unable to remove"}, lines());
    EXPECT_EQ(0, ScanState.rebootNeeded);
    EXPECT_FALSE(PendingFor(path));
    ASSERT_EQ(1u, frontEnd().notScheduledFiles().size());
    EXPECT_EQ(path, frontEnd().notScheduledFiles()[0].first);
    EXPECT_NE(std::string::npos, frontEnd().notScheduledFiles()[0].second.find("may write to it"))
        << frontEnd().notScheduledFiles()[0].second;
    EXPECT_TRUE(FileExists(path));
}

// A running image: its process is ended, then the file is opened and
// matched again and removed. Where no process can be ended (Wine has no
// performance data for the method of Windows 7), it waits for the restart.
TEST_F(DeleteRefused, RunningImageIsEndedAndRemoved)
{
    const std::string path = Path("vexrun.exe");
    ASSERT_TRUE(WriteSample(path, kRecord));
    ProcessGuard running = StartProgram(path);
    ASSERT_TRUE(running.IsRunning());
    const bool perfData = GetPlatformCode() == 5 && GetNtVersionCode() != 6;

    EXPECT_EQ(1, CheckTrojanFile("W32/Vexmor.Trojan", path.c_str()));

    if (perfData) {
        EXPECT_EQ(std::vector<std::string>{path + "     " + RecordName(kRecord) + " Unable to remove"}, lines());
        EXPECT_TRUE(running.IsRunning());
        EXPECT_EQ(1, ScanState.rebootNeeded);
        EXPECT_TRUE(PendingFor(path));
        return;
    }
    EXPECT_EQ(std::vector<std::string>{RemovedLine(path, RecordName(kRecord))}, lines());
    EXPECT_EQ(0, running.WaitExit(5000));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(0, ScanState.rebootNeeded);
}

// A running image whose folder is swapped once it has been matched: the
// process that runs it may or may not be found under its old name (Windows
// follows the rename, Wine does not), but the decoy now at the name is
// neither removed nor left for the restart.
TEST_F(DeleteRefused, RunningImageSwappedAwayLeavesTheDecoy)
{
    if (GetPlatformCode() != 5)
        GTEST_SKIP() << "Windows 9x removes by the name";
    const std::string box = Path("box");
    ASSERT_TRUE(MakeDirs(box));
    const std::string path = box + "\\vexrun.exe";
    ASSERT_TRUE(WriteSample(path, kRecord));
    ProcessGuard running = StartProgram(path);
    ASSERT_TRUE(running.IsRunning());
    const std::vector<uint8_t> decoy = {'c', 'l', 'e', 'a', 'n'};
    bool swapped = false;
    frontEnd().DecideRemoval([&](const std::string&, const std::string&) {
        swapped = MoveFileA(box.c_str(), (box + ".moved").c_str()) && CreateDirectoryA(box.c_str(), nullptr) &&
                  WriteBytes(path, decoy);
        return true;
    });

    EXPECT_EQ(1, CheckTrojanFile("W32/Vexmor.Trojan", path.c_str()));
    if (!swapped)
        GTEST_SKIP() << "this system refuses to rename a folder while a file in it is open";

    EXPECT_EQ(std::vector<std::string>{path + "     " + RecordName(kRecord) + " Unable to remove"}, lines());
    EXPECT_EQ(decoy, ReadBytes(path));
    EXPECT_FALSE(PendingFor(path)) << "the restart would remove the decoy";
    EXPECT_EQ(0, ScanState.rebootNeeded);
    ASSERT_EQ(1u, frontEnd().notScheduledFiles().size());
    EXPECT_EQ("its name no longer leads to the file that was matched", frontEnd().notScheduledFiles()[0].second);
}

