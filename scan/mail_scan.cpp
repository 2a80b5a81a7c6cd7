#include "scan/mail_scan.h"

#include "detect/rename_rule.h"
#include "detect/text.h"
#include "platform/file_removal.h"
#include "platform/handle_guard.h"
#include "scan/engine.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

// Name of the signature that matched last.
char g_matchedName[sizeof MailSignature.name + 1];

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
    const HANDLE handle = byHandle ? OpenMatchedFileAnsi(path, &openedFor)
                                   : CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    DescriptorGuard file(_open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY));
    if (!file.valid()) {
        CloseHandle(handle);
        return 0;
    }
    if (!MatchMailFile(file.get(), _filelength(file.get())))
        return 0;
    ++ScanState.filesInfected;
    CopyText(g_matchedName, sizeof g_matchedName, MailSignature.name);
    CopyText(ScanState.detectedName, sizeof ScanState.detectedName, g_matchedName);
    CopyText(StatusText, sizeof StatusText, path);

    switch (ActionMode) {
    case kActionDelete:
    case kActionDeleteToo: {
        bool removed = FrontEndMayRemove(path, g_matchedName, handle);
        if (byHandle) {
            removed = removed && openedFor == OpenedFor::kRemoval && DeleteByHandle(handle);
            file.Close();
        } else {
            file.Close();
            removed = removed && DeleteFileA(path);
        }
        if (removed) {
            ++ScanState.filesRemoved;
            ReportResultLine("%s     %s removed", path, g_matchedName);
        } else {
            ReportResultLine("%s     %s Remove failed", path, g_matchedName);
        }
        break;
    }
    case kActionRename: {
        file.Close();
        char renamed[MAX_PATH + 1];
        if (MakeRenamedPath(path, renamed, sizeof renamed) && MoveFileA(path, renamed))
            ReportResultLine("%s     %s renamed", path, g_matchedName);
        else
            ReportResultLine("%s     %s Rename failed", path, g_matchedName);
        break;
    }
    case kActionLeave:
        ReportResultLine("%s     %s Not Disinfected As Per User's Selection", StatusText,
                         ScanState.detectedName);
        break;
    default:
        break;
    }
    return 1;
}
