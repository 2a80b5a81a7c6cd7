#include "scan/memory_stage.h"

#include "platform/file_removal.h"
#include "platform/long_path.h"
#include "platform/platform_probe.h"
#include "platform/process_kill.h"
#include "scan/front_end.h"

int KillProcessByImage(const char* path, HANDLE image)
{
    int result;
    switch (GetPlatformCode()) {
    case kPlatform9x: {
        // Toolhelp names images in the code page; the path is UTF-8.
        char ansiPath[MAX_PATH];
        result = Utf8ToAnsiPath(path, ansiPath, sizeof ansiPath) ? KillByExeNameToolhelp(ansiPath) : 0;
        break;
    }
    case kPlatformNt: {
        // Only a process whose image is the very file matched is ended.
        FileIdentity id;
        const bool known = IdentityOf(image, &id);
        if (GetNtVersionCode() == 6)
            return known && KillByImagePsapi(id) ? 1 : 0; // never a message on this branch
        result = known ? KillByNamePerfData(path, id) : 0;
        break;
    }
    default:
        return 1;
    }
    if (result == 0) {
        FrontEndNotice("Could not kill process", path);
        return 0;
    }
    return 1;
}
