// Numbers on the command line, read the way atoi reads them: leading white
// space and a sign, then digits; text that is no number reads as 0.
#pragma once

// Values beyond the range of int are held at INT_MIN or INT_MAX instead of
// wrapping, so that a huge count never turns into a small or negative one.
int ArgInt(const char* text);
