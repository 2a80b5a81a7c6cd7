// The walk, the check, the report and the actions, seen from outside: a
// planted tree, the program's lines, statistics and exit code, and the files
// left behind.
#include "rescue/tests/hive_fixture.h"
#include "rescue/tests/rescue_fixture.h"

#include "detect/quarantine_format.h"
#include "tests/support/mail_samples.h"
#include "tests/support/sample_bytes.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <map>

namespace scx::rescue_test {
namespace {

using scx::test::BuildSample;
using scx::test::SampleKind;
using scx::test::SampleMachine;

// The byte 0xE9 stands alone without a continuation byte, so this name is not valid UTF-8.
const std::string kNonUtf8 = "caf\xE9.exe";

// The infected files of the planted tree, in walk order, with their records.
struct Planted {
    const char* path;       // below the root
    const char* shown;      // as the report shows it
    const char* name;
};
// Must follow the program's walk order, since whole ResultLines are compared; index 2 is the
// non-UTF-8 name that the quarantine test replaces by index.
const Planted kInfected[] = {
    {"Program Files/App/TOOL.EXE", "C:\\Program Files\\App\\TOOL.EXE", "W32/Vexmor.A.VirTool"},
    {"WINDOWS/system32/vexsvc.exe", "C:\\WINDOWS\\system32\\vexsvc.exe", "W32/Vexmor.Bc.Trojan"},
    {"docs/caf\xE9.exe", "C:\\docs\\caf|E9.exe", "W32/Vexmor.Xb.Trojan"},
    {"docs/readonly.exe", "C:\\docs\\readonly.exe", "W32/Vexmor.N.Trojan"},
};

class PlantedTree : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        root = dir + "/root";
        MakeFolders(root + "/Program Files/App");
        MakeFolders(root + "/WINDOWS/system32/config");
        MakeFolders(root + "/WINDOWS/system32/drivers/etc");
        MakeFolders(root + "/docs");
        MakeFolders(root + "/locked");
        const auto i386 = SampleMachine::I386;
        ASSERT_TRUE(WriteFile(root + "/Program Files/App/TOOL.EXE", BuildSample(0, SampleKind::Exact, i386)));
        ASSERT_TRUE(WriteFile(root + "/WINDOWS/system32/vexsvc.exe", BuildSample(1, SampleKind::Exact, i386)));
        ASSERT_TRUE(WriteFile(root + "/docs/" + kNonUtf8, BuildSample(9, SampleKind::Exact, i386)));
        ASSERT_TRUE(WriteFile(root + "/docs/readonly.exe", BuildSample(3, SampleKind::Exact, i386)));
        // The tests still expect this read-only file to be removed and later restored.
        chmod((root + "/docs/readonly.exe").c_str(), 0444);
        // Near misses: one byte longer, one pattern byte changed, patterns one
        // byte off, no PE signature, too many sections.
        ASSERT_TRUE(WriteFile(root + "/docs/near_longer.exe", BuildSample(1, SampleKind::LongerByOne, i386)));
        ASSERT_TRUE(WriteFile(root + "/docs/near_pattern.exe", BuildSample(1, SampleKind::PatternByteChanged, i386)));
        ASSERT_TRUE(WriteFile(root + "/docs/near_distance.exe", BuildSample(4, SampleKind::WrongDistance, i386)));
        ASSERT_TRUE(WriteFile(root + "/docs/near_nope.exe", BuildSample(5, SampleKind::NoPeSignature, i386)));
        ASSERT_TRUE(WriteFile(root + "/docs/near_sections.exe", BuildSample(6, SampleKind::TwentyOneSections, i386)));
        ASSERT_TRUE(WriteText(root + "/WINDOWS/system32/drivers/etc/hosts", "127.0.0.1 localhost\n"));
        ASSERT_TRUE(WriteMinimalHive(root + "/WINDOWS/system32/config/SOFTWARE"));
        ASSERT_TRUE(WriteMinimalHive(root + "/WINDOWS/system32/config/SYSTEM"));
        // Huge and sparse: never read, one at a record's length read as it is.
        int fd = open((root + "/docs/huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        // 5ll keeps the shift in 64 bits, where 5 << 30 as an int would overflow. ftruncate makes
        // the 5 GiB file without using disk blocks.
        ASSERT_EQ(ftruncate(fd, 5ll << 30), 0);
        close(fd);
        fd = open((root + "/docs/sparse.exe").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_EQ(ftruncate(fd, 3666432), 0);
        close(fd);
        // Links are never followed: a loop, and a link to an infected file.
        ASSERT_EQ(symlink("..", (root + "/docs/loop").c_str()), 0);
        ASSERT_EQ(symlink("../WINDOWS/system32/vexsvc.exe", (root + "/docs/link.exe").c_str()), 0);
        // An unreadable folder with an infected file inside.
        ASSERT_TRUE(WriteFile(root + "/locked/hidden.exe", BuildSample(2, SampleKind::Exact, i386)));
        // Locked after hidden.exe is written; runs use withoutOverride, so even root cannot enter
        // it and "not checked: C:\locked" is reported.
        chmod((root + "/locked").c_str(), 0);
        // Taken last, after every file, link and mode is in place.
        before = Snapshot();
    }
    void TearDown() override
    {
        // Reopened so that a failed test's kept folder can be read.
        chmod((root + "/locked").c_str(), 0755);
        ScratchTest::TearDown();
    }

    // Maps each listed path to its contents. Links record their target text, so a link whose
    // target was removed still compares equal. huge.bin is recorded empty rather than reading 5
    // GiB.
    std::map<std::string, std::vector<uint8_t>> Snapshot()
    {
        // Opened only for the listing, so hidden.exe is included; it is locked again so later runs
        // still meet a locked folder.
        chmod((root + "/locked").c_str(), 0755);
        std::map<std::string, std::vector<uint8_t>> files;
        for (const std::string& f : ListTree(root)) {
            char target[256];
            ssize_t n = readlink((root + "/" + f).c_str(), target, sizeof target);
            if (n >= 0) // a link: what it names, never what it leads to
                files[f] = std::vector<uint8_t>(target, target + n);
            else
                files[f] = f == "docs/huge.bin" ? std::vector<uint8_t>() : ReadFile(root + "/" + f);
        }
        chmod((root + "/locked").c_str(), 0);
        return files;
    }

    std::vector<std::string> Expected(const char* outcome)
    {
        std::vector<std::string> lines;
        for (const Planted& p : kInfected)
            lines.push_back(std::string(p.shown) + "     " + p.name + " " + outcome);
        return lines;
    }

    std::string root;
    std::map<std::string, std::vector<uint8_t>> before;
};

// 14 regular files outside the unreadable folder (links are not files).
constexpr int kFilesScanned = 14;

TEST_F(PlantedTree, ReportOnlyListsEveryInfectedFileAndChangesNothing)
{
    RescueRun run = RunRescue({root}, true);
    EXPECT_EQ(ResultLines(run), Expected("not disinfected as per user's selection")) << run.out;
    // 14 means four infected files, five near misses, hosts, two hives, huge.bin and sparse.exe;
    // hidden.exe and the two links are not counted.
    EXPECT_EQ(StatisticsCount(run, "Total files scanned"), kFilesScanned);
    EXPECT_EQ(StatisticsCount(run, "Total files infected"), 4);
    EXPECT_EQ(StatisticsCount(run, "Total files removed"), 0);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.out.find("Exit code: 2 (found and not all removed)"), std::string::npos);
    EXPECT_NE(run.err.find("not checked: C:\\locked"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("files/s"), std::string::npos) << "no progress line off a terminal";
    // Equal maps mean every file kept its contents, and no file appeared or went away.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(PlantedTree, RemoveDeletesExactlyTheInfectedFiles)
{
    RescueRun run = RunRescue({"--remove", root}, true);
    EXPECT_EQ(ResultLines(run), Expected("removed")) << run.out << run.err;
    EXPECT_EQ(StatisticsCount(run, "Total files removed"), 4);
    // All that was found went, but the unreadable folder was not checked.
    EXPECT_EQ(StatisticsCount(run, "Total files not checked"), 1);
    EXPECT_EQ(run.code, 6);
    auto expected = before;
    // link.exe remains in the expected map although its target goes, because Snapshot records the
    // link's own text.
    for (const Planted& p : kInfected)
        expected.erase(p.path);
    EXPECT_EQ(Snapshot(), expected);
}

TEST_F(PlantedTree, QuarantineKeepsEachCopyBeforeRemovingAndRestoresIt)
{
    if (qdir.empty())
        GTEST_SKIP() << qdirWhy;
    const std::string q = qdir + "/quarantine";
    RescueRun run = RunRescue({"--quarantine", q, root}, true);
    // A name that is not UTF-8 cannot be written to the manifest: that file
    // stays where it is.
    auto expected = Expected("removed");
    expected[2] = "C:\\docs\\caf|E9.exe     W32/Vexmor.Xb.Trojan Unable to remove";
    EXPECT_EQ(ResultLines(run), expected) << run.out << run.err;
    EXPECT_NE(run.err.find("Quarantine: C:\\docs\\caf|E9.exe was left in place"), std::string::npos) << run.err;
    // 2, because one found file was left in place.
    EXPECT_EQ(run.code, 2);

    std::vector<uint8_t> manifest = ReadFile(q + "/manifest.tsv");
    std::string text(manifest.begin(), manifest.end());
    std::vector<std::string> shas;
    ManifestEntry entry;
    size_t start = 0;
    // Three entries are expected: one for each quarantined file, none for the non-UTF-8 name.
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        ASSERT_TRUE(ParseManifestLine(text.data() + start, end - start, entry));
        shas.push_back(entry.sha256);
        start = end + 2;
    }
    ASSERT_EQ(shas.size(), 3u) << text;
    EXPECT_TRUE(Exists(root + "/docs/" + kNonUtf8));

    for (const std::string& sha : shas) {
        // Each restore names its entry by SHA-256 and gives both the quarantine and the root.
        RescueRun restore = RunRescue({"--restore", sha, "--quarantine", q, root});
        EXPECT_EQ(restore.code, 0) << restore.err;
    }
    auto now = Snapshot();
    for (const Planted& p : kInfected)
        EXPECT_EQ(now[p.path], before[p.path]) << p.path;
    // Restored once: a second restore is refused and replaces nothing.
    RescueRun again = RunRescue({"--restore", shas[0], "--quarantine", q, root});
    EXPECT_EQ(again.code, 5);
    EXPECT_NE(again.err.find("was restored before"), std::string::npos) << again.err;
}

TEST_F(PlantedTree, JsonAgreesWithTheTextReport)
{
    RescueRun text = RunRescue({root}, true);
    RescueRun json = RunRescue({"--json", root}, true);
    ASSERT_EQ(json.code, text.code);
    std::vector<std::string> findings;
    nlohmann::json summary;
    for (const std::string& line : json.lines) {
        // Each line must be one JSON object; parse without exceptions yields a discarded value on
        // bad input.
        nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(object.is_discarded()) << line;
        if (object["type"] == "finding") {
            findings.push_back(object["line"].get<std::string>());
            // The exact name, where the shown one has escapes: the file can be found.
            std::string native;
            // Two hex digits per byte, so "2f72" decodes to "/r". A missing field gives an empty
            // path, which then fails Exists; an odd trailing digit is ignored.
            const std::string hex = object.value("native_path_hex", "");
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                native += char(std::stoi(hex.substr(i, 2), nullptr, 16));
            EXPECT_TRUE(Exists(native)) << line;
            EXPECT_EQ(native.rfind(root + "/", 0), 0u) << line;
            EXPECT_EQ(object["line"], object["path"].get<std::string>() + "     " +
                                          object["name"].get<std::string>() + " " +
                                          object["outcome"].get<std::string>());
        } else {
            // Every object that is not a finding is taken as the summary, and the last one wins.
            summary = object;
        }
    }
    EXPECT_EQ(findings, ResultLines(text));
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["scanned"], StatisticsCount(text, "Total files scanned"));
    EXPECT_EQ(summary["infected"], StatisticsCount(text, "Total files infected"));
    EXPECT_EQ(summary["removed"], StatisticsCount(text, "Total files removed"));
    EXPECT_EQ(summary["exit_code"], text.code);
}

TEST_F(PlantedTree, DriveLetterIsTheOneGiven)
{
    RescueRun run = RunRescue({"--drive", "e:", root}, true);
    ASSERT_FALSE(ResultLines(run).empty());
    EXPECT_EQ(ResultLines(run)[0], "E:\\Program Files\\App\\TOOL.EXE     W32/Vexmor.A.VirTool not disinfected as per "
                                   "user's selection");
}

// On a terminal, standard error shows the progress line, and clears it.
TEST_F(PlantedTree, ProgressLineOnATerminalOnly)
{
    // A real pseudo-terminal is needed, since RunInChild's pipes are not terminals; only standard
    // error gets it, while standard output stays a pipe.
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal on this host";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(slave, 2);
        execl(SCX_RESCUE_PROGRAM, SCX_RESCUE_PROGRAM, root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // Closing the parent's copy of the slave lets reads from master end once the child exits.
    close(slave);
    std::string report, terminal;
    char buffer[4096];
    ssize_t n;
    // Standard output is read to its end first, which comes when the child exits; the terminal's
    // output is read from master after that.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, size_t(n));
    while ((n = read(master, buffer, sizeof buffer)) > 0) // EIO once the child is gone
        terminal.append(buffer, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    close(master);
    EXPECT_NE(terminal.find(" files/s, C:\\"), std::string::npos) << terminal;
    // Carriage return plus the erase-to-end-of-line escape must appear after the progress output.
    EXPECT_NE(terminal.rfind("\r\033[K"), std::string::npos) << "cleared at the end";
    EXPECT_EQ(report.find("files/s"), std::string::npos);
    EXPECT_NE(report.find("Scanning statistics"), std::string::npos);
}

class MailHosts : public ScratchTest {};

// A Windows 9x installation: the hosts file in the Windows folder, no hive.
TEST_F(MailHosts, InfectedHostsFileIsReportedOrRemovedAndTheRegistryNoted)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
        const char* outcome;
        // Whether HOSTS is expected to remain after the run.
        bool left;
    };
    const Case cases[] = {
        {"report only", {}, "Not Disinfected As Per User's Selection", true},
        {"remove", {"--remove"}, "removed", false},
        {"quarantine", {"--quarantine", qdir + "/q"}, "removed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the quarantine case has two options; the skip is printed instead of calling
        // GTEST_SKIP so the other cases still run.
        if (c.options.size() == 2 && qdir.empty()) {
            std::cout << "[ SKIPPED  ] " << c.label << ": " << qdirWhy << "\n";
            continue;
        }
        // Each case gets its own root under the test folder, named after its label, such as
        // "dir/report only".
        const std::string root = dir + "/" + c.label;
        MakeFolders(root + "/windows");
        const std::string hosts =
            scx::test::MailFileWith(3000, 200, std::string(scx::test::kMailPattern, scx::test::kMailPatternLength));
        ASSERT_TRUE(WriteText(root + "/windows/HOSTS", hosts));
        std::vector<std::string> args = c.options;
        args.push_back(root);
        RescueRun run = RunRescue(args);
        EXPECT_EQ(ResultLines(run), std::vector<std::string>{std::string("C:\\windows\\HOSTS     W32/Nyxem.Worm ") +
                                                             c.outcome})
            << run.out;
        EXPECT_NE(run.out.find("Registry: not cleaned (no NT registry hive"), std::string::npos) << run.out;
        EXPECT_EQ(Exists(root + "/windows/HOSTS"), c.left);
        EXPECT_EQ(run.code, 2);
        if (std::string(c.label) == "quarantine") {
            std::vector<uint8_t> manifest = ReadFile(qdir + "/q/manifest.tsv");
            std::string text(manifest.begin(), manifest.end());
            ManifestEntry entry;
            // Only the first manifest line is parsed; the case plants a single file.
            ASSERT_TRUE(ParseManifestLine(text.data(), text.find("\r\n"), entry)) << text;
            EXPECT_STREQ(entry.name, "W32/Nyxem.Worm");
            EXPECT_STREQ(entry.path, "C:\\windows\\HOSTS");
        }
    }
}

TEST(CommandLine, AnswersAsDocumented)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* text; // expected in stdout or stderr
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: scourix-rescue"},
        {{"--version"}, 0, "scourix-rescue 1.0.0"},
        {{}, 4, "ROOT is missing"},
        {{"/nonexistent/a", "/nonexistent/b"}, 5, "cannot be opened as a folder"},
        {{"--bogus", "x"}, 4, "unknown or incomplete option --bogus"},
        {{"--drive", "CC", "x"}, 4, "drive letter"},
        {{"--restore", "00", "x"}, 4, "--restore needs --quarantine"},
        {{"/nonexistent/scourix-root"}, 5, "cannot be opened as a folder"},
    };
    for (const Case& c : cases) {
        RescueRun run = RunRescue(c.args);
        EXPECT_EQ(run.code, c.code) << c.text;
        // The expected text may appear on either stream, so the two are searched together.
        EXPECT_NE((run.out + run.err).find(c.text), std::string::npos) << run.out << run.err;
    }
}

} // namespace
} // namespace scx::rescue_test
