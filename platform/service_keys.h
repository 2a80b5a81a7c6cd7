// Where a service's registration lives, for both ways of deleting it (names
// in the code page and exact wide names): each numbered control set's key,
// its Enum and Security subkeys first, as a key that still has subkeys is not
// deleted.
#pragma once
#include <cstddef>

constexpr const char* kServiceKeyPrefixes[] = {"SYSTEM\\ControlSet001\\Services\\",
                                               "SYSTEM\\ControlSet002\\Services\\"};
constexpr const char* kServiceKeySuffixes[] = {"\\Enum", "\\Security", ""};
// The longest prefix and suffix, in characters.
constexpr size_t kServiceKeyPrefixChars = 30;
constexpr size_t kServiceKeySuffixChars = 9;
