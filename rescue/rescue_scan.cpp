// The walk of the root, the check of each file, the actions and the report.
#include "rescue/rescue.h"

#include "detect/detection.h"
#include "detect/exit_codes.h"
#include "detect/mail_signature.h"
#include "detect/pe_match.h"
#include "detect/result_lines.h"
#include "detect/statistics_block.h"
#include "detect/text.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Folders nest at most this deep (one descriptor each); deeper ones are
// reported and not entered.
constexpr int kMaxDepth = 200;
// One folder's listing may hold this much: about a million names of
// ordinary length. What lies beyond is said, not listed.
constexpr size_t kMaxListingBytes = 64u << 20;
constexpr double kProgressInterval = 0.25;

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Scan {
    const RescueOptions* options = nullptr;
    std::string root;
    Fd rootFd;
    struct stat rootSt = {};
    Fd quarantine;
    int scanned = 0, infected = 0, removed = 0;
    bool registryIncomplete = false; // a hive that should have been cleaned was not
    std::vector<std::string> infectedPaths;
    std::vector<std::pair<dev_t, ino_t>> folders; // the open chain, for loops
    // Progress on a terminal.
    bool progress = false;
    bool progressShown = false;
    double started = 0, lastProgress = 0;
    std::string currentFolder;
};

Scan g_scan;

std::string Shown(const std::string& relative)
{
    return ShownWindowsPath(g_scan.options->drive, relative);
}

void ClearProgress()
{
    if (g_scan.progressShown) {
        fputs("\r\033[K", stderr);
        g_scan.progressShown = false;
    }
}

void ShowProgress()
{
    double now = Now();
    if (now - g_scan.lastProgress < kProgressInterval)
        return;
    g_scan.lastProgress = now;
    double elapsed = now - g_scan.started;
    double rate = elapsed > 0 ? g_scan.scanned / elapsed : 0;
    std::string folder = Shown(g_scan.currentFolder);
    if (folder.size() > 50) {
        // Never inside a character: the rest must stay UTF-8.
        size_t cut = folder.size() - 47;
        while (cut < folder.size() && (static_cast<unsigned char>(folder[cut]) & 0xC0) == 0x80)
            ++cut;
        folder = "..." + folder.substr(cut);
    }
    fprintf(stderr, "\r\033[K%d files, %.0f files/s, %s", g_scan.scanned, rate, TerminalSafe(folder).c_str());
    g_scan.progressShown = true;
}

void Emit(const nlohmann::json& object)
{
    // ASCII only: no character of a name reaches a terminal raw.
    puts(object.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace).c_str());
}

// The exact name of a file below the root, for JSON: as a string where it
// is UTF-8, and always byte for byte in hexadecimal.
nlohmann::json NativeFields(const std::string& relative)
{
    const std::string native = g_scan.root == "/" ? "/" + relative : g_scan.root + "/" + relative;
    nlohmann::json fields = {{"native_path_hex", HexOf(native)}};
    fields["native_path"] = IsValidUtf8(native) ? nlohmann::json(native) : nlohmann::json(nullptr);
    return fields;
}

// One result line, worded as the console program words it; in JSON mode the
// finding as an object instead. A file's path is already fit to be shown.
void Result(const Finding& found, const nlohmann::json& extra = nlohmann::json::object())
{
    ClearProgress();
    std::string line(FormatFindingLine(found, nullptr, 0) + 1, '\0');
    line.resize(FormatFindingLine(found, &line[0], line.size()));
    line = TerminalSafe(line);
    if (g_scan.options->json) {
        const char* path = found.place == FindingPlace::kFile ? found.path : "System Registry";
        nlohmann::json finding = {{"type", "finding"},
                                  {"path", TerminalSafe(path ? path : "")},
                                  {"name", found.detectionName ? found.detectionName : ""},
                                  {"outcome", FindingOutcomeText(found)},
                                  {"line", line}};
        finding.update(extra);
        Emit(finding);
    } else {
        puts(line.c_str());
    }
    fflush(stdout);
}

void FileResult(const std::string& shownPath, const char* name, FindingAction action, FindingOutcome outcome,
                FindingCheck check, const nlohmann::json& extra)
{
    Finding found;
    found.path = shownPath.c_str();
    found.detectionName = name;
    found.action = action;
    found.outcome = outcome;
    found.check = check;
    Result(found, extra);
}

// text is composed of shown parts and the program's own words.
void Notice(const std::string& text)
{
    ClearProgress();
    fprintf(stderr, "scourix-rescue: %s\n", TerminalSafe(text).c_str());
}

std::string Relative(const std::string& folder, const char* name)
{
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

// Keeps the open file fd in the quarantine (when one is used). False, with
// the notice given, when it must stay where it is.
bool Keep(int fd, const std::string& relative, const std::string& windowsPath, const char* detection)
{
    if (!g_scan.quarantine.Ok())
        return true;
    std::string why;
    // A backslash is no character of a Windows name: the manifest would
    // name another place.
    if (relative.find('\\') != std::string::npos)
        why = "the name cannot be written to the manifest";
    else if (KeepInQuarantine(g_scan.quarantine.Get(), fd, windowsPath, detection, why))
        return true;
    Notice("Quarantine: " + Shown(relative) + " was left in place: " + why);
    return false;
}

// What is done with an infected file: left and reported, kept and removed,
// or removed. fd is the open file, dirfd its folder.
void ActOnInfected(int dirfd, const char* name, int fd, const struct stat& st, const std::string& relative,
                   const char* detection)
{
    const RescueOptions& o = *g_scan.options;
    const std::string shown = Shown(relative);
    const nlohmann::json native = NativeFields(relative);
    if (!o.remove && o.quarantine.empty()) {
        FileResult(shown, detection, FindingAction::kLeave, FindingOutcome::kDone, FindingCheck::kRecord, native);
        return;
    }
    if (!Keep(fd, relative, WindowsPathOf(o.drive, relative), detection)) {
        FileResult(shown, detection, FindingAction::kRemove, FindingOutcome::kFailed, FindingCheck::kRecord, native);
        return;
    }
    // The name must still lead to the file that was checked.
    if (!NameIsFile(dirfd, name, st)) {
        Notice(shown + " changed while it was checked; it was left in place");
        FileResult(shown, detection, FindingAction::kRemove, FindingOutcome::kFailed, FindingCheck::kRecord, native);
        return;
    }
    if (unlinkat(dirfd, name, 0) == 0) {
        ++g_scan.removed;
        FileResult(shown, detection, FindingAction::kRemove, FindingOutcome::kDone, FindingCheck::kRecord, native);
    } else {
        Notice(shown + " cannot be removed: " + strerror(errno));
        FileResult(shown, detection, FindingAction::kRemove, FindingOutcome::kFailed, FindingCheck::kRecord, native);
    }
}

void CheckFile(int dirfd, const char* name, const std::string& relative, const struct stat& listed)
{
    ++g_scan.scanned;
    // Only a length some record accepts can match: nothing else is opened.
    if (!AnyRecordAcceptsLength(listed.st_size))
        return;
    struct stat st;
    std::string why;
    Fd fd(OpenRegularAt(dirfd, name, st, why));
    if (!fd.Ok()) {
        Notice("not checked: " + Shown(relative) + " " + why);
        return;
    }
    if (!AnyRecordAcceptsLength(st.st_size))
        return;
    int record = FindMatchingRecord(fd.Get(), int32_t(st.st_size));
    if (record >= 0) {
        ++g_scan.infected;
        g_scan.infectedPaths.push_back(WindowsPathOf(g_scan.options->drive, relative));
        ActOnInfected(dirfd, name, fd.Get(), st, relative, DetectionTable[record].name);
    }
}

// Files first, then subfolders, depth first, each in name order.
void WalkFolder(Fd folder, const std::string& relative, int depth)
{
    const int dirfd = folder.Get();
    Listing listing;
    ListFolder(dirfd, kMaxListingBytes, listing);
    if (listing.error != 0)
        Notice("folder read in part: " + Shown(relative) + ": " + strerror(listing.error));
    if (listing.cut)
        Notice("folder read in part: " + Shown(relative) + ": its names passed the limit of " +
               std::to_string(kMaxListingBytes >> 20) + " MiB after " + std::to_string(listing.items.size()) +
               " entries; the rest was not checked");
    g_scan.currentFolder = relative;

    // The files' names go before the walk goes deeper; the folders' stay.
    Listing subfolders;
    for (size_t i = 0; i < listing.items.size(); ++i) {
        if (g_stop)
            break;
        const char* name = listing.Name(i);
        const unsigned char type = listing.items[i].type;
        bool isFolder = type == DT_DIR;
        if (!isFolder) {
            if (type != DT_REG && type != DT_UNKNOWN)
                continue; // links, devices, pipes, sockets: never followed, not files
            struct stat st;
            if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isFolder = S_ISDIR(st.st_mode);
            if (!isFolder) {
                if (!S_ISREG(st.st_mode))
                    continue;
                CheckFile(dirfd, name, Relative(relative, name), st);
                if (g_scan.progress && (g_scan.scanned & 255) == 0)
                    ShowProgress();
                continue;
            }
        }
        subfolders.items.push_back({uint32_t(subfolders.names.size()), DT_DIR});
        subfolders.names.append(name, strlen(name) + 1);
    }
    listing = Listing();
    for (size_t i = 0; i < subfolders.items.size(); ++i) {
        if (g_stop)
            break;
        const char* name = subfolders.Name(i);
        const std::string sub = Relative(relative, name);
        struct stat st;
        if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (st.st_dev != g_scan.rootSt.st_dev && !g_scan.options->crossFilesystems) {
            Notice("not entered (another file system): " + Shown(sub));
            continue;
        }
        auto id = std::make_pair(st.st_dev, st.st_ino);
        if (std::find(g_scan.folders.begin(), g_scan.folders.end(), id) != g_scan.folders.end()) {
            Notice("not entered (a loop back to a folder above): " + Shown(sub));
            continue;
        }
        if (depth + 1 >= kMaxDepth) {
            Notice("not entered (folders nested too deep): " + Shown(sub));
            continue;
        }
        Fd next(OpenBelow(dirfd, name, O_RDONLY | O_DIRECTORY));
        if (!next.Ok()) {
            Notice("not checked: " + Shown(sub) + ": " + strerror(errno));
            continue;
        }
        struct stat opened;
        if (fstat(next.Get(), &opened) != 0 || !SameFile(opened, st))
            continue;
        g_scan.folders.push_back(id);
        WalkFolder(std::move(next), sub, depth + 1);
        g_scan.folders.pop_back();
        if (g_scan.progress)
            ShowProgress();
    }
}

// The registry line(s) of the report, after the statistics.
std::vector<std::string> g_registryLines;

// A name the Windows layout expects, found as something else: said, and
// never followed or opened.
bool SayIfNotAsExpected(const FoundPath& found, bool wantFolder)
{
    if (found.status == FoundPath::Missing)
        return false;
    if (found.status != FoundPath::Found) {
        // The hive's and the hosts file's ways share their first folders.
        static std::vector<std::string> said;
        if (std::find(said.begin(), said.end(), found.why) == said.end()) {
            said.push_back(found.why);
            Notice(found.why);
        }
        return true;
    }
    const std::string shown = Shown(found.relative);
    if (S_ISLNK(found.st.st_mode)) {
        Notice(shown + " is a symbolic link; it was not followed");
        return true;
    }
    if (wantFolder ? !S_ISDIR(found.st.st_mode) : !S_ISREG(found.st.st_mode)) {
        Notice(shown + (wantFolder ? " is not a folder" : " is not a regular file; it was not opened"));
        return true;
    }
    return false;
}

void CheckHostsFile(const FoundPath& hosts)
{
    if (hosts.status != FoundPath::Found || SayIfNotAsExpected(hosts, false))
        return;
    const std::string shown = Shown(hosts.relative);
    const int folder = hosts.folder.Get();
    struct stat st;
    std::string why;
    Fd fd(OpenRegularAt(folder, hosts.name, st, why));
    if (!fd.Ok()) {
        Notice("not checked: " + shown + " " + why);
        return;
    }
    if (!MatchMailFile(fd.Get(), st.st_size))
        return;
    ++g_scan.infected;
    const char* name = MailSignature.name;
    const nlohmann::json native = NativeFields(hosts.relative);
    const RescueOptions& o = *g_scan.options;
    if (!o.remove && o.quarantine.empty()) {
        FileResult(shown, name, FindingAction::kLeave, FindingOutcome::kDone, FindingCheck::kMailSignature, native);
        return;
    }
    // As with /B: nothing goes before its copy is kept.
    if (!Keep(fd.Get(), hosts.relative, WindowsPathOf(o.drive, hosts.relative), name)) {
        FileResult(shown, name, FindingAction::kRemove, FindingOutcome::kFailed, FindingCheck::kMailSignature, native);
        return;
    }
    fd.Reset();
    if (!NameIsFile(folder, hosts.name, st)) {
        Notice(shown + " changed while it was checked; it was left in place");
        FileResult(shown, name, FindingAction::kRemove, FindingOutcome::kFailed, FindingCheck::kMailSignature, native);
    } else if (unlinkat(folder, hosts.name.c_str(), 0) == 0) {
        ++g_scan.removed;
        FileResult(shown, name, FindingAction::kRemove, FindingOutcome::kDone, FindingCheck::kMailSignature, native);
    } else {
        Notice(shown + " cannot be removed: " + strerror(errno));
        FileResult(shown, name, FindingAction::kRemove, FindingOutcome::kFailed, FindingCheck::kMailSignature, native);
    }
}

// A hive to clean and how the report names what is in it.
struct HiveJob {
    HiveKind kind;
    HivePlace place;
};

const char* Things(HiveKind kind)
{
    return kind == HiveKind::System ? "service registration(s)" : "auto-start value(s)";
}

// Where a finding stands, as the report names it: a user's key with the
// hive it lies in, since every user's has the same name.
std::string KeyText(const std::string& key, HiveKind kind, const std::string& hiveShown)
{
    return ShownText(key) + (kind == HiveKind::User ? " of " + hiveShown : std::string());
}

std::string FindingText(const HiveFinding& f, HiveKind kind, const std::string& hiveShown)
{
    if (f.service)
        return "service registration " + ShownText(f.key) + " starts " + ShownText(f.file) + " (ImagePath \"" +
               ShownText(f.data) + "\")";
    return "auto-start value \"" + ShownText(f.value) + "\" in " + KeyText(f.key, kind, hiveShown) + " starts " +
           ShownText(f.file);
}

// One hive: what starts an infected file found, and with an action removed.
void CleanRegistry(const FoundPath& hive, const HiveJob& job)
{
    const RescueOptions& o = *g_scan.options;
    const std::string hiveShown = Shown(hive.relative);
    if (hive.status != FoundPath::Found || S_ISLNK(hive.st.st_mode) || !S_ISREG(hive.st.st_mode)) {
        g_registryLines.push_back("Registry: not cleaned: " +
                                  (hive.status != FoundPath::Found ? hive.why
                                   : S_ISLNK(hive.st.st_mode)
                                       ? hiveShown + " is a symbolic link; it was not followed"
                                       : hiveShown + " is not a regular file; it was not opened"));
        if (g_scan.infected > 0)
            g_scan.registryIncomplete = true;
        return;
    }
    if (g_scan.infectedPaths.empty())
        return;
    const bool write = o.remove || !o.quarantine.empty();
    HiveResult r = CleanHive(hive.folder.Get(), hive.name, job.kind, g_scan.infectedPaths, job.place, write);
    size_t removed = 0;
    for (const HiveFinding& f : r.findings) {
        nlohmann::json extra = {{"kind", f.service ? "service" : "registry"},
                                {"hive", hiveShown},
                                {"key", ShownText(f.key)},
                                {"value", ShownText(f.value)},
                                {"data", ShownText(f.data)},
                                {"file", ShownText(f.file)}};
        if (f.removed) {
            ++removed;
            Finding found;
            found.place = FindingPlace::kRegistry;
            found.detectionName = kTrojanReportName;
            found.action = FindingAction::kRemove;
            Result(found, extra);
            continue;
        }
        Notice(FindingText(f, job.kind, hiveShown) + (write ? " (left)" : " (left: report only)"));
        if (g_scan.options->json) {
            extra["outcome"] = "left";
            extra["type"] = "finding";
            extra["name"] = kTrojanReportName;
            extra["path"] = "System Registry";
            Emit(extra);
        }
    }
    for (const std::string& text : r.spared)
        Notice(text);
    for (const HiveUnhandled& u : r.unhandled)
        g_registryLines.push_back("Registry: value \"" + ShownText(u.value) + "\" in " +
                                  KeyText(u.key, job.kind, hiveShown) + " was not handled (" + u.why +
                                  "); that key was left as it is");
    if (!r.unhandled.empty())
        g_scan.registryIncomplete = true;
    const size_t left = r.findings.size() - removed;
    const std::string things = Things(job.kind);
    switch (r.outcome) {
    case HiveOutcome::NothingToDo:
        if (r.unhandled.empty())
            g_registryLines.push_back("Registry: " + hiveShown + " unchanged (no " +
                                      (job.kind == HiveKind::System ? "service registration" : "auto-start value") +
                                      " starts an infected file)");
        break;
    case HiveOutcome::Found:
        g_registryLines.push_back("Registry: " + std::to_string(r.findings.size()) + " " + things + " in " +
                                  hiveShown + " start an infected file; not removed" +
                                  (!r.why.empty() ? ": " + hiveShown + " " + r.why
                                   : write        ? std::string()
                                                  : std::string(" (report only)")));
        if (write)
            g_scan.registryIncomplete = true;
        break;
    case HiveOutcome::Cleaned:
        g_registryLines.push_back("Registry: " + std::to_string(removed) + " " + things + " removed from " +
                                  hiveShown + "; the hive before is kept as " + ShownText(r.backupName));
        if (left > 0) {
            g_registryLines.push_back("Registry: " + std::to_string(left) + " " + things + " in " + hiveShown +
                                      " that start an infected file were left");
            g_scan.registryIncomplete = true;
        }
        break;
    case HiveOutcome::Damaged:
        g_scan.registryIncomplete = true;
        g_registryLines.push_back("Registry: not cleaned: " + hiveShown + " " + r.why + "; it was left alone");
        break;
    case HiveOutcome::WriteFailed:
        g_scan.registryIncomplete = true;
        g_registryLines.push_back("Registry: not cleaned: " + r.why + "; " + hiveShown +
                                  (r.backupName.empty() ? " is unchanged" : " may have been changed"));
        break;
    }
}

// Every user's NTUSER.DAT: in each folder of XP's "Documents and Settings"
// and of Vista's "Users", found without regard to letter case. A profile
// folder that is a link is said and not followed.
void CleanUserHives(const HivePlace& machine)
{
    const RescueOptions& o = *g_scan.options;
    const int root = g_scan.rootFd.Get();
    const struct {
        const char* folder;
        bool appDataLayout;
    } kProfileFolders[] = {{"Documents and Settings", false}, {"Users", true}};
    for (const auto& where : kProfileFolders) {
        FoundPath profiles = FindNoCase(root, o.drive, where.folder);
        if (profiles.status == FoundPath::Missing)
            continue;
        // Every user's values are behind it: what is not looked at is a miss.
        if (SayIfNotAsExpected(profiles, true)) {
            g_registryLines.push_back("Registry: user hives not looked for: " +
                                      (profiles.status != FoundPath::Found ? profiles.why
                                       : S_ISLNK(profiles.st.st_mode)
                                           ? Shown(profiles.relative) + " is a symbolic link; it was not followed"
                                           : Shown(profiles.relative) + " is not a folder"));
            g_scan.registryIncomplete = true;
            continue;
        }
        Fd folder(OpenBelow(root, profiles.relative, O_RDONLY | O_DIRECTORY));
        struct stat opened;
        if (!folder.Ok() || fstat(folder.Get(), &opened) != 0 || !SameFile(opened, profiles.st)) {
            g_registryLines.push_back("Registry: user hives not looked for: " + Shown(profiles.relative) +
                                      (folder.Ok() ? std::string(" changed while it was looked up")
                                                   : " cannot be opened (" + std::string(strerror(errno)) + ")"));
            g_scan.registryIncomplete = true;
            continue;
        }
        Listing listing;
        ListFolder(folder.Get(), kMaxListingBytes, listing);
        if (listing.error != 0 || listing.cut) {
            g_registryLines.push_back("Registry: user hives looked for in part: " + Shown(profiles.relative) +
                                      " cannot be read whole" +
                                      (listing.error ? " (" + std::string(strerror(listing.error)) + ")" : std::string()));
            g_scan.registryIncomplete = true;
        }
        for (size_t i = 0; i < listing.items.size(); ++i) {
            const std::string name = listing.Name(i);
            const std::string profile = profiles.relative + "/" + name;
            // A backslash is no character of a Windows name: the way to
            // the hive would read as another.
            if (name.find('\\') != std::string::npos) {
                Notice("no user hive looked for in " + Shown(profile) + ": a backslash in its name");
                continue;
            }
            FoundPath hive = FindNoCase(root, o.drive, profile + "/NTUSER.DAT");
            if (hive.status == FoundPath::Missing || hive.status == FoundPath::NotFolder)
                continue; // a file, or a folder without a hive
            if (hive.status == FoundPath::Link) {
                // Vista's "All Users" and "Default User" are links to other folders.
                SayIfNotAsExpected(hive, false);
                continue;
            }
            HivePlace place = machine;
            place.profileDir = WindowsPathOf(o.drive, profile);
            place.appDataLayout = where.appDataLayout;
            CleanRegistry(hive, HiveJob{HiveKind::User, place});
        }
    }
}

// The installation's Windows folder below the root, if any ("WINDOWS",
// "WINNT"), as a root-relative native path. A link by that name is said.
std::string FindWindowsFolder(std::string& linkSaid)
{
    for (const char* name : {"Windows", "WINNT"}) {
        FoundPath found = FindNoCase(g_scan.rootFd.Get(), g_scan.options->drive, name);
        if (found.status != FoundPath::Found)
            continue;
        if (S_ISDIR(found.st.st_mode))
            return found.relative;
        if (SayIfNotAsExpected(found, true) && S_ISLNK(found.st.st_mode))
            linkSaid = Shown(found.relative) + " is a symbolic link; it was not followed";
    }
    return std::string();
}

void PrintLine(const char* text) { puts(text); }

// ROOT, open, or exit code 5 with the reason said.
bool OpenRoot(const RescueOptions& options)
{
    g_scan.options = &options;
    g_scan.root = options.root;
    while (g_scan.root.size() > 1 && g_scan.root.back() == '/')
        g_scan.root.pop_back();
    g_scan.rootFd.Reset(open(g_scan.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!g_scan.rootFd.Ok() || fstat(g_scan.rootFd.Get(), &g_scan.rootSt) != 0) {
        fprintf(stderr, "scourix-rescue: %s cannot be opened as a folder: %s\n", ShownText(g_scan.root).c_str(),
                strerror(errno));
        return false;
    }
    return true;
}

} // namespace

int RunRescueScan(const RescueOptions& options)
{
    DescrambleSignature();
    if (!OpenRoot(options))
        return kExitCouldNotRun;
    if (!options.quarantine.empty()) {
        std::string why;
        g_scan.quarantine.Reset(OpenQuarantineFolder(options.quarantine, g_scan.rootSt, true, why));
        if (!g_scan.quarantine.Ok()) {
            fprintf(stderr, "scourix-rescue: %s\n", TerminalSafe(why).c_str());
            return kExitCouldNotRun;
        }
    }
    g_scan.folders.push_back({g_scan.rootSt.st_dev, g_scan.rootSt.st_ino});
    g_scan.progress = isatty(STDERR_FILENO) != 0;
    g_scan.started = Now();

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    WalkFolder(Fd(fcntl(g_scan.rootFd.Get(), F_DUPFD_CLOEXEC, 0)), std::string(), 0);
    ClearProgress();

    std::string linkSaid;
    const std::string windowsFolder = g_stop ? std::string() : FindWindowsFolder(linkSaid);
    if (!windowsFolder.empty()) {
        const int root = g_scan.rootFd.Get();
        const std::string& drive = options.drive;
        const std::string config = windowsFolder + "\\System32\\config\\";
        FoundPath software = FindNoCase(root, drive, config + "SOFTWARE");
        FoundPath system = FindNoCase(root, drive, config + "SYSTEM");
        const bool nt = software.status != FoundPath::Missing || system.status != FoundPath::Missing;
        SayIfNotAsExpected(software, false);
        SayIfNotAsExpected(system, false);
        FoundPath hosts =
            FindNoCase(root, drive, nt ? windowsFolder + "\\System32\\drivers\\etc\\hosts" : windowsFolder + "\\hosts");
        CheckHostsFile(hosts);
        if (!nt) {
            g_registryLines.push_back("Registry: not cleaned (no NT registry hive: a Windows 9x installation's "
                                      "registry is not edited by this program)");
            if (g_scan.infected > 0)
                g_scan.registryIncomplete = true;
        } else {
            HivePlace machine;
            machine.windowsDir = WindowsPathOf(drive, windowsFolder);
            machine.drive = drive;
            CleanRegistry(software, HiveJob{HiveKind::Software, machine});
            CleanRegistry(system, HiveJob{HiveKind::System, machine});
            if (g_scan.infectedPaths.empty())
                g_registryLines.push_back("Registry: unchanged (nothing infected)");
            else
                CleanUserHives(machine);
        }
    } else if (!linkSaid.empty()) {
        g_registryLines.push_back("Registry: not cleaned: " + linkSaid);
        if (g_scan.infected > 0)
            g_scan.registryIncomplete = true;
    }

    ScanOutcome outcome = {};
    outcome.filesInfected = g_scan.infected;
    outcome.filesRemoved = g_scan.removed;
    outcome.stopped = g_stop != 0;
    int code = ExitCodeFor(outcome);
    // Files gone but the values that start them left: not all removed.
    if (code == kExitAllRemoved && g_scan.registryIncomplete)
        code = kExitNotAllRemoved;

    if (options.json) {
        std::vector<std::string> registry;
        for (const std::string& line : g_registryLines)
            registry.push_back(TerminalSafe(line));
        nlohmann::json summary = {{"type", "summary"},
                                  {"scanned", g_scan.scanned},
                                  {"infected", g_scan.infected},
                                  {"removed", g_scan.removed},
                                  {"end", ScanEndText(g_stop != 0)},
                                  {"registry", registry},
                                  {"exit_code", code},
                                  {"exit_meaning", ExitCodeMeaning(code)}};
        Emit(summary);
    } else {
        if (g_scan.infected > 0)
            puts(" ");
        WriteStatisticsBlock(g_scan.scanned, g_scan.infected, g_scan.removed, PrintLine);
        for (const std::string& line : g_registryLines)
            puts(TerminalSafe(line).c_str());
        char line[200];
        FormatEndLine(ScanEndText(g_stop != 0), line, sizeof line);
        puts(line);
        FormatExitCodeLine(code, line, sizeof line);
        puts(line);
    }
    fflush(stdout);
    return code;
}

int RunRescueRestore(const RescueOptions& options)
{
    if (!OpenRoot(options))
        return kExitCouldNotRun;
    std::string message;
    Fd folder(OpenQuarantineFolder(options.quarantine, g_scan.rootSt, false, message));
    if (folder.Ok() &&
        RestoreFromQuarantine(folder.Get(), options.restoreSha256, g_scan.rootFd.Get(), g_scan.root, options.drive,
                              message)) {
        puts(TerminalSafe(message).c_str());
        return kExitClean;
    }
    fprintf(stderr, "scourix-rescue: %s\n", TerminalSafe(message).c_str());
    return kExitCouldNotRun;
}
