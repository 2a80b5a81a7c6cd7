#include "scan/memory_stage.h"

#include "platform/platform_probe.h"
#include "scan/scan_state.h"

MemoryStageEnd RunMemoryScan()
{
    int platform = GetPlatformCode();
    MemoryStageEnd end = kMemoryNothingRunning;
    ScanState.memoryStageMode = 1;
    if (platform == kPlatform9x) {
        // This family's method stops no service, so it never needs the
        // restart that ends the program after the stage.
        end = ScanProcessesToolhelp();
    } else if (platform == kPlatformNt) {
        end = ScanProcessesPsapi();
    }
    ScanState.memoryStageMode = 0;
    return end;
}
