// A running copy of the trojan that this program may not open: started with
// a security descriptor that grants nobody any access, as a process of
// another account would be. Run by tests/support/faults.sh in a throwaway
// copy of the prefix, as Windows XP and as Windows 98.
#include "scan/memory_stage.h"
#include "platform/platform_probe.h"
#include "tests/scan/engine_fixture.h"
#include "tests/support/system_requests.h"

#include <windows.h>

using namespace scx::test;

namespace {

constexpr int kRecord = 1;

ProcessGuard StartUnopenable(const std::string& path)
{
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, &empty, FALSE);
    SECURITY_ATTRIBUTES noAccess = {sizeof noAccess, &sd, FALSE};
    std::string cmd = "\"" + path + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(path.c_str(), &cmd[0], &noAccess, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return ProcessGuard();
    WaitForInputIdle(pi.hProcess, 0);
    Sleep(150);
    return ProcessGuard(pi); // the creator's own handle keeps every right
}

bool PendingRemovalListed(const std::string& path)
{
    if (GetPlatformCode() == 4) {
        // wininit.ini names the file by its short path: compare the file name.
        char ini[MAX_PATH];
        GetWindowsDirectoryA(ini, sizeof ini);
        std::vector<uint8_t> bytes = ReadBytes(std::string(ini) + "\\wininit.ini");
        std::string text(bytes.begin(), bytes.end());
        CharLowerA(&text[0]);
        const std::string name = "\\" + path.substr(path.rfind('\\') + 1) + "\r\n";
        return text.find(name) != std::string::npos;
    }
    const std::vector<std::string> entries = PendingRenameEntries();
    for (size_t i = 0; i < entries.size(); i += 2) {
        if (entries[i] == "\\??\\" + path)
            return true;
    }
    return false;
}

} // namespace

class FaultsProcess : public EngineTest {};

TEST_F(FaultsProcess, DISABLED_UnopenableProcessIsLeftRunningAndItsFileScheduled)
{
    const std::string sample = Path("vexlock.exe");
    const std::string clean = Path("keepme.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    ASSERT_TRUE(WriteBytes(clean, BuildCleanProgram()));
    ProcessGuard cleanRun = StartProgram(clean);
    ProcessGuard running = StartUnopenable(sample);
    ASSERT_TRUE(running.IsRunning() && cleanRun.IsRunning());
    // The fault is really there: nobody may open it, the debug privilege
    // notwithstanding (the memory stage takes it on the NT family).
    HANDLE probe = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, running.pid());
    ASSERT_EQ(nullptr, probe);
    ASSERT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    const bool nineX = GetPlatformCode() == 4;

    // This system's Toolhelp gives bare file names, which the 9x method
    // resolves against the current folder (Windows 98 itself gives the path).
    char previousDir[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof previousDir, previousDir);
    if (nineX) {
        ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    }
    // Listed on the 9x family (and left running), never on the NT family.
    EXPECT_EQ(nineX ? kMemoryStillRunning : kMemoryNothingRunning, RunMemoryScan());
    const int walked = WalkDirectory(Pattern().c_str());
    SetCurrentDirectoryA(previousDir);

    EXPECT_TRUE(running.IsRunning()) << "a process that cannot be opened cannot be ended";
    EXPECT_TRUE(FileExists(sample));
    EXPECT_TRUE(cleanRun.IsRunning());
    EXPECT_TRUE(FileExists(clean));
    EXPECT_EQ(2, walked) << "the walk went on past the file";
    EXPECT_TRUE(ScanState.rebootNeeded);
    EXPECT_TRUE(PendingRemovalListed(sample));
    const std::string unable = sample + "     " + RecordName(kRecord) + " Unable to remove";
    if (nineX) {
        // Listed without opening: found in memory, the forced walk follows its
        // failed termination (naming the family), and the kill by name gives
        // up with its message; the file walk then meets the file again.
        EXPECT_EQ(std::vector<std::string>({"System Memory    W32/Vexmor.Trojan removed",
                                            "vexlock.exe     W32/Vexmor.Trojan Unable to remove", unable}),
                  lines());
        ASSERT_LE(1u, frontEnd().notices().size());
        EXPECT_EQ("Could not kill process", frontEnd().notices()[0].text);
    } else {
        // Not listed at all: the file walk meets the locked image.
        EXPECT_EQ(std::vector<std::string>({unable}), lines());
        EXPECT_TRUE(frontEnd().notices().empty()) << "the PSAPI kill reports nothing";
    }
}

// Removal at restart asked for one file and then refused for another: the
// first still waits for the next start, so the restart is still offered.
TEST_F(FaultsProcess, DISABLED_LaterFailedRequestKeepsTheRestartOffered)
{
    if (GetPlatformCode() != 4)
        GTEST_SKIP() << "the later request is refused through a read-only wininit.ini, which only the 9x family writes";
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    const std::string ini = std::string(windows) + "\\wininit.ini";
    const std::string firstDir = Path("first");
    const std::string laterDir = Path("later");
    ASSERT_TRUE(CreateDirectoryA(firstDir.c_str(), nullptr) && CreateDirectoryA(laterDir.c_str(), nullptr));
    const std::string first = firstDir + "\\vexfirst.exe";
    const std::string later = laterDir + "\\vexlater.exe";
    ASSERT_TRUE(WriteSample(first, kRecord) && WriteSample(later, kRecord));
    // Held open without delete sharing, and no process of their names runs:
    // neither can be deleted now.
    HANDLE heldFirst = CreateFileA(first.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE heldLater = CreateFileA(later.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, heldFirst);
    ASSERT_NE(INVALID_HANDLE_VALUE, heldLater);

    EXPECT_EQ(1, WalkDirectory((firstDir + "\\*.*").c_str())) << "files scanned so far";
    ASSERT_TRUE(PendingRemovalListed(first));
    ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(2, WalkDirectory((laterDir + "\\*.*").c_str())) << "files scanned so far";
    SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    CloseHandle(heldFirst);
    CloseHandle(heldLater);

    EXPECT_FALSE(PendingRemovalListed(later)) << "the read-only wininit.ini took no entry";
    EXPECT_TRUE(PendingRemovalListed(first));
    EXPECT_TRUE(ScanState.rebootNeeded) << "the first file still waits for the next start";
    const std::string unable = "     " + RecordName(kRecord) + " Unable to remove";
    EXPECT_EQ(std::vector<std::string>({first + unable, later + unable}), lines());
}
