/*
 * Works out, for a 32-bit process under WOW64, the real name of a file met under the system
 * folder's name, so that a removal at restart names the file that was actually seen.
 * MapRedirectedSystemPath decides on names alone: it matches the system folder as a prefix in
 * either letter case, leaves exempt subfolders alone and moves the rest under the WOW64 folder.
 * RealPathForRestart binds its kernel32 calls at run time, fetches both folders as UTF-8 and
 * applies that decision. Wow64RedirectionOff turns redirection off for its lifetime and puts the
 * earlier state back when it ends.
 */
#include "platform/wow64_path.h"

#include "platform/bind.h"

#include <windows.h>

#include <cstring>

namespace {

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether text begins with prefix, ASCII letters in either case.
bool StartsWithNoCase(const char* text, const char* prefix, size_t n)
{
    // Stops at text's terminator, so a text shorter than prefix fails without being read past its
    // end.
    for (size_t i = 0; i < n; ++i) {
        if (!text[i] || FoldAscii(text[i]) != FoldAscii(prefix[i]))
            return false;
    }
    return true;
}

size_t WithoutTrailingSlashes(const char* dir)
{
    size_t n = strlen(dir);
    while (n > 0 && dir[n - 1] == '\\')
        --n;
    return n;
}

// The folders under System32 that WOW64 leaves alone.
bool IsExempt(const char* rest)
{
    static const char* const kExempt[] = {"catroot", "catroot2", "driverstore", "drivers\\etc", "logfiles", "spool"};
    for (const char* folder : kExempt) {
        size_t n = strlen(folder);
        // The match must end at a separator or at the end of rest: "spool" matches "spool\drivers"
        // but not "spooler".
        if (StartsWithNoCase(rest, folder, n) && (rest[n] == '\\' || rest[n] == '\0'))
            return true;
    }
    return false;
}

std::string Utf8Of(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // n counts the terminator, so 1 is the empty text and 0 a failure; both give an empty string.
    if (n <= 1)
        return std::string();
    std::string out(size_t(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr) != n)
        return std::string();
    out.resize(size_t(n - 1));
    return out;
}

using SystemDirFn = UINT(WINAPI*)(LPWSTR, UINT);

std::string SystemFolder(SystemDirFn fn)
{
    if (!fn)
        return std::string();
    wchar_t buf[MAX_PATH + 1];
    UINT n = fn(buf, MAX_PATH);
    // A result of MAX_PATH or more is the size the call needs, not a name, so such a folder is
    // treated as unknown.
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    buf[n] = L'\0';
    return Utf8Of(buf);
}

} // namespace

Wow64Mapping MapRedirectedSystemPath(const char* path, const char* systemDir, const char* wow64Dir,
                                     std::string* real)
{
    if (!path || !systemDir || !real)
        return Wow64Mapping::Unchanged;
    size_t n = WithoutTrailingSlashes(systemDir);
    // With systemDir "C:\Windows\System32\", n is 19; "c:\windows\system32\drivers\x.sys" leaves
    // rest "drivers\x.sys", which becomes "C:\Windows\SysWOW64\drivers\x.sys" when wow64Dir is
    // "C:\Windows\SysWOW64".
    if (n == 0 || !StartsWithNoCase(path, systemDir, n) || path[n] != '\\')
        return Wow64Mapping::Unchanged;
    const char* rest = path + n + 1;
    if (!*rest || IsExempt(rest))
        return Wow64Mapping::Unchanged;
    size_t w = wow64Dir ? WithoutTrailingSlashes(wow64Dir) : 0;
    if (w == 0)
        return Wow64Mapping::Unknown;
    real->assign(wow64Dir, w);
    real->push_back('\\');
    real->append(rest);
    return Wow64Mapping::Mapped;
}

bool RealPathForRestart(const char* path, std::string* real)
{
    real->assign(path ? path : "");
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    IsWow64Fn isWow64 = Bind<IsWow64Fn>(kernel, "IsWow64Process");
    BOOL wow64 = FALSE;
    // Without IsWow64Process, or outside WOW64, nothing is redirected and the path is already its
    // own real name.
    if (!isWow64 || !isWow64(GetCurrentProcess(), &wow64) || !wow64)
        return true;

    std::string systemDir = SystemFolder(Bind<SystemDirFn>(kernel, "GetSystemDirectoryW"));
    std::string wow64Dir = SystemFolder(Bind<SystemDirFn>(kernel, "GetSystemWow64DirectoryW"));
    if (systemDir.empty())
        return false; // cannot tell whether path is redirected
    std::string mapped;
    switch (MapRedirectedSystemPath(path, systemDir.c_str(), wow64Dir.c_str(), &mapped)) {
    case Wow64Mapping::Unchanged:
        return true;
    case Wow64Mapping::Mapped:
        *real = mapped;
        return true;
    default:
        return false;
    }
}

namespace {
using DisableRedirectionFn = BOOL(WINAPI*)(PVOID*);
using RevertRedirectionFn = BOOL(WINAPI*)(PVOID);
} // namespace

Wow64RedirectionOff::Wow64RedirectionOff()
{
    auto disable = Bind<DisableRedirectionFn>(GetModuleHandleA("kernel32.dll"), "Wow64DisableWow64FsRedirection");
    // off_ records whether this object turned redirection off, so the destructor reverts only in
    // that case, to the state saved in previous_.
    off_ = disable && disable(&previous_);
}

Wow64RedirectionOff::~Wow64RedirectionOff()
{
    auto revert = Bind<RevertRedirectionFn>(GetModuleHandleA("kernel32.dll"), "Wow64RevertWow64FsRedirection");
    if (off_ && revert)
        revert(previous_);
}
