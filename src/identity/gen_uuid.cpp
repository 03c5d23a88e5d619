#include "identity/gen_uuid.h"

#include <stdlib.h>

#include <pthread.h>
#include <sys/time.h>

#include "boardid.h"

namespace boardid {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr int kDigitCount = BOARDID_GEN_UUID_SIZE - 1;

// The seed and the sixteen draws must not interleave with another call's:
// the generator is one per process. Statically initialised, so it needs
// neither the C++ runtime nor code at load time.
pthread_mutex_t gGeneratorLock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void genUUIDWithSeed(char* out, long seed) {
  pthread_mutex_lock(&gGeneratorLock);
  srand48(seed);
  for (int i = 0; i < kDigitCount; ++i) {
    // The top four of the draw's 31 bits. The low bits of a power-of-two
    // generator follow the low bits of the seed alone: with draw % 16 the
    // million possible seeds gave only 32 distinct identifiers.
    out[i] = kDigits[lrand48() >> 27];
  }
  pthread_mutex_unlock(&gGeneratorLock);
  out[kDigitCount] = '\0';
}

void genUUIDNow(char* out) {
  timeval now = {};
  gettimeofday(&now, nullptr);
  genUUIDWithSeed(out, static_cast<long>(now.tv_usec));
}

}  // namespace boardid

extern "C" void genUUID(char* out) { boardid::genUUIDNow(out); }
