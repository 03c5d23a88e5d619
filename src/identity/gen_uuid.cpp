// SPDX-License-Identifier: Apache-2.0
#include "identity/gen_uuid.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <sys/auxv.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "boardid.h"

// Bionic has lcong48 only from API 23, and the NDK builds for API 21 and
// later: there the generator is handed back with seed48, which Bionic has
// from NetBSD, where it also sets the standard multiplier and addend again,
// as glibc's does (musl's keeps a host's). The build can ask for that way
// elsewhere too (BOARDID_HAND_BACK_WITH_SEED48), for its tests.
#if !defined(BOARDID_HAND_BACK_WITH_SEED48) && defined(__ANDROID__) && __ANDROID_API__ < 23
#define BOARDID_HAND_BACK_WITH_SEED48 1
#endif

namespace boardid {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr int kDigitCount = BOARDID_GEN_UUID_SIZE - 1;

// POSIX's 48-bit generator, as srand48 and lrand48 define it: the state X
// steps to (a * X + c) mod 2^48, lrand48 answers the top 31 bits of it, and
// srand48(seed) sets X to the seed's low 32 bits above 0x330E.
constexpr uint64_t kMultiplier = 0x5DEECE66Dull;
constexpr uint64_t kAddend = 0xB;
constexpr uint64_t kStateMask = (uint64_t{1} << 48) - 1;

constexpr uint64_t seededState(long seed) {
  return (uint64_t{static_cast<uint32_t>(seed)} << 16) | 0x330E;
}

}  // namespace

// The digits are computed here from the standard multiplier and addend, not
// drawn from the C library's generator: its multiplier and addend may be a
// host's (lcong48), and C libraries differ in whether srand48 and seed48
// restore them. The state is the call's own, so no other thread's seed mixes
// into it, and no lock is needed: a lock would also be held at a fork by a
// thread that the child does not have, and the child's first call would wait
// for it forever.
void genUUIDFromState(char* out, uint64_t state) {
  for (int i = 0; i < kDigitCount; ++i) {
    state = (kMultiplier * state + kAddend) & kStateMask;
    // The top four of the draw's 31 bits. The low bits of a power-of-two
    // generator follow the low bits of the seed alone: with draw % 16 the
    // million possible seeds gave only 32 distinct identifiers.
    out[i] = kDigits[state >> 44];
  }
  out[kDigitCount] = '\0';
  // Leave the process-wide generator where sixteen lrand48() draws after
  // srand48(seed) would have, with the standard multiplier and addend: a
  // host's next lrand48() continues that sequence. lcong48 sets all seven
  // words on every C library. Calls that overlap race on it, as any
  // unsynchronised users of lrand48 do; their identifiers do not depend on it.
  unsigned short parameters[7] = {
      static_cast<unsigned short>(state & 0xFFFF),
      static_cast<unsigned short>((state >> 16) & 0xFFFF),
      static_cast<unsigned short>((state >> 32) & 0xFFFF),
      static_cast<unsigned short>(kMultiplier & 0xFFFF),
      static_cast<unsigned short>((kMultiplier >> 16) & 0xFFFF),
      static_cast<unsigned short>((kMultiplier >> 32) & 0xFFFF),
      static_cast<unsigned short>(kAddend),
  };
#if BOARDID_HAND_BACK_WITH_SEED48
  seed48(parameters);  // the state alone; the multiplier and addend are reset
#else
  lcong48(parameters);
#endif
}

namespace {

// The microseconds of the time of day; where that fails (a 32-bit time_t
// past 2038, a kernel too old for the 64-bit clock calls then), those of the
// monotonic clock. False when neither clock answers.
bool microsecondsNow(long& microseconds) {
  timeval now = {};
  if (gettimeofday(&now, nullptr) == 0) {
    microseconds = static_cast<long>(now.tv_usec);
    return true;
  }
  timespec uptime = {};
  if (clock_gettime(CLOCK_MONOTONIC, &uptime) == 0) {
    microseconds = static_cast<long>(uptime.tv_nsec / 1000);
    return true;
  }
  return false;
}

// Spreads every bit of x over all 64 (an xorshift-multiply finaliser).
constexpr uint64_t mixed(uint64_t x) {
  x = (x ^ (x >> 31)) * 0x7FB5D329728EA185ull;
  x = (x ^ (x >> 27)) * 0x81DADEF4BC2DD44Dull;
  return x ^ (x >> 33);
}

// What tells this process apart from every other when no clock answers: the
// 16 random bytes the kernel gives each program at exec (new at every exec,
// so at every boot; getauxval: glibc 2.16, musl, Bionic from API 18), and
// the process id, which a forked child, sharing those bytes, does not share.
uint64_t thisProcess() {
  uint64_t words[2] = {};
  const void* random = reinterpret_cast<const void*>(getauxval(AT_RANDOM));
  if (random != nullptr) memcpy(words, random, sizeof words);
  return mixed(words[0] ^ mixed(words[1] ^ static_cast<uint64_t>(getpid())));
}

}  // namespace

void genUUIDWithSeed(char* out, long seed) { genUUIDFromState(out, seededState(seed)); }

void genUUIDNow(char* out) {
  long microseconds = 0;
  if (microsecondsNow(microseconds)) {
    genUUIDWithSeed(out, microseconds);
    return;
  }
  // No clock: a fixed seed would hand out one identifier for ever. Go on
  // from wherever the process-wide generator stands, which the last call
  // left sixteen draws further on, mixed with what tells this process
  // apart: the generator starts alike in every process, and a forked child
  // has its parent's.
  unsigned short unused[3] = {};
  const unsigned short* current = seed48(unused);
  const uint64_t state = uint64_t{current[0]} | (uint64_t{current[1]} << 16) | (uint64_t{current[2]} << 32);
  genUUIDFromState(out, (state ^ thisProcess()) & kStateMask);
}

}  // namespace boardid

extern "C" void genUUID(char* out) { boardid::genUUIDNow(out); }
