// The disk scanned is the trojan author's: every link, name, hive, hosts
// file and planted quarantine on it is hostile, and the program runs as
// root. Each case below plants one trap below ROOT and runs the program;
// afterwards a sentinel tree outside ROOT (files, folders, links, modes and
// owners, root-only files among them) must be exactly as it was, byte for
// byte. The table runs with ROOT on the build folder's file system and on an
// NTFS image mounted with ntfs-3g (as a rescue system mounts a Windows
// disk), each with and without the kernel's openat2. A second test has
// another user swap the program's files for links while it runs.
#include "rescue/rescue.h"
#include "rescue/tests/hive_fixture.h"
#include "rescue/tests/rescue_fixture.h"
#include "rescue/tests/volume_fixture.h"

#include "tests/support/mail_samples.h"
#include "tests/support/sample_bytes.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

namespace scx::rescue_test {
namespace {

using scx::test::BuildSample;
using scx::test::SampleKind;
using scx::test::SampleMachine;

// kRun is a machine Run path inside SOFTWARE. kUserRun is the same key inside a user's NTUSER.DAT.
const char kRun[] = "Microsoft\\Windows\\CurrentVersion\\Run";
const char kUserRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Every case plants this one sample, and the report names it as kSampleName.
std::vector<uint8_t> Sample() { return BuildSample(1, SampleKind::Exact, SampleMachine::I386); }
const char kSampleName[] = "W32/Vexmor.Bc.Trojan";

std::string InfectedHosts()
{
    // This builds hosts-file text that carries the test mail pattern, which makes the sentinel's
    // hosts files infected.
    return scx::test::MailFileWith(3000, 200, std::string(scx::test::kMailPattern, scx::test::kMailPatternLength));
}

std::string Joined(const std::vector<std::string>& lines)
{
    // Lines are joined with newlines so that a failed tree comparison prints one readable block.
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Where a case runs.
struct Disk {
    std::string volume;   // a folder on the scanned volume
    std::string base;     // volume/<case>
    std::string root;     // base/root: ROOT
    std::string outside;  // the sentinel tree, never on the scanned volume
    std::string q;        // a quarantine folder the program trusts (not made yet)
    std::string qbase;    // the folder of q, on another file system
    bool ntfs = false;
    bool withoutOpenat2 = false;
};

struct HostileCase {
    const char* label;
    // Plants the trap; sets skip where the volume cannot hold it.
    std::function<void(const Disk&, std::string& skip)> plant;
    std::function<std::vector<std::string>(const Disk&)> args;
    int code;
    // Each in the program's standard output or error.
    std::function<std::vector<std::string>(const Disk&)> said;
    // More to check afterwards (ROOT's files, the report's bytes).
    std::function<void(const Disk&, const RescueRun&)> check;
    // Below ROOT: a name that must never be opened.
    const char* neverOpened;
};

// This turns a brace list into a vector, so each said lambda has one return type, even for an
// empty list.
std::vector<std::string> Said(std::initializer_list<std::string> texts) { return texts; }

// An NT installation below root: SOFTWARE with a Run value that starts
// C:\docs\tool.exe, SYSTEM with its service, a user's NTUSER.DAT with a
// Run value of its own, and the hosts file; the sample at docs/tool.exe.
void PlantInstallation(const std::string& root, bool sample = true)
{
    // The folders are made first because WriteMinimalHive and WriteText need the parent to exist.
    MakeFolders(root + "/Windows/System32/config");
    MakeFolders(root + "/Windows/System32/drivers/etc");
    MakeFolders(root + "/docs");
    MakeFolders(root + "/Users/x");
    const std::string hive = root + "/Windows/System32/config/SOFTWARE";
    ASSERT_TRUE(WriteMinimalHive(hive));
    ASSERT_TRUE(AddValues(hive, kRun, {{"Tool", "C:\\docs\\tool.exe /s"}, {"Keep", "notepad.exe"}}));
    const std::string system = root + "/Windows/System32/config/SYSTEM";
    ASSERT_TRUE(WriteMinimalHive(system));
    ASSERT_TRUE(AddValues(system, "ControlSet001\\Services\\tool", {{"ImagePath", "C:\\docs\\tool.exe"}}));
    const std::string user = root + "/Users/x/NTUSER.DAT";
    ASSERT_TRUE(WriteMinimalHive(user));
    ASSERT_TRUE(AddValues(user, kUserRun, {{"Tool", "C:\\docs\\tool.exe"}, {"Keep", "notepad.exe"}}));
    ASSERT_TRUE(WriteText(root + "/Windows/System32/drivers/etc/hosts", "127.0.0.1 localhost\n"));
    // A hosts-only case passes false, so no infected file exists below ROOT.
    if (sample) {
        ASSERT_TRUE(WriteFile(root + "/docs/tool.exe", Sample()));
    }
}

// The sentinel: what a link below ROOT might lead to. A second
// installation (whose hive and hosts file would be "cleaned"), an etc
// folder with an infected hosts file, an empty folder, a root-only file,
// folders of other modes and, where the test may give files away, a file of
// another user.
void PlantSentinel(const std::string& outside)
{
    // The sentinel holds a whole installation, so any hive or hosts file reached through a link
    // would find something to clean. Its hosts file is replaced with an infected one.
    PlantInstallation(outside);
    ASSERT_TRUE(WriteText(outside + "/Windows/System32/drivers/etc/hosts", InfectedHosts()));
    MakeFolders(outside + "/etc");
    ASSERT_TRUE(WriteText(outside + "/etc/hosts", InfectedHosts()));
    MakeFolders(outside + "/folder");
    MakeFolders(outside + "/trusted");
    ASSERT_TRUE(WriteText(outside + "/secret", "for root only\n"));
    // 0600 makes the file readable only by root. The tool file gets 02750 (setgid) and the trusted
    // folder 0700, so any change of mode would show in DescribeTree.
    ASSERT_EQ(chmod((outside + "/secret").c_str(), 0600), 0);
    ASSERT_TRUE(WriteText(outside + "/tool", "#!/bin/sh\n"));
    ASSERT_EQ(chmod((outside + "/tool").c_str(), 02750), 0);
    ASSERT_EQ(chmod((outside + "/trusted").c_str(), 0700), 0);
    // The link is relative, so its target text stays "secret" wherever the tree lies.
    ASSERT_EQ(symlink("secret", (outside + "/link").c_str()), 0);
    ASSERT_TRUE(WriteText(outside + "/theirs", "another user's\n"));
    // chown to 4242 succeeds only with privilege. Otherwise the sentinel simply lacks that file
    // and the run continues.
    if (chown((outside + "/theirs").c_str(), 4242, 4242) != 0)
        std::cout << "(the sentinel has no file of another user: only one user is known here)\n";
}

std::string RootLine(const char* windowsPath, const char* outcome)
{
    // Five spaces separate the Windows path from the sample name, as in the report's result lines.
    return std::string(windowsPath) + "     " + kSampleName + " " + outcome;
}

// Control bytes but the line ends and the statistics block's tabs.
bool HasControlBytes(const std::string& text)
{
    // Newlines and tabs are allowed, and any other byte below 0x20, as well as 0x7F, counts as a
    // control byte. Bytes 0x80 and up are not checked here.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
            return true;
    return false;
}

const std::vector<HostileCase>& Cases()
{
    // Each case builds its trap below its own ROOT and gives the arguments, exit code, expected
    // texts and any extra check.
    static const std::vector<HostileCase> cases = {
        // --- the restore follows no link ---------------------------------
        {"restore-through-folder-link",
         [](const Disk& d, std::string& skip) {
             // The quarantine record names a file inside x, which links to the sentinel's empty
             // folder. Restoring it would write outside ROOT.
             MakeFolders(d.root + "/dir");
             ASSERT_EQ(symlink((d.outside + "/folder").c_str(), (d.root + "/dir/x").c_str()), 0);
             ASSERT_TRUE(PlantConsoleQuarantine(d.q, Sample(), "C:\\dir\\x\\evil.exe"));
         },
         [](const Disk& d) { return std::vector<std::string>{"--restore", Sha256Of(Sample()), "--quarantine", d.q, d.root}; },
         5, [](const Disk&) { return Said({"C:\\dir\\x is a symbolic link; it was not followed; nothing was restored"}); },
         nullptr, nullptr},
        {"restore-onto-link",
         [](const Disk& d, std::string& skip) {
             // The name recorded differs from the link's in case, so only a lookup that ignores
             // case reaches evil.exe, which is a link to the sentinel's root-only file.
             MakeFolders(d.root + "/dir");
             ASSERT_EQ(symlink((d.outside + "/secret").c_str(), (d.root + "/dir/evil.exe").c_str()), 0);
             ASSERT_TRUE(PlantConsoleQuarantine(d.q, Sample(), "C:\\DIR\\EVIL.EXE"));
         },
         [](const Disk& d) { return std::vector<std::string>{"--restore", Sha256Of(Sample()), "--quarantine", d.q, d.root}; },
         5, [](const Disk&) { return Said({"C:\\DIR\\EVIL.EXE exists; nothing was replaced"}); }, nullptr, nullptr},
        // --- the quarantine folder is trusted only as a system tool trusts one
        {"quarantine-on-scanned-volume",
         [](const Disk& d, std::string& skip) {
             // The quarantine folder sits on the scanned volume beside ROOT. It must be refused
             // before anything is read from it.
             MakeFolders(d.root + "/dir");
             ASSERT_EQ(symlink((d.outside + "/folder").c_str(), (d.root + "/dir/x").c_str()), 0);
             ASSERT_TRUE(PlantConsoleQuarantine(d.base + "/q", Sample(), "C:\\dir\\x\\evil.exe"));
         },
         [](const Disk& d) {
             return std::vector<std::string>{"--restore", Sha256Of(Sample()), "--quarantine", d.base + "/q", d.root};
         },
         5,
         [](const Disk& d) {
             // On ntfs-3g the owners check fails first, so the reason differs by volume.
             return Said({d.ntfs ? "is on a file system that keeps no owners" : "is on the volume being scanned",
                          "keep it on a file system of this system that keeps owners"});
         },
         nullptr, nullptr},
        {"quarantine-inside-root",
         [](const Disk& d, std::string& skip) {
             // There is no --restore here: a scan whose quarantine lies inside ROOT must stop
             // before touching the sample, leave it in place and never create the folder.
             MakeFolders(d.root + "/docs");
             ASSERT_TRUE(WriteFile(d.root + "/docs/tool.exe", Sample()));
         },
         [](const Disk& d) { return std::vector<std::string>{"--quarantine", d.root + "/q", d.root}; }, 5,
         [](const Disk& d) {
             return Said({d.ntfs ? "is on a file system that keeps no owners" : "is inside ROOT"});
         },
         [](const Disk& d, const RescueRun&) {
             EXPECT_EQ(ReadFile(d.root + "/docs/tool.exe"), Sample());
             EXPECT_FALSE(Exists(d.root + "/q"));
         },
         nullptr},
        {"quarantine-is-link-to-root-folder",
         [](const Disk& d, std::string& skip) {
             // q is a link to a folder outside, owned by root with mode 0700. It looks trusted,
             // but only a real folder may be given.
             MakeFolders(d.root + "/docs");
             ASSERT_TRUE(WriteFile(d.root + "/docs/tool.exe", Sample()));
             MakeFolders(d.qbase);
             ASSERT_EQ(symlink((d.outside + "/trusted").c_str(), d.q.c_str()), 0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--quarantine", d.q, d.root}; }, 5,
         [](const Disk&) { return Said({"is a symbolic link; give the folder itself"}); },
         [](const Disk& d, const RescueRun&) { EXPECT_EQ(ReadFile(d.root + "/docs/tool.exe"), Sample()); }, nullptr},
        {"quarantine-group-writable",
         [](const Disk& d, std::string& skip) {
             ASSERT_TRUE(PlantConsoleQuarantine(d.q, Sample(), "C:\\docs\\tool.exe"));
             // The chown to group 1000 needs privilege. If it fails, the 0770 mode alone still
             // lets the group write.
             if (chown(d.q.c_str(), 0, 1000) != 0) { /* one user known only: the mode still says it */ }
             ASSERT_EQ(chmod(d.q.c_str(), 0770), 0);
             MakeFolders(d.root + "/docs");
         },
         [](const Disk& d) { return std::vector<std::string>{"--restore", Sha256Of(Sample()), "--quarantine", d.q, d.root}; },
         5, [](const Disk&) { return Said({"others may write to the quarantine folder"}); },
         [](const Disk& d, const RescueRun&) { EXPECT_FALSE(Exists(d.root + "/docs/tool.exe")); }, nullptr},
        {"quarantine-below-a-folder-others-may-write",
         [](const Disk& d, std::string& skip) {
             // The quarantine folder itself is 0700, but its parent is 0777. Any writable folder
             // above it must cause a refusal.
             ASSERT_TRUE(PlantConsoleQuarantine(d.qbase + "/open/q", Sample(), "C:\\docs\\tool.exe"));
             ASSERT_EQ(chmod((d.qbase + "/open").c_str(), 0777), 0);
             ASSERT_EQ(chmod((d.qbase + "/open/q").c_str(), 0700), 0);
             MakeFolders(d.root + "/docs");
         },
         [](const Disk& d) {
             return std::vector<std::string>{"--restore", Sha256Of(Sample()), "--quarantine", d.qbase + "/open/q", d.root};
         },
         5, [](const Disk&) { return Said({"open, above the quarantine folder"}); },
         [](const Disk& d, const RescueRun&) { EXPECT_FALSE(Exists(d.root + "/docs/tool.exe")); }, nullptr},
        // --- the hosts file and the hive are reached the same way ----------
        {"windows-folder-links-to-another-installation",
         [](const Disk& d, std::string& skip) {
             MakeFolders(d.root + "/docs");
             ASSERT_TRUE(WriteFile(d.root + "/docs/tool.exe", Sample()));
             // Files are still scanned and the sample in docs is removed, but the registry cannot
             // be reached. That leaves code 2.
             ASSERT_EQ(symlink((d.outside + "/Windows").c_str(), (d.root + "/Windows").c_str()), 0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk&) {
             return Said({RootLine("C:\\docs\\tool.exe", "removed"),
                          "scourix-rescue: C:\\Windows is a symbolic link; it was not followed",
                          "Registry: not cleaned: C:\\Windows is a symbolic link; it was not followed"});
         },
         nullptr, nullptr},
        {"windows-folder-links-to-etc",
         [](const Disk& d, std::string& skip) {
             MakeFolders(d.root);
             // WINDOWS leads to the sentinel's etc folder, whose hosts file is infected. Not
             // following the link means nothing is found: code 0 and no result lines.
             ASSERT_EQ(symlink((d.outside + "/etc").c_str(), (d.root + "/WINDOWS").c_str()), 0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 0,
         [](const Disk&) { return Said({"C:\\WINDOWS is a symbolic link; it was not followed"}); },
         [](const Disk&, const RescueRun& run) { EXPECT_EQ(ResultLines(run), std::vector<std::string>()) << run.out; },
         nullptr},
        {"system32-links-out",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             // System32 is replaced by a link to the sentinel's System32, so both hives and hosts
             // would be reached through it.
             RemoveTree(d.root + "/Windows/System32");
             ASSERT_EQ(symlink((d.outside + "/Windows/System32").c_str(), (d.root + "/Windows/System32").c_str()), 0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk&) {
             return Said({"scourix-rescue: C:\\Windows\\System32 is a symbolic link; it was not followed",
                          "Registry: not cleaned: C:\\Windows\\System32 is a symbolic link"});
         },
         nullptr, nullptr},
        {"hive-is-a-link",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             // SOFTWARE itself becomes a link to the sentinel's SOFTWARE, which has an entry to
             // clean.
             ASSERT_EQ(unlink((d.root + "/Windows/System32/config/SOFTWARE").c_str()), 0);
             ASSERT_EQ(symlink((d.outside + "/Windows/System32/config/SOFTWARE").c_str(),
                               (d.root + "/Windows/System32/config/SOFTWARE").c_str()),
                       0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk&) {
             return Said({"Registry: not cleaned: C:\\Windows\\System32\\config\\SOFTWARE is a symbolic link"});
         },
         nullptr, nullptr},
        {"system-hive-is-a-link",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             // This case also names the path as never opened. The inotify watch below follows the
             // link, so it is the sentinel's SYSTEM file that must see no open.
             ASSERT_EQ(unlink((d.root + "/Windows/System32/config/SYSTEM").c_str()), 0);
             ASSERT_EQ(symlink((d.outside + "/Windows/System32/config/SYSTEM").c_str(),
                               (d.root + "/Windows/System32/config/SYSTEM").c_str()),
                       0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk&) {
             return Said({"Registry: not cleaned: C:\\Windows\\System32\\config\\SYSTEM is a symbolic link"});
         },
         nullptr, "Windows/System32/config/SYSTEM"},
        {"users-folder-links-to-another-installation",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             // The whole Users folder is replaced by a link. The profile's NTUSER.DAT reached
             // through it must never be opened.
             RemoveTree(d.root + "/Users");
             ASSERT_EQ(symlink((d.outside + "/Users").c_str(), (d.root + "/Users").c_str()), 0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk&) { return Said({"scourix-rescue: C:\\Users is a symbolic link; it was not followed"}); },
         nullptr, "Users/x/NTUSER.DAT"},
        {"profile-folder-is-a-link",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             // y links to the sentinel's profile, while x is a real profile in ROOT. Code 1 shows
             // that x was cleaned and the link does not count as left behind.
             ASSERT_EQ(symlink((d.outside + "/Users/x").c_str(), (d.root + "/Users/y").c_str()), 0);
         },
         // As Vista's own "Default User": said, and the other profiles cleaned.
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 1,
         [](const Disk&) {
             return Said({"scourix-rescue: C:\\Users\\y is a symbolic link; it was not followed",
                          "Registry: 1 auto-start value(s) removed from C:\\Users\\x\\NTUSER.DAT"});
         },
         nullptr, "Users/y/NTUSER.DAT"},
        {"user-hive-is-a-link",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             // Here the folder is real and only the hive inside it is a link. That case must be
             // reported as not cleaned, with code 2.
             MakeFolders(d.root + "/Users/y");
             ASSERT_EQ(symlink((d.outside + "/Users/x/NTUSER.DAT").c_str(), (d.root + "/Users/y/NTUSER.DAT").c_str()),
                       0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk&) {
             return Said({"Registry: not cleaned: C:\\Users\\y\\NTUSER.DAT is a symbolic link; it was not followed"});
         },
         nullptr, "Users/y/NTUSER.DAT"},
        {"hosts-is-a-link",
         [](const Disk& d, std::string& skip) {
             // No sample is planted, so code 0 shows that the infected hosts file behind the link
             // was neither read nor reported.
             PlantInstallation(d.root, false);
             const std::string hosts = d.root + "/Windows/System32/drivers/etc/hosts";
             ASSERT_EQ(unlink(hosts.c_str()), 0);
             ASSERT_EQ(symlink((d.outside + "/etc/hosts").c_str(), hosts.c_str()), 0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 0,
         [](const Disk&) {
             return Said({"C:\\Windows\\System32\\drivers\\etc\\hosts is a symbolic link; it was not followed"});
         },
         nullptr, nullptr},
        {"hosts-is-a-pipe",
         [](const Disk& d, std::string& skip) {
             MakeFolders(d.root + "/Windows");
             // The program also looks for a hosts file directly in the Windows folder. Opening a
             // FIFO for reading would block waiting for a writer, and the watch catches any open.
             ASSERT_EQ(mkfifo((d.root + "/Windows/hosts").c_str(), 0644), 0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 0,
         [](const Disk&) { return Said({"C:\\Windows\\hosts is not a regular file; it was not opened"}); }, nullptr,
         "Windows/hosts"},
        {"hosts-is-a-device",
         [](const Disk& d, std::string& skip) {
             MakeFolders(d.root + "/Windows");
             // The null device's numbers: harmless, but still never opened.
             if (mknod((d.root + "/Windows/hosts").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
                 skip = std::string("no device node can be made here: ") + strerror(errno);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 0,
         [](const Disk&) { return Said({"C:\\Windows\\hosts is not a regular file; it was not opened"}); }, nullptr,
         "Windows/hosts"},
        // --- names cannot forge the report ---------------------------------
        {"name-prints-a-fake-report",
         [](const Disk& d, std::string& skip) {
             MakeFolders(d.root + "/docs");
             // The name packs control bytes, a line like the statistics block and raw high bytes
             // into one file name.
             const std::string name = "a\x1b[8m\nTotal files infected\t\t:  0\r\x1b]0;x\x07\xc2\x9b\xe2\x80\xae|.exe";
             ASSERT_TRUE(WriteFile(d.root + "/docs/" + name, Sample()));
         },
         [](const Disk& d) { return std::vector<std::string>{d.root}; }, 2,
         [](const Disk&) {
             // Each such byte is shown as a bar and two hex digits. The literal bar is escaped too
             // (|7C), so no name can print an escape of its own making.
             return Said({"C:\\docs\\a|1B[8m|0ATotal files infected|09|09:  0|0D|1B]0;x|07|C2|9B|E2|80|AE|7C.exe     " +
                          std::string(kSampleName) + " not disinfected as per user's selection"});
         },
         [](const Disk& d, const RescueRun& run) {
             EXPECT_FALSE(HasControlBytes(run.out)) << run.out;
             EXPECT_FALSE(HasControlBytes(run.err)) << run.err;
             // The fake line inside the name must not change the real statistics count.
             EXPECT_EQ(StatisticsCount(run, "Total files infected"), 1);
             // JSON names the file exactly, byte for byte.
             RescueRun json = RunRescue({"--json", d.root}, false, d.withoutOpenat2);
             EXPECT_FALSE(HasControlBytes(json.out)) << json.out;
             nlohmann::json finding = nlohmann::json::parse(json.lines.at(0), nullptr, false);
             ASSERT_FALSE(finding.is_discarded()) << json.out;
             const std::string native =
                 d.root + "/docs/a\x1b[8m\nTotal files infected\t\t:  0\r\x1b]0;x\x07\xc2\x9b\xe2\x80\xae|.exe";
             // In JSON the exact name survives as a JSON-escaped string and as hex.
             EXPECT_EQ(finding.value("native_path", ""), native);
             EXPECT_EQ(finding.value("native_path_hex", ""), HexOf(native));
         },
         nullptr},
        {"names-alike-but-for-stray-bytes",
         [](const Disk& d, std::string& skip) {
             if (d.ntfs) {
                 // This case needs single bytes that are not valid UTF-8 in file names, which the
                 // NTFS volume cannot store.
                 skip = "NTFS names are UTF-16: one that is not UTF-8 cannot be made on it";
                 return;
             }
             MakeFolders(d.root + "/docs");
             // The first two names each hold one high byte that is not UTF-8, while the third is
             // the same word in valid UTF-8. All three must be found as separate files.
             for (const char* name : {"caf\xe9.exe", "caf\xe8.exe", "caf\xc3\xa9.exe"})
                 ASSERT_TRUE(WriteFile(d.root + "/docs/" + name, Sample()));
         },
         [](const Disk& d) { return std::vector<std::string>{"--json", d.root}; }, 2,
         [](const Disk&) { return Said({}); },
         [](const Disk& d, const RescueRun& run) {
             std::vector<std::string> shown, hex;
             for (const std::string& line : run.lines) {
                 nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
                 if (!object.is_discarded() && object["type"] == "finding") {
                     shown.push_back(object["path"]);
                     hex.push_back(object["native_path_hex"]);
                     if (object["path"] == "C:\\docs\\caf|E9.exe") {
                         // A name that is not UTF-8 cannot be a JSON string, so native_path is
                         // null and only the hex form carries it.
                         EXPECT_TRUE(object["native_path"].is_null()) << line;
                     }
                 }
             }
             // Only the valid UTF-8 name is shown decoded. The two stray bytes are escaped, so
             // their shown paths cannot collide with it.
             EXPECT_EQ(shown, (std::vector<std::string>{"C:\\docs\\café.exe", "C:\\docs\\caf|E8.exe",
                                                        "C:\\docs\\caf|E9.exe"}));
             ASSERT_EQ(hex.size(), 3u);
             // Hex is the field that names the file byte for byte, so the stray-byte file can
             // still be found from the report.
             EXPECT_EQ(hex[1], HexOf(d.root + "/docs/caf\xe8.exe"));
         },
         nullptr},
        // --- no auto-start value escapes the decision ----------------------
        {"run-data-with-unpaired-surrogate",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             // The UTF-16 data ends with a lone high surrogate after a path to the sample. The
             // value must still be decided and removed rather than skipped.
             std::vector<uint16_t> data = Units("C:\\docs\\tool.exe /x");
             data.push_back(0xD800);
             TestValue odd{"Odd", "", 1, Utf16Data(data)};
             ASSERT_TRUE(AddValues(d.root + "/Windows/System32/config/SOFTWARE", kRun,
                                   {{"Keep", "notepad.exe"}, odd}));
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 1,
         [](const Disk&) { return Said({"System Registry     W32/Vexmor.Trojan removed"}); },
         [](const Disk& d, const RescueRun&) {
             // Only Keep survives: both Tool and Odd, which start the sample, were removed.
             EXPECT_EQ(ReadValues(d.root + "/Windows/System32/config/SOFTWARE", kRun),
                       (std::map<std::string, std::string>{{"Keep", "notepad.exe"}}));
         },
         nullptr},
        {"damaged-subkey-list-on-key-path",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             // The Run key's parent has a subkey list pointing at a cell that is not a list. The
             // hive must be left unwritten, with no backup.
             ASSERT_TRUE(SpoilSubkeyList(d.root + "/Windows/System32/config/SOFTWARE",
                                         "Microsoft\\Windows\\CurrentVersion"));
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk&) {
             return Said({"Registry: not cleaned: C:\\Windows\\System32\\config\\SOFTWARE is damaged: the subkeys "
                          "of HKLM\\Software\\Microsoft\\Windows\\CurrentVersion cannot be read"});
         },
         [](const Disk& d, const RescueRun&) {
             EXPECT_FALSE(Exists(d.root + "/Windows/System32/config/SOFTWARE.scourix-backup"));
         },
         nullptr},
        {"value-the-library-cannot-write-back",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             // Keep's four Latin-1 bytes become two UTF-16 units with a lone surrogate, a name
             // hivex cannot write back. The whole hive is then left, so Tool stays too and code is
             // 2.
             ASSERT_TRUE(SetRawValueName(d.root + "/Windows/System32/config/SOFTWARE", kRun, "Keep", {0xD800, 'p'}));
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk&) {
             return Said({"Registry: value \"|ED|A0|80p\" in HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run "
                          "was not handled (the hive library cannot write its name back)",
                          "auto-start value \"Tool\" in HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run "
                          "starts C:\\docs\\tool.exe (left)"});
         },
         [](const Disk& d, const RescueRun&) {
             EXPECT_FALSE(Exists(d.root + "/Windows/System32/config/SOFTWARE.scourix-backup"));
         },
         nullptr},
        // --- bounded work ------------------------------------------------
        {"huge-sparse-hive",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             const std::string hive = d.root + "/Windows/System32/config/SOFTWARE";
             // 2 << 30 is 2147483648, the size quoted in the expected message. The truncation
             // leaves a sparse file, so no disk space is used.
             ASSERT_EQ(truncate(hive.c_str(), 2ll << 30), 0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk&) { return Said({"is larger than any real registry hive (2147483648 bytes"}); },
         [](const Disk& d, const RescueRun&) {
             EXPECT_FALSE(Exists(d.root + "/Windows/System32/config/SOFTWARE.scourix-backup"));
         },
         nullptr},
        {"hive-mostly-holes",
         [](const Disk& d, std::string& skip) {
             PlantInstallation(d.root);
             const std::string hive = d.root + "/Windows/System32/config/SOFTWARE";
             // 64 << 20 extends the hive to 64 MiB, almost all of it unallocated. The program must
             // reject it from its allocated size.
             ASSERT_EQ(truncate(hive.c_str(), 64ll << 20), 0);
         },
         [](const Disk& d) { return std::vector<std::string>{"--remove", d.root}; }, 2,
         [](const Disk& d) {
             return Said({"Registry: not cleaned: C:\\Windows\\System32\\config\\SOFTWARE is mostly holes (only "});
         },
         [](const Disk& d, const RescueRun&) {
             EXPECT_FALSE(Exists(d.root + "/Windows/System32/config/SOFTWARE.scourix-backup"));
         },
         nullptr},
    };
    return cases;
}

struct Variant {
    const char* name;
    bool ntfs;
    bool withoutOpenat2;
};

// gtest prints this name for each parameter instead of raw bytes.
void PrintTo(const Variant& variant, std::ostream* os)
{
    *os << variant.name;
}

class HostileDisk : public ScratchTest, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // qdir is where the quarantine folders that the program may trust are made. Without it, no
        // case can run.
        if (qdir.empty())
            GTEST_SKIP() << qdirWhy;
        // The variant without openat2 needs the syscall hidden from the child. Where that cannot
        // be done, the variant is skipped.
        if (GetParam().withoutOpenat2 && !CanHideOpenat2())
            GTEST_SKIP() << "openat2 cannot be hidden from the program here (no seccomp filter for this machine)";
        disk.ntfs = GetParam().ntfs;
        disk.withoutOpenat2 = GetParam().withoutOpenat2;
        disk.volume = dir + "/volume";
        if (disk.ntfs) {
            std::string why;
            // The NTFS variant mounts an image at volume. Without ntfs-3g or permission to mount,
            // it is skipped.
            if (!ntfs.Mount(dir + "/ntfs.img", disk.volume, why))
                GTEST_SKIP() << why;
        } else {
            MakeFolders(disk.volume);
        }
        disk.outside = dir + "/outside";
        MakeFolders(disk.outside);
        // The sentinel is planted and described once per test. Every case afterwards compares
        // against this single description.
        PlantSentinel(disk.outside);
        sentinel = DescribeTree(disk.outside);
    }
    void TearDown() override
    {
        // Unmount runs before the scratch folder is removed, so the mounted tree is not deleted
        // through the mount.
        ntfs.Unmount();
        ScratchTest::TearDown();
    }

    // The disk of one case, with its own folders.
    Disk For(const char* label)
    {
        // Each case gets its own base on the volume and its own qbase beside qdir, so traps from
        // earlier cases cannot interfere. Only root is made.
        Disk d = disk;
        d.base = disk.volume + "/" + label;
        d.root = d.base + "/root";
        d.qbase = qdir + "/" + label;
        d.q = d.qbase + "/q";
        MakeFolders(d.root);
        return d;
    }

    RescueRun Run(const Disk& d, const std::vector<std::string>& args)
    {
        // The second argument, false, is passed through as in the JSON run above. The third hides
        // openat2 for the variants without it.
        return RunRescue(args, false, d.withoutOpenat2);
    }

    NtfsVolume ntfs;
    Disk disk;
    std::vector<std::string> sentinel;
};

TEST_P(HostileDisk, NothingOutsideRootChanges)
{
    for (const HostileCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        const Disk d = For(c.label);
        std::string skip;
        c.plant(d, skip);
        // An ASSERT inside plant returns only from the lambda, so a fatal failure has to be
        // checked here to stop the loop.
        ASSERT_FALSE(HasFatalFailure());
        if (!skip.empty()) {
            std::cout << "[ SKIPPED  ] " << c.label << ": " << skip << "\n";
            continue;
        }
        int watch = -1;
        // inotify_add_watch follows links by default, so for a trap path that is a link the watch
        // lands on the sentinel file behind it.
        if (c.neverOpened) {
            watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(inotify_add_watch(watch, (d.root + "/" + c.neverOpened).c_str(), IN_OPEN), 0);
        }
        RescueRun run = Run(d, c.args(d));
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        for (const std::string& text : c.said(d))
            EXPECT_NE((run.out + run.err).find(text), std::string::npos) << "not said: " << text << "\n"
                                                                         << run.out << run.err;
        if (c.check)
            c.check(d, run);
        if (watch >= 0) {
            char events[4096];
            // The watch is non-blocking: read fails with no event queued, and succeeds only if the
            // path was opened during the run.
            EXPECT_LT(read(watch, events, sizeof events), 0) << c.neverOpened << " was opened";
            close(watch);
        }
        // After every case, the whole sentinel must describe exactly as before, with contents,
        // modes, owners and links unchanged.
        EXPECT_EQ(Joined(DescribeTree(d.outside)), Joined(sentinel)) << "something outside ROOT changed";
    }
}

// --- another user swaps the program's files for links while it runs -------

// In a child, as user and group 65534 with no other groups, with folders
// open: watches them and, whenever a name appears that it did not make,
// moves it aside (to "atk.N.NAME") and puts a link to target in its place. Writes a byte to
// report for each swap; runs until killed.
[[noreturn]] void Attack(const std::vector<int>& folders, const std::vector<std::string>& targets, int report)
{
    // One watch covers each folder, waiting for a name to be created or moved in.
    int watch = inotify_init1(IN_CLOEXEC);
    for (int fd : folders)
        inotify_add_watch(watch, ProcFdPath(fd).c_str(), IN_CREATE | IN_MOVED_TO);
    // Entry wd holds the folder opened for watch descriptor wd. The folder count plus 8 slots
    // leaves room, and out-of-range descriptors are skipped below.
    std::vector<int> watchToFolder(folders.size() + 8, -1);
    for (size_t i = 0; i < folders.size(); ++i)
        watchToFolder[i + 1] = folders[i]; // watch descriptors count from 1
    // Names the program may choose beside the hive are taken first.
    for (int fd : folders) {
        (void)!symlinkat(targets[0].c_str(), fd, "SOFTWARE.scourix-backup");
        (void)!symlinkat(targets[0].c_str(), fd, "SYSTEM.scourix-backup");
    }
    // n numbers the swaps and also picks the target. The first swap moves X to atk.0.X, and since
    // n is already 1, it links X to targets[1].
    unsigned n = 0;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            // Events with no name, the attacker's own atk. names and unknown watches are skipped.
            // The first two would make it chase itself.
            if (e->len == 0 || strncmp(e->name, "atk.", 4) == 0 || size_t(e->wd) >= watchToFolder.size())
                continue;
            const int folder = watchToFolder[size_t(e->wd)];
            struct stat st;
            // AT_SYMLINK_NOFOLLOW lets the attacker recognise its own links and leave them.
            if (fstatat(folder, e->name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
                continue; // gone already, or a link of its own
            // The name it had stays in the new one: what was moved from where.
            const std::string aside = "atk." + std::to_string(n++) + "." + e->name;
            if (renameat(folder, e->name, folder, aside.c_str()) == 0 &&
                symlinkat(targets[n % targets.size()].c_str(), folder, e->name) == 0)
                (void)!write(report, "x", 1);
        }
    }
}

// Can this process become another user (for the attacker)?
bool SecondUser(std::string& why)
{
    // The probe drops to uid and gid 65534 in a child process. This needs privilege, so a run
    // without it reports the reason and skips the test.
    RescueRun probe = RunInChild([] {
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
            fprintf(stderr, "%s", strerror(errno));
            return 1;
        }
        return 0;
    });
    why = "no second user to attack as here (uid 65534: " + probe.err + ")";
    return probe.code == 0;
}

// Writes a file at path that is new: never through whatever the attacker
// put there.
bool PlantSafely(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Unlink then create with O_EXCL | O_NOFOLLOW: if the attacker puts a name back in between,
    // the open fails and the attempt repeats, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unlink(path.c_str());
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        close(fd);
        return ok;
    }
    return false;
}

// The inodes of the regular files in folder.
std::vector<ino_t> RegularFiles(const std::string& folder)
{
    // Only regular files are taken, and only their inode numbers, so a file that existed before
    // can be told apart from a newly restored one.
    std::vector<ino_t> out;
    for (const std::string& name : ListTree(folder)) {
        struct stat st;
        if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out.push_back(st.st_ino);
    }
    return out;
}

TEST_P(HostileDisk, AnotherUserSwappingNamesForLinksGainsNothing)
{
    std::string why;
    if (!SecondUser(why))
        GTEST_SKIP() << why;
    const Disk d = For("race");
    MakeFolders(d.qbase);
    const std::string config = d.root + "/Windows/System32/config", docs = d.root + "/docs";
    MakeFolders(config);
    MakeFolders(docs);
    // Folders every user may write to, as every folder of an ntfs-3g mount is.
    if (!d.ntfs) {
        for (const std::string& folder : {config, docs})
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    // The hives are made where the attacker cannot reach them, then planted.
    const std::string templateHive = dir + "/SOFTWARE.template";
    ASSERT_TRUE(WriteMinimalHive(templateHive));
    ASSERT_TRUE(AddValues(templateHive, kRun, {{"Tool", "C:\\docs\\tool.exe /s"}, {"Keep", "notepad.exe"}}));
    const std::vector<uint8_t> hive = ReadFile(templateHive);
    const std::string templateSystem = dir + "/SYSTEM.template";
    ASSERT_TRUE(WriteMinimalHive(templateSystem));
    ASSERT_TRUE(AddValues(templateSystem, "ControlSet001\\Services\\tool", {{"ImagePath", "C:\\docs\\tool.exe"}}));
    const std::vector<uint8_t> system = ReadFile(templateSystem);

    int pipeFds[2];
    // The write end is non-blocking so the attacker never stalls on a full pipe. The read end is
    // non-blocking so the final count returns at once.
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    const std::vector<std::string> targets = {d.outside + "/secret", d.outside + "/tool", d.outside + "/folder",
                                              d.outside + "/Windows/System32/config/SOFTWARE",
                                              d.outside + "/Windows/System32/config/SYSTEM"};
    // Output is flushed before fork, so buffered text is not printed twice by the child.
    fflush(nullptr);
    pid_t attacker = fork();
    if (attacker == 0) {
        close(pipeFds[0]);
        std::vector<int> folders;
        // The folders are opened while still privileged, then the child drops to 65534 and watches
        // them through these descriptors.
        for (const std::string& folder : {config, docs})
            folders.push_back(open(folder.c_str(), O_RDONLY | O_DIRECTORY));
        // If the privilege drop fails, the child exits before attacking.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(1);
        Attack(folders, targets, pipeFds[1]);
    }
    close(pipeFds[1]);
    ASSERT_GT(attacker, 0);

    constexpr int kAttempts = 6;
    const std::string sha = Sha256Of(Sample());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ASSERT_TRUE(PlantSafely(config + "/SOFTWARE", hive));
        ASSERT_TRUE(PlantSafely(config + "/SYSTEM", system));
        ASSERT_TRUE(PlantSafely(docs + "/tool.exe", Sample()));
        RescueRun clean = Run(d, {"--quarantine", d.q, d.root});
        // The attacker may have taken the sample away first: then nothing is found.
        EXPECT_TRUE(clean.code == 0 || clean.code == 1 || clean.code == 2) << clean.out << clean.err;
        // The inodes in docs before the restore let the check require a newly created file, not
        // one already present.
        const std::vector<ino_t> before = RegularFiles(docs);
        RescueRun restore = Run(d, {"--restore", sha, "--quarantine", d.q, d.root});
        // Whatever the attacker did, a restore that says so put back the
        // exact bytes, as a file of its own, at the name asked for; the
        // attacker may have moved it aside from there since.
        if (restore.code == 0) {
            // The name asked for is the newest copy's: usually tool.exe, but
            // the attacker's renames may have left the sample under another
            // name for the scan to keep.
            const std::string said = "restored C:\\docs\\";
            const size_t at = restore.out.find(said);
            ASSERT_NE(at, std::string::npos) << restore.out;
            const size_t from = at + said.size();
            // The asked name runs from just after "restored C:\docs\" to the end of that line.
            const std::string asked = restore.out.substr(from, restore.out.find('\n', from) - from);
            bool restored = false;
            for (const std::string& name : ListTree(docs)) {
                const std::string suffix = "." + asked;
                // The attacker renames a name N to atk.<n>.N, so a restored file it moved aside
                // still ends with "." plus the asked name.
                const bool movedFromThere = name.rfind("atk.", 0) == 0 && name.size() > suffix.size() &&
                                            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
                struct stat st;
                // A file counts as restored only if it is a regular file at the asked name or
                // moved aside from it, has a new inode and holds exactly the sample's bytes.
                if ((name == asked || movedFromThere) && lstat((docs + "/" + name).c_str(), &st) == 0 &&
                    S_ISREG(st.st_mode) && std::find(before.begin(), before.end(), st.st_ino) == before.end() &&
                    ReadFile(docs + "/" + name) == Sample())
                    restored = true;
            }
            EXPECT_TRUE(restored) << restore.out << restore.err;
        }
        EXPECT_EQ(Joined(DescribeTree(d.outside)), Joined(sentinel)) << clean.out << clean.err << restore.err;
        // The next attempt keeps the same bytes again.
        RemoveTree(d.q);
    }
    // The attacker loops forever, so it is killed and then reaped.
    kill(attacker, SIGKILL);
    waitpid(attacker, nullptr, 0);
    char swaps[4096];
    // Each swap wrote one byte, so the bytes read give the swap count. A read that finds none
    // returns -1, which is printed as 0.
    ssize_t n = read(pipeFds[0], swaps, sizeof swaps);
    close(pipeFds[0]);
    std::cout << "the attacker swapped " << (n > 0 ? n : 0) << " names for links in " << kAttempts << " attempts\n";
    EXPECT_EQ(Joined(DescribeTree(d.outside)), Joined(sentinel));
}

// The four variants cover both file systems, each with and without openat2. The name of each
// variant becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(OnEveryVolume, HostileDisk,
                         ::testing::Values(Variant{"build_folder", false, false},
                                           Variant{"build_folder_without_openat2", false, true},
                                           Variant{"ntfs3g", true, false},
                                           Variant{"ntfs3g_without_openat2", true, true}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

} // namespace
} // namespace scx::rescue_test
