// Removal at restart on the NT family, run as XP and as Windows 7: the
// request goes to the system's pending-deletion list, from which each case
// takes its own entries out again, and only for a file no other user can
// steer elsewhere, decided on tables of folder descriptors.
#include "platform/platform_probe.h"
#include "platform/process_kill.h"
#include "platform/services.h"
#include "platform/deferred_removal.h"
#include "platform/registry_values.h"
#include "tests/support/folder_table.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

using namespace scx::test;

namespace {

const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kPending[] = "PendingFileRenameOperations";

std::vector<std::string> ReadPending()
{
    std::vector<std::string> items;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return items;
    DWORD size = 0;
    if (RegQueryValueExA(key, kPending, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size) {
        std::vector<char> buf(size + 2, 0);
        if (RegQueryValueExA(key, kPending, nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()), &size) ==
            ERROR_SUCCESS) {
            // Pairs of source and destination; an empty destination is a deletion.
            for (size_t i = 0; i < size;) {
                std::string s(buf.data() + i);
                items.push_back(s);
                i += s.size() + 1;
            }
        }
    }
    RegCloseKey(key);
    while (!items.empty() && items.back().empty() && items.size() % 2)
        items.pop_back();
    return items;
}

// Takes out every pair whose source lies in this test's scratch folder.
void RemoveOwnPending()
{
    std::vector<std::string> items = ReadPending();
    std::string mine = ScratchDir();
    std::string kept;
    bool changed = false;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].find(mine) != std::string::npos) {
            changed = true;
            continue;
        }
        kept += items[i] + '\0' + items[i + 1] + '\0';
    }
    if (!changed)
        return;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    if (kept.empty()) {
        RegDeleteValueA(key, kPending);
    } else {
        kept += '\0';
        RegSetValueExA(key, kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()), DWORD(kept.size()));
    }
    RegCloseKey(key);
}

bool IsPendingDeletion(const std::string& path)
{
    std::vector<std::string> items = ReadPending();
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i] == "\\??\\" + path && items[i + 1].empty())
            return true;
    }
    return false;
}

// Puts the list back as it was (the short names of a case's files do not
// spell its scratch folder, so they cannot be found by it).
void WritePending(const std::vector<std::string>& items)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    std::string all;
    for (const std::string& item : items)
        all += item + '\0';
    if (items.empty()) {
        RegDeleteValueA(key, kPending);
    } else {
        all += '\0';
        RegSetValueExA(key, kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()), DWORD(all.size()));
    }
    RegCloseKey(key);
}

class ScheduleRemovalNt : public ::testing::Test {
protected:
    void SetUp() override { RemoveOwnPending(); }
    void TearDown() override { RemoveOwnPending(); }
};

TEST_F(ScheduleRemovalNt, RunsOnNt)
{
    ASSERT_EQ(5, GetPlatformCode());
}

TEST_F(ScheduleRemovalNt, AcceptedRequestIsPendingAndReported)
{
    std::string file = MakeScratchSubdir("nt") + "\\vx.exe";
    ASSERT_TRUE(WriteText(file, "x"));
    EXPECT_EQ(1, ScheduleRemovalAtRestart(file.c_str()));
    EXPECT_TRUE(IsPendingDeletion(file));
    EXPECT_TRUE(FileExists(file)) << "nothing is removed before the restart";
}

// A path longer than MAX_PATH stands in the list as given. A name path
// parsing would change ("held." would become "held", another file) never
// stands there in the changed form: its short name does.
TEST_F(ScheduleRemovalNt, ExactNamesOfAnyLengthArePending)
{
    const std::string dir = MakeScratchSubdir("nt");
    const std::vector<std::string> listed = ReadPending();
    const size_t before = listed.size();
    const std::string longer = dir + "\\" + std::string(300, 'a') + ".exe";
    EXPECT_EQ(1, ScheduleRemovalAtRestart(longer.c_str()));
    EXPECT_TRUE(IsPendingDeletion(longer));

    const std::string dotted = dir + "\\held.";
    {
        HANDLE h = CreateFileW((L"\\\\?\\" + std::wstring(dotted.begin(), dotted.end())).c_str(), GENERIC_WRITE, 0,
                               nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        CloseHandle(h);
    }
    EXPECT_EQ(1, ScheduleRemovalAtRestart(dotted.c_str()));
    EXPECT_FALSE(IsPendingDeletion(dir + "\\held"));
    // Two requests: a source and an empty destination each (the short name
    // shortens the folders too, so it is counted rather than spelled).
    EXPECT_EQ(before + 4, ReadPending().size());
    WritePending(listed);
}

// A request that cannot be made is no reason to restart: the result is 0 and
// the list is unchanged.
TEST_F(ScheduleRemovalNt, RefusedRequestReportsFailure)
{
    const std::string dir = MakeScratchSubdir("nt");
    std::vector<std::string> before = ReadPending();
    // Longer than the system takes, and a name that is not UTF-8.
    const std::string tooLong = dir + "\\" + std::string(33000, 'a') + ".exe";
    EXPECT_EQ(0, ScheduleRemovalAtRestart(tooLong.c_str()));
    EXPECT_EQ(0, ScheduleRemovalAtRestart((dir + "\\\xc0\xaf.exe").c_str()));
    EXPECT_EQ(before, ReadPending());
    EXPECT_EQ(0, ScheduleRemovalAtRestart(""));
}

// --- whether a removal at restart may be asked for ---------------------------

constexpr char kAdministratorsOnly[] = "O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
constexpr char kOwnedByUsers[] = "O:BUD:(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)";
constexpr char kRunnersOwn[] = "O:RUNNERD:(A;OICI;FA;;;SY)(A;OICI;FA;;;RUNNER)(A;OICI;0x1200a9;;;WD)";
const char kFile[] = "C:\\data\\app\\vex.exe";

struct PathCase {
    const char* name;
    void (*table)(FolderTable&);
    bool trusted;
    const char* why; // part of the reason given when not trusted
};

const PathCase kPathCases[] = {
    {"SystemFoldersAndTheDriveRoot",
     [](FolderTable& t) {
         t.Set("C:\\", kDriveRootSddl);
         t.Set("C:\\data", kSystemFolderSddl);
         t.Set("C:\\data\\app", kAdministratorsOnly);
     },
     true, ""},
    {"UsersMayReplaceFilesInItsFolder",
     [](FolderTable& t) {
         t.Set("C:\\", kDriveRootSddl);
         t.Set("C:\\data", kAdministratorsOnly);
         t.Set("C:\\data\\app", kUsersMayAddSddl);
     },
     false, "the folder C:\\data\\app: others than Administrators, SYSTEM and TrustedInstaller may write to it"},
    // Adding folders beside it is harmless above; a user who owns one
    // renames it at will.
    {"UsersMayAddAboveButNotRename",
     [](FolderTable& t) {
         t.Set("C:\\", kDriveRootSddl);
         t.Set("C:\\data", kUsersMayAddSddl);
         t.Set("C:\\data\\app", kAdministratorsOnly);
     },
     true, ""},
    {"FolderAboveOwnedByUsers",
     [](FolderTable& t) {
         t.SetPath(kFile, kAdministratorsOnly);
         t.Set("C:\\data", kOwnedByUsers);
     },
     false, "the folder C:\\data: its owner is not Administrators, SYSTEM or TrustedInstaller"},
    {"RootOfTheDriveItselfForAFileThere", [](FolderTable& t) { t.Set("C:\\", kDriveRootSddl); }, false,
     "the folder C:\\: others than"},
    {"FolderAboveIsALink",
     [](FolderTable& t) {
         t.SetPath(kFile, kAdministratorsOnly);
         t.SetLink("C:\\data");
     },
     false, "the folder C:\\data is a link"},
    {"FolderUnreadable",
     [](FolderTable& t) {
         t.Set("C:\\", kAdministratorsOnly);
         t.Set("C:\\data\\app", kAdministratorsOnly);
     },
     false, "the access list of the folder C:\\data cannot be read (error 2)"},
    // FAT keeps no access lists: every user may already remove everything there.
    {"VolumeWithoutAccessLists",
     [](FolderTable& t) {
         t.SetPath(kFile, kOwnedByUsers);
         t.SetKeepsAccessLists(false);
     },
     true, ""},
    // Folders of the account running the scan: a program of that account
    // could swap them, unless it owns the system itself (Wine's one user).
    {"RunnersOwnFolders", [](FolderTable& t) { t.SetPath(kFile, kRunnersOwn); }, false,
     "its owner is not Administrators"},
    {"RunnersOwnFoldersWhereItOwnsTheSystem",
     [](FolderTable& t) {
         t.SetPath(kFile, kRunnersOwn);
         t.Set(SystemFolderName(), kRunnersOwn);
     },
     true, ""},
};

TEST(RemovalPathTrust, EveryFolderOfThePathDecides)
{
    for (const PathCase& c : kPathCases) {
        FolderTable table;
        c.table(table);
        FolderSecurityScope scope(table);
        char why[512] = "unchanged";
        const std::string file = std::string(c.name).find("RootOfTheDrive") == 0 ? "C:\\vex.exe" : kFile;
        EXPECT_EQ(c.trusted, RemovalPathTrusted(file.c_str(), why, sizeof why)) << c.name << ": " << why;
        if (!c.trusted) {
            EXPECT_NE(std::string::npos, std::string(why).find(c.why)) << c.name << ": " << why;
        }
    }
    FolderTable everything;
    everything.SetKeepsAccessLists(false);
    FolderSecurityScope scope(everything);
    char why[200];
    EXPECT_FALSE(RemovalPathTrusted("\\\\server\\share\\vex.exe", why, sizeof why)) << "a network path";
    EXPECT_TRUE(RemovalPathTrusted("\\\\?\\C:\\data\\vex.exe", why, sizeof why)) << why;
}

// The request itself follows the decision: nothing is asked for a file
// whose path another user could change, and the reason comes back.
TEST_F(ScheduleRemovalNt, RequestedOnlyWhereNoOtherUserCanSteerIt)
{
    const std::string file = MakeScratchSubdir("nt") + "\\vx.exe";
    ASSERT_TRUE(WriteText(file, "x"));
    const std::vector<std::string> before = ReadPending();
    FolderTable table;
    ASSERT_TRUE(table.SetPath(file, kAdministratorsOnly));
    ASSERT_TRUE(table.Set(file.substr(0, file.rfind('\\')), kUsersMayAddSddl));
    {
        FolderSecurityScope scope(table);
        char why[512] = "";
        EXPECT_EQ(0, ScheduleRemovalAtRestart(file.c_str(), why, sizeof why));
        EXPECT_NE(std::string::npos, std::string(why).find("may write to it")) << why;
        EXPECT_EQ(before, ReadPending());

        ASSERT_TRUE(table.SetPath(file, kAdministratorsOnly));
        EXPECT_EQ(1, ScheduleRemovalAtRestart(file.c_str(), why, sizeof why)) << why;
        EXPECT_TRUE(IsPendingDeletion(file));
    }
}

} // namespace
