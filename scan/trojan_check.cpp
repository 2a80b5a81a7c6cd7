#include "detect/detection.h"
#include "detect/pe_match.h"
#include "detect/rename_rule.h"
#include "detect/text.h"
#include "platform/deferred_removal.h"
#include "platform/file_removal.h"
#include "platform/handle_guard.h"
#include "platform/long_path.h"
#include "scan/scan_state.h"
#include "scan/trojan_check.h"
#include "scan/memory_stage.h"
#include "scan/product.h"
#include "scan/repair.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

const VirusHandler HandlerTable[] = {
    {kTrojanReportName, CheckTrojanFile},
    {nullptr, nullptr},
};

namespace {

constexpr size_t kAutoStartNameClearedBytes = 128;
constexpr DWORD kForcedActionWaitMs = 1000;

// A file no record's size rule can accept cannot match, so opening it would
// change nothing. The walker's listing gives the size; other callers (the
// memory stage) let the open decide.
bool LengthCanMatch()
{
    if (!ScanState.walkedSizeKnown)
        return true;
    if (ScanState.walkedSizeHigh != 0)
        return false;
    return AnyRecordAcceptsLength(int64_t(ScanState.walkedSizeLow));
}

// The file under check: a descriptor for the matching and, on the NT
// family, the handle the file is removed through, so that what goes is the
// file that was read.
class CheckedFile {
public:
    // False with *error when the file cannot be opened even for reading.
    bool Open(const char* path, DWORD* error)
    {
        fd_.Close();
        HANDLE h;
        if (RemovalByHandleAvailable()) {
            h = OpenMatchedFileLong(path, &openedFor_);
        } else {
            openedFor_ = OpenedFor::kReading;
            h = OpenFileForReadingLong(path);
        }
        if (h == INVALID_HANDLE_VALUE) {
            *error = GetLastError();
            return false;
        }
        fd_.reset(_open_osfhandle(intptr_t(h), _O_RDONLY | _O_BINARY));
        if (!fd_.valid()) {
            *error = ERROR_TOO_MANY_OPEN_FILES;
            CloseHandle(h);
            return false;
        }
        handle_ = h;
        return true;
    }
    // The first record that matches the file, or -1.
    int Match()
    {
        const long length = _filelength(fd_.get());
        return length >= 0 ? FindMatchingRecord(fd_.get(), int32_t(length)) : -1;
    }
    bool forRemoval() const { return fd_.valid() && openedFor_ == OpenedFor::kRemoval; }
    bool denied() const { return fd_.valid() && openedFor_ == OpenedFor::kDenied; }
    // The descriptor's own handle: closed with it.
    HANDLE handle() const { return fd_.valid() ? handle_ : INVALID_HANDLE_VALUE; }
    // A deletion asked for through the handle is carried out here.
    void Close() { fd_.Close(); }

private:
    DescriptorGuard fd_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    OpenedFor openedFor_ = OpenedFor::kReading;
};

void ReportFileFinding(const char* path, const char* name, FindingAction action, FindingOutcome outcome,
                       const char* reason = nullptr)
{
    Finding finding;
    finding.path = path;
    finding.detectionName = name;
    finding.action = action;
    finding.outcome = outcome;
    finding.reason = reason;
    ReportFinding(finding);
}

void ReportRemoved(const char* path, const char* name)
{
    ++ScanState.filesRemoved;
    ReportFileFinding(path, name, FindingAction::kRemove, FindingOutcome::kDone);
}

void ReportNotRemoved(const char* path, const char* name, const char* reason)
{
    ReportFileFinding(path, name, FindingAction::kRemove, FindingOutcome::kFailed, reason);
}

// Lines about the file as the status names it and the name last matched:
// during the memory stage's second pass that is the label's (shortened)
// path.
void ReportShownNotRemoved(const char* reason) { ReportNotRemoved(StatusText, ScanState.detectedName, reason); }

// matched: the file that was matched (null on Windows 9x, where names decide).
void LeaveForRestart(const char* path, const FileIdentity* matched)
{
    static char why[kLongPathUtf8Size + 200];
    FileIdentity now;
    if (matched && (!IdentityOfEntry(path, &now) || !SameFile(now, *matched))) {
        FrontEndNotScheduled(path, "its name no longer leads to the file that was matched");
        return;
    }
    // Only ever set: a later request that fails must not hide an earlier
    // file that is already waiting for the restart.
    if (ScheduleRemovalAtRestart(path, why, sizeof why))
        ScanState.rebootNeeded = 1;
    else if (why[0])
        FrontEndNotScheduled(path, why);
}

// After the processes of a locked file were ended: the name is opened again
// and must lead to the same file, still infected, before it goes.
bool RemoveAgain(const char* path, CheckedFile& first, const FileIdentity& matched)
{
    FileIdentity now;
    CheckedFile again;
    DWORD error = 0;
    if (!again.Open(path, &error) || !again.forRemoval() || !IdentityOf(again.handle(), &now) ||
        !SameFile(matched, now) || again.Match() < 0)
        return false;
    first.Close();
    if (!SetAttributesByHandle(again.handle(), FILE_ATTRIBUTE_ARCHIVE) || !DeleteByHandle(again.handle()))
        return false;
    again.Close();
    return true;
}

// NT family: attributes and deletion through the handle the file was matched
// through; no name is looked up again, so a folder swapped meanwhile cannot
// turn the removal against another file.
void DeleteThroughHandle(const char* path, const char* name, CheckedFile& file)
{
    if (!FrontEndMayRemove(path, name, file.handle())) {
        file.Close();
        ReportNotRemoved(path, name, "refused before removal");
        return;
    }
    // What may not be changed is not even tried further (a read-only medium).
    if (file.denied() || (file.forRemoval() && !SetAttributesByHandle(file.handle(), FILE_ATTRIBUTE_ARCHIVE))) {
        file.Close();
        ReportShownNotRemoved("the file may not be changed");
        return;
    }
    if (file.forRemoval() && DeleteByHandle(file.handle())) {
        file.Close();
        ReportRemoved(path, name);
        return;
    }
    // Held by a running program, or not to be deleted while it runs.
    FileIdentity matched;
    const bool known = IdentityOf(file.handle(), &matched);
    if (known && KillProcessByImage(path, file.handle()) && RemoveAgain(path, file, matched)) {
        ReportRemoved(path, name);
        return;
    }
    file.Close();
    ReportNotRemoved(path, name, "the file is in use");
    if (known)
        LeaveForRestart(path, &matched);
    else
        FrontEndNotScheduled(path, "the file that was matched cannot be told");
}

// Windows 9x: no users, no links; the file is removed by its name.
void DeleteByName(const char* path, const char* name, CheckedFile& file)
{
    const bool allowed = FrontEndMayRemove(path, name, file.handle());
    file.Close();
    if (!allowed) {
        ReportNotRemoved(path, name, "refused before removal");
        return;
    }
    if (!SetFileAttributesLong(path, FILE_ATTRIBUTE_ARCHIVE)) {
        ReportShownNotRemoved("the file may not be changed");
        return;
    }
    if (DeleteFileLong(path) || (KillProcessByImage(path, INVALID_HANDLE_VALUE) && DeleteFileLong(path))) {
        ReportRemoved(path, name);
        return;
    }
    ReportNotRemoved(path, name, "the file is in use");
    LeaveForRestart(path, nullptr);
}

void RenameInfected(const char* path, const char* name)
{
    static char newName[kLongPathUtf8Size + 1];
    if (MakeRenamedPath(path, newName, sizeof newName) && MoveFileLong(path, newName))
        ReportFileFinding(path, name, FindingAction::kRename, FindingOutcome::kDone);
    else
        ReportFileFinding(path, name, FindingAction::kRename, FindingOutcome::kFailed);
}

// What is done with an infected file, by ActionMode; file is the open,
// matched file and is closed here.
void ActOnInfected(const char* path, const char* name, CheckedFile& file)
{
    switch (ActionMode) {
    case kActionDelete:
    case kActionDeleteToo:
        if (RemovalByHandleAvailable())
            DeleteThroughHandle(path, name, file);
        else
            DeleteByName(path, name, file);
        break;
    case kActionRename:
        file.Close();
        RenameInfected(path, name);
        break;
    case kActionLeave:
        file.Close();
        ReportFileFinding(StatusText, ScanState.detectedName, FindingAction::kLeave, FindingOutcome::kDone);
        break;
    default:
        file.Close();
        break;
    }
}

void ReportNotChecked(const char* path, DWORD error)
{
    char reason[40];
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        CopyText(reason, sizeof reason, "sharing violation");
        break;
    case ERROR_ACCESS_DENIED:
        CopyText(reason, sizeof reason, "access denied");
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        CopyText(reason, sizeof reason, "gone");
        break;
    case ERROR_CANT_ACCESS_FILE:
        CopyText(reason, sizeof reason, "a link, not followed");
        break;
    default:
        snprintf(reason, sizeof reason, "error %lu", static_cast<unsigned long>(error));
        break;
    }
    FrontEndNotChecked(path, reason);
}

} // namespace

int CheckTrojanFile(const char* detectionName, const char* path)
{
    // Second pass over a running trojan's image, after its process was ended.
    if (ScanState.forcedAction != 0 && FrontEndAttached()) {
        ActionMode = ScanState.forcedAction;
        Finding ended;
        ended.place = FindingPlace::kMemory;
        ended.detectionName = kTrojanReportName;
        ended.action = FindingAction::kRemove;
        ReportFinding(ended);
        Sleep(kForcedActionWaitMs);
        CheckedFile file;
        DWORD error = 0;
        const bool deleting = ActionMode == kActionDelete || ActionMode == kActionDeleteToo;
        if (deleting && RemovalByHandleAvailable()) {
            // Whatever stands at the name now is matched again before it goes.
            if (!file.Open(path, &error) || file.Match() < 0) {
                file.Close();
                ReportShownNotRemoved("the file could not be matched again");
                return 0;
            }
        } else if (deleting) {
            file.Open(path, &error); // read for a copy; Windows 9x removes by the name
        }
        ActOnInfected(path, detectionName, file);
        return 0;
    }

    if (ScanState.filesInfected == 0)
        memset(ScanState.autoStartValueName, 0, kAutoStartNameClearedBytes);

    if (!LengthCanMatch())
        return 0;

    CheckedFile file;
    DWORD openError = 0;
    if (!file.Open(path, &openError)) {
        // The memory stage's images are walked again in the file stage.
        if (!ScanState.memoryStageMode)
            ReportNotChecked(path, openError);
        return 0;
    }
    memset(ScanState.currentFilePath, 0, sizeof ScanState.currentFilePath);
    CopyText(ScanState.currentFilePath, sizeof ScanState.currentFilePath, path);

    const int record = file.Match();
    if (record < 0) {
        file.Close();
        ScanState.currentFilePath[0] = '\0';
        return 0;
    }

    // The first match is the only one. The file stays open until it is
    // acted on: it is removed through this handle.
    const char* name = DetectionTable[record].name;
    ++ScanState.filesInfected;
    if (ScanState.memoryStageMode)
        file.Close(); // the memory stage decides what follows
    RepairAutoStart(name);
    CopyText(ScanState.detectedName, sizeof ScanState.detectedName, name);
    CopyText(StatusText, sizeof StatusText, path);
    if (ScanState.memoryStageMode) {
        ScanState.lastCheckInfected = 1;
    } else {
        ActOnInfected(path, name, file);
    }
    ScanState.currentFilePath[0] = '\0';
    return 1;
}
