// A 32-bit program on 64-bit Windows names SysWOW64 as System32; removals at
// restart are carried out without that redirection. The decision on names,
// then the real request of a 32-bit test program in a 64-bit prefix.
#include "platform/deferred_removal.h"
#include "platform/wow64_path.h"
#include "tests/support/system_requests.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// One row of the name table: the path as a 32-bit program spells it, the system folder and
// SysWOW64 folder handed to the mapper, the outcome, and the real path that is checked only when
// the outcome is Mapped.
struct MapCase {
    const char* name;
    const char* path;
    const char* systemDir;
    const char* wow64Dir; // null: not known
    Wow64Mapping expected;
    const char* real; // when Mapped
};

// gtest finds this overload by argument-dependent lookup and prints a failing parameter by its
// case name instead of the struct's raw bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

// The folder pair most rows use. The rows that vary letter case show how the result is built: the
// wow64Dir spelling replaces the folder part, and the rest of the path is kept as given, so
// "c:\\WINDOWS\\SYSTEM32\\Sub\\vx.exe" becomes "C:\\Windows\\SysWOW64\\Sub\\vx.exe".
const char kSys[] = "C:\\Windows\\system32";
const char kWow[] = "C:\\Windows\\SysWOW64";

class MapRedirected : public ::testing::TestWithParam<MapCase> {};

// Each row calls MapRedirectedSystemPath with its own folder pair. The out-parameter starts as
// "untouched", so an Unchanged or Unknown outcome must leave it alone, and a Mapped outcome must
// overwrite it with the row's real path. For that reason, rows that are not Mapped can give "" for
// real without it ever being read.
TEST_P(MapRedirected, NamesTheRealFile)
{
    const MapCase& c = GetParam();
    std::string real = "untouched";
    EXPECT_EQ(c.expected, MapRedirectedSystemPath(c.path, c.systemDir, c.wow64Dir, &real));
    if (c.expected == Wow64Mapping::Mapped)
        EXPECT_EQ(c.real, real);
    else
        EXPECT_EQ("untouched", real);
}

// The rows pin down the folder match. It is by whole path component, so "system32x" is a sibling
// and is not redirected. A trailing backslash on either folder gives no doubled backslash. Only
// the listed exempt folders keep their names, and "etcetera" is not "etc". A missing or empty
// SysWOW64 folder gives Unknown rather than a guess.
INSTANTIATE_TEST_SUITE_P(Names, MapRedirected, ::testing::Values(
    MapCase{"FileInSystem32", "C:\\Windows\\system32\\vx.exe", kSys, kWow, Wow64Mapping::Mapped,
            "C:\\Windows\\SysWOW64\\vx.exe"},
    MapCase{"OtherLetterCaseAndSubfolder", "c:\\WINDOWS\\SYSTEM32\\Sub\\vx.exe", kSys, kWow, Wow64Mapping::Mapped,
            "C:\\Windows\\SysWOW64\\Sub\\vx.exe"},
    MapCase{"SystemFolderWithTrailingBackslash", "C:\\Windows\\system32\\vx.exe", "C:\\Windows\\system32\\",
            "C:\\Windows\\SysWOW64\\", Wow64Mapping::Mapped, "C:\\Windows\\SysWOW64\\vx.exe"},
    // UTF-8 after the folder is carried over byte for byte.
    MapCase{"NonAsciiName", "C:\\Windows\\system32\\\xD0\x9F\xD0\xB0\\\xD1\x84.exe", kSys, kWow,
            Wow64Mapping::Mapped, "C:\\Windows\\SysWOW64\\\xD0\x9F\xD0\xB0\\\xD1\x84.exe"},
    // drivers is redirected; only drivers\etc is not.
    MapCase{"DriversIsRedirected", "C:\\Windows\\system32\\drivers\\vx.sys", kSys, kWow, Wow64Mapping::Mapped,
            "C:\\Windows\\SysWOW64\\drivers\\vx.sys"},
    MapCase{"FolderNamedLikeAnExemptOne", "C:\\Windows\\system32\\drivers\\etcetera\\vx.exe", kSys, kWow,
            Wow64Mapping::Mapped, "C:\\Windows\\SysWOW64\\drivers\\etcetera\\vx.exe"},
    MapCase{"SpoolerFileNotAFolder", "C:\\Windows\\system32\\spoolsv.exe", kSys, kWow, Wow64Mapping::Mapped,
            "C:\\Windows\\SysWOW64\\spoolsv.exe"},
    // The folders WOW64 leaves alone keep their names, in any letter case.
    MapCase{"DriversEtc", "C:\\Windows\\system32\\Drivers\\ETC\\hosts", kSys, kWow, Wow64Mapping::Unchanged, ""},
    MapCase{"Catroot", "C:\\Windows\\system32\\catroot\\{x}\\vx.cat", kSys, kWow, Wow64Mapping::Unchanged, ""},
    MapCase{"Catroot2", "C:\\Windows\\system32\\CatRoot2\\vx.log", kSys, kWow, Wow64Mapping::Unchanged, ""},
    MapCase{"DriverStore", "C:\\Windows\\system32\\DriverStore\\FileRepository\\vx.inf", kSys, kWow,
            Wow64Mapping::Unchanged, ""},
    MapCase{"LogFiles", "C:\\Windows\\system32\\LogFiles\\vx.log", kSys, kWow, Wow64Mapping::Unchanged, ""},
    MapCase{"Spool", "C:\\Windows\\system32\\spool\\drivers\\vx.dll", kSys, kWow, Wow64Mapping::Unchanged, ""},
    // Outside the redirected folder.
    MapCase{"WindowsFolder", "C:\\Windows\\vx.exe", kSys, kWow, Wow64Mapping::Unchanged, ""},
    MapCase{"SiblingWithLongerName", "C:\\Windows\\system32x\\vx.exe", kSys, kWow, Wow64Mapping::Unchanged, ""},
    MapCase{"AlreadyTheRealFolder", "C:\\Windows\\SysWOW64\\vx.exe", kSys, kWow, Wow64Mapping::Unchanged, ""},
    MapCase{"OtherDrive", "D:\\Windows\\system32\\vx.exe", kSys, kWow, Wow64Mapping::Unchanged, ""},
    MapCase{"TheFolderItself", "C:\\Windows\\system32\\", kSys, kWow, Wow64Mapping::Unchanged, ""},
    // In the redirected folder with no real folder to name: nothing may be asked for.
    MapCase{"RealFolderUnknown", "C:\\Windows\\system32\\vx.exe", kSys, nullptr, Wow64Mapping::Unknown, ""},
    MapCase{"RealFolderEmpty", "C:\\Windows\\system32\\vx.exe", kSys, "", Wow64Mapping::Unknown, ""}),
    [](const ::testing::TestParamInfo<MapCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------- the 32-bit program's request

bool IsPendingDeletion(const std::string& path)
{
    std::vector<std::string> items = scx::test::PendingRenameEntries();
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (_stricmp(items[i].c_str(), ("\\??\\" + path).c_str()) == 0 && items[i + 1].empty())
            return true;
    }
    return false;
}

// IsWow64Process is looked up at run time, so the program still loads where kernel32 lacks it. A
// missing function, a failed call or a plain 64-bit process all count as not redirected.
bool RunsUnderWow64()
{
    using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto fn = reinterpret_cast<IsWow64Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    return fn && fn(GetCurrentProcess(), &wow64) && wow64;
}

// The getter returns the copied length on success, the needed size when the buffer is too small,
// and 0 on failure. The last two both give "", so callers test for an empty result.
std::string Folder(UINT(WINAPI* get)(LPSTR, UINT))
{
    char buf[MAX_PATH];
    UINT n = get(buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

// gtest still calls TearDown after a skip in SetUp, and then token_ is empty, which is why
// TearDown returns at once. The token holds the process id, so both the created file names and the
// pending entries dropped before and after each case belong to this run alone.
class ScheduleUnderWow64 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!RunsUnderWow64())
            GTEST_SKIP() << "only a 32-bit program on 64-bit Windows is redirected; this one is not";
        token_ = "scxwow" + std::to_string(GetCurrentProcessId());
        scx::test::ForgetPendingRenamesUnder(token_);
    }
    void TearDown() override
    {
        if (token_.empty())
            return;
        scx::test::ForgetPendingRenamesUnder(token_);
        // Under redirection this System32 spelling reaches the SysWOW64 copy that
        // MakeUnderSystem32 created.
        for (const std::string& f : made_)
            DeleteFileA(f.c_str());
    }
    // A file made under the System32 name, which puts it in SysWOW64.
    std::string MakeUnderSystem32(const std::string& sub)
    {
        // For example, with sub "" this gives "C:\\Windows\\system32\\scxwow1234.exe", and with
        // "drivers\\etc\\" the file lands inside that folder. The path is returned even when
        // creation fails, but it is recorded in made_ only on success, so callers check made_ to
        // know whether the file exists.
        std::string path = Folder(GetSystemDirectoryA) + "\\" + sub + token_ + ".exe";
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            made_.push_back(path);
        }
        return path;
    }
    std::string token_;
    std::vector<std::string> made_;
};

TEST_F(ScheduleUnderWow64, System32FileIsScheduledUnderItsSysWow64Name)
{
    const std::string wow = Folder(GetSystemWow64DirectoryA);
    ASSERT_FALSE(wow.empty()) << "no SysWOW64 folder in this prefix";
    std::string path = MakeUnderSystem32("");
    ASSERT_EQ(1u, made_.size()) << path;
    // This swaps the system-folder prefix for the SysWOW64 folder and keeps the rest.
    // "...\\system32\\scxwow1234.exe" becomes wow + "\\scxwow1234.exe", the name the removal must
    // be listed under.
    std::string realPath = wow + path.substr(Folder(GetSystemDirectoryA).size());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(realPath.c_str())) << "the file lies in SysWOW64";

    char why[512] = "";
    // The request is given the System32 spelling. It must be listed under the SysWOW64 name and
    // not under the spelling it was given.
    EXPECT_EQ(1, ScheduleRemovalAtRestart(path.c_str(), why, sizeof why)) << why;
    EXPECT_TRUE(IsPendingDeletion(realPath)) << realPath;
    EXPECT_FALSE(IsPendingDeletion(path)) << "the 64-bit file of that name would go at restart";
}

TEST_F(ScheduleUnderWow64, ExemptFolderKeepsItsName)
{
    // drivers\\etc is exempt from redirection, so the pending entry must carry exactly the
    // spelling that was passed in.
    std::string path = MakeUnderSystem32("drivers\\etc\\");
    char why[512] = "";
    EXPECT_EQ(1, ScheduleRemovalAtRestart(path.c_str(), why, sizeof why)) << why;
    EXPECT_TRUE(IsPendingDeletion(path)) << path;
}

} // namespace
