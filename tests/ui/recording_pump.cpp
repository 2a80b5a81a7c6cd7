// Linked into scan tests that queue keys and window messages: their
// recording front end pumps as the dialog's does.
#include "tests/support/recording_front_end.h"
#include "ui/scan_pump.h"

namespace {

const bool g_installed = (scx::test::RecordingFrontEnd::UsePump(PumpWhenDue), true);

} // namespace
