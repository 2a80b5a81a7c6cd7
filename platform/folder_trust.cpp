/*
 * Reads a folder's owner and access list and hands them to JudgeFolder, and applies that judgement
 * to every folder on the path of a file that is to be removed at restart. Descriptors come from
 * g_source, normally the system reader; FolderSecurityScope swaps in another source and puts the
 * previous one back when it ends. RemovalPathTrusted walks from the drive root down and stops at
 * the first folder that fails, writing the reason. The running account's SID is passed to the
 * judge only when that account owns the system folder. g_descriptor is one static buffer that
 * every read overwrites.
 */
#include "platform/folder_trust.h"

#include "platform/bind.h"
#include "platform/handle_guard.h"
#include "platform/long_path.h"
#include "platform/platform_probe.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using GetKernelObjectSecurityFn = BOOL(WINAPI*)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, LPDWORD);
using GetFileInformationByHandleFn = BOOL(WINAPI*)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
using GetVolumeInformationWFn = BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The security calls are bound at run time: Windows 95's advapi32 lacks them.
class SystemSource final : public FolderSecuritySource {
public:
    // The calls are bound on each read; LoadLibraryA is used for advapi32 because it may not be
    // loaded yet.
    FolderRead Read(const char* folder, uint8_t* buffer, size_t size, size_t* length, DWORD* error) override
    {
        *length = 0;
        *error = 0;
        auto getSecurity = Bind<GetKernelObjectSecurityFn>(LoadLibraryA("advapi32.dll"), "GetKernelObjectSecurity");
        auto getInfo = Bind<GetFileInformationByHandleFn>(GetModuleHandleA("kernel32.dll"),
                                                          "GetFileInformationByHandle");
        if (!IsNtFamily() || !getSecurity || !getInfo || !LongPathsAvailable()) {
            *error = ERROR_CALL_NOT_IMPLEMENTED;
            return FolderRead::kFailed;
        }
        // The folder's own entry: a link there is reported, never followed.
        HandleGuard handle(CreateFileLong(folder, READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
        // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder at all.
        BY_HANDLE_FILE_INFORMATION info;
        if (!handle.valid() || !getInfo(handle.get(), &info)) {
            *error = GetLastError();
            return FolderRead::kFailed;
        }
        // A junction carries the directory attribute as well, so the link test has to come first
        // for it to be reported as a link.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return FolderRead::kLink;
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *error = ERROR_DIRECTORY;
            return FolderRead::kFailed;
        }
        // Zeroing the buffer leaves the bytes past the descriptor zero when *length falls back to
        // the full size.
        memset(buffer, 0, size);
        DWORD needed = 0;
        if (!getSecurity(handle.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, buffer, DWORD(size),
                         &needed)) {
            *error = GetLastError();
            return FolderRead::kFailed;
        }
        *length = needed > 0 && needed <= size ? needed : size;
        return FolderRead::kDescriptor;
    }

    // FAT reports no FILE_PERSISTENT_ACLS and gives false. Any failure, such as a missing call, an
    // unconvertible root or a failed query, gives true, so the folders are then judged by their
    // lists.
    bool KeepsAccessLists(const char* root) override
    {
        auto volumeInformation = Bind<GetVolumeInformationWFn>(GetModuleHandleA("kernel32.dll"),
                                                               "GetVolumeInformationW");
        LongPath wide(root);
        DWORD flags = 0;
        // Unknown: judged by its lists like any other.
        if (!volumeInformation || !wide.valid() ||
            !volumeInformation(wide.get(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
            return true;
        return (flags & FILE_PERSISTENT_ACLS) != 0;
    }
};

SystemSource g_systemSource;
// Every check reads through this pointer, so a test source installed by FolderSecurityScope
// replaces the system for all of them.
FolderSecuritySource* g_source = &g_systemSource;

uint8_t g_descriptor[64 * 1024];

bool Say(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Writes the reason, truncated to size, only when a buffer is given, and always returns false, so
// callers can fail and explain in one return statement.
bool Say(char* out, size_t size, const char* format, ...)
{
    if (out && size) {
        va_list args;
        va_start(args, format);
        vsnprintf(out, size, format, args);
        va_end(args);
    }
    return false;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One folder judged for role, read from the current source.
bool Judge(const char* folder, FolderRole role, const uint8_t* runner, size_t runnerSize, FolderTrust* trust,
           FolderRead* read, DWORD* error)
{
    // *trust starts as kMalformed and stays that way when the read yields a link or fails; only a
    // descriptor reaches JudgeFolder.
    size_t length = 0;
    *trust = FolderTrust::kMalformed;
    *error = 0;
    *read = g_source->Read(folder, g_descriptor, sizeof g_descriptor, &length, error);
    if (*read != FolderRead::kDescriptor)
        return false;
    *trust = JudgeFolder(g_descriptor, length, role, runner, runnerSize);
    return *trust == FolderTrust::kTrusted;
}

// One folder of a removal path; false with why.
bool PathFolderTrusted(const char* folder, FolderRole role, const uint8_t* runner, size_t runnerSize, char* why,
                       size_t whySize)
{
    // Turns the three ways of failing (a link, an unreadable list, a judged reason) into the text
    // for why.
    FolderTrust trust = FolderTrust::kTrusted;
    FolderRead read = FolderRead::kDescriptor;
    DWORD error = 0;
    if (Judge(folder, role, runner, runnerSize, &trust, &read, &error))
        return true;
    if (read == FolderRead::kLink)
        return Say(why, whySize, "the folder %s is a link", folder);
    if (read == FolderRead::kFailed)
        return Say(why, whySize, "the access list of the folder %s cannot be read (error %lu)", folder,
                   static_cast<unsigned long>(error));
    return Say(why, whySize, "the folder %s: %s", folder, FolderTrustText(trust, role));
}

// The account running the program counts for a removal path only where it
// owns the system folder itself: nothing then keeps it apart from the
// system, and no other account holds what a refusal would protect (Wine
// gives every folder to its one user). Elsewhere a program of that account,
// the trojan among them, could swap a folder the account owns.
size_t RunnerOwningTheSystem(uint8_t* runner, size_t size)
{
    using SystemDirFn = UINT(WINAPI*)(LPWSTR, UINT);
    auto systemDirectory = Bind<SystemDirFn>(GetModuleHandleA("kernel32.dll"), "GetSystemDirectoryW");
    wchar_t wide[MAX_PATH + 1];
    char folder[MAX_PATH * 3 + 1];
    // GetSystemDirectoryW returns the length without the terminator, or the size it needs when the
    // buffer is too small, so n >= MAX_PATH counts as failure. Three UTF-8 bytes per UTF-16 unit
    // are enough for folder.
    const UINT n = systemDirectory ? systemDirectory(wide, MAX_PATH) : 0;
    if (n == 0 || n >= MAX_PATH || !WideNameToUtf8(wide, folder, sizeof folder))
        return 0;
    const size_t runnerSize = RunnerSid(runner, size);
    size_t length = 0;
    DWORD error = 0;
    // Any failure returns 0, and the judge then counts no account but the system's ones.
    if (runnerSize == 0 ||
        g_source->Read(folder, g_descriptor, sizeof g_descriptor, &length, &error) != FolderRead::kDescriptor ||
        !DescriptorOwnerIs(g_descriptor, length, runner, runnerSize))
        return 0;
    return runnerSize;
}

} // namespace

FolderSecuritySource& SystemFolderSecurity() { return g_systemSource; }

// Keeps the previous source, so nested scopes put sources back in reverse order.
FolderSecurityScope::FolderSecurityScope(FolderSecuritySource& source) : previous_(g_source) { g_source = &source; }

FolderSecurityScope::~FolderSecurityScope() { g_source = previous_; }

size_t RunnerSid(uint8_t* out, size_t size)
{
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    auto openToken = Bind<OpenProcessTokenFn>(advapi, "OpenProcessToken");
    auto tokenInformation = Bind<GetTokenInformationFn>(advapi, "GetTokenInformation");
    HANDLE token = nullptr;
    if (!openToken || !tokenInformation || !openToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    HandleGuard tokenGuard(token);
    // TOKEN_USER points its SID into this same buffer, which is why the SID pointer is checked to
    // lie inside it.
    static uint8_t user[512];
    DWORD got = 0;
    if (!tokenInformation(token, TokenUser, user, sizeof user, &got))
        return 0;
    const uint8_t* sid = static_cast<const uint8_t*>(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    if (sid < user || sid + 8 > user + sizeof user)
        return 0;
    // A SID takes 8 bytes plus 4 per subauthority, and byte 1 holds their count. For example, a
    // domain user with 5 subauthorities takes 8 + 4 × 5 = 28 bytes.
    const size_t length = 8 + 4 * size_t(sid[1]);
    if (sid + length > user + sizeof user || length > size)
        return 0;
    memcpy(out, sid, length);
    return length;
}

bool JudgeFolderNow(const char* folder, FolderRole role, FolderTrust* trust, FolderRead* read, DWORD* error)
{
    // 68 bytes is 8 + 4 × 15, the largest SID, with fifteen subauthorities.
    uint8_t runner[68];
    // Only the kHoldsOurFiles role trusts the running account; every other role is judged without
    // it.
    const size_t runnerSize = role == FolderRole::kHoldsOurFiles ? RunnerSid(runner, sizeof runner) : 0;
    return Judge(folder, role, runnerSize ? runner : nullptr, runnerSize, trust, read, error);
}

bool RemovalPathTrusted(const char* path, char* why, size_t whySize)
{
    if (!path)
        return Say(why, whySize, "no path");
    if (strncmp(path, "\\\\?\\", 4) == 0 && strncmp(path + 4, "UNC\\", 4) != 0)
        path += 4;
    if (!IsDriveLetter(path[0]) || path[1] != ':' || path[2] != '\\')
        return Say(why, whySize, "it is not on a local drive");
    const char* lastSlash = strrchr(path, '\\');
    char root[4] = {path[0], ':', '\\', '\0'};
    // A volume without access lists passes at once, with no folder read.
    if (!g_source->KeepsAccessLists(root))
        return true;

    uint8_t runner[68];
    const size_t runnerSize = RunnerOwningTheSystem(runner, sizeof runner);

    // Each folder in turn, from the root down to the file's own.
    const size_t ownLength = size_t(lastSlash - path);
    // The +2 covers the root case: ownLength 2 copies three bytes plus the terminator.
    char* folder = static_cast<char*>(malloc(ownLength + 2));
    if (!folder)
        return Say(why, whySize, "no memory to check its folders");
    bool trusted = true;
    size_t end = 2;
    for (;;) {
        const bool own = end == ownLength;
        const size_t copied = end == 2 ? 3 : end; // a root keeps its backslash
        memcpy(folder, path, copied);
        folder[copied] = '\0';
        if (!PathFolderTrusted(folder, own ? FolderRole::kHoldsRemovedFile : FolderRole::kAboveRemovedFile,
                               runnerSize ? runner : nullptr, runnerSize, why, whySize)) {
            trusted = false;
            break;
        }
        if (own)
            break;
        const char* next = strchr(path + end + 1, '\\');
        end = size_t(next - path); // the last backslash bounds the search
    }
    free(folder);
    return trusted;
}
