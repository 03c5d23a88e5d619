// SPDX-License-Identifier: Apache-2.0
#include "identity/gen_uuid.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <sys/auxv.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "boardid.h"

// Bionic has lcong48 only from API 23, and the NDK builds for API 21 and
// later: there the generator is handed back with seed48, which Bionic has
// from NetBSD, where it also sets the standard multiplier and addend again,
// as glibc's does (musl's keeps a host's). The build can ask for that way
// elsewhere too, for its tests (BOARDID_AS_BIONIC_BEFORE_API_23).
#if !defined(BOARDID_HAND_BACK_WITH_SEED48) && defined(__ANDROID__) && __ANDROID_API__ < 23
#define BOARDID_HAND_BACK_WITH_SEED48 1
#endif

// Bionic declares getrandom only from API 28; before, the system call is
// made directly (Android 8's seccomp filter of apps allows it, in Bionic's
// SECCOMP_WHITELIST.TXT). Elsewhere the C library's getrandom (glibc 2.25,
// musl 1.1.20), or the system call where the C library has none. The build
// can ask for the system call elsewhere too, for its tests (as above).
#if !defined(BOARDID_GETRANDOM_BY_SYSCALL)
#if defined(__ANDROID__) ? __ANDROID_API__ < 28 : !__has_include(<sys/random.h>)
#define BOARDID_GETRANDOM_BY_SYSCALL 1
#endif
#endif
#if BOARDID_GETRANDOM_BY_SYSCALL
#include <sys/syscall.h>
#else
#include <sys/random.h>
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

// GRND_NONBLOCK, which headers without getrandom lack.
constexpr unsigned kGetrandomNonblock = 0x0001;

constexpr uint64_t seededState(long seed) {
  return (uint64_t{static_cast<uint32_t>(seed)} << 16) | 0x330E;
}

// The state k draws on from X, in one step: a_k * X + c_k (mod 2^48), where
// a_k = a^k and c_k = c * (a^(k-1) + ... + a + 1), derived here from the
// generator's own multiplier and addend at compile time. The sixteen
// states then come from X each, not each from the one before: none waits
// on another's multiplication.
struct Jumps {
  uint64_t multiplier[kDigitCount];
  uint64_t addend[kDigitCount];
};

constexpr Jumps jumpsAhead() {
  Jumps jumps = {};
  uint64_t multiplier = 1, addend = 0;
  for (int k = 0; k < kDigitCount; ++k) {
    multiplier = (multiplier * kMultiplier) & kStateMask;
    addend = (addend * kMultiplier + kAddend) & kStateMask;
    jumps.multiplier[k] = multiplier;
    jumps.addend[k] = addend;
  }
  return jumps;
}

constexpr Jumps kJumps = jumpsAhead();

constexpr uint64_t jumped(uint64_t state, int draws) {
  return (kJumps.multiplier[draws - 1] * state + kJumps.addend[draws - 1]) & kStateMask;
}

// The jumps are the chained steps: checked here at compile time, and over
// every seed and a spread of states by the tests.
constexpr bool jumpsAreSteps(uint64_t state) {
  uint64_t chained = state;
  for (int draws = 1; draws <= kDigitCount; ++draws) {
    chained = (kMultiplier * chained + kAddend) & kStateMask;
    if (jumped(state, draws) != chained) return false;
  }
  return true;
}
static_assert(jumpsAreSteps(0) && jumpsAreSteps(kStateMask) && jumpsAreSteps(seededState(999999)),
              "a jump ahead is not the chained steps");

}  // namespace

uint64_t stateAfterDraws(uint64_t state, int draws) { return jumped(state, draws); }

// The digits are computed here from the standard multiplier and addend, not
// drawn from the C library's generator: its multiplier and addend may be a
// host's (lcong48), and C libraries differ in whether srand48 and seed48
// restore them. The state is the call's own, so no other thread's seed mixes
// into it, and no lock is needed: a lock would also be held at a fork by a
// thread that the child does not have, and the child's first call would wait
// for it forever.
void genUUIDFromState(char* out, uint64_t state) {
  for (int i = 0; i < kDigitCount; ++i) {
    // The top four of the draw's 31 bits. The low bits of a power-of-two
    // generator follow the low bits of the seed alone: with draw % 16 the
    // million possible seeds gave only 32 distinct identifiers.
    out[i] = kDigits[jumped(state, i + 1) >> 44];
  }
  out[kDigitCount] = '\0';
  state = jumped(state, kDigitCount);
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

// A generator state from the kernel's random bytes, which differ from call
// to call on any thread and in any process: false where they cannot be had
// (a kernel before 3.17, a seccomp filter, a pool not yet ready at early
// boot: never waited for).
bool randomState(uint64_t& state) {
  uint64_t bytes = 0;
#if BOARDID_GETRANDOM_BY_SYSCALL
  const long got = syscall(SYS_getrandom, &bytes, sizeof bytes, kGetrandomNonblock);
#else
  const ssize_t got = getrandom(&bytes, sizeof bytes, kGetrandomNonblock);
#endif
  if (got != static_cast<long>(sizeof bytes)) return false;
  state = bytes & kStateMask;
  return true;
}

}  // namespace

// The count's value before this call adds one to it, atomically, so that
// threads calling at once each have a value of their own. A word, which
// every target adds to without a lock. On 64-bit ARM the compilers' own
// atomics may call a helper of libgcc or compiler-rt instead (outline
// atomics, the default of GCC 10 and clang 12 on Linux and Android), which
// brings code that runs at load to look for the CPU's atomic instructions:
// there the exclusive load and store are written out, the store retried
// until no other core's store came between them.
unsigned long countCall(unsigned long* count) {
#if defined(__aarch64__)
  unsigned long before = 0, after = 0;
  unsigned int lost = 0;
  __asm__ __volatile__(
      "1: ldxr %0, [%3]\n"
      "   add %1, %0, #1\n"
      "   stxr %w2, %1, [%3]\n"
      "   cbnz %w2, 1b"
      : "=&r"(before), "=&r"(after), "=&r"(lost)
      : "r"(count)
      : "memory");
  return before;
#else
  return __atomic_fetch_add(count, 1UL, __ATOMIC_RELAXED);
#endif
}

namespace {

// Without the kernel's random bytes: what tells this process apart from
// every other, the 16 random bytes the kernel gives each program at exec
// (new at every exec, so at every boot; getauxval: glibc 2.16, musl, Bionic
// from API 18) and the process id, which a forked child, sharing those
// bytes, does not share; and what tells this call apart from every other of
// the process, a count of the calls. Zero-initialised, the count costs
// nothing at load. It goes through a bijection of the 48 bits, so no two
// calls of a process share a state until it wraps (2^32 calls on a 32-bit
// target).
uint64_t processState() {
  static unsigned long calls;  // this process's calls without a clock or random bytes
  const unsigned long call = countCall(&calls);
  uint64_t words[2] = {};
  const void* random = reinterpret_cast<const void*>(getauxval(AT_RANDOM));
  if (random != nullptr) memcpy(words, random, sizeof words);
  const uint64_t process = mixed(words[0] ^ mixed(words[1] ^ static_cast<uint64_t>(getpid())));
  return spreadOverState((process + call) & kStateMask);
}

}  // namespace

uint64_t spreadOverState(uint64_t x) {
  for (const SpreadStep& step : kSpreadSteps) x = ((x ^ (x >> step.shift)) * step.multiplier) & kStateMask;
  return x ^ (x >> kSpreadLastShift);
}

void genUUIDWithSeed(char* out, long seed) { genUUIDFromState(out, seededState(seed)); }

void genUUIDNow(char* out) {
  long microseconds = 0;
  if (microsecondsNow(microseconds)) {
    genUUIDWithSeed(out, microseconds);
    return;
  }
  // No clock: a fixed seed would hand out one identifier for ever, and the
  // process-wide generator is no source either: a read and a write back of
  // it race with other threads, which then walk in step, and it starts
  // alike in every process. A state of the call's own instead.
  uint64_t state = 0;
  if (!randomState(state)) state = processState();
  genUUIDFromState(out, state);
}

}  // namespace boardid

extern "C" void genUUID(char* out) { boardid::genUUIDNow(out); }
