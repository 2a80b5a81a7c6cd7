/*
 * Writes sample files and starts, watches and ends processes for tests. A ProcessGuard owns the
 * handles that CreateProcessRetried returns and ends the process when the guard goes or is moved
 * over. StartProgram and StartProgramOthersMay return a guard that is empty when the start fails.
 */
#include "tests/support/samples.h"
#include "tests/support/child_process.h"

#include "tests/support/scratch.h"

namespace scx::test {

bool WriteSample(const std::string& path, int record, SampleKind kind, SampleMachine machine)
{
    return WriteBytes(path, BuildSample(record, kind, machine));
}

ProcessGuard& ProcessGuard::operator=(ProcessGuard&& other) noexcept
{
    // The self-check keeps a guard from ending its own process; the process held before is ended
    // before the other's is taken over.
    if (this != &other) {
        Stop();
        pi_ = other.pi_;
        other.pi_ = {};
    }
    return *this;
}

bool ProcessGuard::IsRunning() const
{
    // A zero wait only tests the state, and a failed wait counts as not running.
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

long ProcessGuard::WaitExit(DWORD ms) const
{
    if (!pi_.hProcess || WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return long(code);
}

void ProcessGuard::Stop()
{
    if (pi_.hProcess) {
        if (IsRunning()) {
            TerminateProcess(pi_.hProcess, 1);
            // The process is killed with exit code 1 and waited on for up to five seconds before
            // its handles close; pi_ is then zeroed so a later Stop or the destructor does
            // nothing.
            WaitForSingleObject(pi_.hProcess, 5000);
        }
        CloseHandle(pi_.hProcess);
    }
    if (pi_.hThread)
        CloseHandle(pi_.hThread);
    pi_ = {};
}

bool ProcessGuard::StopAndWaitGone()
{
    // The id is taken before Stop, which clears pi_; 100 tries 50 ms apart make the five seconds.
    DWORD pid = pi_.dwProcessId;
    Stop();
    for (int i = 0; i < 100; ++i) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
        if (!h)
            return true;
        CloseHandle(h);
        Sleep(50);
    }
    return false;
}

bool EndStrayProcess(DWORD pid, DWORD graceMs)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    // A process that cannot be opened is either already gone or out of reach, and both answer
    // false.
    if (!process)
        return false;
    bool running = WaitForSingleObject(process, graceMs) == WAIT_TIMEOUT;
    if (running)
        TerminateProcess(process, 1);
    CloseHandle(process);
    return running;
}

ProcessGuard StartProgram(const std::string& path, const std::string& args, const std::string& currentDir)
{
    std::string cmd = "\"" + path + "\"";
    if (!args.empty())
        cmd += " " + args;
    // CreateProcess may write into the command line, so it gets a writable copy.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessRetried(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi))
        return ProcessGuard();
    ProcessGuard guard(pi);
    // Give the loader a moment to map the image (which locks the file).
    WaitForInputIdle(pi.hProcess, 0);
    Sleep(150);
    return guard;
}

ProcessGuard StartProgramOthersMay(const std::string& path, DWORD othersMay)
{
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return ProcessGuard();
    // One ACE granting everyone othersMay fits well inside 256 bytes, and the DWORD alignment
    // suits the ACL header.
    alignas(DWORD) unsigned char aclBytes[256];
    ACL* acl = reinterpret_cast<ACL*>(aclBytes);
    SECURITY_DESCRIPTOR sd;
    const bool made = InitializeAcl(acl, sizeof aclBytes, ACL_REVISION) &&
                      AddAccessAllowedAce(acl, ACL_REVISION, othersMay, everyone) &&
                      InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
                      SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    ProcessGuard guard;
    if (made) {
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, &sd, FALSE};
        std::string cmd = "\"" + path + "\"";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (CreateProcessRetried(path.c_str(), &cmd[0], &attributes, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            guard = ProcessGuard(pi); // the creator's own handle keeps every right
            WaitForInputIdle(pi.hProcess, 0);
            Sleep(150);
        }
    }
    // The SID is freed on every path once AllocateAndInitializeSid has succeeded, whether or not
    // the start went through.
    FreeSid(everyone);
    return guard;
}

} // namespace scx::test
