// The trojan's auto-start values in an offline SOFTWARE hive, found and
// removed with hivex. The hive is opened once, through a descriptor checked
// to be a regular file below ROOT; hivex reaches that very file (and the new
// one it writes) through /proc/self/fd, never by a name a link could
// redirect. Names and data are read from the hive's own bytes and decided
// on their UTF-16, unpaired surrogates kept, as the Windows programs read
// them. A hive is written only when it reads back whole, and only after a
// byte-identical copy of it is kept beside it; the new hive is a file of its
// own, renamed over the old one.
#include "rescue/rescue.h"

#include "detect/run_value_match.h"
#include "detect/text.h"
#include "detect/utf8.h"

#include <hivex.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

const char* const kRunKeys[4] = {
    "Microsoft\\Windows\\CurrentVersion\\Run",
    "Microsoft\\Windows\\CurrentVersion\\RunServices",
    "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
    "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunServices",
};

namespace {

constexpr hive_type kRegSz = hive_t_REG_SZ;
constexpr hive_type kRegExpandSz = hive_t_REG_EXPAND_SZ;

struct HiveCloser {
    hive_h* h;
    ~HiveCloser()
    {
        if (h)
            hivex_close(h);
    }
};

struct Freer {
    void operator()(void* p) const { free(p); }
};
using Owned = std::unique_ptr<char, Freer>;

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

std::string Errno() { return strerror(errno); }

// hivex reads what it finds and stops at the end of the file: a hive cut
// short can open without complaint. The header says how long it must be.
bool HeaderSaysWhole(int fd, uint64_t size, std::string& why)
{
    unsigned char header[0x30];
    if (pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) || memcmp(header, "regf", 4) != 0) {
        why = "is not a registry hive";
        return false;
    }
    uint64_t needed = 0x1000ull + Le32(header + 0x28);
    if (size < needed) {
        why = "is truncated (" + std::to_string(size) + " of " + std::to_string(needed) + " bytes)";
        return false;
    }
    return true;
}

// UTF-16LE units (up to the first NUL unit) as UTF-8, unpaired surrogates
// kept as the Windows programs keep them.
std::string FromUtf16(const unsigned char* bytes, size_t length)
{
    std::vector<char16_t> units;
    units.reserve(length / 2);
    for (size_t i = 0; i + 1 < length; i += 2) {
        const char16_t unit = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    std::string out(units.size() * 3 + 1, '\0');
    if (!Utf16ToUtf8(units.data(), units.size(), &out[0], out.size()))
        return std::string();
    out.resize(strlen(out.c_str()));
    return out;
}

std::string FromLatin1(const unsigned char* bytes, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] < 0x80) {
            out += char(bytes[i]);
        } else {
            out += char(0xC0 | bytes[i] >> 6);
            out += char(0x80 | (bytes[i] & 0x3F));
        }
    }
    return out;
}

// The name of the key (nk) or value (vk) record whose cell starts at
// offset, read from the hive's bytes: hivex gives names only after its own
// conversion, which refuses what Windows accepts.
bool RawName(int fd, uint64_t fileSize, uint64_t offset, bool value, std::string& name)
{
    // The cell's size, the record's signature and fields, up to the name.
    const size_t nameAt = value ? 4 + 0x14 : 4 + 0x4C;
    unsigned char head[4 + 0x4C];
    if (offset < 0x1000 || offset + nameAt > fileSize || pread(fd, head, nameAt, off_t(offset)) != ssize_t(nameAt))
        return false;
    const int32_t cellSize = int32_t(Le32(head));
    if (cellSize >= 0 || uint32_t(-int64_t(cellSize)) < nameAt)
        return false; // a free cell, or too short for its record
    const uint32_t cellLength = uint32_t(-int64_t(cellSize));
    if (memcmp(head + 4, value ? "vk" : "nk", 2) != 0)
        return false;
    const size_t length = value ? Le16(head + 6) : Le16(head + 4 + 0x48);
    const bool latin1 = value ? (Le16(head + 4 + 0x10) & 1) != 0 : (Le16(head + 4 + 2) & 0x20) != 0;
    if (nameAt + length > cellLength || offset + nameAt + length > fileSize)
        return false;
    std::vector<unsigned char> bytes(length);
    if (length && pread(fd, bytes.data(), length, off_t(offset + nameAt)) != ssize_t(length))
        return false;
    if (latin1) {
        name = FromLatin1(bytes.data(), length);
        return true;
    }
    if (length % 2)
        return false;
    // A name holds no NUL unit; one there would end it early.
    for (size_t i = 0; i < length; i += 2)
        if (bytes[i] == 0 && bytes[i + 1] == 0)
            return false;
    name = FromUtf16(bytes.data(), length);
    return length == 0 || !name.empty();
}

// Replaces %SystemRoot%, %windir%, %SystemDrive% and %ProgramFiles% as the
// installation would; any other variable stays as written.
std::string Expand(const std::string& data, const std::string& windowsDir, const std::string& drive)
{
    std::string out;
    size_t i = 0;
    while (i < data.size()) {
        size_t end = data[i] == '%' ? data.find('%', i + 1) : std::string::npos;
        if (end == std::string::npos) {
            out += data[i++];
            continue;
        }
        std::string name = data.substr(i + 1, end - i - 1);
        const char* value = nullptr;
        std::string programFiles = drive + "\\Program Files";
        if (EqualNoCase(name.c_str(), "SystemRoot") || EqualNoCase(name.c_str(), "windir"))
            value = windowsDir.c_str();
        else if (EqualNoCase(name.c_str(), "SystemDrive"))
            value = drive.c_str();
        else if (EqualNoCase(name.c_str(), "ProgramFiles"))
            value = programFiles.c_str();
        if (value) {
            out += value;
            i = end + 1;
        } else {
            out += data.substr(i, end - i);
            i = end;
        }
    }
    return out;
}

enum class KeyLookup { Found, Absent, Damaged };

// The key at path (letter case of ASCII letters ignored, as the system
// finds it), by the children's own names: a subkey list that cannot be
// read is damage, never a key that is absent.
KeyLookup FindKey(hive_h* h, int fd, uint64_t fileSize, const char* path, hive_node_h& node, std::string& why)
{
    node = hivex_root(h);
    if (!node) {
        why = "has no root key";
        return KeyLookup::Damaged;
    }
    std::string part, done = "HKLM\\Software";
    for (const char* p = path;; ++p) {
        if (*p != '\\' && *p != '\0') {
            part += *p;
            continue;
        }
        hive_node_h* children = hivex_node_children(h, node);
        if (!children) {
            why = "is damaged: the subkeys of " + done + " cannot be read (" + Errno() + ")";
            return KeyLookup::Damaged;
        }
        hive_node_h match = 0;
        for (size_t i = 0; children[i] && !match; ++i) {
            std::string name;
            if (!RawName(fd, fileSize, children[i], false, name)) {
                free(children);
                why = "is damaged: a subkey of " + done + " cannot be read";
                return KeyLookup::Damaged;
            }
            if (EqualNoCase(name.c_str(), part.c_str()) && name.size() == part.size())
                match = children[i];
        }
        free(children);
        if (!match)
            return KeyLookup::Absent;
        node = match;
        done += "\\" + part;
        part.clear();
        if (*p == '\0')
            return KeyLookup::Found;
    }
}

void Remove(int folderFd, const std::string& name, const struct stat& st)
{
    if (NameIsFile(folderFd, name, st))
        unlinkat(folderFd, name.c_str(), 0);
}

// A new file SOFTWARE.scourix-backup[.N] beside the hive; never an
// existing one, never through a link.
int CreateBackup(int folderFd, const std::string& hiveName, std::string& name)
{
    for (int i = 1; i < 1000; ++i) {
        name = hiveName + ".scourix-backup" + (i > 1 ? "." + std::to_string(i) : std::string());
        int fd = openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

HiveResult Failed(HiveResult result, HiveOutcome outcome, const std::string& why)
{
    result.outcome = outcome;
    result.why = why;
    for (HiveFinding& f : result.findings)
        f.removed = false;
    return result;
}

} // namespace

HiveResult CleanRunValues(int folderFd, const std::string& hiveName, const std::vector<std::string>& infectedPaths,
                          const std::string& windowsDir, const std::string& drive, bool write)
{
    HiveResult result;
    struct stat st;
    std::string why;
    Fd hive(OpenRegularAt(folderFd, hiveName, st, why));
    if (!hive.Ok())
        return Failed(result, HiveOutcome::Damaged, why);
    const uint64_t size = uint64_t(st.st_size);
    // hivex holds a hive it may write in memory whole: a huge or hollow file
    // would cost that much memory, and its copy as much disk.
    if (size > kMaxHiveBytes)
        return Failed(result, HiveOutcome::Damaged,
                      "is larger than any real registry hive (" + std::to_string(size) + " bytes; the limit is " +
                          std::to_string(kMaxHiveBytes >> 20) + " MiB)");
    // Where the file system cannot say where its holes are (ntfs-3g), the
    // blocks it stores say how much is there.
    const uint64_t data = std::min(DataBytes(hive.Get(), size), uint64_t(st.st_blocks) * 512);
    if (data * 2 < size)
        return Failed(result, HiveOutcome::Damaged,
                      "is mostly holes (only " + std::to_string(data) + " of " + std::to_string(size) +
                          " bytes are stored), which no real registry hive is");
    if (!HeaderSaysWhole(hive.Get(), size, why))
        return Failed(result, HiveOutcome::Damaged, why);
    HiveCloser opened{hivex_open(ProcFdPath(hive.Get()).c_str(), write ? HIVEX_OPEN_WRITE : 0)};
    if (!opened.h) {
        const std::string error = Errno();
        if (access("/proc/self/fd", X_OK) != 0)
            return Failed(result, HiveOutcome::Damaged, "cannot be opened without /proc (mount it: mount -t proc proc /proc)");
        return Failed(result, HiveOutcome::Damaged, "cannot be read as a hive (" + error + ")");
    }
    hive_h* h = opened.h;

    bool changed = false;
    for (const char* keyPath : kRunKeys) {
        hive_node_h key = 0;
        switch (FindKey(h, hive.Get(), size, keyPath, key, why)) {
        case KeyLookup::Absent:
            continue;
        case KeyLookup::Damaged:
            return Failed(result, HiveOutcome::Damaged, why);
        case KeyLookup::Found:
            break;
        }
        hive_value_h* listed = hivex_node_values(h, key);
        if (!listed)
            return Failed(result, HiveOutcome::Damaged, std::string("has a key that cannot be read: ") + keyPath);
        std::unique_ptr<hive_value_h, Freer> values(listed);
        std::vector<hive_set_value> kept;
        std::vector<Owned> owned;
        std::vector<HiveUnhandled> unwritable; // matter only when the key is written
        const size_t firstFinding = result.findings.size();
        for (size_t i = 0; listed[i]; ++i) {
            std::string name;
            if (!RawName(hive.Get(), size, listed[i], true, name))
                name = "(a name that cannot be read)";
            hive_type type;
            size_t length = 0;
            Owned raw(hivex_value_value(h, listed[i], &type, &length));
            if (!raw) {
                // Possibly the trojan's: it is named, and counts as not cleaned.
                result.unhandled.push_back({keyPath, name, "its data cannot be read"});
                unwritable.push_back(result.unhandled.back());
                continue;
            }
            bool remove = false;
            if (type == kRegSz || type == kRegExpandSz) {
                const std::string text = FromUtf16(reinterpret_cast<const unsigned char*>(raw.get()), length);
                const std::string expanded = Expand(text, windowsDir, drive);
                for (const std::string& infected : infectedPaths) {
                    RunValueVerdict verdict = DecideRunValue(text.c_str(), expanded.c_str(), infected.c_str());
                    if (verdict == RunValueVerdict::NameCaseDelete || verdict == RunValueVerdict::PathCaseDelete) {
                        result.findings.push_back({keyPath, name, text, infected, false});
                        remove = true;
                        break;
                    }
                }
            }
            if (remove)
                continue;
            // Kept values are written back by hivex under its own reading of
            // the name: it must be the name itself.
            Owned hivexName(hivex_value_key(h, listed[i]));
            if (!hivexName || name != hivexName.get()) {
                unwritable.push_back({keyPath, name, "the hive library cannot write its name back"});
                continue;
            }
            kept.push_back(hive_set_value{hivexName.get(), type, length, raw.get()});
            owned.push_back(std::move(hivexName));
            owned.push_back(std::move(raw));
        }
        if (result.findings.size() == firstFinding)
            continue;
        // A key is written back whole or not at all: a value that cannot be
        // written back would be lost with it.
        if (!unwritable.empty()) {
            for (const HiveUnhandled& u : unwritable)
                if (u.why != "its data cannot be read")
                    result.unhandled.push_back(u);
            continue;
        }
        if (write) {
            if (hivex_node_set_values(h, key, kept.size(), kept.data(), 0) != 0)
                return Failed(result, HiveOutcome::WriteFailed, "could not be changed (" + Errno() + ")");
            for (size_t i = firstFinding; i < result.findings.size(); ++i)
                result.findings[i].removed = true;
            changed = true;
        }
    }
    if (result.findings.empty())
        return result;
    if (!write || !changed) {
        result.outcome = HiveOutcome::Found;
        return result;
    }

    // The new hive goes to a file of its own, made new beside the hive and
    // written only through its descriptor, and must read back as a hive
    // before anything is replaced.
    std::string freshName;
    Fd fresh(CreateNewAt(folderFd, hiveName + ".scourix-new.", 0600, freshName));
    struct stat freshSt;
    if (!fresh.Ok() || fstat(fresh.Get(), &freshSt) != 0)
        return Failed(result, HiveOutcome::WriteFailed, "the new hive cannot be written (" + Errno() + ")");
    bool ok = hivex_commit(h, ProcFdPath(fresh.Get()).c_str(), 0) == 0;
    if (ok) {
        hive_h* check = hivex_open(ProcFdPath(fresh.Get()).c_str(), 0);
        ok = check != nullptr;
        if (check)
            hivex_close(check);
        ok = ok && fsync(fresh.Get()) == 0;
    }
    if (!ok) {
        const std::string error = Errno();
        Remove(folderFd, freshName, freshSt);
        return Failed(result, HiveOutcome::WriteFailed, "the new hive cannot be written (" + error + ")");
    }
    std::string backupName;
    Fd backup(CreateBackup(folderFd, hiveName, backupName));
    struct stat backupSt;
    if (!backup.Ok() || fstat(backup.Get(), &backupSt) != 0) {
        const std::string error = Errno();
        Remove(folderFd, freshName, freshSt);
        return Failed(result, HiveOutcome::WriteFailed, "the copy of the hive cannot be made (" + error + ")");
    }
    if (!CopySparse(hive.Get(), backup.Get(), size, why) || fsync(backup.Get()) != 0) {
        Remove(folderFd, backupName, backupSt);
        Remove(folderFd, freshName, freshSt);
        return Failed(result, HiveOutcome::WriteFailed, "the copy of the hive " + why);
    }
    // The new hive takes the old one's owner and mode, through its descriptor.
    if (fchown(fresh.Get(), st.st_uid, st.st_gid) != 0 && errno != EPERM) {
        const std::string error = Errno();
        Remove(folderFd, backupName, backupSt);
        Remove(folderFd, freshName, freshSt);
        return Failed(result, HiveOutcome::WriteFailed, "the new hive cannot be given the old one's owner (" + error + ")");
    }
    fchmod(fresh.Get(), st.st_mode & 07777);
    if (!NameIsFile(folderFd, hiveName, st) || !NameIsFile(folderFd, freshName, freshSt)) {
        Remove(folderFd, backupName, backupSt);
        Remove(folderFd, freshName, freshSt);
        return Failed(result, HiveOutcome::WriteFailed, "the hive or its new version changed while it was cleaned");
    }
    if (renameat(folderFd, freshName.c_str(), folderFd, hiveName.c_str()) != 0) {
        const std::string error = Errno();
        Remove(folderFd, backupName, backupSt);
        Remove(folderFd, freshName, freshSt);
        return Failed(result, HiveOutcome::WriteFailed, "the new hive cannot replace the old one (" + error + ")");
    }
    fsync(folderFd);
    result.backupName = backupName;
    if (!NameIsFile(folderFd, hiveName, freshSt))
        return Failed(result, HiveOutcome::WriteFailed,
                      "another file took the new hive's place as it was put there; the hive before is kept as " +
                          ShownText(backupName));
    result.outcome = HiveOutcome::Cleaned;
    return result;
}
