// Folder security as a test wants it: a table of descriptors, written in the
// system's descriptor language, that the trust checks read in place of the
// system's (Wine keeps no access lists of its own).
#pragma once
#include "platform/folder_trust.h"

#include <map>
#include <string>

namespace scx::test {

class FolderTable final : public FolderSecuritySource {
public:
    // The folder as the check names it ("C:\" for a root, otherwise without
    // a trailing backslash), in any letter case. "TI" in sddl stands for
    // TrustedInstaller, "RUNNER" for the account running the test.
    // False when sddl cannot be read.
    bool Set(const std::string& folder, const std::string& sddl);
    // Every folder from the root down to the one holding file.
    bool SetPath(const std::string& file, const std::string& sddl);
    void SetLink(const std::string& folder);
    void SetKeepsAccessLists(bool keeps) { keepsAccessLists_ = keeps; }

    // A folder not in the table cannot be read (ERROR_FILE_NOT_FOUND).
    FolderRead Read(const char* folder, uint8_t* buffer, size_t size, size_t* length, DWORD* error) override;
    bool KeepsAccessLists(const char*) override { return keepsAccessLists_; }

private:
    std::map<std::string, std::string> entries_; // folder in lower case -> descriptor bytes or "link"
    bool keepsAccessLists_ = true;
};

// The account running this program as an SDDL SID string ("S-1-5-...").
std::string RunnerSidText();
// The system folder (GetSystemDirectory) as the trust check names it.
std::string SystemFolderName();

// Descriptors of folders as Windows makes them: one of the system's own,
// the root of its drive, and one whose files every user may replace.
extern const char kSystemFolderSddl[];
extern const char kDriveRootSddl[];
extern const char kUsersMayAddSddl[];

} // namespace scx::test
