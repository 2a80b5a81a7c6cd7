/*
 * Starts programs as child processes for the tests and collects their output. RunChild can first
 * copy the program under a unique name and register a Windows version for that copy in Wine's
 * per-application registry key. It then runs the program with stdout and stderr sent into one pipe
 * and polls that pipe until the child exits or the time runs out. Afterwards it drains what is
 * left, records the exit code and removes the copy and its key. RunSelfTest reruns this test
 * program, filtered to one test, with SCX_CHILD set so that IsChild returns true inside the child.
 * EmbeddedProgram writes an RCDATA resource to the scratch folder.
 */
#include "tests/support/child_process.h"

#include "tests/support/scratch.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

BOOL CreateProcessRetried(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                          LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startup,
                          LPPROCESS_INFORMATION information)
{
    // The command line is the caller's buffer, which a failed start leaves as it was.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                           environment, currentDirectory, startup, information))
            return TRUE;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3)
            return FALSE;
        Sleep(100);
    }
}

namespace scx::test {

bool SetWineVersionFor(const std::string& exeName, const std::string& winVersion)
{
    // Wine looks up per-executable settings under this key by bare file name. An empty version
    // deletes the key instead of writing one.
    std::string key = "Software\\Wine\\AppDefaults\\" + exeName;
    if (winVersion.empty())
        return RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str()) == ERROR_SUCCESS;
    HKEY h;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(h, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(winVersion.c_str()),
                             DWORD(winVersion.size() + 1));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

ChildResult RunChild(const std::string& exe, const std::string& args, const std::string& winVersion,
                     unsigned timeoutMs, const std::string& currentDir)
{
    ChildResult result;
    std::string run = exe;
    std::string copyName;
    if (!winVersion.empty()) {
        // The process id together with this running count makes each copy's name unique, both
        // within one run and across test processes running at once.
        static int counter;
        size_t slash = exe.find_last_of('\\');
        std::string base = exe.substr(slash + 1);
        // Drops the last four characters, taken to be ".exe". A name of four characters or fewer
        // is kept whole.
        if (base.size() > 4)
            base.resize(base.size() - 4);
        copyName = base + "-" + winVersion + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(++counter) + ".exe";
        run = MakeScratchSubdir("ver") + "\\" + copyName;
        if (!CopyFileA(exe.c_str(), run.c_str(), FALSE) || !SetWineVersionFor(copyName, winVersion)) {
            result.output = "could not prepare " + run + ": error " + std::to_string(GetLastError());
            return result;
        }
    }

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &sa, 0);
    // Only the write end is inherited, so the child cannot hold the read end open.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string cmd = "\"" + run + "\" " + args;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessRetried(run.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi);
    // The parent's copy of the write end is closed right after the start, so only the child and
    // anything it starts keep the pipe open.
    CloseHandle(writeEnd);
    if (!started)
        result.output = "could not start " + run + ": error " + std::to_string(GetLastError());
    if (started) {
        DWORD deadline = GetTickCount() + timeoutMs;
        bool timedOut = false;
        char buf[4096];
        for (;;) {
            DWORD avail = 0;
            // Reads only what PeekNamedPipe reports as waiting, so the loop never blocks on an
            // empty pipe while the child is still running.
            while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
                DWORD got = 0;
                if (!ReadFile(readEnd, buf, sizeof buf, &got, nullptr) || got == 0)
                    break;
                result.output.append(buf, got);
            }
            // The 20 ms wait sets the polling pace between reads.
            if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0)
                break;
            if (GetTickCount() > deadline) {
                TerminateProcess(pi.hProcess, 1);
                WaitForSingleObject(pi.hProcess, 5000);
                timedOut = true;
                break;
            }
        }
        // Drain only what is there: a Wine background process started by the
        // child (its desktop, say) may hold the pipe open long after it ends.
        DWORD avail = 0, got = 0;
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0 &&
               ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0)
            result.output.append(buf, got);
        DWORD code = 0;
        // A child that timed out, or whose exit code cannot be read, keeps ChildResult's default
        // exitCode.
        if (!timedOut && GetExitCodeProcess(pi.hProcess, &code))
            result.exitCode = long(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readEnd);
    // A copy made for a version setting is removed together with its registry key.
    if (!copyName.empty()) {
        SetWineVersionFor(copyName, "");
        DeleteFileA(run.c_str());
    }
    return result;
}

ChildResult RunSelfTest(const std::string& testName, const std::string& winVersion, unsigned timeoutMs)
{
    // The environment argument to CreateProcess is null, so the child inherits this variable. It
    // is cleared again once the child is done.
    SetEnvironmentVariableA("SCX_CHILD", "1");
    ChildResult r = RunChild(SelfPath(), "--gtest_also_run_disabled_tests --gtest_filter=" + testName,
                             winVersion, timeoutMs);
    SetEnvironmentVariableA("SCX_CHILD", nullptr);
    return r;
}

void StartDesktopProcess()
{
    HWND probe = CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Only the side effect of creating a window is wanted, so the 1x1 window is destroyed at once.
    if (probe)
        DestroyWindow(probe);
}

void SayToParent(const std::string& line)
{
    printf("%s\n", line.c_str());
    // Flushed at once so each line reaches the parent's pipe even if the child is later killed at
    // the timeout.
    fflush(stdout);
}

bool IsChild()
{
    const char* v = getenv("SCX_CHILD");
    return v && *v == '1';
}

std::string EmbeddedProgram(const std::string& fileName, int resourceId)
{
    std::string path = ScratchDir() + "\\" + fileName;
    // An existing file is returned as it is, so the resource is written only once per scratch
    // folder.
    if (FileExists(path))
        return path;
    HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL data = info ? LoadResource(nullptr, info) : nullptr;
    const uint8_t* bytes = data ? static_cast<const uint8_t*>(LockResource(data)) : nullptr;
    // A missing or unloadable resource gives an empty path.
    if (!bytes)
        return "";
    WriteBytes(path, std::vector<uint8_t>(bytes, bytes + SizeofResource(nullptr, info)));
    return path;
}

} // namespace scx::test
