// What a scan found and did, as data, and the one wording of every line the
// programs write about it: the dialog's list, the console program's report
// and the rescue scanner's output all format from these. Free of
// <windows.h>.
#pragma once
#include <cstddef>

// The family's name in the memory stage's and the registry's result lines;
// a macro too, so that sentences naming it are joined at compile time.
#define SCX_TROJAN_REPORT_NAME "W32/Vexmor.Trojan"
constexpr char kTrojanReportName[] = SCX_TROJAN_REPORT_NAME;

enum class FindingPlace {
    kFile,     // path names the file
    kRegistry, // an auto-start value; path is unused
    kMemory,   // a running copy; path is unused
};

enum class FindingAction { kRemove, kRename, kLeave };

enum class FindingOutcome { kDone, kFailed };

// Which check found it: the mail-attachment signature's lines have wordings
// of their own.
enum class FindingCheck { kRecord, kMailSignature };

struct Finding {
    FindingPlace place = FindingPlace::kFile;
    // UTF-8, exactly as the scan met it (kFile).
    const char* path = nullptr;
    const char* detectionName = nullptr;
    FindingAction action = FindingAction::kLeave;
    FindingOutcome outcome = FindingOutcome::kDone;
    FindingCheck check = FindingCheck::kRecord;
    // Why a failed action failed, in a few words; null when nothing is known.
    const char* reason = nullptr;
};

// The words after the detection name: "removed", "Unable to remove", ...
const char* FindingOutcomeText(const Finding& finding);

// The finding's result line into out (size bytes, terminated, cut to fit).
// Returns the length the whole line needs, excluding the terminator.
size_t FormatFindingLine(const Finding& finding, char* out, size_t size);

// How a scan ended, as the reports' "End:" line says it.
constexpr char kScanCompletedText[] = "Scanning completed";
constexpr char kScanTerminatedText[] = "Scanning terminated";
inline const char* ScanEndText(bool stopped) { return stopped ? kScanTerminatedText : kScanCompletedText; }

// "End: <how>" and "Exit code: <n> (<meaning>)"; same contract as
// FormatFindingLine.
size_t FormatEndLine(const char* howItEnded, char* out, size_t size);
size_t FormatExitCodeLine(int code, char* out, size_t size);

// Fits the UTF-8 source into maxLength characters (at most 100), never
// splitting one, by putting dots in its middle; destination holds
// maxLength * 4 + 1 bytes (maxLength + 1 for ASCII text).
void ShortenPathForDisplay(const char* source, char* destination, short maxLength);
