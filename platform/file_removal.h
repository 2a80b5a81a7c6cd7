// Removing a file through the handle it was matched through (NT family):
// what is removed is the file that was read, wherever its name now leads,
// so no folder swapped in between and no link can steer the removal to
// another file. Every call here is bound at run time (Windows 95 must still
// load the programs); on Windows 9x, with no users and no links, files are
// removed by name as before.
#pragma once
#include <windows.h>

#include <cstddef>

// True on the NT family when the calls below are there.
bool RemovalByHandleAvailable();

enum class OpenedFor {
    kRemoval, // read, change attributes and delete
    kReading, // read only: another program holds the file without delete sharing
    kDenied,  // read only: the rights to change or delete it are refused
              // (a read-only medium, an access list)
};

// Opens path's own entry (UTF-8, exact name; a link at that name is never
// followed) for matching and removal, sharing everything so that a file
// another program has open is still read. INVALID_HANDLE_VALUE with
// GetLastError when it cannot be opened even for reading, and
// ERROR_CANT_ACCESS_FILE when the entry is a link (or other reparse point)
// or a folder.
HANDLE OpenMatchedFileLong(const char* path, OpenedFor* openedFor);
// The same for a path in the code page that the system parses as usual
// (the hosts file's, built from the system folder's name).
HANDLE OpenMatchedFileAnsi(const char* path, OpenedFor* openedFor);

// Through the handle: the attributes (FILE_ATTRIBUTE_ARCHIVE clears
// read-only, hidden and system), and the deletion, carried out when the last
// handle to the file closes. Results and GetLastError as the system gives.
BOOL SetAttributesByHandle(HANDLE file, DWORD attributes);
BOOL DeleteByHandle(HANDLE file);

// Which file a handle or a name leads to: its volume and its index there.
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};
bool IdentityOf(HANDLE file, FileIdentity* id);
// The file path leads to now, links followed (a process image is wherever
// its name led when it started).
bool IdentityOfPath(const char* path, FileIdentity* id);
// What stands at path's own entry now, a link there not followed.
bool IdentityOfEntry(const char* path, FileIdentity* id);
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Tests: which call sets a handle's information. kNewest takes
// SetFileInformationByHandle where kernel32 has it (Vista on) and
// NtSetInformationFile elsewhere; kNtdll always the latter, as on NT 4,
// 2000 and XP.
enum class HandleInfoCall { kNewest, kNtdll };
void UseHandleInfoCall(HandleInfoCall call);
