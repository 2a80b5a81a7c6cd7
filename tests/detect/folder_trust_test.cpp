// Which folders may hold a file that is removed at the next start, and the
// folders above it: decided from security descriptors written here in the
// system's own descriptor language, shaped like the ones Windows gives its
// folders.
#include "detect/folder_trust.h"
#include "tests/support/guarded_buffer.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

using namespace scx::test;

namespace {

std::vector<uint8_t> Descriptor(const std::string& sddl)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, &size))
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(sd);
    std::vector<uint8_t> out(bytes, bytes + size);
    LocalFree(sd);
    return out;
}

std::vector<uint8_t> Sid(const char* text)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(text, &sid))
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(sid);
    std::vector<uint8_t> out(bytes, bytes + GetLengthSid(sid));
    LocalFree(sid);
    return out;
}

const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char kRunner[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

// "TI" stands for TrustedInstaller in the texts below; folder rights are
// given in hexadecimal where the language's letters are those of the
// directory service (0x2 add a file, 0x4 add a folder, 0x40 delete a child).
std::string Sddl(std::string text)
{
    for (size_t at = text.find("TI"); at != std::string::npos; at = text.find("TI"))
        text.replace(at, 2, kTrustedInstaller);
    return text;
}

struct Case {
    const char* name;
    const char* sddl;
    FolderTrust holdsFile;  // as the folder of the file itself
    FolderTrust above;      // as a folder above it
};

const Case kCases[] = {
    // The root of a system drive: every user may add folders there and owns
    // what he makes, yet renames nothing that is already there.
    {"SystemDriveRoot",
     "O:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;0x4;;;AU)",
     FolderTrust::kOthersMayWrite, FolderTrust::kTrusted},
    {"SystemFolder",
     "O:TID:PAI(A;;FA;;;TI)(A;CIIO;GA;;;TI)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)"
     "(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)",
     FolderTrust::kTrusted, FolderTrust::kTrusted},
    {"ProgramFilesOfAdministrators", "O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)",
     FolderTrust::kTrusted, FolderTrust::kTrusted},
    // A shared data folder: users may add files and folders, not rename
    // what others made.
    {"UsersMayAddFilesAndFolders", "O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x1200af;;;BU)",
     FolderTrust::kOthersMayWrite, FolderTrust::kTrusted},
    {"UsersMayWriteGenerically", "O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", FolderTrust::kOthersMayWrite,
     FolderTrust::kTrusted},
    {"UsersMayDeleteChildren", "O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)", FolderTrust::kOthersMayWrite,
     FolderTrust::kOthersMayWrite},
    {"UsersMayDeleteTheFolder", "O:BAD:(A;;FA;;;BA)(A;;SD;;;BU)", FolderTrust::kOthersMayWrite,
     FolderTrust::kOthersMayWrite},
    {"UsersMayChangeTheList", "O:BAD:(A;;FA;;;BA)(A;;WD;;;BU)", FolderTrust::kOthersMayWrite,
     FolderTrust::kOthersMayWrite},
    {"UsersMayTakeOwnership", "O:BAD:(A;;FA;;;BA)(A;;WO;;;BU)", FolderTrust::kOthersMayWrite,
     FolderTrust::kOthersMayWrite},
    {"EveryoneGenericAll", "O:BAD:(A;;FA;;;BA)(A;;GA;;;WD)", FolderTrust::kOthersMayWrite,
     FolderTrust::kOthersMayWrite},
    // Denying entries are not weighed: the allowing one counts all the same.
    {"DenyBeforeAllow", "O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)(A;;0x40;;;BU)", FolderTrust::kOthersMayWrite,
     FolderTrust::kOthersMayWrite},
    // Only what is made later gets these: the path that exists does not.
    {"UsersModifyWhatIsMadeLater", "O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;0x1301bf;;;BU)", FolderTrust::kTrusted,
     FolderTrust::kTrusted},
    {"OwnedByAUser", "O:BUD:(A;OICI;FA;;;BA)", FolderTrust::kOwnerNotTrusted, FolderTrust::kOwnerNotTrusted},
    {"ProfileOfTheRunner",
     "O:S-1-5-21-1004336348-1177238915-682003330-1001D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
     "(A;OICI;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001)",
     FolderTrust::kOwnerNotTrusted, FolderTrust::kOwnerNotTrusted},
    {"NoOwner", "D:(A;OICI;FA;;;BA)", FolderTrust::kOwnerNotTrusted, FolderTrust::kOwnerNotTrusted},
    {"NoAccessList", "O:BA", FolderTrust::kNoAccessList, FolderTrust::kNoAccessList},
};

TEST(FolderTrustForRemoval, EachFolderOfThePathIsJudgedForItsPlace)
{
    for (const Case& c : kCases) {
        const std::vector<uint8_t> d = Descriptor(Sddl(c.sddl));
        ASSERT_FALSE(d.empty()) << c.name << ": the system does not read " << c.sddl;
        EXPECT_EQ(int(c.holdsFile), int(JudgeFolder(d.data(), d.size(), FolderRole::kHoldsRemovedFile, nullptr, 0)))
            << c.name;
        EXPECT_EQ(int(c.above), int(JudgeFolder(d.data(), d.size(), FolderRole::kAboveRemovedFile, nullptr, 0)))
            << c.name;
        // Cut anywhere, a descriptor never passes (read inside a guard page).
        for (size_t n = 0; n < d.size(); ++n) {
            GuardedBuffer cut(std::vector<uint8_t>(d.begin(), d.begin() + n));
            ASSERT_NE(int(FolderTrust::kTrusted),
                      int(JudgeFolder(cut.data(), cut.size(), FolderRole::kAboveRemovedFile, nullptr, 0)))
                << c.name << " cut at " << n;
        }
    }
}

// TrustedInstaller owns the system's folders; the quarantine never asked for
// it, and the account running the program counts only where the caller
// names it.
TEST(FolderTrustForRemoval, OwnersTrustedByRole)
{
    const std::vector<uint8_t> installer = Descriptor(Sddl("O:TID:(A;OICI;FA;;;TI)(A;OICI;FA;;;BA)"));
    const std::vector<uint8_t> runnersOwn =
        Descriptor(std::string("O:") + kRunner + "D:(A;OICI;FA;;;BA)(A;OICI;FA;;;" + kRunner + ")");
    const std::vector<uint8_t> runner = Sid(kRunner);
    ASSERT_FALSE(installer.empty() || runnersOwn.empty() || runner.empty());

    EXPECT_EQ(int(FolderTrust::kTrusted),
              int(JudgeFolder(installer.data(), installer.size(), FolderRole::kHoldsRemovedFile, nullptr, 0)));
    EXPECT_EQ(int(FolderTrust::kOwnerNotTrusted),
              int(JudgeFolder(installer.data(), installer.size(), FolderRole::kHoldsOurFiles, nullptr, 0)));
    EXPECT_EQ(int(FolderTrust::kTrusted), int(JudgeFolder(runnersOwn.data(), runnersOwn.size(),
                                                          FolderRole::kHoldsRemovedFile, runner.data(), runner.size())));
    EXPECT_EQ(int(FolderTrust::kOwnerNotTrusted),
              int(JudgeFolder(runnersOwn.data(), runnersOwn.size(), FolderRole::kHoldsRemovedFile, nullptr, 0)));

    EXPECT_TRUE(DescriptorOwnerIs(runnersOwn.data(), runnersOwn.size(), runner.data(), runner.size()));
    EXPECT_FALSE(DescriptorOwnerIs(installer.data(), installer.size(), runner.data(), runner.size()));
    EXPECT_FALSE(DescriptorOwnerIs(runnersOwn.data(), 10, runner.data(), runner.size())) << "cut short";
}

// Which existing folder may hold the quarantine, from descriptors built with
// the system's own calls.

// A self-relative descriptor built with the system's own calls.
struct DescriptorShape {
    const char* owner;      // string SID, or null for none
    bool dacl;              // false: no access list at all
    struct Entry {
        const char* sid;
        DWORD mask;
        BYTE flags;
        bool deny;
    };
    std::vector<Entry> entries;
};

std::vector<uint8_t> BuildDescriptor(const DescriptorShape& shape)
{
    std::vector<PSID> sids;
    auto sid = [&](const char* text) {
        PSID s = nullptr;
        ConvertStringSidToSidA(text, &s);
        sids.push_back(s);
        return s;
    };
    union {
        ACL acl;
        DWORD words[512];
    } space;
    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    if (shape.owner)
        SetSecurityDescriptorOwner(&absolute, sid(shape.owner), FALSE);
    if (shape.dacl) {
        InitializeAcl(&space.acl, sizeof space, ACL_REVISION);
        for (const DescriptorShape::Entry& e : shape.entries) {
            if (e.deny)
                AddAccessDeniedAceEx(&space.acl, ACL_REVISION, e.flags, e.mask, sid(e.sid));
            else
                AddAccessAllowedAceEx(&space.acl, ACL_REVISION, e.flags, e.mask, sid(e.sid));
        }
        SetSecurityDescriptorDacl(&absolute, TRUE, &space.acl, FALSE);
    }
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    if (!MakeSelfRelativeSD(&absolute, bytes.data(), &size))
        bytes.clear();
    for (PSID s : sids)
        LocalFree(s);
    return bytes;
}

constexpr const char* kAdmins = "S-1-5-32-544";
constexpr const char* kSystemSid = "S-1-5-18";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kCreatorOwner = "S-1-3-0";
constexpr BYTE kInheritBoth = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

struct TrustCase {
    const char* name;
    DescriptorShape shape;
    FolderTrust expected;
};

TEST(QuarantineFolderTrust, OnlyAFolderNoOneElseMayWriteIsUsed)
{
    const DescriptorShape::Entry adminsFull = {kAdmins, FILE_ALL_ACCESS, kInheritBoth, false};
    const DescriptorShape::Entry systemFull = {kSystemSid, FILE_ALL_ACCESS, kInheritBoth, false};
    const TrustCase cases[] = {
        {"MadeByTheScan", {kAdmins, true, {adminsFull, systemFull}}, FolderTrust::kTrusted},
        {"OwnedBySystem", {kSystemSid, true, {adminsFull, systemFull}}, FolderTrust::kTrusted},
        {"OwnedByTheRunner", {kRunner, true, {{kRunner, FILE_ALL_ACCESS, 0, false}}}, FolderTrust::kTrusted},
        {"UsersMayRead", {kAdmins, true, {adminsFull, {kUsers, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, kInheritBoth, false}}}, FolderTrust::kTrusted},
        {"CreatorOwnerForWhatIsMadeInside", {kAdmins, true, {adminsFull, {kCreatorOwner, GENERIC_ALL, kInheritBoth | INHERIT_ONLY_ACE, false}}}, FolderTrust::kTrusted},
        {"OwnedByAUser", {kUsers, true, {adminsFull, systemFull}}, FolderTrust::kOwnerNotTrusted},
        {"OwnedByAnotherAccount", {"S-1-5-21-1-2-3-1002", true, {adminsFull}}, FolderTrust::kOwnerNotTrusted},
        {"NoOwner", {nullptr, true, {adminsFull}}, FolderTrust::kOwnerNotTrusted},
        {"NoAccessList", {kAdmins, false, {}}, FolderTrust::kNoAccessList},
        {"UsersMayAddFiles", {kAdmins, true, {adminsFull, {kUsers, FILE_ADD_FILE, 0, false}}}, FolderTrust::kOthersMayWrite},
        {"UsersMayAddFolders", {kAdmins, true, {adminsFull, {kUsers, FILE_ADD_SUBDIRECTORY, 0, false}}}, FolderTrust::kOthersMayWrite},
        {"UsersMayDeleteCopies", {kAdmins, true, {adminsFull, {kUsers, FILE_DELETE_CHILD, 0, false}}}, FolderTrust::kOthersMayWrite},
        {"UsersMayChangeTheList", {kAdmins, true, {adminsFull, {kUsers, WRITE_DAC, 0, false}}}, FolderTrust::kOthersMayWrite},
        {"EveryoneGenericWrite", {kAdmins, true, {adminsFull, {kEveryone, GENERIC_WRITE, 0, false}}}, FolderTrust::kOthersMayWrite},
        {"UsersWriteWhatIsMadeInside", {kAdmins, true, {adminsFull, {kUsers, FILE_GENERIC_WRITE, kInheritBoth | INHERIT_ONLY_ACE, false}}}, FolderTrust::kOthersMayWrite},
        {"CreatorOwnerOnTheFolderItself", {kAdmins, true, {adminsFull, {kCreatorOwner, GENERIC_ALL, 0, false}}}, FolderTrust::kOthersMayWrite},
        // Denying entries are not weighed: the allowing one counts all the same.
        {"DenyBeforeAllow", {kAdmins, true, {{kUsers, FILE_ALL_ACCESS, 0, true}, adminsFull, {kUsers, FILE_ADD_FILE, 0, false}}}, FolderTrust::kOthersMayWrite},
    };
    for (const TrustCase& c : cases) {
        std::vector<uint8_t> descriptor = BuildDescriptor(c.shape);
        ASSERT_FALSE(descriptor.empty()) << c.name;
        PSID runner = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidA(kRunner, &runner));
        EXPECT_EQ(int(c.expected), int(JudgeFolder(descriptor.data(), descriptor.size(), FolderRole::kHoldsOurFiles,
                                                   static_cast<uint8_t*>(runner), GetLengthSid(runner))))
            << c.name;
        // Without a runner, only Administrators and SYSTEM own trusted folders.
        if (std::string(c.name) == "OwnedByTheRunner") {
            EXPECT_EQ(int(FolderTrust::kOwnerNotTrusted),
                      int(JudgeFolder(descriptor.data(), descriptor.size(), FolderRole::kHoldsOurFiles, nullptr, 0)));
        }
        // Cut anywhere, a descriptor never passes (read inside a guard page).
        if (c.expected == FolderTrust::kTrusted) {
            for (size_t n = 0; n < descriptor.size(); ++n) {
                GuardedBuffer cut(std::vector<uint8_t>(descriptor.begin(), descriptor.begin() + n));
                EXPECT_NE(int(FolderTrust::kTrusted),
                          int(JudgeFolder(cut.data(), cut.size(), FolderRole::kHoldsOurFiles, static_cast<uint8_t*>(runner),
                                                    GetLengthSid(runner))))
                    << c.name << " cut at " << n;
            }
        }
        LocalFree(runner);
    }
}

} // namespace
