/*
 * Builds and inspects registry hive files for tests. WriteMinimalHive lays out by hand a hive
 * holding only a root key and its security cell. AddValues, ReadValues and ListKeys then work
 * through hivex, each opening the file by path, walking a backslash-separated key path with Walk
 * and closing it again. SetRawValueName and SpoilSubkeyList use hivex only to find a cell's file
 * offset, then overwrite bytes in place with pwrite to produce names and lists that hivex itself
 * would not write. SetRawValueName needs the value to exist already, for example from AddValues.
 */
#include "rescue/tests/hive_fixture.h"

#include "rescue/tests/rescue_fixture.h"

#include "detect/utf8.h"

#include <hivex.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace scx::rescue_test {

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

// UTF-16LE of UTF-8 text, terminated, as Windows stores a string; text
// that is not UTF-8 fails the test.
std::vector<uint8_t> Utf16(const std::string& text)
{
    // text.size() + 1 units always suffice: each UTF-8 byte yields at most one UTF-16 unit, and
    // the extra unit holds the terminator.
    std::vector<char16_t> units(text.size() + 1);
    size_t count = 0;
    EXPECT_TRUE(Utf8ToUtf16(text.c_str(), units.data(), units.size(), &count)) << text;
    std::vector<uint8_t> out;
    // The vector starts zeroed, so units[count] is a zero terminator either way. "ab", for
    // example, becomes 61 00 62 00 00 00.
    for (size_t i = 0; i <= count && i < units.size(); ++i) {
        out.push_back(uint8_t(units[i]));
        out.push_back(uint8_t(units[i] >> 8));
    }
    return out;
}

// Splits keyPath on backslashes and descends one child per part. With create, a missing child is
// added; without it, the result is 0 once a part is missing. The loop ends when start passes the
// end of the path, after the last part.
hive_node_h Walk(hive_h* h, const std::string& keyPath, bool create)
{
    hive_node_h node = hivex_root(h);
    size_t start = 0;
    while (node && start <= keyPath.size()) {
        size_t end = keyPath.find('\\', start);
        if (end == std::string::npos)
            end = keyPath.size();
        std::string part = keyPath.substr(start, end - start);
        hive_node_h child = hivex_node_get_child(h, node, part.c_str());
        if (!child && create)
            child = hivex_node_add_child(h, node, part.c_str());
        node = child;
        start = end + 1;
    }
    return node;
}

// Depth-first, each key before its children, with full paths joined by backslashes. Top-level keys
// get no leading backslash because the root's path is empty.
void ListInto(hive_h* h, hive_node_h node, const std::string& path, std::vector<std::string>& out)
{
    hive_node_h* children = hivex_node_children(h, node);
    if (!children)
        return;
    for (size_t i = 0; children[i]; ++i) {
        char* name = hivex_node_name(h, children[i]);
        std::string sub = path.empty() ? name : path + "\\" + name;
        free(name);
        out.push_back(sub);
        ListInto(h, children[i], sub, out);
    }
    free(children);
}

} // namespace

bool WriteMinimalHive(const std::string& path)
{
    // 0x2000 bytes: a 4 KiB base block followed by one 4 KiB bin.
    std::vector<uint8_t> b(0x2000, 0);
    // Base block.
    memcpy(&b[0], "regf", 4);
    Put32(b, 0x04, 1);        // sequence numbers, equal: synced
    Put32(b, 0x08, 1);
    Put32(b, 0x14, 1);        // version 1.3
    Put32(b, 0x18, 3);
    Put32(b, 0x20, 1);        // format: direct memory load
    // Cell offsets count from the first bin, so 0x20 here is file offset 0x1020, the nk written
    // below.
    Put32(b, 0x24, 0x20);     // root cell
    Put32(b, 0x28, 0x1000);   // bins' size
    Put32(b, 0x2C, 1);
    // XOR of the first 127 dwords, bytes 0 to 0x1FB, stored in the dword that follows them.
    uint32_t sum = 0;
    for (size_t i = 0; i < 0x1FC; i += 4) {
        uint32_t v;
        memcpy(&v, &b[i], 4);
        sum ^= v;
    }
    Put32(b, 0x1FC, sum);
    // One bin.
    const size_t bin = 0x1000;
    memcpy(&b[bin], "hbin", 4);
    Put32(b, bin + 4, 0);
    Put32(b, bin + 8, 0x1000);
    // Root key cell at 0x20: 4 size bytes, 76 bytes of record, the name "ROOT".
    const size_t nk = bin + 0x20;
    // The sk cell follows the nk directly: skAt = 0x20 + 88 = 0x78.
    const uint32_t nkSize = 88, skAt = 0x20 + nkSize, skSize = 48;
    // A negative size marks the cell as in use.
    Put32(b, nk, uint32_t(-int32_t(nkSize)));
    memcpy(&b[nk + 4], "nk", 2);
    Put16(b, nk + 6, 0x2C);                 // compressed name, hive entry, no delete
    Put32(b, nk + 4 + 0x10, 0xFFFFFFFF);    // parent: none
    Put32(b, nk + 4 + 0x1C, 0xFFFFFFFF);    // subkey lists
    Put32(b, nk + 4 + 0x20, 0xFFFFFFFF);
    Put32(b, nk + 4 + 0x28, 0xFFFFFFFF);    // value list
    Put32(b, nk + 4 + 0x2C, skAt);          // security cell
    Put32(b, nk + 4 + 0x30, 0xFFFFFFFF);    // class name
    Put16(b, nk + 4 + 0x48, 4);
    memcpy(&b[nk + 4 + 0x4C], "ROOT", 4);
    // Security cell: a list of one, used once, a minimal self-relative descriptor.
    const size_t sk = bin + skAt;
    Put32(b, sk, uint32_t(-int32_t(skSize)));
    memcpy(&b[sk + 4], "sk", 2);
    Put32(b, sk + 8, skAt);
    Put32(b, sk + 12, skAt);
    Put32(b, sk + 16, 1);
    Put32(b, sk + 20, 20);
    b[sk + 24] = 1;                          // revision
    Put16(b, sk + 26, 0x8004);               // self-relative, DACL present (null)
    // The rest of the bin is one free cell.
    Put32(b, bin + skAt + skSize, 0x1000 - (skAt + skSize));
    return WriteFile(path, b);
}

bool AddValues(const std::string& hivePath, const std::string& keyPath, const std::vector<TestValue>& values)
{
    hive_h* h = hivex_open(hivePath.c_str(), HIVEX_OPEN_WRITE);
    if (!h)
        return false;
    hive_node_h key = Walk(h, keyPath, true);
    bool ok = key != 0;
    std::vector<std::vector<uint8_t>> data;
    std::vector<hive_set_value> set;
    for (const TestValue& v : values)
        data.push_back((v.type == 1 || v.type == 2) && v.raw.empty() ? Utf16(v.text) : v.raw);
    // data is complete before set takes pointers into its buffers, and it outlives the call that
    // reads them.
    for (size_t i = 0; i < values.size(); ++i)
        set.push_back({const_cast<char*>(values[i].name.c_str()), hive_type(values[i].type), data[i].size(),
                       reinterpret_cast<char*>(data[i].data())});
    if (ok)
        ok = hivex_node_set_values(h, key, set.size(), set.data(), 0) == 0;
    // A null filename commits back to the file that was opened. Commit is skipped if the key or
    // the values failed, and the handle is closed either way.
    ok = ok && hivex_commit(h, nullptr, 0) == 0;
    hivex_close(h);
    return ok;
}

std::map<std::string, std::string> ReadValues(const std::string& hivePath, const std::string& keyPath, bool* present)
{
    std::map<std::string, std::string> out;
    if (present)
        *present = false;
    hive_h* h = hivex_open(hivePath.c_str(), 0);
    if (!h)
        return out;
    hive_node_h key = Walk(h, keyPath, false);
    if (key) {
        if (present)
            *present = true;
        hive_value_h* values = hivex_node_values(h, key);
        for (size_t i = 0; values && values[i]; ++i) {
            char* name = hivex_value_key(h, values[i]);
            hive_type type;
            size_t length;
            hivex_value_type(h, values[i], &type, &length);
            std::string text;
            if (type == hive_t_REG_SZ || type == hive_t_REG_EXPAND_SZ) {
                char* s = hivex_value_string(h, values[i]);
                text = s ? s : "";
                free(s);
            } else {
                // Non-string values are summarized by type number and byte length, for example
                // "<type 4, 4 bytes>".
                text = "<type " + std::to_string(type) + ", " + std::to_string(length) + " bytes>";
            }
            out[name] = text;
            free(name);
        }
        free(values);
    }
    hivex_close(h);
    return out;
}

std::vector<std::string> ListKeys(const std::string& hivePath)
{
    std::vector<std::string> out;
    hive_h* h = hivex_open(hivePath.c_str(), 0);
    if (!h)
        return out;
    ListInto(h, hivex_root(h), "", out);
    hivex_close(h);
    // Sorted so the result does not depend on the order in which the hive stores subkeys.
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// The file offset of a key's (or, with valueName, a value's) cell.
uint64_t CellOf(const std::string& hivePath, const std::string& keyPath, const std::string* valueName)
{
    hive_h* h = hivex_open(hivePath.c_str(), 0);
    if (!h)
        return 0;
    uint64_t at = Walk(h, keyPath, false);
    if (at && valueName)
        at = hivex_node_get_value(h, at, valueName->c_str());
    hivex_close(h);
    return at;
}

bool Patch(const std::string& path, uint64_t at, const std::vector<uint8_t>& bytes)
{
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = pwrite(fd, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size());
    close(fd);
    return ok;
}

} // namespace

bool SetRawValueName(const std::string& hivePath, const std::string& keyPath, const std::string& valueName,
                     const std::vector<uint16_t>& units)
{
    const uint64_t cell = CellOf(hivePath, keyPath, &valueName);
    // The UTF-16 name must occupy exactly the bytes of the current Latin-1 name, so the name
    // length field is left unchanged; a 4-character name takes 2 units.
    if (!cell || valueName.size() != units.size() * 2)
        return false;
    std::vector<uint8_t> bytes = ReadFile(hivePath);
    // vk: name length at +2, flags at +0x10 (bit 0: Latin-1 name), name at +0x14.
    const size_t vk = size_t(cell) + 4;
    if (vk + 0x14 + valueName.size() > bytes.size() || memcmp(&bytes[vk], "vk", 2) != 0)
        return false;
    uint16_t flags;
    memcpy(&flags, &bytes[vk + 0x10], 2);
    // Clearing bit 0 makes readers take the name as UTF-16LE.
    flags &= uint16_t(~1u);
    std::vector<uint8_t> name;
    for (uint16_t u : units) {
        name.push_back(uint8_t(u));
        name.push_back(uint8_t(u >> 8));
    }
    return Patch(hivePath, vk + 0x10, {uint8_t(flags), uint8_t(flags >> 8)}) && Patch(hivePath, vk + 0x14, name);
}

bool SpoilSubkeyList(const std::string& hivePath, const std::string& keyPath)
{
    const uint64_t cell = CellOf(hivePath, keyPath, nullptr);
    if (!cell)
        return false;
    // The key's own cell (offsets count from the first bin) is no list.
    const uint32_t self = uint32_t(cell - 0x1000);
    return Patch(hivePath, cell + 4 + 0x1C, {uint8_t(self), uint8_t(self >> 8), uint8_t(self >> 16), uint8_t(self >> 24)});
}

std::vector<uint8_t> Utf16Data(const std::vector<uint16_t>& units)
{
    std::vector<uint8_t> out;
    for (uint16_t u : units) {
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    // Two zero bytes end the string, as in a stored REG_SZ.
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::vector<uint16_t> Units(const std::string& ascii)
{
    // Each char is widened to one unit, so only ASCII text maps to the same characters.
    return std::vector<uint16_t>(ascii.begin(), ascii.end());
}

} // namespace scx::rescue_test
