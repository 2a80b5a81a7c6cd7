/*
 * Opens a file's own entry, checks that it is neither a link nor a folder, and then changes its
 * attributes or marks it for deletion through that same handle, so the change reaches the file
 * that was opened and not whatever its name leads to later. Functions binds the needed system
 * calls once, and only on the NT family with the wide path calls; each public call here fails when
 * that binding is incomplete. SetInformation sends each change to SetFileInformationByHandle, or
 * to NtSetInformationFile when that is missing or g_call asks for it. Identities pair a volume
 * serial with a file index.
 */
#include "platform/file_removal.h"

#include "platform/bind.h"
#include "platform/handle_guard.h"
#include "platform/long_path.h"
#include "platform/platform_probe.h"

namespace {

// The layouts both calls take (FILE_BASIC_INFO and FILE_DISPOSITION_INFO of
// kernel32, FILE_BASIC_INFORMATION and FILE_DISPOSITION_INFORMATION of ntdll).
struct BasicInformation {
    LARGE_INTEGER creationTime; // 0: left as it is
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    DWORD attributes;
};
struct DispositionInformation {
    BOOLEAN deleteFile;
};
// NtSetInformationFile writes into this block, but only the status the call returns is examined.
struct IoStatus {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};

// kernel32's classes, and ntdll's for the same information.
constexpr int kFileBasicInfo = 0;
// The two interfaces number the same classes differently (4 and 13 for the disposition), so
// SetInformation is handed both numbers and uses whichever one fits the call it makes.
constexpr int kFileDispositionInfo = 4;
constexpr ULONG kNtFileBasicInformation = 4;
constexpr ULONG kNtFileDispositionInformation = 13;

using SetInfoByHandleFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
using NtSetInformationFileFn = LONG(WINAPI*)(HANDLE, IoStatus*, PVOID, ULONG, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(WINAPI*)(LONG);
using GetFileInformationByHandleFn = BOOL(WINAPI*)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);

// complete needs getInfo plus at least one way to set information: kernel32's call, or ntdll's
// call together with its error translator.
struct HandleFunctions {
    SetInfoByHandleFn setInfo;
    NtSetInformationFileFn ntSetInfo;
    RtlNtStatusToDosErrorFn toDosError;
    GetFileInformationByHandleFn getInfo;
    bool complete;
};

// Process-wide and set only through UseHandleInfoCall; kNewest prefers kernel32's call whenever it
// was bound.
HandleInfoCall g_call = HandleInfoCall::kNewest;

// bound is set before any binding is tried, so the binding runs once and is not retried. Off the
// NT family, or without wide paths, f stays zero-filled and complete stays false.
const HandleFunctions& Functions()
{
    static HandleFunctions f;
    static bool bound;
    if (!bound) {
        bound = true;
        if (IsNtFamily() && LongPathsAvailable()) {
            HMODULE kernel = GetModuleHandleA("kernel32.dll");
            HMODULE ntdll = GetModuleHandleA("ntdll.dll");
            f.setInfo = Bind<SetInfoByHandleFn>(kernel, "SetFileInformationByHandle");
            f.ntSetInfo = Bind<NtSetInformationFileFn>(ntdll, "NtSetInformationFile");
            f.toDosError = Bind<RtlNtStatusToDosErrorFn>(ntdll, "RtlNtStatusToDosError");
            f.getInfo = Bind<GetFileInformationByHandleFn>(kernel, "GetFileInformationByHandle");
            f.complete = (f.setInfo || (f.ntSetInfo && f.toDosError)) && f.getInfo;
        }
    }
    return f;
}

BOOL SetInformation(HANDLE file, int kernelClass, ULONG ntClass, void* data, DWORD size)
{
    const HandleFunctions& f = Functions();
    if (!f.complete) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    if (f.setInfo && g_call == HandleInfoCall::kNewest)
        return f.setInfo(file, kernelClass, data, size);
    // Reached with kNtdll, or when kernel32 lacks the call. complete only guarantees the ntdll
    // pair when setInfo is missing, so both pointers are checked again here.
    if (!f.ntSetInfo || !f.toDosError) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    IoStatus io = {};
    const LONG status = f.ntSetInfo(file, &io, data, size, ntClass);
    // A negative NTSTATUS is a failure. It is turned into a Win32 code so that callers can read it
    // through GetLastError in the same way as after the kernel32 call.
    if (status >= 0)
        return TRUE;
    SetLastError(f.toDosError(status));
    return FALSE;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// DELETE is needed for the disposition and FILE_WRITE_ATTRIBUTES for clearing the attributes; the
// read rights let the caller match the file's content through the same handle.
constexpr DWORD kRemovalRights = FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE | SYNCHRONIZE;
// The fallback asks for no write or delete rights, so a file that another program holds without
// delete sharing, or that is protected, can still be opened and read.
constexpr DWORD kReadingRights = FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Passes the name to the system's usual parser, in the code page.
HANDLE CreateParsed(const char* path, DWORD rights, DWORD flags)
{
    return CreateFileA(path, rights, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Goes through CreateFileLong, which takes the UTF-8 name exactly as given.
HANDLE CreateExact(const char* path, DWORD rights, DWORD flags)
{
    return CreateFileLong(path, rights, kShareAll, OPEN_EXISTING, flags);
}

using CreateFn = HANDLE (*)(const char*, DWORD, DWORD);

HANDLE OpenEntry(CreateFn create, const char* path, DWORD rights)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link's own entry rather than its target, so OpenMatched
    // can see the link and refuse it.
    HANDLE h = create(path, rights, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
    // NT 4 has no reparse points, nor perhaps the flag.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        h = create(path, rights, FILE_FLAG_SEQUENTIAL_SCAN);
    return h;
}

// Removal rights are tried first. A sharing or lock violation falls back to reading as kReading,
// and access denied or write protection falls back as kDenied. Any other error, such as a missing
// file, ends the call there.
HANDLE OpenMatched(CreateFn create, const char* path, OpenedFor* openedFor)
{
    if (!Functions().complete) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    *openedFor = OpenedFor::kRemoval;
    HandleGuard file(OpenEntry(create, path, kRemovalRights));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            *openedFor = OpenedFor::kReading;
        else if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
            *openedFor = OpenedFor::kDenied;
        else
            return INVALID_HANDLE_VALUE;
        file.reset(OpenEntry(create, path, kReadingRights));
        if (!file.valid())
            return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // This error stays when getInfo succeeds but the entry turns out to be a link or a folder.
    DWORD error = ERROR_CANT_ACCESS_FILE;
    if (!Functions().getInfo(file.get(), &info))
        error = GetLastError();
    else if (!(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return file.release();
    // The handle is closed before SetLastError, so any error from closing cannot replace the one
    // that is reported.
    file.Close();
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

} // namespace

bool RemovalByHandleAvailable() { return Functions().complete; }

void UseHandleInfoCall(HandleInfoCall call) { g_call = call; }

HANDLE OpenMatchedFileLong(const char* path, OpenedFor* openedFor) { return OpenMatched(CreateExact, path, openedFor); }

HANDLE OpenMatchedFileAnsi(const char* path, OpenedFor* openedFor)
{
    return OpenMatched(CreateParsed, path, openedFor);
}

BOOL SetAttributesByHandle(HANDLE file, DWORD attributes)
{
    // The time fields stay zero, so the file's times are left unchanged and only the attributes
    // are set.
    BasicInformation basic = {};
    basic.attributes = attributes;
    return SetInformation(file, kFileBasicInfo, kNtFileBasicInformation, &basic, sizeof basic);
}

BOOL DeleteByHandle(HANDLE file)
{
    DispositionInformation disposition = {TRUE};
    return SetInformation(file, kFileDispositionInfo, kNtFileDispositionInformation, &disposition,
                          sizeof disposition);
}

// The 64-bit file index comes in two halves; both are copied along with the volume serial. Fails
// when the calls were not bound.
bool IdentityOf(HANDLE file, FileIdentity* id)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!Functions().complete || !Functions().getInfo(file, &info))
        return false;
    id->volume = info.dwVolumeSerialNumber;
    id->indexHigh = info.nFileIndexHigh;
    id->indexLow = info.nFileIndexLow;
    return true;
}

bool IdentityOfPath(const char* path, FileIdentity* id)
{
    if (!Functions().complete)
        return false;
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so a link at path is followed to its target.
    HandleGuard file(CreateFileLong(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, OPEN_EXISTING, 0));
    return file.valid() && IdentityOf(file.get(), id);
}

bool IdentityOfEntry(const char* path, FileIdentity* id)
{
    if (!Functions().complete)
        return false;
    HandleGuard file(OpenEntry(CreateExact, path, FILE_READ_ATTRIBUTES | SYNCHRONIZE));
    return file.valid() && IdentityOf(file.get(), id);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    // All three fields must match, because the same index can occur on two different volumes.
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}
