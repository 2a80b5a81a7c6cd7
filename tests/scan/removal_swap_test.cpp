// A folder swapped between the match and the removal: when the scan asks
// whether it may remove a matched file, this front end renames the file's
// folder away and puts a folder of the same name in its place, holding a
// clean file of the same name. The NT family removes through the handle the
// file was matched through, so the clean decoy is never touched. Windows 9x
// has no other users who could swap a folder, and removes by the name.
//
// What happens to the matched file itself differs: Windows deletes it
// wherever its folder went, while Wine carries out a deletion through a
// handle at its close, by the name the file had when it was opened and only
// if that name still leads to it, so under Wine it survives in the moved
// folder. The cases assert what holds on both: the decoy, and the report.
#include "platform/platform_probe.h"
#include "scan/mail_scan.h"
#include "tests/scan/engine_fixture.h"
#include "tests/support/mail_samples.h"
#include "tests/support/system_requests.h"

#include <string>
#include <vector>

using namespace scx::test;

namespace {

const char kFamily[] = "W32/Vexmor.Trojan";
const char kMailName[] = "W32/Nyxem.Worm";
constexpr int kRecord = 5;

enum class Check { TrojanFile, ForcedRemoval, MailAttachment };

struct SwapCase {
    const char* name;
    Check check;
    DWORD attributes; // of the matched file and the decoy
};

const SwapCase kSwapCases[] = {
    {"FileCheck", Check::TrojanFile, FILE_ATTRIBUTE_NORMAL},
    {"ReadOnlyFile", Check::TrojanFile, FILE_ATTRIBUTE_READONLY},
    {"ReadOnlyHiddenSystemFile", Check::TrojanFile,
     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    // The memory stage's second pass over a running trojan's image.
    {"ForcedRemoval", Check::ForcedRemoval, FILE_ATTRIBUTE_NORMAL},
    {"MailAttachment", Check::MailAttachment, FILE_ATTRIBUTE_NORMAL},
};

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class RemovalSwap : public EngineTest, public ::testing::WithParamInterface<SwapCase> {
protected:
    // Renames box away and puts a folder of the same name in its place that
    // holds decoy under fileName.
    bool Swap(const std::string& box, const std::string& fileName, DWORD attributes)
    {
        const std::string decoy = box + "\\" + fileName;
        swapped_ = MoveFileA(box.c_str(), moved_.c_str()) && CreateDirectoryA(box.c_str(), nullptr) &&
                   WriteBytes(decoy, decoy_) && SetFileAttributesA(decoy.c_str(), attributes);
        swapError_ = swapped_ ? 0 : GetLastError();
        decoyAttributes_ = GetFileAttributesA(decoy.c_str());
        return swapped_;
    }
    void TearDown() override
    {
        for (const std::string& folder : {box_, moved_}) {
            const std::string file = folder + "\\vex.exe";
            SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        EngineTest::TearDown();
    }

    const std::vector<uint8_t> decoy_ = Bytes("a clean file of the user's, of the same name");
    std::string box_, moved_;
    bool swapped_ = false;
    DWORD swapError_ = 0;
    DWORD decoyAttributes_ = 0;
};

TEST_P(RemovalSwap, DecoyPutInTheFoldersPlaceIsUntouched)
{
    const SwapCase& c = GetParam();
    box_ = Path("box");
    moved_ = Path("box.moved");
    ASSERT_TRUE(MakeDirs(box_));
    const std::string path = box_ + "\\vex.exe";
    const bool mail = c.check == Check::MailAttachment;
    const std::vector<uint8_t> matched = mail ? Bytes(MailFileWith(2500, 800, kMailPattern)) : BuildSample(kRecord);
    ASSERT_TRUE(WriteBytes(path, matched));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
    frontEnd().DecideRemoval([&](const std::string&, const std::string&) { return Swap(box_, "vex.exe", c.attributes); });
    const std::vector<std::string> pendingBefore = PendingRenameEntries();

    std::vector<std::string> expected;
    switch (c.check) {
    case Check::TrojanFile:
        EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));
        expected = {RemovedLine(path, RecordName(kRecord))};
        break;
    case Check::ForcedRemoval:
        ScanState.forcedAction = kActionDelete;
        EXPECT_EQ(0, CheckTrojanFile(kFamily, path.c_str()));
        expected = {"System Memory    W32/Vexmor.Trojan removed", RemovedLine(path, kFamily)};
        break;
    case Check::MailAttachment:
        EXPECT_EQ(1, ScanMailAttachment(kFamily, path.c_str()));
        expected = {RemovedLine(path, kMailName)};
        break;
    }
    if (!swapped_)
        GTEST_SKIP() << "this system refuses to rename a folder while a file in it is open (error " << swapError_
                     << "): the removal's own handle rules the swap out";

    ASSERT_EQ(1u, frontEnd().removalsAsked().size());
    EXPECT_EQ(expected, lines());
    EXPECT_EQ(pendingBefore, PendingRenameEntries()) << "nothing is left for the next start";
    if (GetPlatformCode() == 4) {
        // The name decides on Windows 9x: the very swap the NT family
        // withstands reaches the decoy there.
        EXPECT_FALSE(FileExists(path));
        EXPECT_EQ(matched, ReadBytes(moved_ + "\\vex.exe"));
        return;
    }
    EXPECT_EQ(decoy_, ReadBytes(path)) << "the decoy keeps every byte";
    EXPECT_EQ(decoyAttributes_, GetFileAttributesA(path.c_str())) << "and its attributes";
    // Gone on Windows; under Wine still there, unchanged.
    if (FileExists(moved_ + "\\vex.exe")) {
        EXPECT_EQ(matched, ReadBytes(moved_ + "\\vex.exe"));
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, RemovalSwap, ::testing::ValuesIn(kSwapCases),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

// A link at the name is not followed, by the match or by the removal: what
// it leads to is met under its own name.
class LinkAtTheName : public EngineTest {};

TEST_F(LinkAtTheName, IsNotMatched)
{
    if (GetPlatformCode() == 4)
        GTEST_SKIP() << "Windows 9x has no links";
    const std::string target = Path("target.exe");
    ASSERT_TRUE(WriteSample(target, kRecord));
    const std::string link = Path("link.exe");
    if (!MakeSymbolicLink(link, target, false) || GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no file link can be made here (Wine makes none)";
    EXPECT_EQ(0, CheckTrojanFile(kFamily, link.c_str()));
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(FileExists(target));
    ASSERT_EQ(1u, frontEnd().notCheckedFiles().size());
    EXPECT_EQ("a link, not followed", frontEnd().notCheckedFiles()[0].second);
}

} // namespace
