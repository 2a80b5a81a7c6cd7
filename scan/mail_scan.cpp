/*
 * Checks one file against the mail-attachment signature and, on a match, counts it, records the
 * signature's name and deletes, renames or leaves the file by ActionMode, reporting each outcome
 * as a finding. On the NT family the file is matched and deleted through the same handle, while
 * Windows 9x removes it by name. The counters, detectedName and StatusText it sets are in the
 * shared ScanState.
 */
#include "scan/mail_scan.h"

#include "detect/rename_rule.h"
#include "detect/text.h"
#include "platform/file_removal.h"
#include "platform/handle_guard.h"
#include "scan/scan_state.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

// Name of the signature that matched last.
char g_matchedName[sizeof MailSignature.name + 1];

// Every finding from this file is tagged as a mail-signature check; reason stays null unless a
// failed removal explains itself.
void ReportMailFinding(const char* path, const char* name, FindingAction action, FindingOutcome outcome,
                       const char* reason = nullptr)
{
    Finding finding;
    finding.path = path;
    finding.detectionName = name;
    finding.action = action;
    finding.outcome = outcome;
    finding.check = FindingCheck::kMailSignature;
    finding.reason = reason;
    ReportFinding(finding);
}

} // namespace

int ScanMailAttachment(const char* /*detectionName*/, const char* path)
{
    DescrambleSignature();
    if (!path)
        return 0;

    // On the NT family the file is matched and deleted through one handle;
    // Windows 9x reads it and removes it by its name.
    const bool byHandle = RemovalByHandleAvailable();
    OpenedFor openedFor = OpenedFor::kReading;
    // openedFor records the access the handle got: only kRemoval lets DeleteByHandle be tried
    // below.
    const HANDLE handle = byHandle ? OpenMatchedFileAnsi(path, &openedFor)
                                   : CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    // The descriptor takes over the handle; if it cannot be made, the handle is still owned here
    // and is closed by hand.
    DescriptorGuard file(_open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY));
    if (!file.valid()) {
        CloseHandle(handle);
        return 0;
    }
    // A file that does not match returns 0 with the guard closing the descriptor and, with it, the
    // handle.
    if (!MatchMailFile(file.get(), _filelength(file.get())))
        return 0;
    ++ScanState.filesInfected;
    CopyText(g_matchedName, sizeof g_matchedName, MailSignature.name);
    CopyText(ScanState.detectedName, sizeof ScanState.detectedName, g_matchedName);
    CopyText(StatusText, sizeof StatusText, path);

    switch (ActionMode) {
    case kActionDelete:
    case kActionDeleteToo: {
        // The handle is still open here, so the front end can read the matched file rather than
        // whatever its name leads to.
        const bool allowed = FrontEndMayRemove(path, g_matchedName, handle);
        bool removed = allowed;
        if (byHandle) {
            removed = removed && openedFor == OpenedFor::kRemoval && DeleteByHandle(handle);
            file.Close();
        } else {
            file.Close();
            // The name-based delete runs only after the descriptor is closed.
            removed = removed && DeleteFileA(path);
        }
        if (removed) {
            ++ScanState.filesRemoved;
            ReportMailFinding(path, g_matchedName, FindingAction::kRemove, FindingOutcome::kDone);
        } else {
            // Example: allowed but opened only for reading gives "the file could not be deleted";
            // a front end refusal gives the other reason.
            ReportMailFinding(path, g_matchedName, FindingAction::kRemove, FindingOutcome::kFailed,
                              allowed ? "the file could not be deleted" : "refused before removal");
        }
        break;
    }
    case kActionRename: {
        file.Close();
        char renamed[MAX_PATH + 1];
        if (MakeRenamedPath(path, renamed, sizeof renamed) && MoveFileA(path, renamed))
            ReportMailFinding(path, g_matchedName, FindingAction::kRename, FindingOutcome::kDone);
        else
            ReportMailFinding(path, g_matchedName, FindingAction::kRename, FindingOutcome::kFailed);
        break;
    }
    case kActionLeave:
        // StatusText and detectedName hold the path and matched name copied just above.
        ReportMailFinding(StatusText, ScanState.detectedName, FindingAction::kLeave, FindingOutcome::kDone);
        break;
    default:
        break;
    }
    // 1 means matched, whatever the action's outcome.
    return 1;
}
