/* SPDX-License-Identifier: Apache-2.0 */
/* What the C host stands in for besides the files: the clocks and the
 * kernel's random bytes, each failing on request. Built with the library's
 * time_t, so on a 32-bit target the clocks defined here take the names of
 * the 64-bit clock calls the library imports (glibc's with _TIME_BITS=64,
 * musl's always); the C library's own are found by those names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/types.h>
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

static volatile int gFailClocks, gFailRandom, gCheckRandom;
static int (*gRealGettimeofday)(struct timeval *, void *);
static int (*gRealClockGettime)(clockid_t, struct timespec *);
static ssize_t (*gRealGetrandom)(void *, size_t, unsigned);

void boardid_fail_clocks(int fail) { gFailClocks = fail; }

/* The kernel's seccomp filter, as a sandbox would set one, written out
 * here: musl's headers have no <linux/filter.h>. A classic BPF program run
 * on each system call's number (the first word of its data): getrandom
 * fails with ENOSYS, every other call is allowed. */
struct Instruction {
  unsigned short code;
  unsigned char ifTrue, ifFalse;
  unsigned int value;
};
struct Program {
  unsigned short length;
  const struct Instruction *instructions;
};
enum {
  LOAD_WORD = 0x20, /* BPF_LD | BPF_W | BPF_ABS */
  JUMP_IF_EQUAL = 0x15, /* BPF_JMP | BPF_JEQ | BPF_K */
  RETURN = 0x06, /* BPF_RET | BPF_K */
  SECCOMP_FILTER = 2, /* SECCOMP_MODE_FILTER */
};
/* SECCOMP_RET_ALLOW, SECCOMP_RET_ERRNO, SECCOMP_RET_KILL_PROCESS */
static const unsigned int kAllow = 0x7fff0000U, kFailWith = 0x00050000U, kKillProcess = 0x80000000U;

/* getrandom fails with ENOSYS from now on, in this process and every child:
 * through the C library's function (here) and, where the kernel takes the
 * filter, through the system call itself, as a kernel before 3.17 or a
 * sandbox's seccomp filter fails it. Returns whether the kernel took the
 * filter. */
int boardid_refuse_random(void) {
  gFailRandom = 1;
  static const struct Instruction filter[] = {
      {LOAD_WORD, 0, 0, 0},
      {JUMP_IF_EQUAL, 0, 1, SYS_getrandom},
      {RETURN, 0, 0, kFailWith | ENOSYS},
      {RETURN, 0, 0, kAllow},
  };
  const struct Program program = {sizeof filter / sizeof filter[0], filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_FILTER, &program, 0, 0) == 0;
}

/* Before main, so before any thread of the host's calls them. */
__attribute__((constructor)) static void findTheRealOnes(void) {
  *(void **)&gRealGettimeofday = dlsym(RTLD_NEXT, GETTIMEOFDAY_NAME);
  *(void **)&gRealClockGettime = dlsym(RTLD_NEXT, CLOCK_GETTIME_NAME);
  *(void **)&gRealGetrandom = dlsym(RTLD_NEXT, "getrandom");
}

int gettimeofday(struct timeval *restrict now, void *restrict zone) {
  if (gFailClocks) {
    errno = EOVERFLOW;
    return -1;
  }
  return gRealGettimeofday(now, zone);
}

int clock_gettime(clockid_t clock, struct timespec *now) {
  if (gFailClocks) {
    errno = EOVERFLOW;
    return -1;
  }
  return gRealClockGettime(clock, now);
}

/* From now on getrandom may be asked with GRND_NONBLOCK alone, as the
 * library must ask it (without the flag a call early at boot waits for the
 * pool; GRND_RANDOM drains the blocking one): other flags end the process,
 * through the C library's function (here, with SIGABRT) and, where the
 * kernel takes the filter, through the system call (with SIGSYS). Returns
 * whether the kernel took the filter. */
int boardid_check_random_flags(void) {
  gCheckRandom = 1;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  enum { FLAGS = 36 }; /* the low word of seccomp_data's args[2] */
#else
  enum { FLAGS = 32 };
#endif
  static const struct Instruction filter[] = {
      {LOAD_WORD, 0, 0, 0},
      {JUMP_IF_EQUAL, 0, 3, SYS_getrandom},
      {LOAD_WORD, 0, 0, FLAGS},
      {JUMP_IF_EQUAL, 1, 0, GRND_NONBLOCK},
      {RETURN, 0, 0, kKillProcess},
      {RETURN, 0, 0, kAllow},
  };
  const struct Program program = {sizeof filter / sizeof filter[0], filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_FILTER, &program, 0, 0) == 0;
}

/* The C library's getrandom, or ENOSYS once it is refused. */
ssize_t getrandom(void *buffer, size_t size, unsigned flags) {
  if (gCheckRandom && flags != GRND_NONBLOCK) abort();
  if (gFailRandom || gRealGetrandom == NULL) {
    errno = ENOSYS;
    return -1;
  }
  return gRealGetrandom(buffer, size, flags);
}
