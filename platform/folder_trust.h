// The system's side of the folder trust decision (detect/folder_trust.h): a
// folder's owner and access list read, and every folder on the path of a
// file that is to be removed at the next start judged, since that removal
// finds the file by its name again after the restart.
#pragma once
#include "detect/folder_trust.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

enum class FolderRead {
    kDescriptor, // owner and access list, self-relative, in the buffer
    kLink,       // the folder is a link (or other reparse point): not followed
    kFailed,     // *error says why (ERROR_CALL_NOT_IMPLEMENTED: no security calls here)
};

// Where descriptors come from: the system, or a test's own table.
class FolderSecuritySource {
public:
    // folder: UTF-8, the exact name ("C:\" for a root). *length bytes of
    // buffer hold the descriptor.
    virtual FolderRead Read(const char* folder, uint8_t* buffer, size_t size, size_t* length, DWORD* error) = 0;
    // Whether the volume whose root is given ("C:\") keeps access lists at
    // all. One that keeps none (FAT) lets every user rename and delete
    // everything on it: a removal steered there reaches nothing a user could
    // not remove anyway.
    virtual bool KeepsAccessLists(const char* root) = 0;

protected:
    ~FolderSecuritySource() = default;
};

FolderSecuritySource& SystemFolderSecurity();

// While it lives, the checks below read from source (tests hand a table).
class FolderSecurityScope {
public:
    explicit FolderSecurityScope(FolderSecuritySource& source);
    ~FolderSecurityScope();
    FolderSecurityScope(const FolderSecurityScope&) = delete;
    FolderSecurityScope& operator=(const FolderSecurityScope&) = delete;

private:
    FolderSecuritySource* previous_;
};

// The SID of the account running this program, copied into out; its
// length, or 0 when it cannot be learnt or does not fit.
size_t RunnerSid(uint8_t* out, size_t size);

// One folder (UTF-8) judged for role; the account running this program
// counts where the role trusts it. kTrusted, or the reason in *trust and
// false; *error is set when the descriptor could not be read (then *read
// tells how).
bool JudgeFolderNow(const char* folder, FolderRole role, FolderTrust* trust, FolderRead* read, DWORD* error);

// Whether no one but Administrators, SYSTEM and TrustedInstaller can change
// where path (UTF-8, a full path on a drive) leads: its own folder judged as
// kHoldsRemovedFile, every folder above it, the root included, as
// kAboveRemovedFile. The account running the program counts too, but only
// where it owns the system folder (GetSystemDirectory) itself: then no other
// account is kept apart from the system (Wine gives every folder to its one
// user). A volume that keeps no access lists passes (see KeepsAccessLists).
// False with why (UTF-8) otherwise; a network path, or one through a link,
// is never trusted.
bool RemovalPathTrusted(const char* path, char* why, size_t whySize);
