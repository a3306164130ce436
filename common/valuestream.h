// Values of a projection or array file taken one at a time, in file order.
//
// A library call per value would cost more than the arithmetic of the
// programs that stream their input, so values are read ahead in blocks of a
// fixed size, whatever the row length. A read never reaches past the values
// the header announced, so a pipe that stays open after them is not waited
// on, and nothing behind them is ever read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "projfile.h"

// Starts a stream of the width x height x projections values that a header
// announced (a count beyond 64 bits is held at its largest: the input ends
// long before that matters). A value that cannot be read in full ends the
// program with readMessage.
void StartValues(FILE* in, const ProjectionSize& size, const char* readMessage);

double NextValue();
