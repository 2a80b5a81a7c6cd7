#include "detect/exit_codes.h"

namespace {

// What was found and what was checked, once the run reached its end.
int VerdictFor(const ScanOutcome& outcome)
{
    if (outcome.filesInfected > 0 && (outcome.filesRemoved < outcome.filesInfected || outcome.somethingLeft))
        return kExitNotAllRemoved;
    // An unchecked file may hold what was not found: neither clean nor cleaned.
    if (outcome.filesNotChecked > 0)
        return kExitIncomplete;
    if (outcome.somethingLeft)
        return kExitNotAllRemoved;
    return outcome.filesInfected > 0 ? kExitAllRemoved : kExitClean;
}

} // namespace

int ExitCodeFor(const ScanOutcome& outcome)
{
    if (outcome.outputFailed)
        return kExitOutputFailed;
    if (outcome.restartNeeded)
        return kExitRestartNeeded;
    // The file walk did not run (or was cut short): never report a clean or
    // fully cleaned machine.
    if (outcome.endedAfterMemoryStage)
        return kExitNotAllRemoved;
    if (outcome.stopped)
        return outcome.filesInfected > 0 ? kExitNotAllRemoved : kExitCouldNotRun;
    return VerdictFor(outcome);
}

int FullExitCodeFor(const ScanOutcome& outcome)
{
    if (outcome.outputFailed)
        return kExitOutputFailed;
    if (outcome.stopped)
        return kExitStopped;
    if (outcome.restartNeeded)
        return kExitRestartNeeded;
    if (outcome.endedAfterMemoryStage)
        return kExitNotAllRemoved;
    return VerdictFor(outcome);
}

const char* ExitCodeMeaning(int code)
{
    switch (code) {
    case kExitClean:
        return "nothing found";
    case kExitAllRemoved:
        return "found and all removed";
    case kExitNotAllRemoved:
        return "found and not all removed";
    case kExitRestartNeeded:
        return "removal scheduled, restart needed";
    case kExitUsage:
        return "usage error";
    case kExitCouldNotRun:
        return "the scan could not run";
    case kExitIncomplete:
        return "incomplete: some files were not checked";
    case kExitStopped:
        return "stopped before its end";
    case kExitOutputFailed:
        return "the report could not be written";
    default:
        return "unknown";
    }
}
