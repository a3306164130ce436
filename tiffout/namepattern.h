// Output-name patterns: printf-style text from the command line that names
// each image after the index of its item (projection, view group).
//
// A pattern holds any text, any number of "%%" (one percent sign each) and
// at most one conversion of an integer: d, i, u, o, x or X, with optional
// flags from "-+ #0'", a field width and a precision in digits only (each
// below 2^30, so that printf can count the name), and no length modifier.
// Everything else - a second conversion, a floating or string conversion,
// '*', a lone '%' at the end - is refused, so that no text from the command
// line ever makes the formatter read an argument that is not there, and no
// pattern leaves an image without a name.
#pragma once

#include <cstdint>
#include <string>

// The refusal shared by every program that takes name patterns.
constexpr const char* kBadNamePattern = "bad TIFF file name format.";

bool IsIndexPattern(const char* pattern);

// The name for one index; the pattern must have passed IsIndexPattern.
// d and i show the index as a signed int, the others as unsigned.
std::string FormatIndex(const char* pattern, uint32_t index);
