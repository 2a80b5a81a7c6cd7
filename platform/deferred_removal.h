// Removal of a file at the next start of Windows, and the restart itself.
#pragma once
#include <cstddef>

// path: UTF-8. 1 when the removal was asked for. On the NT family only a
// file no other user can steer to another file is asked for: every folder
// of its path must pass RemovalPathTrusted. 0 otherwise, with why (UTF-8)
// set when given.
int ScheduleRemovalAtRestart(const char* path, char* why = nullptr, size_t whySize = 0);
bool AddWininitRename(const char* destination, const char* source);
int RestartWindows();
