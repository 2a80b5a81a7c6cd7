// Ending the processes that run from a file, by the method each Windows
// family allows. Nothing here reports: callers decide what a failure means.
#pragma once
#include "platform/file_removal.h"

#include <windows.h>

// Windows 9x: Toolhelp snapshot entries whose image is the file.
int KillByExeNameToolhelp(const char* path);
// NT 4, Vista and later: the performance data's process instances named
// after the file, each ended only when its image is the file image names.
int KillByNamePerfData(const char* path, const FileIdentity& image);
// NT 5.x: PSAPI processes whose image is the file image names.
bool KillByImagePsapi(const FileIdentity& image);
