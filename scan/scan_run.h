// The whole scan: the memory stage, the walks, the statistics and the
// restart question.
#pragma once
#include "scan/front_end.h"

enum ScanEnd : int {
    kScanFinished = 1,
    // A running copy of the trojan survived and only a restart ends it: the
    // statistics, the status below and the found-in-memory question came
    // right after the memory stage, no walk ran, and the front end ends the
    // program now.
    kScanEndAfterMemoryStage = 2,
};

constexpr char kStillRunningStatus[] = "Scanning stopped: restart needed";

// Reports to frontEnd for its whole duration.
ScanEnd RunScan(FrontEnd& frontEnd);
