/*
 * Hashes the bytes in one pass with the quarantine format's SHA-256; hex holds 64 digits and a
 * terminator.
 */
#include "tests/support/sha256.h"

#include "detect/quarantine_format.h"

namespace scx::test {

std::string Sha256Hex(const void* data, size_t length)
{
    Sha256State state;
    Sha256Begin(state);
    Sha256Add(state, static_cast<const uint8_t*>(data), length);
    char hex[65];
    Sha256End(state, hex);
    return hex;
}

} // namespace scx::test
