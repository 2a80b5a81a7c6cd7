// What the quarantine keeps, as bytes: the digest, the neutralising
// transform and the manifest lines. Built under Wine with the Windows tests
// and natively with the rescue scanner's.
#include "detect/quarantine_format.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/sample_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace scx::test;

namespace {

constexpr int kRecord = 1;

TEST(QuarantineFormat, Sha256MatchesKnownDigestsWhateverTheChunks)
{
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        // Fed in pieces of every size from 1 to 64: the block seams must not matter.
        for (size_t piece = 1; piece <= 64; ++piece) {
            Sha256State state;
            Sha256Begin(state);
            for (size_t at = 0; at < c.text.size(); at += piece)
                Sha256Add(state, reinterpret_cast<const uint8_t*>(c.text.data()) + at,
                          std::min(piece, c.text.size() - at));
            char hex[65];
            Sha256End(state, hex);
            ASSERT_STREQ(c.digest, hex) << "text \"" << c.text << "\" in pieces of " << piece;
        }
    }
    // Lengths around the padding boundary, against digests of the same bytes
    // taken elsewhere.
    const std::pair<size_t, const char*> lengths[] = {
        {55u, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56u, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63u, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64u, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65u, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {119u, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120u, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
        {4097u, "225270fa091dc75bf959a0e3bbcb897fc3ae8e7fa128ae1394cf5614e15505f5"},
    };
    for (const auto& [length, digest] : lengths) {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = uint8_t(i * 7 + 3);
        Sha256State state;
        Sha256Begin(state);
        Sha256Add(state, bytes.data(), bytes.size());
        char hex[65];
        Sha256End(state, hex);
        EXPECT_STREQ(digest, hex) << length << " bytes";
    }
}

TEST(QuarantineFormat, TransformLeavesNoByteAsItWasAndUndoesItself)
{
    std::vector<uint8_t> original = BuildSample(kRecord);
    std::vector<uint8_t> kept = original;
    // Transformed in uneven pieces, as the copy loop reads them.
    for (size_t at = 0; at < kept.size(); at += 777)
        TransformQuarantineBytes(kept.data() + at, std::min<size_t>(777, kept.size() - at), at);
    for (size_t i = 0; i < original.size(); ++i)
        ASSERT_NE(original[i], kept[i]) << "byte " << i << " kept as it was";
    TransformQuarantineBytes(kept.data(), kept.size(), 0);
    EXPECT_EQ(original, kept);
}

struct LineCase {
    const char* name;
    const char* line;
    bool parses;
    const char* restored;
};

const LineCase kLineCases[] = {
    {"Kept", "2026-12-10T07:02:11Z\t" "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789" "\tW32/Vexmor.Bc.Trojan\tC:\\a\\b.exe\t8425", true, ""},
    {"Restored", "t\t" "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789" "\tn\tC:\\b.exe\t1\trestored 2026-12-11T00:00:00Z", true, "2026-12-11T00:00:00Z"},
    {"FourFields", "t\tabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\tC:\\b.exe", false, ""},
    {"SevenFields", "t\tabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\tC:\\b.exe\t1\trestored x\ty", false, ""},
    {"ShortHash", "t\tabcdef\tn\tC:\\b.exe\t1", false, ""},
    {"HashNotHex", "t\tabcdefg123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\tC:\\b.exe\t1", false, ""},
    {"EmptyPath", "t\tabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\t\t1", false, ""},
    {"SizeNotANumber", "t\tabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\tC:\\b.exe\t1k", false, ""},
    {"SizeOverflows", "t\tabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\tC:\\b.exe\t99999999999999999999", false, ""},
    {"SixthFieldNotRestored", "t\tabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\tC:\\b.exe\t1\tdeleted x", false, ""},
    {"ControlCharacterInPath", "t\tabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\tC:\\b\x01.exe\t1", false, ""},
    {"Empty", "", false, ""},
};

class ManifestLine : public testing::TestWithParam<LineCase> {};

TEST_P(ManifestLine, ParsesOnlyWellFormedEntries)
{
    const LineCase& c = GetParam();
    ManifestEntry entry;
    ASSERT_EQ(c.parses, ParseManifestLine(c.line, strlen(c.line), entry));
    if (!c.parses)
        return;
    EXPECT_STREQ(c.restored, entry.restored);
    EXPECT_EQ(64u, strlen(entry.sha256));
    EXPECT_EQ(std::string(entry.sha256), [&] {
        std::string lower = entry.sha256;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        return lower;
    }()) << "the hash is kept in lower case";
    // Written again, it reads back as the same line.
    char again[kManifestLineChars + 64];
    ASSERT_TRUE(FormatManifestLine(entry, again, sizeof again));
    std::string text = again;
    ASSERT_EQ("\r\n", text.substr(text.size() - 2));
    ManifestEntry reread;
    ASSERT_TRUE(ParseManifestLine(again, text.size() - 2, reread));
    EXPECT_EQ(0, memcmp(&entry, &reread, sizeof entry));
}

INSTANTIATE_TEST_SUITE_P(Quarantine, ManifestLine, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Names may hold bytes that would break a line (DEL through Win32; TAB, CR,
// LF and other control characters through the native API). Each must write
// out as one line and read back as the same name: a CR LF in a name must not
// forge a second entry.
TEST(QuarantineFormat, EveryNameReadsBackFromItsLine)
{
    const char* const paths[] = {
        "C:\\a\\vex\x7F.exe",
        "C:\\a\\tab\there.exe",
        "C:\\a\\x.exe\r\n2026-01-01T00:00:00Z\tabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\tC:\\evil.exe\t1",
        "C:\\a\\bell\x01\x1F.exe",
        "C:\\a\\pipe|7C|.exe",
        "C:\\caf\xC3\xA9\\\xE6\x96\x87.exe",
    };
    for (const char* path : paths) {
        static ManifestEntry entry;
        memset(&entry, 0, sizeof entry);
        strcpy(entry.time, "2026-12-10T07:02:11Z");
        strcpy(entry.sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
        strcpy(entry.name, "W32/Vexmor.Bc.Trojan");
        strcpy(entry.path, path);
        entry.size = 8425;
        static char line[kManifestLineChars + 64];
        ASSERT_TRUE(FormatManifestLine(entry, line, sizeof line)) << path;
        std::string text = line;
        ASSERT_EQ("\r\n", text.substr(text.size() - 2));
        const std::string body = text.substr(0, text.size() - 2);
        EXPECT_EQ(4, std::count(body.begin(), body.end(), '\t')) << "five fields: " << body;
        EXPECT_TRUE(std::none_of(body.begin(), body.end(),
                                 [](char c) { return (c != '\t' && static_cast<unsigned char>(c) < 0x20) || c == 0x7F; }))
            << "no raw control byte: " << body;
        static ManifestEntry reread;
        ASSERT_TRUE(ParseManifestLine(body.data(), body.size(), reread)) << body;
        EXPECT_STREQ(path, reread.path);
    }
    // An escape stands only for a byte that needs one, and never for NUL:
    // each name has one spelling.
    for (const char* field : {"C:\\a|41.exe", "C:\\a|00.exe", "C:\\a|7", "C:\\a|7f.exe", "C:\\a|G1.exe"}) {
        std::string bad = std::string("t\tabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\tn\t") +
                          field + "\t1";
        ManifestEntry entry;
        EXPECT_FALSE(ParseManifestLine(bad.data(), bad.size(), entry)) << field;
    }
}

// A manifest is read from a folder anyone with access may have written to.
// The parser must read no byte past the length it is given (the line ends
// at a guard page here, with no NUL), and whatever it accepts must write out
// and read back as the same entry.
TEST(QuarantineFormat, ManifestParserStaysInsideHostileLines)
{
    const std::string valid = "2026-12-10T07:02:11Z\t"
                              "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"
                              "\tW32/Vexmor.Bc.Trojan\tC:\\a\\b.exe\t8425\trestored 2026-12-11T00:00:00Z";
    auto check = [](const std::vector<uint8_t>& bytes, const std::string& what) {
        GuardedBuffer line(bytes);
        ASSERT_NE(nullptr, line.data());
        ManifestEntry entry;
        if (!ParseManifestLine(reinterpret_cast<const char*>(line.data()), line.size(), entry))
            return;
        ASSERT_LT(strlen(entry.time), sizeof entry.time) << what;
        ASSERT_EQ(64u, strlen(entry.sha256)) << what;
        ASSERT_LT(strlen(entry.path), sizeof entry.path) << what;
        char again[kManifestLineChars + 64];
        ASSERT_TRUE(FormatManifestLine(entry, again, sizeof again)) << what;
        ManifestEntry reread;
        ASSERT_TRUE(ParseManifestLine(again, strlen(again) - 2, reread)) << what;
        ASSERT_EQ(0, memcmp(&entry, &reread, sizeof entry)) << what;
    };
    // Every cut of the line.
    for (size_t n = 0; n <= valid.size(); ++n)
        check(std::vector<uint8_t>(valid.begin(), valid.begin() + n), "cut at " + std::to_string(n));
    // Bytes changed into field and line breakers, NULs, high bytes and noise.
    const uint8_t breakers[] = {'\t', '\0', '\r', '\n', 0x7F, 0xFF, 'x', '9', ' '};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> bytes(valid.begin(), valid.end());
        for (int k = 1 + int(next() % 4); k > 0; --k) {
            uint8_t b = round % 2 ? breakers[next() % sizeof breakers] : uint8_t(next());
            bytes[next() % bytes.size()] = b;
        }
        if (round % 5 == 0)
            bytes.resize(next() % (bytes.size() + 1));
        check(bytes, "round " + std::to_string(round));
        if (HasFatalFailure())
            return;
    }
    // Longer than any line the program writes: refused, not cut.
    std::string longLine = valid;
    longLine.insert(longLine.find("C:"), std::string(kManifestLineChars, 'p'));
    ManifestEntry entry;
    GuardedBuffer tooLong(std::vector<uint8_t>(longLine.begin(), longLine.end()));
    EXPECT_FALSE(ParseManifestLine(reinterpret_cast<const char*>(tooLong.data()), tooLong.size(), entry));
}

} // namespace
