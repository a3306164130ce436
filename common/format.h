// printf into a string of exactly the length the text needs: descriptions
// whose values print with hundreds of digits, and image names whose field
// width comes from the command line, are formed whole and never cut.
#pragma once

#include <string>

// The formatted text; an empty text when printf forms none (a field beyond
// the range of int). A text whose memory is refused ends the program with
// "memory allocation error.", so that no program ends without a word.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
