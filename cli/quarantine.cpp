#include "cli/quarantine.h"

#include "cli/console_text.h"
#include "detect/quarantine.h"
#include "cli/utf8_display.h"
#include "detect/text.h"
#include "detect/utf8.h"
#include "platform/ansi_text.h"
#include "platform/bind.h"
#include "platform/folder_trust.h"
#include "platform/handle_guard.h"
#include "platform/long_path.h"
#include "scan/scan_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A heap buffer released with its scope.
struct HeapText {
    char* data = nullptr;
    DWORD length = 0;
    HeapText() = default;
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    ~HeapText() { free(data); }
    bool Allocate(size_t size)
    {
        data = static_cast<char*>(malloc(size ? size : 1));
        return data != nullptr;
    }
};

bool Say(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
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

bool IsNtFamily()
{
    static int nt = -1;
    if (nt < 0) {
        OSVERSIONINFOA info = {};
        info.dwOSVersionInfoSize = sizeof info;
        nt = GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
    }
    return nt == 1;
}

void UtcTimeText(char* out, size_t size)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    snprintf(out, size, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
}

// --- the paths the scan hands over: UTF-8, the exact name ------------------
// Reached through the project's exact-name file calls: the wide functions
// with "\\?\" on the NT family, on Windows 9x the ANSI ones when the name
// converts to the code page exactly. Paths read back from a manifest are
// hostile, so only the two absolute forms are passed on.

// A drive path ("C:\...") or a UNC path ("\\server\share\..."): the only
// forms a kept file's path may take.
bool IsAbsolutePath(const char* path)
{
    const char c = path[0];
    if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':' && path[2] == '\\')
        return true;
    if (path[0] != '\\' || path[1] != '\\' || path[2] == '\\' || path[2] == '\0')
        return false;
    // "\\?\" and "\\.\" name devices and the system's own namespaces.
    if ((path[2] == '?' || path[2] == '.') && path[3] == '\\')
        return false;
    const char* share = strchr(path + 2, '\\');
    return share != nullptr && share[1] != '\\' && share[1] != '\0';
}

// The file calls for such a path; one that is not absolute fails with
// ERROR_INVALID_NAME, as one the code page cannot hold exactly does on 9x.
HANDLE PathCreateFile(const char* utf8, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    if (!IsAbsolutePath(utf8)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileLong(utf8, access, share, disposition, flags);
}

DWORD PathAttributes(const char* utf8)
{
    return IsAbsolutePath(utf8) ? GetFileAttributesLong(utf8) : INVALID_FILE_ATTRIBUTES;
}

bool PathDelete(const char* utf8) { return IsAbsolutePath(utf8) && DeleteFileLong(utf8); }

// Whether the entry itself is a link (a junction or a symbolic link), read
// from its folder's listing: that never follows the link, where asking the
// entry may (or, under some systems, fail for a link).
bool PathIsLink(const char* utf8)
{
    if (!IsNtFamily())
        return false; // Windows 9x has no links
    if (!LongPathsAvailable() || !IsAbsolutePath(utf8))
        return true; // cannot tell: never written through
    static WIN32_FIND_DATAW found;
    FindGuard find(FindFirstFileLong(utf8, &found));
    if (!find.valid())
        return false;
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Renames within one folder; never replaces an existing file.
bool PathMoveNew(const char* fromUtf8, const char* toUtf8)
{
    return IsAbsolutePath(fromUtf8) && IsAbsolutePath(toUtf8) && MoveFileLong(fromUtf8, toUtf8);
}

// Where a restore may write: an absolute path of exact names (no empty,
// "." or ".." part), whose folders all exist and none of which is a link
// (a junction or a symbolic link could lead the write anywhere).
bool CheckRestoreTarget(const char* path, char* why, size_t whySize)
{
    if (!IsAbsolutePath(path))
        return Say(why, whySize, "the original path is not a full path (drive and backslash, or \\\\server\\share)");
    static char prefix[kManifestPathChars];
    if (!CopyText(prefix, sizeof prefix, path))
        return Say(why, whySize, "the original path is too long");
    // Past the root: "C:\" or "\\server\share\".
    char* part = prefix[0] == '\\' ? strchr(strchr(prefix + 2, '\\') + 1, '\\') : prefix + 2;
    if (part == nullptr)
        return Say(why, whySize, "the original path names no file");
    ++part;
    for (;;) {
        char* next = strchr(part, '\\');
        const size_t length = next ? size_t(next - part) : strlen(part);
        bool wildcard = false;
        for (size_t i = 0; i < length; ++i)
            wildcard = wildcard || part[i] == '*' || part[i] == '?';
        if (length == 0 || (length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.') ||
            wildcard)
            return Say(why, whySize, "the original path is not made of plain names");
        if (!next)
            return true;
        *next = '\0';
        const DWORD attributes = PathAttributes(prefix);
        if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
            PathIsLink(prefix))
            return Say(why, whySize, "the folder %s is a link; nothing is written through it", prefix);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Say(why, whySize, "the folder %s does not exist", prefix);
        *next = '\\';
        part = next + 1;
    }
}

// --- the folder, restricted on the NT family --------------------------------


// The security calls are bound at run time: the program still loads on
// Windows 95, whose advapi32 lacks them.
bool CreateRestrictedFolder(const char* folder, char* why, size_t whySize)
{
    using InitSdFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, DWORD);
    using SetDaclFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL);
    using SetControlFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL);
    using InitAclFn = BOOL(WINAPI*)(PACL, DWORD, DWORD);
    using AddAceFn = BOOL(WINAPI*)(PACL, DWORD, DWORD, PSID);
    using GetAceFn = BOOL(WINAPI*)(PACL, DWORD, LPVOID*);
    using AllocSidFn = BOOL(WINAPI*)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                     DWORD, DWORD, PSID*);
    using FreeSidFn = PVOID(WINAPI*)(PSID);
    using SidLengthFn = DWORD(WINAPI*)(PSID);
    using SetFileSecurityFn = BOOL(WINAPI*)(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);

    HMODULE advapi = LoadLibraryA("advapi32.dll");
    auto initSd = Bind<InitSdFn>(advapi, "InitializeSecurityDescriptor");
    auto setDacl = Bind<SetDaclFn>(advapi, "SetSecurityDescriptorDacl");
    auto setControl = Bind<SetControlFn>(advapi, "SetSecurityDescriptorControl"); // Windows 2000 on
    auto initAcl = Bind<InitAclFn>(advapi, "InitializeAcl");
    auto addAce = Bind<AddAceFn>(advapi, "AddAccessAllowedAce");
    auto getAce = Bind<GetAceFn>(advapi, "GetAce");
    auto allocSid = Bind<AllocSidFn>(advapi, "AllocateAndInitializeSid");
    auto freeSid = Bind<FreeSidFn>(advapi, "FreeSid");
    auto sidLength = Bind<SidLengthFn>(advapi, "GetLengthSid");
    auto setFileSecurity = Bind<SetFileSecurityFn>(advapi, "SetFileSecurityA");
    if (!initSd || !setDacl || !initAcl || !addAce || !getAce || !allocSid || !freeSid || !sidLength ||
        !setFileSecurity)
        return Say(why, whySize, "the quarantine folder cannot be restricted on this system");

    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    PSID system = nullptr;
    if (!allocSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins) ||
        !allocSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) {
        if (admins)
            freeSid(admins);
        return Say(why, whySize, "the quarantine folder cannot be restricted (no account identifiers)");
    }
    union {
        ACL acl;
        DWORD words[64]; // two ACEs of at most 28 + 68 bytes each
    } aclSpace;
    SECURITY_DESCRIPTOR descriptor;
    PACL acl = &aclSpace.acl;
    const DWORD aclBytes = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + sidLength(admins) +
                           sidLength(system);
    bool ready = aclBytes <= sizeof aclSpace && initAcl(acl, aclBytes, ACL_REVISION) &&
                 addAce(acl, ACL_REVISION, FILE_ALL_ACCESS, admins) &&
                 addAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system);
    for (DWORD i = 0; ready && i < 2; ++i) {
        // Copies and the manifest made inside inherit the same two entries.
        LPVOID ace = nullptr;
        ready = getAce(acl, i, &ace) && ace != nullptr;
        if (ready)
            static_cast<ACE_HEADER*>(ace)->AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    }
    ready = ready && initSd(&descriptor, SECURITY_DESCRIPTOR_REVISION) && setDacl(&descriptor, TRUE, acl, FALSE);
    // Without protection, entries inherited from the parent would be added.
    if (ready && setControl)
        ready = setControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    bool made = false;
    DWORD error = 0;
    if (ready) {
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
        made = CreateDirectoryA(folder, &attributes);
        error = GetLastError();
        // Set once more on the made folder: some systems (Wine among them)
        // drop a descriptor given at creation. A folder that cannot be
        // restricted is taken away again rather than used open.
        if (made && !setFileSecurity(folder, DACL_SECURITY_INFORMATION, &descriptor)) {
            error = GetLastError();
            RemoveDirectoryA(folder);
            made = false;
        }
    }
    freeSid(admins);
    freeSid(system);
    if (!ready)
        return Say(why, whySize, "the quarantine folder cannot be restricted");
    if (!made)
        return Say(why, whySize, "the quarantine folder cannot be created (error %lu)", error);
    return true;
}

// Whether an existing folder may hold the quarantine: on the NT family its
// owner must be Administrators or SYSTEM (or the account running this) and
// no one else may write to it. Windows 9x keeps no owners: nothing to check.
bool FolderIsTrusted(const char* folder, char* why, size_t whySize)
{
    if (!IsNtFamily())
        return true;
    char utf8[MAX_PATH * 3];
    if (!AnsiToUtf8(folder, utf8, sizeof utf8))
        return Say(why, whySize, "the quarantine folder %s is not used: its name cannot be read", folder);
    FolderTrust trust = FolderTrust::kTrusted;
    FolderRead read = FolderRead::kDescriptor;
    DWORD error = 0;
    if (JudgeFolderNow(utf8, FolderRole::kHoldsOurFiles, &trust, &read, &error))
        return true;
    switch (read) {
    case FolderRead::kLink:
        return Say(why, whySize, "the quarantine folder %s is not used: it is a link", folder);
    case FolderRead::kFailed:
        if (error == ERROR_CALL_NOT_IMPLEMENTED)
            return Say(why, whySize, "the quarantine folder %s is not used: its access cannot be checked here",
                       folder);
        return Say(why, whySize, "the quarantine folder %s is not used: its access cannot be read (error %lu)",
                   folder, error);
    case FolderRead::kDescriptor:
        break;
    }
    return Say(why, whySize, "the quarantine folder %s is not used: %s", folder,
               FolderTrustText(trust, FolderRole::kHoldsOurFiles));
}

// An existing quarantine folder: a folder, no link, trusted.
bool CheckExistingFolder(const char* folder, DWORD attributes, char* why, size_t whySize)
{
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Say(why, whySize, "the quarantine folder name is taken by a file");
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Say(why, whySize, "the quarantine folder %s is not used: it is a link", folder);
    return FolderIsTrusted(folder, why, whySize);
}

// Makes the folder and any missing folder above it; the quarantine folder
// itself gets the restricted access list on the NT family.
bool EnsureFolder(const char* folder, char* why, size_t whySize)
{
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return CheckExistingFolder(folder, attributes, why, whySize);
    char prefix[MAX_PATH];
    if (!CopyText(prefix, sizeof prefix, folder))
        return Say(why, whySize, "the quarantine folder name is too long");
    // Past the root: "C:\" or "\\server\share\".
    char* part = prefix[0] == '\\' && prefix[1] == '\\' ? strchr(prefix + 2, '\\') : strchr(prefix, '\\');
    if (part && prefix[0] == '\\')
        part = strchr(part + 1, '\\');
    while (part) {
        char* next = strchr(part + 1, '\\');
        if (!next)
            break;
        *next = '\0';
        if (GetFileAttributesA(prefix) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(prefix, nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return Say(why, whySize, "the folder %s cannot be created (error %lu)", prefix, GetLastError());
        *next = '\\';
        part = next;
    }
    if (IsNtFamily())
        return CreateRestrictedFolder(folder, why, whySize);
    if (!CreateDirectoryA(folder, nullptr))
        return Say(why, whySize, "the quarantine folder cannot be created (error %lu)", GetLastError());
    return true;
}

// One writer of the manifest at a time, across runs: a scan appending a
// line, a restore from its read to its rewrite. The lock is a file held
// without sharing, gone when its handle closes (also when a run is killed).

bool TakeManifestLock(const char* folder, HandleGuard& lock, char* why, size_t whySize)
{
    char path[MAX_PATH];
    if (!QuarantinePath(folder, kQuarantineLockName, path, sizeof path))
        return Say(why, whySize, "the quarantine folder name is too long");
    for (DWORD waited = 0;; waited += 100) {
        HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) // Windows 9x
            h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            lock.reset(h);
            return true;
        }
        const DWORD error = GetLastError();
        const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!busy || waited >= kQuarantineLockWaitMs)
            return Say(why, whySize,
                       busy ? "the quarantine is in use by another run (waited %lu s; error %lu)"
                            : "the quarantine cannot be locked (%lu s; error %lu)",
                       waited / 1000, error);
        Sleep(100);
    }
}

// The manifest, whole, NUL-terminated. Missing gives an empty text.
bool ReadManifest(const char* folder, HeapText& text, char* why, size_t whySize)
{
    char path[MAX_PATH];
    if (!QuarantinePath(folder, kQuarantineManifestName, path, sizeof path))
        return Say(why, whySize, "the quarantine folder name is too long");
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Say(why, whySize, "there is no quarantine folder %s", folder);
    HandleGuard file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() != ERROR_FILE_NOT_FOUND)
        return Say(why, whySize, "the manifest cannot be read (error %lu)", GetLastError());
    DWORD high = 0;
    DWORD size = file.valid() ? GetFileSize(file.get(), &high) : 0;
    if (size == INVALID_FILE_SIZE || high != 0 || size > kQuarantineMaxManifestBytes)
        return Say(why, whySize, "the manifest is too large to read");
    if (!text.Allocate(size + 1))
        return Say(why, whySize, "no memory for the manifest");
    text.length = 0;
    while (text.length < size) {
        DWORD got = 0;
        if (!ReadFile(file.get(), text.data + text.length, size - text.length, &got, nullptr) || got == 0)
            break;
        text.length += got;
    }
    text.data[text.length] = '\0';
    // A part of the manifest must never pass for all of it: a restore
    // writes the manifest back from what was read here.
    if (text.length != size)
        return Say(why, whySize, "the manifest cannot be read whole");
    return true;
}

// Writes content as the new manifest: a complete new file first, then swapped
// in, so an interruption leaves the old manifest or the new one.
bool ReplaceManifest(const char* folder, const char* content, DWORD length)
{
    char manifest[MAX_PATH];
    char fresh[MAX_PATH];
    if (!QuarantinePath(folder, kQuarantineManifestName, manifest, sizeof manifest) ||
        !QuarantinePath(folder, kQuarantineFreshManifestName, fresh, sizeof fresh))
        return false;
    {
        HandleGuard file(
            CreateFileA(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid())
            return false;
        if (!WriteAll(file.get(), content, length) || !FlushFileBuffers(file.get())) {
            file.Close();
            DeleteFileA(fresh);
            return false;
        }
    }
    if (MoveFileExA(fresh, manifest, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (GetLastError() == ERROR_CALL_NOT_IMPLEMENTED && DeleteFileA(manifest) && MoveFileA(fresh, manifest))
        return true; // Windows 9x
    DeleteFileA(fresh);
    return false;
}


// The new copy takes the place of a wrong one in one step; the old one is
// never deleted before the new one has its name.
bool ReplaceKeptCopy(const char* temp, const char* kept, const char* aside)
{
    if (MoveFileExA(temp, kept, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
        return false;
    // Windows 9x: the old copy moves aside and comes back if the new one
    // cannot take its name.
    DeleteFileA(aside);
    if (!MoveFileA(kept, aside))
        return false;
    if (!MoveFileA(temp, kept)) {
        DWORD error = GetLastError();
        MoveFileA(aside, kept);
        SetLastError(error);
        return false;
    }
    DeleteFileA(aside);
    return true;
}

void SayLastError(char* out, size_t size)
{
    snprintf(out, size, "error %lu", GetLastError());
}

// The quarantine's file calls on this system, in the quarantine folder.
class ConsoleFiles : public QuarantineFiles {
public:
    ConsoleFiles(const char* folder, HANDLE source) : folder_(folder), source_(source) {}
    ~ConsoleFiles() override { RemoveTemp(); }

    // The copy is read from the handle the scan matched the file through,
    // from its start, never by the name: that name may lead elsewhere by now.
    bool RewindSource() override
    {
        if (source_ == INVALID_HANDLE_VALUE) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        return SetFilePointer(source_, 0, nullptr, FILE_BEGIN) == 0;
    }
    bool SourceSize(uint64_t* size) override
    {
        DWORD high = 0;
        const DWORD low = GetFileSize(source_, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
            return false;
        *size = uint64_t(high) << 32 | low;
        return true;
    }
    bool ReadSource(uint8_t* buffer, size_t size, size_t* got) override { return Read(source_, buffer, size, got); }

    bool CreateTemp() override
    {
        if (!GetTempFileNameA(folder_, "scq", 0, temp_))
            return false;
        tempFile_.reset(CreateFileA(temp_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (tempFile_.valid())
            return true;
        const DWORD error = GetLastError();
        RemoveTemp();
        SetLastError(error);
        return false;
    }
    bool WriteTemp(const void* data, size_t size) override
    {
        return WriteAll(tempFile_.get(), data, static_cast<DWORD>(size));
    }
    bool FlushTemp() override
    {
        const bool ok = FlushFileBuffers(tempFile_.get()) != 0;
        const DWORD error = GetLastError();
        tempFile_.Close();
        SetLastError(error);
        return ok;
    }
    void RemoveTemp() override
    {
        tempFile_.Close();
        if (temp_[0])
            DeleteFileA(temp_);
        temp_[0] = '\0';
    }
    bool RenameTempNew(const char* name) override
    {
        char kept[MAX_PATH];
        return QuarantinePath(folder_, name, kept, sizeof kept) && Named(MoveFileA(temp_, kept) != 0);
    }
    bool ReplaceWithTemp(const char* name) override
    {
        // Windows 9x cannot replace in one step: the old copy waits beside.
        char kept[MAX_PATH];
        char asideName[kQuarantineCopyNameChars + 8];
        snprintf(asideName, sizeof asideName, "%.64s.old", name);
        char aside[MAX_PATH];
        return QuarantinePath(folder_, name, kept, sizeof kept) &&
               QuarantinePath(folder_, asideName, aside, sizeof aside) && Named(ReplaceKeptCopy(temp_, kept, aside));
    }

    // Only a regular file may be read as a kept copy.
    Open OpenKept(const char* name) override
    {
        char path[MAX_PATH];
        if (!QuarantinePath(folder_, name, path, sizeof path))
            return Open::kFailed;
        const DWORD attributes = GetFileAttributesA(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Open::kMissing : Open::kFailed;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            SetLastError(ERROR_DIRECTORY);
            return Open::kFailed;
        }
        kept_.reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr));
        return kept_.valid() ? Open::kOpened : Open::kFailed;
    }
    void AdoptKept(HANDLE copy) { kept_.reset(copy); }
    bool ReadKept(uint8_t* buffer, size_t size, size_t* got) override { return Read(kept_.get(), buffer, size, got); }
    void CloseKept() override { kept_.Close(); }

    bool Lock(char* why, size_t whySize) override { return TakeManifestLock(folder_, lock_, why, whySize); }
    void Unlock() override { lock_.Close(); }

    bool OpenManifestEnd(uint64_t* end) override
    {
        char manifest[MAX_PATH];
        if (!QuarantinePath(folder_, kQuarantineManifestName, manifest, sizeof manifest)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        list_.reset(CreateFileA(manifest, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!list_.valid())
            return false;
        const DWORD at = SetFilePointer(list_.get(), 0, nullptr, FILE_END);
        if (at == INVALID_SET_FILE_POINTER)
            return false;
        *end = at;
        return true;
    }
    bool ReadManifestAt(uint64_t offset, char* byte) override
    {
        DWORD got = 0;
        return SetFilePointer(list_.get(), LONG(offset), nullptr, FILE_BEGIN) == DWORD(offset) &&
               ReadFile(list_.get(), byte, 1, &got, nullptr) && got == 1;
    }
    bool WriteManifest(const void* data, size_t size) override
    {
        return SetFilePointer(list_.get(), 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
               WriteAll(list_.get(), data, static_cast<DWORD>(size));
    }
    bool FlushManifest() override { return FlushFileBuffers(list_.get()) != 0; }
    void CutManifest(uint64_t end) override
    {
        const DWORD error = GetLastError();
        if (SetFilePointer(list_.get(), LONG(end), nullptr, FILE_BEGIN) == DWORD(end))
            SetEndOfFile(list_.get());
        SetLastError(error);
    }
    void CloseManifest() override { list_.Close(); }

    void Remove(const char* name) override
    {
        char path[MAX_PATH];
        if (QuarantinePath(folder_, name, path, sizeof path))
            DeleteFileA(path);
    }
    void Now(char* out, size_t size) override { UtcTimeText(out, size); }
    void LastError(char* out, size_t size) override { SayLastError(out, size); }

private:
    static bool Read(HANDLE file, uint8_t* buffer, size_t size, size_t* got)
    {
        DWORD n = 0;
        const bool ok = ReadFile(file, buffer, static_cast<DWORD>(size), &n, nullptr) != 0;
        *got = ok ? n : 0;
        return ok;
    }
    bool Named(bool done)
    {
        if (done)
            temp_[0] = '\0';
        return done;
    }

    const char* folder_;
    HANDLE source_;
    char temp_[MAX_PATH] = "";
    HandleGuard tempFile_;
    HandleGuard kept_;
    HandleGuard lock_;
    HandleGuard list_;
};

} // namespace

bool QuarantinePath(const char* folder, const char* name, char* out, size_t size)
{
    return CopyText(out, size, folder) && AppendText(out, size, "\\") && AppendText(out, size, name) &&
           strlen(out) < MAX_PATH;
}

bool CheckQuarantineFolder(const char* folder, char* why, size_t whySize)
{
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true; // made, restricted, when the first file is kept
    return CheckExistingFolder(folder, attributes, why, whySize);
}

bool QuarantineFile(const char* folder, const char* path, HANDLE source, const char* detectionName, char* why,
                    size_t whySize)
{
    char manifest[MAX_PATH];
    // The longest name inside is a copy's: 64 hexadecimal digits and the suffix.
    if (strlen(folder) + 1 + kQuarantineCopyNameChars > MAX_PATH ||
        !QuarantinePath(folder, kQuarantineManifestName, manifest, sizeof manifest))
        return Say(why, whySize, "the quarantine folder name is too long");
    // Before the folder is made: nothing for a name the manifest cannot give back.
    if (!QuarantineNameReadsBack(path, detectionName))
        return Say(why, whySize, "the name cannot be written to the manifest");
    if (!EnsureFolder(folder, why, whySize))
        return false;
    ConsoleFiles files(folder, source);
    return KeepQuarantineCopy(files, path, detectionName, why, whySize);
}

bool RestoreFromQuarantine(const char* folder, const char* sha256, char* message, size_t messageSize)
{
    char wanted[80];
    if (!CopyText(wanted, sizeof wanted, sha256) || !NormaliseSha256Hex(wanted))
    {
        char cut[81];
        snprintf(cut, sizeof cut, "%.80s", sha256);
        QuarantineNotASha256(cut, message, messageSize);
        return false;
    }
    const DWORD folderAttributes = GetFileAttributesA(folder);
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Say(message, messageSize, "there is no quarantine folder %s", folder);
    // A folder others could write to may hold a planted line and copy.
    if (!CheckExistingFolder(folder, folderAttributes, message, messageSize))
        return false;
    // Held from the read to the rewrite, so that no line a scan appends
    // meanwhile is lost.
    HandleGuard lock;
    if (!TakeManifestLock(folder, lock, message, messageSize))
        return false;
    HeapText text;
    if (!ReadManifest(folder, text, message, messageSize))
        return false;
    const DWORD length = text.length;

    static ManifestEntry found;
    ManifestLineAt at;
    const ManifestFind find = FindOpenManifestLine(text.data, length, wanted, found, at);
    if (find != ManifestFind::kOpen) {
        QuarantineNotFound(wanted, find, message, messageSize);
        return false;
    }

    const char* original = found.path;
    static char why[kManifestPathChars + 200];
    if (!CheckRestoreTarget(original, why, sizeof why))
        return Say(message, messageSize, "%s is not restored: %s", original, why);
    if (!LongPathsAvailable()) {
        char ansi[MAX_PATH];
        if (!Utf8ToAnsiPath(original, ansi, sizeof ansi))
            return Say(message, messageSize, "%s is not restored: the name cannot be written exactly on this system",
                       original);
    }
    if (PathAttributes(original) != INVALID_FILE_ATTRIBUTES) {
        QuarantineExists(original, message, messageSize);
        return false;
    }

    char keptName[kQuarantineCopyNameChars];
    QuarantineCopyName(wanted, keptName);
    char kept[MAX_PATH];
    if (!QuarantinePath(folder, keptName, kept, sizeof kept))
        return Say(message, messageSize, "the quarantine folder name is too long");
    HandleGuard copy(CreateFileA(kept, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr));
    if (!copy.valid())
        return Say(message, messageSize, "the kept copy %s cannot be read (error %lu)", kept, GetLastError());
    char magic[sizeof kQuarantineMagic];
    DWORD got = 0;
    if (!ReadFile(copy.get(), magic, sizeof magic, &got, nullptr) || got != sizeof magic ||
        memcmp(magic, kQuarantineMagic, sizeof magic) != 0) {
        QuarantineNotPutBack(KeptCopy::kNotACopy, kept, message, messageSize);
        return false;
    }

    // Written beside the original under a new name of its own, then moved:
    // the original path never holds a half-written file, and the move
    // refuses a file that appeared meanwhile.
    static char temp[kManifestPathChars + 32];
    CopyText(temp, sizeof temp, original);
    char* slash = strrchr(temp, '\\');
    HandleGuard out;
    for (unsigned attempt = 0; slash && attempt < 64 && !out.valid(); ++attempt) {
        snprintf(slash + 1, sizeof temp - size_t(slash + 1 - temp), "scq%08lx.tmp",
                 static_cast<unsigned long>(GetTickCount() + attempt * 7919u));
        out.reset(PathCreateFile(temp, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
        if (!out.valid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (!out.valid())
        return Say(message, messageSize, "cannot write beside %s (error %lu)", original, GetLastError());
    // From its first byte again: the copy is read whole, header and all.
    ConsoleFiles files(folder, INVALID_HANDLE_VALUE);
    SetFilePointer(copy.get(), 0, nullptr, FILE_BEGIN);
    files.AdoptKept(copy.release());
    const KeptCopy read = ReadKeptCopy(files, wanted, found.size, [](void* context, const uint8_t* data, size_t size) {
        return WriteAll(static_cast<HandleGuard*>(context)->get(), data, static_cast<DWORD>(size));
    }, &out);
    files.CloseKept();
    const bool written = read == KeptCopy::kHolds && FlushFileBuffers(out.get());
    out.Close();
    if (!written) {
        PathDelete(temp);
        QuarantineNotPutBack(read, kept, message, messageSize);
        return false;
    }
    if (!PathMoveNew(temp, original)) {
        DWORD error = GetLastError();
        PathDelete(temp);
        return Say(message, messageSize, "%s cannot be put back (error %lu); nothing was replaced", original, error);
    }

    char now[kManifestTimeChars];
    UtcTimeText(now, sizeof now);
    HeapText updated;
    size_t updatedLength = 0;
    const bool marked = updated.Allocate(length + kQuarantineLineChars) &&
                        MarkManifestLineRestored(text.data, length, at, found, now, updated.data,
                                                 length + kQuarantineLineChars, &updatedLength) &&
                        ReplaceManifest(folder, updated.data, static_cast<DWORD>(updatedLength));
    QuarantineRestored(original, marked, message, messageSize);
    return true;
}

bool ListQuarantine(const char* folder, HANDLE out, char* why, size_t whySize)
{
    HeapText text;
    if (!ReadManifest(folder, text, why, whySize))
        return false;
    const DWORD length = text.length;
    DWORD mode = 0;
    bool ok;
    bool damaged = false;
    if (GetConsoleMode(out, &mode)) {
        // A console shows its own code page: the UTF-8 goes through wide
        // characters, decoded here (Windows 95 has no UTF-8 conversion).
        ok = WriteConsoleUtf8(out, text.data, length, &damaged);
    } else {
        ok = WriteAll(out, text.data, length);
        static uint16_t units[4096];
        for (DWORD at = 0; at < length;) {
            size_t written = 0;
            at += static_cast<DWORD>(
                DecodeUtf8ForDisplay(text.data + at, length - at, units, sizeof units / sizeof units[0], &written,
                                     &damaged));
        }
    }
    if (!ok)
        return Say(why, whySize, "the manifest could not be written out");
    if (damaged)
        return Say(why, whySize,
                   "the manifest is damaged: it holds bytes that are not UTF-8 (a console shows them as U+FFFD); "
                   "everything else was listed");
    return true;
}
