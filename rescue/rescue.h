// The native Linux rescue scanner: walks a mounted Windows volume (or any
// folder) with the Windows programs' detection code and reports, removes or
// quarantines what it finds, and cleans the trojan's auto-start values in an
// offline registry hive.
//
// The volume is the attacker's: every name, link and file on it is hostile,
// and other local users may be able to write to it while the program runs
// as root. Everything below ROOT is therefore reached from a descriptor of
// ROOT, folder by folder, never through a link, and everything the program
// writes there is created new and changed only through its own descriptor.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

struct RescueOptions {
    std::string root;            // --restore: the folder restored into, as given
    std::vector<std::string> roots; // the folders (or single files) walked, as given
    std::string fileList;        // more ROOTs, one a line, read as the scan goes ("-": standard input)
    std::string drive = "C:";    // the Windows drive the root stands for
    bool remove = false;         // delete infected files (and their Run values)
    std::string quarantine;      // keep a copy here before removing
    std::string copyTo;          // keep a copy here, remove nothing
    std::string restoreSha256;   // --restore: put this copy back; no scan
    bool json = false;
    bool crossFilesystems = false;
    bool infectedOnly = false;   // no lines that say nothing was found
    bool noSummary = false;      // findings only: no statistics, no summary object
    std::string log;             // appended to, each run under a header
    std::vector<std::string> exclude;    // globs on files' Windows paths or names
    std::vector<std::string> excludeDir; // the same on folders
    std::string commandLine;     // the options as given, for the log's header
};

// --- descriptors and what lies below ROOT (rescue_fs.cpp) -----------------

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Ok() const { return fd_ >= 0; }
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fd_;
};

// How a path below a folder is resolved: openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it, else one openat with
// O_NOFOLLOW per name. Auto picks the first and falls back for good once
// the kernel says it lacks the call.
enum class Resolve { Auto, Openat2, ByComponent };

// Opens relative (names separated by '/', none of them empty, "." or "..")
// below dirfd. No link is followed and dirfd is never left: a link on the
// way gives ELOOP, a way out EXDEV. O_NOFOLLOW and O_CLOEXEC are always added.
int OpenBelow(int dirfd, const std::string& relative, int flags, Resolve how = Resolve::Auto, mode_t mode = 0);
// Whether this kernel has openat2 (as seen by the first call).
bool KernelHasOpenat2();

bool SameFile(const struct stat& a, const struct stat& b);
// Whether name in dirfd is, unfollowed, the file st describes.
bool NameIsFile(int dirfd, const std::string& name, const struct stat& st);

// Opens the regular file name of folder dirfd for reading. Links, devices,
// pipes and sockets are never opened: the name is first opened as a path
// only, checked, and then reopened through that very descriptor; the open
// file is checked again. -1 with why set otherwise.
int OpenRegularAt(int dirfd, const std::string& name, struct stat& st, std::string& why);

// Creates a new file in dirfd (O_EXCL, never through a link) named prefix
// and random letters; name receives the name. -1 when none can be made.
int CreateNewAt(int dirfd, const std::string& prefix, mode_t mode, std::string& name);
// Renames from to to within dirfd without replacing anything standing at to.
bool RenameNoReplaceAt(int dirfd, const std::string& from, const std::string& to);
// "/proc/self/fd/N": the file behind fd, for calls that take only a path.
std::string ProcFdPath(int fd);
// Copies in to out (both at offset 0), leaving holes as holes; out ends at
// in's size. False with why set on a read or write error.
bool CopySparse(int in, int out, uint64_t size, std::string& why);
// Bytes of fd that hold data (not holes), by SEEK_DATA and SEEK_HOLE; the
// whole size where the file system cannot say.
uint64_t DataBytes(int fd, uint64_t size);

// One folder's entries, as compactly as they can be held. A listing stops
// at capBytes of memory; cut then says so.
struct Listing {
    struct Item {
        uint32_t offset;     // into names
        unsigned char type;  // d_type
    };
    std::string names;       // each name followed by a NUL
    std::vector<Item> items; // sorted by name
    bool cut = false;
    int error = 0;           // errno of a failed read, if any
    const char* Name(size_t i) const { return names.data() + items[i].offset; }
};
// Lists the folder dirfd (which stays open) into listing, names in byte order.
void ListFolder(int dirfd, size_t capBytes, Listing& listing);

// A root-relative Windows path looked up below rootFd without regard to
// ASCII letter case (an exact name wins), folder by folder.
struct FoundPath {
    enum Status {
        Found,     // every name is there; folder is the last one's folder
        Missing,   // a folder on the way (or the last name, unless allowed) is missing
        Link,      // a name on the way, or the last one, is a symbolic link
        NotFolder, // a name on the way is not a folder
        Refused,   // "." or ".." in the path
        Error,     // a folder could not be read or opened
    };
    Status status = Missing;
    Fd folder;             // the folder holding the last name
    std::string name;      // the last name as the folder holds it (as asked when missing)
    std::string relative;  // native, below the root, '/'-separated
    bool exists = false;   // the last name is there
    struct stat st = {};   // the last name, unfollowed, when it exists
    std::string why;       // for every status but Found: what, with the shown Windows path
};
FoundPath FindNoCase(int rootFd, const std::string& drive, const std::string& windowsRelative,
                     bool lastMayBeMissing = false);

// --- Windows paths and what a terminal is shown (rescue_paths.cpp) --------

// "C:" + "\a\b" for the root-relative native path "a/b", exactly: for the
// manifest and the Run-value decision.
std::string WindowsPathOf(const std::string& drive, const std::string& relative);
// The same path as the report shows it: each name through ShownText, and a
// backslash inside a name (no separator on Windows) as "|5C".
std::string ShownWindowsPath(const std::string& drive, const std::string& relative);
// Text fit for a terminal, losslessly: control characters (C0, DEL, C1),
// Unicode's line and direction controls, bytes that are not UTF-8 and '|'
// itself are written as '|' and two upper-case hexadecimal digits per byte,
// the manifest's escape ('|' is no character of a Win32 file name, so an
// ordinary path reads as it is).
std::string ShownText(const std::string& bytes);
// For text composed of shown parts and the program's own words: any control
// character or stray byte still in it is escaped, '|' is left as it is.
std::string TerminalSafe(const std::string& text);
bool IsValidUtf8(const std::string& bytes);
std::string HexOf(const std::string& bytes);

// --- quarantine in the console program's format (rescue_quarantine.cpp) ----

// Opens the quarantine folder at path (with create, makes it and any missing
// parent with mode 0700) after checking that it can be trusted: neither it
// nor any folder above it is a link, belongs to anyone but root or this
// user, or may be written by others (a sticky folder such as /tmp only where
// the folder below it on the way is this user's); none is on a file system
// that keeps no owners; and it is neither on the volume rootSt describes nor
// inside ROOT. -1 with why set (saying where to keep it instead) otherwise.
int OpenQuarantineFolder(const std::string& path, const struct stat& rootSt, bool create, std::string& why);
// Keeps a copy of the open file fd in the quarantine folder folderFd with a
// manifest line naming windowsPath. False, with why set, when nothing usable
// was kept.
bool KeepInQuarantine(int folderFd, int fd, const std::string& windowsPath, const std::string& detectionName,
                      std::string& why);
// Restores the copy named sha256 to its Windows path below rootFd (rootName
// is ROOT as given, for messages). Never replaces a file. True on success;
// message says what happened (shown text).
bool RestoreFromQuarantine(int folderFd, const std::string& sha256, int rootFd, const std::string& rootName,
                           const std::string& drive, std::string& message);

// --- the offline registry (rescue_hive.cpp) -------------------------------

// A hive is refused above this size: real SOFTWARE and SYSTEM hives stay
// within a few hundred MB, a user's NTUSER.DAT within a few dozen.
constexpr uint64_t kMaxHiveBytes = 1ull << 30;

// What a hive holds that can start the trojan: the machine's auto-start
// values (SOFTWARE), its service registrations (SYSTEM), or one user's
// auto-start values (that user's NTUSER.DAT).
enum class HiveKind { Software, System, User };

// Where the installation lies, for reading the paths in the hive's data.
struct HivePlace {
    std::string windowsDir;   // e.g. "C:\WINDOWS" (%SystemRoot%, %windir%, \SystemRoot\)
    std::string drive;        // e.g. "C:"
    std::string profileDir;   // a user hive's profile folder, e.g. "C:\Users\alice"
    bool appDataLayout = false; // the profile has Vista's AppData folders, not XP's
};

struct HiveFinding {
    std::string key;     // as the report names it, e.g. "HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
    std::string value;   // value name (UTF-8; unpaired surrogates kept); "ImagePath" for a service
    std::string data;    // its data as text (the same)
    std::string file;    // the infected file's Windows path it starts
    bool service = false; // the whole key, subkeys included, is the finding: a service registration
    bool removed = false;
};

// A value the hive library cannot read or write back: the key it stands
// under is left as it is.
struct HiveUnhandled {
    std::string key;
    std::string value;
    std::string why;
};

enum class HiveOutcome {
    NothingToDo,   // nothing starts an infected file
    Cleaned,       // findings removed, hive replaced, copy kept (some may be left: see findings)
    Found,         // findings left (report only, or none could be removed)
    Damaged,       // not a sound hive, or one refused: never written
    WriteFailed,   // the new hive or the copy could not be written; hive unchanged
};

struct HiveResult {
    HiveOutcome outcome = HiveOutcome::NothingToDo;
    std::vector<HiveFinding> findings;
    std::vector<HiveUnhandled> unhandled;
    // Keys left by the rule though they bear an infected file's name (a
    // service whose image is another file): said, never counted.
    std::vector<std::string> spared;
    std::string backupName;   // the byte-identical copy kept before replacing, beside the hive
    std::string why;          // for Damaged and WriteFailed, and for Found when writing was refused
};

// Finds (and with write set removes) in the hive hiveName of folder
// folderFd what starts one of infectedPaths (Windows paths), by the Windows
// programs' decision, on the hive's own UTF-16:
// - Software: every Run and RunServices value, in both views;
// - User: every Run and RunServices value under the hive's Software key;
// - System: every service key under each ControlSetNNN\Services named as an
//   infected file without its extension whose ImagePath starts that file;
//   the key goes with its subkeys.
HiveResult CleanHive(int folderFd, const std::string& hiveName, HiveKind kind,
                     const std::vector<std::string>& infectedPaths, const HivePlace& place, bool write);

// The file a service's ImagePath names, in the form the Run-value decision
// reads: "\SystemRoot\..." and a path relative to the Windows folder
// ("system32\...") below windowsDir, "\??\" taken off; anything else
// (and a leading quote) as it is.
std::string ResolvedImagePath(const std::string& imagePath, const std::string& windowsDir);

// --- the scan (rescue_scan.cpp) ---------------------------------------------

int RunRescueScan(const RescueOptions& options);
int RunRescueRestore(const RescueOptions& options);
