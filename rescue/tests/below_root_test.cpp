// The ground every step stands on, tested directly: paths below a folder
// resolved without following links, by openat2 and without it; files opened
// only when regular; listings that stop at their cap; sparse copies; and the
// escapes that keep names from forging the report, lossless.
#include "rescue/rescue.h"
#include "rescue/tests/rescue_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <random>

// Found by argument-dependent lookup where Resolve lives.
static void PrintTo(Resolve how, std::ostream* os)
{
    *os << (how == Resolve::Openat2 ? "openat2" : "by component");
}

namespace scx::rescue_test {
namespace {

// Runs each test once per Resolve way. It builds root/a/b/file and a sibling folder named outside,
// plus three links: a/out points outside root by absolute path, a/in points to b and stays inside,
// and a/b/link points at the outside file. rootFd is the folder every lookup starts from.
class BelowRoot : public ScratchTest, public ::testing::WithParamInterface<Resolve> {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // Only the openat2 variant is skipped here; the by-component variant still runs on any
        // kernel.
        if (GetParam() == Resolve::Openat2 && !KernelHasOpenat2())
            GTEST_SKIP() << "this kernel has no openat2";
        root = dir + "/root";
        MakeFolders(root + "/a/b");
        MakeFolders(dir + "/outside");
        ASSERT_TRUE(WriteText(root + "/a/b/file", "inside\n"));
        ASSERT_TRUE(WriteText(dir + "/outside/file", "outside\n"));
        ASSERT_EQ(symlink((dir + "/outside").c_str(), (root + "/a/out").c_str()), 0);
        ASSERT_EQ(symlink("b", (root + "/a/in").c_str()), 0); // stays inside, still a link
        ASSERT_EQ(symlink((dir + "/outside/file").c_str(), (root + "/a/b/link").c_str()), 0);
        // Tests resolve relative to this descriptor, not to the root string, so lookups never
        // start from the process's working directory.
        rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(rootFd, 0);
    }
    void TearDown() override
    {
        // SetUp may skip or fail before open runs, which leaves rootFd at -1.
        if (rootFd >= 0)
            close(rootFd);
        ScratchTest::TearDown();
    }
    std::string root;
    int rootFd = -1;
};

// Every case expects a link anywhere on the path to fail with ELOOP, even a/in, which points back
// inside root. Paths with "..", a leading slash, a doubled slash or no name at all fail with
// EXDEV, before any component is looked up.
TEST_P(BelowRoot, OpensOnlyWhatLiesBelowWithoutALink)
{
    struct Case {
        const char* path;
        int flags;
        int error; // 0: opens
    };
    const Case cases[] = {
        {"a/b/file", O_RDONLY, 0},
        {"a/b", O_RDONLY | O_DIRECTORY, 0},
        {"a/out/file", O_RDONLY, ELOOP},
        {"a/out", O_RDONLY | O_DIRECTORY, ELOOP},
        {"a/in/file", O_RDONLY, ELOOP},
        {"a/b/link", O_RDONLY, ELOOP},
        {"a/b/file/x", O_RDONLY, ENOTDIR},
        {"a/missing/file", O_RDONLY, ENOENT},
        {"../root/a/b/file", O_RDONLY, EXDEV},
        {"a/../a/b/file", O_RDONLY, EXDEV},
        {"/etc/hostname", O_RDONLY, EXDEV},
        {"a//b/file", O_RDONLY, EXDEV},
        {"", O_RDONLY, EXDEV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared per case so that an errno left over from an earlier case cannot satisfy the
        // check.
        errno = 0;
        Fd fd(OpenBelow(rootFd, c.path, c.flags, GetParam()));
        if (c.error == 0) {
            EXPECT_TRUE(fd.Ok()) << strerror(errno);
        } else {
            EXPECT_FALSE(fd.Ok());
            EXPECT_EQ(errno, c.error) << strerror(errno);
        }
    }
    // A file is made only new, never through a link.
    errno = 0;
    Fd made(OpenBelow(rootFd, "a/b/link", O_WRONLY | O_CREAT | O_EXCL, GetParam(), 0600));
    EXPECT_FALSE(made.Ok());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(dir + "/outside/file"), std::vector<uint8_t>({'o', 'u', 't', 's', 'i', 'd', 'e', '\n'}));
}

// Each Windows component is matched against the names on disk regardless of case. "C:" is only the
// prefix shown in the why text, as in "C:\a\out".
TEST_P(BelowRoot, FindsWindowsNamesWithoutRegardToCaseAndSaysWhereALinkStands)
{
    struct Case {
        const char* windowsPath;
        // True lets the final name be absent and still count as Found (a\b\new.exe). A missing
        // middle folder is reported as Missing either way.
        bool lastMayBeMissing;
        FoundPath::Status status;
        const char* relative; // when found
        const char* why;      // otherwise
    };
    const Case cases[] = {
        {"A\\B\\FILE", false, FoundPath::Found, "a/b/file", ""},
        {"a\\b\\new.exe", true, FoundPath::Found, "a/b/new.exe", ""},
        {"A\\OUT\\file", false, FoundPath::Link, "", "C:\\a\\out is a symbolic link; it was not followed"},
        {"a\\in\\file", true, FoundPath::Link, "", "C:\\a\\in is a symbolic link; it was not followed"},
        {"a\\b\\file\\x", false, FoundPath::NotFolder, "", "C:\\a\\b\\file is not a folder"},
        {"a\\nowhere\\x", true, FoundPath::Missing, "", "C:\\a\\nowhere does not exist"},
        {"a\\..\\..\\x", true, FoundPath::Refused, "", "leads out of the root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowsPath);
        FoundPath found = FindNoCase(rootFd, "C:", c.windowsPath, c.lastMayBeMissing);
        EXPECT_EQ(found.status, c.status) << found.why;
        if (c.status == FoundPath::Found) {
            EXPECT_EQ(found.relative, c.relative);
            EXPECT_TRUE(found.folder.Ok());
        } else {
            // Compared by substring, so why may carry more text than the fragment listed in the
            // case.
            EXPECT_NE(found.why.find(c.why), std::string::npos) << found.why;
        }
    }
    // The last name is reported as it is, a link included, for the caller to judge.
    FoundPath link = FindNoCase(rootFd, "C:", "a\\b\\LINK");
    ASSERT_EQ(link.status, FoundPath::Found);
    EXPECT_TRUE(S_ISLNK(link.st.st_mode));
}

// The name generator must give identifier-safe suffixes, hence by_component with an underscore;
// PrintTo supplies the readable form used in failure messages.
INSTANTIATE_TEST_SUITE_P(EachWay, BelowRoot, ::testing::Values(Resolve::Openat2, Resolve::ByComponent),
                         [](const ::testing::TestParamInfo<Resolve>& info) {
                             return std::string(info.param == Resolve::Openat2 ? "openat2" : "by_component");
                         });

class FileKinds : public ScratchTest {};

TEST_F(FileKinds, OnlyRegularFilesAreOpened)
{
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_TRUE(WriteText(dir + "/plain", "x"));
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("plain", (dir + "/link").c_str()), 0);
    MakeFolders(dir + "/folder");
    // Making a character device needs privilege, so a failure is recorded here rather than
    // asserted.
    const bool device = mknod((dir + "/device").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    struct Case {
        const char* name;
        bool opens;
        const char* why;
    };
    const Case cases[] = {
        {"plain", true, ""},
        {"pipe", false, "is not a regular file"}, // opened, it would block without a writer
        {"link", false, "is a symbolic link"},
        {"folder", false, "is not a regular file"},
        {"device", false, "is not a regular file"},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "device" && !device)
            continue; // only root outside a user namespace makes one
        SCOPED_TRACE(c.name);
        struct stat st;
        std::string why;
        Fd fd(OpenRegularAt(folder, c.name, st, why));
        EXPECT_EQ(fd.Ok(), c.opens) << why;
        // For plain, c.why is empty, and find of an empty string returns 0, so this check passes
        // whenever the call succeeds.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    close(folder);
}

TEST_F(FileKinds, SparseCopyKeepsHolesAndBytes)
{
    const std::string from = dir + "/sparse", to = dir + "/copy";
    int in = open(from.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(in, 0);
    // 16ull << 20 is 16,777,216 bytes. Only "head" at offset 0 and "middle" at 8 << 20 = 8,388,608
    // hold data; ftruncate leaves the rest as holes.
    const uint64_t size = 16ull << 20;
    ASSERT_EQ(pwrite(in, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(in, "middle", 6, 8 << 20), 6);
    ASSERT_EQ(ftruncate(in, off_t(size)), 0);
    int out = open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    std::string why;
    EXPECT_TRUE(CopySparse(in, out, size, why)) << why;
    // Confirms the source really is sparse on this filesystem; otherwise the destination check
    // below would prove nothing.
    EXPECT_LT(DataBytes(in, size), size / 2);
    struct stat st;
    ASSERT_EQ(fstat(out, &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
    // st_blocks counts 512-byte units. An allocation under 8 MiB therefore means the copy kept
    // most of the 16 MiB as holes.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, size / 2) << "the holes were written out";
    close(in);
    close(out);
    EXPECT_EQ(ReadFile(to), ReadFile(from));
}

TEST_F(FileKinds, ListingStopsAtItsCapAndSaysSo)
{
    MakeFolders(dir + "/many");
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(WriteText(dir + "/many/name-" + std::to_string(1000 + i), ""));
    const int folder = open((dir + "/many").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    Listing whole, cut;
    ListFolder(folder, 1 << 20, whole);
    // The 1 << 20 budget fits all 300 entries, while 4096 is small enough to force a cut.
    ListFolder(folder, 4096, cut);
    close(folder);
    EXPECT_FALSE(whole.cut);
    ASSERT_EQ(whole.items.size(), 300u);
    // Every name has the same length, so string order matches numeric order, and these two checks
    // show the listing comes back sorted.
    EXPECT_STREQ(whole.Name(0), "name-1000");
    EXPECT_STREQ(whole.Name(299), "name-1299");
    EXPECT_TRUE(cut.cut);
    EXPECT_GT(cut.items.size(), 0u);
    EXPECT_LT(cut.items.size(), 300u);
    // The cap bounds the name bytes and the item array together, not the entry count.
    EXPECT_LE(cut.names.size() + cut.items.size() * sizeof(Listing::Item), 4096u);
    for (size_t i = 1; i < cut.items.size(); ++i)
        EXPECT_LT(std::string(cut.Name(i - 1)), std::string(cut.Name(i)));
}

// What a reader of the report does to get the bytes back.
std::string Unescape(const std::string& shown)
{
    // Reverses the escape: a '|' followed by two more characters becomes the byte those two hex
    // digits give, so "a|7Cb" yields "a|b". A '|' too close to the end is copied as is.
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '|' && i + 2 < shown.size()) {
            out += char(std::stoi(shown.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += shown[i];
        }
    }
    return out;
}

// Readable ASCII and valid UTF-8 pass through unchanged. Controls, C1 controls encoded in UTF-8,
// the bidi override, invalid or overlong UTF-8 and '|' itself each become '|' plus two uppercase
// hex digits per byte.
TEST(ShownText, EscapesWhatCouldForgeTheReportAndNothingElse)
{
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\system32\\vexsvc.exe", "C:\\WINDOWS\\system32\\vexsvc.exe"},
        {"Ana María\\报告.exe", "Ana María\\报告.exe"},
        {"a\x1b[8mb", "a|1B[8mb"},
        {"line\nTotal\r\t\x7f", "line|0ATotal|0D|09|7F"},
        {"csi\xc2\x9b" "2J", "csi|C2|9B2J"},                  // C1 control, as UTF-8
        {"exe.\xe2\x80\xaetxt", "exe.|E2|80|AEtxt"},            // right-to-left override
        {"caf\xe9", "caf|E9"},                                   // not UTF-8
        {"\xc0\xaf\xed\xa0\x80", "|C0|AF|ED|A0|80"},            // overlong, surrogate
        {"a|b", "a|7Cb"},                                        // the escape itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ShownText(c.bytes), c.shown);
    }
    // A backslash inside a name is no separator.
    EXPECT_EQ(ShownWindowsPath("C:", "dir/a\\b"), "C:\\dir\\a|5Cb");
    EXPECT_EQ(ShownWindowsPath("C:", "dir/a|b"), "C:\\dir\\a|7Cb");
}

TEST(ShownText, IsLosslessAndPrintable)
{
    // A fixed seed makes every run draw the same 2000 strings.
    std::mt19937 random(20261211);
    for (int n = 0; n < 2000; ++n) {
        // random() % 24 gives lengths from 0 to 23, so the empty string is among the inputs.
        std::string bytes(random() % 24, '\0');
        for (char& b : bytes)
            b = char(random() % 4 == 0 ? "\x1b|\\\xc2\x9b\xe9"[random() % 6] : random() % 256);
        const std::string shown = ShownText(bytes);
        ASSERT_EQ(Unescape(shown), bytes) << HexOf(bytes);
        ASSERT_TRUE(IsValidUtf8(shown)) << HexOf(bytes);
        for (unsigned char c : shown)
            ASSERT_TRUE(c >= 0x20 && c != 0x7F) << HexOf(bytes);
    }
}

} // namespace
} // namespace scx::rescue_test
