// SPDX-License-Identifier: Apache-2.0
// Built with the library's time_t: with a 64-bit time_t on a 32-bit glibc
// target the header names these functions __gettimeofday64 and
// __clock_gettime64, and so do these definitions.
#include "clock_faults.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

namespace {

// Answers gettimeofday and clock_gettime with EOVERFLOW or passes them on to the next definition,
// found through dlsym(RTLD_NEXT). The mode set by failClocks() is shared by all threads and read
// on each call. The monotonic reading bypasses it, so time can still be measured while the clocks
// fail.
std::atomic<boardid::test::FailingClocks> gFailing{boardid::test::FailingClocks::none};

#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
constexpr const char* kGettimeofday = "__gettimeofday64";
constexpr const char* kClockGettime = "__clock_gettime64";
#else
constexpr const char* kGettimeofday = "gettimeofday";
constexpr const char* kClockGettime = "clock_gettime";
#endif

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int realClockGettime(clockid_t clock, timespec* time) {
  // Looked up once, on first use; later calls reuse the pointer.
  static const auto real = next<int (*)(clockid_t, timespec*)>(kClockGettime);
  return real(clock, time);
}

}  // namespace

extern "C" {

int gettimeofday(struct timeval* time, void* zone) noexcept {
  if (gFailing.load() != boardid::test::FailingClocks::none) {
    errno = EOVERFLOW;
    return -1;
  }
  static const auto real = next<int (*)(struct timeval*, void*)>(kGettimeofday);
  return real(time, zone);
}

int clock_gettime(clockid_t clock, timespec* time) noexcept {
  // With timeOfDay only CLOCK_REALTIME fails, and other clocks pass through; with
  // timeOfDayAndMonotonic every clock id fails.
  if (gFailing.load() == boardid::test::FailingClocks::timeOfDayAndMonotonic ||
      (clock == CLOCK_REALTIME && gFailing.load() != boardid::test::FailingClocks::none)) {
    errno = EOVERFLOW;
    return -1;
  }
  return realClockGettime(clock, time);
}

}  // extern "C"

namespace boardid::test {

void failClocks(FailingClocks clocks) { gFailing = clocks; }

long long realMonotonicMicroseconds() {
  timespec now = {};
  realClockGettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so a 32-bit tv_sec can't overflow. 2 s and 3500 ns give 2000003.
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace boardid::test
