#include "ui/scan_pump.h"

#include "scan/front_end.h"
#include "scan/product.h"
#include "scan/scan_state.h"

namespace {

constexpr WPARAM kEscapeKey = 27;

} // namespace

void PumpScanMessage()
{
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        return;
    // Only the key going down: its release, or any message whose wParam
    // merely holds 27 (mouse-key flags, a handle), would ask again.
    if (msg.message == WM_KEYDOWN && msg.wParam == kEscapeKey) {
        // The question must not stand over a label that lags behind the walk.
        FrontEndStatusSettled();
        if (FrontEndAsk(kQuestionStopScan, "Terminate the Scan now?", kProductCaption, MB_YESNO | MB_ICONQUESTION) != IDNO)
            ScanState.stopRequested = 1;
        return;
    }
    if (msg.message == WM_QUIT || msg.message == WM_DESTROY) {
        ScanState.stopRequested = 1;
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

bool PumpWhenDue(bool refreshNow, DWORD& lastRefresh, bool& refreshedOnce)
{
    if (refreshNow || !refreshedOnce || GetTickCount() - lastRefresh >= kRefreshIntervalMs) {
        MSG peek;
        for (int i = 0; i < kMessagesPerRefresh && !ScanState.stopRequested; ++i) {
            if (!PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE))
                break;
            PumpScanMessage();
        }
        // Counted from the end of the pump: a long question must not make
        // the next entry pump again at once.
        lastRefresh = GetTickCount();
        refreshedOnce = true;
    }
    return ScanState.stopRequested != 0;
}
