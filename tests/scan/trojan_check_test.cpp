// The trojan file check: every record's sample is found with its own name and
// removed, near misses and malformed files are left alone without a line, and
// each action mode does and reports what it should.
#include "detect/pe_match.h"
#include "detect/text.h"
#include "platform/platform_probe.h"
#include "tests/scan/engine_fixture.h"

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <functional>

using namespace scx::test;

namespace {

// The family name handed to every check; the forced-action tests below expect it, rather than the
// record's own name, in the "System Memory" line and in the line for the removed image.
const char kFamily[] = "W32/Vexmor.Trojan";

// Both helpers copy the value in the machine's byte order, which on x86 Windows is the
// little-endian order PE header fields use. The caller must make sure at + 2 or at + 4 fits in the
// vector.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

// GoogleTest names allow letters, digits and '_' only.
std::string NameToken(const std::string& detection)
{
    // Keeps only what follows the first '.', because find returns npos when there is no dot and
    // npos + 1 wraps to 0, giving the whole name. Every character that is not a letter or digit
    // becomes '_', so "W32/Vexmor.Xb.Trojan" gives "Xb_Trojan".
    std::string out;
    for (char c : detection.substr(detection.find('.') + 1))
        out += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::string RecordCaseName(int record)
{
    // The record index comes first, so two records whose names give the same token still get
    // distinct test names.
    return "R" + std::to_string(record) + "_" + NameToken(RecordName(record));
}

} // namespace

class TrojanCheck : public EngineTest {};

// --- Every record -----------------------------------------------------------

// Both machines' samples: a 64-bit test program runs PE32+ stand-ins, and
// the check must find them exactly as it finds the PE32 ones.
class RecordSample : public EngineTest,
                     public ::testing::WithParamInterface<std::tuple<int, SampleMachine>> {};

// One exact sample per record and machine. The check must return 1, print exactly one removal line
// naming that record, delete the file, count it once as infected and once as removed, and leave
// the current file path empty afterwards.
TEST_P(RecordSample, IsFoundWithItsOwnNameAndRemoved)
{
    const auto [record, machine] = GetParam();
    const std::string path = Path("sample.exe");
    ASSERT_TRUE(WriteSample(path, record, SampleKind::Exact, machine));

    EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));

    EXPECT_EQ(std::vector<std::string>{RemovedLine(path, RecordName(record))}, lines());
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(1, ScanState.filesInfected);
    EXPECT_EQ(1, ScanState.filesRemoved);
    EXPECT_STREQ(RecordName(record).c_str(), ScanState.detectedName);
    EXPECT_STREQ("", ScanState.currentFilePath);
}

// Every record index from 0 up to kDetectionRecordCount, crossed with both machines, makes two
// cases per record.
INSTANTIATE_TEST_SUITE_P(Records, RecordSample,
                         ::testing::Combine(::testing::Range(0, kDetectionRecordCount),
                                            ::testing::Values(SampleMachine::I386, SampleMachine::Amd64)),
                         [](const auto& info) {
                             return RecordCaseName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == SampleMachine::I386 ? "_PE32" : "_PE32plus");
                         });

namespace {
std::string NearMissName(int record, SampleKind kind)
{
    // Indexed by the SampleKind value, so this list must follow the enumerators' order. "Exact"
    // keeps the others at their indexes even though NearMiss never uses it.
    static const char* const kKinds[] = {"Exact", "LongerByOne", "ShorterByOne", "PatternByteChanged",
                                         "NoPeSignature", "TwentyOneSections", "WrongDistance"};
    return RecordCaseName(record) + "_" + kKinds[int(kind)];
}
} // namespace

class NearMiss : public EngineTest,
                 public ::testing::WithParamInterface<std::tuple<int, SampleKind>> {};

// Each near miss must return 0, print nothing, keep the file and leave the infected count at zero.
TEST_P(NearMiss, IsNotDetectedAndWritesNoLine)
{
    const auto [record, kind] = GetParam();
    const std::string path = Path("near.exe");
    ASSERT_TRUE(WriteSample(path, record, kind));

    EXPECT_EQ(0, CheckTrojanFile(kFamily, path.c_str()));

    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(0, ScanState.filesInfected);
    EXPECT_STREQ("", ScanState.currentFilePath);
}

// Exact is left out because it is the one kind that matches. Every other kind is tried against
// every record.
INSTANTIATE_TEST_SUITE_P(
    Records, NearMiss,
    ::testing::Combine(::testing::Range(0, kDetectionRecordCount),
                       ::testing::Values(SampleKind::LongerByOne, SampleKind::ShorterByOne,
                                         SampleKind::PatternByteChanged, SampleKind::NoPeSignature,
                                         SampleKind::TwentyOneSections, SampleKind::WrongDistance)),
    [](const auto& info) { return NearMissName(std::get<0>(info.param), std::get<1>(info.param)); });

// --- Malformed files ----------------------------------------------------------

namespace {

// Every bad file that starts from a real sample is built from this record, so its size is the one
// the check looks for.
constexpr int kSmallRecord = 1; // 8425 bytes
// Offset of the sample's PE signature. The NumberOfSections field sits 6 bytes after it: 4
// signature bytes, then the 2-byte Machine field.
constexpr uint32_t kSamplePeAt = 0x40;

struct BadFile {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
};

std::vector<uint8_t> SampleWith(const std::function<void(std::vector<uint8_t>&)>& change)
{
    std::vector<uint8_t> b = BuildSample(kSmallRecord);
    change(b);
    return b;
}

const BadFile kBadFiles[] = {
    {"EmptyFile", [] { return std::vector<uint8_t>(); }},
    {"TextAtARecordSize",
     [] {
         // Plain text exactly as long as the record, with a newline as every 80th byte (index 79,
         // 159, ...), so only the size matches.
         std::vector<uint8_t> b(size_t(DetectionTable[kSmallRecord].size), 'a');
         for (size_t i = 79; i < b.size(); i += 80)
             b[i] = '\n';
         return b;
     }},
    {"DosProgramWithoutPeHeader",
     [] {
         // Has "MZ", but the header pointer at 0x3C is 0. The PE header would then be read at
         // offset 0, where "MZ" stands instead of "PE\0\0". The filler bytes only pad the file to
         // the record size.
         std::vector<uint8_t> b(size_t(DetectionTable[kSmallRecord].size), 0x90);
         b[0] = 'M';
         b[1] = 'Z';
         Put32(b, 0x3C, 0);
         return b;
     }},
    {"PeHeaderPointerBeyondTheEnd", [] { return SampleWith([](auto& b) { Put32(b, 0x3C, 0xFFF0); }); }},
    {"FileEndsInsideTheDosHeader", [] { return std::vector<uint8_t>{'M', 'Z', 0, 0, 0, 0, 0, 0}; }},
    {"TwentyOneSections", [] { return BuildSample(kSmallRecord, SampleKind::TwentyOneSections); }},
    {"SixtyFiveThousandSections", [] { return SampleWith([](auto& b) { Put16(b, kSamplePeAt + 6, 0xFFFF); }); }},
    {"SectionTableRunsPastTheEnd",
     [] {
         // The headers moved to the file's tail, where 248 bytes still fit
         // but the twenty section entries do not.
         return SampleWith([](auto& b) {
             // 8425 bytes minus 260 leaves 12 bytes after the 248 copied header bytes. Twenty
             // 40-byte section entries need 800, so the table runs past the end.
             const uint32_t at = uint32_t(b.size()) - 260;
             memmove(&b[at], &b[kSamplePeAt], 248);
             Put32(b, 0x3C, at);
             Put16(b, at + 6, 20);
         });
     }},
    {"RecordSizeButNoPeSignature", [] { return BuildSample(kSmallRecord, SampleKind::NoPeSignature); }},
    {"SignatureWithoutItsZeroBytes",
     [] { return SampleWith([](auto& b) { b[kSamplePeAt + 2] = 'X'; }); }},
};

} // namespace

// None of these files may be detected, printed or changed, whatever part of the PE reading they
// break.
class MalformedFile : public EngineTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(MalformedFile, IsNotDetectedAndWritesNoLine)
{
    const std::string path = Path("bad.exe");
    ASSERT_TRUE(WriteBytes(path, GetParam().build()));

    EXPECT_EQ(0, CheckTrojanFile(kFamily, path.c_str()));

    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(0, ScanState.filesInfected);
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file and a folder both have to end as "not infected", with nothing printed.
TEST_F(TrojanCheck, MissingOrUnreadableFileIsNotInfected)
{
    EXPECT_EQ(0, CheckTrojanFile(kFamily, Path("absent.exe").c_str()));
    EXPECT_EQ(0, CheckTrojanFile(kFamily, dir_.c_str())); // a folder
    EXPECT_TRUE(lines().empty());
}

// --- PE reading -----------------------------------------------------------------

namespace {

// Two sections: .a at RVA 0x1000 (0x1000 long) from file offset 0x400, .b at
// RVA 0x2000 (0x800 long) from file offset 0x1400; 0x2000 bytes in all.
std::vector<uint8_t> TwoSectionImage(uint16_t sections = 2)
{
    // Put16 and Put32 are placed at the well-known PE offsets. 0x3C holds the header pointer
    // (0x80), and after the 4-byte signature the section count sits at +6. The optional header
    // starts at +24, with the entry point at +16 and SizeOfHeaders at +60 inside it.
    std::vector<uint8_t> b(0x2000, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x80);
    memcpy(&b[0x80], "PE\0\0", 4);
    Put16(b, 0x80 + 4 + 2, sections);
    Put32(b, 0x80 + 24 + 16, 0x1234); // AddressOfEntryPoint
    Put32(b, 0x80 + 24 + 60, 0x400);  // SizeOfHeaders
    // The section table follows the 248 bytes of PE32 headers. In each 40-byte entry, +8 is
    // VirtualSize, +12 VirtualAddress and +20 PointerToRawData.
    const size_t sh = 0x80 + 248;
    Put32(b, sh + 8, 0x1000);
    Put32(b, sh + 12, 0x1000);
    Put32(b, sh + 20, 0x400);
    Put32(b, sh + 40 + 8, 0x800);
    Put32(b, sh + 40 + 12, 0x2000);
    Put32(b, sh + 40 + 20, 0x1400);
    return b;
}

// Owns a read-only binary descriptor and closes it only if _open succeeded. Callers must check
// fd() against -1.
class FdHolder {
public:
    explicit FdHolder(const std::string& path) : fd_(_open(path.c_str(), _O_RDONLY | _O_BINARY)) {}
    ~FdHolder()
    {
        if (fd_ != -1)
            _close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

struct RvaCase {
    const char* name;
    uint32_t rva;
    uint32_t offset;
};

// Offsets inside a section are rva - VirtualAddress + PointerToRawData. For example, 0x1010 -
// 0x1000 + 0x400 = 0x410. A result of 0 becomes SizeOfHeaders (0xC00 gives 0x400). Results at or
// past the 0x2000-byte end fall back to the RVA itself: 0x2C00 maps to 0x2000, and 0x100 wraps
// below zero.
const RvaCase kRvaCases[] = {
    {"InsideTheFirstSection", 0x1010, 0x410},
    {"InsideTheSecondSection", 0x2010, 0x1410},
    {"BeforeTheFirstSectionWrapsPastTheEnd", 0x100, 0x100},
    {"MappingToOffsetZeroGivesSizeOfHeaders", 0xC00, 0x400},
    {"PastEverySectionUsesTheLastOne", 0x2100, 0x1500},
    {"OffsetAtTheEndIsTheRvaItself", 0x2C00, 0x2C00},
};

} // namespace

class RvaMapping : public EngineTest, public ::testing::WithParamInterface<RvaCase> {};

TEST_P(RvaMapping, GivesTheFileOffset)
{
    const std::string path = Path("image.dll");
    ASSERT_TRUE(WriteBytes(path, TwoSectionImage()));
    FdHolder file(path);
    ASSERT_NE(-1, file.fd());
    // The cases at and past the end depend on this length being the image's real 0x2000 bytes.
    PeHeaders.fileLength = 0x2000;
    // The header read has to succeed before the mapping can use the section table it loads. The
    // entry point check shows the optional header was read from the right place.
    ASSERT_EQ(1, ReadPeHeaders(file.fd()));
    EXPECT_EQ(0x1234u, PeHeaders.entryPoint);
    EXPECT_EQ(GetParam().offset, RvaToFileOffset(GetParam().rva, file.fd()));
}

INSTANTIATE_TEST_SUITE_P(Rvas, RvaMapping, ::testing::ValuesIn(kRvaCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SectionCountCase {
    const char* name;
    uint16_t sections;
    int expected;
};

class SectionCount : public EngineTest, public ::testing::WithParamInterface<SectionCountCase> {};

TEST_P(SectionCount, DecidesWhetherTheHeadersAreRead)
{
    const std::string path = Path("image.dll");
    ASSERT_TRUE(WriteBytes(path, TwoSectionImage(GetParam().sections)));
    FdHolder file(path);
    ASSERT_NE(-1, file.fd());
    EXPECT_EQ(GetParam().expected, ReadPeHeaders(file.fd()));
}

// Counts up to 20 are read and 21 or more are refused, up to the largest value the 16-bit field
// can hold.
INSTANTIATE_TEST_SUITE_P(Counts, SectionCount,
                         ::testing::Values(SectionCountCase{"None", 0, 1}, SectionCountCase{"Two", 2, 1},
                                           SectionCountCase{"Twenty", 20, 1},
                                           SectionCountCase{"TwentyOne", 21, 0},
                                           SectionCountCase{"Maximum", 0xFFFF, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrojanCheck, SampleWithTwentySectionsIsStillFound)
{
    // The first section covers both pattern windows; the other nineteen
    // entries are whatever bytes follow it.
    std::vector<uint8_t> b = BuildSample(kSmallRecord);
    // Twenty is the highest count SectionCount shows the reader accepting, so this sample stays
    // detectable.
    Put16(b, kSamplePeAt + 6, 20);
    const std::string path = Path("twenty.exe");
    ASSERT_TRUE(WriteBytes(path, b));
    EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));
    EXPECT_FALSE(FileExists(path));
}

// --- Actions ----------------------------------------------------------------------

namespace {
constexpr int kRecord = 9; // W32/Vexmor.Xb.Trojan
}

TEST_F(TrojanCheck, RenameGivesTheExtensionAV)
{
    // In rename mode a match is counted as infected but not as removed.
    ActionMode = kActionRename;
    const std::string path = Path("x.exe");
    ASSERT_TRUE(WriteSample(path, kRecord));

    EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));

    // The report line is the path, five spaces, the record's name and " renamed".
    EXPECT_EQ(std::vector<std::string>{path + "     " + RecordName(kRecord) + " renamed"}, lines());
    EXPECT_FALSE(FileExists(path));
    // Only the first character of the extension changes, to 'V': "x.exe" becomes "x.Vxe".
    EXPECT_TRUE(FileExists(Path("x.Vxe")));
    EXPECT_EQ(1, ScanState.filesInfected);
    EXPECT_EQ(0, ScanState.filesRemoved);
}

TEST_F(TrojanCheck, RenameLooksOnlyAtTheFileName)
{
    // A dot in a folder name must not send the file into another folder.
    ActionMode = kActionRename;
    // The last dot in the full path lies in this folder name. Picking that dot would produce a
    // "tools.V" folder path instead of a new file name.
    const std::string folder = Path("tools.d");
    ASSERT_TRUE(MakeDirs(folder));
    const std::string path = folder + "\\setup";
    ASSERT_TRUE(WriteSample(path, kRecord));

    EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));

    // A name without an extension cannot change: nothing is moved, and the
    // user is not told it was renamed.
    EXPECT_EQ(std::vector<std::string>{path + "     " + RecordName(kRecord) + " Rename failed"}, lines());
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(FileExists(Path("tools.V")));
}

TEST_F(TrojanCheck, RenameFailsWhenTheNewNameExists)
{
    ActionMode = kActionRename;
    const std::string path = Path("x.exe");
    ASSERT_TRUE(WriteSample(path, kRecord));
    // A file already holding the new name must not be overwritten. The match is still counted and
    // reported as a failed rename.
    ASSERT_TRUE(WriteText(Path("x.Vxe"), "already here"));

    EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));

    EXPECT_EQ(std::vector<std::string>{path + "     " + RecordName(kRecord) + " Rename failed"}, lines());
    EXPECT_TRUE(FileExists(path));
    // The existing file keeps its exact bytes, which shows it was neither replaced nor truncated.
    EXPECT_EQ(std::vector<uint8_t>({'a', 'l', 'r', 'e', 'a', 'd', 'y', ' ', 'h', 'e', 'r', 'e'}),
              ReadBytes(Path("x.Vxe")));
}

TEST_F(TrojanCheck, LeaveReportsTheUsersChoice)
{
    // Leave mode keeps the file and still reports the match.
    ActionMode = kActionLeave;
    const std::string path = Path("x.exe");
    ASSERT_TRUE(WriteSample(path, kRecord));

    EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));

    EXPECT_EQ(std::vector<std::string>{path + "     " + RecordName(kRecord) +
                                       " not disinfected as per user's selection"},
              lines());
    EXPECT_TRUE(FileExists(path));
}

class UnknownActionMode : public EngineTest, public ::testing::WithParamInterface<int> {};

// Any mode outside the named ones still returns 1 and counts the file as infected. It touches
// nothing and writes no line.
TEST_P(UnknownActionMode, CountsTheMatchButDoesAndSaysNothing)
{
    ActionMode = GetParam();
    const std::string path = Path("x.exe");
    ASSERT_TRUE(WriteSample(path, kRecord));

    EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));

    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(1, ScanState.filesInfected);
    EXPECT_EQ(0, ScanState.filesRemoved);
}

// Zero, a negative value, and 99 and 104 just outside the 100–103 range the named modes use.
INSTANTIATE_TEST_SUITE_P(Modes, UnknownActionMode, ::testing::Values(0, 99, 104, -1),
                         [](const auto& info) {
                             return info.param < 0 ? std::string("Minus1") : "Mode" + std::to_string(info.param);
                         });

TEST_F(TrojanCheck, ModeOneHundredTwoDeletesLikeOneHundred)
{
    // Mode 102 must give the same line and deletion as mode 100.
    ActionMode = kActionDeleteToo;
    const std::string path = Path("x.exe");
    ASSERT_TRUE(WriteSample(path, kRecord));
    EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));
    EXPECT_EQ(std::vector<std::string>{RemovedLine(path, RecordName(kRecord))}, lines());
    EXPECT_FALSE(FileExists(path));
}

struct AttributeCase {
    const char* name;
    DWORD attributes;
};

class ProtectedSample : public EngineTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(ProtectedSample, IsDeletedAfterTheAttributesAreReset)
{
    const std::string path = Path("x.exe");
    ASSERT_TRUE(WriteSample(path, kRecord));
    // SetFileAttributesA returns nonzero on success, so a failure to protect the file stops the
    // case.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), GetParam().attributes));

    // The protecting attributes must not prevent the deletion, so the delete path has to clear
    // them first.
    EXPECT_EQ(1, CheckTrojanFile(kFamily, path.c_str()));

    EXPECT_EQ(std::vector<std::string>{RemovedLine(path, RecordName(kRecord))}, lines());
    EXPECT_FALSE(FileExists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, ProtectedSample,
    ::testing::Values(AttributeCase{"ReadOnly", FILE_ATTRIBUTE_READONLY}, AttributeCase{"Hidden", FILE_ATTRIBUTE_HIDDEN},
                      AttributeCase{"System", FILE_ATTRIBUTE_SYSTEM},
                      AttributeCase{"AllThree", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrojanCheck, ForcedActionDeletesWhatStillMatches)
{
    // The memory stage's second pass, after the process was ended. Windows
    // 9x acts on the image as it stands; the NT family matches what stands
    // at the name now once more, and removes it through that handle only if
    // it still matches.
    ActionMode = kActionDelete;
    // A nonzero forced action marks the memory stage's second pass. StatusText and detectedName
    // stand for what the first pass showed and matched.
    ScanState.forcedAction = kActionDelete;
    CopyText(StatusText, sizeof StatusText, "C:\\shown\\running.exe");
    CopyText(ScanState.detectedName, sizeof ScanState.detectedName, RecordName(kRecord).c_str());
    const std::string path = Path("running.exe");
    ASSERT_TRUE(WriteText(path, "not a program at all"));

    // The forced pass returns 0 even when it removes the image, and filesInfected stays 0 in both
    // branches.
    EXPECT_EQ(0, CheckTrojanFile(kFamily, path.c_str()));

    const std::string announced = "System Memory    W32/Vexmor.Trojan removed";
    // Platform code 4 is the one the process-list tests assert for Windows 98.
    if (GetPlatformCode() == 4) {
        EXPECT_EQ(std::vector<std::string>({announced, RemovedLine(path, kFamily)}), lines());
        EXPECT_FALSE(FileExists(path));
        EXPECT_EQ(1, ScanState.filesRemoved);
    } else {
        // On the other family nothing is removed, and the failure line names the shown status path
        // and the first pass's record rather than the file checked.
        EXPECT_EQ(std::vector<std::string>(
                      {announced, "C:\\shown\\running.exe     " + RecordName(kRecord) + " Unable to remove"}),
                  lines());
        EXPECT_TRUE(FileExists(path));
        EXPECT_EQ(0, ScanState.filesRemoved);
    }
    EXPECT_EQ(0, ScanState.filesInfected);

    // The image itself goes on both, named after the family.
    frontEnd().Clear();
    ASSERT_TRUE(WriteSample(path, kRecord));
    EXPECT_EQ(0, CheckTrojanFile(kFamily, path.c_str()));
    EXPECT_EQ(std::vector<std::string>({announced, RemovedLine(path, kFamily)}), lines());
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(0, ScanState.filesInfected);
}

TEST_F(TrojanCheck, ForcedLeaveReportsWhatTheStatusAndLastMatchHold)
{
    ScanState.forcedAction = kActionLeave;
    CopyText(StatusText, sizeof StatusText, "C:\\shown\\path.exe");
    CopyText(ScanState.detectedName, sizeof ScanState.detectedName, "W32/Vexmor.N.Trojan");
    const std::string path = Path("running.exe");
    ASSERT_TRUE(WriteText(path, "x"));

    EXPECT_EQ(0, CheckTrojanFile(kFamily, path.c_str()));

    // The forced action is copied into ActionMode, so it still applies after the call.
    EXPECT_EQ(kActionLeave, ActionMode);
    EXPECT_EQ(std::vector<std::string>({"System Memory    W32/Vexmor.Trojan removed",
                                        "C:\\shown\\path.exe     W32/Vexmor.N.Trojan not disinfected as per "
                                        "user's selection"}),
              lines());
    EXPECT_TRUE(FileExists(path));
}

TEST_F(TrojanCheck, AutoStartNameIsClearedOnlyWhileNothingWasFound)
{
    const std::string clean = Path("clean.txt");
    ASSERT_TRUE(WriteText(clean, "hello"));
    // The last byte is left out of the fill and of both loops.
    memset(ScanState.autoStartValueName, 'x', sizeof ScanState.autoStartValueName - 1);

    CheckTrojanFile(kFamily, clean.c_str());
    // With no file found yet, a check zeroes only the first 128 bytes and leaves the rest as 'x'.
    for (size_t i = 0; i < 128; ++i)
        ASSERT_EQ('\0', ScanState.autoStartValueName[i]) << i;
    for (size_t i = 128; i < sizeof ScanState.autoStartValueName - 1; ++i)
        ASSERT_EQ('x', ScanState.autoStartValueName[i]) << i;

    memset(ScanState.autoStartValueName, 'y', 10);
    // Once something has been found, the name is kept, so its first ten bytes are still 'y'.
    ScanState.filesInfected = 1;
    CheckTrojanFile(kFamily, clean.c_str());
    EXPECT_EQ(0, memcmp(ScanState.autoStartValueName, "yyyyyyyyyy", 10));
}
