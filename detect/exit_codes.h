// The exit codes the scanning programs promise, and how a scan's end maps to
// one. Free of <windows.h>: the console program and the native rescue
// scanner share the table.
#pragma once

enum CliExitCode : int {
    kExitClean = 0,          // nothing found, every file checked
    kExitAllRemoved = 1,     // found, every infected file removed, every file checked
    kExitNotAllRemoved = 2,  // found, something left (detect only, failures, walk cut short)
    kExitRestartNeeded = 3,  // removal scheduled or trojan still running: restart
    kExitUsage = 4,          // bad command line (and /?)
    kExitCouldNotRun = 5,    // no scan ran to its end
    kExitIncomplete = 6,     // nothing left that was found, but some files were not checked
    kExitStopped = 7,        // stopped by the user before its end
    kExitOutputFailed = 8,   // the report or the output could not be written
};

struct ScanOutcome {
    int filesInfected;
    int filesRemoved;
    bool restartNeeded;        // removal scheduled, or the trojan kept running
    bool stopped;              // the scan was stopped before its end
    bool endedAfterMemoryStage;
    int filesNotChecked;       // listed but not checked: unreadable, too deep, vanished...
    bool somethingLeft;        // found, not in files: e.g. a registry value left
    bool outputFailed;         // the report could not be written whole
};

// The exit code for how a scan that ran ended (the console program's
// mapping: a stopped scan reads as could-not-run or not-all-removed).
int ExitCodeFor(const ScanOutcome& outcome);
// The whole table, as the rescue scanner applies it: an unwritten report,
// then a stop, then what was left, then files not checked; 0 and 1 only when
// every listed file was checked.
int FullExitCodeFor(const ScanOutcome& outcome);
// One line that says what the code means.
const char* ExitCodeMeaning(int code);
