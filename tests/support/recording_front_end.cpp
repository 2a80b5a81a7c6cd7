/*
 * Implements the recording front end: each report from the scan is copied into its own list, and
 * results and statuses also go into one ordered event list. Meanwhile ask, poll and mayRemove
 * answer from whatever the test scripted, and every text is read only up to a bound.
 */
#include "tests/support/recording_front_end.h"

#include "scan/scan_state.h"

#include <cstring>

namespace scx::test {

// Shared by every instance; until UsePump sets it, poll pumps nothing.
RecordingFrontEnd::Pump RecordingFrontEnd::pump_ = nullptr;

namespace {
// Bounded: a missing terminator must show up as a failure, not a crash.
std::string Bounded(const char* text, size_t size) { return text ? std::string(text, strnlen(text, size)) : "(null)"; }
} // namespace

// Resets recordings and counters only: scripted answers, the stop poll, the hooks and the
// not-checked and not-scheduled lists stay as they were.
void RecordingFrontEnd::Clear()
{
    lines_.clear();
    statuses_.clear();
    events_.clear();
    findings_.clear();
    questions_.clear();
    notices_.clear();
    removalsAsked_.clear();
    settles_ = 0;
    polls_ = 0;
}

void RecordingFrontEnd::finding(const Finding& finding)
{
    findings_.push_back({finding.place, Bounded(finding.path, 4096), Bounded(finding.detectionName, 4096),
                         finding.action, finding.outcome, finding.check,
                         finding.reason ? finding.reason : ""});
    // The line is formatted into a static buffer and passed through summaryLine, so a finding also
    // shows up in lines and events as a result line.
    static char line[kResultLineSize];
    FormatFindingLine(finding, line, sizeof line);
    summaryLine(line);
}

void RecordingFrontEnd::summaryLine(const char* text)
{
    std::string line = Bounded(text, sizeof ResultLine);
    lines_.push_back(line);
    events_.push_back({true, line, kStatusNow});
}

void RecordingFrontEnd::status(const char* text, StatusPace pace)
{
    std::string shown = Bounded(text, sizeof StatusText);
    statuses_.push_back(shown);
    events_.push_back({false, shown, pace});
    if (onStatus_)
        onStatus_(shown);
}

int RecordingFrontEnd::ask(FrontEndQuestion which, const char* text, const char* caption, UINT flags)
{
    questions_.push_back({which, Bounded(text, 4096), Bounded(caption, 4096), flags});
    auto scripted = answers_.find(which);
    return scripted == answers_.end() ? -1 : scripted->second;
}

void RecordingFrontEnd::notice(const char* text, const char* caption)
{
    notices_.push_back({Bounded(text, 4096), Bounded(caption, 4096)});
}

bool RecordingFrontEnd::poll(bool refreshNow)
{
    // Counting first makes StopAtPoll(1) stop on the very first poll. The flag is the scan's
    // shared one, so a stop asked for elsewhere is returned as well.
    ++polls_;
    if (pump_)
        pump_(refreshNow, lastRefresh_, refreshedOnce_);
    if (stopAtPoll_ > 0 && polls_ >= stopAtPoll_)
        ScanState.stopRequested = 1;
    return ScanState.stopRequested != 0;
}

bool RecordingFrontEnd::mayRemove(const char* path, const char* detectionName, HANDLE)
{
    removalsAsked_.emplace_back(Bounded(path, 4096), Bounded(detectionName, 4096));
    return !decide_ || decide_(removalsAsked_.back().first, removalsAsked_.back().second);
}

} // namespace scx::test
