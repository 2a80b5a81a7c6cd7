#include "scan/front_end.h"

#include "scan/scan_state.h"

namespace {

// Outside a scan nothing is shown and nothing is asked: the scan layer knows
// no window of its own.
class QuietFrontEnd final : public FrontEnd {
public:
    void finding(const Finding&) override {}
    void summaryLine(const char*) override {}
    void status(const char*, StatusPace) override {}
    void statusSettled() override {}
    int ask(FrontEndQuestion, const char*, const char*, UINT) override { return -1; }
    void notice(const char*, const char*) override {}
    bool poll(bool) override { return ScanState.stopRequested != 0; }
    bool attached() override { return false; }
};

QuietFrontEnd g_quietFrontEnd;
FrontEnd* g_frontEnd = &g_quietFrontEnd;

} // namespace

FrontEndScope::FrontEndScope(FrontEnd& frontEnd) : previous_(g_frontEnd) { g_frontEnd = &frontEnd; }

FrontEndScope::~FrontEndScope() { g_frontEnd = previous_; }

FrontEnd& CurrentFrontEnd() { return *g_frontEnd; }
