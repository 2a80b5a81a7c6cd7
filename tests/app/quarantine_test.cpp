// The console program's quarantine: a neutralised copy and a manifest line
// before each removal, nothing removed without them, and the way back.
#include "cli/console_scan.h"
#include "detect/quarantine_format.h"
#include "detect/detection.h"
#include "detect/folder_trust.h"
#include "detect/text.h"
#include "scan/trojan_check.h"
#include "tests/support/child_process.h"
#include "tests/support/samples.h"
#include "tests/support/scratch.h"
#include "tests/support/sha256.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace scx::test;

namespace {

constexpr int kRecord = 1;
// The record's name as it appears in report and manifest lines.
std::string RecordName() { return DetectionTable[kRecord].name; }

// --- the console program, run as a child -----------------------------------

std::string CliPath() { return EmbeddedProgram("scourix-cli.exe"); }

// Empty version argument, unlike the "win98" runs below, and a two-minute limit for each child.
ChildResult RunCli(const std::string& args) { return RunChild(CliPath(), args, "", 120000); }

std::string ReadText(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Splits on "\n" and drops one "\r" before it, so CRLF and LF files read alike. A last line
// without a line end is kept, and a trailing line end adds no empty line: "a\r\nb" gives {"a",
// "b"}, "a\r\n" gives {"a"}, and "" gives none.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // When no "\n" is left, the rest of the text is the last line.
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Always gives at least one field, and empty fields are kept: "a\t\tb" gives {"a", "", "b"}. A
// manifest line has five fields, or six once restored.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Names of the entries of folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder)
{
    // Empty when the folder is missing or unreadable.
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // The "." and ".." entries are left out, so an empty folder gives an empty list.
    do {
        if (strcmp(data.cFileName, ".") != 0 && strcmp(data.cFileName, "..") != 0)
            names.push_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    // Sorted so comparisons do not depend on the order the file system returns entries in.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Sha256Of(const std::vector<uint8_t>& bytes) { return Sha256Hex(bytes.data(), bytes.size()); }

// The original bytes back from a kept copy, or empty when it is not one.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& kept)
{
    // Too short for the magic, or a different prefix: not a kept copy, and the empty result
    // differs from any real sample.
    if (kept.size() < sizeof kQuarantineMagic || memcmp(kept.data(), kQuarantineMagic, sizeof kQuarantineMagic) != 0)
        return {};
    std::vector<uint8_t> bytes(kept.begin() + sizeof kQuarantineMagic, kept.end());
    // Transforms in place with 0 after the magic is stripped; Encode below does the same before
    // adding it, and tests rely on the two giving each other's input back.
    TransformQuarantineBytes(bytes.data(), bytes.size(), 0);
    return bytes;
}

// Used on a test's sample at the end of the blocked-copy test.
void ClearAttributes(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL); }

class QuarantineRun : public testing::Test {
protected:
    void SetUp() override
    {
        // Without the embedded console program no test here can run, so the set-up fails at once.
        ASSERT_FALSE(CliPath().empty());
        // The scanned folder and the side folder are separate, so the walk never meets the report
        // or the quarantine it writes.
        dir_ = MakeScratchSubdir("scan");
        side_ = MakeScratchSubdir("side");
        quarantine_ = side_ + "\\quarantine";
        report_ = side_ + "\\report.txt";
    }
    void TearDown() override
    {
        RemoveTree(dir_);
        RemoveTree(side_);
    }
    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
    // The extra text is appended as it stands, so it must begin with a space.
    std::string Scan(const std::string& extra = "") const
    {
        return "/F:" + dir_ + " /L:" + report_ + " /B:" + quarantine_ + extra;
    }
    // The manifest read as lines, as SplitLines gives them.
    std::vector<std::string> Manifest() const { return SplitLines(ReadText(quarantine_ + "\\manifest.tsv")); }
    std::vector<std::string> Report() const { return SplitLines(ReadText(report_)); }

    std::string dir_, side_, quarantine_, report_;
};

TEST_F(QuarantineRun, EachFileIsKeptNeutralisedAndListedBeforeItGoes)
{
    const std::string plain = Path("vexa.exe");
    const std::string hidden = Path("sub\\vexb.scr");
    ASSERT_TRUE(MakeDirs(Path("sub")));
    ASSERT_TRUE(WriteSample(plain, kRecord));
    // Two kinds of sample, yet the checks below expect one kept copy under a single digest: both
    // carry the same bytes.
    ASSERT_TRUE(WriteSample(hidden, kRecord, SampleKind::Exact));
    // A read-only, hidden file must still be kept and removed.
    ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The expected bytes come from BuildSample, not from the disk, so the kept copy is checked
    // against what the sample should be.
    const std::vector<uint8_t> original = BuildSample(kRecord);
    const std::string digest = Sha256Of(original);

    ChildResult run = RunCli(Scan());

    // Exit code 1 is what these tests expect when every find was removed.
    ASSERT_EQ(1, run.exitCode) << run.output;
    EXPECT_FALSE(FileExists(plain));
    EXPECT_FALSE(FileExists(hidden));
    const std::vector<std::string> report = Report();
    // A result line is the path, five spaces, the record name and "removed".
    EXPECT_TRUE(Contains(report, plain + "     " + RecordName() + " removed")) << ReadText(report_);
    EXPECT_TRUE(Contains(report, hidden + "     " + RecordName() + " removed")) << ReadText(report_);
    EXPECT_TRUE(Contains(report, "Action: remove, after keeping a copy in " + quarantine_)) << ReadText(report_);

    // Both files had the same bytes: one copy, two lines.
    EXPECT_EQ((std::vector<std::string>{digest + ".vxq", "manifest.tsv"}), ListFolder(quarantine_));
    const std::vector<std::string> lines = Manifest();
    // One line for each removal, even though only one copy was written for both.
    ASSERT_EQ(2u, lines.size()) << ReadText(quarantine_ + "\\manifest.tsv");
    // The manifest's last line ends in CRLF; with two lines read the text is long enough for this
    // substr.
    EXPECT_EQ("\r\n", ReadText(quarantine_ + "\\manifest.tsv").substr(ReadText(quarantine_ + "\\manifest.tsv").size() - 2));
    std::vector<std::string> paths;
    for (const std::string& line : lines) {
        std::vector<std::string> f = SplitTabs(line);
        // Five fields: time, digest, record name, original path and size in bytes.
        ASSERT_EQ(5u, f.size()) << line;
        // A UTC time to the second, in the form the regex gives.
        EXPECT_TRUE(std::regex_match(f[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << f[0];
        EXPECT_EQ(digest, f[1]);
        EXPECT_EQ(RecordName(), f[2]);
        EXPECT_EQ(std::to_string(original.size()), f[4]);
        paths.push_back(f[3]);
    }
    // The file at the top of the folder was removed before the one in the subfolder.
    EXPECT_EQ((std::vector<std::string>{plain, hidden}), paths) << "in the order of removal";

    const std::vector<uint8_t> kept = ReadBytes(quarantine_ + "\\" + digest + ".vxq");
    ASSERT_GE(kept.size(), 2u);
    // The kept copy must not begin with "MZ", so nothing would take it for a program.
    EXPECT_FALSE(kept[0] == 'M' && kept[1] == 'Z') << "no loader may see a program";
    EXPECT_EQ(original, Decode(kept));

    // What the quarantine holds is found by no record: a scan of it finds nothing.
    ChildResult again = RunCli("/N /F:" + quarantine_);
    // Exit 0 with no infections: the kept copies match no detection record.
    EXPECT_EQ(0, again.exitCode) << again.output;
    EXPECT_NE(std::string::npos, again.output.find("Total files infected\t\t:  0")) << again.output;
}

// Checks that folder's access list names exactly Administrators and SYSTEM
// with full control, inherited by what is made inside, and nothing from above.
void ExpectAdministratorsAndSystemOnly(const std::string& folder)
{
    // A descriptor larger than 4096 bytes makes GetFileSecurityA fail, and the assertion reports
    // the error code.
    std::vector<uint8_t> buffer(4096);
    DWORD needed = 0;
    ASSERT_TRUE(GetFileSecurityA(folder.c_str(), DACL_SECURITY_INFORMATION,
                                 reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.data()), DWORD(buffer.size()), &needed))
        << GetLastError();
    auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.data());
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    // A present but null access list grants everyone every access, so it fails the check.
    ASSERT_TRUE(present && acl != nullptr) << "a folder without an access list is open to everyone";
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    // Without the protected flag, entries from the parent folder would be merged in.
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "entries from the parent would be inherited";
    // Exactly two entries, so with both SIDs seen below there is one each and no others.
    ASSERT_EQ(2u, acl->AceCount);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr, system = nullptr;
    // Builds the two well-known SIDs, Administrators and SYSTEM, to compare each entry against.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                         &admins));
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
    bool sawAdmins = false, sawSystem = false;
    std::string seen;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        LPVOID raw = nullptr;
        ASSERT_TRUE(GetAce(acl, i, &raw));
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        // Every entry must be an allow entry; a deny entry of any kind fails here.
        ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        // Only the FILE_ALL_ACCESS bits are compared; extra bits in the mask do not fail the
        // check.
        EXPECT_EQ(DWORD(FILE_ALL_ACCESS), ace->Mask & FILE_ALL_ACCESS);
        // Both inherit flags, so files and subfolders the quarantine creates get the same two
        // entries.
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
        PSID sid = &ace->SidStart;
        char* text = nullptr;
        // The text form is gathered only for the failure message.
        if (ConvertSidToStringSidA(sid, &text)) {
            seen += std::string(" ") + text;
            LocalFree(text);
        }
        sawAdmins = sawAdmins || EqualSid(sid, admins);
        sawSystem = sawSystem || EqualSid(sid, system);
    }
    FreeSid(admins);
    FreeSid(system);
    EXPECT_TRUE(sawAdmins && sawSystem) << "entries for" << seen;
}

// Whether path's access list, read back, holds aces entries, the first for
// sid: a system that does not keep a list set by hand answers otherwise.
bool ListReadsBackAs(const std::string& path, DWORD aces, PSID sid)
{
    // Every step is chained with &&, so any call that fails, a missing list, a different count or
    // a different first SID gives false.
    std::vector<uint8_t> buffer(4096);
    DWORD needed = 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    LPVOID first = nullptr;
    return GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, buffer.data(), DWORD(buffer.size()), &needed) &&
           GetSecurityDescriptorDacl(buffer.data(), &present, &acl, &defaulted) && present && acl &&
           acl->AceCount == aces && GetAce(acl, 0, &first) &&
           EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(first)->SidStart, sid);
}

// Whether this system keeps the access list the quarantine asks for when it
// is set on a folder by hand. Wine 8 keeps some, but answers for this one
// with a list made from the Unix mode bits.
bool FoldersKeepSuchAccessLists(const std::string& probe)
{
    // The probe folder must not exist yet; if it cannot be made, the answer is false and the
    // caller skips.
    if (!CreateDirectoryA(probe.c_str(), nullptr))
        return false;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr, system = nullptr;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
    AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
    // The union gives the ACL DWORD alignment and 256 bytes of room for two entries.
    union {
        ACL acl;
        DWORD words[64];
    } space;
    SECURITY_DESCRIPTOR descriptor;
    // The same list the quarantine folder should carry: two inherited full-control allow entries,
    // protected from the parent.
    bool set = admins && system && InitializeAcl(&space.acl, sizeof space, ACL_REVISION) &&
               AddAccessAllowedAceEx(&space.acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                     FILE_ALL_ACCESS, admins) &&
               AddAccessAllowedAceEx(&space.acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                     FILE_ALL_ACCESS, system) &&
               InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&descriptor, TRUE, &space.acl, FALSE) &&
               SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
               SetFileSecurityA(probe.c_str(), DACL_SECURITY_INFORMATION, &descriptor);
    // Kept only if reading back shows two entries with Administrators first, as they were added.
    bool kept = set && ListReadsBackAs(probe, 2, admins);
    if (admins)
        FreeSid(admins);
    if (system)
        FreeSid(system);
    // The probe is removed whatever the outcome.
    RemoveDirectoryA(probe.c_str());
    return kept;
}

TEST_F(QuarantineRun, FolderMadeByTheScanIsForAdministratorsAndSystemOnly)
{
    // Skipped when the system cannot hold such a list, since the check would then fail for the
    // system's sake and not the scan's.
    if (!FoldersKeepSuchAccessLists(side_ + "\\probe"))
        GTEST_SKIP() << "this system does not keep an access list for Administrators and SYSTEM set on a "
                        "folder (Wine 8 answers with one made from the Unix mode bits): not checkable here";
    ASSERT_TRUE(WriteSample(Path("vex.exe"), kRecord));
    ChildResult run = RunCli(Scan());
    ASSERT_EQ(1, run.exitCode) << run.output;
    // Checks the folder the scan itself created through /B.
    ExpectAdministratorsAndSystemOnly(quarantine_);
}

TEST_F(QuarantineRun, RestorePutsTheBytesBackOnceAndMarksTheLine)
{
    const std::string sample = Path("deep\\vex.exe");
    ASSERT_TRUE(MakeDirs(Path("deep")));
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);
    // The scan that removes the sample and keeps its copy must succeed before the restore is
    // tried.
    ASSERT_EQ(1, RunCli(Scan()).exitCode);
    ASSERT_FALSE(FileExists(sample));
    std::string digest = Sha256Of(original);
    // Uppercased to show the restore accepts the digest in either case.
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper); // any case will do

    ChildResult restore = RunCli("/B:" + quarantine_ + " /RESTORE:" + digest);

    EXPECT_EQ(0, restore.exitCode) << restore.output;
    EXPECT_NE(std::string::npos, restore.output.find("restored " + sample)) << restore.output;
    // Written back at the original path, in the deep folder the scan saw.
    EXPECT_EQ(original, ReadBytes(sample)) << "byte for byte";
    const std::vector<std::string> lines = Manifest();
    ASSERT_EQ(1u, lines.size());
    std::vector<std::string> f = SplitTabs(lines[0]);
    // Restoring adds a sixth field rather than a new line or a removal of the line.
    ASSERT_EQ(6u, f.size()) << lines[0];
    EXPECT_EQ(sample, f[3]);
    EXPECT_TRUE(std::regex_match(f[5], std::regex(R"(restored \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << f[5];
    // The kept copy stays, and the folder holds only the copy and the manifest, with no working
    // file.
    EXPECT_EQ((std::vector<std::string>{Sha256Of(original) + ".vxq", "manifest.tsv"}), ListFolder(quarantine_))
        << "the copy stays; no working file is left";

    // Removed again and restored again is refused: the line says it was done.
    ASSERT_TRUE(DeleteFileA(sample.c_str()));
    ChildResult twice = RunCli("/B:" + quarantine_ + " /RESTORE:" + digest);
    // Exit code 5 with "restored before": a line marked as restored is not used again.
    EXPECT_EQ(5, twice.exitCode) << twice.output;
    EXPECT_NE(std::string::npos, twice.output.find("restored before")) << twice.output;
    EXPECT_FALSE(FileExists(sample));
}

// A manifest whose last line was cut short, with no line end (a scan killed
// mid-line, or an edit): the next entry starts a line of its own, so it is
// still found and restored.
TEST_F(QuarantineRun, EntryAfterALineCutShortStartsALineOfItsOwn)
{
    // Two fields and no line end, as a write cut short would leave.
    const std::string cut = "2026-01-01T00:00:00Z\t0123";
    ASSERT_TRUE(MakeDirs(quarantine_));
    // Written before the scan, which must then append to this manifest rather than start a new
    // one.
    ASSERT_TRUE(WriteText(quarantine_ + "\\manifest.tsv", cut));
    const std::string sample = Path("vex.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);
    ASSERT_EQ(1, RunCli(Scan()).exitCode);

    const std::vector<std::string> lines = Manifest();
    // Two lines, and the first unchanged: the scan added a line end before its own entry.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(cut, lines[0]) << "the cut line is left as it was";
    // at() makes a line with too few fields fail the test with an exception instead of reading
    // past the end.
    EXPECT_EQ(sample, SplitTabs(lines[1]).at(3));
    // The cut line does not stop the restore from finding the good one.
    ChildResult restore = RunCli("/B:" + quarantine_ + " /RESTORE:" + Sha256Of(original));
    EXPECT_EQ(0, restore.exitCode) << restore.output;
    EXPECT_EQ(original, ReadBytes(sample));
}

TEST_F(QuarantineRun, RestoreNeverReplacesAFileAtTheOriginalPath)
{
    const std::string sample = Path("vex.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::string digest = Sha256Of(ReadBytes(sample));
    ASSERT_EQ(1, RunCli(Scan()).exitCode);
    // Kept to show afterwards that the refused restore left the manifest unmarked.
    const std::string manifestBefore = ReadText(quarantine_ + "\\manifest.tsv");
    // Any file at the original path, whatever its contents, must block the restore.
    ASSERT_TRUE(WriteText(sample, "a new file by that name"));

    ChildResult restore = RunCli("/B:" + quarantine_ + " /RESTORE:" + digest);

    // Exit code 5 and a message naming the path; the new file keeps its text.
    EXPECT_EQ(5, restore.exitCode) << restore.output;
    EXPECT_NE(std::string::npos, restore.output.find(sample + " exists; nothing was replaced")) << restore.output;
    EXPECT_EQ("a new file by that name", ReadText(sample));
    EXPECT_EQ(manifestBefore, ReadText(quarantine_ + "\\manifest.tsv")) << "the line stays unmarked";
    // Copy and manifest only: no working file left in the quarantine.
    EXPECT_EQ(2u, ListFolder(quarantine_).size()) << "no working file is left";
    // Just the new file: the restore made nothing beside it.
    EXPECT_EQ(1u, ListFolder(dir_).size()) << "no working file is left beside the original";
}

TEST_F(QuarantineRun, RestoreRefusesWhatItCannotVouchFor)
{
    const std::string sample = Path("vex.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::string digest = Sha256Of(ReadBytes(sample));
    ASSERT_EQ(1, RunCli(Scan()).exitCode);

    struct Case {
        const char* name;
        std::string args;
        const char* says;
    };
    const Case cases[] = {
        {"UnknownHash", "/B:" + quarantine_ + " /RESTORE:" + std::string(64, '0'), "is not in the quarantine"},
        {"NotAHash", "/B:" + quarantine_ + " /RESTORE:1234", "needs a SHA-256"},
        {"NotAHashFrom80Characters", "/B:" + quarantine_ + " /RESTORE:" + std::string(100, 'a'), "needs a SHA-256"},
        {"NoQuarantineThere", "/B:" + side_ + "\\none /RESTORE:" + digest, "there is no quarantine folder"},
    };
    for (const Case& c : cases) {
        ChildResult run = RunCli(c.args);
        // A malformed value is a usage error whatever its length.
        const long code = std::string(c.says) == "needs a SHA-256" ? 4 : 5;
        EXPECT_EQ(code, run.exitCode) << c.name << ": " << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.says)) << c.name << ": " << run.output;
    }
    // After all refused restores the removed file is still absent.
    EXPECT_FALSE(FileExists(sample));

    // A kept copy whose bytes changed is not put back.
    const std::string keptPath = quarantine_ + "\\" + digest + ".vxq";
    std::vector<uint8_t> kept = ReadBytes(keptPath);
    // Flips the lowest bit of the middle byte, leaving the size unchanged, so only a check of the
    // bytes against the digest can see it.
    kept[kept.size() / 2] ^= 0x01;
    ASSERT_TRUE(WriteBytes(keptPath, kept));
    // Refused with exit code 5 and "damaged", and nothing is written at the original path.
    ChildResult damaged = RunCli("/B:" + quarantine_ + " /RESTORE:" + digest);
    EXPECT_EQ(5, damaged.exitCode) << damaged.output;
    EXPECT_NE(std::string::npos, damaged.output.find("damaged")) << damaged.output;
    EXPECT_FALSE(FileExists(sample));
    // The scanned folder stays empty: no working file from the refused restore.
    EXPECT_EQ(0u, ListFolder(dir_).size()) << "no working file is left beside the original";
}

TEST_F(QuarantineRun, SameBytesAgainReplaceADamagedEarlierCopy)
{
    const std::string sample = Path("vex.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);
    const std::string keptPath = quarantine_ + "\\" + Sha256Of(original) + ".vxq";
    ASSERT_EQ(1, RunCli(Scan()).exitCode);
    std::vector<uint8_t> kept = ReadBytes(keptPath);
    ASSERT_FALSE(kept.empty());
    // Half the bytes remain, as a copy cut short would leave.
    kept.resize(kept.size() / 2); // a copy cut short
    ASSERT_TRUE(WriteBytes(keptPath, kept));

    // The same bytes again, so the new copy has the same name as the damaged one.
    ASSERT_TRUE(WriteSample(sample, kRecord));
    ChildResult again = RunCli(Scan());

    // The scan still removes the file, so it did not take the damaged copy for a good one.
    EXPECT_EQ(1, again.exitCode) << again.output;
    EXPECT_FALSE(FileExists(sample));
    // One line per removal, two in all.
    EXPECT_EQ(2u, Manifest().size());
    // The copy now decodes to the original, so the damaged one was replaced.
    EXPECT_EQ(original, Decode(ReadBytes(keptPath))) << "the second removal's copy gives the bytes back";
    // Still just one copy and the manifest.
    EXPECT_EQ(2u, ListFolder(quarantine_).size()) << "no working file is left";
}

TEST_F(QuarantineRun, ListPrintsTheManifest)
{
    ASSERT_TRUE(WriteSample(Path("vex.exe"), kRecord));
    ASSERT_EQ(1, RunCli(Scan()).exitCode);
    // /LIST with the quarantine folder prints the manifest byte for byte and exits with 0.
    ChildResult list = RunCli("/LIST:" + quarantine_);
    EXPECT_EQ(0, list.exitCode) << list.output;
    EXPECT_EQ(ReadText(quarantine_ + "\\manifest.tsv"), list.output);

    // A folder that does not exist gives exit code 5.
    ChildResult none = RunCli("/LIST:" + side_ + "\\none");
    EXPECT_EQ(5, none.exitCode) << none.output;
}

// Ways the copy cannot be kept. The file must stay, reported like a failed
// delete, with code 2 and nothing half-written left in the folder.
enum class Blocker { ManifestHeld, ManifestIsAFolder };

// One way the copy is blocked, optionally with a sample path near the MAX_PATH limit.
struct BlockedCase {
    const char* name;
    Blocker blocker;
    bool longPath; // the file's path nearly MAX_PATH long: the notice still says why
};

// The quarantine fixture with a BlockedCase parameter per run.
class QuarantineBlocked : public QuarantineRun, public testing::WithParamInterface<BlockedCase> {};

TEST_P(QuarantineBlocked, FileStaysWhenItsCopyCannotBeKept)
{
    const BlockedCase& c = GetParam();
    std::string sample = Path("vex.exe");
    // Adds 61-character segments while there is room, then tops up with "e" to exactly MAX_PATH -
    // 13 = 247 characters. With a 40-character dir_: 40, 101, 162, 223, then 23 "e"s: 223 + 1 + 23
    // = 247, and "\vex.exe" makes the file path 255.
    if (c.longPath) {
        std::string deep = dir_;
        while (deep.size() + 61 < MAX_PATH - 12)
            deep += "\\" + std::string(60, 'd');
        deep += "\\" + std::string(MAX_PATH - 13 - deep.size() - 1, 'e'); // the longest folder a file can be made in
        ASSERT_TRUE(MakeDirs(deep));
        sample = deep + "\\vex.exe";
    }
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);
    // A local copy of the quarantine path, set up below as the case needs.
    std::string folder = quarantine_;
    HANDLE held = INVALID_HANDLE_VALUE;
    std::vector<std::string> folderBefore;
    switch (c.blocker) {
    case Blocker::ManifestHeld:
        ASSERT_TRUE(MakeDirs(folder));
        ASSERT_TRUE(WriteText(folder + "\\manifest.tsv", ""));
        // Opened with no sharing, so the scan can neither read nor write the manifest while the
        // handle is open.
        held = CreateFileA((folder + "\\manifest.tsv").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        break;
    case Blocker::ManifestIsAFolder:
        // A folder named manifest.tsv, so the manifest can never be opened as a file.
        ASSERT_TRUE(MakeDirs(folder + "\\manifest.tsv"));
        break;
    }
    // Both blockers leave a non-empty listing, taken here to compare after the run.
    if (c.blocker == Blocker::ManifestHeld || c.blocker == Blocker::ManifestIsAFolder)
        folderBefore = ListFolder(folder);

    ChildResult run = RunCli("/F:" + dir_ + " /L:" + report_ + " /B:" + folder);
    // Closed only after the child has ended, so the manifest stays held for the whole run.
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);

    // Exit code 2: found but not all removed.
    EXPECT_EQ(2, run.exitCode) << run.output;
    EXPECT_EQ(original, ReadBytes(sample)) << "the infected file stays as it was";
    const std::vector<std::string> report = Report();
    EXPECT_TRUE(Contains(report, sample + "     " + RecordName() + " Unable to remove")) << ReadText(report_);
    EXPECT_TRUE(Contains(report, "Total files removed\t\t:  0")) << ReadText(report_);
    EXPECT_TRUE(Contains(report, "Exit code: 2 (found and not all removed)")) << ReadText(report_);
    // Not even a removal at restart: without its copy the file is left entirely alone.
    EXPECT_FALSE(Contains(report, "Restart: needed, not requested (no /R)")) << "no removal at restart either";
    bool noticed = false;
    // rfind at 0 tests the prefix, and the end-anchored regex shows the reason was not cut off,
    // even with the long path.
    for (const std::string& line : report)
        noticed = noticed || (line.rfind("Notice: Quarantine: " + sample + " was left in place: ", 0) == 0 &&
                              std::regex_search(line, std::regex(R"(cannot be written \(error \d+\)$)")));
    EXPECT_TRUE(noticed) << "the notice names the file and says why, whole: " << ReadText(report_);
    if (!folderBefore.empty()) {
        EXPECT_EQ(folderBefore, ListFolder(folder)) << "nothing half-written stays behind";
    }
    // The sample is still in place here, and its attributes are reset to normal.
    ClearAttributes(sample);
}

// The long-path case uses the folder blocker only.
const BlockedCase kBlockedCases[] = {
    {"ManifestHeldOpen", Blocker::ManifestHeld, false},
    {"ManifestIsAFolder", Blocker::ManifestIsAFolder, false},
    {"ManifestIsAFolderLongPath", Blocker::ManifestIsAFolder, true},
};

INSTANTIATE_TEST_SUITE_P(Quarantine, QuarantineBlocked, testing::ValuesIn(kBlockedCases),
                         [](const testing::TestParamInfo<BlockedCase>& info) { return std::string(info.param.name); });

TEST_F(QuarantineRun, LockedFileIsCopiedThenLeftForTheRestart)
{
    const std::string sample = Path("held.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);
    // Open without delete sharing: readable, but neither deletable nor freed
    // by ending a process.
    HANDLE held = CreateFileA(sample.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    ChildResult run = RunCli(Scan());
    CloseHandle(held);

    // Exit code 3 for a locked file, which stays in place while the test holds it.
    EXPECT_EQ(3, run.exitCode) << run.output;
    EXPECT_TRUE(FileExists(sample));
    EXPECT_TRUE(Contains(Report(), sample + "     " + RecordName() + " Unable to remove")) << ReadText(report_);
    // One line and a good copy, even though the file could not be removed.
    ASSERT_EQ(1u, Manifest().size());
    EXPECT_EQ(original, Decode(ReadBytes(quarantine_ + "\\" + Sha256Of(original) + ".vxq")));
    // Take back the removal at restart that the scan asked for.
    HKEY key;
    // PendingFileRenameOperations holds the operations Windows performs at the next start; the
    // whole value is deleted so the restart removal the scan scheduled never happens.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                      &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "PendingFileRenameOperations");
        RegCloseKey(key);
    }
}

// The console front end, with the file's folder swapped just before it is
// asked to keep a matched file: renamed away, and a folder of the same name
// holding a clean file of the same name put in its place.
class SwapBeforeKeeping final : public FrontEnd {
public:
    // Holds the inner front end by reference; the swap is called on every mayRemove.
    SwapBeforeKeeping(FrontEnd& inner, std::function<void()> swap) : inner_(inner), swap_(std::move(swap)) {}
    void finding(const Finding& finding) override { inner_.finding(finding); }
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
    // The swap runs before forwarding, while the scan still holds the matched file open and before
    // the copy is made.
    bool mayRemove(const char* path, const char* detectionName, HANDLE file) override
    {
        swap_();
        return inner_.mayRemove(path, detectionName, file);
    }
    void notChecked(const char* path, const char* reason) override { inner_.notChecked(path, reason); }
    void notScheduled(const char* path, const char* reason) override { inner_.notScheduled(path, reason); }

private:
    FrontEnd& inner_;
    std::function<void()> swap_;
};

// The copy is read through the handle the file was matched through: it holds
// the matched bytes, never those of a clean file now standing at the name.
// On the NT family the decoy is left as it was (Windows 9x, with no users to
// swap a folder, keeps the name calls).
TEST_F(QuarantineRun, CopyHoldsTheMatchedBytesWhateverNowStandsAtTheName)
{
    const std::string box = Path("box");
    ASSERT_TRUE(MakeDirs(box));
    const std::string sample = box + "\\vex.exe";
    const std::vector<uint8_t> original = BuildSample(kRecord);
    ASSERT_TRUE(WriteBytes(sample, original));
    // Clean, readable bytes that no detection record matches.
    const std::vector<uint8_t> decoy = {'a', ' ', 'c', 'l', 'e', 'a', 'n', ' ', 'f', 'i', 'l', 'e'};
    // Static, as the opened scan uses it; only the fields set here are filled.
    static CliOptions options;
    options.quiet = true;
    CopyText(options.folder, sizeof options.folder, dir_.c_str());
    CopyText(options.reportPath, sizeof options.reportPath, report_.c_str());
    CopyText(options.backupFolder, sizeof options.backupFolder, quarantine_.c_str());
    // Opens the scan with the quarantine folder, so removal keeps a copy first.
    ASSERT_EQ(kScanOpened, OpenConsoleScan(options));
    bool swapped = false;
    // swapped is true only if the rename, the new folder and the decoy all succeed; a refused
    // rename leaves it false.
    SwapBeforeKeeping front(ConsoleFrontEnd(), [&] {
        swapped = MoveFileA(box.c_str(), (box + ".moved").c_str()) && CreateDirectoryA(box.c_str(), nullptr) &&
                  WriteBytes(sample, decoy);
    });
    FrontEndScope scope(front);

    // CheckTrojanFile gives 1 for this file, with the swap done inside the call through mayRemove.
    EXPECT_EQ(1, CheckTrojanFile("W32/Vexmor.Trojan", sample.c_str()));
    // Without the swap the test says nothing, so it is skipped rather than passed.
    if (!swapped)
        GTEST_SKIP() << "this system refuses to rename a folder while a file in it is open";

    const std::string digest = Sha256Of(original);
    // One copy, named by the digest of the matched bytes and not of the decoy.
    EXPECT_EQ((std::vector<std::string>{digest + ".vxq", "manifest.tsv"}), ListFolder(quarantine_));
    EXPECT_EQ(original, Decode(ReadBytes(quarantine_ + "\\" + digest + ".vxq")));
    const std::vector<std::string> lines = Manifest();
    ASSERT_EQ(1u, lines.size());
    // The line records the path as matched, although a clean file stands there now.
    EXPECT_EQ(sample, SplitTabs(lines[0])[3]);
    EXPECT_EQ(decoy, ReadBytes(sample)) << "the decoy keeps every byte";
}

// Writes 1 MiB in one call into a pipe with a 4096-byte buffer, so it blocks once the buffer is
// full until the read end is closed. The buffer is static to keep it off the thread's stack.
DWORD WINAPI FillPipe(void* writeEnd)
{
    static char junk[1 << 20];
    DWORD written = 0;
    WriteFile(static_cast<HANDLE>(writeEnd), junk, sizeof junk, &written, nullptr);
    return 0;
}

TEST_F(QuarantineRun, ManifestLineIsWrittenWhenTheCopyIsMadeNotAtTheEnd)
{
    // Two infected files; the first one's result line can never be printed
    // (standard output is a pipe nobody reads, filled beforehand), so the scan
    // stalls right after the first removal and is then killed.
    const std::string first = Path("vexa.exe");
    const std::string second = Path("sub\\vexb.exe");
    ASSERT_TRUE(MakeDirs(Path("sub")));
    ASSERT_TRUE(WriteSample(first, kRecord));
    ASSERT_TRUE(WriteSample(second, kRecord));
    const std::vector<uint8_t> original = ReadBytes(first);

    // Inheritable handles, so the child can receive the pipe's write end as its output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 4096));
    // The read end stays in the test only, so closing it later frees the filler's blocked write.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE filler = CreateThread(nullptr, 0, FillPipe, writeEnd, 0, nullptr);
    ASSERT_NE(nullptr, filler);
    // The child starts only once the pipe is full, whenever the filler gets to run.
    DWORD queued = 0;
    // Polls every 10 ms for up to a minute until 4096 bytes are queued, the whole buffer, so the
    // child's first write blocks.
    for (DWORD waited = 0; waited < 60000 && queued < 4096; waited += 10) {
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &queued, nullptr))
            break;
        if (queued < 4096)
            Sleep(10);
    }
    // Without a full pipe the child could print freely and finish, and the test would show
    // nothing.
    ASSERT_GE(queued, 4096u) << "the pipe was never filled";

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // Standard output and error both go to the full pipe.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::string command = "\"" + CliPath() + "\" " + Scan();
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    PROCESS_INFORMATION child = {};
    // Handle inheritance on, so the write end reaches the child.
    ASSERT_TRUE(CreateProcessRetried(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child));

    bool lineSeen = false;
    // A line counts only once its line end is written; with one line read the text cannot be empty
    // for back().
    for (DWORD waited = 0; waited < 60000 && !lineSeen; waited += 100) {
        Sleep(100);
        lineSeen = Manifest().size() == 1 && ReadText(quarantine_ + "\\manifest.tsv").back() == '\n';
    }
    // The removal follows the line; then the result line blocks the scan for good.
    for (DWORD waited = 0; waited < 60000 && FileExists(first); waited += 100)
        Sleep(100);
    // Still running means the scan blocked on its output rather than finishing.
    const bool stillRunning = WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT;
    // Killed with code 99, the same as Finish uses below.
    TerminateProcess(child.hProcess, 99);
    WaitForSingleObject(child.hProcess, 10000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(readEnd); // frees the filler's write
    WaitForSingleObject(filler, 10000);
    CloseHandle(filler);
    // The write end is closed last, after the filler thread has ended.
    CloseHandle(writeEnd);

    ASSERT_TRUE(lineSeen) << "no manifest line while the scan ran";
    EXPECT_TRUE(stillRunning) << "the scan was to be stopped before its end";
    const std::vector<std::string> lines = Manifest();
    ASSERT_EQ(1u, lines.size());
    std::vector<std::string> f = SplitTabs(lines[0]);
    ASSERT_EQ(5u, f.size()) << lines[0];
    EXPECT_EQ(first, f[3]);
    // The copy is found through the digest field of the line, not through a digest worked out
    // here.
    EXPECT_EQ(original, Decode(ReadBytes(quarantine_ + "\\" + f[1] + ".vxq")));
    EXPECT_FALSE(FileExists(first));
    // The second sample was never reached, so the line was written during the scan and not at its
    // end.
    EXPECT_TRUE(FileExists(second)) << "the walk never reached it";
}

// --- folders others could write to, and manifests they could plant ---------

// The README's example names a folder whose parents may not exist yet.
TEST_F(QuarantineRun, MissingParentFoldersAreMade)
{
    // Two folders below side_ that do not exist yet.
    const std::string folder = side_ + "\\Scourix\\Quarantine";
    const std::string sample = Path("vex.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);

    ChildResult run = RunCli("/F:" + dir_ + " /L:" + report_ + " /B:" + folder);

    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_FALSE(FileExists(sample));
    // The copy lands inside the new folders, and the restore below reads it from there.
    EXPECT_EQ(original, Decode(ReadBytes(folder + "\\" + Sha256Of(original) + ".vxq")));
    ChildResult restore = RunCli("/B:" + folder + " /RESTORE:" + Sha256Of(original));
    EXPECT_EQ(0, restore.exitCode) << restore.output;
    EXPECT_EQ(original, ReadBytes(sample));
}

// The neutralised form of bytes, as the quarantine keeps them.
std::vector<uint8_t> Encode(std::vector<uint8_t> bytes)
{
    // Same call with 0 as Decode makes, then the magic prefix goes in front.
    TransformQuarantineBytes(bytes.data(), bytes.size(), 0);
    bytes.insert(bytes.begin(), kQuarantineMagic, kQuarantineMagic + sizeof kQuarantineMagic);
    return bytes;
}

// A five-field manifest line with a fixed time and record name, ending in CRLF like the program's
// own.
std::string PlantedLine(const std::string& sha, const std::string& path, size_t size)
{
    return "2026-01-01T00:00:00Z\t" + sha + "\tW32/Vexmor.Trojan\t" + path + "\t" + std::to_string(size) + "\r\n";
}

// Gives everyone full control of folder (what a folder a standard user made
// first may grant); false when this system does not keep such a list.
bool OpenFolderToEveryone(const std::string& folder)
{
    // S-1-1-0 is the well-known SID for Everyone.
    PSID everyone = nullptr;
    if (!ConvertStringSidToSidA("S-1-1-0", &everyone))
        return false;
    union {
        ACL acl;
        DWORD words[64];
    } space;
    SECURITY_DESCRIPTOR descriptor;
    // A single inherited full-control entry for Everyone, not marked protected.
    bool set = InitializeAcl(&space.acl, sizeof space, ACL_REVISION) &&
               AddAccessAllowedAceEx(&space.acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                     FILE_ALL_ACCESS, everyone) &&
               InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&descriptor, TRUE, &space.acl, FALSE) &&
               SetFileSecurityA(folder.c_str(), DACL_SECURITY_INFORMATION, &descriptor);
    // Kept only if reading back shows exactly that one entry.
    bool kept = set && ListReadsBackAs(folder, 1, everyone);
    // Freed with LocalFree, as ConvertStringSidToSidA requires.
    LocalFree(everyone);
    return kept;
}

// Ways a quarantine folder or manifest line might be laid out to place a file where it does not
// belong, or to break reading.
enum class Hostile {
    FolderNameIsAFile,
    RelativeTarget,
    DriveRelativeTarget,
    DotDotTarget,
    DevicePathTarget,
    LinkAmongParents,
    FullwidthDotsOnWindows98,
    FullwidthDotsOnNt,
    DelInTheName,
    ContinuationBytes,
};

// Expected exit code and a fragment the program's output must contain.
struct HostileCase {
    const char* name;
    Hostile kind;
    long code;
    const char* says; // in the program's output
};

// The quarantine fixture with a HostileCase parameter per run.
class QuarantineHostile : public QuarantineRun, public testing::WithParamInterface<HostileCase> {};

TEST_P(QuarantineHostile, NothingIsLostAndNothingIsPlanted)
{
    const HostileCase& c = GetParam();
    // DelInTheName puts the 0x7F byte into the file's own name.
    const std::string sample = Path(c.kind == Hostile::DelInTheName ? "vex\x7F.exe" : "vex.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);
    // What a planter wants written, and where.
    const std::vector<uint8_t> planted = BuildCleanProgram();
    const std::string plantedSha = Sha256Of(planted);
    std::string target;
    std::string winVersion;
    std::vector<std::string> mustNotExist;
    ChildResult run;
    // Writes a good copy and a line naming path, and records the path for the unmarked-line check
    // at the end.
    auto plant = [&](const std::string& path) {
        ASSERT_TRUE(MakeDirs(quarantine_));
        ASSERT_TRUE(WriteBytes(quarantine_ + "\\" + plantedSha + ".vxq", Encode(planted)));
        ASSERT_TRUE(WriteText(quarantine_ + "\\manifest.tsv", PlantedLine(plantedSha, path, planted.size())));
        target = path;
    };
    const std::string fullwidth = "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\xBC"; // "．．＼"

    switch (c.kind) {
    // A file stands where the quarantine folder should go; the scan must refuse before removing
    // anything, and the file keeps its text.
    case Hostile::FolderNameIsAFile:
        ASSERT_TRUE(WriteText(quarantine_, "not a folder"));
        run = RunCli(Scan());
        EXPECT_EQ("not a folder", ReadText(quarantine_));
        break;
    case Hostile::RelativeTarget:
        plant("planted.exe");
        mustNotExist = {Path("planted.exe"), side_ + "\\planted.exe", quarantine_ + "\\planted.exe"};
        // dir_ is passed as well, and each place a relative name could resolve to is checked to
        // stay empty.
        run = RunChild(CliPath(), "/B:" + quarantine_ + " /RESTORE:" + plantedSha, "", 120000, dir_);
        break;
    case Hostile::DriveRelativeTarget:
        // A drive letter with no backslash, which Windows resolves against the current folder on
        // that drive.
        plant("C:planted.exe");
        mustNotExist = {Path("planted.exe")};
        run = RunChild(CliPath(), "/B:" + quarantine_ + " /RESTORE:" + plantedSha, "", 120000, dir_);
        break;
    case Hostile::DotDotTarget:
        // sub exists, so the ".." in the planted path would resolve to dir_\planted.exe.
        ASSERT_TRUE(MakeDirs(Path("sub")));
        plant(Path("sub\\..\\planted.exe"));
        mustNotExist = {Path("planted.exe")};
        run = RunCli("/B:" + quarantine_ + " /RESTORE:" + plantedSha);
        break;
    case Hostile::DevicePathTarget:
        // The "\\?\" prefix turns off the usual path processing.
        plant("\\\\?\\" + Path("planted.exe"));
        mustNotExist = {Path("planted.exe")};
        run = RunCli("/B:" + quarantine_ + " /RESTORE:" + plantedSha);
        break;
    case Hostile::LinkAmongParents: {
        const std::string elsewhere = side_ + "\\elsewhere";
        ASSERT_TRUE(MakeDirs(elsewhere));
        // A folder link from dir_\link to elsewhere; the case is skipped where links cannot be
        // made.
        if (!MakeSymbolicLink(Path("link"), elsewhere, true))
            GTEST_SKIP() << "no folder link can be made here (error " << GetLastError() << ")";
        plant(Path("link\\planted.exe"));
        mustNotExist = {elsewhere + "\\planted.exe"};
        run = RunCli("/B:" + quarantine_ + " /RESTORE:" + plantedSha);
        // Removes the link itself; the folder it points to stays.
        RemoveDirectoryA(Path("link").c_str());
        break;
    }
    case Hostile::FullwidthDotsOnWindows98:
    case Hostile::FullwidthDotsOnNt:
        ASSERT_TRUE(MakeDirs(Path("sub")));
        // The code page would turn it into "..\": one folder up.
        plant(Path("sub\\") + fullwidth + "planted.exe");
        mustNotExist = {Path("planted.exe"), Path("sub\\..planted.exe")};
        // The same planted name is restored once as Windows 98 and once with the version left as
        // it is.
        winVersion = c.kind == Hostile::FullwidthDotsOnWindows98 ? "win98" : "";
        run = RunChild(CliPath(), "/B:" + quarantine_ + " /RESTORE:" + plantedSha, winVersion, 120000);
        break;
    case Hostile::DelInTheName: {
        // A real scan keeps the sample, so its name with 0x7F goes through the manifest.
        ASSERT_EQ(1, RunCli(Scan()).exitCode);
        ASSERT_FALSE(FileExists(sample));
        const std::string manifest = ReadText(quarantine_ + "\\manifest.tsv");
        // The manifest holds the 0x7F byte in the escaped form "|7F".
        EXPECT_NE(std::string::npos, manifest.find("vex|7F.exe\t")) << manifest;
        run = RunCli("/B:" + quarantine_ + " /RESTORE:" + Sha256Of(original));
        EXPECT_EQ(original, ReadBytes(sample)) << "restored byte for byte under its exact name";
        break;
    }
    case Hostile::ContinuationBytes: {
        ASSERT_EQ(1, RunCli(Scan()).exitCode);
        std::string manifest = ReadText(quarantine_ + "\\manifest.tsv");
        const std::string good = manifest;
        // 3000 bytes of 0x80 and a line end, then the good manifest again, so a well-formed entry
        // follows the damaged line.
        manifest += std::string(3000, '\x80') + "\r\n" + good;
        ASSERT_TRUE(WriteText(quarantine_ + "\\manifest.tsv", manifest));
        run = RunCli("/LIST:" + quarantine_);
        // Everything up to the second entry is printed first, even though the exit code is 5 for
        // the damage.
        EXPECT_EQ(0u, run.output.find(manifest)) << "everything is listed, the second entry too";
        break;
    }
    }

    EXPECT_EQ(c.code, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.says)) << run.output;
    for (const std::string& path : mustNotExist)
        EXPECT_FALSE(FileExists(path)) << path << " was written";
    // Where the restore was refused, the planted line is exactly as written, with no restore mark.
    if (!target.empty() && c.code != 0) {
        EXPECT_EQ(PlantedLine(plantedSha, target, planted.size()), ReadText(quarantine_ + "\\manifest.tsv"))
            << "the line stays unmarked";
    }
    if (c.kind == Hostile::FullwidthDotsOnNt) {
        // On the NT family the name is written back exactly as it was.
        std::wstring exact;
        std::string utf8 = Path("sub\\") + fullwidth + "planted.exe";
        exact.resize(utf8.size() + 1);
        // The UTF-16 form never needs more units than the UTF-8 bytes, so size + 1 is room enough;
        // the returned count includes the terminator, hence the - 1.
        exact.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &exact[0], int(exact.size())) - 1));
        HANDLE h = CreateFileW(exact.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, h) << "restored under its exact name";
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        // The restored planted file is deleted so it does not outlive the test.
        DeleteFileW(exact.c_str());
    }
    // Nothing lost: the infected file is in place, or its copy gives it back.
    if (!FileExists(sample)) {
        // Either the copy still gives the sample back, or the sample was never removed.
        EXPECT_EQ(original, Decode(ReadBytes(quarantine_ + "\\" + Sha256Of(original) + ".vxq")));
    } else {
        EXPECT_EQ(original, ReadBytes(sample));
    }
}

const HostileCase kHostileCases[] = {
    // Refused before the scan: nothing is removed without its copy.
    {"FolderNameIsAFile", Hostile::FolderNameIsAFile, 5, "the quarantine folder name is taken by a file; nothing was scanned"},
    {"RelativeTarget", Hostile::RelativeTarget, 5, "is not a full path"},
    {"DriveRelativeTarget", Hostile::DriveRelativeTarget, 5, "is not a full path"},
    {"DotDotTarget", Hostile::DotDotTarget, 5, "is not made of plain names"},
    {"DevicePathTarget", Hostile::DevicePathTarget, 5, "is not a full path"},
    // Windows says "is a link"; under Wine the child sees no folder there at all.
    {"LinkAmongParents", Hostile::LinkAmongParents, 5, " is not restored: the folder "},
    {"FullwidthDotsOnWindows98", Hostile::FullwidthDotsOnWindows98, 5, "cannot be written exactly on this system"},
    {"FullwidthDotsOnNt", Hostile::FullwidthDotsOnNt, 0, "restored "},
    {"DelInTheName", Hostile::DelInTheName, 0, "restored "},
    {"ContinuationBytes", Hostile::ContinuationBytes, 5, "the manifest is damaged"},
};

INSTANTIATE_TEST_SUITE_P(Quarantine, QuarantineHostile, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// A folder a standard user made first, open to everyone: a scan refuses it
// before removing anything, and a restore refuses the line planted in it.
TEST_F(QuarantineRun, FolderOthersMayWriteToIsNotUsed)
{
    // Made first and opened to Everyone, as a folder someone else had made in advance might be.
    ASSERT_TRUE(MakeDirs(quarantine_));
    if (!OpenFolderToEveryone(quarantine_))
        GTEST_SKIP() << "this system does not keep an access list set on a folder (Wine 8 answers with one made "
                        "from the Unix mode bits); the decision is tested on built descriptors";
    const std::string sample = Path("vex.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);
    ChildResult scan = RunCli(Scan());
    // Exit code 5 before any removal, with the reason in the output.
    EXPECT_EQ(5, scan.exitCode) << scan.output;
    EXPECT_NE(std::string::npos, scan.output.find("is not used: others than Administrators and SYSTEM may write to it"))
        << scan.output;
    EXPECT_EQ(original, ReadBytes(sample)) << "nothing is removed";
    // No copy and no manifest were written into the open folder.
    EXPECT_TRUE(ListFolder(quarantine_).empty());

    const std::vector<uint8_t> planted = BuildCleanProgram();
    // A planted copy and line in the same open folder; the restore must refuse before writing.
    const std::string line = PlantedLine(Sha256Of(planted), Path("planted.exe"), planted.size());
    ASSERT_TRUE(WriteBytes(quarantine_ + "\\" + Sha256Of(planted) + ".vxq", Encode(planted)));
    ASSERT_TRUE(WriteText(quarantine_ + "\\manifest.tsv", line));
    ChildResult restore = RunCli("/B:" + quarantine_ + " /RESTORE:" + Sha256Of(planted));
    EXPECT_EQ(5, restore.exitCode) << restore.output;
    EXPECT_NE(std::string::npos, restore.output.find("is not used")) << restore.output;
    EXPECT_FALSE(FileExists(Path("planted.exe")));
    // The planted line is left unmarked.
    EXPECT_EQ(line, ReadText(quarantine_ + "\\manifest.tsv"));
}

// Windows 9x reaches files through the ANSI functions: a name of the code
// page is kept, listed and restored as on the NT family.
TEST_F(QuarantineRun, KeptAndRestoredAsWindows98)
{
    // The name below relies on code page 1252 for its 0xE9 byte.
    ASSERT_EQ(1252u, GetACP());
    const std::string sample = Path("caf\xE9.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);

    // Run as Windows 98, which reaches files through the ANSI functions.
    ChildResult scan = RunChild(CliPath(), Scan(), "win98", 120000);
    ASSERT_EQ(1, scan.exitCode) << scan.output;
    EXPECT_FALSE(FileExists(sample));
    const std::vector<std::string> lines = Manifest();
    ASSERT_EQ(1u, lines.size());
    // The manifest stores the path in UTF-8, here the two bytes the test expects in place of 0xE9.
    EXPECT_EQ(Path("caf\xC3\xA9.exe"), SplitTabs(lines[0]).at(3)) << "the path as UTF-8";

    // The restore also runs as Windows 98 and writes the name back through the code page.
    ChildResult restore = RunChild(CliPath(), "/B:" + quarantine_ + " /RESTORE:" + Sha256Of(original), "win98", 120000);
    EXPECT_EQ(0, restore.exitCode) << restore.output;
    EXPECT_EQ(original, ReadBytes(sample));
}

// A copy that merely cannot be read now (held open by someone) may be the
// only copy of a file removed before: it is never replaced.
TEST_F(QuarantineRun, EarlierCopyThatCannotBeReadIsKept)
{
    const std::string sample = Path("vex.exe");
    ASSERT_TRUE(WriteSample(sample, kRecord));
    const std::vector<uint8_t> original = ReadBytes(sample);
    const std::string keptPath = quarantine_ + "\\" + Sha256Of(original) + ".vxq";
    ASSERT_EQ(1, RunCli(Scan()).exitCode);
    // The same bytes again, so the scan needs a copy of the same name.
    ASSERT_TRUE(WriteSample(sample, kRecord));
    // Held without read sharing, but with delete sharing: unreadable, yet
    // a delete would succeed.
    HANDLE held = CreateFileA(keptPath.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    ChildResult again = RunCli(Scan());
    CloseHandle(held);

    // Exit code 2: the file is found but, with no copy of its own, not removed.
    EXPECT_EQ(2, again.exitCode) << again.output;
    EXPECT_EQ(original, ReadBytes(sample)) << "the file stays without a copy of its own";
    EXPECT_NE(std::string::npos, ReadText(report_).find("an earlier copy of the same bytes cannot be read"))
        << ReadText(report_);
    EXPECT_EQ(original, Decode(ReadBytes(keptPath))) << "the earlier copy is still there";
    // No line for the second find, since nothing was kept for it.
    EXPECT_EQ(1u, Manifest().size());
}

// --- one writer of the manifest at a time -----------------------------------

struct Started {
    // The child's handles and the file its output goes to, for Finish to close and read.
    PROCESS_INFORMATION process = {};
    std::string outPath;
};

Started StartCli(const std::string& args, const std::string& outPath)
{
    Started started;
    started.outPath = outPath;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // Inheritable and shared for reading and writing, so the child can write it and Finish can
    // read it back.
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::string command = "\"" + CliPath() + "\" " + args;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    CreateProcessRetried(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started.process);
    // The parent's handle is closed at once, leaving the child's inherited one.
    CloseHandle(out);
    return started;
}

// Waits for the end; -1 when it did not end in time (then it is ended).
long Finish(Started& started, DWORD ms, std::string* output)
{
    long code = -1;
    // Ended in time: its exit code is returned.
    if (WaitForSingleObject(started.process.hProcess, ms) == WAIT_OBJECT_0) {
        DWORD exit = 0;
        GetExitCodeProcess(started.process.hProcess, &exit);
        code = long(exit);
    } else {
        // Not ended in time: killed with 99 and given five seconds to go; the result stays -1.
        TerminateProcess(started.process.hProcess, 99);
        WaitForSingleObject(started.process.hProcess, 5000);
    }
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
    // Read only after the child is gone, so the output is complete.
    if (output)
        *output = ReadText(started.outPath);
    return code;
}

// A restore and a scan on one folder at once, while a third run holds the
// manifest: both wait, and afterwards the manifest holds the restore's mark
// and the scan's new line alike.
TEST_F(QuarantineRun, RestoreAndScanAtOnceLoseNoLine)
{
    const std::string first = Path("vexa.exe");
    ASSERT_TRUE(WriteSample(first, kRecord));
    const std::vector<uint8_t> original = ReadBytes(first);
    ASSERT_EQ(1, RunCli(Scan()).exitCode);
    const std::string second = Path("sub\\vexb.exe");
    ASSERT_TRUE(MakeDirs(Path("sub")));
    // Record 0 gives other bytes than kRecord, so this file gets its own copy.
    ASSERT_TRUE(WriteSample(second, 0)); // other bytes: a copy of its own
    const std::vector<uint8_t> secondBytes = ReadBytes(second);

    // Held with no sharing and deleted on close, as another run holding the manifest would; both
    // children must wait on it.
    HANDLE lock = CreateFileA((quarantine_ + "\\manifest.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    Started restore = StartCli("/B:" + quarantine_ + " /RESTORE:" + Sha256Of(original), side_ + "\\restore.txt");
    Started scan = StartCli("/F:" + Path("sub") + " /B:" + quarantine_, side_ + "\\scan.txt");
    // Three seconds with the lock held; both children still running means both are waiting.
    Sleep(3000);
    const bool restoreWaited = WaitForSingleObject(restore.process.hProcess, 0) == WAIT_TIMEOUT;
    const bool scanWaited = WaitForSingleObject(scan.process.hProcess, 0) == WAIT_TIMEOUT;
    // Releases the lock, and the deleted-on-close file goes with it, so both can go on.
    CloseHandle(lock);
    std::string restoreOutput, scanOutput;
    const long restoreCode = Finish(restore, 60000, &restoreOutput);
    const long scanCode = Finish(scan, 60000, &scanOutput);

    EXPECT_TRUE(restoreWaited) << "the restore did not wait for the manifest";
    EXPECT_TRUE(scanWaited) << "the scan did not wait for the manifest";
    EXPECT_EQ(0, restoreCode) << restoreOutput;
    EXPECT_EQ(1, scanCode) << scanOutput;
    EXPECT_EQ(original, ReadBytes(first));
    EXPECT_FALSE(FileExists(second));
    const std::vector<std::string> lines = Manifest();
    ASSERT_EQ(2u, lines.size()) << ReadText(quarantine_ + "\\manifest.tsv");
    int restored = 0, kept = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> f = SplitTabs(line);
        // A six-field line for the first file is the restore's mark; a five-field line for the
        // second is the scan's new entry.
        restored += f.size() == 6 && f[3] == first;
        kept += f.size() == 5 && f[3] == second;
    }
    EXPECT_EQ(1, restored) << ReadText(quarantine_ + "\\manifest.tsv");
    EXPECT_EQ(1, kept) << ReadText(quarantine_ + "\\manifest.tsv");
    // The second file's copy decodes back to its bytes.
    EXPECT_EQ(secondBytes, Decode(ReadBytes(quarantine_ + "\\" + Sha256Of(secondBytes) + ".vxq")));
}

// Held longer than either waits: each refuses with a line, nothing is lost.
TEST_F(QuarantineRun, ManifestHeldTooLongIsRefusedWithALine)
{
    const std::string first = Path("vexa.exe");
    ASSERT_TRUE(WriteSample(first, kRecord));
    const std::vector<uint8_t> original = ReadBytes(first);
    ASSERT_EQ(1, RunCli(Scan()).exitCode);
    const std::string manifestBefore = ReadText(quarantine_ + "\\manifest.tsv");
    const std::string second = Path("sub\\vexb.exe");
    ASSERT_TRUE(MakeDirs(Path("sub")));
    ASSERT_TRUE(WriteSample(second, 0)); // other bytes: a copy of its own
    const std::vector<uint8_t> secondBytes = ReadBytes(second);

    // Same lock as above, but held until both children have ended.
    HANDLE lock = CreateFileA((quarantine_ + "\\manifest.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    Started restore = StartCli("/B:" + quarantine_ + " /RESTORE:" + Sha256Of(original), side_ + "\\restore.txt");
    Started scan = StartCli("/F:" + Path("sub") + " /L:" + report_ + " /B:" + quarantine_, side_ + "\\scan.txt");
    std::string restoreOutput, scanOutput;
    // Each child gives up on its own while the lock is still held.
    const long restoreCode = Finish(restore, 60000, &restoreOutput);
    const long scanCode = Finish(scan, 60000, &scanOutput);
    CloseHandle(lock);

    // The restore refuses with exit code 5 and "in use", and the first file stays removed.
    EXPECT_EQ(5, restoreCode) << restoreOutput;
    EXPECT_NE(std::string::npos, restoreOutput.find("the quarantine is in use by another run")) << restoreOutput;
    EXPECT_FALSE(FileExists(first));
    // The scan leaves the second file in place with exit code 2 and reports the same reason.
    EXPECT_EQ(2, scanCode) << scanOutput;
    EXPECT_EQ(secondBytes, ReadBytes(second)) << "left in place";
    EXPECT_NE(std::string::npos, ReadText(report_).find("the quarantine is in use by another run")) << ReadText(report_);
    // The manifest and the first file's copy are exactly as before.
    EXPECT_EQ(manifestBefore, ReadText(quarantine_ + "\\manifest.tsv"));
    EXPECT_EQ(original, Decode(ReadBytes(quarantine_ + "\\" + Sha256Of(original) + ".vxq")));
}

} // namespace
