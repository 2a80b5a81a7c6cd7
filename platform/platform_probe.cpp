/*
 * Asks GetVersionExA on every call, with nothing cached, and turns the platform id or the NT major
 * version into the small codes the header declares.
 */
#include "platform/platform_probe.h"

#include <windows.h>

static bool QueryVersion(OSVERSIONINFOA* info)
{
    ZeroMemory(info, sizeof *info);
    info->dwOSVersionInfoSize = sizeof *info; // 148
    return GetVersionExA(info) != 0;
}

int GetPlatformCode()
{
    OSVERSIONINFOA info;
    if (!QueryVersion(&info))
        return kPlatformUnknown;
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        return kPlatform9x;
    case VER_PLATFORM_WIN32_NT:
        return kPlatformNt;
    default:
        return kPlatformOther;
    }
}

int GetNtVersionCode()
{
    OSVERSIONINFOA info;
    // A failed query and a 9x platform both give 0, like NT 6 and later.
    if (!QueryVersion(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    if (info.dwMajorVersion <= 4)
        return 5;
    if (info.dwMajorVersion == 5)
        return 6;
    return 0;
}
