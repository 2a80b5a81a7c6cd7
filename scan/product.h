// The names the program shows, in one place: the window title (by which a
// second copy also finds the first) and the name its reports give the family.
#pragma once

constexpr char kProductCaption[] = "Scourix Ver 1.0";
// The family's name (SCX_TROJAN_REPORT_NAME, kTrojanReportName) is the
// result lines' own.
#include "detect/result_lines.h"
