// Command line of the console program and the exit codes it promises.
#pragma once
#include <windows.h>

#include "detect/exit_codes.h"

struct CliOptions {
    bool quiet = false;        // /Q
    bool detectOnly = false;   // /N
    bool allowRestart = false; // /R
    bool help = false;         // /?
    bool msiCodes = false;     // /MSICODES: exit with the codes deployment tools know
    char folder[MAX_PATH] = {};     // /F:folder, as given
    char reportPath[MAX_PATH] = {}; // /L:file, as given
    char backupFolder[MAX_PATH] = {}; // /B:folder: keep a copy of each file before removing it
    char restoreSha256[80] = {};      // /RESTORE:sha256 (with /B): put a kept file back; no scan
    char listFolder[MAX_PATH] = {};   // /LIST:folder: print that quarantine's manifest; no scan
    char jsonPath[MAX_PATH] = {};     // /J:file: the run as JSON Lines
    char error[160] = {};           // why the command line was refused
};

// Parses the switches (argv[1..]). False with options.error set on a usage
// error. Switches are case-insensitive and start with '/' or '-'.
bool ParseCliOptions(int argc, const char* const* argv, CliOptions& options);

// The switches as one line for the report, e.g. "/Q /F:C:\data": room for
// every switch with the longest values.
constexpr size_t kSwitchesChars = 3 * MAX_PATH + 32;
void FormatSwitches(const CliOptions& options, char* out, size_t size);

extern const char kCliUsage[];

// The deployment tools' code for one of ours: 0 for clean or cleaned, 3010
// for a restart needed, 1641 once this run asked for it (/R), and 1603 for
// everything else.
constexpr int kMsiSuccess = 0;
constexpr int kMsiRestartNeeded = 3010;
constexpr int kMsiRestartStarted = 1641;
constexpr int kMsiFailure = 1603;
int MsiCodeFor(int exitCode, bool restartStarted);
// /MSICODES anywhere among the arguments, so that even a refused command line
// ends with a code the tool understands.
bool AsksForMsiCodes(int argc, const char* const* argv);
