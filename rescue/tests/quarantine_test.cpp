// One quarantine format for both programs: copies the console program makes
// (written here with the same format functions it uses) restore with
// scourix-rescue, and scourix-rescue's copies read back with those functions.
#include "rescue/tests/rescue_fixture.h"

#include "detect/quarantine_format.h"
#include "tests/support/sample_bytes.h"

#include <cstring>
#include <iostream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace scx::rescue_test {
namespace {

// What the console program's /B leaves for one file.
void KeepAsTheConsoleDoes(const std::string& folder, const std::vector<uint8_t>& bytes, const char* windowsPath)
{
    // A failed assert here returns only from this helper, so the calling test keeps running and
    // its later checks see whatever was planted.
    ASSERT_TRUE(PlantConsoleQuarantine(folder, bytes, windowsPath));
}

// Every test of this fixture needs the quarantine folder root the fixture prepares; without it the
// test is skipped with qdirWhy as the reason.
class SharedQuarantine : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        if (qdir.empty())
            GTEST_SKIP() << qdirWhy;
    }
};

TEST_F(SharedQuarantine, ConsoleCopyRestoresBelowTheRootWhateverTheCase)
{
    const std::vector<uint8_t> sample =
        scx::test::BuildSample(1, scx::test::SampleKind::Exact, scx::test::SampleMachine::I386);
    const std::string q = qdir + "/q", root = dir + "/root";
    // The folders on disk are spelled "windows/SYSTEM32" while the kept path says
    // "WINDOWS\system32", so the restore has to match each existing folder regardless of case to
    // land the file there.
    MakeFolders(root + "/windows/SYSTEM32");
    KeepAsTheConsoleDoes(q, sample, "C:\\WINDOWS\\system32\\vexsvc.exe");

    RescueRun run = RunRescue({"--restore", Sha256Of(sample), "--quarantine", q, root});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadFile(root + "/windows/SYSTEM32/vexsvc.exe"), sample);
    // The line is marked as the console program marks it.
    std::vector<uint8_t> manifest = ReadFile(q + "/manifest.tsv");
    ManifestEntry entry;
    std::string text(manifest.begin(), manifest.end());
    // Only the text up to the first CRLF is parsed, which is the single line the plant wrote.
    ASSERT_TRUE(ParseManifestLine(text.data(), text.find("\r\n"), entry)) << text;
    // A non-empty restored field is what marks the line as restored.
    EXPECT_NE(entry.restored[0], '\0');
}

TEST_F(SharedQuarantine, RestoreRefusesWhatItMustNotDo)
{
    const std::vector<uint8_t> sample =
        scx::test::BuildSample(1, scx::test::SampleKind::Exact, scx::test::SampleMachine::I386);
    const std::string sha = Sha256Of(sample);
    struct Case {
        const char* label;
        const char* path;
        bool taken;          // a file stands at the original path
        bool damageCopy;
        const char* why;
    };
    // Every case must end in exit code 5 with its reason on standard error; "leaves the root"
    // shows that a ".." step gets the same answer as a missing folder, so nothing is written above
    // root.
    const Case cases[] = {
        {"path taken", "C:\\data\\vexsvc.exe", true, false, "exists; nothing was replaced"},
        {"other drive", "D:\\data\\vexsvc.exe", false, false, "is not on drive C:"},
        {"folder missing", "C:\\nowhere\\vexsvc.exe", false, false, "does not exist below"},
        {"damaged copy", "C:\\data\\vexsvc.exe", false, true, "is damaged; nothing was restored"},
        {"leaves the root", "C:\\..\\escape.exe", false, false, "does not exist below"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string base = dir + "/" + c.label;
        const std::string q = qdir + "/" + c.label, root = base + "/root";
        MakeFolders(root + "/data");
        KeepAsTheConsoleDoes(q, sample, c.path);
        // The file "mine" occupies the original path, so the restore must leave it alone.
        if (c.taken) {
            ASSERT_TRUE(WriteText(root + "/data/vexsvc.exe", "mine"));
        }
        if (c.damageCopy) {
            std::vector<uint8_t> copy = ReadFile(q + "/" + sha + ".vxq");
            // One bit of byte 100 of the kept copy is flipped, so the stored bytes no longer match
            // the sample and the restore reports the copy as damaged.
            copy[100] ^= 1;
            ASSERT_TRUE(WriteFile(q + "/" + sha + ".vxq", copy));
        }
        // Both trees are listed before the run so the refusal can be shown to change nothing,
        // neither below the root nor in the quarantine.
        const auto before = ListTree(base);
        const auto kept = ListTree(q);
        RescueRun run = RunRescue({"--restore", sha, "--quarantine", q, root});
        EXPECT_EQ(run.code, 5);
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_EQ(ListTree(base), before);
        EXPECT_EQ(ListTree(q), kept);
        if (c.taken) {
            EXPECT_EQ(ReadFile(root + "/data/vexsvc.exe"), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
        }
    }
}

TEST_F(SharedQuarantine, RescueCopyReadsBackWithTheConsoleFormat)
{
    const std::vector<uint8_t> sample =
        scx::test::BuildSample(7, scx::test::SampleKind::Exact, scx::test::SampleMachine::I386);
    const std::string q = qdir + "/q", root = dir + "/root";
    // A folder name with a space and non-ASCII letters must appear byte for byte in the manifest
    // path, under the drive given by --drive.
    MakeFolders(root + "/Users/Ana María");
    ASSERT_TRUE(WriteFile(root + "/Users/Ana María/tz.exe", sample));
    RescueRun run = RunRescue({"--quarantine", q, "--drive", "D:", root});
    ASSERT_EQ(run.code, 1) << run.out << run.err;

    std::vector<uint8_t> manifest = ReadFile(q + "/manifest.tsv");
    std::string text(manifest.begin(), manifest.end());
    // The manifest ends in CRLF, as the console program's lines do.
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    ManifestEntry entry;
    // Parsing everything except the final CRLF succeeds only if the manifest holds exactly one
    // line.
    ASSERT_TRUE(ParseManifestLine(text.data(), text.size() - 2, entry)) << text;
    EXPECT_STREQ(entry.path, "D:\\Users\\Ana María\\tz.exe");
    EXPECT_STREQ(entry.name, "W32/Vexmor.Tz.Trojan");
    EXPECT_EQ(entry.size, sample.size());
    EXPECT_EQ(entry.sha256, Sha256Of(sample));

    std::vector<uint8_t> copy = ReadFile(q + "/" + entry.sha256 + ".vxq");
    // The copy is the magic followed by a body exactly as long as the sample, so there is no other
    // header or trailer.
    ASSERT_EQ(copy.size(), sample.size() + sizeof kQuarantineMagic);
    EXPECT_EQ(memcmp(copy.data(), kQuarantineMagic, sizeof kQuarantineMagic), 0);
    std::vector<uint8_t> body(copy.begin() + sizeof kQuarantineMagic, copy.end());
    // Transforming the body in place must give back the sample's exact bytes.
    TransformQuarantineBytes(body.data(), body.size(), 0);
    EXPECT_EQ(body, sample);
}

// A folder someone else made, or may add to, decides nothing: a root run
// would otherwise write planted bytes wherever a planted line says.
TEST_F(SharedQuarantine, FolderOthersControlIsNeitherFilledNorRestoredFrom)
{
    const std::vector<uint8_t> sample =
        scx::test::BuildSample(1, scx::test::SampleKind::Exact, scx::test::SampleMachine::I386);
    const std::string sha = Sha256Of(sample);
    struct Case {
        const char* label;
        mode_t mode;
        uid_t owner; // 0: this user
        const char* why;
    };
    const Case cases[] = {
        {"others may write", 0777, 0, "others may write to the quarantine folder"},
        {"others may write, sticky", 01777, 0, "others may write to the quarantine folder"},
        {"another user's", 0755, 4242, "the quarantine folder belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string base = dir + "/" + c.label;
        const std::string q = qdir + "/" + c.label, root = base + "/root";
        MakeFolders(root + "/data");
        KeepAsTheConsoleDoes(q, sample, "C:\\data\\vexsvc.exe");
        ASSERT_EQ(chmod(q.c_str(), c.mode), 0);
        // Without real root, chown to another user fails; the case is reported as skipped and the
        // loop goes on, since GTEST_SKIP would end the remaining cases too.
        if (c.owner != 0 && chown(q.c_str(), c.owner, gid_t(-1)) != 0) {
            // A user namespace maps one user only; only a real root can hand a folder on.
            std::cout << "[ SKIPPED  ] " << c.label << ": no folder can be given to another user here\n";
            continue;
        }

        // The restore is refused with code 5 and writes nothing at the original path.
        RescueRun restore = RunRescue({"--restore", sha, "--quarantine", q, root});
        EXPECT_EQ(restore.code, 5);
        EXPECT_NE(restore.err.find(c.why), std::string::npos) << restore.err;
        EXPECT_FALSE(Exists(root + "/data/vexsvc.exe"));

        // Nothing is kept there, so nothing is removed.
        ASSERT_TRUE(WriteFile(root + "/data/tz.exe", sample));
        const auto before = ListTree(q);
        // A removing scan names the same reason and leaves tz.exe in place, because no copy can be
        // kept in that folder; the listing of the quarantine must stay the same.
        RescueRun scan = RunRescue({"--quarantine", q, "--remove", root});
        EXPECT_NE(scan.err.find(c.why), std::string::npos) << scan.err;
        EXPECT_EQ(ReadFile(root + "/data/tz.exe"), sample);
        EXPECT_EQ(ListTree(q), before);
    }
}

// Runs take turns on one folder, as the console program's runs do: a restore
// waits while another run holds the manifest, and gives up after a while
// without touching anything.
TEST_F(SharedQuarantine, OneRunAtATimeRewritesTheManifest)
{
    const std::vector<uint8_t> sample =
        scx::test::BuildSample(1, scx::test::SampleKind::Exact, scx::test::SampleMachine::I386);
    const std::string q = qdir + "/q", root = dir + "/root";
    MakeFolders(root + "/data");
    KeepAsTheConsoleDoes(q, sample, "C:\\data\\vexsvc.exe");
    const std::vector<uint8_t> manifest = ReadFile(q + "/manifest.tsv");

    // The test takes the lock itself, as another run would; O_CLOEXEC keeps any child that execs
    // from inheriting the descriptor and holding the lock past close.
    int held = open((q + "/manifest.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // While the lock is held through the whole run, the restore waits, gives up with code 5, and
    // leaves both the target and the manifest untouched.
    RescueRun refused = RunRescue({"--restore", Sha256Of(sample), "--quarantine", q, root});
    EXPECT_EQ(refused.code, 5);
    EXPECT_NE(refused.err.find("the quarantine is in use by another run"), std::string::npos) << refused.err;
    EXPECT_FALSE(Exists(root + "/data/vexsvc.exe"));
    EXPECT_EQ(ReadFile(q + "/manifest.tsv"), manifest);

    // Closing the descriptor after half a second releases the flock, so the next restore must wait
    // and then succeed.
    std::thread other([held] {
        usleep(500 * 1000);
        close(held);
    });
    RescueRun waited = RunRescue({"--restore", Sha256Of(sample), "--quarantine", q, root});
    other.join();
    EXPECT_EQ(waited.code, 0) << waited.err;
    EXPECT_EQ(ReadFile(root + "/data/vexsvc.exe"), sample);
    // The run removes the lock file when it is done.
    EXPECT_FALSE(Exists(q + "/manifest.lock")) << "the lock outlived its run";
}

// The folder is made as documented, parents included, for its user alone;
// one that exists is used where nobody else can change what it holds.
TEST_F(SharedQuarantine, FolderIsMadeForItsUserAloneAndTrustedOnlyThen)
{
    const std::vector<uint8_t> sample =
        scx::test::BuildSample(1, scx::test::SampleKind::Exact, scx::test::SampleMachine::I386);
    struct Case {
        const char* label;
        const char* folder;  // below the test's own folder on another file system
        const char* prepare; // "", "own 0755", "sticky, another user's"
        int code;
        const char* why;     // on standard error when refused
    };
    // In the first case four folders are created, from var down to quarantine; an existing 0755
    // folder of one's own is accepted; a folder owned by user 4242 inside a sticky, world-writable
    // folder is refused with code 5.
    const Case cases[] = {
        {"made with its parents", "var/lib/scourix/quarantine", "", 1, ""},
        {"an existing folder of one's own", "mine", "own 0755", 1, ""},
        {"another user's folder in a sticky one", "tmp/theirs/q", "sticky, another user's", 5,
         "others may write to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The quarantine lies below qdir and the scanned root below dir, so the two sit apart.
        const std::string base = qdir + "/" + c.label, q = base + "/" + c.folder, root = dir + "/" + c.label;
        MakeFolders(root + "/docs");
        ASSERT_TRUE(WriteFile(root + "/docs/tool.exe", sample));
        MakeFolders(base);
        if (std::string(c.prepare) == "own 0755") {
            MakeFolders(q);
            ASSERT_EQ(chmod(q.c_str(), 0755), 0);
        } else if (std::string(c.prepare) == "sticky, another user's") {
            MakeFolders(base + "/tmp/theirs");
            // tmp is made sticky and world-writable, then theirs is handed to user 4242 inside it.
            ASSERT_EQ(chmod((base + "/tmp").c_str(), 01777), 0);
            if (chown((base + "/tmp/theirs").c_str(), 4242, 4242) != 0) {
                std::cout << "[ SKIPPED  ] " << c.label << ": no folder can be given to another user here\n";
                continue;
            }
        }
        RescueRun run = RunRescue({"--quarantine", q, root});
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        // A refused run must leave the detected file where it was.
        if (c.code != 1) {
            EXPECT_EQ(ReadFile(root + "/docs/tool.exe"), sample);
            continue;
        }
        EXPECT_TRUE(Exists(q + "/manifest.tsv"));
        // Each folder the run made is its user's alone.
        for (std::string made = q; made.size() > base.size() && std::string(c.prepare).empty();
             made = made.substr(0, made.rfind('/'))) {
            struct stat st;
            ASSERT_EQ(stat(made.c_str(), &st), 0);
            // Only the permission bits are compared, so 0700 means owner-only access with no
            // setuid, setgid or sticky bit.
            EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
            EXPECT_EQ(st.st_uid, geteuid()) << made;
        }
    }
}

} // namespace
} // namespace scx::rescue_test
