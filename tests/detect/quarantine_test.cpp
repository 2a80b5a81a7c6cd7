// The quarantine's steps against a folder kept in memory, where each call can
// be made to fail: what stands in the folder afterwards is what a user finds.
#include "detect/quarantine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char kName[] = "W32/Vexmor.Bc.Trojan";
const char kPath[] = "C:\\data\\vexsvc.exe";

// Stands in for the folder and the file being kept, all in memory: every file is an entry in
// folder, keyed by name, and the public flags make chosen calls fail. Tests read the fields
// afterwards to see what a user would find in the folder.
class FakeFiles : public QuarantineFiles {
public:
    // An ordered map, so Names() lists files in key order; tests compare that list whole, which
    // also catches a temporary copy left behind.
    std::map<std::string, Bytes> folder;
    // The bytes of the file being kept. sourceRead is the read position; a test that expects
    // nothing read checks it is still 0.
    Bytes source;
    // Names whose opening fails as a held or denied file's would.
    std::vector<std::string> unreadable;
    // Each flag makes one call fail: failReplace makes ReplaceWithTemp refuse, and
    // failManifestWrite makes WriteManifest write half and fail. locked is true between Lock and
    // Unlock, and Keep checks it is false after every call.
    bool failReplace = false;
    bool failManifestWrite = false;
    bool locked = false;
    int tempsMade = 0;
    size_t sourceRead = 0;

    // Puts the read position back to the start, so the source can be read through more than once.
    bool RewindSource() override { return (sourceRead = 0), true; }
    bool SourceSize(uint64_t* size) override { return (*size = source.size()), true; }
    // Copies at most size bytes from sourceRead onward; at the end of the source *got is 0, which
    // is how the end shows.
    bool ReadSource(uint8_t* buffer, size_t size, size_t* got) override
    {
        *got = std::min(size, source.size() - sourceRead);
        memcpy(buffer, source.data() + sourceRead, *got);
        sourceRead += *got;
        return true;
    }
    // Each call gives a new name (scq1, scq2, ...) and creates an empty entry at once, so an
    // unfinished temporary copy shows in Names() until it is renamed or removed.
    bool CreateTemp() override
    {
        temp_ = "scq" + std::to_string(++tempsMade);
        folder[temp_];
        return true;
    }
    bool WriteTemp(const void* data, size_t size) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // Appends, so several writes build the copy in order.
        folder[temp_].insert(folder[temp_].end(), p, p + size);
        return true;
    }
    bool FlushTemp() override { return true; }
    void RemoveTemp() override { folder.erase(temp_); }
    // Refuses when the name is already taken, unlike ReplaceWithTemp, which overwrites; the keep
    // step needs this refusal to notice an earlier copy of the same bytes.
    bool RenameTempNew(const char* name) override
    {
        if (folder.count(name))
            return false;
        folder[name] = folder[temp_];
        folder.erase(temp_);
        return true;
    }
    bool ReplaceWithTemp(const char* name) override
    {
        if (failReplace)
            return false;
        folder[name] = folder[temp_];
        folder.erase(temp_);
        return true;
    }
    // The unreadable list is checked first, so a file that is present can still fail to open. On
    // success the bytes are copied into reading_ and reading starts at offset 0.
    Open OpenKept(const char* name) override
    {
        for (const std::string& u : unreadable)
            if (u == name)
                return Open::kFailed;
        if (!folder.count(name))
            return Open::kMissing;
        reading_ = folder[name];
        readAt_ = 0;
        return Open::kOpened;
    }
    bool ReadKept(uint8_t* buffer, size_t size, size_t* got) override
    {
        *got = std::min(size, reading_.size() - readAt_);
        memcpy(buffer, reading_.data() + readAt_, *got);
        readAt_ += *got;
        return true;
    }
    void CloseKept() override {}
    // Ignores its arguments and always succeeds.
    bool Lock(char*, size_t) override { return (locked = true); }
    void Unlock() override { locked = false; }
    // Reports the manifest's current length as its end; operator[] creates an empty manifest when
    // there was none.
    bool OpenManifestEnd(uint64_t* end) override
    {
        *end = folder[kQuarantineManifestName].size();
        return true;
    }
    bool ReadManifestAt(uint64_t offset, char* byte) override
    {
        *byte = char(folder[kQuarantineManifestName].at(offset));
        return true;
    }
    bool WriteManifest(const void* data, size_t size) override
    {
        Bytes& m = folder[kQuarantineManifestName];
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // A full disk takes part of a line, then nothing.
        m.insert(m.end(), p, p + (failManifestWrite ? size / 2 : size));
        return !failManifestWrite;
    }
    bool FlushManifest() override { return true; }
    void CutManifest(uint64_t end) override { folder[kQuarantineManifestName].resize(end); }
    void CloseManifest() override {}
    void Remove(const char* name) override { folder.erase(name); }
    // A fixed time and a fixed error text; the expected messages in the tests contain "error 5".
    void Now(char* out, size_t size) override { snprintf(out, size, "2026-12-12T10:00:00Z"); }
    void LastError(char* out, size_t size) override { snprintf(out, size, "error 5"); }

    std::string Manifest() const
    {
        // Uses find rather than operator[], so asking for the text never creates a manifest; with
        // none, the text is empty.
        auto it = folder.find(kQuarantineManifestName);
        return it == folder.end() ? "" : std::string(it->second.begin(), it->second.end());
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : folder)
            names.push_back(name);
        return names;
    }

private:
    std::string temp_;
    Bytes reading_;
    size_t readAt_ = 0;
};

// 70000 bytes of i*13+1 kept modulo 256 (1, 14, 27, ...), so the copy loop must handle more than
// one chunk.
Bytes Source()
{
    Bytes bytes(70000); // more than one chunk
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + 1);
    return bytes;
}

std::string Sha256Of(const Bytes& bytes)
{
    Sha256State state;
    Sha256Begin(state);
    Sha256Add(state, bytes.data(), bytes.size());
    char hex[65];
    Sha256End(state, hex);
    return hex;
}

// A kept copy is named by the digest of the original bytes plus the suffix, so the same bytes
// always map to the same name.
std::string CopyName(const Bytes& bytes) { return Sha256Of(bytes) + kQuarantineCopySuffix; }

// A kept copy is kQuarantineMagic followed by the body transformed from offset 0. The transform
// undoes itself, so applying it once more to the body gives back the original.
Bytes Decode(const Bytes& copy)
{
    EXPECT_GE(copy.size(), sizeof kQuarantineMagic);
    EXPECT_EQ(0, memcmp(copy.data(), kQuarantineMagic, sizeof kQuarantineMagic));
    Bytes original(copy.begin() + sizeof kQuarantineMagic, copy.end());
    TransformQuarantineBytes(original.data(), original.size(), 0);
    return original;
}

// The inverse of Decode; it builds the exact bytes a correct kept copy should hold.
Bytes Encode(const Bytes& original)
{
    Bytes copy(kQuarantineMagic, kQuarantineMagic + sizeof kQuarantineMagic);
    Bytes body = original;
    TransformQuarantineBytes(body.data(), body.size(), 0);
    copy.insert(copy.end(), body.begin(), body.end());
    return copy;
}

// Splits the manifest at each CR LF, and every piece must parse. Text after the last CR LF fails
// the expectation and ends the loop.
std::vector<ManifestEntry> Lines(const std::string& manifest)
{
    std::vector<ManifestEntry> lines;
    size_t start = 0;
    while (start < manifest.size()) {
        size_t end = manifest.find("\r\n", start);
        EXPECT_NE(std::string::npos, end) << "every line ends with CR LF: " << manifest;
        if (end == std::string::npos)
            break;
        ManifestEntry entry;
        EXPECT_TRUE(ParseManifestLine(manifest.data() + start, end - start, entry)) << manifest;
        lines.push_back(entry);
        start = end + 2;
    }
    return lines;
}

// Runs one keep and returns its message in why. Every path, success or failure, must leave the
// manifest unlocked.
bool Keep(FakeFiles& files, std::string& why, const char* path = kPath, const char* name = kName)
{
    char text[512] = "";
    const bool kept = KeepQuarantineCopy(files, path, name, text, sizeof text);
    why = text;
    EXPECT_FALSE(files.locked) << "the manifest is left locked";
    return kept;
}

TEST(QuarantineKeep, KeepsADecodableCopyAndItsLine)
{
    FakeFiles files;
    files.source = Source();
    std::string why;
    ASSERT_TRUE(Keep(files, why)) << why;
    // Exactly two files: the copy and the manifest, with no temporary copy left.
    EXPECT_EQ((std::vector<std::string>{CopyName(files.source), kQuarantineManifestName}), files.Names());
    EXPECT_EQ(files.source, Decode(files.folder[CopyName(files.source)]));
    const std::vector<ManifestEntry> lines = Lines(files.Manifest());
    ASSERT_EQ(1u, lines.size());
    EXPECT_STREQ(kPath, lines[0].path);
    EXPECT_STREQ(kName, lines[0].name);
    EXPECT_EQ(Sha256Of(files.source), lines[0].sha256);
    EXPECT_EQ(files.source.size(), lines[0].size);
    // A newly kept file has no restored mark.
    EXPECT_STREQ("", lines[0].restored);
}

// A name whose line would not read back as itself: its copy could never be
// found again, so nothing is read, made or written for it.
TEST(QuarantineKeep, NameThatCannotBeListedIsNotCopied)
{
    // A name and a path each too long for their manifest fields.
    const std::string longName(kManifestNameChars, 'N');
    const std::string longPath = "C:\\" + std::string(kManifestPathChars, 'p');
    for (const auto& [path, name] : {std::pair<std::string, std::string>{kPath, longName}, {longPath, kName}}) {
        FakeFiles files;
        files.source = Source();
        std::string why;
        EXPECT_FALSE(Keep(files, why, path.c_str(), name.c_str()));
        EXPECT_EQ("the name cannot be written to the manifest", why);
        // These checks run before anything else: no temporary copy made, no source byte read, not
        // even a manifest created.
        EXPECT_EQ(0, files.tempsMade);
        EXPECT_EQ(0u, files.sourceRead);
        EXPECT_TRUE(files.folder.empty());
        EXPECT_FALSE(QuarantineNameReadsBack(path.c_str(), name.c_str()));
    }
    EXPECT_TRUE(QuarantineNameReadsBack(kPath, kName));
}

// The same bytes kept before. An earlier copy is never lost on the way: one
// that cannot be read now (held, denied) is left as it is, and one found
// wrong stays until its replacement has its name.
TEST(QuarantineKeep, EarlierCopyOfTheSameBytesIsNeverLost)
{
    const Bytes source = Source();
    // The right length with the last bit flipped, so only a check of the content against the
    // digest can find it wrong.
    Bytes wrong = Encode(source);
    wrong.back() ^= 1;
    struct Case {
        const char* label;
        Bytes earlier;
        bool unreadable;
        bool failReplace;
        bool kept;
        const char* said;
        Bytes standing; // the copy under the name afterwards
        size_t lines;
    };
    // With a readable earlier copy, a second line is added and the copy ends correct. If the copy
    // cannot be read, or a damaged copy cannot be replaced, nothing is added and the copy stays as
    // it was.
    const Case cases[] = {
        {"still holds", Encode(source), false, false, true, "", Encode(source), 2},
        {"cannot be read", Encode(source), true, false, false,
         "an earlier copy of the same bytes cannot be read (error 5); it is left as it is", Encode(source), 1},
        {"damaged", wrong, false, false, true, "", Encode(source), 2},
        {"damaged, replace fails", wrong, false, true, false, "a damaged earlier copy cannot be replaced (error 5)",
         wrong, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeFiles files;
        files.source = source;
        std::string why;
        // The first keep writes the copy and one line; the copy is then overwritten with the bytes
        // of the case.
        ASSERT_TRUE(Keep(files, why)) << why;
        files.folder[CopyName(source)] = c.earlier;
        if (c.unreadable)
            files.unreadable.push_back(CopyName(source));
        files.failReplace = c.failReplace;
        EXPECT_EQ(c.kept, Keep(files, why));
        EXPECT_EQ(c.said, why);
        EXPECT_EQ((std::vector<std::string>{CopyName(source), kQuarantineManifestName}), files.Names())
            << "no temporary copy stays behind";
        EXPECT_EQ(c.standing, files.folder[CopyName(source)]);
        EXPECT_EQ(c.lines, Lines(files.Manifest()).size());
    }
}

// The manifest ends inside a line with no CR LF; without a line end written first, the new line
// would join the cut one.
TEST(QuarantineKeep, ManifestLineCutShortGetsItsLineEndFirst)
{
    FakeFiles files;
    files.source = Source();
    const std::string cut = "2026-12-10T07:02:11Z\tabc";
    files.folder[kQuarantineManifestName] = Bytes(cut.begin(), cut.end());
    std::string why;
    ASSERT_TRUE(Keep(files, why)) << why;
    const std::string manifest = files.Manifest();
    ASSERT_EQ(cut + "\r\n", manifest.substr(0, cut.size() + 2));
    ManifestEntry entry;
    const std::string last = manifest.substr(cut.size() + 2);
    // The length minus 2 leaves out the new line's CR LF.
    EXPECT_TRUE(ParseManifestLine(last.data(), last.size() - 2, entry)) << manifest;
}

// A line that cannot be written leaves no half line, and a copy made for it
// goes again; an earlier copy that serves older lines stays.
TEST(QuarantineKeep, ManifestThatCannotBeWrittenLeavesNoTrace)
{
    // Without an earlier copy, the new copy must be removed again. With one, it still serves the
    // first line and must stay.
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier copy" : "new copy");
        FakeFiles files;
        files.source = Source();
        std::string why;
        if (earlier) {
            ASSERT_TRUE(Keep(files, why)) << why;
        }
        const std::string before = files.Manifest();
        files.failManifestWrite = true;
        EXPECT_FALSE(Keep(files, why));
        EXPECT_EQ("the manifest cannot be written (error 5)", why);
        // The half line written by the failing write is cut back off.
        EXPECT_EQ(before, files.Manifest());
        EXPECT_EQ(earlier, files.folder.count(CopyName(files.source)) == 1);
    }
}

TEST(QuarantineKeep, TooLargeAFileIsLeftInPlace)
{
    // Only the size is overridden, one byte over the limit; the limit must be checked before any
    // temporary copy is made.
    struct HugeFiles : FakeFiles {
        bool SourceSize(uint64_t* size) override { return (*size = kQuarantineMaxKeptBytes + 1), true; }
    } files;
    std::string why;
    EXPECT_FALSE(Keep(files, why));
    EXPECT_EQ("the file is too large to keep", why);
    EXPECT_EQ(0, files.tempsMade);
}

// Builds one line with size 1. The text ends with CR LF and is copied out of the static buffer, so
// each call returns its own string.
std::string LineFor(const std::string& sha, const char* path, const char* restored)
{
    ManifestEntry entry = {};
    strcpy(entry.time, "2026-12-10T07:02:11Z");
    strcpy(entry.sha256, sha.c_str());
    strcpy(entry.name, kName);
    strcpy(entry.path, path);
    entry.size = 1;
    strcpy(entry.restored, restored);
    static char line[kQuarantineLineChars];
    EXPECT_TRUE(FormatManifestLine(entry, line, sizeof line));
    return line;
}

TEST(QuarantineRestoreSteps, NewestOpenLineIsFoundAndMarkedAlone)
{
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    // For a, one restored line and two open lines are split by a broken line ending in LF alone; c
    // has only a restored line.
    const std::string manifest = LineFor(a, "C:\\first.exe", "") + "broken line\n" + LineFor(b, "C:\\b.exe", "") +
                                 LineFor(a, "C:\\second.exe", "") + LineFor(a, "C:\\third.exe", "2026-12-11T00:00:00Z") +
                                 LineFor(c, "C:\\c.exe", "2026-12-11T00:00:00Z");
    ManifestEntry entry;
    ManifestLineAt at;
    // The newest open line for a is second.exe. The later, restored line third.exe does not hide
    // it.
    ASSERT_EQ(ManifestFind::kOpen, FindOpenManifestLine(manifest.data(), manifest.size(), a.c_str(), entry, at));
    EXPECT_STREQ("C:\\second.exe", entry.path);
    EXPECT_EQ(ManifestFind::kRestoredBefore,
              FindOpenManifestLine(manifest.data(), manifest.size(), c.c_str(), entry, at));
    EXPECT_EQ(ManifestFind::kAbsent,
              FindOpenManifestLine(manifest.data(), manifest.size(), std::string(64, 'd').c_str(), entry, at));
    // A last line without its line end is found all the same.
    const std::string unended = manifest + LineFor(c, "C:\\c2.exe", "").substr(0, LineFor(c, "C:\\c2.exe", "").size() - 2);
    ASSERT_EQ(ManifestFind::kOpen, FindOpenManifestLine(unended.data(), unended.size(), c.c_str(), entry, at));
    EXPECT_STREQ("C:\\c2.exe", entry.path);

    // The search is run again so that at refers to this manifest, not to the one with the unended
    // last line.
    ASSERT_EQ(ManifestFind::kOpen, FindOpenManifestLine(manifest.data(), manifest.size(), a.c_str(), entry, at));
    // The marked text is longer by the restored field, so out has room for one more line.
    std::vector<char> out(manifest.size() + kQuarantineLineChars);
    size_t length = 0;
    ASSERT_TRUE(MarkManifestLineRestored(manifest.data(), manifest.size(), at, entry, "2026-12-12T09:00:00Z",
                                         out.data(), out.size(), &length));
    std::string marked(out.data(), length);
    std::string expected = manifest;
    const std::string open = LineFor(a, "C:\\second.exe", "");
    // Only the found line changes; the broken line and the older open line stay byte for byte.
    expected.replace(expected.find(open), open.size(), LineFor(a, "C:\\second.exe", "2026-12-12T09:00:00Z"));
    EXPECT_EQ(expected, marked);
    EXPECT_EQ(ManifestFind::kOpen, FindOpenManifestLine(marked.data(), marked.size(), a.c_str(), entry, at));
    EXPECT_STREQ("C:\\first.exe", entry.path) << "the older open line is next";
}

TEST(QuarantineRestoreSteps, KeptCopyReadsBackOnlyWhenWhole)
{
    const Bytes source = Source();
    const std::string sha = Sha256Of(source);
    Bytes longer = Encode(source);
    longer.push_back(0);
    Bytes shorter = Encode(source);
    shorter.pop_back();
    struct Case {
        const char* label;
        Bytes copy;
        KeptCopy read;
    };
    // Without the header, even the right bytes are not a copy, and neither is an empty file.
    const Case cases[] = {
        {"whole", Encode(source), KeptCopy::kHolds},
        {"longer", longer, KeptCopy::kWrong},
        {"shorter", shorter, KeptCopy::kWrong},
        {"no header", source, KeptCopy::kNotACopy},
        {"empty", {}, KeptCopy::kNotACopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeFiles files;
        files.folder["x"] = c.copy;
        // OpenKept has to come first, since it loads the bytes that ReadKeptCopy reads.
        ASSERT_EQ(QuarantineFiles::Open::kOpened, files.OpenKept("x"));
        Bytes restored;
        // Appends each piece to the Bytes passed as context; returning true lets reading go on.
        auto sink = [](void* context, const uint8_t* data, size_t size) {
            static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), data, data + size);
            return true;
        };
        // Given the expected digest and size, only a copy that matches both holds; the bytes
        // passed on are checked only then.
        EXPECT_EQ(c.read, ReadKeptCopy(files, sha.c_str(), source.size(), sink, &restored));
        if (c.read == KeptCopy::kHolds) {
            EXPECT_EQ(source, restored);
        }
    }
}

} // namespace
