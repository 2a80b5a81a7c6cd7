// JSON string values for the console program's machine-readable report,
// written without a library.
#pragma once
#include <cstddef>

// Appends text (UTF-8) to out as a quoted JSON string in ASCII: '"' and '\'
// escaped, control characters and every non-ASCII character as \uXXXX
// (a pair beyond the basic plane), each byte that is no part of valid UTF-8
// as \ufffd. False, with out cut back to its old length, when it would not
// fit in size bytes with the terminator.
bool AppendJsonString(char* out, size_t size, const char* text);
