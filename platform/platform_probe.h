// Which Windows this is, as the methods that differ by family choose it.
#pragma once

enum PlatformCode : int {
    kPlatformUnknown = 0, // the version query failed
    kPlatformOther = 1,
    kPlatform9x = 4,      // Windows 95, 98, Me
    kPlatformNt = 5,      // the NT family
};

// One of PlatformCode.
int GetPlatformCode();
inline bool IsNtFamily() { return GetPlatformCode() == kPlatformNt; }
inline bool Is9xFamily() { return GetPlatformCode() == kPlatform9x; }
// 5 NT 4, 6 NT 5.x, 0 otherwise (NT 6 and later included).
int GetNtVersionCode();
