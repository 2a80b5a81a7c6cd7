/*
 * Gives the rescue tests their shared tools: a forked child whose standard output and error are
 * captured, file planting and reading, sorted listings and descriptions of trees, a planted
 * quarantine copy with its manifest line, and per-test scratch folders. RunProgram, RunRescue and
 * CanHideOpenat2 all go through RunInChild, and ResultLines and StatisticsCount later parse the
 * lines it split. RunRescue sets its limits (a seccomp filter from HideOpenat2, dropped
 * capabilities) inside the child before exec, so only the program under test is limited.
 * ScratchTest::SetUp takes a /dev/shm folder only when SharedMemoryUnusable finds no objection,
 * and TearDown removes the folders only after a passing test.
 */
#include "rescue/tests/rescue_fixture.h"

#include "detect/quarantine_format.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>

namespace scx::rescue_test {

namespace {

// Appends every non-directory entry below root/relative as a path relative to root, and recurses
// into directories. Because lstat is used, a link to a folder is listed as an entry and never
// walked. A folder that cannot be opened adds nothing. The order is readdir's until ListTree sorts
// it.
void ListInto(const std::string& root, const std::string& relative, std::vector<std::string>& out)
{
    DIR* dir = opendir((root + (relative.empty() ? "" : "/" + relative)).c_str());
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        std::string sub = relative.empty() ? e->d_name : relative + "/" + e->d_name;
        struct stat st;
        // An entry whose lstat fails is still listed, as if it were a file.
        if (lstat((root + "/" + sub).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ListInto(root, sub, out);
        else
            out.push_back(sub);
    }
    closedir(dir);
}

} // namespace

// Errors are ignored throughout: whatever cannot be removed simply stays.
void RemoveTree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // A folder left at mode 0, like PlantedTree's locked one, could otherwise be neither
        // listed nor emptied, and rmdir would then fail.
        chmod(path.c_str(), 0700);
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    RemoveTree(path + "/" + e->d_name);
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

std::string Sha256Of(const std::vector<uint8_t>& bytes)
{
    Sha256State state;
    Sha256Begin(state);
    Sha256Add(state, bytes.data(), bytes.size());
    // Room for the 64 hexadecimal digits of a SHA-256 plus a terminating NUL, since the result is
    // read back as a C string.
    char hex[65];
    Sha256End(state, hex);
    return hex;
}

RescueRun RunInChild(const std::function<int()>& body)
{
    // If either pipe cannot be made, the returned run keeps code -1 and empty output.
    RescueRun run;
    int out[2], err[2];
    if (pipe(out) != 0)
        return run;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    // Flushing before fork keeps the parent's buffered stdio from being copied into the child and
    // written a second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        // The body's result becomes the exit status. _exit runs no atexit handlers or static
        // destructors copied from the parent, so fflush is what pushes the child's buffered output
        // into the pipes.
        int code = body();
        fflush(nullptr);
        _exit(code);
    }
    // The parent must drop its write ends; otherwise read would never return 0 and the loop below
    // would never end.
    close(out[1]);
    close(err[1]);
    // Both at once: Wine can fill either pipe while the other waits.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open = 2;
    // If fork failed (pid -1), nothing is read and the code below becomes -1.
    while (open > 0 && pid > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A closed slot has fd -1, which poll ignores; slots with no event this round are
            // skipped.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    // A normal exit gives its status; a death by signal gives 128 plus the signal, so SIGKILL (9)
    // becomes 137.
    run.code = pid < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // For "a\r\nb\n" the lines are "a" and "b": a final newline adds no empty line, but an empty
    // line in the middle stays as "".
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos)
            end = run.out.size();
        std::string line = run.out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') // the Windows programs end lines in CR LF
            line.pop_back();
        run.lines.push_back(line);
        start = end + 1;
    }
    return run;
}

RescueRun RunProgram(const std::vector<std::string>& argv)
{
    // Capturing argv by reference is sound because RunInChild runs the body before it returns.
    // execv does not search PATH, so argv[0] must be a path.
    return RunInChild([&argv] {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        fprintf(stderr, "cannot start %s: %s\n", args[0], strerror(errno));
        // Reached only when execv fails; the message goes to the captured error stream.
        return 127;
    });
}


namespace {

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
// Zero makes HideOpenat2 refuse on architectures whose audit value is not given here.
constexpr uint32_t kAuditArch = 0;
#endif

// From here on (and across exec) openat2 fails with ENOSYS.
bool HideOpenat2()
{
#if defined(SYS_openat2)
    if (kAuditArch == 0)
        return false;
    // The filter loads the architecture and allows every call from another ABI, whose syscall
    // numbers could differ; for the build's own ABI it loads the syscall number, makes openat2
    // fail with ENOSYS, and allows everything else.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // No-new-privileges must be set before an unprivileged process may install a seccomp filter;
    // both settings are inherited and kept across exec.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

} // namespace

bool CanHideOpenat2()
{
    // The probe runs in a throwaway child so that the test process itself keeps openat2. It passes
    // only if the filter went in and a real openat2 call then fails with ENOSYS.
    RescueRun probe = RunInChild([] {
        if (!HideOpenat2())
            return 1;
#if defined(SYS_openat2)
        return syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) < 0 && errno == ENOSYS ? 0 : 1;
#else
        return 1;
#endif
    });
    return probe.code == 0;
}

RescueRun RunRescue(const std::vector<std::string>& args, bool withoutOverride, bool withoutOpenat2)
{
    return RunInChild([&args, withoutOverride, withoutOpenat2] {
        // 126 together with a message lets the test tell a missing filter apart from a result of
        // the program.
        if (withoutOpenat2 && !HideOpenat2()) {
            fprintf(stderr, "openat2 cannot be hidden here\n");
            return 126;
        }
        if (withoutOverride) {
            // Gone from the bounding set, the rights are gone after exec too.
            prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(SCX_RESCUE_PROGRAM));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SCX_RESCUE_PROGRAM, argv.data());
        // Returned only if execv fails.
        return 127;
    });
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Creates the file or truncates it, with mode 0644 less the umask; a single write that comes
    // up short counts as failure.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    return ok;
}

bool WriteText(const std::string& path, const std::string& text)
{
    return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// An unopenable file gives an empty vector, which looks the same as an empty file; a read error
// ends with what was read so far.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return bytes;
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    return bytes;
}

bool Exists(const std::string& path)
{
    struct stat st;
    // Uses lstat, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void MakeFolders(const std::string& path)
{
    // Works like mkdir -p: "a/b/c" tries "a", then "a/b", then "a/b/c", ignoring the errors of
    // folders that already exist. Starting at 1 avoids an empty prefix for an absolute path.
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

namespace {

void DescribeInto(const std::string& root, const std::string& relative, std::vector<std::string>& out)
{
    // An entry that cannot be stat'ed gets a "cannot be read" line instead of ending the
    // description.
    const std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        out.push_back((relative.empty() ? "." : relative) + " cannot be read: " + strerror(errno));
        return;
    }
    char head[128];
    // Shifting the mode right by 12 bits leaves the type: a regular file prints "10", a folder "4"
    // and a link "12" in octal.
    snprintf(head, sizeof head, " type %o mode %04o owner %u:%u", unsigned(st.st_mode >> 12), unsigned(st.st_mode & 07777),
             unsigned(st.st_uid), unsigned(st.st_gid));
    std::string line = (relative.empty() ? "." : relative) + head;
    if (S_ISREG(st.st_mode)) {
        line += " size " + std::to_string(st.st_size) + " sha256 " + Sha256Of(ReadFile(path));
    } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink adds no NUL, so the length n is used; a failure leaves an empty target.
        line += " -> " + std::string(target, n > 0 ? size_t(n) : 0);
    }
    out.push_back(line);
    if (!S_ISDIR(st.st_mode))
        return;
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(dir);
    }
    // Sorting makes two descriptions comparable whatever order readdir gives; a folder that cannot
    // be opened still has its own line, just no children.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        DescribeInto(root, relative.empty() ? name : relative + "/" + name, out);
}

} // namespace

std::vector<std::string> DescribeTree(const std::string& root)
{
    std::vector<std::string> out;
    // The root itself comes first, shown as ".".
    DescribeInto(root, "", out);
    return out;
}

std::vector<std::string> ListTree(const std::string& root)
{
    std::vector<std::string> out;
    ListInto(root, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

bool PlantConsoleQuarantine(const std::string& folder, const std::vector<uint8_t>& bytes,
                            const std::string& windowsPath)
{
    MakeFolders(folder);
    ManifestEntry entry = {};
    strcpy(entry.time, "2026-12-10T07:02:11Z");
    strcpy(entry.sha256, Sha256Of(bytes).c_str());
    strcpy(entry.name, "W32/Vexmor.Bc.Trojan");
    // Rejects a path equal to the field size as well, leaving room for the terminator.
    if (windowsPath.size() >= sizeof entry.path)
        return false;
    strcpy(entry.path, windowsPath.c_str());
    entry.size = bytes.size();
    char line[kManifestLineChars + 64];
    // The manifest is written with truncation, so it holds this one entry only; if it fails, no
    // copy is written.
    if (!FormatManifestLine(entry, line, sizeof line) || !WriteText(folder + "/manifest.tsv", line))
        return false;
    // The copy is the magic followed by the transformed bytes, named after the SHA-256 of the
    // original bytes.
    std::vector<uint8_t> copy(kQuarantineMagic, kQuarantineMagic + sizeof kQuarantineMagic);
    // The transform works on a copy, so the caller's bytes stay as given.
    std::vector<uint8_t> body = bytes;
    TransformQuarantineBytes(body.data(), body.size(), 0);
    copy.insert(copy.end(), body.begin(), body.end());
    return WriteFile(folder + "/" + entry.sha256 + ".vxq", copy);
}

namespace {

// Why the program would not trust a quarantine folder of ours in /dev/shm,
// or "" when it would.
std::string SharedMemoryUnusable(const std::string& scratch)
{
    struct stat root, dev, shm, here;
    // The reasons are checked in order and the first one found is returned.
    if (stat("/", &root) != 0 || stat("/dev", &dev) != 0 || stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode))
        return "no /dev/shm here";
    // Same st_dev means the scratch folder and /dev/shm share a file system, so a quarantine there
    // would sit on the scanned volume.
    if (stat(scratch.c_str(), &here) != 0 || here.st_dev == shm.st_dev)
        return "/dev/shm is on the scratch folder's file system";
    for (const struct stat* st : {&root, &dev})
        if ((st->st_uid != 0 && st->st_uid != geteuid()) || (st->st_mode & (S_IWGRP | S_IWOTH)))
            return "/ or /dev belongs to a user this process does not know, or others may write to it";
    // A usual /dev/shm at mode 1777 owned by root passes: it is writable by others but sticky.
    if ((shm.st_uid != 0 && shm.st_uid != geteuid()) ||
        ((shm.st_mode & (S_IWGRP | S_IWOTH)) && !(shm.st_mode & S_ISVTX)))
        return "others may write to /dev/shm and it is not sticky";
    return std::string();
}

} // namespace

void ScratchTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised names contain slashes; replacing them keeps the folder one level deep, so
    // "P/Suite.Case/0" becomes "P_Suite.Case_0".
    for (char& c : name)
        if (c == '/')
            c = '_';
    dir = std::string(SCX_RESCUE_SCRATCH) + "/" + name;
    // Clears what a failed earlier run left, since TearDown keeps folders after a failure.
    RemoveTree(dir);
    MakeFolders(dir);
    // Named after the build folder too: several builds may run their suites at once.
    const std::string scratch = SCX_RESCUE_SCRATCH;
    char tag[17];
    // The tag is the first 8 hex digits of the SHA-256 of the scratch path.
    snprintf(tag, sizeof tag, "%.8s", Sha256Of(std::vector<uint8_t>(scratch.begin(), scratch.end())).c_str());
    qdirWhy = SharedMemoryUnusable(dir);
    if (qdirWhy.empty()) {
        qdir = std::string("/dev/shm/scourix-rescue-") + tag + "." + name;
        RemoveTree(qdir);
        // Fails, for example, when RemoveTree could not clear an older folder of the same name;
        // qdir is then emptied so tests skip.
        if (mkdir(qdir.c_str(), 0700) != 0) {
            qdirWhy = "/dev/shm: " + std::string(strerror(errno));
            qdir.clear();
        }
    }
    if (!qdirWhy.empty())
        qdirWhy = "no folder for a quarantine on another file system than " + dir + ": " + qdirWhy;
}

void ScratchTest::TearDown()
{
    // After a failure both folders are kept for inspection; the next SetUp clears them.
    if (!HasFailure()) {
        RemoveTree(dir);
        if (!qdir.empty())
            RemoveTree(qdir);
    }
}

std::vector<std::string> ResultLines(const RescueRun& run)
{
    std::vector<std::string> lines;
    for (const std::string& line : run.lines) {
        // Stops at the first line that is a single space or the statistics heading; if neither
        // appears, every line is returned.
        if (line == " " || line == "Scanning statistics")
            break;
        lines.push_back(line);
    }
    return lines;
}

int StatisticsCount(const RescueRun& run, const char* label)
{
    for (const std::string& line : run.lines) {
        if (line.rfind(label, 0) == 0) {
            size_t colon = line.find(":  ");
            // "Total files scanned:  14" gives 14. Only the first line starting with the label is
            // used, and atoi turns a non-numeric tail into 0.
            return colon == std::string::npos ? -1 : atoi(line.c_str() + colon + 3);
        }
    }
    return -1;
}

} // namespace scx::rescue_test
