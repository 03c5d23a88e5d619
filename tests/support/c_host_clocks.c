/* SPDX-License-Identifier: Apache-2.0 */
/* The C host's clocks, failing on request. Built with the library's time_t,
 * so on a 32-bit target these definitions take the names of the 64-bit
 * clock calls the library imports (glibc's with _TIME_BITS=64, musl's
 * always); the C library's own are found by those names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/time.h>
#include <time.h>

#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
#define GETTIMEOFDAY_NAME "__gettimeofday64"
#define CLOCK_GETTIME_NAME "__clock_gettime64"
#elif defined(_REDIR_TIME64)
#define GETTIMEOFDAY_NAME "__gettimeofday_time64"
#define CLOCK_GETTIME_NAME "__clock_gettime64"
#else
#define GETTIMEOFDAY_NAME "gettimeofday"
#define CLOCK_GETTIME_NAME "clock_gettime"
#endif

static volatile int gFail;
static int (*gRealGettimeofday)(struct timeval *, void *);
static int (*gRealClockGettime)(clockid_t, struct timespec *);

void boardid_fail_clocks(int fail) { gFail = fail; }

/* Before main, so before any thread of the host's calls them. */
__attribute__((constructor)) static void findTheClocks(void) {
  *(void **)&gRealGettimeofday = dlsym(RTLD_NEXT, GETTIMEOFDAY_NAME);
  *(void **)&gRealClockGettime = dlsym(RTLD_NEXT, CLOCK_GETTIME_NAME);
}

int gettimeofday(struct timeval *restrict now, void *restrict zone) {
  if (gFail) {
    errno = EOVERFLOW;
    return -1;
  }
  return gRealGettimeofday(now, zone);
}

int clock_gettime(clockid_t clock, struct timespec *now) {
  if (gFail) {
    errno = EOVERFLOW;
    return -1;
  }
  return gRealClockGettime(clock, now);
}
