/*
 * Mounts file-system images for tests. FindProgram locates each tool, and OwnMountNamespace moves
 * the process into a private mount namespace once, so later mounts stay inside it. ServeFuse forks
 * the serving program with its output sent to a log, then polls until the point is a FUSE mount or
 * the child exits. Unmount undoes either kind of mount and reaps the child. NtfsVolume and
 * FatVolume build or reuse an image before mounting it. The attribute helpers read and write a
 * 4-byte big-endian extended attribute.
 */
#include "rescue/tests/volume_fixture.h"

#include "rescue/tests/rescue_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace scx::rescue_test {

namespace {

// The statfs f_type that ServeFuse waits for before it counts the mount as up.
constexpr unsigned long kFuseMagic = 0x65735546;
// Its value is exactly 4 bytes, most significant byte first.
const char kNtfsAttributes[] = "system.ntfs_attrib_be";

} // namespace

// The folders are tried in order and the first executable match wins.
std::string FindProgram(const char* name)
{
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
        std::string path = std::string(folder) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::string();
}

bool OwnMountNamespace(std::string& why)
{
    // Set only after success, so a failed attempt is retried on the next call and a successful one
    // is never repeated.
    static bool own = false;
    if (!own) {
        // Making / recursively private keeps mounts made afterwards from propagating back to the
        // host's namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("no mount namespace of the test's own: ") + strerror(errno);
            return false;
        }
        own = true;
    }
    return true;
}

bool Volume::ServeFuse(const std::vector<std::string>& argv, const std::string& point, const std::string& log,
                       std::string& why)
{
    MakeFolders(point);
    // Flushing before fork keeps stdio buffers from being written twice, once by each process.
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The server gets SIGTERM if the test process dies, so it does not outlive the test.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The log is truncated on each start and read back into why if the child exits.
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a full path; 127 is the exit code when
        // exec fails.
        execv(args[0], args.data());
        _exit(127);
    }
    // Until the mount is there or the program has given up: no time limit
    // but the test's own.
    for (;;) {
        struct statfs fs;
        if (statfs(point.c_str(), &fs) == 0 && static_cast<unsigned long>(fs.f_type) == kFuseMagic) {
            point_ = point;
            return true;
        }
        int status;
        // A reaped child clears pid_, so Unmount will not wait on it.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::vector<uint8_t> said = ReadFile(log);
            why = argv[0] + " cannot mount an image here: " + std::string(said.begin(), said.end());
            return false;
        }
        usleep(20 * 1000);
    }
}

void Volume::Unmount()
{
    // A busy mount is detached lazily instead.
    if (!point_.empty() && umount2(point_.c_str(), 0) != 0)
        umount2(point_.c_str(), MNT_DETACH);
    point_.clear();
    if (pid_ > 0) {
        // The serving program ends once unmounted, after writing what it
        // held; one still there after that is stuck and is ended.
        int status;
        // Polls up to 500 × 10 ms, about 5 s.
        for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            usleep(10 * 1000);
        // Still running after that: it is killed and reaped so no zombie remains.
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
}

bool NtfsVolume::Mount(const std::string& image, const std::string& point, std::string& why, bool fresh)
{
    const std::string ntfs3g = FindProgram("ntfs-3g"), mkntfs = FindProgram("mkntfs");
    if (ntfs3g.empty() || mkntfs.empty()) {
        why = "ntfs-3g is not installed (tools/setup-deps.sh installs it)";
        return false;
    }
    if (!OwnMountNamespace(why))
        return false;
    if (!fresh)
        return ServeFuse({ntfs3g, "-o", "no_detach", image, point}, point, image + ".log", why);
    int fd = open(image.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // 256ll << 20 is 268435456 bytes (256 MiB), set by ftruncate without writing data.
    const bool sized = fd >= 0 && ftruncate(fd, 256ll << 20) == 0;
    if (fd >= 0)
        close(fd);
    RescueRun made = RunProgram({mkntfs, "-F", "-f", "-q", image});
    // mkntfs runs even when sizing failed; both results are checked together afterwards.
    if (!sized || made.code != 0) {
        why = "mkntfs failed: " + made.err;
        return false;
    }
    return ServeFuse({ntfs3g, "-o", "no_detach", image, point}, point, image + ".log", why);
}

bool FatVolume::Make(const std::string& image, std::string& why)
{
    const std::string mkfs = FindProgram("mkfs.vfat");
    if (mkfs.empty() || FindProgram("mcopy").empty()) {
        why = "dosfstools or mtools is not installed (tools/setup-deps.sh installs them)";
        return false;
    }
    image_ = image;
    // Any old image is removed first, since -C creates a new file.
    unlink(image.c_str());
    // FAT32 needs some 33 MB at least.
    RescueRun made = RunProgram({mkfs, "-F", "32", "-n", "RESCUE", "-C", image, "65536"});
    if (made.code != 0) {
        why = "mkfs.vfat failed: " + made.err;
        return false;
    }
    // mtools reads names in the locale's encoding, checks nothing about the
    // image's geometry it does not need.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    return true;
}

bool FatVolume::Tool(std::vector<std::string> argv, std::string* out)
{
    // argv is taken by value, so the tool name can be replaced with its full path in place.
    argv[0] = FindProgram(argv[0].c_str());
    for (std::string& a : argv)
        if (a == "IMAGE")
            a = image_;
    RescueRun run = RunProgram(argv);
    if (out)
        *out = run.out;
    // ADD_FAILURE records a non-fatal test failure; the caller still gets false and the test
    // continues.
    if (run.code != 0)
        ADD_FAILURE() << argv[0] << " failed: " << run.out << run.err;
    return run.code == 0;
}

bool FatVolume::Mount(const std::string& point, std::string& why)
{
    if (!OwnMountNamespace(why))
        return false;
    MakeFolders(point);
    // fusefat where it is installed (it runs wherever FUSE does); the
    // kernel's driver on a loop device where the test may set one up.
    const std::string fusefat = FindProgram("fusefat");
    // If fusefat is present but fails, ServeFuse overwrites this with its own reason, which then
    // appears in why.
    std::string fuseWhy = "fusefat is not installed (tools/setup-deps.sh installs it)";
    if (!fusefat.empty()) {
        if (ServeFuse({fusefat, "-f", "-o", "rw+", image_, point}, point, image_ + ".log", fuseWhy)) {
            how_ = "fusefat";
            return true;
        }
    }
    const std::string mountProgram = FindProgram("mount");
    // A kernel mount has no serving child: pid_ stays -1, and Unmount only unmounts.
    RescueRun kernel = RunProgram({mountProgram, "-t", "vfat", "-o", "loop,utf8,shortname=mixed", image_, point});
    if (kernel.code == 0) {
        point_ = point;
        how_ = "the kernel's vfat";
        return true;
    }
    why = "no FAT32 mount here: " + fuseWhy + "; the kernel's vfat on a loop device: " + kernel.err;
    return false;
}

int64_t NtfsAttributes(const std::string& path)
{
    unsigned char value[4];
    // Any length other than 4 bytes, or an error, gives -1; lgetxattr reads the link itself, not
    // its target.
    if (lgetxattr(path.c_str(), kNtfsAttributes, value, sizeof value) != ssize_t(sizeof value))
        return -1;
    // E.g. bytes 00 00 00 22 give 0x22, hidden plus archive; int64_t keeps -1 apart from every
    // 32-bit value.
    return int64_t(uint32_t(value[0]) << 24 | uint32_t(value[1]) << 16 | uint32_t(value[2]) << 8 | value[3]);
}

bool SetNtfsAttributes(const std::string& path, uint32_t attributes)
{
    // The same big-endian layout that NtfsAttributes decodes.
    const unsigned char value[4] = {uint8_t(attributes >> 24), uint8_t(attributes >> 16), uint8_t(attributes >> 8),
                                    uint8_t(attributes)};
    return lsetxattr(path.c_str(), kNtfsAttributes, value, sizeof value, 0) == 0;
}

} // namespace scx::rescue_test
