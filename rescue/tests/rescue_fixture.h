// Shared support of the rescue scanner's tests: a scratch folder per test
// inside the build folder, files planted there, and runs of the program.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scx::rescue_test {

struct RescueRun {
    int code = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines; // out split at line ends
};

// Runs body in a child whose standard output and error are captured (both
// at once: a program may fill either pipe while the other waits); the child
// ends with what body returns (body may exec and never return).
RescueRun RunInChild(const std::function<int()>& body);
// Runs argv (argv[0] is a path) in a child.
RescueRun RunProgram(const std::vector<std::string>& argv);
// Runs scourix-rescue with args; withoutOverride runs it without the right to
// pass over file permissions (so that a test run as root still meets an
// unreadable file as a user would); withoutOpenat2 runs it where openat2
// answers ENOSYS, as on a kernel that lacks it (see CanHideOpenat2).
RescueRun RunRescue(const std::vector<std::string>& args, bool withoutOverride = false, bool withoutOpenat2 = false);
// Whether a seccomp filter can hide openat2 from a child here.
bool CanHideOpenat2();

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeFolders(const std::string& path);
// Removes path and everything below it, links not followed.
void RemoveTree(const std::string& path);
// The SHA-256 of bytes in lower-case hexadecimal, as manifests record it.
std::string Sha256Of(const std::vector<uint8_t>& bytes);
// Every file below root, relative, sorted (links listed, not followed).
std::vector<std::string> ListTree(const std::string& root);
// Every entry below root and root itself, links not followed, one line each:
// path, type, mode, owner, group, and a file's size and SHA-256 or a link's
// target. Two equal descriptions mean nothing there changed.
std::vector<std::string> DescribeTree(const std::string& root);

// What the console program's /B leaves in folder (made as needed) for one
// file of these bytes, kept from windowsPath: the copy and its manifest line.
bool PlantConsoleQuarantine(const std::string& folder, const std::vector<uint8_t>& bytes,
                            const std::string& windowsPath);

// A test's own empty scratch folder: SCRATCH/<suite>.<test>. A quarantine
// folder must lie on another file system than the volume scanned, and the
// tests' ROOTs lie in the scratch folder: quarantines go to qdir, the
// test's own empty folder in /dev/shm (a tmpfs on every Linux system, which
// the program trusts: root's, sticky), or qdir is empty and qdirWhy says why.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;
    std::string qdir;
    std::string qdirWhy;
};

// The result lines of a text report (everything before the statistics' blank line).
std::vector<std::string> ResultLines(const RescueRun& run);
// The count after a statistics label, or -1.
int StatisticsCount(const RescueRun& run, const char* label);

} // namespace scx::rescue_test
