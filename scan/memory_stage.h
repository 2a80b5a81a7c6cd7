// The memory stage: the running processes checked by their image files,
// the infected ones ended, their services stopped and their files removed.
#pragma once
#include <windows.h>

class ProcessList;

// What the stage leaves behind, judged over every process it inspected, so
// that the order of the process list never changes it. Later values weigh
// more: a stage's end is the heaviest of its processes'.
enum MemoryStageEnd : int {
    kMemoryNothingRunning = 0, // no running image was found infected
    kMemoryAllEnded = 1,       // every infected process was ended and its image acted on
    // An infected process runs on (left by the action mode, or not ended):
    // the file stage meets its image again.
    kMemoryStillRunning = 2,
    // An infected process survived and its service could not be stopped:
    // only a restart ends it, and the program ends after the stage.
    kMemoryRestartNeeded = 3,
};

MemoryStageEnd RunMemoryScan();

MemoryStageEnd ScanProcessesToolhelp();
MemoryStageEnd ScanProcessesPsapi();
// The inspection half of each method, over a list already made.
MemoryStageEnd InspectProcessesToolhelp(const ProcessList& list);
MemoryStageEnd InspectProcessesPsapi(const ProcessList& list);

// 1 when the processes running from path were dealt with (or no method
// applies), 0 on failure ("Could not kill process" shown). On the NT family
// a process is ended only when its image is the file image is open on;
// Windows 9x compares the path's file name (image may be invalid there).
int KillProcessByImage(const char* path, HANDLE image);
