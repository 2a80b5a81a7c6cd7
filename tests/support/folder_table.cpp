/*
 * Holds lower-cased folder names mapped to binary security descriptors or a link marker, which
 * Read hands to the trust checks in place of the system's. Set compiles SDDL text after putting in
 * the running account's and TrustedInstaller's SIDs, and SetPath repeats that for each folder
 * above a file.
 */
#include "tests/support/folder_table.h"

#include <windows.h>
#include <sddl.h>

#include <cstring>

namespace scx::test {

const char kSystemFolderSddl[] = "O:TID:PAI(A;;FA;;;TI)(A;CIIO;GA;;;TI)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)"
                                 "(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)";
const char kDriveRootSddl[] =
    "O:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;0x4;;;AU)";
const char kUsersMayAddSddl[] = "O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x1200af;;;BU)";

namespace {

const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// ASCII-only folding, so table keys match in any letter case.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains from is never
    // expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

bool FolderTable::Set(const std::string& folder, const std::string& sddl)
{
    std::string text = sddl;
    ReplaceAll(text, "RUNNER", RunnerSidText());
    ReplaceAll(text, "TI", kTrustedInstaller);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    std::string bytes;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &sd, &size)) {
        bytes.assign(static_cast<const char*>(sd), size);
        LocalFree(sd);
    }
    // A failed conversion still stores an empty entry, which Read treats as a missing folder.
    entries_[Lower(folder)] = bytes;
    return !bytes.empty();
}

bool FolderTable::SetPath(const std::string& file, const std::string& sddl)
{
    bool ok = Set(file.substr(0, 3), sddl);
    // Starting at index 3 skips the root's own backslash: for C:\a\b\f.exe this sets C:\, C:\a and
    // C:\a\b. Set runs before the && so one failure does not skip the later folders.
    for (size_t at = file.find('\\', 3); at != std::string::npos; at = file.find('\\', at + 1))
        ok = Set(file.substr(0, at), sddl) && ok;
    return ok;
}

void FolderTable::SetLink(const std::string& folder) { entries_[Lower(folder)] = "link"; }

FolderRead FolderTable::Read(const char* folder, uint8_t* buffer, size_t size, size_t* length, DWORD* error)
{
    *length = 0;
    *error = 0;
    auto found = entries_.find(Lower(folder));
    if (found == entries_.end() || found->second.empty()) {
        *error = ERROR_FILE_NOT_FOUND;
        return FolderRead::kFailed;
    }
    if (found->second == "link")
        return FolderRead::kLink;
    // A buffer too small for the descriptor leaves length at 0 and copies nothing.
    if (found->second.size() > size) {
        *error = ERROR_INSUFFICIENT_BUFFER;
        return FolderRead::kFailed;
    }
    memcpy(buffer, found->second.data(), found->second.size());
    *length = found->second.size();
    return FolderRead::kDescriptor;
}

std::string RunnerSidText()
{
    // 68 bytes is the largest size a SID can take.
    uint8_t sid[68];
    if (RunnerSid(sid, sizeof sid) == 0)
        return "";
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text))
        return "";
    std::string out = text;
    LocalFree(text);
    return out;
}

std::string SystemFolderName()
{
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectoryA(folder, sizeof folder);
    // GetSystemDirectoryA returns 0 on failure and the needed size when folder is too small, so
    // only 0 < n < MAX_PATH gives a full name.
    return n > 0 && n < sizeof folder ? std::string(folder, n) : std::string();
}

} // namespace scx::test
