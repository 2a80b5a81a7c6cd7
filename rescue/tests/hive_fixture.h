// Small registry hives for the tests. hivex cannot create an empty hive, so
// the smallest valid one (header, one bin, a root key and its security cell)
// is written from scratch; hivex then adds keys and values to it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scx::rescue_test {

struct TestValue {
    std::string name;
    std::string text;          // string data (UTF-8) when type is 1 or 2 and raw is empty
    uint32_t type = 1;
    std::vector<uint8_t> raw;  // data as stored (any type)
};

bool WriteMinimalHive(const std::string& path);
// Adds the key path (created as needed) with these values to the hive.
bool AddValues(const std::string& hivePath, const std::string& keyPath, const std::vector<TestValue>& values);
// The values of a key: name -> text for strings, "<type N, M bytes>" for
// others. present is false when the key is missing.
std::map<std::string, std::string> ReadValues(const std::string& hivePath, const std::string& keyPath,
                                              bool* present = nullptr);
// Every key path below the root, sorted.
std::vector<std::string> ListKeys(const std::string& hivePath);

// What hivex cannot write but Windows can, written into the hive's bytes:
// the value's name becomes these UTF-16 units (as many bytes as its name
// had as Latin-1, so nothing else moves).
bool SetRawValueName(const std::string& hivePath, const std::string& keyPath, const std::string& valueName,
                     const std::vector<uint16_t>& units);
// Points the key's subkey list at a cell that is no list.
bool SpoilSubkeyList(const std::string& hivePath, const std::string& keyPath);
// UTF-16LE bytes of units and a terminator, as REG_SZ data.
std::vector<uint8_t> Utf16Data(const std::vector<uint16_t>& units);
std::vector<uint16_t> Units(const std::string& ascii);

} // namespace scx::rescue_test
