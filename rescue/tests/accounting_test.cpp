// What the verdict may claim: every listed file checked or said, a stop
// said as a stop, a report that cannot be written an error; and the options
// as administrators know them from other scanners.
#include "rescue/tests/hive_fixture.h"
#include "rescue/tests/rescue_fixture.h"

#include "tests/support/sample_bytes.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <regex>
#include <set>
#include <thread>

namespace scx::rescue_test {
namespace {

using scx::test::BuildSample;
using scx::test::SampleKind;
using scx::test::SampleMachine;

// Record 0 and record 1 give two different detections: a.exe holds record 0 and b.exe holds record
// 1, and their result lines name different threats.
std::vector<uint8_t> Sample(int record) { return BuildSample(record, SampleKind::Exact, SampleMachine::I386); }
// Opened and read like a sample (a record accepts its length), but clean.
std::vector<uint8_t> NearMiss() { return BuildSample(1, SampleKind::PatternByteChanged, SampleMachine::I386); }

// Looks through the output lines in order and returns the first JSON object whose type is
// "summary". With no such line it returns a null value, so the counts looked up from it fail their
// expectations instead of matching.
nlohmann::json Summary(const RescueRun& run)
{
    for (const std::string& line : run.lines) {
        // With exceptions turned off, lines that are not JSON, such as the text report, come back
        // as discarded values instead of throwing.
        nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        if (!object.is_discarded() && object["type"] == "summary")
            return object;
    }
    return nlohmann::json();
}

// Plain substring test, used on the output, the logs and the documents.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Holds the program in a known state: each open of one file waits until
// onOpen (given the opening process) has run. Needs the right to watch
// opens (root); Start says why not otherwise.
class OpenGate {
public:
    // Stopping in the destructor joins the watcher thread and closes the descriptor even when a
    // test leaves early through GTEST_SKIP or a failed ASSERT.
    ~OpenGate() { Stop(); }
    // Returns false and sets why when permission events cannot be set up. If init succeeded but
    // the mark failed, fd_ stays open until Stop closes it.
    bool Start(const std::string& file, std::function<void(pid_t)> onOpen, std::string& why)
    {
        // Permission events need FAN_CLASS_CONTENT. The event descriptors handed to this process
        // are opened read-only.
        fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        // Only this one file is marked. Each open of it then blocks in the opener until a response
        // is written to fd_.
        if (fd_ < 0 || fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0) {
            why = std::string("no open permission events here: ") + strerror(errno);
            return false;
        }
        // The watcher thread holds this and its own copy of onOpen, so the gate must outlive the
        // thread. Stop makes sure of that by joining.
        thread_ = std::thread([this, onOpen] {
            bool first = true;
            // The 50 ms poll timeout means a Stop is noticed within about 50 ms even when no
            // events arrive.
            while (!stop_) {
                pollfd p = {fd_, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0)
                    continue;
                char buffer[4096];
                ssize_t n = read(fd_, buffer, sizeof buffer);
                // FAN_EVENT_OK and FAN_EVENT_NEXT walk every event in one read, shrinking n as
                // they go.
                for (auto* m = reinterpret_cast<fanotify_event_metadata*>(buffer); n > 0 && FAN_EVENT_OK(m, n);
                     m = FAN_EVENT_NEXT(m, n)) {
                    // The callback runs once, for the first opener that is not this test process,
                    // and before that open is allowed. The opener therefore stays blocked at its
                    // open for as long as onOpen runs.
                    if (first && m->pid != getpid()) {
                        first = false;
                        onOpen(m->pid);
                    }
                    // Every event gets FAN_ALLOW, including later ones and the test's own opens.
                    // Without an answer the opening process would hang.
                    fanotify_response allow = {m->fd, FAN_ALLOW};
                    (void)!write(fd_, &allow, sizeof allow);
                    // Each event carries an open descriptor to the file, which is closed here so
                    // it does not leak.
                    if (m->fd >= 0)
                        close(m->fd);
                }
            }
        });
        return true;
    }
    // Calling Stop twice does no harm: after the first call the thread is joined and fd_ is -1.
    void Stop()
    {
        // stop_ is set before the join, so the loop exits at its next poll timeout.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Accounting : public ScratchTest {};

// Whatever was listed and not checked is counted, named with its reason in
// the report and in JSON, and the code says incomplete, never clean (0) or
// cleaned (1); excluded files are counted apart and leave the verdict alone.
TEST_F(Accounting, FilesNotCheckedMakeTheScanIncomplete)
{
    // notChecked and excluded are the expected counts and code is the expected exit code. In the
    // cases, 6 means incomplete, 1 means cleaned and 0 means clean.
    struct Case {
        const char* label;
        std::function<void(const std::string& root)> plant;
        std::vector<std::string> options;
        int notChecked, excluded, code;
        const char* reportLine; // a line of the text report
    };
    const Case cases[] = {
        {"unreadable file",
         [](const std::string& root) {
             ASSERT_TRUE(WriteFile(root + "/a.exe", Sample(0)));
             chmod((root + "/a.exe").c_str(), 0);
         },
         {}, 1, 0, 6, "Not checked: C:\\a.exe: cannot be read (Permission denied)"},
        // Everything that was found went, but a folder stayed closed: not "cleaned".
        {"unreadable folder, the rest removed",
         [](const std::string& root) {
             ASSERT_TRUE(WriteFile(root + "/a.exe", Sample(0)));
             MakeFolders(root + "/locked");
             ASSERT_TRUE(WriteFile(root + "/locked/b.exe", Sample(1)));
             // With the folder at mode 0, b.exe inside it is never listed. a.exe is still removed,
             // yet the expected code is 6, not 1.
             chmod((root + "/locked").c_str(), 0);
         },
         {"--remove"}, 1, 0, 6, "Not checked: C:\\locked: Permission denied"},
        {"too deep",
         [](const std::string& root) {
             std::string deep = root;
             // 200 nested "d" folders; the file at the bottom is expected to be reported as not
             // entered.
             for (int i = 0; i < 200; ++i)
                 deep += "/d";
             MakeFolders(deep);
             ASSERT_TRUE(WriteFile(deep + "/a.exe", Sample(0)));
         },
         {}, 1, 0, 6, "not entered (folders nested too deep)"},
        {"excluded file and folder",
         [](const std::string& root) {
             ASSERT_TRUE(WriteFile(root + "/skip.exe", Sample(0)));
             MakeFolders(root + "/Temp/x");
             ASSERT_TRUE(WriteFile(root + "/Temp/x/b.exe", Sample(1)));
             ASSERT_TRUE(WriteFile(root + "/kept.exe", NearMiss()));
         },
         {"--exclude=SKIP.EXE", "--exclude-dir=c:/temp"}, 0, 2, 0, "Total files excluded\t\t:  2"},
        {"nothing left out", [](const std::string& root) { ASSERT_TRUE(WriteFile(root + "/a.exe", Sample(0))); },
         {"--remove"}, 0, 0, 1, "Total files not checked\t\t:  0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case runs twice, once for the text report and once for JSON. Each run gets its own
        // root, so removals and locks from the first run cannot change the second.
        for (bool json : {false, true}) {
            const std::string root = dir + "/" + c.label + (json ? " json" : "");
            MakeFolders(root);
            c.plant(root);
            std::vector<std::string> args = c.options;
            if (json)
                args.push_back("--json");
            args.push_back(root);
            RescueRun run = RunRescue(args, true);
            EXPECT_EQ(run.code, c.code) << run.out << run.err;
            if (json) {
                nlohmann::json summary = Summary(run);
                EXPECT_EQ(summary["not_checked"], c.notChecked) << run.out;
                // The JSON list of files not checked must have exactly as many entries as the
                // count.
                EXPECT_EQ(summary["not_checked_files"].size(), size_t(c.notChecked)) << run.out;
                EXPECT_EQ(summary["excluded"], c.excluded) << run.out;
                EXPECT_EQ(summary["exit_code"], c.code) << run.out;
            } else {
                EXPECT_EQ(StatisticsCount(run, "Total files not checked"), c.notChecked) << run.out;
                EXPECT_TRUE(Has(run.out, c.reportLine)) << run.out;
            }
            // Gives the locked folder back its permissions so the scratch tree can be listed and
            // removed. In cases with no such folder the call just fails and nothing changes.
            chmod((root + "/locked").c_str(), 0755);
        }
    }
}

// Names listed, then gone before they were looked at: held at the first
// file's open while another file and a folder are removed.
TEST_F(Accounting, WhatVanishesDuringTheWalkIsNotChecked)
{
    const std::string root = dir + "/root";
    MakeFolders(root + "/z");
    // 0.exe is clean. It is the file the gate holds, and the walk is expected to open it before
    // reaching b.exe and z.
    ASSERT_TRUE(WriteFile(root + "/0.exe", NearMiss()));
    ASSERT_TRUE(WriteFile(root + "/b.exe", Sample(0)));
    ASSERT_TRUE(WriteFile(root + "/z/c.exe", Sample(1)));
    OpenGate gate;
    std::string why;
    // This runs while the scanner is blocked opening 0.exe. b.exe and the z folder are already
    // listed by then, so both vanish between listing and visit.
    if (!gate.Start(root + "/0.exe", [&](pid_t) {
            unlink((root + "/b.exe").c_str());
            RemoveTree(root + "/z");
        }, why))
        GTEST_SKIP() << why;
    RescueRun run = RunRescue({"--json", root});
    gate.Stop();
    nlohmann::json summary = Summary(run);
    EXPECT_EQ(run.code, 6) << run.out << run.err;
    EXPECT_EQ(summary["infected"], 0);
    // ASSERT keeps the indexing below from running on a shorter list. The two entries are b.exe
    // and the folder z; c.exe inside z gets no entry of its own.
    ASSERT_EQ(summary["not_checked"], 2) << run.out;
    // Paths are reported in Windows form, with the scanned root shown as C:\.
    EXPECT_EQ(summary["not_checked_files"][0]["path"], "C:\\b.exe");
    EXPECT_EQ(summary["not_checked_files"][0]["why"], "vanished during the walk");
    EXPECT_EQ(summary["not_checked_files"][1]["path"], "C:\\z");
}

// A stop ends in 7 whatever was found, and the report says what it skipped.
TEST_F(Accounting, StoppedScanSaysSoAndWhatItSkipped)
{
    const std::string root = dir + "/root";
    MakeFolders(root + "/WINDOWS/system32/config");
    ASSERT_TRUE(WriteMinimalHive(root + "/WINDOWS/system32/config/SOFTWARE"));
    ASSERT_TRUE(WriteMinimalHive(root + "/WINDOWS/system32/config/SYSTEM"));
    ASSERT_TRUE(WriteFile(root + "/a.exe", Sample(0)));

    // Stopped before anything was found: the signal waits, blocked, and comes
    // as the program starts.
    RescueRun early = RunInChild([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        raise(SIGINT);
        // execl returns only when it fails, and then the child exits with 127.
        execl(SCX_RESCUE_PROGRAM, SCX_RESCUE_PROGRAM, "--remove", root.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    EXPECT_EQ(early.code, 7) << early.out << early.err;
    EXPECT_EQ(StatisticsCount(early, "Total files infected"), 0);
    EXPECT_TRUE(Has(early.out, "Skipped: the walk of " + root + ", and its hosts file and registry")) << early.out;
    EXPECT_TRUE(Has(early.out, "End: Scanning terminated"));
    EXPECT_TRUE(Has(early.err, "stopped: skipped the walk of")) << early.err;
    // --remove was asked for, but the walk never ran, so the infected file is still there.
    EXPECT_TRUE(Exists(root + "/a.exe"));

    // Stopped while the infected file was being opened: found and removed,
    // still 7, and the registry step said skipped.
    OpenGate gate;
    std::string why;
    // SIGINT reaches the scanner while it is blocked opening a.exe. The open is then allowed, so
    // the file is still read, found and removed.
    if (!gate.Start(root + "/a.exe", [](pid_t pid) { kill(pid, SIGINT); }, why))
        GTEST_SKIP() << why;
    RescueRun late = RunRescue({"--json", "--remove", root});
    gate.Stop();
    nlohmann::json summary = Summary(late);
    EXPECT_EQ(late.code, 7) << late.out << late.err;
    EXPECT_EQ(summary["infected"], 1);
    EXPECT_EQ(summary["removed"], 1);
    EXPECT_EQ(summary["end"], "Scanning terminated");
    // Only the registry step is reported as skipped; the walk itself finished.
    ASSERT_EQ(summary["skipped"].size(), 1u) << late.out;
    EXPECT_TRUE(Has(summary["skipped"][0].get<std::string>(), "registry"));
}

// Output that cannot be written is an error with a message and code 8.
TEST_F(Accounting, OutputToAFullDeviceIsAnError)
{
    const std::string root = dir + "/root";
    MakeFolders(root);
    ASSERT_TRUE(WriteFile(root + "/a.exe", Sample(0)));
    // Both scan formats and the --version and --help output go to standard output, which here is
    // the full device.
    const std::vector<std::string> runs[] = {{root}, {"--json", root}, {"--version"}, {"--help"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        RescueRun run = RunInChild([&] {
            // Writes to /dev/full fail with ENOSPC. Exit 77 marks the device as missing, and the
            // test treats that as a skip.
            int full = open("/dev/full", O_WRONLY);
            if (full < 0)
                return 77;
            // Only standard output is redirected, so the error message can still be captured from
            // standard error.
            dup2(full, 1);
            // execv takes non-const pointers. The strings belong to args, which is still alive
            // when exec replaces the process.
            std::vector<char*> argv = {const_cast<char*>(SCX_RESCUE_PROGRAM)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(SCX_RESCUE_PROGRAM, argv.data());
            return 127;
        });
        if (run.code == 77)
            GTEST_SKIP() << "no /dev/full here";
        EXPECT_EQ(run.code, 8) << run.err;
        EXPECT_TRUE(Has(run.err, "cannot be written")) << run.err;
    }
}

// Every test here gets a root with SOFTWARE and SYSTEM hives and one infected a.exe.
class Options : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        root = dir + "/root";
        MakeFolders(root + "/WINDOWS/system32/config");
        ASSERT_TRUE(WriteMinimalHive(root + "/WINDOWS/system32/config/SOFTWARE"));
        ASSERT_TRUE(WriteMinimalHive(root + "/WINDOWS/system32/config/SYSTEM"));
        ASSERT_TRUE(WriteFile(root + "/a.exe", Sample(0)));
    }
    std::string root;
};

TEST_F(Options, EachMeansWhatTheHelpSays)
{
    const std::string other = dir + "/other";
    MakeFolders(other);
    ASSERT_TRUE(WriteFile(other + "/b.exe", Sample(1)));
    // The list has an empty line between its two entries. The expected results show both files,
    // other first, so blank lines are skipped and list order is kept.
    ASSERT_TRUE(WriteText(dir + "/list", other + "\n\n" + root + "\n"));
    const std::string aLine = "C:\\a.exe     W32/Vexmor.A.VirTool not disinfected as per user's selection";
    const std::string bLine = "C:\\b.exe     W32/Vexmor.Bc.Trojan not disinfected as per user's selection";
    // present and absent are searched in standard output and standard error together. aLeft says
    // whether a.exe must still exist after the run.
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> results; // the result lines
        const char* present;             // in standard output and error
        const char* absent;
        bool aLeft;
    };
    // Codes used: 2 means found but not removed, 1 removed, 4 a usage error, 6 incomplete, 0 for
    // --version. -q and --copy with --remove are refused as usage errors.
    const Case cases[] = {
        {"-r is recursive, never remove", {"-r", root}, 2, {aLine}, "Total files infected", nullptr, true},
        {"--recursive too", {"--recursive", root}, 2, {aLine}, "Total files infected", nullptr, true},
        {"-q is no quarantine", {"-q", dir + "/q", root}, 4, {}, "Try 'scourix-rescue --help'", nullptr, true},
        {"--remove", {"--remove", root}, 1, {"C:\\a.exe     W32/Vexmor.A.VirTool removed"}, nullptr, nullptr, false},
        {"--no-summary", {"--no-summary", root}, 2, {aLine}, nullptr, "Scanning statistics", true},
        {"-i leaves out what found nothing", {"-i", root}, 2, {aLine}, "Total files infected", " unchanged (", true},
        {"without -i", {root}, 2, {aLine}, " unchanged (", nullptr, true},
        {"several ROOTs and a file", {other + "/b.exe", root}, 2, {bLine, aLine}, nullptr, nullptr, true},
        {"--file-list", {"--file-list=" + dir + "/list"}, 2, {bLine, aLine}, nullptr, nullptr, true},
        {"a missing ROOT among others", {"--remove", dir + "/missing", root}, 6,
         {"C:\\a.exe     W32/Vexmor.A.VirTool removed"}, "cannot be opened as a folder", nullptr, false},
        {"missing --quarantine argument", {root, "--quarantine"}, 4, {}, "option --quarantine needs an argument",
         nullptr, true},
        {"--copy and --remove", {"--copy=" + dir + "/c", "--remove", root}, 4, {}, "Try 'scourix-rescue --help'",
         nullptr, true},
        {"unknown option", {"--bogus", root}, 4, {}, "Try 'scourix-rescue --help'", nullptr, true},
        {"--version", {"--version"}, 0, {"scourix-rescue 1.0.0", "Copyright (C) 2009, 2026 Tessaro. All rights reserved."},
         nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RescueRun run = RunRescue(c.args);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        EXPECT_EQ(ResultLines(run), c.results) << run.out;
        if (c.present) {
            EXPECT_TRUE(Has(run.out + run.err, c.present)) << run.out << run.err;
        }
        if (c.absent) {
            EXPECT_FALSE(Has(run.out + run.err, c.absent)) << run.out << run.err;
        }
        EXPECT_EQ(Exists(root + "/a.exe"), c.aLeft);
        if (!c.aLeft) {
            // Puts a.exe back after a removing case, so the next case finds it infected again.
            ASSERT_TRUE(WriteFile(root + "/a.exe", Sample(0)));
        }
    }
    // The -q case was given a folder argument but must not have created it.
    EXPECT_FALSE(Exists(dir + "/q")) << "-q made no folder";
}

// --copy keeps copies in the quarantine's format and removes nothing.
TEST_F(Options, CopyKeepsAndRemovesNothing)
{
    // qdir is empty when the fixture cannot provide a quarantine folder; qdirWhy says why.
    if (qdir.empty())
        GTEST_SKIP() << qdirWhy;
    // The code is 2, the same as a plain scan: found and not removed, even though a copy was kept.
    RescueRun run = RunRescue({"--copy", qdir + "/copies", root});
    EXPECT_EQ(run.code, 2) << run.out << run.err;
    EXPECT_TRUE(Exists(root + "/a.exe"));
    std::vector<uint8_t> manifest = ReadFile(qdir + "/copies/manifest.tsv");
    EXPECT_TRUE(Has(std::string(manifest.begin(), manifest.end()), "C:\\a.exe")) << "one copy kept";
}

// Each run is appended under its own header; the file is its owner's alone.
TEST_F(Options, LogIsAppendedWithAHeaderPerRun)
{
    const std::string log = dir + "/scan.log";
    // The two runs spell --log differently, once with = and once as a separate argument. The
    // header is expected to echo each spelling as given.
    RescueRun first = RunRescue({"--log=" + log, root});
    RescueRun second = RunRescue({"--log", log, "--remove", root});
    EXPECT_EQ(first.code, 2);
    EXPECT_EQ(second.code, 1);
    std::vector<uint8_t> bytes = ReadFile(log);
    const std::string text(bytes.begin(), bytes.end());
    const size_t one = text.find("==== scourix-rescue 1.0.0 started ");
    // Searching from one + 1 finds the second run's header, so the log holds one header per run.
    const size_t two = text.find("==== scourix-rescue 1.0.0 started ", one + 1);
    ASSERT_NE(one, std::string::npos) << text;
    ASSERT_NE(two, std::string::npos) << text;
    const std::string firstRun = text.substr(one, two - one), secondRun = text.substr(two);
    // The header gives ROOT first and then the options as typed, without the root path.
    EXPECT_TRUE(Has(firstRun, "ROOT: " + root + "\nOptions: --log=" + log + "\n")) << text;
    EXPECT_TRUE(Has(firstRun, "not disinfected as per user's selection")) << text;
    EXPECT_TRUE(Has(firstRun, "Exit code: 2")) << text;
    EXPECT_TRUE(Has(secondRun, "Options: --log " + log + " --remove\n")) << text;
    EXPECT_TRUE(Has(secondRun, "Exit code: 1")) << text;
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    // Only the owner may read or write the log, even after it has been appended to.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The help, the manual page and the README name the same long options and
// the same exit codes.
TEST(Documents, NameTheOptionsAndCodesTheHelpNames)
{
    RescueRun help = RunRescue({"--help"});
    ASSERT_EQ(help.code, 0);
    std::vector<uint8_t> manBytes = ReadFile(SCX_SOURCE_ROOT "/rescue/scourix-rescue.1");
    std::vector<uint8_t> readmeBytes = ReadFile(SCX_SOURCE_ROOT "/README.md");
    std::string man(manBytes.begin(), manBytes.end());
    const std::string readme(readmeBytes.begin(), readmeBytes.end());
    // The manual page writes hyphens as \- in roff. They are turned into plain hyphens so option
    // names can be matched as text.
    for (size_t at; (at = man.find("\\-")) != std::string::npos;)
        man.replace(at, 2, "-");
    const size_t from = readme.find("## Rescue scanner for Linux");
    ASSERT_NE(from, std::string::npos);
    // The section runs from its heading to the next level-two heading. If there is none, substr
    // clamps the oversized length and takes the rest of the README.
    const std::string rescueSection = readme.substr(from, readme.find("\n## ", from + 1) - from);
    std::set<std::string> options;
    // Every long option named anywhere in the help is collected, including --help and --version.
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator(); ++it)
        options.insert(it->str());
    // Guards against the regex finding almost nothing, which would let the checks below pass
    // trivially.
    EXPECT_GT(options.size(), 10u);
    for (const std::string& o : options) {
        EXPECT_TRUE(Has(man, o)) << o << " is not in the manual page";
        // In the README an option must follow a backtick, that is, be written as code.
        EXPECT_TRUE(Has(rescueSection, "`" + o)) << o << " is not in the README's options";
    }
    const std::string codes = help.out.substr(help.out.find("Exit status:"));
    const std::string manCodes = man.substr(man.find(".SH EXIT STATUS"));
    // For each code from 0 to 9, the help lists it between spaces exactly when the manual page has
    // a ".B n" line for it and the README table has a row for it. For example, 5 missing from the
    // help must be missing from both documents.
    for (int code = 0; code <= 9; ++code) {
        const bool said = Has(codes, " " + std::to_string(code) + " ");
        SCOPED_TRACE(code);
        EXPECT_EQ(Has(manCodes, ".B " + std::to_string(code) + "\n"), said);
        EXPECT_EQ(Has(rescueSection, "\n| " + std::to_string(code) + " | "), said);
    }
}

} // namespace
} // namespace scx::rescue_test
