// The one wording of a finding's line, which the dialog, the console report
// and the rescue scanner all show.
#include "detect/exit_codes.h"
#include "detect/result_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Line formats into a 512-byte buffer and checks that the returned length equals what actually
// landed there. Each wording case therefore also proves that, when nothing is cut, the count is
// the whole line's length. A line of 512 characters or more would be cut and fail that check.
std::string Line(const Finding& finding)
{
    char out[512];
    const size_t needed = FormatFindingLine(finding, out, sizeof out);
    EXPECT_EQ(strlen(out), needed);
    return out;
}

// check defaults to the record check, so only the mail cases that pass kMail get the mail
// signature's own words.
Finding Make(FindingPlace place, const char* path, const char* name, FindingAction action, FindingOutcome outcome,
             FindingCheck check = FindingCheck::kRecord)
{
    Finding f;
    f.place = place;
    f.path = path;
    f.detectionName = name;
    f.action = action;
    f.outcome = outcome;
    f.check = check;
    return f;
}

// name becomes each test's suffix through the instantiation lambda, so every case needs a distinct
// name.
struct WordingCase {
    const char* name;
    Finding finding;
    const char* line;
};

class FindingWording : public ::testing::TestWithParam<WordingCase> {};

TEST_P(FindingWording, IsTheLineTheProgramsHaveAlwaysShown)
{
    EXPECT_EQ(GetParam().line, Line(GetParam().finding));
}

constexpr auto kFile = FindingPlace::kFile;
constexpr auto kRemove = FindingAction::kRemove;
constexpr auto kRename = FindingAction::kRename;
constexpr auto kLeave = FindingAction::kLeave;
constexpr auto kDone = FindingOutcome::kDone;
constexpr auto kFailed = FindingOutcome::kFailed;
constexpr auto kMail = FindingCheck::kMailSignature;
const char kName[] = "W32/Vexmor.Bc.Trojan";

// A file line is the path, five spaces, the name, one space, then the action word. So
// MissingTexts, with both texts null, gives 0 + 5 + 0 + 1 = 6 spaces before "removed". Registry
// and memory lines put a fixed place word where the path goes, and the memory one has four spaces,
// not five. kTrojanReportName shows as "W32/Vexmor.Trojan" in those lines.
const WordingCase kWordingCases[] = {
    {"Removed", Make(kFile, "C:\\a.exe", kName, kRemove, kDone), "C:\\a.exe     W32/Vexmor.Bc.Trojan removed"},
    {"NotRemoved", Make(kFile, "C:\\a.exe", kName, kRemove, kFailed),
     "C:\\a.exe     W32/Vexmor.Bc.Trojan Unable to remove"},
    {"Renamed", Make(kFile, "C:\\a.exe", kName, kRename, kDone), "C:\\a.exe     W32/Vexmor.Bc.Trojan renamed"},
    {"NotRenamed", Make(kFile, "C:\\a.exe", kName, kRename, kFailed),
     "C:\\a.exe     W32/Vexmor.Bc.Trojan Rename failed"},
    {"Left", Make(kFile, "C:\\a.exe", kName, kLeave, kDone),
     "C:\\a.exe     W32/Vexmor.Bc.Trojan not disinfected as per user's selection"},
    // The mail signature's lines keep their own words.
    {"MailRemoved", Make(kFile, "C:\\m.uue", "W32/Nyxem.Worm", kRemove, kDone, kMail),
     "C:\\m.uue     W32/Nyxem.Worm removed"},
    {"MailNotRemoved", Make(kFile, "C:\\m.uue", "W32/Nyxem.Worm", kRemove, kFailed, kMail),
     "C:\\m.uue     W32/Nyxem.Worm Remove failed"},
    {"MailLeft", Make(kFile, "C:\\m.uue", "W32/Nyxem.Worm", kLeave, kDone, kMail),
     "C:\\m.uue     W32/Nyxem.Worm Not Disinfected As Per User's Selection"},
    {"Registry", Make(FindingPlace::kRegistry, nullptr, kTrojanReportName, kRemove, kDone),
     "System Registry     W32/Vexmor.Trojan removed"},
    {"Memory", Make(FindingPlace::kMemory, nullptr, kTrojanReportName, kRemove, kDone),
     "System Memory    W32/Vexmor.Trojan removed"},
    // A name is shown exactly, whatever its script.
    {"CyrillicPath", Make(kFile, "C:\\\xd0\xb2\xd0\xb8\xd1\x80\xd1\x83\xd1\x81.exe", kName, kRemove, kDone),
     "C:\\\xd0\xb2\xd0\xb8\xd1\x80\xd1\x83\xd1\x81.exe     W32/Vexmor.Bc.Trojan removed"},
    {"MissingTexts", Make(kFile, nullptr, nullptr, kRemove, kDone), "      removed"},
};

INSTANTIATE_TEST_SUITE_P(Findings, FindingWording, ::testing::ValuesIn(kWordingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Prints the same finding into 8 bytes, which keeps 7 characters and a terminator. A null buffer
// of size 0 still yields the full length, so a caller can size its buffer with a first call.
TEST(FindingLine, IsCutToTheBufferAndTellsTheWholeLength)
{
    const Finding f = Make(kFile, "C:\\a.exe", kName, kRemove, kDone);
    const std::string whole = Line(f);
    char small[8];
    // Filling with '#' first means a missing terminator cannot pass by chance on a buffer that
    // happens to hold zeros.
    memset(small, '#', sizeof small);
    EXPECT_EQ(whole.size(), FormatFindingLine(f, small, sizeof small));
    EXPECT_EQ(whole.substr(0, sizeof small - 1), std::string(small));
    EXPECT_EQ(whole.size(), FormatFindingLine(f, nullptr, 0));
}

// ScanEndText(false) reads "completed" and ScanEndText(true) reads "terminated". The exit-code
// line is "Exit code: N (meaning)", and kExitAllRemoved prints as 1.
TEST(ReportEnd, EndAndExitCodeLines)
{
    char out[200];
    FormatEndLine(ScanEndText(false), out, sizeof out);
    EXPECT_STREQ("End: Scanning completed", out);
    FormatEndLine(ScanEndText(true), out, sizeof out);
    EXPECT_STREQ("End: Scanning terminated", out);
    FormatExitCodeLine(kExitAllRemoved, out, sizeof out);
    EXPECT_EQ(std::string("Exit code: 1 (") + ExitCodeMeaning(kExitAllRemoved) + ")", out);
}

} // namespace
