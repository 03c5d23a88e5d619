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

// What genUUID does. The library's own callers use this, not the exported
// symbol, which a host could pre-empt with a function of the same name.
void genUUIDNow(char* out);

}  // namespace boardid

#endif  // BOARDID_GEN_UUID_H
