// Reaching what lies below ROOT without ever being led out of it: every
// path is resolved from a folder descriptor, no link followed, and every
// file the program writes there is created new, with O_EXCL.
#include "rescue/rescue.h"

#include "detect/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(SYS_openat2)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

void Fd::Reset(int fd)
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

namespace {

// -1: not yet known, 0: the kernel lacks openat2, 1: it has it.
int g_hasOpenat2 = -1;

// Splits on '/' and refuses any empty, ".", ".." or NUL-holding part, so a leading, doubled or
// trailing slash fails: "a/b" gives {"a","b"} while "a//b", "/a", "a/" and "" give false. Looping
// while start <= size is what makes the empty part after a trailing slash get checked.
bool SplitRelative(const std::string& relative, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
            return false;
        parts.push_back(part);
        start = end + 1;
    }
    return !parts.empty();
}

// A link met where a folder was asked for reads as one.
int NotFolderOrLink(int dirfd, const char* name)
{
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return ELOOP;
    return ENOTDIR;
}

// Walks the path one name at a time from dirfd, opening each folder with O_NOFOLLOW and
// O_DIRECTORY so no link is ever taken. A refused path reports EXDEV. dirfd itself is never
// closed, and the returned descriptor belongs to the caller.
int OpenByComponent(int dirfd, const std::string& relative, int flags, mode_t mode)
{
    std::vector<std::string> parts;
    if (!SplitRelative(relative, parts)) {
        errno = EXDEV;
        return -1;
    }
    Fd held;
    int cur = dirfd;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = openat(cur, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Turns ENOTDIR into ELOOP when the name is a link, so callers can word the refusal as
            // a link that was not followed.
            if (errno == ENOTDIR)
                errno = NotFolderOrLink(cur, parts[i].c_str());
            return -1;
        }
        // Closes the folder opened one step earlier. Only the innermost folder is held, and it is
        // closed on return.
        held.Reset(next);
        cur = next;
    }
    // The caller's flags gain O_NOFOLLOW. With O_PATH, a final link is opened as the link itself
    // rather than refused, so callers must check its type.
    int fd = openat(cur, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == ENOTDIR && (flags & O_DIRECTORY)) {
        const int saved = NotFolderOrLink(cur, parts.back().c_str());
        errno = saved;
    }
    return fd;
}

#if defined(SYS_openat2)
// Hands the whole path to the kernel, with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS refusing any
// escape or link. SplitRelative runs only so the same paths are refused as in the component walk.
int OpenWithOpenat2(int dirfd, const std::string& relative, int flags, mode_t mode)
{
    std::vector<std::string> parts;
    if (!SplitRelative(relative, parts)) {
        errno = EXDEV;
        return -1;
    }
    open_how how;
    memset(&how, 0, sizeof how);
    how.flags = uint64_t(flags | O_NOFOLLOW | O_CLOEXEC);
    // The kernel refuses a nonzero mode unless O_CREAT is given, so the mode is passed only then.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // Retries EINTR and EAGAIN up to 16 times, so there are at most 17 calls before the error is
    // returned.
    for (int attempt = 0;; ++attempt) {
        long fd = syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        // EAGAIN: a rename raced the check that nothing left the folder.
        if ((errno == EINTR || errno == EAGAIN) && attempt < 16)
            continue;
        if (errno == ENOTDIR && (flags & O_DIRECTORY)) {
            // Which name it was matters only for the message: a link is ELOOP.
            const size_t slash = relative.rfind('/');
            // For "a/b/c" the parent "a/b" is opened the same way and "c" is inspected in it. With
            // no slash the name is looked at directly in dirfd.
            Fd parent(slash == std::string::npos ? -1 : OpenWithOpenat2(dirfd, relative.substr(0, slash),
                                                                         O_RDONLY | O_DIRECTORY, 0));
            const int saved = NotFolderOrLink(parent.Ok() ? parent.Get() : dirfd,
                                              relative.c_str() + (slash == std::string::npos ? 0 : slash + 1));
            errno = saved;
        }
        return -1;
    }
}
#endif

} // namespace

// Probes once with "." below the current folder and caches the answer in g_hasOpenat2. Only ENOSYS
// counts as absent; any other failure of the probe still means the call exists.
bool KernelHasOpenat2()
{
#if defined(SYS_openat2)
    if (g_hasOpenat2 < 0) {
        open_how how;
        memset(&how, 0, sizeof how);
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH;
        long fd = syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
        if (fd >= 0)
            close(int(fd));
        g_hasOpenat2 = (fd < 0 && errno == ENOSYS) ? 0 : 1;
    }
    return g_hasOpenat2 == 1;
#else
    return false;
#endif
}

// Auto uses openat2 when the kernel has it and falls back to the component walk on ENOSYS.
// Resolve::Openat2 never falls back and returns the error as it is.
int OpenBelow(int dirfd, const std::string& relative, int flags, Resolve how, mode_t mode)
{
#if defined(SYS_openat2)
    if (how == Resolve::Openat2 || (how == Resolve::Auto && KernelHasOpenat2())) {
        int fd = OpenWithOpenat2(dirfd, relative, flags, mode);
        if (fd >= 0 || errno != ENOSYS || how == Resolve::Openat2)
            return fd;
        // Records that the kernel lacks openat2, so later Auto calls go straight to the walk.
        g_hasOpenat2 = 0;
    }
#else
    if (how == Resolve::Openat2) {
        errno = ENOSYS;
        return -1;
    }
#endif
    return OpenByComponent(dirfd, relative, flags, mode);
}

// Identity is device plus inode; names, sizes and times are not compared.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True only while name, taken without following a link, is still the very file st describes. A
// failed lookup gives false.
bool NameIsFile(int dirfd, const std::string& name, const struct stat& st)
{
    struct stat now;
    return fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, st);
}

// fd 5 gives "/proc/self/fd/5". Opening that path reaches the open file itself, not whatever now
// holds its name.
std::string ProcFdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

int OpenRegularAt(int dirfd, const std::string& name, struct stat& st, std::string& why)
{
    // O_PATH checks the name without really opening it, so a device or pipe is never opened just
    // to be looked at.
    Fd path(OpenBelow(dirfd, name, O_PATH));
    if (!path.Ok()) {
        const int saved = errno;
        why = saved == ELOOP ? "is a symbolic link; it was not followed"
                             : std::string("cannot be opened (") + strerror(saved) + ")";
        errno = saved;
        return -1;
    }
    struct stat named;
    if (fstat(path.Get(), &named) != 0) {
        const int saved = errno;
        why = std::string("cannot be read (") + strerror(saved) + ")";
        errno = saved;
        return -1;
    }
    // Needed because O_PATH with O_NOFOLLOW gives a descriptor on the link itself instead of
    // failing.
    if (S_ISLNK(named.st_mode)) {
        why = "is a symbolic link; it was not followed";
        errno = ELOOP;
        return -1;
    }
    if (!S_ISREG(named.st_mode)) {
        why = "is not a regular file; it was not opened";
        errno = EINVAL;
        return -1;
    }
    // Reopened through the checked descriptor, the name cannot be swapped
    // for a device in between. Without /proc, the name is opened again, in
    // a way no device or pipe can hold up, and checked afterwards.
    int fd = open(ProcFdPath(path.Get()).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // ENOENT here means /proc is not mounted, and only then is the name opened again below dirfd.
    if (fd < 0 && errno == ENOENT)
        fd = OpenBelow(dirfd, name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int saved = errno;
        why = std::string("cannot be read (") + strerror(saved) + ")";
        errno = saved;
        return -1;
    }
    // Catches a swap between the two opens: the result must still be a regular file with the
    // checked inode, or it is closed and EAGAIN returned. st is filled only on success.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, named)) {
        close(fd);
        why = "changed while it was opened; it was not read";
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

// Each name is prefix plus ten characters drawn from the 36 in kLetters; a random byte of 200
// gives 200 % 36 = 20, which is 'u'. O_EXCL makes a name collision fail with EEXIST, which is
// retried; any other error is returned at once.
int CreateNewAt(int dirfd, const std::string& prefix, mode_t mode, std::string& name)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[10];
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            // Unlikely; a name from the clock and the count still differs.
            for (size_t i = 0; i < sizeof random; ++i)
                random[i] = static_cast<unsigned char>((getpid() >> (i % 4)) + attempt * 7 + i * 13 + time(nullptr));
        }
        name = prefix;
        for (unsigned char r : random)
            name += kLetters[r % (sizeof kLetters - 1)];
        int fd = openat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    // Reached only after 100 names in a row already existed.
    errno = EEXIST;
    return -1;
}

// Renames within one folder without ever replacing an existing name. When renameat2 or its flag is
// not supported, linkat plays the same role because it too refuses an existing target.
bool RenameNoReplaceAt(int dirfd, const std::string& from, const std::string& to)
{
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, dirfd, from.c_str(), dirfd, to.c_str(), 1 /* RENAME_NOREPLACE */) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // File systems without the flag: a hard link refuses an existing name too.
    if (linkat(dirfd, from.c_str(), dirfd, to.c_str(), 0) != 0)
        return false;
    unlinkat(dirfd, from.c_str(), 0);
    return true;
}

namespace {

// pwrite may write less than asked, so the rest is written from the advanced offset. A zero-byte
// write counts as failure so the loop cannot spin forever.
bool WriteAllAt(int fd, const char* data, size_t length, off_t at)
{
    while (length > 0) {
        ssize_t n = pwrite(fd, data, length, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
        at += n;
    }
    return true;
}

// The next stretch of data at or after from: [start, end). False at the end.
bool NextData(int fd, off_t from, off_t size, bool& sparseKnown, off_t& start, off_t& end)
{
    if (from >= size)
        return false;
    // SEEK_DATA finds the next stored byte and SEEK_HOLE the hole after it. For a size of 10000
    // with data only at 4096..8192, from 0 this gives [4096, 8192), and from 8192 the ENXIO ends
    // the walk.
    if (sparseKnown) {
        off_t data = lseek(fd, from, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            return false; // only a hole is left
        if (data >= 0) {
            off_t hole = lseek(fd, data, SEEK_HOLE);
            start = data;
            // A hole reported past size, or no answer, is clamped so that end never exceeds size.
            end = hole < 0 || hole > size ? size : hole;
            return start < size;
        }
        // sparseKnown is a reference, so after one unanswered seek every later call treats the
        // rest as data.
        sparseKnown = false; // the file system cannot say: all of it is data
    }
    start = from;
    end = size;
    return true;
}

} // namespace

// Copies only the stored stretches, each to the same offset, so holes stay holes in the copy. The
// final ftruncate sets the exact length and restores a trailing hole. The 64 KiB buffer is static
// and shared by every call.
bool CopySparse(int in, int out, uint64_t size, std::string& why)
{
    static char buffer[1 << 16];
    bool sparseKnown = true;
    off_t start = 0, end = 0, at = 0;
    while (NextData(in, at, off_t(size), sparseKnown, start, end)) {
        for (off_t pos = start; pos < end;) {
            const size_t want = size_t(std::min<off_t>(end - pos, off_t(sizeof buffer)));
            ssize_t n = pread(in, buffer, want, pos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = std::string("cannot be read (") + strerror(errno) + ")";
                return false;
            }
            // A read of zero bytes inside a stretch means the file ended before the size it was
            // copied for.
            if (n == 0) {
                why = "became shorter while it was copied";
                return false;
            }
            if (!WriteAllAt(out, buffer, size_t(n), pos)) {
                why = std::string("the copy cannot be written (") + strerror(errno) + ")";
                return false;
            }
            pos += n;
        }
        at = end;
    }
    if (ftruncate(out, off_t(size)) != 0) {
        why = std::string("the copy cannot be written (") + strerror(errno) + ")";
        return false;
    }
    return true;
}

// Sums the stored stretches. When the file system cannot report holes, this is the whole size.
uint64_t DataBytes(int fd, uint64_t size)
{
    bool sparseKnown = true;
    uint64_t data = 0;
    off_t start = 0, end = 0, at = 0;
    while (NextData(fd, at, off_t(size), sparseKnown, start, end)) {
        data += uint64_t(end - start);
        at = end;
    }
    return data;
}

void ListFolder(int dirfd, size_t capBytes, Listing& listing)
{
    listing = Listing();
    // A duplicate is used because closedir closes the descriptor it was given. The duplicate
    // shares its position with dirfd, hence the rewinddir.
    int fd = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        listing.error = errno;
        if (fd >= 0)
            close(fd);
        return;
    }
    rewinddir(dir);
    errno = 0;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        const size_t length = strlen(e->d_name);
        // Counts name bytes with their NULs plus the items vector, one more item included. The
        // first entry that would pass capBytes sets cut, and it and all later ones are dropped.
        if (listing.names.size() + length + 1 + (listing.items.size() + 1) * sizeof(Listing::Item) > capBytes) {
            listing.cut = true;
            break;
        }
        // Items store offsets into names rather than pointers, since names reallocates as it
        // grows.
        listing.items.push_back({uint32_t(listing.names.size()), e->d_type});
        listing.names.append(e->d_name, length + 1);
        errno = 0;
    }
    // errno is cleared before each readdir, so a nonzero value at the end means a read error
    // rather than the end of the folder.
    if (!listing.cut && errno != 0)
        listing.error = errno;
    closedir(dir);
    const char* names = listing.names.data();
    // Sorting happens only after names has stopped growing, so the names pointer captured by the
    // comparison stays valid.
    std::sort(listing.items.begin(), listing.items.end(),
              [names](const Listing::Item& a, const Listing::Item& b) {
                  return strcmp(names + a.offset, names + b.offset) < 0;
              });
}

namespace {

// The entry of folder dirfd equal to name but for ASCII letter case: an
// exact match wins, else the first in byte order. The name is the one the
// folder lists: on FAT and other file systems that look names up without
// regard to case, a lookup of the name as asked succeeds under the wrong
// name. False when there is none (errno 0) or the folder cannot be read
// (errno set).
bool FindEntry(int dirfd, const std::string& name, std::string& found)
{
    int fd = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        const int saved = errno;
        if (fd >= 0)
            close(fd);
        // A folder that may be searched but not listed: the exact name only.
        struct stat st;
        if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            found = name;
            return true;
        }
        // When the exact name is missing as well, the listing's own error is reported, so the
        // caller sees a read failure rather than a name that is absent.
        errno = errno == ENOENT ? saved : errno;
        return false;
    }
    rewinddir(dir);
    bool any = false, exact = false;
    errno = 0;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, name.c_str()) == 0) {
            found = name;
            exact = any = true;
            break;
        }
        // Among case-only matches, the smallest in byte order is kept, but an exact match found
        // later still wins.
        if (EqualNoCase(e->d_name, name.c_str()) && (!any || strcmp(e->d_name, found.c_str()) < 0)) {
            found = e->d_name;
            any = true;
        }
        errno = 0;
    }
    const int saved = exact ? 0 : errno;
    closedir(dir);
    errno = any ? 0 : saved;
    return any;
}

} // namespace

// Splits on both '\\' and '/', dropping empty parts, so "\\A\\\\b" becomes {"A","b"}. Each name is
// matched to the spelling the folder lists, and out.relative is built from those spellings. On
// Found, folder holds the last name's parent.
FoundPath FindNoCase(int rootFd, const std::string& drive, const std::string& windowsRelative, bool lastMayBeMissing)
{
    FoundPath out;
    std::vector<std::string> parts;
    std::string part;
    for (char c : windowsRelative) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    for (const std::string& p : parts) {
        if (p == "." || p == ".." || p.find('\0') != std::string::npos) {
            out.status = FoundPath::Refused;
            out.why = ShownText(drive + "\\" + windowsRelative) + " leads out of the root";
            return out;
        }
    }
    if (parts.empty()) {
        out.status = FoundPath::Refused;
        out.why = "an empty path";
        return out;
    }
    Fd cur(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!cur.Ok()) {
        out.status = FoundPath::Error;
        out.why = std::string("the root cannot be read (") + strerror(errno) + ")";
        return out;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string actual;
        if (!FindEntry(cur.Get(), parts[i], actual)) {
            const int saved = errno;
            const std::string shown = ShownWindowsPath(drive, out.relative.empty() ? parts[i] : out.relative + "/" + parts[i]);
            if (saved != 0) {
                out.status = FoundPath::Error;
                out.why = ShownWindowsPath(drive, out.relative) + " cannot be read (" + strerror(saved) + ")";
                return out;
            }
            // The missing last name keeps the spelling it was asked with, and exists is false.
            if (last && lastMayBeMissing) {
                out.status = FoundPath::Found;
                out.folder = std::move(cur);
                out.name = parts[i];
                out.relative = out.relative.empty() ? parts[i] : out.relative + "/" + parts[i];
                out.exists = false;
                return out;
            }
            out.status = FoundPath::Missing;
            out.why = shown + " does not exist";
            return out;
        }
        out.relative = out.relative.empty() ? actual : out.relative + "/" + actual;
        struct stat st;
        if (fstatat(cur.Get(), actual.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out.status = FoundPath::Error;
            out.why = ShownWindowsPath(drive, out.relative) + " cannot be read (" + strerror(errno) + ")";
            return out;
        }
        if (last) {
            out.status = FoundPath::Found;
            out.folder = std::move(cur);
            out.name = actual;
            out.exists = true;
            out.st = st;
            return out;
        }
        const std::string shown = ShownWindowsPath(drive, out.relative);
        if (S_ISLNK(st.st_mode)) {
            out.status = FoundPath::Link;
            out.why = shown + " is a symbolic link; it was not followed";
            return out;
        }
        if (!S_ISDIR(st.st_mode)) {
            out.status = FoundPath::NotFolder;
            out.why = shown + " is not a folder";
            return out;
        }
        // From the root again, the whole way: nothing on it may lead out.
        Fd next(OpenBelow(rootFd, out.relative, O_RDONLY | O_DIRECTORY));
        if (!next.Ok()) {
            const int saved = errno;
            // ELOOP is a link met on the way. EXDEV is a refusal from OpenBelow, which covers
            // openat2 stopping a path that would leave rootFd.
            out.status = saved == ELOOP || saved == EXDEV ? FoundPath::Link : FoundPath::Error;
            out.why = saved == ELOOP || saved == EXDEV ? shown + " is a symbolic link; it was not followed"
                                                       : shown + " cannot be opened (" + strerror(saved) + ")";
            return out;
        }
        struct stat opened;
        if (fstat(next.Get(), &opened) != 0 || !SameFile(opened, st)) {
            out.status = FoundPath::Error;
            out.why = shown + " changed while it was looked up";
            return out;
        }
        // Replacing cur closes the folder one level up; only the current folder stays open.
        cur = std::move(next);
    }
    return out; // not reached: the last name returns above
}
