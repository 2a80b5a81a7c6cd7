#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace scx::test {
// Lower-case hex SHA-256 of the bytes, by the quarantine's own digest (its
// test holds it against published digests).
std::string Sha256Hex(const void* data, size_t length);
}
