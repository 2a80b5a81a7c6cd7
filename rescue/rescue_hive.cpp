// What starts the trojan in an offline hive, found and removed with hivex:
// the machine's and each user's auto-start values, and the service
// registrations. The hive is opened once, through a descriptor checked to
// be a regular file below ROOT; hivex reaches that very file (and the new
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
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// The auto-start keys below SOFTWARE, in the order they are cleaned.
const char* const kMachineRunKeys[] = {
    "Microsoft\\Windows\\CurrentVersion\\Run",
    "Microsoft\\Windows\\CurrentVersion\\RunServices",
    "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
    "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunServices",
};
// A user's: the same keys under the hive's own Software key (a user's Run
// key is one key for both views).
const char* const kUserRunKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices",
};

constexpr hive_type kRegSz = hive_t_REG_SZ;
constexpr hive_type kRegExpandSz = hive_t_REG_EXPAND_SZ;
const char kDataUnreadable[] = "its data cannot be read";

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
// short can open without complaint. The header says how long it must be,
// and whether the hive was closed cleanly: Windows writes the first
// sequence number before a change and the second after it, and while they
// differ the hive's log holds changes the hive lacks. Windows applies such
// a log at its next start, over whatever a program wrote here meanwhile.
bool ReadHeader(int fd, uint64_t size, bool& clean, std::string& why)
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
    clean = Le32(header + 4) == Le32(header + 8);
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

using Variables = std::vector<std::pair<std::string, std::string>>;

// The variables the installation would expand in this hive's data. A
// user's hive also knows where that user's profile is.
Variables VariablesFor(const HivePlace& place)
{
    Variables v = {{"SystemRoot", place.windowsDir},
                   {"windir", place.windowsDir},
                   {"SystemDrive", place.drive},
                   {"ProgramFiles", place.drive + "\\Program Files"}};
    if (!place.profileDir.empty()) {
        const std::string& p = place.profileDir;
        const std::string temp = p + (place.appDataLayout ? "\\AppData\\Local\\Temp" : "\\Local Settings\\Temp");
        v.push_back({"USERPROFILE", p});
        v.push_back({"APPDATA", p + (place.appDataLayout ? "\\AppData\\Roaming" : "\\Application Data")});
        if (place.appDataLayout)
            v.push_back({"LOCALAPPDATA", p + "\\AppData\\Local"});
        v.push_back({"TEMP", temp});
        v.push_back({"TMP", temp});
    }
    return v;
}

// Replaces the variables known for the installation; any other stays as
// written.
std::string Expand(const std::string& data, const Variables& variables)
{
    std::string out;
    size_t i = 0;
    while (i < data.size()) {
        size_t end = data[i] == '%' ? data.find('%', i + 1) : std::string::npos;
        if (end == std::string::npos) {
            out += data[i++];
            continue;
        }
        const std::string name = data.substr(i + 1, end - i - 1);
        const std::string* value = nullptr;
        for (const auto& v : variables)
            if (EqualNoCase(name.c_str(), v.first.c_str()))
                value = &v.second;
        if (value) {
            out += *value;
            i = end + 1;
        } else {
            out += data.substr(i, end - i);
            i = end;
        }
    }
    return out;
}

bool StartsNoCase(const std::string& text, size_t at, const char* prefix)
{
    const size_t n = strlen(prefix);
    return text.size() - at >= n && EqualNoCase(text.substr(at, n).c_str(), prefix);
}

enum class KeyLookup { Found, Absent, Damaged };

// The open hive and what is needed to read its own bytes.
struct Hive {
    hive_h* h;
    int fd;
    uint64_t size;
};

// The subkeys of node by their own names; false with why set when the list
// or a name cannot be read (damage, never an empty list).
bool Children(const Hive& hv, hive_node_h node, const std::string& shownKey,
              std::vector<std::pair<hive_node_h, std::string>>& out, std::string& why)
{
    out.clear();
    hive_node_h* children = hivex_node_children(hv.h, node);
    if (!children) {
        why = "is damaged: the subkeys of " + shownKey + " cannot be read (" + Errno() + ")";
        return false;
    }
    std::unique_ptr<hive_node_h, Freer> owned(children);
    for (size_t i = 0; children[i]; ++i) {
        std::string name;
        if (!RawName(hv.fd, hv.size, children[i], false, name)) {
            why = "is damaged: a subkey of " + shownKey + " cannot be read";
            return false;
        }
        out.push_back({children[i], name});
    }
    return true;
}

// The subkey of node named name, letter case of ASCII letters ignored, as
// the system finds it.
KeyLookup FindChild(const Hive& hv, hive_node_h node, const std::string& shownKey, const std::string& name,
                    hive_node_h& child, std::string& why)
{
    std::vector<std::pair<hive_node_h, std::string>> children;
    if (!Children(hv, node, shownKey, children, why))
        return KeyLookup::Damaged;
    for (const auto& c : children) {
        if (c.second.size() == name.size() && EqualNoCase(c.second.c_str(), name.c_str())) {
            child = c.first;
            return KeyLookup::Found;
        }
    }
    return KeyLookup::Absent;
}

// The key at path below the root (names separated by backslashes).
KeyLookup FindKey(const Hive& hv, const std::string& rootLabel, const std::string& path, hive_node_h& node,
                  std::string& why)
{
    node = hivex_root(hv.h);
    if (!node) {
        why = "has no root key";
        return KeyLookup::Damaged;
    }
    std::string done = rootLabel;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        hive_node_h child = 0;
        KeyLookup found = FindChild(hv, node, done, part, child, why);
        if (found != KeyLookup::Found)
            return found;
        node = child;
        done += "\\" + part;
        start = end + 1;
    }
    return KeyLookup::Found;
}

// The data of a string value as text; false when it cannot be read.
bool StringData(const Hive& hv, hive_value_h value, bool& isString, std::string& text, Owned* raw = nullptr,
                hive_type* typeOut = nullptr, size_t* lengthOut = nullptr)
{
    hive_type type;
    size_t length = 0;
    Owned data(hivex_value_value(hv.h, value, &type, &length));
    if (!data)
        return false;
    isString = type == kRegSz || type == kRegExpandSz;
    if (isString)
        text = FromUtf16(reinterpret_cast<const unsigned char*>(data.get()), length);
    if (typeOut)
        *typeOut = type;
    if (lengthOut)
        *lengthOut = length;
    if (raw)
        *raw = std::move(data);
    return true;
}

// The infected file (of paths) the data starts, by the Windows programs'
// decision, or null.
const std::string* Starts(const std::string& data, const std::string& expanded,
                          const std::vector<std::string>& paths)
{
    for (const std::string& infected : paths) {
        RunValueVerdict verdict = DecideRunValue(data.c_str(), expanded.c_str(), infected.c_str());
        if (verdict == RunValueVerdict::NameCaseDelete || verdict == RunValueVerdict::PathCaseDelete)
            return &infected;
    }
    return nullptr;
}

struct Job {
    const std::vector<std::string>& infected;
    Variables variables;
    const HivePlace& place;
    bool write;
};

// One Run key: the values that start an infected file taken out, the
// others written back as they were. False (result set) when the hive must
// not be written.
bool CleanRunKey(const Hive& hv, const Job& job, const std::string& shownKey, hive_node_h key, HiveResult& result,
                 bool& changed)
{
    hive_value_h* listed = hivex_node_values(hv.h, key);
    if (!listed) {
        result.outcome = HiveOutcome::Damaged;
        result.why = "has a key that cannot be read: " + shownKey;
        return false;
    }
    std::unique_ptr<hive_value_h, Freer> values(listed);
    std::vector<hive_set_value> kept;
    std::vector<Owned> owned;
    std::vector<HiveUnhandled> unwritable; // matter only when the key is written
    const size_t firstFinding = result.findings.size();
    for (size_t i = 0; listed[i]; ++i) {
        std::string name;
        if (!RawName(hv.fd, hv.size, listed[i], true, name))
            name = "(a name that cannot be read)";
        bool isString = false;
        std::string text;
        Owned raw;
        hive_type type;
        size_t length = 0;
        if (!StringData(hv, listed[i], isString, text, &raw, &type, &length)) {
            // Possibly the trojan's: it is named, and counts as not cleaned.
            result.unhandled.push_back({shownKey, name, kDataUnreadable});
            unwritable.push_back(result.unhandled.back());
            continue;
        }
        if (isString) {
            if (const std::string* file = Starts(text, Expand(text, job.variables), job.infected)) {
                result.findings.push_back({shownKey, name, text, *file, false, false});
                continue;
            }
        }
        // Kept values are written back by hivex under its own reading of
        // the name: it must be the name itself.
        Owned hivexName(hivex_value_key(hv.h, listed[i]));
        if (!hivexName || name != hivexName.get()) {
            unwritable.push_back({shownKey, name, "the hive library cannot write its name back"});
            continue;
        }
        kept.push_back(hive_set_value{hivexName.get(), type, length, raw.get()});
        owned.push_back(std::move(hivexName));
        owned.push_back(std::move(raw));
    }
    if (result.findings.size() == firstFinding)
        return true;
    // A key is written back whole or not at all: a value that cannot be
    // written back would be lost with it.
    if (!unwritable.empty()) {
        for (const HiveUnhandled& u : unwritable)
            if (u.why != kDataUnreadable)
                result.unhandled.push_back(u);
        return true;
    }
    if (job.write) {
        if (hivex_node_set_values(hv.h, key, kept.size(), kept.data(), 0) != 0) {
            result.outcome = HiveOutcome::WriteFailed;
            result.why = "could not be changed (" + Errno() + ")";
            return false;
        }
        for (size_t i = firstFinding; i < result.findings.size(); ++i)
            result.findings[i].removed = true;
        changed = true;
    }
    return true;
}

// The file name of a Windows path without its extension: the name of the
// service the trojan registers for it.
std::string ServiceNameOf(const std::string& windowsPath)
{
    const char* name = RunValueFileName(windowsPath.c_str());
    std::string out = name ? name : windowsPath;
    const size_t dot = out.rfind('.');
    if (dot != std::string::npos)
        out.resize(dot);
    return out;
}

bool IsControlSet(const std::string& name)
{
    if (name.size() != 13 || !EqualNoCase(name.substr(0, 10).c_str(), "ControlSet"))
        return false;
    return std::all_of(name.begin() + 10, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One service key whose name is an infected file's: removed, subkeys and
// all, when its ImagePath starts that file; said and left otherwise.
bool CleanServiceKey(const Hive& hv, const Job& job, const std::string& shownKey, hive_node_h key,
                     const std::vector<std::string>& sameName, HiveResult& result, bool& changed)
{
    hive_value_h* listed = hivex_node_values(hv.h, key);
    if (!listed) {
        result.unhandled.push_back({shownKey, "ImagePath", "the key's values cannot be read"});
        return true;
    }
    std::unique_ptr<hive_value_h, Freer> values(listed);
    hive_value_h image = 0;
    for (size_t i = 0; listed[i] && !image; ++i) {
        std::string name;
        if (RawName(hv.fd, hv.size, listed[i], true, name) && name.size() == 9 &&
            EqualNoCase(name.c_str(), "ImagePath"))
            image = listed[i];
    }
    if (!image) {
        result.spared.push_back("service registration " + ShownText(shownKey) + " bears the name of " +
                                ShownText(sameName.front()) + " but has no ImagePath; it was left");
        return true;
    }
    bool isString = false;
    std::string text;
    if (!StringData(hv, image, isString, text)) {
        result.unhandled.push_back({shownKey, "ImagePath", kDataUnreadable});
        return true;
    }
    const std::string* file = nullptr;
    if (isString) {
        // A service's image may be written as the loader reads it; once
        // such a form is resolved the result is a full path.
        const std::string expanded = Expand(text, job.variables);
        const std::string resolved = ResolvedImagePath(expanded, job.place.windowsDir);
        file = Starts(resolved == expanded ? text : resolved, resolved, sameName);
    }
    if (!file) {
        result.spared.push_back("service registration " + ShownText(shownKey) + " bears the name of " +
                                ShownText(sameName.front()) + " but starts " +
                                (isString ? "\"" + ShownText(text) + "\"" : std::string("no file it names as text")) +
                                "; it was left");
        return true;
    }
    result.findings.push_back({shownKey, "ImagePath", text, *file, true, false});
    if (job.write) {
        // The key goes with its subkeys (Enum, Security, Parameters...).
        if (hivex_node_delete_child(hv.h, key) != 0) {
            result.outcome = HiveOutcome::WriteFailed;
            result.why = "could not be changed: " + ShownText(shownKey) + " cannot be removed (" + Errno() + ")";
            return false;
        }
        result.findings.back().removed = true;
        changed = true;
    }
    return true;
}

bool CleanServices(const Hive& hv, const Job& job, HiveResult& result, bool& changed)
{
    const std::string root = "HKLM\\SYSTEM";
    std::vector<std::pair<hive_node_h, std::string>> sets;
    if (!Children(hv, hivex_root(hv.h), root, sets, result.why)) {
        result.outcome = HiveOutcome::Damaged;
        return false;
    }
    for (const auto& set : sets) {
        if (!IsControlSet(set.second))
            continue;
        const std::string setKey = root + "\\" + set.second;
        hive_node_h services = 0;
        KeyLookup found = FindChild(hv, set.first, setKey, "Services", services, result.why);
        if (found == KeyLookup::Absent)
            continue;
        if (found == KeyLookup::Damaged) {
            result.outcome = HiveOutcome::Damaged;
            return false;
        }
        std::vector<std::pair<hive_node_h, std::string>> keys;
        if (!Children(hv, services, setKey + "\\Services", keys, result.why)) {
            result.outcome = HiveOutcome::Damaged;
            return false;
        }
        for (const auto& key : keys) {
            std::vector<std::string> sameName;
            for (const std::string& infected : job.infected) {
                const std::string service = ServiceNameOf(infected);
                if (!service.empty() && service.size() == key.second.size() &&
                    EqualNoCase(service.c_str(), key.second.c_str()))
                    sameName.push_back(infected);
            }
            if (sameName.empty())
                continue;
            if (!CleanServiceKey(hv, job, setKey + "\\Services\\" + key.second, key.first, sameName, result, changed))
                return false;
        }
    }
    return true;
}

void Remove(int folderFd, const std::string& name, const struct stat& st)
{
    if (NameIsFile(folderFd, name, st))
        unlinkat(folderFd, name.c_str(), 0);
}

// A new file HIVE.scourix-backup[.N] beside the hive; never an existing
// one, never through a link.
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

// What NTFS keeps beside a file's bytes, as ntfs-3g shows it: the security
// descriptor and the DOS attributes (a user's hive is hidden). The new
// hive takes the old one's; a file system without them has nothing to copy.
bool CopyWindowsAttributes(int from, int to, std::string& why)
{
    for (const char* name : {"system.ntfs_acl", "system.ntfs_attrib_be"}) {
        std::vector<char> value(64 * 1024);
        const ssize_t n = fgetxattr(from, name, value.data(), value.size());
        if (n < 0) {
            if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP)
                continue;
            why = std::string(name) + " of the old hive cannot be read (" + Errno() + ")";
            return false;
        }
        if (fsetxattr(to, name, value.data(), size_t(n), 0) != 0) {
            why = std::string(name) + " cannot be given to the new hive (" + Errno() + ")";
            return false;
        }
    }
    return true;
}

HiveResult Failed(HiveResult result, HiveOutcome outcome, const std::string& why)
{
    result.outcome = outcome;
    result.why = why;
    for (HiveFinding& f : result.findings)
        f.removed = false;
    return result;
}

// Puts the changed hive in place of the old one: written to a new file
// beside it, read back, a copy of the old one kept, renamed over it.
HiveResult Replace(HiveResult result, hive_h* h, int folderFd, const std::string& hiveName, int hiveFd,
                   const struct stat& st)
{
    const uint64_t size = uint64_t(st.st_size);
    std::string why;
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
    if (!CopySparse(hiveFd, backup.Get(), size, why) || fsync(backup.Get()) != 0) {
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
    if (!CopyWindowsAttributes(hiveFd, fresh.Get(), why)) {
        Remove(folderFd, backupName, backupSt);
        Remove(folderFd, freshName, freshSt);
        return Failed(result, HiveOutcome::WriteFailed, "the new hive cannot keep the old one's attributes: " + why);
    }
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

} // namespace

std::string ResolvedImagePath(const std::string& imagePath, const std::string& windowsDir)
{
    const size_t at = !imagePath.empty() && imagePath[0] == '"' ? 1 : 0;
    const std::string quote = imagePath.substr(0, at);
    if (StartsNoCase(imagePath, at, "\\??\\") || StartsNoCase(imagePath, at, "\\\\?\\"))
        return quote + imagePath.substr(at + 4);
    if (StartsNoCase(imagePath, at, "\\SystemRoot\\"))
        return quote + windowsDir + imagePath.substr(at + 11);
    // "system32\drivers\x.sys": the loader reads a relative path from the
    // Windows folder. A bare name has no folder to resolve.
    const bool drive = imagePath.size() > at + 1 && imagePath[at + 1] == ':';
    if (imagePath.size() > at && imagePath[at] != '\\' && !drive &&
        imagePath.find('\\', at) != std::string::npos)
        return quote + windowsDir + "\\" + imagePath.substr(at);
    return imagePath;
}

HiveResult CleanHive(int folderFd, const std::string& hiveName, HiveKind kind,
                     const std::vector<std::string>& infectedPaths, const HivePlace& place, bool write)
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
    bool clean = true;
    if (!ReadHeader(hive.Get(), size, clean, why))
        return Failed(result, HiveOutcome::Damaged, why);
    // Read, never written, while its log holds changes it lacks.
    std::string refused;
    if (write && !clean) {
        write = false;
        refused = "was not closed cleanly: its log files hold changes it lacks, which Windows would apply over "
                  "any change made here; start that Windows once and shut it down, then scan again";
    }
    HiveCloser opened{hivex_open(ProcFdPath(hive.Get()).c_str(), write ? HIVEX_OPEN_WRITE : 0)};
    if (!opened.h) {
        const std::string error = Errno();
        if (access("/proc/self/fd", X_OK) != 0)
            return Failed(result, HiveOutcome::Damaged, "cannot be opened without /proc (mount it: mount -t proc proc /proc)");
        return Failed(result, HiveOutcome::Damaged, "cannot be read as a hive (" + error + ")");
    }
    const Hive hv{opened.h, hive.Get(), size};
    const Job job{infectedPaths, VariablesFor(place), place, write};

    bool changed = false;
    if (kind == HiveKind::System) {
        if (!CleanServices(hv, job, result, changed))
            return Failed(result, result.outcome, result.why);
    } else {
        const std::string root = kind == HiveKind::Software ? "HKLM\\Software" : "HKCU";
        const bool machine = kind == HiveKind::Software;
        const size_t count = machine ? std::size(kMachineRunKeys) : std::size(kUserRunKeys);
        for (size_t i = 0; i < count; ++i) {
            const std::string keyPath = machine ? kMachineRunKeys[i] : kUserRunKeys[i];
            hive_node_h key = 0;
            switch (FindKey(hv, root, keyPath, key, why)) {
            case KeyLookup::Absent:
                continue;
            case KeyLookup::Damaged:
                return Failed(result, HiveOutcome::Damaged, why);
            case KeyLookup::Found:
                break;
            }
            if (!CleanRunKey(hv, job, root + "\\" + keyPath, key, result, changed))
                return Failed(result, result.outcome, result.why);
        }
    }
    if (result.findings.empty())
        return result;
    if (!write || !changed) {
        result.outcome = HiveOutcome::Found;
        result.why = refused;
        return result;
    }
    return Replace(std::move(result), opened.h, folderFd, hiveName, hive.Get(), st);
}
