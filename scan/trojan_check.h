// The check of one file against the detection records, and the table of
// checks the walker runs on each file.
#pragma once

struct VirusHandler {
    const char* detectionName;
    int (*check)(const char* detectionName, const char* path);
};
// Ends with an entry whose detectionName is null.
extern const VirusHandler HandlerTable[];

// 1 when a detection record matched the file (and acts on it by ActionMode).
int CheckTrojanFile(const char* detectionName, const char* path);
