// The quarantine's steps, written once for both programs: keeping a copy of a
// matched file with its manifest line, and the pieces a restore is made of.
// Each program supplies the file calls (QuarantineFiles) for its system; its
// own code keeps only those calls, its folder-trust checks and its paths.
#pragma once
#include "detect/quarantine_format.h"

#include <cstddef>
#include <cstdint>

constexpr char kQuarantineManifestName[] = "manifest.tsv";
constexpr char kQuarantineCopySuffix[] = ".vxq";
// A restore writes the whole manifest anew under this name, then swaps it in.
constexpr char kQuarantineFreshManifestName[] = "manifest.new";
// One writer of the manifest at a time, across runs and across the programs.
constexpr char kQuarantineLockName[] = "manifest.lock";
constexpr unsigned kQuarantineLockWaitMs = 10000;
constexpr size_t kQuarantineChunkBytes = 64 * 1024;
// No trojan image of the family comes near this; a larger file is left in place.
constexpr uint64_t kQuarantineMaxKeptBytes = 256ull * 1024 * 1024;
constexpr size_t kQuarantineMaxManifestBytes = 16 * 1024 * 1024;
// A copy's name: 64 hexadecimal digits, the suffix and a NUL.
constexpr size_t kQuarantineCopyNameChars = 64 + sizeof kQuarantineCopySuffix;
// What one manifest line needs at most, written.
constexpr size_t kQuarantineLineChars = kManifestLineChars + 64;

// The calls behind the quarantine. Names are of entries in the quarantine
// folder; there is one source (the matched file, read from its start), at
// most one new copy (written under a temporary name of its own), one kept
// copy read at a time and one manifest open for appending.
class QuarantineFiles {
public:
    virtual ~QuarantineFiles() = default;

    virtual bool RewindSource() = 0;
    virtual bool SourceSize(uint64_t* size) = 0;
    // *got 0 at the end.
    virtual bool ReadSource(uint8_t* buffer, size_t size, size_t* got) = 0;

    virtual bool CreateTemp() = 0;
    virtual bool WriteTemp(const void* data, size_t size) = 0;
    // Through to the disk, then closed.
    virtual bool FlushTemp() = 0;
    virtual void RemoveTemp() = 0;
    // Gives the new copy the name; fails when anything stands there.
    virtual bool RenameTempNew(const char* name) = 0;
    // Gives the new copy the name in one step, in place of what stands there.
    virtual bool ReplaceWithTemp(const char* name) = 0;

    enum class Open { kOpened, kMissing, kFailed };
    // Regular files only; a link or folder under the name is kFailed.
    virtual Open OpenKept(const char* name) = 0;
    virtual bool ReadKept(uint8_t* buffer, size_t size, size_t* got) = 0;
    virtual void CloseKept() = 0;

    // Held until Unlock; waits up to kQuarantineLockWaitMs for another run.
    virtual bool Lock(char* why, size_t whySize) = 0;
    virtual void Unlock() = 0;

    // The manifest opened (made when missing) for appending; end is its length.
    virtual bool OpenManifestEnd(uint64_t* end) = 0;
    virtual bool ReadManifestAt(uint64_t offset, char* byte) = 0;
    virtual bool WriteManifest(const void* data, size_t size) = 0;
    virtual bool FlushManifest() = 0;
    virtual void CutManifest(uint64_t end) = 0;
    virtual void CloseManifest() = 0;

    virtual void Remove(const char* name) = 0;
    // Now, as "YYYY-MM-DDTHH:MM:SSZ".
    virtual void Now(char* out, size_t size) = 0;
    // Why the last call failed, in the system's words ("error 5").
    virtual void LastError(char* out, size_t size) = 0;
};

void QuarantineCopyName(const char* sha256, char out[kQuarantineCopyNameChars]);

// Whether a line for this path and detection name would read back as the
// same entry: a name that would not is never kept, since its copy could not
// be found again. Checked before anything is made or copied.
bool QuarantineNameReadsBack(const char* path, const char* detectionName);

// Keeps a neutralised copy of the source under its SHA-256 and appends its
// manifest line, written through. An earlier copy of the same bytes that
// still gives them back serves both lines; one read to its end and found
// wrong is replaced in one step; one that cannot be read is left as it is
// and nothing is kept. False, with why set, when no copy and line were kept;
// whatever was half-made is removed again. The sha256 of what was kept is
// left in sha256 (65 characters) when it is not null.
bool KeepQuarantineCopy(QuarantineFiles& files, const char* path, const char* detectionName, char* why,
                        size_t whySize, char* sha256 = nullptr);

// Reads the kept copy opened with OpenKept back into the original bytes,
// handing each piece to sink (may be null). kHolds only when there were
// exactly size bytes with this SHA-256.
enum class KeptCopy { kHolds, kNotACopy, kWrong, kUnreadable, kSinkFailed };
using KeptCopySink = bool (*)(void* context, const uint8_t* data, size_t size);
KeptCopy ReadKeptCopy(QuarantineFiles& files, const char* sha256, uint64_t size, KeptCopySink sink = nullptr,
                      void* context = nullptr);

// The newest line for sha256 not yet restored: the manifest text, its line's
// first byte and the first byte of the line after it.
enum class ManifestFind { kOpen, kRestoredBefore, kAbsent };
struct ManifestLineAt {
    size_t start;
    size_t next;
};
ManifestFind FindOpenManifestLine(const char* text, size_t length, const char* sha256, ManifestEntry& entry,
                                  ManifestLineAt& at);
// The manifest with that line marked restored at time: written into out
// (capacity length + kQuarantineLineChars); false when it does not fit.
bool MarkManifestLineRestored(const char* text, size_t length, const ManifestLineAt& at, ManifestEntry& entry,
                              const char* time, char* out, size_t outSize, size_t* outLength);

// The user-visible texts of a restore's outcome that both programs print.
void QuarantineNotASha256(const char* given, char* out, size_t size);
void QuarantineNotFound(const char* sha256, ManifestFind find, char* out, size_t size);
void QuarantineExists(const char* shownPath, char* out, size_t size);
// Why a kept copy (shown as shownCopy) was not put back: anything but kHolds,
// or kHolds with the restored file not written through.
void QuarantineNotPutBack(KeptCopy read, const char* shownCopy, char* out, size_t size);
void QuarantineRestored(const char* shownPath, bool marked, char* out, size_t size);
