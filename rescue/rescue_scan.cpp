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
#include <fnmatch.h>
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
// ShowProgress redraws at most this often, in seconds, however often it is called.
constexpr double kProgressInterval = 0.25;
// Files not checked are all counted; the report names this many of them.
constexpr size_t kMaxNotCheckedListed = 10000;

// OnSignal sets this for SIGINT and SIGTERM. The walk, the root loop and the file-list loop read
// it between entries, so a stop ends the run at the next file or folder rather than in the middle
// of one.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Seconds on the monotonic clock, so a change of the wall clock during a scan cannot skew the rate
// or the redraw interval.
double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// All the state of one run, shared through g_scan. The counts and lists add up over every ROOT.
// infectedPaths and the folder chain are reset for each root in ScanRoot, and the quarantine is
// reopened for each root.
struct Scan {
    const RescueOptions* options = nullptr;
    std::string root;
    // The open ROOT folder: the walk, the installation lookups and a single file's check all open
    // relative to it.
    Fd rootFd;
    // Its device number decides what counts as another file system, and its device and inode start
    // the chain of open folders.
    struct stat rootSt = {};
    // Not Ok when neither --quarantine nor --copy gave a folder; Keep then keeps nothing and
    // reports success.
    Fd quarantine;
    // scanned counts files whose size was looked at, including those skipped because no record
    // accepts their length.
    int scanned = 0, infected = 0, removed = 0;
    int notChecked = 0, excluded = 0;
    // notChecked counts every item, while the list stops at kMaxNotCheckedListed; Finish reports
    // the difference as "more".
    std::vector<std::pair<std::string, std::string>> notCheckedList; // shown path, why
    std::vector<std::string> skipped; // steps a stop left out
    bool copyOnly = false;           // --copy: the folder keeps copies, nothing is removed
    // -1 when no log was asked for. After the first failed write, logFailed silences ToLog for the
    // rest of the run and forces the output-failed exit code.
    int log = -1;
    bool logFailed = false;
    bool registryIncomplete = false; // a hive that should have been cleaned was not
    // The Windows paths of this root's infected files, whether or not they were removed; CleanHive
    // looks for registry values that start any of them.
    std::vector<std::string> infectedPaths;
    // Device and inode of each folder from the root down to the one being walked. Pushed before a
    // folder is entered and popped after, so a folder already on the chain is a loop.
    std::vector<std::pair<dev_t, ino_t>> folders; // the open chain, for loops
    // Progress on a terminal.
    bool progress = false;
    // True while a progress line stands on the terminal without a line end; ClearProgress erases
    // it before anything else is printed.
    bool progressShown = false;
    // started is the time of the run's start, for the files-per-second rate; lastProgress is the
    // time of the last redraw.
    double started = 0, lastProgress = 0;
    // Root-relative native path of the folder being walked, shown on the progress line.
    std::string currentFolder;
};

// The one Scan of the process: the walk, the installation checks and the report all read and
// change it.
Scan g_scan;

// A root-relative native path as the report shows it, in the Windows form under the drive letter
// given in the options.
std::string Shown(const std::string& relative)
{
    return ShownWindowsPath(g_scan.options->drive, relative);
}

// Called before every report line or notice, so a line never lands after a half-drawn progress
// line. "\r\033[K" returns to the line's start and erases to its end.
void ClearProgress()
{
    if (g_scan.progressShown) {
        fputs("\r\033[K", stderr);
        g_scan.progressShown = false;
    }
}

// Draws one line: files scanned, files per second since the start, and the current folder. It
// returns early when less than kProgressInterval has passed since the last redraw.
void ShowProgress()
{
    double now = Now();
    if (now - g_scan.lastProgress < kProgressInterval)
        return;
    g_scan.lastProgress = now;
    double elapsed = now - g_scan.started;
    double rate = elapsed > 0 ? g_scan.scanned / elapsed : 0;
    std::string folder = Shown(g_scan.currentFolder);
    // Example: a 60-byte folder gives cut = 13. If byte 13 is a UTF-8 continuation byte
    // (10xxxxxx), the cut moves forward to the next lead byte. The line then shows "..." and at
    // most the last 47 bytes, 50 in all.
    if (folder.size() > 50) {
        // Never inside a character: the rest must stay UTF-8.
        size_t cut = folder.size() - 47;
        while (cut < folder.size() && (static_cast<unsigned char>(folder[cut]) & 0xC0) == 0x80)
            ++cut;
        folder = "..." + folder.substr(cut);
    }
    // TerminalSafe is applied after the cut, so the 50-byte bound holds for the raw name, not for
    // what is printed.
    fprintf(stderr, "\r\033[K%d files, %.0f files/s, %s", g_scan.scanned, rate, TerminalSafe(folder).c_str());
    g_scan.progressShown = true;
}

// Appends one line to the log. The loop handles partial writes and retries on EINTR. A write that
// returns 0 is worded as ENOSPC. After one failure nothing more is written.
void ToLog(const std::string& line)
{
    if (g_scan.log < 0 || g_scan.logFailed)
        return;
    std::string text = line + "\n";
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(g_scan.log, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is saved first, because formatting the message with ShownText may change it
            // before strerror reads it.
            const int saved = errno;
            g_scan.logFailed = true;
            fprintf(stderr, "scourix-rescue: the log %s cannot be written: %s\n",
                    ShownText(g_scan.options->log).c_str(), strerror(n < 0 ? saved : ENOSPC));
            return;
        }
        p += n;
        left -= size_t(n);
    }
}

// One line of the report: to standard output and to the log.
void ReportLine(const std::string& line)
{
    // puts adds the line end to standard output; the log gets its own in ToLog.
    puts(line.c_str());
    ToLog(line);
}

void Emit(const nlohmann::json& object)
{
    // ASCII only: no character of a name reaches a terminal raw.
    ReportLine(object.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

// The exact name of a file below the root, for JSON: as a string where it
// is UTF-8, and always byte for byte in hexadecimal.
nlohmann::json NativeFields(const std::string& relative)
{
    // Root "/" avoids a doubled slash. Example: root "/mnt/c" and relative "a/b.exe" give
    // "/mnt/c/a/b.exe"; root "/" gives "/a/b.exe".
    const std::string native = g_scan.root == "/" ? "/" + relative : g_scan.root + "/" + relative;
    nlohmann::json fields = {{"native_path_hex", HexOf(native)}};
    // native_path is null where the bytes are not valid UTF-8, so native_path_hex is the only
    // exact form that is always present.
    fields["native_path"] = IsValidUtf8(native) ? nlohmann::json(native) : nlohmann::json(nullptr);
    return fields;
}

// One result line, worded as the console program words it; in JSON mode the
// finding as an object instead. A file's path is already fit to be shown.
void Result(const Finding& found, const nlohmann::json& extra = nlohmann::json::object())
{
    ClearProgress();
    // FormatFindingLine is called first with no buffer to size the text, then again to fill it.
    // The +1 leaves room for the terminator, and resize to the returned length drops it again.
    std::string line(FormatFindingLine(found, nullptr, 0) + 1, '\0');
    line.resize(FormatFindingLine(found, &line[0], line.size()));
    line = TerminalSafe(line);
    if (g_scan.options->json) {
        // A registry finding has no file path of its own, so it is shown as "System Registry".
        const char* path = found.place == FindingPlace::kFile ? found.path : "System Registry";
        nlohmann::json finding = {{"type", "finding"},
                                  {"path", TerminalSafe(path ? path : "")},
                                  {"name", found.detectionName ? found.detectionName : ""},
                                  {"outcome", FindingOutcomeText(found)},
                                  {"line", line}};
        // update overwrites same-named keys, so the caller's fields (native paths, or hive, key
        // and value) are added and may replace the defaults above.
        finding.update(extra);
        Emit(finding);
    } else {
        ReportLine(line);
    }
    // Flushed at once, so findings keep their order relative to the notices on standard error.
    fflush(stdout);
}

// found.path points into shownPath, so the Finding is valid only during this call; Result uses it
// before returning.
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
    // TerminalSafe is applied to the whole text, because it may hold file names taken from the
    // disk.
    const std::string line = "scourix-rescue: " + TerminalSafe(text);
    fprintf(stderr, "%s\n", line.c_str());
    ToLog(line);
}

// Something listed (shown as given) that was not checked: said, counted and
// named in the report, and the scan cannot end as clean or cleaned. notice
// is the line standard error gets.
void NotChecked(const std::string& shown, const std::string& why, const std::string& notice)
{
    // Counted whether or not it is still listed, so the totals stay right once the list is full.
    ++g_scan.notChecked;
    if (g_scan.notCheckedList.size() < kMaxNotCheckedListed)
        g_scan.notCheckedList.emplace_back(TerminalSafe(shown), TerminalSafe(why));
    Notice(notice);
}

// ENOENT here means the entry was listed but was gone by the time it was looked at or opened.
std::string ErrnoText(int error)
{
    return error == ENOENT ? std::string("vanished during the walk") : std::string(strerror(error));
}

// Whether a glob of --exclude (files) or --exclude-dir (folders) takes the
// entry: one with a backslash is matched against the whole Windows path,
// any other against the name; letter case does not matter, as on Windows.
bool Excluded(const std::vector<std::string>& globs, const std::string& relative, const char* name)
{
    // With no globs, no Windows path is built for the entry.
    if (globs.empty())
        return false;
    const std::string path = WindowsPathOf(g_scan.options->drive, relative);
    for (const std::string& glob : globs) {
        // Example: "*.tmp" is matched against the name "a.TMP"; "C:\\Temp\\*" holds a backslash
        // and is matched against the whole path "C:\Temp\x".
        const bool whole = glob.find('\\') != std::string::npos;
        // FNM_NOESCAPE makes a backslash in a glob literal, as the Windows separator needs. Each
        // entry that is excluded, file or folder, adds one to the excluded count.
        if (fnmatch(glob.c_str(), whole ? path.c_str() : name, FNM_NOESCAPE | FNM_CASEFOLD) == 0) {
            ++g_scan.excluded;
            return true;
        }
    }
    return false;
}

// Example: "" and "a" give "a"; "a" and "b" give "a/b". The root itself is the empty path.
std::string Relative(const std::string& folder, const char* name)
{
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

// Keeps the open file fd in the quarantine (when one is used). False, with
// the notice given, when it must stay where it is.
bool Keep(int fd, const std::string& relative, const std::string& windowsPath, const char* detection)
{
    // With no quarantine folder there is nothing to keep, so removal may go ahead.
    if (!g_scan.quarantine.Ok())
        return true;
    std::string why;
    // A backslash is no character of a Windows name: the manifest would
    // name another place.
    if (relative.find('\\') != std::string::npos)
        why = "the name cannot be written to the manifest";
    else if (KeepInQuarantine(g_scan.quarantine.Get(), fd, windowsPath, detection, why))
        return true;
    // The caller then reports the removal as failed and leaves the file where it is.
    Notice("Quarantine: " + Shown(relative) + " was left in place: " + why);
    return false;
}

// What is done with an infected file: left and reported, kept and removed,
// or removed. fd is the open file, dirfd its folder.
void ActOnInfected(int dirfd, const char* name, int fd, const struct stat& st, const std::string& relative,
                   const char* detection)
{
    // Order: with --copy a copy is kept first. With no removal and no quarantine the file is only
    // reported. Otherwise it is kept, checked to be the same file, and then unlinked.
    const RescueOptions& o = *g_scan.options;
    const std::string shown = Shown(relative);
    const nlohmann::json native = NativeFields(relative);
    // With --copy the copy is made whatever follows, and its result does not stop the steps below.
    if (g_scan.copyOnly)
        Keep(fd, relative, WindowsPathOf(o.drive, relative), detection);
    // Report-only mode: neither --remove nor --quarantine was given.
    if (!o.remove && o.quarantine.empty()) {
        FileResult(shown, detection, FindingAction::kLeave, FindingOutcome::kDone, FindingCheck::kRecord, native);
        return;
    }
    // A file goes only once its copy is in the quarantine; when no quarantine is open, Keep
    // returns true.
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
    // Flags 0 remove a non-folder entry through its folder's descriptor, not through a path that
    // could be redirected.
    if (unlinkat(dirfd, name, 0) == 0) {
        ++g_scan.removed;
        FileResult(shown, detection, FindingAction::kRemove, FindingOutcome::kDone, FindingCheck::kRecord, native);
    } else {
        Notice(shown + " cannot be removed: " + strerror(errno));
        FileResult(shown, detection, FindingAction::kRemove, FindingOutcome::kFailed, FindingCheck::kRecord, native);
    }
}

// listed is the fstatat result from the listing; the opened file's own stat is used for the match.
void CheckFile(int dirfd, const char* name, const std::string& relative, const struct stat& listed)
{
    // Only a length some record accepts can match: nothing else is opened.
    if (!AnyRecordAcceptsLength(listed.st_size)) {
        ++g_scan.scanned;
        return;
    }
    struct stat st;
    std::string why;
    // OpenRegularAt fills st from the opened file and, on failure, why.
    Fd fd(OpenRegularAt(dirfd, name, st, why));
    if (!fd.Ok()) {
        // errno is still that of the failed open here; ENOENT gets the same wording as during the
        // walk.
        if (errno == ENOENT)
            why = "vanished during the walk";
        NotChecked(Shown(relative), why, "not checked: " + Shown(relative) + " " + why);
        return;
    }
    ++g_scan.scanned;
    // The size is checked again on the opened file, since the file may have changed after it was
    // listed.
    if (!AnyRecordAcceptsLength(st.st_size))
        return;
    int record = FindMatchingRecord(fd.Get(), int32_t(st.st_size));
    if (record >= 0) {
        ++g_scan.infected;
        // Recorded before any action, so the registry is searched for what starts this file even
        // when its removal fails.
        g_scan.infectedPaths.push_back(WindowsPathOf(g_scan.options->drive, relative));
        ActOnInfected(dirfd, name, fd.Get(), st, relative, DetectionTable[record].name);
    }
}

// Files first, then subfolders, depth first, each in name order.
void WalkFolder(Fd folder, const std::string& relative, int depth)
{
    // folder owns the descriptor and closes it on return. Files are checked while this folder's
    // listing is held; only the subfolders' names are kept when the walk goes deeper.
    const int dirfd = folder.Get();
    Listing listing;
    // A read error or the byte cap each count the folder once as not checked, but whatever was
    // listed is still walked.
    ListFolder(dirfd, kMaxListingBytes, listing);
    if (listing.error != 0) {
        const std::string why = std::string("folder read in part: ") + strerror(listing.error);
        NotChecked(Shown(relative), why, "folder read in part: " + Shown(relative) + ": " + strerror(listing.error));
    }
    if (listing.cut) {
        const std::string why = "its names passed the limit of " + std::to_string(kMaxListingBytes >> 20) +
                                " MiB after " + std::to_string(listing.items.size()) +
                                " entries; the rest was not checked";
        NotChecked(Shown(relative), "folder read in part: " + why, "folder read in part: " + Shown(relative) + ": " + why);
    }
    // Set after the listing, so progress names this folder while its files are checked.
    g_scan.currentFolder = relative;

    // The files' names go before the walk goes deeper; the folders' stay.
    Listing subfolders;
    for (size_t i = 0; i < listing.items.size(); ++i) {
        if (g_stop)
            break;
        const char* name = listing.Name(i);
        const unsigned char type = listing.items[i].type;
        // DT_UNKNOWN comes from file systems that give no type in the listing; fstatat decides
        // what such an entry is.
        bool isFolder = type == DT_DIR;
        if (!isFolder) {
            if (type != DT_REG && type != DT_UNKNOWN)
                continue; // links, devices, pipes, sockets: never followed, not files
            struct stat st;
            // AT_SYMLINK_NOFOLLOW makes a link show as a link, which the checks below then skip.
            if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                const std::string sub = Relative(relative, name);
                const std::string why = ErrnoText(errno);
                NotChecked(Shown(sub), why, "not checked: " + Shown(sub) + ": " + why);
                continue;
            }
            // A DT_UNKNOWN entry that is a folder falls through to be queued with the others.
            isFolder = S_ISDIR(st.st_mode);
            if (!isFolder) {
                if (!S_ISREG(st.st_mode))
                    continue;
                if (Excluded(g_scan.options->exclude, Relative(relative, name), name))
                    continue;
                CheckFile(dirfd, name, Relative(relative, name), st);
                // Tried every 256 scanned files. A file that is not checked leaves the count
                // unchanged, so it may be tried again, but ShowProgress's interval still limits
                // redraws.
                if (g_scan.progress && (g_scan.scanned & 255) == 0)
                    ShowProgress();
                continue;
            }
        }
        // Each item holds the offset of its name in names, where names are stored end to end, each
        // with its terminating NUL.
        subfolders.items.push_back({uint32_t(subfolders.names.size()), DT_DIR});
        subfolders.names.append(name, strlen(name) + 1);
    }
    // The full listing is freed before recursing, so each open level keeps only its subfolder
    // names.
    listing = Listing();
    for (size_t i = 0; i < subfolders.items.size(); ++i) {
        if (g_stop)
            break;
        const char* name = subfolders.Name(i);
        const std::string sub = Relative(relative, name);
        const std::string shown = Shown(sub);
        // Exclusion is decided before any stat, so an excluded folder is never looked at.
        if (Excluded(g_scan.options->excludeDir, sub, name))
            continue;
        struct stat st;
        // Looked at again, since the type in the listing may be out of date by now.
        if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const std::string why = ErrnoText(errno);
            NotChecked(shown, why, "not checked: " + shown + ": " + why);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            NotChecked(shown, "changed during the walk", "not checked: " + shown + ": changed during the walk");
            continue;
        }
        // Each not-entered folder is one item: what it holds is not known.
        if (st.st_dev != g_scan.rootSt.st_dev && !g_scan.options->crossFilesystems) {
            NotChecked(shown, "not entered (another file system)", "not entered (another file system): " + shown);
            continue;
        }
        auto id = std::make_pair(st.st_dev, st.st_ino);
        // A linear search of the open chain, which is at most kMaxDepth long; this catches loops
        // made by bind mounts or similar.
        if (std::find(g_scan.folders.begin(), g_scan.folders.end(), id) != g_scan.folders.end()) {
            NotChecked(shown, "not entered (a loop back to a folder above)",
                       "not entered (a loop back to a folder above): " + shown);
            continue;
        }
        // The root is depth 0, so the deepest folder entered is at depth 199.
        if (depth + 1 >= kMaxDepth) {
            NotChecked(shown, "not entered (folders nested too deep)", "not entered (folders nested too deep): " + shown);
            continue;
        }
        Fd next(OpenBelow(dirfd, name, O_RDONLY | O_DIRECTORY));
        if (!next.Ok()) {
            const std::string why = ErrnoText(errno);
            NotChecked(shown, why, "not checked: " + shown + ": " + why);
            continue;
        }
        struct stat opened;
        // SameFile compares the opened folder with the one looked at, so a folder replaced between
        // fstatat and the open is not walked.
        if (fstat(next.Get(), &opened) != 0 || !SameFile(opened, st)) {
            NotChecked(shown, "changed during the walk", "not checked: " + shown + ": changed during the walk");
            continue;
        }
        // Pushed only once the folder is entered and popped right after, so the chain always
        // matches the recursion.
        g_scan.folders.push_back(id);
        WalkFolder(std::move(next), sub, depth + 1);
        g_scan.folders.pop_back();
        // Redrawn after each subfolder, so a walk through folders with few files still shows
        // progress.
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
    // Returns true when something was said and the caller must not use the path. Missing is silent
    // and returns false.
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
    // Checked before the type, so a link is never reported as a plain "not a folder".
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

// The hosts file is matched against the mail signature, not against the detection table. Removal
// follows the same order as in ActOnInfected.
void CheckHostsFile(const FoundPath& hosts)
{
    // Only a path that was found and is a regular file goes on; any other status returns here
    // without a notice.
    if (hosts.status != FoundPath::Found || SayIfNotAsExpected(hosts, false))
        return;
    const std::string shown = Shown(hosts.relative);
    const int folder = hosts.folder.Get();
    struct stat st;
    std::string why;
    Fd fd(OpenRegularAt(folder, hosts.name, st, why));
    if (!fd.Ok()) {
        NotChecked(shown, why, "not checked: " + shown + " " + why);
        return;
    }
    // Not infected: nothing is said or counted.
    if (!MatchMailFile(fd.Get(), st.st_size))
        return;
    ++g_scan.infected;
    const char* name = MailSignature.name;
    const nlohmann::json native = NativeFields(hosts.relative);
    const RescueOptions& o = *g_scan.options;
    if (g_scan.copyOnly)
        Keep(fd.Get(), hosts.relative, WindowsPathOf(o.drive, hosts.relative), name);
    if (!o.remove && o.quarantine.empty()) {
        FileResult(shown, name, FindingAction::kLeave, FindingOutcome::kDone, FindingCheck::kMailSignature, native);
        return;
    }
    // As with /B: nothing goes before its copy is kept.
    if (!Keep(fd.Get(), hosts.relative, WindowsPathOf(o.drive, hosts.relative), name)) {
        FileResult(shown, name, FindingAction::kRemove, FindingOutcome::kFailed, FindingCheck::kMailSignature, native);
        return;
    }
    // The descriptor is closed before NameIsFile and the unlink; st from the open is what the name
    // must still match.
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
    // Decides the report's wording and whether a user key is named with its hive.
    HiveKind kind;
    // Windows paths the hive's values are read against: the Windows folder and the drive, and for
    // a user hive the profile folder.
    HivePlace place;
};

// What a hive of that kind holds that can start a file, for the registry lines.
const char* Things(HiveKind kind)
{
    return kind == HiveKind::System ? "service registration(s)" : "auto-start value(s)";
}

// Where a finding stands, as the report names it: a user's key with the
// hive it lies in, since every user's has the same name.
std::string KeyText(const std::string& key, HiveKind kind, const std::string& hiveShown)
{
    // Example: key "Software\X" in a user hive shown as "C:\Users\a\NTUSER.DAT" reads "Software\X
    // of C:\Users\a\NTUSER.DAT".
    return ShownText(key) + (kind == HiveKind::User ? " of " + hiveShown : std::string());
}

std::string FindingText(const HiveFinding& f, HiveKind kind, const std::string& hiveShown)
{
    // A service is named by its key and ImagePath data; any other finding by its value name and
    // key.
    if (f.service)
        return "service registration " + ShownText(f.key) + " starts " + ShownText(f.file) + " (ImagePath \"" +
               ShownText(f.data) + "\")";
    return "auto-start value \"" + ShownText(f.value) + "\" in " + KeyText(f.key, kind, hiveShown) + " starts " +
           ShownText(f.file);
}

// One hive: what starts an infected file found, and with an action removed.
void CleanRegistry(const FoundPath& hive, const HiveJob& job)
{
    // Stops without reading the hive when it is unusable or nothing is infected. Otherwise
    // CleanHive finds, and with an action removes, what starts an infected file, and the outcome
    // is turned into report lines.
    const RescueOptions& o = *g_scan.options;
    const std::string hiveShown = Shown(hive.relative);
    // A hive that is not a regular file is not opened. This only counts as incomplete when
    // infected files exist, since otherwise there was nothing to clean.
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
    // With nothing infected there is nothing to look for, and no line is added.
    if (g_scan.infectedPaths.empty())
        return;
    // Without --remove or --quarantine, CleanHive is asked only to report and the hive stays
    // unchanged.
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
        // Each removed value becomes its own finding line, with the hive, key, value, data and
        // file added to the JSON object.
        if (f.removed) {
            ++removed;
            Finding found;
            found.place = FindingPlace::kRegistry;
            found.detectionName = kTrojanReportName;
            found.action = FindingAction::kRemove;
            Result(found, extra);
            continue;
        }
        // Each finding that stays is also said on standard error, worded by whether writing had
        // been asked for.
        Notice(FindingText(f, job.kind, hiveShown) + (write ? " (left)" : " (left: report only)"));
        if (g_scan.options->json) {
            extra["outcome"] = "left";
            extra["type"] = "finding";
            extra["name"] = kTrojanReportName;
            extra["path"] = "System Registry";
            Emit(extra);
        }
    }
    // Texts CleanHive gives for entries it chose not to remove; they are said and do not mark the
    // registry incomplete.
    for (const std::string& text : r.spared)
        Notice(text);
    for (const HiveUnhandled& u : r.unhandled)
        g_registryLines.push_back("Registry: value \"" + ShownText(u.value) + "\" in " +
                                  KeyText(u.key, job.kind, hiveShown) + " was not handled (" + u.why +
                                  "); that key was left as it is");
    // Any unhandled value means the registry was not cleaned in full.
    if (!r.unhandled.empty())
        g_scan.registryIncomplete = true;
    // Example: 3 findings with 2 removed leave 1, which gives the "were left" line below.
    const size_t left = r.findings.size() - removed;
    const std::string things = Things(job.kind);
    // Exactly one summary line per outcome, with further lines for what was left, unhandled or
    // refused.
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
        // Incomplete only when removal was asked for; in report-only mode, leaving the values is
        // the expected result.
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
    // Called only when infected files exist. Each profile folder's hive is cleaned with the
    // profile's own Windows path, so values naming per-user folders are read against the right
    // place.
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
        // Reopened and compared with the stat from FindNoCase, so a folder replaced in between is
        // not listed.
        if (!folder.Ok() || fstat(folder.Get(), &opened) != 0 || !SameFile(opened, profiles.st)) {
            g_registryLines.push_back("Registry: user hives not looked for: " + Shown(profiles.relative) +
                                      (folder.Ok() ? std::string(" changed while it was looked up")
                                                   : " cannot be opened (" + std::string(strerror(errno)) + ")"));
            g_scan.registryIncomplete = true;
            continue;
        }
        Listing listing;
        ListFolder(folder.Get(), kMaxListingBytes, listing);
        // A partial listing is still searched; only the names that were read are tried.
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
            // Missing or NotFolder: this entry is a file, or a profile without NTUSER.DAT; neither
            // is said.
            if (hive.status == FoundPath::Missing || hive.status == FoundPath::NotFolder)
                continue; // a file, or a folder without a hive
            // Only the notice is wanted here; the returned flag does not matter, since the entry
            // is skipped either way.
            if (hive.status == FoundPath::Link) {
                // Vista's "All Users" and "Default User" are links to other folders.
                SayIfNotAsExpected(hive, false);
                continue;
            }
            // A copy of the machine place, with this profile's folder and layout added.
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
    // "Windows" is tried before "WINNT", and the first folder found wins. A link found under
    // either name is kept in linkSaid for the registry line.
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

// Adapts ReportLine to the const char* callback that WriteStatisticsBlock takes.
void PrintLine(const char* text) { ReportLine(text); }

// ROOT, open; a single file's folder, with fileName set. False, with why
// set, when it cannot be opened.
bool OpenRoot(const std::string& given, std::string& fileName, std::string& why)
{
    // Trailing slashes are stripped but "/" is kept, e.g. "/mnt/c//" becomes "/mnt/c".
    g_scan.root = given;
    fileName.clear();
    while (g_scan.root.size() > 1 && g_scan.root.back() == '/')
        g_scan.root.pop_back();
    g_scan.rootFd.Reset(open(g_scan.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // ENOTDIR means ROOT names a file. Example: "/mnt/c/x.exe" gives root "/mnt/c" and fileName
    // "x.exe"; "x.exe" gives "."; "/x.exe" gives "/".
    if (!g_scan.rootFd.Ok() && errno == ENOTDIR) {
        // A single file: its folder stands for the drive's top.
        const size_t slash = g_scan.root.rfind('/');
        fileName = slash == std::string::npos ? g_scan.root : g_scan.root.substr(slash + 1);
        g_scan.root = slash == std::string::npos ? "." : slash == 0 ? "/" : g_scan.root.substr(0, slash);
        g_scan.rootFd.Reset(open(g_scan.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    // rootSt is filled here and used for the file-system and loop checks and for opening the
    // quarantine folder.
    if (!g_scan.rootFd.Ok() || fstat(g_scan.rootFd.Get(), &g_scan.rootSt) != 0) {
        why = ShownText(given) + " cannot be opened as a folder: " + strerror(errno);
        return false;
    }
    return true;
}

// The hosts file and the registry of the installation below the open root.
void CheckInstallation()
{
    // The Windows folder decides whether this is an NT layout (SOFTWARE or SYSTEM present) or not.
    // The hosts file is checked first, so a hosts infection is found before the hives are
    // searched.
    const RescueOptions& options = *g_scan.options;
    std::string linkSaid;
    const std::string windowsFolder = FindWindowsFolder(linkSaid);
    if (!windowsFolder.empty()) {
        const int root = g_scan.rootFd.Get();
        const std::string& drive = options.drive;
        // Written with backslashes, as FindNoCase takes a Windows-style path below the root.
        const std::string config = windowsFolder + "\\System32\\config\\";
        FoundPath software = FindNoCase(root, drive, config + "SOFTWARE");
        FoundPath system = FindNoCase(root, drive, config + "SYSTEM");
        // Any status other than Missing, even a link or the wrong type, counts as evidence of an
        // NT layout.
        const bool nt = software.status != FoundPath::Missing || system.status != FoundPath::Missing;
        // These only give notices; CleanRegistry writes the hive's own "not cleaned" line.
        SayIfNotAsExpected(software, false);
        SayIfNotAsExpected(system, false);
        FoundPath hosts =
            FindNoCase(root, drive, nt ? windowsFolder + "\\System32\\drivers\\etc\\hosts" : windowsFolder + "\\hosts");
        CheckHostsFile(hosts);
        if (!nt) {
            // Incomplete only when there was something to clean.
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
            // User hives are searched only when infected files exist.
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
}

// The quarantine case is kept apart because a refused quarantine before anything has run stops the
// whole run.
enum class RootEnd { Ran, RootRefused, QuarantineRefused };

// One ROOT: walked (or its one file checked), then its installation. Not
// run when ROOT or the quarantine folder is refused (why set).
RootEnd ScanRoot(const std::string& given, std::string& why)
{
    const RescueOptions& options = *g_scan.options;
    std::string fileName;
    if (!OpenRoot(given, fileName, why))
        return RootEnd::RootRefused;
    // --quarantine takes precedence over --copy when both are given.
    const std::string folder = !options.quarantine.empty() ? options.quarantine : options.copyTo;
    if (!folder.empty()) {
        // The folder is checked against the root's stat for every root, since the roots can
        // differ.
        g_scan.quarantine.Reset(OpenQuarantineFolder(folder, g_scan.rootSt, true, why));
        if (!g_scan.quarantine.Ok())
            return RootEnd::QuarantineRefused;
    }
    // The chain starts with the root itself, so a link back to the root is caught as a loop.
    g_scan.folders.assign(1, {g_scan.rootSt.st_dev, g_scan.rootSt.st_ino});
    g_scan.infectedPaths.clear();
    if (!fileName.empty()) {
        struct stat st = {};
        // st starts zeroed, so a failed fstatat leaves st_mode 0 and the reason becomes "cannot be
        // read (errno)". A link or any other type gets its own wording.
        if (fstatat(g_scan.rootFd.Get(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            const std::string reason = !S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode) && st.st_mode == 0
                                           ? std::string("cannot be read (") + strerror(errno) + ")"
                                       : S_ISLNK(st.st_mode) ? "is a symbolic link; it was not followed"
                                                             : "is not a regular file; it was not opened";
            NotChecked(ShownText(given), reason, "not checked: " + ShownText(given) + " " + reason);
        } else if (!Excluded(options.exclude, fileName, fileName.c_str())) {
            CheckFile(g_scan.rootFd.Get(), fileName.c_str(), fileName, st);
        }
        return RootEnd::Ran;
    }
    // A duplicate is passed because WalkFolder closes what it is given, while rootFd must stay
    // open for CheckInstallation.
    WalkFolder(Fd(fcntl(g_scan.rootFd.Get(), F_DUPFD_CLOEXEC, 0)), std::string(), 0);
    ClearProgress();
    // A stop during the walk skips the hosts file and the registry of this root, and records that
    // as skipped.
    if (g_stop) {
        g_scan.skipped.push_back("the rest of the walk of " + ShownText(given) +
                                 ", and its hosts file and registry");
        return RootEnd::Ran;
    }
    CheckInstallation();
    return RootEnd::Ran;
}

// Example: "2024-01-02T03:04:05Z" is 20 characters and fits in 32.
std::string UtcNow()
{
    char text[32];
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

// The log is appended to, never replaced, and made for its owner alone.
bool OpenLog(const RescueOptions& options)
{
    // O_APPEND adds to any earlier runs' lines. O_NOFOLLOW refuses a link as the last part of the
    // path. Mode 0600 applies only when the file is created.
    g_scan.log = open(options.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat st;
    // A folder, a device or a pipe given as the log is refused.
    if (g_scan.log < 0 || fstat(g_scan.log, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "scourix-rescue: the log %s cannot be opened: %s\n", ShownText(options.log).c_str(),
                g_scan.log < 0 ? strerror(errno) : "not a regular file");
        return false;
    }
    ToLog("==== scourix-rescue " SCX_VERSION_TEXT " started " + UtcNow());
    std::string roots;
    for (const std::string& root : options.roots)
        roots += (roots.empty() ? "" : " ") + ShownText(root);
    if (!options.fileList.empty())
        roots += (roots.empty() ? "" : " ") + std::string("(and those in ") + ShownText(options.fileList) + ")";
    ToLog("ROOT: " + roots);
    ToLog("Options: " + (options.commandLine.empty() ? std::string("(none)") : ShownText(options.commandLine)));
    // False when any header line failed to write, so the run stops before scanning.
    return !g_scan.logFailed;
}

// The report's end: statistics, what was not checked, the registry, the
// code. Returns the exit code.
int Finish(bool ranAny)
{
    // Builds the exit code from the counts, then writes the summary as JSON or as text. A failed
    // write to standard output or to the log overrides the code.
    const RescueOptions& options = *g_scan.options;
    ScanOutcome outcome = {};
    outcome.filesInfected = g_scan.infected;
    outcome.filesRemoved = g_scan.removed;
    outcome.stopped = g_stop != 0;
    outcome.filesNotChecked = g_scan.notChecked;
    // Files gone but the values that start them left: not all removed.
    outcome.somethingLeft = g_scan.registryIncomplete;
    // When no root ran and no stop came, the code is "could not run" whatever the counts say.
    int code = ranAny || g_stop ? FullExitCodeFor(outcome) : kExitCouldNotRun;

    std::vector<std::string> registry;
    // With --infected-only, the lines saying a hive is unchanged are dropped.
    for (const std::string& line : g_registryLines)
        if (!options.infectedOnly || line.find(" unchanged (") == std::string::npos)
            registry.push_back(TerminalSafe(line));
    const char* end = ScanEndText(g_stop != 0);
    if (options.noSummary) {
        // Nothing more to say.
    } else if (options.json) {
        nlohmann::json notChecked = nlohmann::json::array();
        for (const auto& item : g_scan.notCheckedList)
            notChecked.push_back({{"path", item.first}, {"why", item.second}});
        nlohmann::json summary = {{"type", "summary"},
                                  {"scanned", g_scan.scanned},
                                  {"infected", g_scan.infected},
                                  {"removed", g_scan.removed},
                                  {"not_checked", g_scan.notChecked},
                                  {"not_checked_files", notChecked},
                                  {"excluded", g_scan.excluded},
                                  {"skipped", g_scan.skipped},
                                  {"end", end},
                                  {"registry", registry},
                                  {"exit_code", code},
                                  {"exit_meaning", ExitCodeMeaning(code)}};
        Emit(summary);
    } else {
        // A blank line separates the findings from the statistics, only when there were findings.
        if (g_scan.infected > 0)
            ReportLine(" ");
        WriteStatisticsBlock(g_scan.scanned, g_scan.infected, g_scan.removed, PrintLine);
        ReportLine("Total files not checked\t\t:  " + std::to_string(g_scan.notChecked));
        if (g_scan.excluded > 0)
            ReportLine("Total files excluded\t\t:  " + std::to_string(g_scan.excluded));
        for (const auto& item : g_scan.notCheckedList)
            ReportLine("Not checked: " + item.first + ": " + item.second);
        // Example: 10005 not checked with 10000 listed prints "5 more".
        if (size_t(g_scan.notChecked) > g_scan.notCheckedList.size())
            ReportLine("Not checked: " + std::to_string(g_scan.notChecked - int(g_scan.notCheckedList.size())) +
                       " more (see standard error)");
        for (const std::string& line : registry)
            ReportLine(line);
        for (const std::string& step : g_scan.skipped)
            ReportLine("Skipped: " + TerminalSafe(step));
        char line[200];
        FormatEndLine(end, line, sizeof line);
        ReportLine(line);
        FormatExitCodeLine(code, line, sizeof line);
        ReportLine(line);
    }
    // errno may be 0 when the stream error came from an earlier write, so EIO is reported instead.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "scourix-rescue: the report cannot be written to standard output: %s\n",
                strerror(errno ? errno : EIO));
        code = kExitOutputFailed;
    }
    if (g_scan.logFailed)
        code = kExitOutputFailed;
    // Repeated on standard error, so a stop is visible even when standard output goes elsewhere.
    if (g_stop && !g_scan.skipped.empty())
        for (const std::string& step : g_scan.skipped)
            fprintf(stderr, "scourix-rescue: stopped: skipped %s\n", TerminalSafe(step).c_str());
    return code;
}

} // namespace

int RunRescueScan(const RescueOptions& options)
{
    // Done once, before any file is checked.
    DescrambleSignature();
    g_scan.options = &options;
    // --copy keeps copies and, with no other action, removes nothing.
    g_scan.copyOnly = !options.copyTo.empty();
    // A report nobody can read is an error to say, never a signal to die of.
    signal(SIGPIPE, SIG_IGN);
    // A log that cannot be opened, or whose header cannot be written, stops the run before any
    // scan.
    if (!options.log.empty() && !OpenLog(options))
        return kExitCouldNotRun;
    // Progress only when standard error is a terminal, and never with --infected-only.
    g_scan.progress = isatty(STDERR_FILENO) != 0 && !options.infectedOnly;
    g_scan.started = Now();

    // sa_flags is 0, so SA_RESTART is not set and an interrupted write returns EINTR, which ToLog
    // retries.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Inherited blocked, Ctrl+C would not stop the scan; one already pending now does.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // A signal that was pending while blocked is delivered here, so the first check of g_stop
    // already sees it.
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);

    bool ranAny = false;
    std::string why;
    // Returns false only to stop the whole run: a quarantine refused before any root has run.
    auto scanOne = [&](const std::string& given) {
        if (g_stop) {
            // Roots met after a stop are recorded as skipped, not as refused.
            g_scan.skipped.push_back("the walk of " + ShownText(given) + ", and its hosts file and registry");
            return true;
        }
        std::string failed;
        const RootEnd end = ScanRoot(given, failed);
        if (end == RootEnd::Ran) {
            ranAny = true;
            return true;
        }
        // A quarantine folder refused before anything ran: nothing runs.
        if (end == RootEnd::QuarantineRefused && !ranAny) {
            why = failed;
            return false;
        }
        // A refused root counts as not checked, its reason already written out by NotChecked, and
        // the run goes on.
        NotChecked(ShownText(given), failed, failed);
        return true;
    };
    bool ok = true;
    for (const std::string& root : options.roots)
        if (!(ok = scanOne(root)))
            break;
    if (ok && !options.fileList.empty()) {
        // "-" reads the list from standard input. The "e" mode flag opens the file close-on-exec.
        FILE* list = options.fileList == "-" ? stdin : fopen(options.fileList.c_str(), "re");
        if (!list) {
            const std::string failed = "the file list " + ShownText(options.fileList) + " cannot be read: " +
                                       strerror(errno);
            // Once a root has run, an unreadable list is one item not checked; before that, it
            // stops the run.
            if (ranAny)
                NotChecked(ShownText(options.fileList), strerror(errno), failed);
            else {
                why = failed;
                ok = false;
            }
        } else {
            char* line = nullptr;
            size_t capacity = 0;
            ssize_t n;
            // One root per line, read until a stop, a refused quarantine or the end of the list.
            while (ok && !g_stop && (n = getline(&line, &capacity, list)) >= 0) {
                std::string entry(line, size_t(n));
                // Trailing "\n" and "\r" are both stripped, so lists with CRLF line ends work;
                // empty lines are skipped.
                while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
                    entry.pop_back();
                if (!entry.empty())
                    ok = scanOne(entry);
            }
            // A read error counts only if a root has run; otherwise ranAny stays false and the run
            // ends as could not run.
            if (g_stop)
                g_scan.skipped.push_back("the rest of the file list " + ShownText(options.fileList));
            else if (ferror(list) && ranAny)
                NotChecked(ShownText(options.fileList), "read in part", "the file list " +
                           ShownText(options.fileList) + " was read in part: " + strerror(errno));
            free(line);
            if (list != stdin)
                fclose(list);
        }
    }
    // Reached on a refused quarantine, or when no root ran and no stop came.
    if (!ok || (!ranAny && !g_stop)) {
        // A refused ROOT was said when it was met.
        if (!why.empty() || g_scan.notChecked == 0) {
            const std::string text = why.empty() ? std::string("no ROOT was given") : why;
            fprintf(stderr, "scourix-rescue: %s\n", TerminalSafe(text).c_str());
            ToLog("scourix-rescue: " + TerminalSafe(text));
        }
        return kExitCouldNotRun;
    }
    return Finish(ranAny);
}

// Puts one quarantined file back below ROOT, chosen by its SHA-256. ROOT must be a folder, and
// only the result message is printed.
int RunRescueRestore(const RescueOptions& options)
{
    g_scan.options = &options;
    std::string message, fileName;
    // A file given as ROOT leaves message empty, so the "not a folder" wording is added below.
    if (!OpenRoot(options.root, fileName, message) || !fileName.empty()) {
        if (message.empty())
            message = ShownText(options.root) + " is not a folder";
        fprintf(stderr, "scourix-rescue: %s\n", TerminalSafe(message).c_str());
        return kExitCouldNotRun;
    }
    // false opens the folder for restoring rather than for a scan.
    Fd folder(OpenQuarantineFolder(options.quarantine, g_scan.rootSt, false, message));
    if (folder.Ok() &&
        RestoreFromQuarantine(folder.Get(), options.restoreSha256, g_scan.rootFd.Get(), g_scan.root, options.drive,
                              message)) {
        puts(TerminalSafe(message).c_str());
        if (fflush(stdout) != 0 || ferror(stdout)) {
            fprintf(stderr, "scourix-rescue: the result cannot be written to standard output: %s\n", strerror(errno));
            return kExitOutputFailed;
        }
        // The clean code here means the restore succeeded.
        return kExitClean;
    }
    fprintf(stderr, "scourix-rescue: %s\n", TerminalSafe(message).c_str());
    return kExitCouldNotRun;
}
