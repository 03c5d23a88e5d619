// SPDX-License-Identifier: Apache-2.0
#include "identity/gen_uuid.h"

#include <stdlib.h>

#include <sys/time.h>

#include "boardid.h"

namespace boardid {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr int kDigitCount = BOARDID_GEN_UUID_SIZE - 1;

}  // namespace

// The digits are drawn with nrand48 from a state of the call's own, laid out
// as srand48 lays out the process-wide one, so they are the digits that
// srand48(seed) and sixteen lrand48() give, and no other thread can mix its
// seed into them. There is no lock: a lock would also be held at a fork by
// a thread that the child does not have, and the child's first call would
// wait for it forever. Fork handlers could release it, but only through a
// registration on first use (itself a fork hazard where pthread_once does
// not know about fork) and handlers that the C library must drop again when
// the library is unloaded. Without shared state there is nothing to hand
// over, register or drop.
void genUUIDWithSeed(char* out, long seed) {
  // Seeding the process-wide generator also resets its multiplier and
  // addend, which nrand48 shares, to the standard ones.
  srand48(seed);
  unsigned short state[3] = {0x330E, static_cast<unsigned short>(seed & 0xFFFF),
                             static_cast<unsigned short>((seed >> 16) & 0xFFFF)};
  for (int i = 0; i < kDigitCount; ++i) {
    // The top four of the draw's 31 bits. The low bits of a power-of-two
    // generator follow the low bits of the seed alone: with draw % 16 the
    // million possible seeds gave only 32 distinct identifiers.
    out[i] = kDigits[nrand48(state) >> 27];
  }
  out[kDigitCount] = '\0';
  // Leave the process-wide generator where the sixteen lrand48() draws would
  // have: a host's next lrand48() continues that sequence. Calls that
  // overlap race on it, as any unsynchronised users of lrand48 do; their
  // identifiers do not depend on it.
  seed48(state);
}

void genUUIDNow(char* out) {
  timeval now = {};
  gettimeofday(&now, nullptr);
  genUUIDWithSeed(out, static_cast<long>(now.tv_usec));
}

}  // namespace boardid

extern "C" void genUUID(char* out) { boardid::genUUIDNow(out); }
