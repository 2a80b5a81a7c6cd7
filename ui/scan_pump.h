// The window's share of a scan: the messages of the scanning thread are
// handled between entries, paced like the label, and Escape asks whether to
// stop. Only a front end with a window pumps.
#pragma once
#include <windows.h>

// Messages handled at one refresh, so a flood cannot hold up the walk.
constexpr int kMessagesPerRefresh = 16;

// Removes and handles at most one queued message of this thread: Escape
// asks the current front end whether to stop, WM_QUIT and WM_DESTROY stop.
void PumpScanMessage();

// Pumps up to kMessagesPerRefresh messages when refreshNow is set, on the
// first call, or once kRefreshIntervalMs has passed since the last refresh
// (tick arithmetic, so the counter's wrap is harmless); then returns whether
// a stop was asked for. Each front end keeps its own clock.
bool PumpWhenDue(bool refreshNow, DWORD& lastRefresh, bool& refreshedOnce);
