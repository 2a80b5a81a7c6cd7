// The console program's quarantine (/B) made and read natively: the same
// copies and manifest lines, through the same format functions.
#include "rescue/rescue.h"

#include "detect/quarantine_format.h"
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

constexpr char kManifestName[] = "manifest.tsv";
constexpr char kCopySuffix[] = ".vxq";
// No trojan image of the family comes near this; a larger file is left in place.
constexpr uint64_t kMaxKeptBytes = 256ull * 1024 * 1024;
constexpr size_t kMaxManifestBytes = 16 * 1024 * 1024;
constexpr size_t kChunk = 64 * 1024;

bool Fail(std::string& why, const std::string& text)
{
    why = text;
    return false;
}

std::string Errno() { return strerror(errno); }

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

ssize_t ReadSome(int fd, void* data, size_t length)
{
    for (;;) {
        ssize_t n = read(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

void UtcTimeText(char* out, size_t size)
{
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    strftime(out, size, "%Y-%m-%dT%H:%M:%SZ", &t);
}

// Whether the kept copy name in folderFd decodes to size bytes with this SHA-256.
bool KeptCopyHolds(int folderFd, const std::string& name, const char* sha256, uint64_t size)
{
    struct stat st;
    std::string why;
    Fd fd(OpenRegularAt(folderFd, name, st, why));
    if (!fd.Ok())
        return false;
    char magic[sizeof kQuarantineMagic];
    bool ok = ReadSome(fd.Get(), magic, sizeof magic) == ssize_t(sizeof magic) &&
              memcmp(magic, kQuarantineMagic, sizeof magic) == 0;
    Sha256State hash;
    Sha256Begin(hash);
    uint64_t done = 0;
    static uint8_t chunk[kChunk];
    while (ok) {
        ssize_t n = ReadSome(fd.Get(), chunk, sizeof chunk);
        if (n < 0 || done + uint64_t(n) > size)
            ok = false;
        if (n <= 0)
            break;
        TransformQuarantineBytes(chunk, size_t(n), done);
        Sha256Add(hash, chunk, size_t(n));
        done += uint64_t(n);
    }
    char digest[65];
    Sha256End(hash, digest);
    return ok && done == size && strcmp(digest, sha256) == 0;
}

bool ReadManifest(int folderFd, std::string& text, std::string& why)
{
    text.clear();
    struct stat st;
    std::string error;
    Fd fd(OpenRegularAt(folderFd, kManifestName, st, error));
    if (!fd.Ok())
        return errno == ENOENT ? true : Fail(why, "the manifest cannot be read (it " + error + ")");
    if (uint64_t(st.st_size) > kMaxManifestBytes)
        return Fail(why, "the manifest is too large to read");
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
    bool Take(int folderFd, std::string& why)
    {
        folder_ = folderFd;
        for (int waited = 0;; waited += 100) {
            fd_.Reset(openat(folder_, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
            if (!fd_.Ok())
                return Fail(why, "the quarantine cannot be locked (" + Errno() + ")");
            if (flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
                struct stat held;
                if (fstat(fd_.Get(), &held) == 0 && NameIsFile(folder_, kLockName, held)) {
                    held_ = true;
                    return true;
                }
            } else if (errno != EWOULDBLOCK) {
                const std::string error = Errno();
                fd_.Reset();
                return Fail(why, "the quarantine cannot be locked (" + error + ")");
            }
            fd_.Reset();
            if (waited >= kLockWaitMs)
                return Fail(why, "the quarantine is in use by another run (waited " + std::to_string(waited / 1000) +
                                     " s)");
            usleep(100 * 1000);
        }
    }
    void Release()
    {
        if (held_)
            unlinkat(folder_, kLockName, 0);
        held_ = false;
        fd_.Reset();
    }
    ~ManifestLock() { Release(); }

private:
    static constexpr int kLockWaitMs = 10000;
    static constexpr char kLockName[] = "manifest.lock";
    int folder_ = -1;
    Fd fd_;
    bool held_ = false;
};

// File systems that keep no owners or modes of their own: every entry shows
// the mount's owner and mask, and whoever may write one entry may write all.
bool KeepsNoOwners(int fd)
{
    struct statfs fs;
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

const char kElsewhere[] = "; keep it on a file system of this system that keeps owners, outside ROOT, "
                          "where only you and root may write (e.g. /var/lib/scourix/quarantine)";

// The folder at st (shown as name) as one on the way to the quarantine
// folder: below it is child. Only root and this user may have made it or be
// able to change what it holds; a sticky folder others may write to (such
// as /tmp) passes where the folder below it is this user's, which no one
// else may then rename or remove.
bool ParentTrusted(const struct stat& st, int fd, const std::string& name, const struct stat& child, std::string& why)
{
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

void SyncFolder(int folderFd)
{
    fsync(folderFd);
}

} // namespace

int OpenQuarantineFolder(const std::string& path, const struct stat& rootSt, bool create, std::string& why)
{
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

    Fd cur(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat curSt;
    if (!cur.Ok() || fstat(cur.Get(), &curSt) != 0) {
        Fail(why, "the file system's root cannot be read (" + Errno() + ")");
        return -1;
    }
    std::string curName = "/";
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string name = ShownText("/" + [&] {
            std::string joined;
            for (size_t k = 0; k <= i; ++k)
                joined += (k ? "/" : "") + parts[k];
            return joined;
        }());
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
        Fd next(openat(cur.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat nextSt;
        if (!next.Ok() || fstat(next.Get(), &nextSt) != 0 || !SameFile(nextSt, st)) {
            Fail(why, name + " cannot be opened (" + Errno() + ")");
            return -1;
        }
        // Made here by this run, it is this user's, for this user alone.
        if (created && nextSt.st_uid == geteuid() && fchmod(next.Get(), 0700) == 0)
            nextSt.st_mode = (nextSt.st_mode & ~07777) | 0700;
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
    if (curSt.st_dev == rootSt.st_dev) {
        Fail(why, "the quarantine folder " + shown + " is on the volume being scanned" + kElsewhere);
        return -1;
    }
    if (curSt.st_uid != geteuid() && curSt.st_uid != 0) {
        Fail(why, "the quarantine folder belongs to another user (uid " + std::to_string(curSt.st_uid) +
                      "); use a folder of your own");
        return -1;
    }
    if (curSt.st_mode & (S_IWGRP | S_IWOTH)) {
        Fail(why, "others may write to the quarantine folder; use a folder only you may write to");
        return -1;
    }
    return cur.Release();
}

bool KeepInQuarantine(int folderFd, int fd, const std::string& windowsPath, const std::string& detectionName,
                      std::string& why)
{
    static ManifestEntry entry;
    memset(&entry, 0, sizeof entry);
    if (!IsValidUtf8(windowsPath) || !CopyText(entry.name, sizeof entry.name, detectionName.c_str()) ||
        !CopyText(entry.path, sizeof entry.path, windowsPath.c_str()))
        return Fail(why, "the name cannot be written to the manifest");
    struct stat st;
    if (fstat(fd, &st) != 0)
        return Fail(why, "the file's size cannot be read (" + Errno() + ")");
    if (uint64_t(st.st_size) > kMaxKeptBytes)
        return Fail(why, "the file is too large to keep");
    if (lseek(fd, 0, SEEK_SET) != 0)
        return Fail(why, "the file cannot be read (" + Errno() + ")");

    std::string temp;
    Fd copy(CreateNewAt(folderFd, "scq", 0600, temp));
    if (!copy.Ok())
        return Fail(why, "the copy cannot be written (" + Errno() + ")");
    Sha256State hash;
    Sha256Begin(hash);
    uint64_t done = 0;
    static uint8_t chunk[kChunk];
    bool ok = WriteAll(copy.Get(), kQuarantineMagic, sizeof kQuarantineMagic);
    bool readFailed = false;
    while (ok) {
        ssize_t n = ReadSome(fd, chunk, sizeof chunk);
        if (n < 0) {
            readFailed = true;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (done + uint64_t(n) > kMaxKeptBytes) { // grew while being read
            ok = false;
            break;
        }
        Sha256Add(hash, chunk, size_t(n));
        TransformQuarantineBytes(chunk, size_t(n), done);
        ok = WriteAll(copy.Get(), chunk, size_t(n));
        done += uint64_t(n);
    }
    std::string error = Errno();
    ok = ok && fsync(copy.Get()) == 0;
    copy.Reset();
    if (!ok) {
        unlinkat(folderFd, temp.c_str(), 0);
        return Fail(why, std::string(readFailed ? "the file cannot be read (" : "the copy cannot be written (") +
                             error + ")");
    }
    Sha256End(hash, entry.sha256);
    entry.size = done;
    UtcTimeText(entry.time, sizeof entry.time);

    ManifestLock lock;
    if (!lock.Take(folderFd, why)) {
        unlinkat(folderFd, temp.c_str(), 0);
        return false;
    }
    const std::string kept = std::string(entry.sha256) + kCopySuffix;
    // The same bytes kept before: that copy serves both lines, but only when
    // it still gives them back. A damaged one is replaced by the new copy in
    // one rename, so that one of the two always stands there.
    struct stat before;
    const bool standing = fstatat(folderFd, kept.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    const bool keptBefore = standing && S_ISREG(before.st_mode) && KeptCopyHolds(folderFd, kept, entry.sha256, done);
    bool named;
    if (keptBefore) {
        unlinkat(folderFd, temp.c_str(), 0);
        named = true;
    } else {
        named = standing ? renameat(folderFd, temp.c_str(), folderFd, kept.c_str()) == 0
                         : RenameNoReplaceAt(folderFd, temp, kept);
        if (!named) {
            error = Errno();
            unlinkat(folderFd, temp.c_str(), 0);
            return Fail(why, "the copy cannot be named (" + error + ")");
        }
    }

    char line[kManifestLineChars + 64];
    bool written = FormatManifestLine(entry, line, sizeof line);
    if (written) {
        // Names in the folder are never followed: a link planted there must
        // not have a root run append to the file it leads to.
        Fd list(openat(folderFd, kManifestName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        struct stat listSt;
        off_t end = list.Ok() && fstat(list.Get(), &listSt) == 0 && S_ISREG(listSt.st_mode)
                        ? lseek(list.Get(), 0, SEEK_END)
                        : -1;
        written = end >= 0;
        if (written && end > 0) {
            // A manifest that does not end with a line end gets one first, so
            // the next line is never read as part of a line cut short.
            char last = 0;
            written = pread(list.Get(), &last, 1, end - 1) == 1 && (last == '\n' || WriteAll(list.Get(), "\r\n", 2));
        }
        written = written && WriteAll(list.Get(), line, strlen(line)) && fsync(list.Get()) == 0;
        // No half line for the next one to be glued to; one left anyway is
        // ended before the next line is written.
        if (!written && end >= 0 && ftruncate(list.Get(), end) != 0)
            written = false;
    }
    if (!written) {
        error = Errno();
        if (!keptBefore && !standing)
            unlinkat(folderFd, kept.c_str(), 0);
        return Fail(why, "the manifest cannot be written (" + error + ")");
    }
    SyncFolder(folderFd);
    return true;
}

bool RestoreFromQuarantine(int folderFd, const std::string& sha256, int rootFd, const std::string& rootName,
                           const std::string& drive, std::string& message)
{
    char wanted[80];
    if (!CopyText(wanted, sizeof wanted, sha256.c_str()) || !NormaliseSha256Hex(wanted))
        return Fail(message, "not a SHA-256 (64 hexadecimal digits): " + ShownText(sha256.substr(0, 80)));
    ManifestLock lock;
    if (!lock.Take(folderFd, message))
        return false;
    std::string text;
    if (!ReadManifest(folderFd, text, message))
        return false;

    static ManifestEntry entry;
    static ManifestEntry found;
    bool any = false, open = false;
    size_t lineStart = 0, nextStart = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        size_t lineEnd = end == std::string::npos ? text.size() : end;
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        if (ParseManifestLine(text.data() + start, lineEnd - start, entry) && strcmp(entry.sha256, wanted) == 0) {
            any = true;
            if (entry.restored[0] == '\0') { // the latest copy still kept wins
                open = true;
                found = entry;
                lineStart = start;
                nextStart = next;
            }
        }
        start = next;
    }
    if (!open)
        return Fail(message, std::string(wanted) + (any ? " was restored before" : " is not in the quarantine"));

    const std::string original = found.path;
    const std::string shown = ShownText(original);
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
    if (target.exists)
        return Fail(message, shown + " exists; nothing was replaced");

    const std::string keptName = std::string(wanted) + kCopySuffix;
    struct stat keptSt;
    std::string error;
    Fd copy(OpenRegularAt(folderFd, keptName, keptSt, error));
    if (!copy.Ok())
        return Fail(message, "the kept copy " + keptName + " " + error);
    char magic[sizeof kQuarantineMagic];
    if (ReadSome(copy.Get(), magic, sizeof magic) != ssize_t(sizeof magic) ||
        memcmp(magic, kQuarantineMagic, sizeof magic) != 0)
        return Fail(message, keptName + " is not a kept copy");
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
    auto dropTemp = [&] {
        if (NameIsFile(folder, temp, outSt))
            unlinkat(folder, temp.c_str(), 0);
    };
    Sha256State hash;
    Sha256Begin(hash);
    uint64_t done = 0;
    static uint8_t chunk[kChunk];
    bool ok = true;
    for (;;) {
        ssize_t n = ReadSome(copy.Get(), chunk, sizeof chunk);
        if (n < 0 || done + uint64_t(n > 0 ? n : 0) > found.size) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        TransformQuarantineBytes(chunk, size_t(n), done);
        Sha256Add(hash, chunk, size_t(n));
        ok = WriteAll(out.Get(), chunk, size_t(n));
        done += uint64_t(n);
        if (!ok)
            break;
    }
    copy.Reset();
    ok = ok && fchmod(out.Get(), 0644) == 0 && fsync(out.Get()) == 0;
    char digest[65];
    Sha256End(hash, digest);
    if (!ok || done != found.size || strcmp(digest, wanted) != 0) {
        dropTemp();
        return Fail(message, ok ? "the kept copy " + keptName + " is damaged; nothing was restored"
                                : "the file could not be written back from " + keptName);
    }
    if (!NameIsFile(folder, temp, outSt) || !RenameNoReplaceAt(folder, temp, target.name)) {
        error = Errno();
        dropTemp();
        return Fail(message, shown + " cannot be put back (" + error + "); nothing was replaced");
    }
    if (!NameIsFile(folder, target.name, outSt))
        return Fail(message, shown + " was replaced by another file as it was put back");
    SyncFolder(folder);

    UtcTimeText(found.restored, sizeof found.restored);
    char line[kManifestLineChars + 64];
    bool marked = false;
    if (FormatManifestLine(found, line, sizeof line)) {
        std::string updated = text.substr(0, lineStart) + line + text.substr(nextStart);
        const char fresh[] = "manifest.new"; // a link there is not written through
        Fd fd(openat(folderFd, fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        marked = fd.Ok() && WriteAll(fd.Get(), updated.data(), updated.size()) && fsync(fd.Get()) == 0;
        fd.Reset();
        marked = marked && renameat(folderFd, fresh, folderFd, kManifestName) == 0;
        if (!marked)
            unlinkat(folderFd, fresh, 0);
        SyncFolder(folderFd);
    }
    message = "restored " + shown + (marked ? "" : ", but its manifest line could not be marked");
    return true;
}
