/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A host in plain C, for every C library the library is built with (musl
 * has no C++ runtime here, so no GoogleTest): it makes a private /proc
 * holding the fixture files it is given, loads libboardid.so by name as a
 * host does, makes one call, and reports on descriptor 3, one record a
 * line, "name hex-of-the-bytes". The library's messages are on stdout as
 * they came. tests/c_library_suite.py runs it case by case and judges.
 *
 * usage: c_host [--report FILE] [--as-first-process]
 *               [--cpuinfo FILE | --cpuinfo-dir] [--cmdline FILE | --cmdline-dir]
 *               [--fail-read N ERRNO] [--close-stdin] [--no-random | --checked-random] CALL
 *   --report: the report goes to FILE, opened as descriptor 3
 *   --as-first-process: the host runs as the first process (pid 1) of a
 *     pid namespace of its own, as a container's first process does
 *   FILE: a file of the build host, put at /proc/cpuinfo or /proc/cmdline;
 *     -dir: a directory there (reads fail); neither: nothing (open fails)
 *   --fail-read: the Nth read of a kernel file fails with ERRNO (a number)
 *   --close-stdin: stdin is closed first, so the file gets descriptor 0
 *   --no-random: getrandom fails with ENOSYS, as before Linux 3.17
 *   --checked-random: getrandom asked with other flags than GRND_NONBLOCK
 *     alone ends the host
 *   CALL: isPlatform, getUUID, genUUID, genUUID-after-lcong48,
 *     fork-while-generating, fork-while-printing, genUUID-without-clocks,
 *     threads-without-clocks, first-processes-without-clocks,
 *     first-process-and-its-child-without-clocks
 *
 * It stands in front of the C library's open, read and close, and of its
 * gettimeofday, clock_gettime and getrandom (c_host_sources.c; it exports
 * them, so the loaded library binds to them): kernel files are counted, and
 * their reads fail when told to; the clocks and the random bytes fail when
 * told to.
 */
/* This file defines open and read itself, which glibc's fortified headers
 * define inline: it must see the plain declarations. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "boardid.h"
#include "proc_namespace.h"

enum { REPORT_FD = 3, MAX_FD = 1024 };

/* A host's own function of the library's exported name, which the loader
 * would bind the library's calls of that name to (this program exports its
 * functions): the library's fallbacks must call their own, so that
 * getUUID's generated identifier is the library's, which the suite holds to
 * the clock, and never this text. */
void genUUID(char *out) { memcpy(out, "not the library!", 17); }

/* ---- open, read and close, counted ---------------------------------------- */

static int gKernelFd[MAX_FD];
static long gOpens, gReads, gCloses, gInheritable, gFailingRead;
static int gLastFd = -1, gFailError;

static int isKernelPath(const char *path) {
  return path != NULL && (strcmp(path, "/proc/cpuinfo") == 0 || strcmp(path, "/proc/cmdline") == 0);
}

static int countedOpen(const char *path, int flags, mode_t mode) {
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, flags, mode);
  if (isKernelPath(path)) {
    ++gOpens;
    gLastFd = fd;
    if (fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) ++gInheritable;
    if (fd >= 0 && fd < MAX_FD) gKernelFd[fd] = 1;
  }
  return fd;
}

static mode_t modeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

/* Each stands in for the C library's function of the name it is given
 * here, whatever the headers make of the names: with 64-bit file offsets,
 * the default of some 32-bit targets, they call open open64. glibc's
 * fortified forms, which clang's fortification calls too, are counted
 * alike. */
int countedPlainOpen(const char *path, int flags, ...) __asm__("open");
int countedPlainOpen(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return countedOpen(path, flags, mode);
}

#ifdef __GLIBC__
int countedOpen64(const char *path, int flags, ...) __asm__("open64");
int countedOpen64(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return countedOpen(path, flags | O_LARGEFILE, mode);
}

int countedOpenChecked(const char *path, int flags) __asm__("__open_2");
int countedOpenChecked(const char *path, int flags) { return countedOpen(path, flags, 0); }

int countedOpen64Checked(const char *path, int flags) __asm__("__open64_2");
int countedOpen64Checked(const char *path, int flags) { return countedOpen(path, flags | O_LARGEFILE, 0); }
#endif

ssize_t countedRead(int fd, void *buffer, size_t size) __asm__("read");
ssize_t countedRead(int fd, void *buffer, size_t size) {
  if (fd >= 0 && fd < MAX_FD && gKernelFd[fd]) {
    ++gReads;
    if (gFailingRead > 0 && --gFailingRead == 0) {
      errno = gFailError;
      return -1;
    }
  }
  return (ssize_t)syscall(SYS_read, fd, buffer, size);
}

#ifdef __GLIBC__
ssize_t countedReadChecked(int fd, void *buffer, size_t size, size_t bufferSize) __asm__("__read_chk");
ssize_t countedReadChecked(int fd, void *buffer, size_t size, size_t bufferSize) {
  if (size > bufferSize) abort();
  return countedRead(fd, buffer, size);
}
#endif

int countedClose(int fd) __asm__("close");
int countedClose(int fd) {
  if (fd >= 0 && fd < MAX_FD && gKernelFd[fd]) {
    gKernelFd[fd] = 0;
    ++gCloses;
  }
  return (int)syscall(SYS_close, fd);
}

/* The clocks and the kernel's random bytes fail when told to:
 * c_host_sources.c, built with the library's time_t, stands in front of the
 * C library's. */
void boardid_fail_clocks(int fail);
int boardid_refuse_random(void);
int boardid_check_random_flags(void);

/* ---- reporting ------------------------------------------------------------------- */

static void report(const char *name, const void *bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  char line[4096];
  size_t at = (size_t)snprintf(line, sizeof line, "%s ", name);
  const unsigned char *from = bytes;
  for (size_t i = 0; i < size && at + 3 < sizeof line; ++i) {
    line[at++] = digits[from[i] >> 4];
    line[at++] = digits[from[i] & 0xF];
  }
  line[at++] = '\n';
  boardid_write_whole(REPORT_FD, line, at);
}

static void reportText(const char *name, const char *text) { report(name, text, strlen(text)); }

static void reportNumber(const char *name, long long number) {
  char text[32];
  snprintf(text, sizeof text, "%lld", number);
  reportText(name, text);
}

static void die(const char *what) {
  reportText("error", what);
  _exit(2);
}

/* ---- the calls ---------------------------------------------------------------------- */

static void *libraryFunction(const char *symbol) {
  static void *library;
  if (library == NULL && (library = dlopen("libboardid.so", RTLD_NOW | RTLD_LOCAL)) == NULL) die(dlerror());
  void *function = dlsym(library, symbol);
  if (function == NULL) die(dlerror());
  return function;
}

/* Descriptors open now. */
static long openDescriptors(void) {
  long count = 0;
  for (int fd = 0; fd < MAX_FD; ++fd) count += fcntl(fd, F_GETFD) != -1;
  return count;
}

static long long microsecondsNow(void) {
  struct timeval now;
  gettimeofday(&now, NULL);
  return (long long)now.tv_sec * 1000000 + now.tv_usec;
}

/* Runs one export with its buffer between guard bytes, reporting the
 * result, the buffer, the time of day around the call and the files. */
static void callOnce(const char *call) {
  char buffer[BOARDID_UUID_SIZE + 16];
  memset(buffer, 0x5a, sizeof buffer);
  const long before = openDescriptors();
  gOpens = gReads = gCloses = gInheritable = 0;
  const long long start = microsecondsNow();
  long result = 0;
  size_t size = 0;
  if (strcmp(call, "isPlatform") == 0) {
    result = ((int (*)(void))libraryFunction("isPlatform"))();
  } else if (strcmp(call, "getUUID") == 0) {
    result = ((int (*)(char *))libraryFunction("getUUID"))(buffer);
    size = sizeof buffer;
  } else {
    ((void (*)(char *))libraryFunction("genUUID"))(buffer);
    size = BOARDID_GEN_UUID_SIZE + 8;
  }
  const long long end = microsecondsNow();
  fflush(stdout);
  reportNumber("result", result);
  report("buffer", buffer, size);
  reportNumber("time.before", start);
  reportNumber("time.after", end);
  reportNumber("files.opens", gOpens);
  reportNumber("files.reads", gReads);
  reportNumber("files.closes", gCloses);
  reportNumber("files.inheritable", gInheritable);
  reportNumber("files.last", gLastFd);
  reportNumber("descriptors.left", openDescriptors() - before);
}

/* A host that changed the 48-bit generator's multiplier and addend. */
static void callAfterLcong48(void) {
  unsigned short other[7] = {0x1234, 0x5678, 0x9ABC, 0x0005, 0x0000, 0x0000, 0x0017};
  lcong48(other);
  callOnce("genUUID");
  reportNumber("lrand48.next", lrand48());
  /* The whole state after that draw, which shows what lrand48's 31 bits
   * hide: its lowest bits, and so the multiplier and addend handed back. */
  unsigned short probe[3] = {0};
  const unsigned short *state = seed48(probe);
  const long long whole = state[0] | (long long)state[1] << 16 | (long long)state[2] << 32;
  reportNumber("generator.after", whole);
}

/* Threads generate while children are forked; every child generates once
 * under an alarm and must end in time with a well-formed identifier. */
static volatile int gStop;

static void *generate(void *unused) {
  (void)unused;
  void (*genUUIDFn)(char *) = (void (*)(char *))libraryFunction("genUUID");
  while (!gStop) {
    char out[BOARDID_GEN_UUID_SIZE];
    genUUIDFn(out);
  }
  return NULL;
}

static int wellFormed(const char *uuid) {
  for (int i = 0; i < 16; ++i) {
    if (strchr("0123456789abcdef", uuid[i]) == NULL || uuid[i] == '\0') return 0;
  }
  return uuid[16] == '\0';
}

/* A child that was waited for until a deadline: `done` is what the last
 * waitpid gave (0: still running, then killed here). One that is still
 * running or ended by its alarm is hung; one that failed is wrong. */
static void countChild(pid_t child, pid_t done, int status, long *hung, long *wrong) {
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ++*hung;
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    ++*hung;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ++*wrong;
  }
}

static void forkWhileGenerating(void) {
  enum { THREADS = 4, CHILDREN = 40 };
  void (*genUUIDFn)(char *) = (void (*)(char *))libraryFunction("genUUID");
  pthread_t threads[THREADS];
  for (int i = 0; i < THREADS; ++i) {
    if (pthread_create(&threads[i], NULL, generate, NULL) != 0) die("pthread_create");
  }
  long hung = 0, wrong = 0;
  for (int i = 0; i < CHILDREN; ++i) {
    const pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
      alarm(30); /* far more than a child takes, loaded or not: only a hang waits for it */
      char out[BOARDID_GEN_UUID_SIZE];
      genUUIDFn(out);
      _exit(wellFormed(out) ? 0 : 1);
    }
    /* Waits a bounded time: a child that hangs is killed and counted. */
    int status = 0;
    pid_t done = 0;
    for (int tick = 0; tick < 4000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++tick) usleep(10000);
    countChild(child, done, status, &hung, &wrong);
  }
  gStop = 1;
  for (int i = 0; i < THREADS; ++i) pthread_join(threads[i], NULL);
  reportNumber("children", CHILDREN);
  reportNumber("children.hung", hung);
  reportNumber("children.wrong", wrong);
}

/* Threads print (as a host's own threads may, holding stdout's lock) while
 * children are forked in batches; every child calls getUUID, which prints,
 * under an alarm, and is waited for until a deadline past it. A child
 * forked while a thread held the lock may find it held for ever: glibc's
 * fork resets the streams' locks in the child, other C libraries' do not. */
static void *print(void *unused) {
  (void)unused;
  while (!gStop) fputs("host line\n", stdout);
  return NULL;
}

#ifdef __GLIBC__
/* None may hang: many children, and an alarm that only a hang reaches,
 * however loaded the machine. */
enum { PRINTING_CHILDREN = 100, PRINTING_ALARM = 30 };
#else
/* Children may hang, each until its alarm: a batch shows it. */
enum { PRINTING_CHILDREN = 20, PRINTING_ALARM = 1 };
#endif

static void forkWhilePrinting(void) {
  enum { THREADS = 4, CHILDREN = PRINTING_CHILDREN, BATCH = 20, ALARM = PRINTING_ALARM };
  int (*getUUIDFn)(char *) = (int (*)(char *))libraryFunction("getUUID");
  /* What the threads and the children print would only fill a pipe. */
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) die("/dev/null");
  close(null);
  pthread_t threads[THREADS];
  for (int i = 0; i < THREADS; ++i) {
    if (pthread_create(&threads[i], NULL, print, NULL) != 0) die("pthread_create");
  }
  long hung = 0, wrong = 0;
  for (int forked = 0; forked < CHILDREN; forked += BATCH) {
    pid_t children[BATCH];
    for (int i = 0; i < BATCH; ++i) {
      children[i] = fork();
      if (children[i] < 0) die("fork");
      if (children[i] == 0) {
        alarm(ALARM);
        char uuid[BOARDID_UUID_SIZE];
        const int result = getUUIDFn(uuid); /* no /proc/cmdline here: -3 */
        _exit(result == BOARDID_GET_UUID_OPEN_FAILED && wellFormed(uuid) ? 0 : 1);
      }
    }
    const long long deadline = microsecondsNow() + (2 * ALARM + 1) * 1000000LL;
    for (int i = 0; i < BATCH; ++i) {
      int status = 0;
      pid_t done = 0;
      while ((done = waitpid(children[i], &status, WNOHANG)) == 0 && microsecondsNow() < deadline) usleep(10000);
      countChild(children[i], done, status, &hung, &wrong);
    }
  }
  gStop = 1;
  for (int i = 0; i < THREADS; ++i) pthread_join(threads[i], NULL);
  reportNumber("children", CHILDREN);
  reportNumber("children.hung", hung);
  reportNumber("children.wrong", wrong);
}

/* Waits for the child `pid` to end, a signal or not; its status. */
static int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

/* With no clock at all: two identifiers, then one each in a forked child
 * and its parent, one each in two more children of this process, and this
 * process's id (1 when it is the first process of a pid namespace). */
static void generateWithoutClocks(void) {
  void (*genUUIDFn)(char *) = (void (*)(char *))libraryFunction("genUUID");
  char out[BOARDID_GEN_UUID_SIZE];
  boardid_fail_clocks(1);
  genUUIDFn(out);
  report("noclock.first", out, 16);
  genUUIDFn(out);
  report("noclock.second", out, 16);
  const pid_t child = fork();
  if (child < 0) die("fork");
  genUUIDFn(out);
  if (child == 0) {
    report("noclock.child", out, 16);
    _exit(0);
  }
  waitFor(child);
  report("noclock.parent", out, 16);
  /* Two children of this process, one after the other: the same parent,
   * the same count, and each a process id of its own. */
  static const char *const siblings[] = {"noclock.sibling.a", "noclock.sibling.b"};
  for (int i = 0; i < 2; ++i) {
    const pid_t sibling = fork();
    if (sibling < 0) die("fork");
    if (sibling == 0) {
      genUUIDFn(out);
      report(siblings[i], out, 16);
      _exit(0);
    }
    waitFor(sibling);
  }
  boardid_fail_clocks(0);
  reportNumber("noclock.pid", getpid());
}

/* Identifiers drawn at once by `threads` threads, `calls` each, with no
 * clock: how many of them repeat one drawn before. */
struct Drawing {
  void (*genUUIDFn)(char *);
  pthread_barrier_t *start;
  uint64_t *bits;
  int calls;
};

static void *draw(void *argument) {
  const struct Drawing *drawing = argument;
  pthread_barrier_wait(drawing->start);
  for (int i = 0; i < drawing->calls; ++i) {
    char out[BOARDID_GEN_UUID_SIZE];
    drawing->genUUIDFn(out);
    uint64_t bits = 0;
    for (int digit = 0; digit < 16; ++digit) {
      const char *at = strchr("0123456789abcdef", out[digit]);
      bits = bits << 4 | (uint64_t)(at != NULL && *at != '\0' ? at - "0123456789abcdef" : 0);
    }
    drawing->bits[i] = bits;
  }
  return NULL;
}

static int byValue(const void *a, const void *b) {
  const uint64_t x = *(const uint64_t *)a, y = *(const uint64_t *)b;
  return (x > y) - (x < y);
}

static long repeatsDrawnAtOnce(int threads, int calls) {
  enum { MAX_THREADS = 8 };
  if (threads > MAX_THREADS) die("too many threads");
  uint64_t *bits = malloc((size_t)threads * (size_t)calls * sizeof *bits);
  if (bits == NULL) die("malloc");
  pthread_barrier_t start;
  pthread_barrier_init(&start, NULL, (unsigned)threads);
  pthread_t running[MAX_THREADS];
  struct Drawing drawings[MAX_THREADS];
  for (int t = 0; t < threads; ++t) {
    drawings[t] = (struct Drawing){(void (*)(char *))libraryFunction("genUUID"), &start, bits + (size_t)t * (size_t)calls,
                                   calls};
    if (pthread_create(&running[t], NULL, draw, &drawings[t]) != 0) die("pthread_create");
  }
  for (int t = 0; t < threads; ++t) pthread_join(running[t], NULL);
  pthread_barrier_destroy(&start);
  const size_t count = (size_t)threads * (size_t)calls;
  qsort(bits, count, sizeof *bits, byValue);
  long repeats = 0;
  for (size_t i = 1; i < count; ++i) repeats += bits[i] == bits[i - 1];
  free(bits);
  return repeats;
}

static void generateOnThreadsWithoutClocks(void) {
  boardid_fail_clocks(1);
  reportNumber("threads.2x20000.repeats", repeatsDrawnAtOnce(2, 20000));
  reportNumber("threads.8x5000.repeats", repeatsDrawnAtOnce(8, 5000));
  boardid_fail_clocks(0);
}

/* With no clock, one identifier in each of two children of this process,
 * each the first process (pid 1) of a pid namespace of its own, as a
 * container's first process is: both have this process's random bytes of
 * its exec and the same process id. */
static void generateAsFirstProcesses(void) {
  void (*genUUIDFn)(char *) = (void (*)(char *))libraryFunction("genUUID");
  boardid_fail_clocks(1);
  static const char *const names[] = {"first.a", "first.b"};
  for (int i = 0; i < 2; ++i) {
    const pid_t helper = fork();
    if (helper < 0) die("fork");
    if (helper == 0) {
      if (unshare(CLONE_NEWPID) != 0) {
        reportText("first.unavailable", strerror(errno));
        _exit(0);
      }
      const pid_t first = fork(); /* the namespace's pid 1 */
      if (first < 0) die("fork");
      if (first == 0) {
        char out[BOARDID_GEN_UUID_SIZE];
        genUUIDFn(out);
        char name[32];
        snprintf(name, sizeof name, "%s.pid", names[i]);
        reportNumber(name, getpid());
        report(names[i], out, 16);
        _exit(0);
      }
      const int status = waitFor(first);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    const int status = waitFor(helper);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a first process failed");
  }
  boardid_fail_clocks(0);
}

/* With no clock, one identifier in this process, the first of its pid
 * namespace, and one in the child it forks into a new pid namespace, the
 * first process there too: the same random bytes of exec, the same process
 * id and the same count. This process's children go to its own namespace
 * again afterwards: once the child, the first of the new one, has ended,
 * no process could be forked into that (as LeakSanitizer does at exit). */
static void generateAsFirstProcessAndItsChild(void) {
  void (*genUUIDFn)(char *) = (void (*)(char *))libraryFunction("genUUID");
  reportNumber("parent.pid", getpid());
  const int own = open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
  if (own < 0 || unshare(CLONE_NEWPID) != 0) {
    reportText("first.unavailable", strerror(errno));
    if (own >= 0) close(own);
    return;
  }
  boardid_fail_clocks(1);
  const pid_t child = fork(); /* the new namespace's pid 1 */
  if (child < 0) die("fork");
  char out[BOARDID_GEN_UUID_SIZE];
  genUUIDFn(out);
  if (child == 0) {
    reportNumber("child.pid", getpid());
    report("child", out, 16);
    _exit(0);
  }
  boardid_fail_clocks(0);
  if (setns(own, CLONE_NEWPID) != 0) die("setns");
  close(own);
  const int status = waitFor(child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the child failed");
  report("parent", out, 16);
}

/* ---- the fixtures ---------------------------------------------------------------------- */

/* Puts the build host's FILE at /proc/NAME. */
static void placeFile(const char *name, const char *file) {
  FILE *from = fopen(file, "rb");
  if (from == NULL) die(file);
  static char content[1 << 20];
  const size_t size = fread(content, 1, sizeof content, from);
  fclose(from);
  if (!boardid_write_proc_file(name, content, size)) die("writing the fixture");
}

static void placeDirectory(const char *name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%s", name);
  if (mkdir(path, 0755) != 0) die("making the fixture directory");
}

/* Writes TEXT to the file at PATH, as a namespace's map is written. */
static int writeFile(const char *path, const char *text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  const int done = fd >= 0 && write(fd, text, strlen(text)) == (ssize_t)strlen(text);
  if (fd >= 0) close(fd);
  return done ? 0 : -1;
}

/* Runs the program again with ARGV (its path first) as the first process
 * of a pid namespace, and (where this process is not root) of a user
 * namespace it is root of, both made by a helper: this process stays in
 * its own, where the children its C library or a sanitizer forks at exit
 * can go. Ends with the first process's status; where no namespace can be
 * made, reports why. */
static int runAsFirstProcess(char **argv) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const pid_t helper = fork();
  if (helper < 0) die("fork");
  if (helper == 0) {
    if (unshare(CLONE_NEWPID | (uid != 0 ? CLONE_NEWUSER : 0)) != 0) {
      reportText("first.unavailable", strerror(errno));
      _exit(0);
    }
    if (uid != 0) {
      char map[64];
      snprintf(map, sizeof map, "0 %lu 1\n", (unsigned long)uid);
      if (writeFile("/proc/self/uid_map", map) != 0 || writeFile("/proc/self/setgroups", "deny") != 0) {
        die("mapping the user");
      }
      snprintf(map, sizeof map, "0 %lu 1\n", (unsigned long)gid);
      if (writeFile("/proc/self/gid_map", map) != 0) die("mapping the group");
    }
    const pid_t first = fork();
    if (first < 0) die("fork");
    if (first == 0) {
      execv(argv[0], argv);
      die("execv");
    }
    const int status = waitFor(first);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  const int status = waitFor(helper);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char **argv) {
  /* The report's file and the first process come first: the options for
   * the program run again are the others. */
  static char *rest[64];
  int restCount = 0, asFirstProcess = 0;
  if (argc >= (int)(sizeof rest / sizeof rest[0])) {
    fputs("c_host: too many arguments\n", stderr);
    return 2;
  }
  rest[restCount++] = argv[0];
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--report") == 0 && i + 1 < argc) {
      const int fd = open(argv[++i], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || (fd != REPORT_FD && (dup2(fd, REPORT_FD) != REPORT_FD || close(fd) != 0))) {
        perror(argv[i]);
        return 2;
      }
    } else if (strcmp(argv[i], "--as-first-process") == 0) {
      asFirstProcess = 1;
    } else {
      rest[restCount++] = argv[i];
    }
  }
  argc = restCount;
  argv = rest;
  if (fcntl(REPORT_FD, F_GETFD) == -1) {
    fputs("c_host: descriptor 3 is where the report goes; open it\n", stderr);
    return 2;
  }
  const char *cpuinfo = NULL, *cmdline = NULL, *call = NULL;
  int cpuinfoDir = 0, cmdlineDir = 0, closeStdin = 0, noRandom = 0, checkRandom = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--cpuinfo") == 0 && i + 1 < argc) {
      cpuinfo = argv[++i];
    } else if (strcmp(argv[i], "--cmdline") == 0 && i + 1 < argc) {
      cmdline = argv[++i];
    } else if (strcmp(argv[i], "--cpuinfo-dir") == 0) {
      cpuinfoDir = 1;
    } else if (strcmp(argv[i], "--cmdline-dir") == 0) {
      cmdlineDir = 1;
    } else if (strcmp(argv[i], "--fail-read") == 0 && i + 2 < argc) {
      gFailingRead = strtol(argv[++i], NULL, 10);
      gFailError = (int)strtol(argv[++i], NULL, 10);
    } else if (strcmp(argv[i], "--close-stdin") == 0) {
      closeStdin = 1;
    } else if (strcmp(argv[i], "--no-random") == 0) {
      noRandom = 1;
    } else if (strcmp(argv[i], "--checked-random") == 0) {
      checkRandom = 1;
    } else if (call == NULL && argv[i][0] != '-') {
      call = argv[i];
    } else {
      fprintf(stderr, "c_host: unexpected argument '%s'\n", argv[i]);
      return 2;
    }
  }
  if (call == NULL) {
    fputs("c_host: no call given\n", stderr);
    return 2;
  }
  if (asFirstProcess) return runAsFirstProcess(argv);

  char realProc[] = "/tmp/boardid-proc-XXXXXX";
  if (mkdtemp(realProc) == NULL) die("mkdtemp");
  char why[512] = "";
  const enum boardid_proc_setup setup = boardid_enter_proc_namespace(realProc, why, sizeof why);
  rmdir(realProc); /* gone already, unless the set-up failed first */
  if (setup != BOARDID_PROC_DONE) {
    reportText(setup == BOARDID_PROC_UNAVAILABLE ? "unavailable" : "error", why);
    return 3;
  }
  if (cpuinfo != NULL) placeFile("cpuinfo", cpuinfo);
  if (cmdline != NULL) placeFile("cmdline", cmdline);
  if (cpuinfoDir) placeDirectory("cpuinfo");
  if (cmdlineDir) placeDirectory("cmdline");
  libraryFunction("isPlatform"); /* loaded before the counting starts */
  if (closeStdin) close(STDIN_FILENO);
  if (noRandom) reportNumber("random.refused.by.kernel", boardid_refuse_random());
  if (checkRandom) reportNumber("random.checked.by.kernel", boardid_check_random_flags());

  if (strcmp(call, "genUUID-after-lcong48") == 0) {
    callAfterLcong48();
  } else if (strcmp(call, "fork-while-generating") == 0) {
    forkWhileGenerating();
  } else if (strcmp(call, "fork-while-printing") == 0) {
    forkWhilePrinting();
  } else if (strcmp(call, "genUUID-without-clocks") == 0) {
    generateWithoutClocks();
  } else if (strcmp(call, "threads-without-clocks") == 0) {
    generateOnThreadsWithoutClocks();
  } else if (strcmp(call, "first-processes-without-clocks") == 0) {
    generateAsFirstProcesses();
  } else if (strcmp(call, "first-process-and-its-child-without-clocks") == 0) {
    generateAsFirstProcessAndItsChild();
  } else if (strcmp(call, "isPlatform") == 0 || strcmp(call, "getUUID") == 0 || strcmp(call, "genUUID") == 0) {
    callOnce(call);
  } else {
    fprintf(stderr, "c_host: unknown call '%s'\n", call);
    return 2;
  }
  reportText("done", "");
  return 0;
}
