// SPDX-License-Identifier: Apache-2.0
#ifndef BOARDID_GEN_UUID_H
#define BOARDID_GEN_UUID_H

namespace boardid {

// genUUID with the seed given instead of the microseconds of the time of
// day: seeds the process-wide 48-bit generator with `seed` and writes the
// 16 digits and the NUL to `out`. Separate so tests can fix the seed.
void genUUIDWithSeed(char* out, long seed);

// What genUUID does. The library's own callers use this, not the exported
// symbol, which a host could pre-empt with a function of the same name.
void genUUIDNow(char* out);

}  // namespace boardid

#endif  // BOARDID_GEN_UUID_H
