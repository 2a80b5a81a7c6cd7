/*
 * Parses the rescue scanner's command line with getopt_long into RescueOptions, checks which
 * options may go together, and hands over to RunRescueRestore or RunRescueScan, returning their
 * exit status. Each accepted option is also copied, as typed, into commandLine for the log's
 * header. A usage error prints its reason and a pointer to --help and returns kExitUsage; --help
 * and --version print their text and return at once.
 */
#include "rescue/rescue.h"

#include "detect/exit_codes.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef SCX_VERSION_TEXT
#define SCX_VERSION_TEXT "1.0.0.0"
#endif

namespace {

const char kUsage[] =
    "Usage: scourix-rescue [OPTION]... ROOT...\n"
    "       scourix-rescue --restore SHA256 --quarantine DIR ROOT\n"
    "Check every file under each ROOT (a mounted Windows volume, any folder, or a\n"
    "single file) for the Vexmor trojan. Without an action, infected files are only\n"
    "reported. No one-letter option removes or moves anything.\n"
    "\n"
    "  -r, --recursive          accepted for habit's sake: the walk is always recursive\n"
    "      --remove             delete infected files, and what starts them in the\n"
    "                           offline registry: the machine's and each user's\n"
    "                           auto-start values, the trojan's service registrations\n"
    "      --quarantine=DIR     keep a copy of each infected file in DIR (the console\n"
    "                           program's /B format), then remove it as --remove does\n"
    "      --copy=DIR           keep a copy of each infected file in DIR; remove nothing\n"
    "      --restore=SHA256     put the copy kept under SHA256 (with --quarantine)\n"
    "                           back at its place below ROOT; no scan\n"
    "  -d, --drive=X:           the Windows drive ROOT stands for (default C:)\n"
    "      --exclude=GLOB       do not check files matching GLOB (a name, or with a\n"
    "                           backslash a whole Windows path; any letter case)\n"
    "      --exclude-dir=GLOB   do not enter folders matching GLOB (the same way)\n"
    "      --file-list=FILE     also check each ROOT named in FILE, one a line\n"
    "                           ('-': standard input)\n"
    "  -i, --infected           leave out the report's lines that say nothing was found\n"
    "      --no-summary         no statistics and no summary: findings only\n"
    "      --log=FILE           append the report to FILE, after a header (start time\n"
    "                           in UTC, version, ROOTs, options)\n"
    "      --json               one JSON object per finding and a summary object\n"
    "      --cross-filesystems  also enter folders on other file systems\n"
    "  -h, --help               show this help and exit\n"
    "  -V, --version            show the version and exit\n"
    "\n"
    "Exit status: 0 nothing found, 1 found and all removed, 2 found and not all\n"
    "removed, 4 usage error, 5 the scan could not run, 6 incomplete: some files were\n"
    "not checked, 7 stopped before its end, 8 the report could not be written.\n";

int Usage(const char* why)
{
    if (why)
        fprintf(stderr, "scourix-rescue: %s\n", why);
    fputs("Try 'scourix-rescue --help' for more information.\n", stderr);
    return kExitUsage;
}

// What --help and --version print: an error when it cannot be written.
int Print(const char* text)
{
    fputs(text, stdout);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "scourix-rescue: standard output cannot be written: %s\n", strerror(errno));
        return kExitOutputFailed;
    }
    return kExitClean;
}

} // namespace

int main(int argc, char** argv)
{
    // Long-only options take values from 256 up, above any character a short option returns, so
    // they never collide with 'r', 'i', 'd', 'h' or 'V'.
    enum {
        kRestore = 256, kJson, kCross, kRemove, kQuarantine, kCopy, kNoSummary, kLog, kExclude, kExcludeDir,
        kFileList,
    };
    static const option longOptions[] = {
        {"recursive", no_argument, nullptr, 'r'},
        {"remove", no_argument, nullptr, kRemove},
        {"quarantine", required_argument, nullptr, kQuarantine},
        {"copy", required_argument, nullptr, kCopy},
        {"restore", required_argument, nullptr, kRestore},
        {"drive", required_argument, nullptr, 'd'},
        {"exclude", required_argument, nullptr, kExclude},
        {"exclude-dir", required_argument, nullptr, kExcludeDir},
        {"file-list", required_argument, nullptr, kFileList},
        {"infected", no_argument, nullptr, 'i'},
        {"no-summary", no_argument, nullptr, kNoSummary},
        {"log", required_argument, nullptr, kLog},
        {"json", no_argument, nullptr, kJson},
        {"cross-filesystems", no_argument, nullptr, kCross},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    RescueOptions options;
    // With opterr at 0 getopt prints nothing itself, and the leading ':' in the option string
    // makes a missing argument come back as ':' rather than '?', so the two cases below can give
    // different messages.
    opterr = 0;
    int c;
    int index = -1;
    while ((index = -1, c = getopt_long(argc, argv, ":rid:hV", longOptions, &index)) != -1) {
        if (c != '?' && c != ':') {
            // The log's header: each option as given, its argument with it.
            const int last = optind - 1;
            // An argument given as a separate word is argv[last] itself, so the option before it
            // is taken too. Example: for "scourix-rescue --log out.txt C:", optind is 3 after the
            // option, last is 2 and argv[2] is optarg, so first is 1 and "--log out.txt" is
            // recorded. For "--log=out.txt" or "-dC:", optarg points inside argv[last], so only
            // that one word is recorded. k > 0 keeps the program name out.
            const int first = optarg && last > 1 && argv[last] == optarg ? last - 1 : last;
            for (int k = first; k <= last && k > 0; ++k)
                options.commandLine += (options.commandLine.empty() ? "" : " ") + std::string(argv[k]);
        }
        switch (c) {
        case 'r':
            break; // the walk is always recursive; never an action
        case kRemove:
            options.remove = true;
            break;
        case kQuarantine:
            options.quarantine = optarg;
            if (options.quarantine.empty())
                return Usage("--quarantine needs a folder");
            break;
        case kCopy:
            options.copyTo = optarg;
            if (options.copyTo.empty())
                return Usage("--copy needs a folder");
            break;
        case kRestore:
            options.restoreSha256 = optarg;
            break;
        case 'd':
            // Exactly a letter and a colon: "c:" is stored as "C:", while "C", "C:\" or "1:" are
            // refused.
            if (strlen(optarg) != 2 || !isalpha(static_cast<unsigned char>(optarg[0])) || optarg[1] != ':')
                return Usage("--drive takes a drive letter and a colon, e.g. C:");
            options.drive = optarg;
            options.drive[0] = static_cast<char>(toupper(static_cast<unsigned char>(optarg[0])));
            break;
        case kExclude:
        case kExcludeDir: {
            // Either separator may be typed; Windows paths have backslashes.
            std::string glob = optarg;
            for (char& ch : glob)
                if (ch == '/')
                    ch = '\\';
            if (glob.empty())
                return Usage(c == kExclude ? "--exclude needs a pattern" : "--exclude-dir needs a pattern");
            (c == kExclude ? options.exclude : options.excludeDir).push_back(glob);
            break;
        }
        case kFileList:
            options.fileList = optarg;
            if (options.fileList.empty())
                return Usage("--file-list needs a file");
            break;
        case 'i':
            options.infectedOnly = true;
            break;
        case kNoSummary:
            options.noSummary = true;
            break;
        case kLog:
            options.log = optarg;
            if (options.log.empty())
                return Usage("--log needs a file");
            break;
        case kJson:
            options.json = true;
            break;
        case kCross:
            options.crossFilesystems = true;
            break;
        case 'h':
            return Print(kUsage);
        case 'V':
            return Print("scourix-rescue " SCX_VERSION_TEXT "\n"
                         "Copyright (C) 2009, 2026 Tessaro. All rights reserved.\n");
        case ':': {
            // Named as typed: a long option by its long name.
            std::string name;
            // The option is named the way it was typed: a missing argument leaves argv[optind - 1]
            // at the option itself. "-d" with nothing after it reports "-d", "--drive" reports
            // "--drive", and a long-only option such as --log is matched through its value of 256
            // or more.
            for (const option* o = longOptions; o->name; ++o)
                if (o->val == optopt && (optopt >= 256 || strncmp(argv[optind - 1], "--", 2) == 0))
                    name = std::string("--") + o->name;
            if (name.empty())
                name = std::string("-") + char(optopt);
            fprintf(stderr, "scourix-rescue: option %s needs an argument\n", ShownText(name).c_str());
            return Usage(nullptr);
        }
        default:
            // For an unknown short letter, optopt holds that letter and only "-x" is shown.
            // Otherwise, such as an unknown or ambiguous long name or an argument given to --json,
            // the whole argument is shown. ShownText escapes control characters, so a typed
            // argument cannot drive the terminal.
            if (optopt && optopt < 256)
                fprintf(stderr, "scourix-rescue: unknown or incomplete option %s\n",
                        ShownText(std::string("-") + char(optopt)).c_str());
            else
                fprintf(stderr, "scourix-rescue: unknown or incomplete option %s\n",
                        ShownText(argv[optind - 1]).c_str());
            return Usage(nullptr);
        }
    }
    // The words getopt_long left as non-options are the ROOTs, wherever they stood among the
    // options.
    for (int k = optind; k < argc; ++k)
        options.roots.push_back(argv[k]);
    // A restore scans nothing: it needs the quarantine folder it reads from and exactly one ROOT,
    // and it refuses options that belong only to a scan.
    if (!options.restoreSha256.empty()) {
        if (options.quarantine.empty())
            return Usage("--restore needs --quarantine DIR");
        if (options.roots.size() != 1 || !options.fileList.empty())
            return Usage("--restore takes one ROOT");
        if (options.remove || options.json || !options.copyTo.empty())
            return Usage("--restore goes with --quarantine, --drive and ROOT only");
        // RunRescueRestore reads options.root, not roots, so the single ROOT is moved there.
        options.root = options.roots[0];
        return RunRescueRestore(options);
    }
    // A --file-list alone is enough, since its lines supply the ROOTs while the scan runs.
    if (options.roots.empty() && options.fileList.empty())
        return Usage("ROOT is missing");
    // --copy promises to remove nothing, so it cannot be combined with --remove or with
    // --quarantine, which also removes.
    if (!options.copyTo.empty() && (options.remove || !options.quarantine.empty()))
        return Usage("--copy keeps copies and removes nothing; use --quarantine to keep and remove");
    return RunRescueScan(options);
}
