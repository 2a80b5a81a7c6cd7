/*
 * Writes neutralised copies of scanned files into the quarantine and reads them back, doing all
 * file work through a QuarantineFiles object. KeepQuarantineCopy checks that the name survives a
 * manifest line, then copies the source into a temporary file: the magic first, then the bytes
 * passed through TransformQuarantineBytes while the plain bytes are hashed. Under the lock, it
 * names that file by its hash (or keeps or replaces an earlier copy of the same bytes) and appends
 * the manifest line. ReadKeptCopy does the reverse, and FindOpenManifestLine and
 * MarkManifestLineRestored edit manifest text held in memory for a restore. The file buffers and
 * several static entries are shared, so no two of these calls may run at once.
 */
#include "detect/quarantine.h"

#include "detect/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Read buffer for both the copy loop and ReadKeptCopy; KeepQuarantineCopy reads an earlier copy
// only after its own loop has ended, so the two never overlap.
uint8_t g_chunk[kQuarantineChunkBytes];
// Holds the finished manifest line from the second LineReadsBack in KeepQuarantineCopy until
// AppendManifestLine writes it; nothing called in between writes to it.
char g_line[kQuarantineLineChars];

// Always returns false, so a caller can report a failure and return in one step; a null or empty
// out is left alone.
bool Say(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Say(char* out, size_t size, const char* format, ...)
{
    if (out && size) {
        va_list args;
        va_start(args, format);
        vsnprintf(out, size, format, args);
        va_end(args);
    }
    return false;
}

// Formats the entry, parses the line back without its last two characters (the line end), and
// compares every field, so a path or name the format would alter or cut is refused before anything
// is written; the reread line must not read as restored.
bool LineReadsBack(const ManifestEntry& entry, char* line, size_t size)
{
    static ManifestEntry reread;
    if (!FormatManifestLine(entry, line, size))
        return false;
    const size_t length = strlen(line);
    return length >= 2 && ParseManifestLine(line, length - 2, reread) && strcmp(reread.path, entry.path) == 0 &&
           strcmp(reread.name, entry.name) == 0 && strcmp(reread.sha256, entry.sha256) == 0 &&
           strcmp(reread.time, entry.time) == 0 && reread.size == entry.size && reread.restored[0] == '\0';
}

// With stand-ins for what only the copy gives: the hash, the time, the size.
bool StartEntry(ManifestEntry& entry, const char* path, const char* detectionName)
{
    // Zeroing leaves restored empty and size 0; with hash and time fixed, a failure here can only
    // come from the detection name or the path.
    memset(&entry, 0, sizeof entry);
    CopyText(entry.sha256, sizeof entry.sha256, "0000000000000000000000000000000000000000000000000000000000000000");
    CopyText(entry.time, sizeof entry.time, "2000-01-01T00:00:00Z");
    return CopyText(entry.name, sizeof entry.name, detectionName) && CopyText(entry.path, sizeof entry.path, path) &&
           LineReadsBack(entry, g_line, sizeof g_line);
}

// A manifest that does not end with a line end (a line cut short by a crash
// or an edit) gets one first, so that the next line is never read as part of
// it; a line that cannot be written whole is cut off again.
bool AppendManifestLine(QuarantineFiles& files, const char* line, char* error, size_t errorSize)
{
    // end is the manifest's length before this call; every failure cuts back to it, taking any
    // added line end with it. Example: 120 bytes ending in 'x' gets "\r\n" and the line, and a
    // failed flush cuts it to 120 again.
    uint64_t end = 0;
    if (!files.OpenManifestEnd(&end)) {
        files.LastError(error, errorSize);
        return false;
    }
    bool ok = true;
    if (end > 0) {
        char last = 0;
        // A failed read of the last byte fails the append rather than risking a joined line.
        ok = files.ReadManifestAt(end - 1, &last) && (last == '\n' || files.WriteManifest("\r\n", 2));
    }
    ok = ok && files.WriteManifest(line, strlen(line)) && files.FlushManifest();
    if (!ok) {
        files.LastError(error, errorSize);
        files.CutManifest(end);
    }
    files.CloseManifest();
    return ok;
}

// What stands at the copy's name before the new copy is named.
enum class Earlier { kMissing, kHolds, kWrong, kUnreadable };

// Only a copy read to its end and found wrong may be replaced: one that
// merely cannot be read now (held open, denied) may still be the only copy
// of a removed file.
Earlier CheckEarlierCopy(QuarantineFiles& files, const char* name, const char* sha256, uint64_t size)
{
    // A copy that exists but cannot be opened counts as unreadable, so it is never replaced.
    switch (files.OpenKept(name)) {
    case QuarantineFiles::Open::kMissing:
        return Earlier::kMissing;
    case QuarantineFiles::Open::kFailed:
        return Earlier::kUnreadable;
    case QuarantineFiles::Open::kOpened:
        break;
    }
    // A file without the magic maps to kWrong, so whatever holds that name without being a copy is
    // replaced.
    const KeptCopy read = ReadKeptCopy(files, sha256, size);
    files.CloseKept();
    if (read == KeptCopy::kHolds)
        return Earlier::kHolds;
    return read == KeptCopy::kUnreadable ? Earlier::kUnreadable : Earlier::kWrong;
}

} // namespace

void QuarantineCopyName(const char* sha256, char out[kQuarantineCopyNameChars])
{
    // The precision bounds the hash part to 64 characters whatever sha256 holds.
    snprintf(out, kQuarantineCopyNameChars, "%.64s%s", sha256, kQuarantineCopySuffix);
}

bool QuarantineNameReadsBack(const char* path, const char* detectionName)
{
    static ManifestEntry entry;
    // Lets a caller check the path and name before the file is touched; it uses its own entry, not
    // KeepQuarantineCopy's.
    return StartEntry(entry, path, detectionName);
}

bool KeepQuarantineCopy(QuarantineFiles& files, const char* path, const char* detectionName, char* why,
                        size_t whySize, char* sha256)
{
    static ManifestEntry entry;
    char error[256] = "";
    if (!StartEntry(entry, path, detectionName))
        return Say(why, whySize, "the name cannot be written to the manifest");
    if (!files.RewindSource()) {
        files.LastError(error, sizeof error);
        return Say(why, whySize, "the file cannot be read (%s)", error);
    }
    uint64_t size = 0;
    if (!files.SourceSize(&size)) {
        files.LastError(error, sizeof error);
        return Say(why, whySize, "the file's size cannot be read (%s)", error);
    }
    // Checked again in the loop, since the file may grow while it is read.
    if (size > kQuarantineMaxKeptBytes)
        return Say(why, whySize, "the file is too large to keep");

    if (!files.CreateTemp()) {
        files.LastError(error, sizeof error);
        return Say(why, whySize, "the copy cannot be written (%s)", error);
    }
    Sha256State hash;
    Sha256Begin(hash);
    uint64_t done = 0;
    bool readFailed = false;
    // The hash covers the plain bytes and the transform gets the offset within them, not counting
    // the magic; ReadKeptCopy makes the same call with the same offsets before hashing.
    bool ok = files.WriteTemp(kQuarantineMagic, sizeof kQuarantineMagic);
    while (ok) {
        size_t got = 0;
        if (!files.ReadSource(g_chunk, sizeof g_chunk, &got)) {
            readFailed = true;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (done + got > kQuarantineMaxKeptBytes) { // grew while being read
            Say(error, sizeof error, "larger than %llu bytes", static_cast<unsigned long long>(kQuarantineMaxKeptBytes));
            ok = false;
            break;
        }
        Sha256Add(hash, g_chunk, got);
        TransformQuarantineBytes(g_chunk, got, done);
        ok = files.WriteTemp(g_chunk, got);
        done += got;
    }
    // The growth message, when set, is kept instead of the system's last error.
    if (!ok && !error[0])
        files.LastError(error, sizeof error);
    if (ok && !files.FlushTemp()) {
        files.LastError(error, sizeof error);
        ok = false;
    }
    if (!ok) {
        files.RemoveTemp();
        return Say(why, whySize, readFailed ? "the file cannot be read (%s)" : "the copy cannot be written (%s)",
                   error);
    }
    // The real hash, size and time are known only now, so the line is checked a second time with
    // them.
    Sha256End(hash, entry.sha256);
    entry.size = done;
    files.Now(entry.time, sizeof entry.time);
    if (!LineReadsBack(entry, g_line, sizeof g_line)) {
        files.RemoveTemp();
        return Say(why, whySize, "the name cannot be written to the manifest");
    }

    // Held until Unlock on every path below; Lock sets why itself when it fails.
    if (!files.Lock(why, whySize)) {
        files.RemoveTemp();
        return false;
    }
    char kept[kQuarantineCopyNameChars];
    QuarantineCopyName(entry.sha256, kept);
    // The same bytes kept before: that copy serves both lines while it gives
    // them back. A wrong one is replaced in one step, so that one of the two
    // always stands there.
    bool madeNew = false;
    // Only a copy this call named is ever taken away again, so madeNew stays false for a kept or
    // replaced copy.
    switch (CheckEarlierCopy(files, kept, entry.sha256, done)) {
    case Earlier::kHolds:
        files.RemoveTemp();
        break;
    case Earlier::kUnreadable:
        files.LastError(error, sizeof error);
        files.RemoveTemp();
        files.Unlock();
        return Say(why, whySize, "an earlier copy of the same bytes cannot be read (%s); it is left as it is", error);
    case Earlier::kWrong:
        if (!files.ReplaceWithTemp(kept)) {
            files.LastError(error, sizeof error);
            files.RemoveTemp();
            files.Unlock();
            return Say(why, whySize, "a damaged earlier copy cannot be replaced (%s)", error);
        }
        break;
    case Earlier::kMissing:
        if (!files.RenameTempNew(kept)) {
            files.LastError(error, sizeof error);
            files.RemoveTemp();
            files.Unlock();
            return Say(why, whySize, "the copy cannot be named (%s)", error);
        }
        madeNew = true;
        break;
    }
    // Each line reaches the disk before the file goes, so a scan that is
    // stopped or killed leaves a manifest that names every copy.
    if (!AppendManifestLine(files, g_line, error, sizeof error)) {
        // An earlier copy may back other manifest lines, so it stays even when this line fails.
        if (madeNew)
            files.Remove(kept);
        files.Unlock();
        return Say(why, whySize, "the manifest cannot be written (%s)", error);
    }
    files.Unlock();
    // 64 hexadecimal digits and the terminator; sha256 must hold 65 bytes.
    if (sha256)
        CopyText(sha256, 65, entry.sha256);
    return true;
}

KeptCopy ReadKeptCopy(QuarantineFiles& files, const char* sha256, uint64_t size, KeptCopySink sink, void* context)
{
    char magic[sizeof kQuarantineMagic];
    size_t have = 0;
    // Reads may come back short, so the magic is gathered in a loop; a file shorter than the magic
    // is kNotACopy.
    while (have < sizeof magic) {
        size_t got = 0;
        if (!files.ReadKept(reinterpret_cast<uint8_t*>(magic) + have, sizeof magic - have, &got))
            return KeptCopy::kUnreadable;
        if (got == 0)
            break;
        have += got;
    }
    if (have != sizeof magic || memcmp(magic, kQuarantineMagic, sizeof magic) != 0)
        return KeptCopy::kNotACopy;
    Sha256State hash;
    Sha256Begin(hash);
    uint64_t done = 0;
    for (;;) {
        size_t got = 0;
        if (!files.ReadKept(g_chunk, sizeof g_chunk, &got))
            return KeptCopy::kUnreadable;
        if (got == 0)
            break;
        // Stops at the first byte beyond the recorded size rather than reading a long file to its
        // end.
        if (done + got > size)
            return KeptCopy::kWrong;
        TransformQuarantineBytes(g_chunk, got, done);
        Sha256Add(hash, g_chunk, got);
        // The sink gets plain bytes before the hash is known, so it may have taken all of a copy
        // that ends as kWrong.
        if (sink && !sink(context, g_chunk, got))
            return KeptCopy::kSinkFailed;
        done += got;
    }
    char digest[65];
    Sha256End(hash, digest);
    return done == size && strcmp(digest, sha256) == 0 ? KeptCopy::kHolds : KeptCopy::kWrong;
}

ManifestFind FindOpenManifestLine(const char* text, size_t length, const char* sha256, ManifestEntry& entry,
                                  ManifestLineAt& at)
{
    static ManifestEntry line;
    ManifestFind find = ManifestFind::kAbsent;
    // Lines that do not parse are skipped; at spans the line with its line end. Example: an open
    // line A, then a restored line B with the same hash, gives kOpen at A, and two open lines give
    // the later one.
    for (size_t start = 0; start < length;) {
        const char* newline = static_cast<const char*>(memchr(text + start, '\n', length - start));
        const size_t end = newline ? size_t(newline - text) : length;
        const size_t next = newline ? end + 1 : length;
        size_t lineEnd = end;
        // Drops the carriage return of a CRLF line end.
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        if (ParseManifestLine(text + start, lineEnd - start, line) && strcmp(line.sha256, sha256) == 0) {
            if (find == ManifestFind::kAbsent)
                find = ManifestFind::kRestoredBefore;
            if (line.restored[0] == '\0') { // the latest copy still kept wins
                find = ManifestFind::kOpen;
                entry = line;
                at.start = start;
                at.next = next;
            }
        }
        start = next;
    }
    return find;
}

bool MarkManifestLineRestored(const char* text, size_t length, const ManifestLineAt& at, ManifestEntry& entry,
                              const char* time, char* out, size_t outSize, size_t* outLength)
{
    // entry.restored is set before the size check, so it stays changed even when false is
    // returned.
    if (at.start > at.next || at.next > length || !CopyText(entry.restored, sizeof entry.restored, time) ||
        !FormatManifestLine(entry, g_line, sizeof g_line))
        return false;
    const size_t lineLength = strlen(g_line);
    // Example: 300 bytes with the line at 100 to 180 and a 110-character new line give 100 + 110 +
    // 120 = 330.
    const size_t total = at.start + lineLength + (length - at.next);
    if (total > outSize)
        return false;
    // out must not overlap text; text is left unchanged and g_line is overwritten.
    memcpy(out, text, at.start);
    memcpy(out + at.start, g_line, lineLength);
    memcpy(out + at.start + lineLength, text + at.next, length - at.next);
    *outLength = total;
    return true;
}

void QuarantineNotASha256(const char* given, char* out, size_t size)
{
    Say(out, size, "not a SHA-256 (64 hexadecimal digits): %s", given);
}

void QuarantineExists(const char* shownPath, char* out, size_t size)
{
    Say(out, size, "%s exists; nothing was replaced", shownPath);
}

void QuarantineNotPutBack(KeptCopy read, const char* shownCopy, char* out, size_t size)
{
    if (read == KeptCopy::kNotACopy)
        Say(out, size, "%s is not a kept copy", shownCopy);
    else if (read == KeptCopy::kWrong)
        Say(out, size, "the kept copy %s is damaged; nothing was restored", shownCopy);
    else
        Say(out, size, "the file could not be written back from %s", shownCopy);
}

void QuarantineNotFound(const char* sha256, ManifestFind find, char* out, size_t size)
{
    // kRestoredBefore means only restored lines carry this hash; kAbsent means none does.
    Say(out, size, find == ManifestFind::kRestoredBefore ? "%s was restored before" : "%s is not in the quarantine",
        sha256);
}

void QuarantineRestored(const char* shownPath, bool marked, char* out, size_t size)
{
    Say(out, size, marked ? "restored %s" : "restored %s, but its manifest line could not be marked", shownPath);
}
