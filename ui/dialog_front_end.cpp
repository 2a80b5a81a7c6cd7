#include "ui/dialog_front_end.h"

#include "detect/text.h"
#include "scan/scan_run.h"
#include "scan/scan_state.h"
#include "ui/scan_messages.h"
#include "ui/scan_pump.h"
#include "ui/show_message.h"

#include "detect/utf8.h"

namespace {

// The scan's UTF-8 text in the code page the window shows: a character the
// code page lacks becomes '?' (text that is not UTF-8 keeps its ASCII only).
// One buffer per kind of text, as a status may still be held while a line is
// sent. ANSI text never takes more bytes than its UTF-8 form.
const char* ForWindow(const char* text, int slot)
{
    static wchar_t wide[kResultLineSize];
    static char converted[2][kResultLineSize];
    if (!text)
        return nullptr;
    char* out = converted[slot];
    if (Utf8ToUtf16(text, wide, kResultLineSize) &&
        WideCharToMultiByte(CP_ACP, 0, wide, -1, out, int(kResultLineSize), nullptr, nullptr) > 0)
        return out;
    size_t n = 0;
    for (; text[n] != '\0' && n < kResultLineSize - 1; ++n)
        out[n] = static_cast<unsigned char>(text[n]) < 0x80 ? text[n] : '?';
    out[n] = '\0';
    return out;
}

class DialogFront final : public FrontEnd {
public:
    void finding(const Finding& finding) override
    {
        static char line[kResultLineSize];
        FormatFindingLine(finding, line, sizeof line);
        summaryLine(line);
    }
    void summaryLine(const char* text) override
    {
        // The label names the file a result line is about.
        statusSettled();
        Send(kResultLineMessage, 0, text);
    }
    void status(const char* text, StatusPace pace) override
    {
        // Most entries of a walk are never painted: an offered status within
        // the interval costs a copy, and the window hears of it only when the
        // interval has passed or the label must be settled.
        if (pace == kStatusOffered && shownOnce_ && !Due()) {
            CopyText(waiting_, sizeof waiting_, text);
            isWaiting_ = true;
            return;
        }
        Show(text);
    }
    void statusSettled() override
    {
        if (isWaiting_)
            Show(waiting_);
    }
    int ask(FrontEndQuestion, const char* text, const char* caption, UINT flags) override
    {
        // The box stops the scan until answered: the label must already name
        // the entry it stopped at, not the one before the last refresh.
        statusSettled();
        return ShowMessage(text, caption, flags);
    }
    void notice(const char* text, const char* caption) override
    {
        statusSettled();
        MessageBoxA(nullptr, text, caption, MB_OK);
    }
    bool poll(bool refreshNow) override
    {
        // A long check between two offers must not leave the label behind.
        if (isWaiting_ && Due())
            Show(waiting_);
        return PumpWhenDue(refreshNow, lastRefresh_, refreshedOnce_);
    }
    bool attached() override { return ScanState.mainWindow != nullptr; }

private:
    bool Due() const { return GetTickCount() - lastShown_ >= kRefreshIntervalMs; }
    void Show(const char* text)
    {
        isWaiting_ = false;
        shownOnce_ = true;
        lastShown_ = GetTickCount();
        Send(kStatusMessage, 0, text);
    }
    // The one place where text goes to the window.
    static void Send(UINT message, WPARAM wParam, const char* text)
    {
        const char* shown = ForWindow(text, message == kResultLineMessage ? 0 : 1);
        SendMessageA(ScanState.mainWindow, message, wParam, reinterpret_cast<LPARAM>(shown));
    }
    DWORD lastRefresh_ = 0;
    bool refreshedOnce_ = false;
    // The newest offered status not yet sent; the sender reuses its buffer.
    char waiting_[sizeof StatusText] = {};
    bool isWaiting_ = false;
    bool shownOnce_ = false;
    DWORD lastShown_ = 0;
};

DialogFront g_dialogFrontEnd;

} // namespace

FrontEnd& DialogFrontEnd() { return g_dialogFrontEnd; }

void RunDialogScan()
{
    // The statistics and the found-in-memory question have been shown; the
    // scan must not go on while the trojan runs.
    if (RunScan(g_dialogFrontEnd) == kScanEndAfterMemoryStage)
        ExitProcess(0);
}
