// The console program's quarantine (/B) made and read natively: the same
// copies and manifest lines, through the same format functions.
#include "rescue/rescue.h"

#include "detect/quarantine.h"
#include "detect/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Stores the reason in why and returns false, so a caller can refuse with a single return
// statement. Callers that return -1 call it only to fill why.
bool Fail(std::string& why, const std::string& text)
{
    why = text;
    return false;
}

std::string Errno() { return strerror(errno); }

// Loops until every byte is written, moving past partial writes. It retries only on EINTR. Any
// other error, or a write that returns 0, gives false with at most part of the data written.
bool WriteAll(int fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

// Retries an interrupted read. It returns 0 at end of file and a negative count with errno set on
// error, so callers can tell the two apart.
ssize_t ReadSome(int fd, void* data, size_t length)
{
    for (;;) {
        ssize_t n = read(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// Writes the current time in UTC as YYYY-MM-DDTHH:MM:SSZ. That is 20 characters, so size must
// allow 21 bytes with the terminator.
void UtcTimeText(char* out, size_t size)
{
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    strftime(out, size, "%Y-%m-%dT%H:%M:%SZ", &t);
}

// A manifest that does not exist reads as empty text and succeeds, because a failed open with
// errno ENOENT returns true. Any other open failure is refused, as is a size above
// kQuarantineMaxManifestBytes.
bool ReadManifest(int folderFd, std::string& text, std::string& why)
{
    text.clear();
    struct stat st;
    std::string error;
    Fd fd(OpenRegularAt(folderFd, kQuarantineManifestName, st, error));
    if (!fd.Ok())
        return errno == ENOENT ? true : Fail(why, "the manifest cannot be read (it " + error + ")");
    if (uint64_t(st.st_size) > kQuarantineMaxManifestBytes)
        return Fail(why, "the manifest is too large to read");
    // The buffer is sized from the fstat taken at open. A file that grows later is read only up to
    // that size, and one that shrinks ends the loop early and fails the check below.
    text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ReadSome(fd.Get(), &text[got], text.size() - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    // A part of the manifest must never pass for all of it: a restore writes
    // the manifest back from what was read here.
    if (got != text.size())
        return Fail(why, "the manifest cannot be read whole");
    return true;
}

// One writer of the manifest at a time, across runs: a scan from naming its
// copy to appending its line, a restore from its read to its rewrite. The
// lock file is the console program's name for it; it goes when released, and
// a run that locked a name already unlinked by another tries again.
class ManifestLock {
public:
    // Polls every 100 ms until the lock is won or the wait runs out. waited counts 0, 100, 200 and
    // so on, and the message shows whole seconds. For example, giving up at waited 2500 prints "2
    // s".
    bool Take(int folderFd, std::string& why)
    {
        folder_ = folderFd;
        for (int waited = 0;; waited += 100) {
            // O_NOFOLLOW refuses a link planted under the lock name. O_NONBLOCK keeps a FIFO
            // planted there from hanging the open. O_CREAT makes the file when no run holds it.
            fd_.Reset(openat(folder_, kQuarantineLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
            if (!fd_.Ok())
                return Fail(why, "the quarantine cannot be locked (" + Errno() + ")");
            // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which means "wait and
            // retry". Any other error ends the attempt.
            if (flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
                struct stat held;
                // The flock only counts if the name still leads to the locked file. A run that
                // releases unlinks the name, so a lock won on such an orphaned file would not
                // exclude the next run, which creates a fresh file.
                if (fstat(fd_.Get(), &held) == 0 && NameIsFile(folder_, kQuarantineLockName, held)) {
                    held_ = true;
                    return true;
                }
            } else if (errno != EWOULDBLOCK) {
                const std::string error = Errno();
                fd_.Reset();
                return Fail(why, "the quarantine cannot be locked (" + error + ")");
            }
            // Closing drops the lock attempt (or the lock on an orphaned file) before sleeping, so
            // each try opens the name again.
            fd_.Reset();
            if (waited >= int(kQuarantineLockWaitMs))
                return Fail(why, "the quarantine is in use by another run (waited " + std::to_string(waited / 1000) +
                                     " s)");
            usleep(100 * 1000);
        }
    }
    // The name is unlinked while the flock is still held, and only then closed. Closing first
    // would let another run lock this same file, which this unlink would then take away.
    void Release()
    {
        if (held_)
            unlinkat(folder_, kQuarantineLockName, 0);
        held_ = false;
        fd_.Reset();
    }
    // Releasing in the destructor means every early return from a holder frees the lock and
    // removes its file.
    ~ManifestLock() { Release(); }

private:
    int folder_ = -1;
    Fd fd_;
    bool held_ = false;
};

// File systems that keep no owners or modes of their own: every entry shows
// the mount's owner and mask, and whoever may write one entry may write all.
bool KeepsNoOwners(int fd)
{
    struct statfs fs;
    // A file system that cannot be identified is treated as keeping no owners, so the callers
    // refuse it.
    if (fstatfs(fd, &fs) != 0)
        return true; // unknown: not trusted
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44ul:     // FAT
    case 0x2011bab0ul: // exFAT
    case 0x5346544eul: // NTFS
    case 0x7366746eul: // NTFS (ntfs3)
    case 0x65735546ul: // FUSE (ntfs-3g, and whatever a user may mount)
    case 0xff534d42ul: // CIFS
    case 0xfe534d42ul: // SMB2
    case 0x517bul:     // SMB
        return true;
    default:
        return false;
    }
}

// Added to each refusal about placement, to say where a quarantine can be kept.
const char kElsewhere[] = "; keep it on a file system of this system that keeps owners, outside ROOT, "
                          "where only you and root may write (e.g. /var/lib/scourix/quarantine)";

// The folder at st (shown as name) as one on the way to the quarantine
// folder: below it is child. Only root and this user may have made it or be
// able to change what it holds; a sticky folder others may write to (such
// as /tmp) passes where the folder below it is this user's, which no one
// else may then rename or remove.
bool ParentTrusted(const struct stat& st, int fd, const std::string& name, const struct stat& child, std::string& why)
{
    // For example, /tmp with mode 1777 owned by root passes: uid 0 is allowed, and the sticky bit
    // excuses other-write when the child below belongs to this user. A root-owned child under /tmp
    // fails for an ordinary user, because then child.st_uid is not me.
    const uid_t me = geteuid();
    if (KeepsNoOwners(fd))
        return Fail(why, name + ", above the quarantine folder, is on a file system that keeps no owners (FAT, "
                                "exFAT, NTFS, a network share or FUSE)" + kElsewhere);
    if (st.st_uid != me && st.st_uid != 0)
        return Fail(why, name + ", above the quarantine folder, belongs to another user (uid " +
                             std::to_string(st.st_uid) + ")" + kElsewhere);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !((st.st_mode & S_ISVTX) && child.st_uid == me))
        return Fail(why, "others may write to " + name + ", above the quarantine folder" + kElsewhere);
    return true;
}

// The fsync result is ignored. This call only makes names made, renamed or removed in the folder
// durable.
void SyncFolder(int folderFd)
{
    fsync(folderFd);
}

// The quarantine's file calls on this system. No name in the folder is ever
// followed: a link planted there must not have a root run write to the file
// it leads to.
class RescueFiles : public QuarantineFiles {
public:
    // Both descriptors are borrowed and never closed here; only temp_, kept_ and list_ are owned.
    // The restore passes -1 as sourceFd because it reads no source.
    RescueFiles(int folderFd, int sourceFd) : folder_(folderFd), source_(sourceFd) {}
    // Removes a temporary copy that was never renamed, so a failed keep leaves no stray file in
    // the folder.
    ~RescueFiles() override { RemoveTemp(); }

    bool RewindSource() override { return lseek(source_, 0, SEEK_SET) == 0; }
    bool SourceSize(uint64_t* size) override
    {
        struct stat st;
        if (fstat(source_, &st) != 0)
            return false;
        *size = uint64_t(st.st_size);
        return true;
    }
    bool ReadSource(uint8_t* buffer, size_t size, size_t* got) override { return Read(source_, buffer, size, got); }

    bool CreateTemp() override
    {
        // CreateNewAt fills tempName_ with the name it made. RenameTempNew, ReplaceWithTemp and
        // RemoveTemp later use that name.
        temp_.Reset(CreateNewAt(folder_, "scq", 0600, tempName_));
        return temp_.Ok();
    }
    bool WriteTemp(const void* data, size_t size) override { return WriteAll(temp_.Get(), data, size); }
    // The temp file is closed whether or not fsync succeeded. errno is restored afterwards so
    // LastError reports why fsync failed, not anything the close set.
    bool FlushTemp() override
    {
        const bool ok = fsync(temp_.Get()) == 0;
        const int error = errno;
        temp_.Reset();
        errno = error;
        return ok;
    }
    // An empty tempName_ means no temp file exists: either none was made or it was renamed (see
    // Named). Only then is nothing unlinked.
    void RemoveTemp() override
    {
        temp_.Reset();
        if (!tempName_.empty())
            unlinkat(folder_, tempName_.c_str(), 0);
        tempName_.clear();
    }
    // RenameNoReplaceAt fails if name exists, so an existing kept copy is not overwritten.
    // ReplaceWithTemp uses renameat, which replaces.
    bool RenameTempNew(const char* name) override { return Named(RenameNoReplaceAt(folder_, tempName_, name)); }
    bool ReplaceWithTemp(const char* name) override
    {
        return Named(renameat(folder_, tempName_.c_str(), folder_, name) == 0);
    }

    // Tells a missing copy (ENOENT) apart from one that could not be opened for another reason.
    // This relies on errno as OpenRegularAt leaves it.
    Open OpenKept(const char* name) override
    {
        struct stat st;
        std::string why;
        kept_.Reset(OpenRegularAt(folder_, name, st, why));
        if (kept_.Ok())
            return Open::kOpened;
        return errno == ENOENT ? Open::kMissing : Open::kFailed;
    }
    // The restore hands over a copy it has already opened and checked, so the copy is not opened a
    // second time by name.
    void AdoptKept(Fd&& fd) { kept_ = std::move(fd); }
    bool ReadKept(uint8_t* buffer, size_t size, size_t* got) override { return Read(kept_.Get(), buffer, size, got); }
    void CloseKept() override { kept_.Reset(); }

    // Passes the lock's reason to the caller's fixed-size buffer through CopyText.
    bool Lock(char* why, size_t whySize) override
    {
        std::string text;
        if (lock_.Take(folder_, text))
            return true;
        CopyText(why, whySize, text.c_str());
        return false;
    }
    void Unlock() override { lock_.Release(); }

    // Creates the manifest when absent, with the same NOFOLLOW and NONBLOCK guards as the lock. A
    // name that is not a regular file fails with EINVAL so LastError has a reason. The descriptor
    // is left at the end so writes append, and end is returned so a failed append can be cut back.
    bool OpenManifestEnd(uint64_t* end) override
    {
        list_.Reset(openat(folder_, kQuarantineManifestName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                           0600));
        struct stat st;
        if (!list_.Ok() || fstat(list_.Get(), &st) != 0)
            return false;
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return false;
        }
        const off_t at = lseek(list_.Get(), 0, SEEK_END);
        if (at < 0)
            return false;
        *end = uint64_t(at);
        return true;
    }
    // pread reads a single byte without moving the offset that WriteManifest appends at.
    bool ReadManifestAt(uint64_t offset, char* byte) override { return pread(list_.Get(), byte, 1, off_t(offset)) == 1; }
    bool WriteManifest(const void* data, size_t size) override { return WriteAll(list_.Get(), data, size); }
    bool FlushManifest() override { return fsync(list_.Get()) == 0; }
    void CutManifest(uint64_t end) override
    {
        // errno is saved and restored around the truncate so the reason of the failed write
        // survives.
        const int error = errno;
        if (ftruncate(list_.Get(), off_t(end)) != 0) {
            // Left anyway, the half line is ended before the next is written.
        }
        errno = error;
    }
    void CloseManifest() override { list_.Reset(); }

    void Remove(const char* name) override { unlinkat(folder_, name, 0); }
    void Now(char* out, size_t size) override { UtcTimeText(out, size); }
    void LastError(char* out, size_t size) override { CopyText(out, size, strerror(errno)); }

private:
    // got is 0 both at end of file and on error. Only an error returns false.
    static bool Read(int fd, uint8_t* buffer, size_t size, size_t* got)
    {
        const ssize_t n = ReadSome(fd, buffer, size);
        *got = n > 0 ? size_t(n) : 0;
        return n >= 0;
    }
    // Once renamed, the temp name is forgotten so RemoveTemp, including the one in the destructor,
    // never unlinks that name afterwards.
    bool Named(bool done)
    {
        if (done)
            tempName_.clear();
        return done;
    }

    int folder_;
    int source_;
    Fd temp_;
    std::string tempName_;
    Fd kept_;
    Fd list_;
    ManifestLock lock_;
};

} // namespace

int OpenQuarantineFolder(const std::string& path, const struct stat& rootSt, bool create, std::string& why)
{
    // Returns an open descriptor of the folder, or -1 with why filled. A relative path is taken
    // from the current folder.
    const std::string shown = ShownText(path);
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            Fail(why, "the current folder cannot be named (" + Errno() + ")");
            return -1;
        }
        absolute = std::string(cwd) + "/" + path;
    }
    // Since no name on the way may be a link, ".." can be taken as written.
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= lets the text after the last slash count as a part. For example, "/var/lib/../q/"
    // splits into "", "var", "lib", "..", "q", "" and leaves the parts var and q.
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }

    // The walk goes from / one part at a time with openat relative to the folder already open, so
    // no full path is resolved again later.
    Fd cur(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat curSt;
    if (!cur.Ok() || fstat(cur.Get(), &curSt) != 0) {
        Fail(why, "the file system's root cannot be read (" + Errno() + ")");
        return -1;
    }
    std::string curName = "/";
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // The path up to this part, escaped for display. For parts var and q at i = 1 this gives
        // "/var/q".
        const std::string name = ShownText("/" + [&] {
            std::string joined;
            for (size_t k = 0; k <= i; ++k)
                joined += (k ? "/" : "") + parts[k];
            return joined;
        }());
        // Each folder on the way is compared with ROOT before descending, so the quarantine can
        // sit neither in ROOT nor below it.
        if (SameFile(curSt, rootSt)) {
            Fail(why, "the quarantine folder " + shown + " is inside ROOT" + kElsewhere);
            return -1;
        }
        struct stat st;
        bool created = false;
        if (fstatat(cur.Get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                Fail(why, name + " cannot be read (" + Errno() + ")");
                return -1;
            }
            if (!create) {
                Fail(why, "there is no quarantine folder " + shown);
                return -1;
            }
            // EEXIST is accepted when another run made the folder in the meantime. The fstatat
            // that follows then checks what is actually there.
            if (mkdirat(cur.Get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
                Fail(why, "the quarantine folder " + shown + " cannot be made (" + Errno() + ")");
                return -1;
            }
            created = true;
            if (fstatat(cur.Get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                Fail(why, name + " cannot be read (" + Errno() + ")");
                return -1;
            }
        }
        if (S_ISLNK(st.st_mode)) {
            Fail(why, last ? "the quarantine folder " + shown + " is a symbolic link; give the folder itself"
                           : name + ", on the way to the quarantine folder, is a symbolic link; give the "
                                    "quarantine folder's real path");
            return -1;
        }
        if (!S_ISDIR(st.st_mode)) {
            Fail(why, last ? "the quarantine folder name " + shown + " is taken by a file"
                           : name + ", on the way to the quarantine folder, is not a folder");
            return -1;
        }
        // Opened with O_NOFOLLOW and compared with the earlier lstat, so an entry swapped between
        // the two calls is refused.
        Fd next(openat(cur.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat nextSt;
        if (!next.Ok() || fstat(next.Get(), &nextSt) != 0 || !SameFile(nextSt, st)) {
            Fail(why, name + " cannot be opened (" + Errno() + ")");
            return -1;
        }
        // Made here by this run, it is this user's, for this user alone.
        if (created && nextSt.st_uid == geteuid() && fchmod(next.Get(), 0700) == 0)
            nextSt.st_mode = (nextSt.st_mode & ~07777) | 0700;
        // The folder already open (cur) is checked as the parent, with the folder just opened as
        // its child, which decides whether the sticky-bit exception applies.
        if (!ParentTrusted(curSt, cur.Get(), curName, nextSt, why))
            return -1;
        cur = std::move(next);
        curSt = nextSt;
        curName = name;
    }
    // The folder itself.
    if (SameFile(curSt, rootSt)) {
        Fail(why, "the quarantine folder " + shown + " is inside ROOT" + kElsewhere);
        return -1;
    }
    if (KeepsNoOwners(cur.Get())) {
        Fail(why, "the quarantine folder " + shown + " is on a file system that keeps no owners (FAT, exFAT, NTFS, "
                  "a network share or FUSE)" + kElsewhere);
        return -1;
    }
    // Refused even outside ROOT: the copies must not share a device with the volume being scanned.
    if (curSt.st_dev == rootSt.st_dev) {
        Fail(why, "the quarantine folder " + shown + " is on the volume being scanned" + kElsewhere);
        return -1;
    }
    if (curSt.st_uid != geteuid() && curSt.st_uid != 0) {
        Fail(why, "the quarantine folder belongs to another user (uid " + std::to_string(curSt.st_uid) +
                      "); use a folder of your own");
        return -1;
    }
    // Unlike the parent folders, the sticky bit does not excuse group or other write here.
    if (curSt.st_mode & (S_IWGRP | S_IWOTH)) {
        Fail(why, "others may write to the quarantine folder; use a folder only you may write to");
        return -1;
    }
    // Ownership of the descriptor passes to the caller, so cur does not close it.
    return cur.Release();
}

bool KeepInQuarantine(int folderFd, int fd, const std::string& windowsPath, const std::string& detectionName,
                      std::string& why)
{
    // The manifest holds only valid UTF-8, so a path that is not valid UTF-8 is refused before
    // anything is written.
    if (!IsValidUtf8(windowsPath))
        return Fail(why, "the name cannot be written to the manifest");
    RescueFiles files(folderFd, fd);
    static char text[kManifestPathChars + 512];
    // The shared format code drives the RescueFiles calls above. On failure, text holds the
    // reason.
    if (!KeepQuarantineCopy(files, windowsPath.c_str(), detectionName.c_str(), text, sizeof text))
        return Fail(why, text);
    SyncFolder(folderFd);
    return true;
}

bool RestoreFromQuarantine(int folderFd, const std::string& sha256, int rootFd, const std::string& rootName,
                           const std::string& drive, std::string& message)
{
    char wanted[80];
    // A hash that does not fit the 80-byte buffer or does not normalise is refused, showing at
    // most its first 80 bytes escaped.
    if (!CopyText(wanted, sizeof wanted, sha256.c_str()) || !NormaliseSha256Hex(wanted))
    {
        char said[512];
        QuarantineNotASha256(ShownText(sha256.substr(0, 80)).c_str(), said, sizeof said);
        return Fail(message, said);
    }
    // The lock is held until return through its destructor, covering both the read here and the
    // manifest rewrite at the end.
    ManifestLock lock;
    if (!lock.Take(folderFd, message))
        return false;
    std::string text;
    if (!ReadManifest(folderFd, text, message))
        return false;

    static ManifestEntry found;
    ManifestLineAt at;
    // Only a line whose copy has not yet been restored is accepted.
    const ManifestFind find = FindOpenManifestLine(text.data(), text.size(), wanted, found, at);
    if (find != ManifestFind::kOpen) {
        char said[200];
        QuarantineNotFound(wanted, find, said, sizeof said);
        return Fail(message, said);
    }

    const std::string original = found.path;
    const std::string shown = ShownText(original);
    // The path must begin with the drive and a backslash. For example, drive "C:" and
    // "c:\Users\a.txt" match without regard to case, and "Users\a.txt" is looked up below rootFd.
    if (original.size() < 3 || !EqualNoCase(original.substr(0, 2).c_str(), drive.c_str()) || original[2] != '\\')
        return Fail(message, "the original path " + shown + " is not on drive " + drive);
    FoundPath target = FindNoCase(rootFd, drive, original.substr(3), true);
    switch (target.status) {
    case FoundPath::Found:
        break;
    case FoundPath::Missing:
    case FoundPath::Refused:
        return Fail(message, "the folder of " + shown + " does not exist below " + ShownText(rootName));
    default:
        return Fail(message, target.why + "; nothing was restored");
    }
    static char said[kManifestPathChars * 3 + 100];
    // A restore never overwrites: a file already at the original path stops it.
    if (target.exists) {
        QuarantineExists(shown.c_str(), said, sizeof said);
        return Fail(message, said);
    }

    char keptName[kQuarantineCopyNameChars];
    QuarantineCopyName(wanted, keptName);
    struct stat keptSt;
    std::string error;
    Fd copy(OpenRegularAt(folderFd, keptName, keptSt, error));
    if (!copy.Ok())
        return Fail(message, std::string("the kept copy ") + keptName + " " + error);
    // Nothing is made beside the original for a file that is no copy at all.
    char magic[sizeof kQuarantineMagic];
    // The copy's first bytes must match kQuarantineMagic before anything is created beside the
    // original.
    if (pread(copy.Get(), magic, sizeof magic, 0) != ssize_t(sizeof magic) ||
        memcmp(magic, kQuarantineMagic, sizeof magic) != 0) {
        QuarantineNotPutBack(KeptCopy::kNotACopy, keptName, said, sizeof said);
        return Fail(message, said);
    }
    RescueFiles files(folderFd, -1);
    files.AdoptKept(std::move(copy));
    // Written beside the original under a new name of its own, then moved:
    // the original path never holds a half-written file, and the move
    // refuses a file that appeared meanwhile. The folder may be one others
    // can write to: the file is changed only through its own descriptor, and
    // every name is checked to still be it before it is moved or removed.
    const int folder = target.folder.Get();
    std::string temp;
    Fd out(CreateNewAt(folder, ".scq", 0600, temp));
    if (!out.Ok())
        return Fail(message, "cannot write beside " + shown + " (" + Errno() + ")");
    struct stat outSt;
    fstat(out.Get(), &outSt);
    // Removes the temp file only while its name still leads to the file written here, so a file
    // someone else put under that name is left alone.
    auto dropTemp = [&] {
        if (NameIsFile(folder, temp, outSt))
            unlinkat(folder, temp.c_str(), 0);
    };
    int outFd = out.Get();
    // Streams the checked contents of the copy into the temp file. The callback gets a pointer to
    // outFd as its context.
    const KeptCopy read = ReadKeptCopy(files, wanted, found.size, [](void* context, const uint8_t* data, size_t size) {
        return WriteAll(*static_cast<int*>(context), data, size);
    }, &outFd);
    files.CloseKept();
    // The mode is widened to 0644 and the data synced only after the copy is known to hold. fsync
    // before the rename keeps a crash from leaving a named but empty file.
    const bool written = read == KeptCopy::kHolds && fchmod(out.Get(), 0644) == 0 && fsync(out.Get()) == 0;
    if (!written) {
        dropTemp();
        QuarantineNotPutBack(read, keptName, said, sizeof said);
        return Fail(message, said);
    }
    if (!NameIsFile(folder, temp, outSt) || !RenameNoReplaceAt(folder, temp, target.name)) {
        error = Errno();
        dropTemp();
        return Fail(message, shown + " cannot be put back (" + error + "); nothing was replaced");
    }
    // If the name no longer leads to the written file after the move, this is reported and nothing
    // is removed.
    if (!NameIsFile(folder, target.name, outSt))
        return Fail(message, shown + " was replaced by another file as it was put back");
    SyncFolder(folder);

    char now[kManifestTimeChars];
    UtcTimeText(now, sizeof now);
    // Room for the old text plus one line.
    std::string updated(text.size() + kQuarantineLineChars, '\0');
    size_t length = 0;
    bool marked = false;
    // A failed marking still counts as a successful restore; marked only changes the message. The
    // new manifest is written whole to a side file, synced and renamed over the old one, so a
    // reader never sees it half written.
    if (MarkManifestLineRestored(text.data(), text.size(), at, found, now, &updated[0], updated.size(), &length)) {
        // A link there is not written through.
        Fd fd(openat(folderFd, kQuarantineFreshManifestName,
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        marked = fd.Ok() && WriteAll(fd.Get(), updated.data(), length) && fsync(fd.Get()) == 0;
        fd.Reset();
        marked = marked && renameat(folderFd, kQuarantineFreshManifestName, folderFd, kQuarantineManifestName) == 0;
        // The side file is removed on failure so it is not left beside the manifest.
        if (!marked)
            unlinkat(folderFd, kQuarantineFreshManifestName, 0);
        SyncFolder(folderFd);
    }
    QuarantineRestored(shown.c_str(), marked, said, sizeof said);
    message = said;
    return true;
}
