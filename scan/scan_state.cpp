/*
 * Holds the shared scan state and the report buffers, formatting result lines and statuses into
 * them before handing them to the current front end.
 */
#include "scan/scan_state.h"

#include "detect/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

ScanStateData ScanState;
int ActionMode;
char ResultLine[kResultLineSize];
char StatusText[kStatusTextSize];

void ReportResultLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // An overlong line is cut to fit ResultLine.
    vsnprintf(ResultLine, sizeof ResultLine, format, args);
    va_end(args);
    FrontEndSummaryLine(ResultLine);
}

void ReportFinding(const Finding& finding) { FrontEndFinding(finding); }

void ReportStatus(const char* text)
{
    CopyText(StatusText, sizeof StatusText, text);
    FrontEndStatus(StatusText, kStatusNow);
}
