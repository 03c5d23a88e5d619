// SPDX-License-Identifier: Apache-2.0
#ifndef BOARDID_GEN_UUID_H
#define BOARDID_GEN_UUID_H

#include <stdint.h>

namespace boardid {

// genUUID with the seed given instead of the microseconds of the time of
// day: seeds the process-wide 48-bit generator with `seed` and writes the
// 16 digits and the NUL to `out`. Separate so tests can fix the seed.
void genUUIDWithSeed(char* out, long seed);

// The digits of the sixteen draws that follow the 48-bit generator state
// `state`, written to `out`; the process-wide generator is left after them,
// as the other two leave it. Both come down to this; separate so tests can
// give it any state, of either parity, which no seed gives.
void genUUIDFromState(char* out, uint64_t state);

// The generator's state `draws` draws (1 to 16) after `state`, in one step,
// as genUUIDFromState takes each of its sixteen; for the tests that hold it
// to the chained steps.
uint64_t stateAfterDraws(uint64_t state, int draws);

// The bijection of the 48-bit states that spreads a process's mix and a
// call's count over the generator's state, without a clock or the kernel's
// random bytes: xorshifts and multiplications, each invertible modulo 2^48
// where its multiplier is odd, which is why no two calls of a process share
// a state. Its steps, for the tests that invert it.
struct SpreadStep {
  unsigned shift;
  uint64_t multiplier;
};
inline constexpr SpreadStep kSpreadSteps[] = {{23, 0x9E3779B97F4Bull}, {21, 0xC2B2AE3D27D5ull}};
inline constexpr unsigned kSpreadLastShift = 25;
uint64_t spreadOverState(uint64_t x);

// Adds one to the count of a process's calls without a clock, atomically,
// and returns its value before. Separate so tests can hammer it from
// threads at once.
unsigned long countCall(unsigned long* count);

// What genUUID does. The library's own callers use this, not the exported
// symbol, which a host could pre-empt with a function of the same name.
void genUUIDNow(char* out);

}  // namespace boardid

#endif  // BOARDID_GEN_UUID_H
