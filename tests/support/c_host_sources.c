/* SPDX-License-Identifier: Apache-2.0 */
/* What the C host stands in for besides the files: the clocks and the
 * kernel's random bytes, each failing on request. Built with the library's
 * time_t, so on a 32-bit target the clocks defined here take the names of
 * the 64-bit clock calls the library imports (glibc's with _TIME_BITS=64,
 * musl's always); the C library's own are found by those names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/auxv.h>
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

/* The kernel's seccomp filters, as a sandbox would set them, written out
 * here: musl's headers have no <linux/filter.h>. Classic BPF programs run
 * on each system call's data (its number first), which leave every call
 * but getrandom alone. */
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
  JUMP_IF_AT_LEAST = 0x35, /* BPF_JMP | BPF_JGE | BPF_K */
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

/* Where the kernel's vDSO has its code, [start, end); 0 and 0 without one.
 * Its getrandom (lib/vdso/getrandom.c: x86-64 from Linux 6.11, arm64 from
 * 6.12; glibc 2.41 calls it on those two, not on 32-bit ARM) rekeys its
 * state after a fork or in a new thread with the system call and flags 0,
 * which cannot wait: it does so only once the pool is ready. */
static void vdsoCode(uint64_t *start, uint64_t *end) {
  *start = *end = 0;
  const ElfW(Ehdr) *elf = (const ElfW(Ehdr) *)getauxval(AT_SYSINFO_EHDR);
  if (elf == NULL) return;
  const ElfW(Phdr) *headers = (const ElfW(Phdr) *)((const char *)elf + elf->e_phoff);
  uint64_t low = UINT64_MAX, high = 0, bias = 0;
  int first = 1;
  for (int i = 0; i < elf->e_phnum; ++i) {
    if (headers[i].p_type != PT_LOAD) continue;
    if (first) bias = (uint64_t)(uintptr_t)elf - headers[i].p_vaddr;
    first = 0;
    if (bias + headers[i].p_vaddr < low) low = bias + headers[i].p_vaddr;
    if (bias + headers[i].p_vaddr + headers[i].p_memsz > high) high = bias + headers[i].p_vaddr + headers[i].p_memsz;
  }
  /* The filter compares the address's two words: one high word for both. */
  if (!first && low < high && low >> 32 == (high - 1) >> 32) {
    *start = low;
    *end = high;
  }
}

/* From now on getrandom may be asked with GRND_NONBLOCK alone, as the
 * library must ask it (without the flag a call early at boot waits for the
 * pool; GRND_RANDOM asked for the blocking pool, which Linux has not had
 * since 5.6): other flags end the process, through the C library's
 * function (here, with SIGABRT) and, where the kernel takes the filter,
 * through the system call (with SIGSYS), unless the call comes from the
 * vDSO (vdsoCode). Returns whether the kernel took the filter. */
int boardid_check_random_flags(void) {
  gCheckRandom = 1;
  /* seccomp_data: the number at 0, the instruction's address at 8, the
   * arguments from 16, each of 8 bytes. */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  enum { FLAGS = 36, ADDRESS_LOW = 12, ADDRESS_HIGH = 8 };
#else
  enum { FLAGS = 32, ADDRESS_LOW = 8, ADDRESS_HIGH = 12 };
#endif
  uint64_t start, end;
  vdsoCode(&start, &end);
  const struct Instruction filter[] = {
      /* 0 */ {LOAD_WORD, 0, 0, 0},
      /* 1 */ {JUMP_IF_EQUAL, 0, 7, SYS_getrandom},
      /* 2 */ {LOAD_WORD, 0, 0, ADDRESS_HIGH},
      /* 3 */ {JUMP_IF_EQUAL, 0, 3, (unsigned int)(start >> 32)},
      /* 4 */ {LOAD_WORD, 0, 0, ADDRESS_LOW},
      /* 5 */ {JUMP_IF_AT_LEAST, 0, 1, (unsigned int)start},
      /* 6 */ {JUMP_IF_AT_LEAST, 0, 2, (unsigned int)end},
      /* 7 */ {LOAD_WORD, 0, 0, FLAGS},
      /* 8 */ {JUMP_IF_EQUAL, 0, 1, GRND_NONBLOCK},
      /* 9 */ {RETURN, 0, 0, kAllow},
      /* 10 */ {RETURN, 0, 0, kKillProcess},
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
