// Whether a folder may be trusted, decided from the bytes of its security
// descriptor (self-relative, owner and access list, as the system gives it).
// Platform-free, so the decision is tested on descriptors built in a test.
#pragma once
#include <cstddef>
#include <cstdint>

enum class FolderTrust {
    kTrusted,
    kNoAccessList,     // no access list at all: everyone may write
    kOwnerNotTrusted,  // owned by someone the role does not trust
    kOthersMayWrite,   // an entry lets someone else change what the role guards
    kMalformed,        // the descriptor cannot be read as one
};

// What the folder is trusted for; each role guards other rights. Trusted
// everywhere: Administrators, SYSTEM, and the account running the program
// where the caller names it (it gains nothing from fooling itself).
enum class FolderRole {
    // Holds what this program writes (the console program's quarantine). No
    // one else may write, add, delete or change the access list, on the
    // folder or on what is made inside it.
    kHoldsOurFiles,
    // Holds a file that is to be removed at the next start; TrustedInstaller
    // is trusted too. No one else may add, write, delete or change the
    // access list.
    kHoldsRemovedFile,
    // Lies above that folder on its path. The same owners; no one else may
    // delete or rename what it holds, or change the access list. Adding an
    // entry is harmless here: a new name cannot take the place of one that
    // stays (the root of a system drive lets every user add folders).
    kAboveRemovedFile,
};

// Denying and auditing entries are ignored, so an entry's order cannot make
// a folder look safer than it is. For the two removal roles, entries that
// only pass on to what is made later are ignored too: what the path already
// holds carries its own copy. runner may be null (not trusted).
FolderTrust JudgeFolder(const uint8_t* descriptor, size_t size, FolderRole role, const uint8_t* runner,
                        size_t runnerSize);

// Whether the descriptor's owner is sid.
bool DescriptorOwnerIs(const uint8_t* descriptor, size_t size, const uint8_t* sid, size_t sidSize);

// Why a folder is not trusted, for a user.
const char* FolderTrustText(FolderTrust trust, FolderRole role);
