// The directory walker: every entry shown as the status, every file handed
// to the checks of the handler table.
#pragma once
#include <windows.h>

// Walks one UTF-8 pattern ("C:\*.*", "C:\dir\*.*", or one file path in
// memory-stage mode) of any length; handlers receive UTF-8 paths. Returns 0
// after a stop request, -1 when a path cannot be formed, otherwise
// ScanState.filesScanned.
int WalkDirectory(const char* pattern);

// Reparse tags: the name-surrogate bit marks links, junctions and mount
// points; tags up to 2 are reserved, never a real tag.
constexpr DWORD kReparseTagNameSurrogate = 0x20000000;
constexpr DWORD kReparseTagReservedRange = 2;

// True for a folder entry the walker descends into: not "." or "..", and not
// a link of any kind (a folder whose reparse tag is no name surrogate holds
// real files and is walked).
bool IsWalkedSubfolder(const WIN32_FIND_DATAA& data);
bool IsWalkedSubfolder(const WIN32_FIND_DATAW& data);
