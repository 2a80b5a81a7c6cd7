// The memory stage: the running processes checked by their image files,
// the infected ones ended, their services stopped and their files removed.
#pragma once
#include <windows.h>

// True when the program must end right after it, with no walk and no
// statistics (NT family, trojan found in memory).
bool RunMemoryScan();

void ScanProcessesToolhelp();
short ScanProcessesPsapi();

// 1 when the processes running from path were dealt with (or no method
// applies), 0 on failure ("Could not kill process" shown). On the NT family
// a process is ended only when its image is the file image is open on;
// Windows 9x compares the path's file name (image may be invalid there).
int KillProcessByImage(const char* path, HANDLE image);
