// The offline registry: the trojan's Run and RunServices values removed from
// both views of SOFTWARE and from every user's NTUSER.DAT, its service
// registrations from every control set of SYSTEM, everything else left, a
// copy of each hive kept first, and a damaged hive never written.
#include "rescue/tests/hive_fixture.h"
#include "rescue/tests/rescue_fixture.h"

#include "tests/support/sample_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace scx::rescue_test {
namespace {

using scx::test::BuildSample;
using scx::test::SampleKind;
using scx::test::SampleMachine;
using Values = std::map<std::string, std::string>;

// These Run and RunServices paths are relative to the SOFTWARE hive's root. The kUser paths below
// are relative to an NTUSER.DAT root, so they carry the extra Software level.
const char kRun[] = "Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunServices[] = "Microsoft\\Windows\\CurrentVersion\\RunServices";
// This is the 32-bit view of the same Run key under Wow6432Node. Its values must be cleaned just
// like the native view's.
const char kRun32[] = "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
// RunOnce is planted with a matching value, but it is expected to stay untouched. Only Run and
// RunServices count as auto-start keys here.
const char kRunOnce[] = "Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char kUserRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kUserRunServices[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
// kService1 and kService2 differ only in the case of the service name, and they live in different
// control sets. That lets the test tell removal by image path apart from removal by name.
const char kService1[] = "ControlSet001\\Services\\vexsvc";
const char kService2[] = "ControlSet002\\Services\\VexSvc";
const char kSpooler[] = "ControlSet002\\Services\\Spooler";
// One such result line is expected for each registry entry removed. That is why the remove test
// appends it nine times.
const std::string kRegistryLine = "System Registry     W32/Vexmor.Trojan removed";

// Record 1 is reported as W32/Vexmor.Bc.Trojan and record 2 as W32/Vexmor.T.Trojan, going by the
// expected result lines below.
std::vector<uint8_t> Sample(int record) { return BuildSample(record, SampleKind::Exact, SampleMachine::I386); }
// The value fills only the low byte of a little-endian 32-bit word, so only values 0 to 255 can be
// given. For example, 0x10 is stored as {0x10, 0, 0, 0}.
TestValue Dword(const char* name, uint8_t value) { return TestValue{name, "", 4, {value, 0, 0, 0}}; }

// An XP installation with letter cases as a mounted volume may show them:
// the sample in system32 and a second one in bob's Application Data;
// SOFTWARE, SYSTEM and two users' hives that start them, and what must stay.
class OfflineRegistry : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // Folder and file names mix cases (CONFIG, Alice against bob, NTUSER.DAT against
        // ntuser.dat). Every lookup in the program must therefore ignore case.
        root = dir + "/root";
        MakeFolders(root + "/WINDOWS/system32/CONFIG");
        MakeFolders(root + "/Documents and Settings/Alice");
        MakeFolders(root + "/Documents and Settings/bob/Application Data");
        MakeFolders(root + "/Documents and Settings/All Users");
        software = root + "/WINDOWS/system32/CONFIG/software";
        system = root + "/WINDOWS/system32/CONFIG/system";
        alice = root + "/Documents and Settings/Alice/NTUSER.DAT";
        bob = root + "/Documents and Settings/bob/ntuser.dat";
        // Both samples must exist on disk, because an auto-start value counts only when the file
        // it starts is infected.
        ASSERT_TRUE(WriteFile(root + "/WINDOWS/system32/vexsvc.exe", Sample(1)));
        ASSERT_TRUE(WriteFile(root + "/Documents and Settings/bob/Application Data/upd.exe", Sample(2)));

        ASSERT_TRUE(WriteMinimalHive(software));
        // Each string value reaches system32\vexsvc.exe in a different form: an upper-case full
        // path with an argument, a bare name, and a REG_EXPAND_SZ (type 2) with %SystemRoot%.
        // "Other" and the DWORD must survive.
        ASSERT_TRUE(AddValues(software, kRun,
                              {{"Vex", "C:\\WINDOWS\\System32\\VEXSVC.EXE /s"},
                               {"Bare", "vexsvc.exe"},
                               {"Expand", "%SystemRoot%\\system32\\vexsvc.exe", 2},
                               {"Other", "C:\\Program Files\\Good\\good.exe"},
                               Dword("Dword", 1)}));
        // This value uses a quoted lower-case path followed by an argument, so the quotes must be
        // stripped before the path is compared.
        ASSERT_TRUE(AddValues(software, kRunServices,
                              {{"Svc", "\"c:\\windows\\system32\\vexsvc.exe\" -x"}, {"Keep", "spool.exe"}}));
        ASSERT_TRUE(AddValues(software, kRun32, {{"Vex32", "c:\\windows\\system32\\vexsvc.exe"}, {"Keep32", "notepad.exe"}}));
        ASSERT_TRUE(AddValues(software, kRunOnce, {{"Vex", "C:\\WINDOWS\\system32\\vexsvc.exe"}}));

        // The trojan's service in one control set, with subkeys; a service of
        // the same name whose image is another file, and an unrelated one.
        ASSERT_TRUE(WriteMinimalHive(system));
        // The ImagePath uses the \SystemRoot prefix form. Type 0x10 and Start 2 are ordinary
        // service values that go along with the key.
        ASSERT_TRUE(AddValues(system, kService1,
                              {{"ImagePath", "\\SystemRoot\\System32\\vexsvc.exe", 2}, Dword("Type", 0x10),
                               Dword("Start", 2)}));
        // Enum, Security and Parameters give the service key subkeys. Removing the service must
        // remove the whole subtree, as the key-list check in the remove test shows.
        ASSERT_TRUE(AddValues(system, std::string(kService1) + "\\Enum", {Dword("Count", 1)}));
        ASSERT_TRUE(AddValues(system, std::string(kService1) + "\\Security", {{"Security", "", 3, {1, 0, 4, 0x80}}}));
        ASSERT_TRUE(AddValues(system, std::string(kService1) + "\\Parameters", {{"Mode", "quiet"}}));
        // This service has the same name in another case but starts a different file, so it must
        // be left. The program emits a notice about it instead.
        ASSERT_TRUE(AddValues(system, kService2, {{"ImagePath", "C:\\Program Files\\Good\\vexsvc.exe"}, Dword("Start", 2)}));
        ASSERT_TRUE(AddValues(system, kSpooler, {{"ImagePath", "%SystemRoot%\\system32\\spoolsv.exe", 2}}));
        // Select\Current points at ControlSet001, yet the remove test expects ControlSet002 to be
        // examined as well.
        ASSERT_TRUE(AddValues(system, "Select", {Dword("Current", 1)}));

        ASSERT_TRUE(WriteMinimalHive(alice));
        ASSERT_TRUE(AddValues(alice, kUserRun,
                              {{"Vex", "C:\\WINDOWS\\system32\\vexsvc.exe -s"},
                               {"Keep", "C:\\Program Files\\Good\\good.exe"}}));
        // This bare name sits in alice's RunServices and is resolved to system32 just as the
        // machine's Run values are.
        ASSERT_TRUE(AddValues(alice, kUserRunServices, {{"Bare", "vexsvc.exe"}}));
        // bob's value starts his copy through his own profile's variable.
        ASSERT_TRUE(WriteMinimalHive(bob));
        ASSERT_TRUE(AddValues(bob, kUserRun, {{"Upd", "%APPDATA%\\upd.exe", 2}, {"Keep", "ctfmon.exe"}}));

        // The bytes and key list of each hive are captured after planting and before any run.
        // Later checks compare against these snapshots.
        for (const std::string* hive : {&software, &system, &alice, &bob}) {
            original[*hive] = ReadFile(*hive);
            keys[*hive] = ListKeys(*hive);
        }
    }

    // The program is expected to keep its backup beside the hive, named with this suffix added to
    // the full file name.
    std::string BackupOf(const std::string& hive) { return hive + ".scourix-backup"; }

    std::string root, software, system, alice, bob;
    std::map<std::string, std::vector<uint8_t>> original;
    std::map<std::string, std::vector<std::string>> keys;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The hive with its second sequence number behind the first, as Windows
// leaves it between starting a change and finishing it; the header's
// checksum made right again.
std::vector<uint8_t> Dirty(std::vector<uint8_t> bytes)
{
    // The sequence number at offset 8 is set to one less than the one at offset 4. For example, 5
    // at offset 4 gives 4 at offset 8.
    bytes[8] = uint8_t(bytes[4] - 1);
    uint32_t sum = 0;
    // The regf header checksum is the XOR of the 127 little-endian 32-bit words in bytes 0 through
    // 0x1FB. Without it, the hive would be rejected as unreadable rather than as not closed
    // cleanly.
    for (size_t i = 0; i < 0x1FC; i += 4)
        sum ^= uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
               uint32_t(bytes[i + 3]) << 24;
    // The sum is stored little-endian at offset 0x1FC, just after the bytes it covers.
    for (int i = 0; i < 4; ++i)
        bytes[0x1FC + i] = uint8_t(sum >> (8 * i));
    return bytes;
}

TEST_F(OfflineRegistry, RemoveTakesTheTrojansEntriesFromEveryHiveAndKeepsCopies)
{
    RescueRun run = RunRescue({"--remove", root});
    std::vector<std::string> expected = {
        "C:\\Documents and Settings\\bob\\Application Data\\upd.exe     W32/Vexmor.T.Trojan removed",
        "C:\\WINDOWS\\system32\\vexsvc.exe     W32/Vexmor.Bc.Trojan removed"};
    // The nine lines come from 5 values in SOFTWARE (Vex, Bare, Expand, Svc, Vex32), 1 service in
    // SYSTEM, 2 values for alice (Run and RunServices) and 1 for bob. Each count matches a summary
    // line checked at the end of this test.
    expected.insert(expected.end(), 5 + 1 + 2 + 1, kRegistryLine);
    EXPECT_EQ(ResultLines(run), expected) << run.out << run.err;
    // Exit code 1 is expected when everything found was removed. The report-only and left-behind
    // cases below expect 2.
    EXPECT_EQ(run.code, 1) << run.out << run.err;

    // SOFTWARE: both views, Run and RunServices; RunOnce is not an auto-start key here.
    EXPECT_EQ(ReadValues(software, kRun), (Values{{"Other", "C:\\Program Files\\Good\\good.exe"},
                                                   {"Dword", "<type 4, 4 bytes>"}}));
    EXPECT_EQ(ReadValues(software, kRunServices), (Values{{"Keep", "spool.exe"}}));
    EXPECT_EQ(ReadValues(software, kRun32), (Values{{"Keep32", "notepad.exe"}}));
    EXPECT_EQ(ReadValues(software, kRunOnce), (Values{{"Vex", "C:\\WINDOWS\\system32\\vexsvc.exe"}}));
    // Only values were removed: every key in SOFTWARE is still present, including Run32 and
    // RunServices.
    EXPECT_EQ(ListKeys(software), keys[software]);

    // SYSTEM: the trojan's service key went with its subkeys; the others stay whole.
    std::vector<std::string> systemKeys = keys[system];
    // Every key whose path starts with the ControlSet001 service path is dropped from the expected
    // list. That removes the service key and its three subkeys, and no other key shares the
    // prefix.
    systemKeys.erase(std::remove_if(systemKeys.begin(), systemKeys.end(),
                                    [](const std::string& k) { return k.rfind(kService1, 0) == 0; }),
                     systemKeys.end());
    EXPECT_EQ(ListKeys(system), systemKeys);
    EXPECT_EQ(ReadValues(system, kService2), (Values{{"ImagePath", "C:\\Program Files\\Good\\vexsvc.exe"},
                                                      {"Start", "<type 4, 4 bytes>"}}));
    EXPECT_EQ(ReadValues(system, kSpooler), (Values{{"ImagePath", "%SystemRoot%\\system32\\spoolsv.exe"}}));
    EXPECT_EQ(ReadValues(system, "Select"), (Values{{"Current", "<type 4, 4 bytes>"}}));
    // The same-named service in ControlSet002 is left, and the program must say why on standard
    // error, quoting the ImagePath it actually starts.
    EXPECT_TRUE(Has(run.err, "scourix-rescue: service registration HKLM\\SYSTEM\\ControlSet002\\Services\\VexSvc "
                             "bears the name of C:\\WINDOWS\\system32\\vexsvc.exe but starts "
                             "\"C:\\Program Files\\Good\\vexsvc.exe\"; it was left"))
        << run.err;

    // Each user's own values, nothing else.
    EXPECT_EQ(ReadValues(alice, kUserRun), (Values{{"Keep", "C:\\Program Files\\Good\\good.exe"}}));
    // An empty map here means the key still exists with no values left. The ListKeys check that
    // follows confirms the key itself stayed.
    EXPECT_EQ(ReadValues(alice, kUserRunServices), Values{});
    EXPECT_EQ(ReadValues(bob, kUserRun), (Values{{"Keep", "ctfmon.exe"}}));
    EXPECT_EQ(ListKeys(alice), keys[alice]);
    EXPECT_EQ(ListKeys(bob), keys[bob]);

    // Each backup must equal the hive's bytes as they were before the run. This proves the copy
    // was taken before any change was written.
    for (const std::string* hive : {&software, &system, &alice, &bob})
        EXPECT_EQ(ReadFile(BackupOf(*hive)), original[*hive]) << *hive;
    for (const char* line :
         {"Registry: 5 auto-start value(s) removed from C:\\WINDOWS\\system32\\CONFIG\\software; "
          "the hive before is kept as software.scourix-backup",
          "Registry: 1 service registration(s) removed from C:\\WINDOWS\\system32\\CONFIG\\system; "
          "the hive before is kept as system.scourix-backup",
          "Registry: 2 auto-start value(s) removed from C:\\Documents and Settings\\Alice\\NTUSER.DAT; "
          "the hive before is kept as NTUSER.DAT.scourix-backup",
          "Registry: 1 auto-start value(s) removed from C:\\Documents and Settings\\bob\\ntuser.dat; "
          "the hive before is kept as ntuser.dat.scourix-backup"})
        EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
}

TEST_F(OfflineRegistry, ReportOnlyNamesEveryEntryAndChangesNothing)
{
    // Without --remove, the program only reports. Exit code 2 marks infected entries that were
    // left in place.
    RescueRun run = RunRescue({root});
    EXPECT_EQ(run.code, 2);
    for (const char* line : {"Registry: 5 auto-start value(s) in C:\\WINDOWS\\system32\\CONFIG\\software start an "
                             "infected file; not removed (report only)",
                             "Registry: 1 service registration(s) in C:\\WINDOWS\\system32\\CONFIG\\system start an "
                             "infected file; not removed (report only)",
                             "Registry: 2 auto-start value(s) in C:\\Documents and Settings\\Alice\\NTUSER.DAT start "
                             "an infected file; not removed (report only)"})
        EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
    // Each left entry is also named on standard error, with the raw ImagePath or value name, which
    // points to where it was found.
    for (const char* notice :
         {"service registration HKLM\\SYSTEM\\ControlSet001\\Services\\vexsvc starts C:\\WINDOWS\\system32\\vexsvc.exe "
          "(ImagePath \"\\SystemRoot\\System32\\vexsvc.exe\") (left: report only)",
          "auto-start value \"Upd\" in HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run of "
          "C:\\Documents and Settings\\bob\\ntuser.dat starts "
          "C:\\Documents and Settings\\bob\\Application Data\\upd.exe (left: report only)"})
        EXPECT_TRUE(Has(run.err, notice)) << notice << "\n" << run.err;
    // Report-only mode must not write the hives and must not make backups.
    for (const std::string* hive : {&software, &system, &alice, &bob}) {
        EXPECT_EQ(ReadFile(*hive), original[*hive]) << *hive;
        EXPECT_FALSE(Exists(BackupOf(*hive))) << *hive;
    }
}

// Each hive is decided alone: one that cannot be written is said and left
// whole, with no copy, and the others are cleaned.
TEST_F(OfflineRegistry, HiveThatCannotBeWrittenIsLeftWholeAndSaysWhy)
{
    // Each case pairs a hive with a function that damages its bytes and the line the program must
    // print for it.
    struct Case {
        const char* label;
        std::string hive;
        std::function<std::vector<uint8_t>(std::vector<uint8_t>)> spoil;
        std::string said;
    };
    const std::string softwareShown = "C:\\WINDOWS\\system32\\CONFIG\\software";
    // Offsets follow the regf layout. A resize to 0x1800 cuts into the hive's data, and 0x30 lies
    // inside the checksummed header. 0x1000 is where the first bin's signature begins, and the
    // user case cuts 0x800 bytes off the end.
    const Case cases[] = {
        {"truncated", software, [](std::vector<uint8_t> b) { b.resize(0x1800); return b; },
         "Registry: not cleaned: " + softwareShown + " is truncated"},
        {"bad checksum", software, [](std::vector<uint8_t> b) { b[0x30] ^= 0xFF; return b; },
         "Registry: not cleaned: " + softwareShown + " cannot be read as a hive"},
        {"not a hive", software, [](std::vector<uint8_t>) { return std::vector<uint8_t>(9000, 'x'); },
         "Registry: not cleaned: " + softwareShown + " is not a registry hive"},
        {"spoiled bin", software, [](std::vector<uint8_t> b) { b[0x1000] = 'X'; return b; },
         "Registry: not cleaned: " + softwareShown + " cannot be read as a hive"},
        {"user hive truncated", bob, [](std::vector<uint8_t> b) { b.resize(b.size() - 0x800); return b; },
         "Registry: not cleaned: C:\\Documents and Settings\\bob\\ntuser.dat is truncated"},
        // The second sequence number behind the first: the hive's log holds
        // changes it lacks. Read and reported, never written.
        {"system not closed cleanly", system, [](std::vector<uint8_t> b) { return Dirty(b); },
         "Registry: 1 service registration(s) in C:\\WINDOWS\\system32\\CONFIG\\system start an infected file; "
         "not removed: C:\\WINDOWS\\system32\\CONFIG\\system was not closed cleanly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every hive is rewritten from the snapshot before each case, and only the chosen one is
        // spoiled. Stale backups are deleted so the absence check refers to this run.
        for (const auto& hive : original) {
            ASSERT_TRUE(WriteFile(hive.first, hive.first == c.hive ? c.spoil(hive.second) : hive.second));
            unlink(BackupOf(hive.first).c_str());
        }
        const std::vector<uint8_t> spoiled = ReadFile(c.hive);
        // The samples are planted again because the previous case's run removed them.
        ASSERT_TRUE(WriteFile(root + "/WINDOWS/system32/vexsvc.exe", Sample(1)));
        ASSERT_TRUE(WriteFile(root + "/Documents and Settings/bob/Application Data/upd.exe", Sample(2)));
        RescueRun run = RunRescue({"--remove", root});
        // The damaged hive must stay byte for byte as it was spoiled, with no backup made.
        EXPECT_EQ(ReadFile(c.hive), spoiled);
        EXPECT_FALSE(Exists(BackupOf(c.hive)));
        EXPECT_TRUE(Has(run.out, c.said)) << run.out;
        for (const auto& hive : original) {
            if (hive.first != c.hive) {
                // A backup that equals the original proves the other hive was cleaned in the same
                // run.
                EXPECT_EQ(ReadFile(BackupOf(hive.first)), hive.second) << hive.first << " was cleaned too";
            }
        }
        // The files went, what starts them may not have.
        EXPECT_EQ(run.code, 2);
    }
}

// The forms a service's ImagePath takes, each read as the loader reads it.
TEST_F(OfflineRegistry, ServiceImagePathIsReadInEveryFormWindowsWrites)
{
    struct Case {
        const char* imagePath;
        uint32_t type;
        bool removed;
    };
    // The first six forms resolve to system32\vexsvc.exe. \SystemRoot\vexsvc.exe names the Windows
    // folder itself, svchost only carries the name as an argument, and the empty path starts
    // nothing.
    const Case cases[] = {
        {"\\SystemRoot\\System32\\vexsvc.exe", 2, true},
        {"system32\\VEXSVC.EXE", 2, true},
        {"\\??\\C:\\WINDOWS\\system32\\vexsvc.exe", 1, true},
        {"\"C:\\WINDOWS\\system32\\vexsvc.exe\" -service", 1, true},
        {"%windir%\\system32\\vexsvc.exe", 2, true},
        {"vexsvc.exe", 1, true}, // a bare name, the file in system32: the Run-value rule
        {"\\SystemRoot\\vexsvc.exe", 2, false},
        {"C:\\WINDOWS\\system32\\svchost.exe -k vexsvc", 2, false},
        {"", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imagePath);
        // Each case starts from a fresh minimal SYSTEM hive holding only the one service.
        // Leftovers from the previous case cannot affect the result.
        ASSERT_TRUE(WriteMinimalHive(system));
        ASSERT_TRUE(AddValues(system, kService1, {{"ImagePath", c.imagePath, c.type}}));
        ASSERT_TRUE(AddValues(system, std::string(kService1) + "\\Enum", {Dword("Count", 1)}));
        unlink(BackupOf(system).c_str());
        // The sample is planted again each time because the previous case's run may have removed
        // it.
        ASSERT_TRUE(WriteFile(root + "/WINDOWS/system32/vexsvc.exe", Sample(1)));
        RescueRun run = RunRescue({"--remove", root});
        bool present = false;
        ReadValues(system, kService1, &present);
        // The key must be gone exactly when the case says removed.
        EXPECT_EQ(present, !c.removed) << run.out << run.err;
        // A kept service whose name matches the infected file must draw the notice, and a removed
        // one must not.
        EXPECT_EQ(Has(run.err, "ControlSet001\\Services\\vexsvc bears the name of"), !c.removed) << run.err;
    }
}

class VistaProfiles : public ScratchTest {};

// Vista and later: profiles in Users, some of them links to other folders.
TEST_F(VistaProfiles, VistaProfilesAreCleanedAndTheirLinksNamedNotFollowed)
{
    // This test uses its own fixture, with the Vista layout Windows/System32/config and a
    // lower-case users folder.
    const std::string root = dir + "/root";
    MakeFolders(root + "/Windows/System32/config");
    MakeFolders(root + "/users/carol/AppData/Local/Temp");
    MakeFolders(root + "/users/Default");
    ASSERT_TRUE(WriteMinimalHive(root + "/Windows/System32/config/SOFTWARE"));
    ASSERT_TRUE(WriteMinimalHive(root + "/Windows/System32/config/SYSTEM"));
    ASSERT_TRUE(WriteFile(root + "/users/carol/AppData/Local/Temp/t.exe", Sample(4)));
    const std::string carol = root + "/users/carol/NTUSER.DAT", template_ = root + "/users/Default/NTUSER.DAT";
    ASSERT_TRUE(WriteMinimalHive(carol));
    // T and L both resolve to carol's AppData\Local\Temp\t.exe. Keep resolves under %APPDATA%, a
    // different folder where no t.exe exists, so it must survive.
    ASSERT_TRUE(AddValues(carol, kUserRun, {{"T", "%TEMP%\\t.exe", 2}, {"L", "%LOCALAPPDATA%\\Temp\\t.exe", 2},
                                             {"Keep", "%APPDATA%\\t.exe", 2}}));
    // The profile new users get: a value there would start it for each.
    ASSERT_TRUE(WriteMinimalHive(template_));
    // The template's value names C:\Users while the folder on disk is "users", so the match must
    // ignore case.
    ASSERT_TRUE(AddValues(template_, kUserRun, {{"T", "C:\\Users\\carol\\AppData\\Local\\Temp\\t.exe"}}));
    // One link is relative (to Default) and one is absolute (to /ProgramData). Neither may be
    // followed, and each must be named.
    ASSERT_EQ(symlink("Default", (root + "/users/Default User").c_str()), 0);
    ASSERT_EQ(symlink("/ProgramData", (root + "/users/All Users").c_str()), 0);
    RescueRun run = RunRescue({"--remove", root});
    // Code 1 follows from the sample and all three values being removed while nothing infected was
    // left.
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_EQ(ReadValues(carol, kUserRun), (Values{{"Keep", "%APPDATA%\\t.exe"}}));
    // The template profile is cleaned too, so its Run key ends up with no values.
    EXPECT_EQ(ReadValues(template_, kUserRun), Values{});
    EXPECT_TRUE(Has(run.err, "C:\\users\\Default User is a symbolic link; it was not followed")) << run.err;
    EXPECT_TRUE(Has(run.err, "C:\\users\\All Users is a symbolic link; it was not followed")) << run.err;
}

} // namespace
} // namespace scx::rescue_test
