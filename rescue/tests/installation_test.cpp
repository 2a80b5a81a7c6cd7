// A planted Windows installation on the file systems users scan: an XP
// installation on the build folder's file system and on an NTFS image
// mounted with ntfs-3g, a Windows 98 one on a FAT32 image. Samples under
// Cyrillic and Chinese names, in the recycler, in System Volume Information,
// at the end of a 530-character path and with the read-only, hidden and
// system attributes; near misses beside them; the trojan's Run values in
// both views of SOFTWARE and in two users' hives, its service in two
// control sets. Afterwards no file, value or service of the trojan is left,
// everything else is as it was, byte for byte and attribute for attribute,
// and the volume checks sound.
#include "rescue/rescue.h"
#include "rescue/tests/hive_fixture.h"
#include "rescue/tests/rescue_fixture.h"
#include "rescue/tests/volume_fixture.h"

#include "detect/quarantine_format.h"
#include "detect/detection.h"
#include "tests/support/mail_samples.h"
#include "tests/support/sample_bytes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

namespace scx::rescue_test {
namespace {

using scx::test::BuildSample;
using scx::test::SampleKind;
using scx::test::SampleMachine;
using Values = std::map<std::string, std::string>;

constexpr uint32_t kReadOnly = 1, kHidden = 2, kSystem = 4, kArchive = 0x20;
const char kRun[] = "Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunServices[] = "Microsoft\\Windows\\CurrentVersion\\RunServices";
const char kRun32[] = "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kUserRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRegistryLine = "System Registry     W32/Vexmor.Trojan removed";

std::vector<uint8_t> Sample(int record, SampleKind kind = SampleKind::Exact)
{
    return BuildSample(record, kind, SampleMachine::I386);
}

// Ten names of 52 characters: a path of some 530.
std::string LongFolder()
{
    std::string path = "docs";
    for (int i = 0; i < 10; ++i)
        path += "/" + std::string(50, char('a' + i)) + std::to_string(10 + i);
    return path;
}

struct Planted {
    std::string path;   // below ROOT
    int record;
};

std::string WindowsPath(const std::string& relative)
{
    std::string out = "C:\\" + relative;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string Line(const Planted& p, const char* outcome)
{
    return WindowsPath(p.path) + "     " + DetectionTable[p.record].name + " " + outcome;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every entry below root as DescribeTree gives it, with the NTFS security
// descriptor and DOS attributes where the file system keeps them.
std::map<std::string, std::string> Describe(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const std::string& line : DescribeTree(root)) {
        const std::string relative = line.substr(0, line.find(" type "));
        std::string entry = line;
        const std::string path = relative == "." ? root : root + "/" + relative;
        for (const char* name : {"system.ntfs_attrib_be", "system.ntfs_acl"}) {
            char value[4096];
            const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
            if (n >= 0)
                entry += std::string(" ") + name + "=" + HexOf(std::string(value, size_t(n)));
        }
        out[relative] = entry;
    }
    return out;
}

// What Describe says of an entry's NTFS attributes and security descriptor.
std::string WindowsAttributes(const std::string& described)
{
    const size_t at = described.find(" system.");
    return at == std::string::npos ? std::string() : described.substr(at);
}

struct Variant {
    const char* name;
    bool ntfs;
};

void PrintTo(const Variant& variant, std::ostream* os) { *os << variant.name; }

class PlantedInstallation : public ScratchTest, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        volume = dir + "/volume";
        if (GetParam().ntfs) {
            std::string why;
            if (!ntfs.Mount(dir + "/ntfs.img", volume, why))
                GTEST_SKIP() << why;
        } else {
            MakeFolders(volume);
        }
        root = volume + "/root";
        Plant();
    }
    void TearDown() override
    {
        ntfs.Unmount();
        ScratchTest::TearDown();
    }

    void File(const std::string& relative, const std::vector<uint8_t>& bytes, uint32_t attributes = 0)
    {
        const size_t slash = relative.rfind('/');
        if (slash != std::string::npos)
            MakeFolders(root + "/" + relative.substr(0, slash));
        ASSERT_TRUE(WriteFile(root + "/" + relative, bytes)) << relative;
        if (attributes == 0)
            return;
        if (GetParam().ntfs) {
            ASSERT_TRUE(SetNtfsAttributes(root + "/" + relative, attributes)) << relative;
        } else if (attributes & kReadOnly) {
            ASSERT_EQ(chmod((root + "/" + relative).c_str(), 0444), 0);
        }
    }

    void Plant()
    {
        infected = {
            {"Program Files/\xE5\xBA\x94\xE7\x94\xA8/\xE7\x97\x85\xE6\xAF\x92.exe", 0},  // 应用/病毒.exe
            {"WINDOWS/system32/vexsvc.exe", 1},
            {"Documents and Settings/bob/Application Data/\xD0\xB2\xD0\xB8\xD1\x80\xD1\x83\xD1\x81.exe", 2}, // вирус.exe
            {"RECYCLER/S-1-5-21-1004/Dc1.exe", 3},
            {"System Volume Information/_restore{1A2B}/RP1/A0001234.exe", 4},
            {LongFolder() + "/x.exe", 5},
        };
        for (const Planted& p : infected)
            File(p.path, Sample(p.record), p.record == 1 ? kReadOnly | kHidden | kSystem : 0);
        // Near misses, and files of the system's own with attributes of their own.
        File("docs/near_longer.exe", Sample(1, SampleKind::LongerByOne));
        File("docs/NEAR_PATTERN.EXE", Sample(1, SampleKind::PatternByteChanged), kReadOnly);
        File("WINDOWS/system32/near_distance.exe", Sample(4, SampleKind::WrongDistance), kHidden | kSystem);
        File("WINDOWS/system32/kept.dll", std::vector<uint8_t>(4096, 0x90), kHidden | kSystem | kArchive);
        File("WINDOWS/system32/drivers/etc/hosts", std::vector<uint8_t>{'1', '2', '7', '.', '0', '.', '0', '.', '1', '\n'});

        const std::string config = root + "/WINDOWS/system32/config";
        software = config + "/software";
        system = config + "/SYSTEM";
        alice = root + "/Documents and Settings/\xD0\x90\xD0\xBB\xD0\xB8\xD1\x81\xD0\xB0/NTUSER.DAT"; // Алиса
        bob = root + "/Documents and Settings/bob/ntuser.dat";
        MakeFolders(config);
        MakeFolders(alice.substr(0, alice.rfind('/')));
        MakeFolders(root + "/Documents and Settings/All Users");
        // The hives are made in the scratch folder and copied in, as files
        // are on a disk.
        const std::string made = dir + "/hive";
        auto install = [&](const std::string& to) {
            ASSERT_TRUE(WriteFile(to, ReadFile(made)));
            unlink(made.c_str());
        };
        ASSERT_TRUE(WriteMinimalHive(made));
        ASSERT_TRUE(AddValues(made, kRun, {{"Vex", "C:\\WINDOWS\\system32\\vexsvc.exe /s"},
                                           {"Keep", "C:\\Program Files\\Good\\good.exe"}}));
        ASSERT_TRUE(AddValues(made, kRun32, {{"App", "\"C:\\Program Files\\\xE5\xBA\x94\xE7\x94\xA8\\"
                                                     "\xE7\x97\x85\xE6\xAF\x92.exe\""},
                                             {"Keep32", "notepad.exe"}}));
        ASSERT_TRUE(AddValues(made, kRunServices, {{"Bare", "vexsvc.exe"}, {"Keep", "spool.exe"}}));
        install(software);

        ASSERT_TRUE(WriteMinimalHive(made));
        for (const char* set : {"ControlSet001", "ControlSet002"}) {
            const std::string services = std::string(set) + "\\Services\\";
            ASSERT_TRUE(AddValues(made, services + "vexsvc",
                                  {{"ImagePath", "\\SystemRoot\\system32\\vexsvc.exe", 2}, {"Start", "", 4, {2, 0, 0, 0}}}));
            ASSERT_TRUE(AddValues(made, services + "vexsvc\\Enum", {{"0", "Root\\LEGACY_VEXSVC\\0000"}}));
            ASSERT_TRUE(AddValues(made, services + "Spooler", {{"ImagePath", "%SystemRoot%\\system32\\spoolsv.exe", 2}}));
        }
        ASSERT_TRUE(AddValues(made, "ControlSet001\\Services\\Dc1", {{"ImagePath", "C:\\Program Files\\Good\\dc1.exe"}}));
        ASSERT_TRUE(AddValues(made, "Select", {{"Current", "", 4, {1, 0, 0, 0}}}));
        install(system);

        ASSERT_TRUE(WriteMinimalHive(made));
        ASSERT_TRUE(AddValues(made, kUserRun, {{"Vex", "c:\\windows\\system32\\VEXSVC.EXE"}, {"Keep", "ctfmon.exe"}}));
        install(alice);
        ASSERT_TRUE(WriteMinimalHive(made));
        ASSERT_TRUE(AddValues(made, kUserRun, {{"V", "%APPDATA%\\\xD0\xB2\xD0\xB8\xD1\x80\xD1\x83\xD1\x81.exe", 2},
                                               {"Keep", "ctfmon.exe"}}));
        install(bob);
        // A user's hive is hidden; the new one must be too.
        if (GetParam().ntfs) {
            ASSERT_TRUE(SetNtfsAttributes(alice, kHidden | kSystem | kArchive));
        }

        hives = {software, system, alice, bob};
        for (const std::string& hive : hives) {
            original[hive] = ReadFile(hive);
            keys[hive] = ListKeys(hive);
        }
        before = Describe(root);
    }

    // Unmounts the NTFS image and checks it as Windows' chkdsk would be
    // asked to; mounts it again after.
    void CheckVolumeSound(const char* when)
    {
        if (!GetParam().ntfs)
            return;
        ntfs.Unmount();
        RescueRun check = RunProgram({FindProgram("ntfsfix"), "-n", dir + "/ntfs.img"});
        EXPECT_EQ(check.code, 0) << when << ": " << check.out << check.err;
        std::string why;
        ASSERT_TRUE(ntfs.Mount(dir + "/ntfs.img", volume, why, false)) << why;
    }

    NtfsVolume ntfs;
    std::string volume, root, software, system, alice, bob;
    std::vector<Planted> infected;
    std::vector<std::string> hives;
    std::map<std::string, std::vector<uint8_t>> original;
    std::map<std::string, std::vector<std::string>> keys;
    std::map<std::string, std::string> before;
};

TEST_P(PlantedInstallation, ComesOutWithNothingOfTheTrojanLeftAndAllElseAsItWas)
{
    const bool quarantine = !qdir.empty();
    if (!quarantine)
        std::cout << "(removed without a quarantine, and not restored: " << qdirWhy << ")\n";
    const std::string q = qdir + "/q";
    RescueRun run = RunRescue(quarantine ? std::vector<std::string>{"--quarantine", q, root}
                                         : std::vector<std::string>{"--remove", root});
    EXPECT_EQ(run.code, 1) << run.out << run.err;

    // Each sample once, then the registry's lines: 3 in SOFTWARE, 2 services, 1 for each user.
    std::multiset<std::string> lines, expected;
    for (const std::string& line : ResultLines(run))
        lines.insert(line);
    for (const Planted& p : infected)
        expected.insert(Line(p, "removed"));
    for (int i = 0; i < 3 + 2 + 1 + 1; ++i)
        expected.insert(kRegistryLine);
    EXPECT_EQ(lines, expected) << run.out << run.err;

    // Not one value or service of the trojan is left, nor anything else gone.
    EXPECT_EQ(ReadValues(software, kRun), (Values{{"Keep", "C:\\Program Files\\Good\\good.exe"}}));
    EXPECT_EQ(ReadValues(software, kRun32), (Values{{"Keep32", "notepad.exe"}}));
    EXPECT_EQ(ReadValues(software, kRunServices), (Values{{"Keep", "spool.exe"}}));
    std::vector<std::string> systemKeys = keys[system];
    systemKeys.erase(std::remove_if(systemKeys.begin(), systemKeys.end(),
                                    [](const std::string& k) { return k.find("\\Services\\vexsvc") != std::string::npos; }),
                     systemKeys.end());
    EXPECT_EQ(ListKeys(system), systemKeys);
    EXPECT_EQ(ReadValues(system, "ControlSet001\\Services\\Dc1"),
              (Values{{"ImagePath", "C:\\Program Files\\Good\\dc1.exe"}}));
    EXPECT_EQ(ReadValues(alice, kUserRun), (Values{{"Keep", "ctfmon.exe"}}));
    EXPECT_EQ(ReadValues(bob, kUserRun), (Values{{"Keep", "ctfmon.exe"}}));
    for (const std::string& hive : hives) {
        EXPECT_EQ(ListKeys(hive).size(), hive == system ? systemKeys.size() : keys[hive].size()) << hive;
        EXPECT_EQ(ReadFile(hive + ".scourix-backup"), original[hive]) << hive;
    }

    // Everything else as it was; each hive keeps its attributes and
    // security descriptor.
    std::map<std::string, std::string> expectedTree = before, now = Describe(root);
    for (const Planted& p : infected)
        expectedTree.erase(p.path);
    for (const std::string& hive : hives) {
        const std::string relative = hive.substr(root.size() + 1);
        EXPECT_EQ(WindowsAttributes(before[relative]), WindowsAttributes(now[relative])) << relative;
        expectedTree.erase(relative);
        now.erase(relative);
        now.erase(relative + ".scourix-backup");
    }
    EXPECT_EQ(now, expectedTree);
    CheckVolumeSound("after the removal");

    if (!quarantine)
        return;
    // Every copy restores byte for byte.
    std::vector<uint8_t> manifest = ReadFile(q + "/manifest.tsv");
    const std::string text(manifest.begin(), manifest.end());
    size_t restored = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        ManifestEntry entry;
        ASSERT_TRUE(ParseManifestLine(text.data() + start, end - start, entry));
        RescueRun restore = RunRescue({"--restore", entry.sha256, "--quarantine", q, root});
        EXPECT_EQ(restore.code, 0) << restore.err;
        ++restored;
        start = end + 2;
    }
    EXPECT_EQ(restored, infected.size());
    for (const Planted& p : infected)
        EXPECT_EQ(ReadFile(root + "/" + p.path), Sample(p.record)) << p.path;
    CheckVolumeSound("after the restore");
}

INSTANTIATE_TEST_SUITE_P(OnEveryVolume, PlantedInstallation,
                         ::testing::Values(Variant{"build_folder", false}, Variant{"ntfs3g", true}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// A Windows 98 installation on FAT32, as it was written there: filled with
// mtools, scanned through a FAT driver, checked with mtools and fsck.fat.
class Windows98OnFat32 : public ScratchTest {};

TEST_F(Windows98OnFat32, LosesTheTrojansFilesAndNothingElse)
{
    FatVolume fat;
    std::string why;
    if (!fat.Make(dir + "/fat32.img", why))
        GTEST_SKIP() << why;
    const std::string sample = dir + "/sample", near = dir + "/near", kept = dir + "/kept", hosts = dir + "/hosts";
    ASSERT_TRUE(WriteFile(near, Sample(1, SampleKind::PatternByteChanged)));
    ASSERT_TRUE(WriteFile(kept, std::vector<uint8_t>(2048, 0x5A)));
    ASSERT_TRUE(WriteText(hosts, scx::test::MailFileWith(3000, 200, std::string(scx::test::kMailPattern,
                                                                                  scx::test::kMailPatternLength))));
    for (const char* folder : {"::/WINDOWS", "::/WINDOWS/SYSTEM", "::/Program Files", "::/Program Files/App",
                               "::/My Documents"})
        ASSERT_TRUE(fat.Tool({"mmd", "-i", "IMAGE", folder}));
    // Written by mtools as Windows 98 writes them: short names alone in
    // upper case, long names where needed.
    const struct {
        const char* path;
        int record;
    } samples[] = {{"::/WINDOWS/SYSTEM/VEXSVC.EXE", 1},
                   {"::/Program Files/App/Tool.exe", 0},
                   {"::/My Documents/\xD0\xB2\xD0\xB8\xD1\x80\xD1\x83\xD1\x81.exe", 2}};
    for (const auto& s : samples) {
        ASSERT_TRUE(WriteFile(sample, Sample(s.record)));
        ASSERT_TRUE(fat.Tool({"mcopy", "-i", "IMAGE", sample, s.path}));
    }
    ASSERT_TRUE(fat.Tool({"mattrib", "-i", "IMAGE", "+r", "+h", "+s", "::/WINDOWS/SYSTEM/VEXSVC.EXE"}));
    ASSERT_TRUE(fat.Tool({"mcopy", "-i", "IMAGE", near, "::/My Documents/near.exe"}));
    ASSERT_TRUE(fat.Tool({"mcopy", "-i", "IMAGE", hosts, "::/WINDOWS/HOSTS"}));
    for (const char* file : {"::/WINDOWS/SYSTEM.DAT", "::/WINDOWS/USER.DAT", "::/WINDOWS/KEPT.SYS"})
        ASSERT_TRUE(fat.Tool({"mcopy", "-i", "IMAGE", kept, file}));
    ASSERT_TRUE(fat.Tool({"mattrib", "-i", "IMAGE", "+h", "+s", "::/WINDOWS/KEPT.SYS"}));
    std::string attributesBefore;
    ASSERT_TRUE(fat.Tool({"mattrib", "-i", "IMAGE", "-/", "::/"}, &attributesBefore));

    const std::string point = dir + "/volume";
    if (!fat.Mount(point, why))
        GTEST_SKIP() << why;
    std::cout << "(FAT32 mounted with " << fat.how() << ")\n";
    const std::map<std::string, std::string> before = Describe(point);
    // The shown names are the driver's: found by their bytes.
    std::set<std::string> expected, gone;
    for (const std::string& file : ListTree(point)) {
        const std::vector<uint8_t> bytes = ReadFile(point + "/" + file);
        for (const auto& s : samples) {
            if (bytes == Sample(s.record)) {
                expected.insert(WindowsPath(file) + "     " + DetectionTable[s.record].name + " removed");
                gone.insert(file);
            }
        }
        if (bytes == ReadFile(hosts)) {
            expected.insert(WindowsPath(file) + "     W32/Nyxem.Worm removed");
            gone.insert(file);
        }
    }
    ASSERT_EQ(gone.size(), 4u) << "the FAT driver shows what mtools wrote";
    RescueRun run = RunRescue({"--remove", point});
    const std::vector<std::string> shown = ResultLines(run);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), expected) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "Registry: not cleaned (no NT registry hive")) << run.out;
    // The files went; a Windows 98 registry is not edited: not all removed.
    EXPECT_EQ(run.code, 2) << run.out << run.err;
    std::map<std::string, std::string> expectedTree = before;
    for (const std::string& file : gone)
        expectedTree.erase(file);
    EXPECT_EQ(Describe(point), expectedTree);

    fat.Unmount();
    RescueRun check = RunProgram({FindProgram("fsck.fat"), "-n", fat.image()});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    // Attributes of what is left, as the FAT itself holds them.
    std::string attributesAfter;
    ASSERT_TRUE(fat.Tool({"mattrib", "-i", "IMAGE", "-/", "::/"}, &attributesAfter));
    std::string expectedAttributes;
    for (size_t start = 0; start < attributesBefore.size();) {
        size_t end = attributesBefore.find('\n', start);
        end = end == std::string::npos ? attributesBefore.size() : end + 1;
        const std::string line = attributesBefore.substr(start, end - start);
        bool removed = Has(line, "::/WINDOWS/HOSTS\n");
        for (const auto& s : samples)
            removed = removed || Has(line, std::string(s.path) + "\n");
        if (!removed)
            expectedAttributes += line;
        start = end;
    }
    EXPECT_EQ(attributesAfter, expectedAttributes);
}

} // namespace
} // namespace scx::rescue_test
