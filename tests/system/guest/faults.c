/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The faults a guest's job can have, each of which the runner must see
 * (tests/CMakeLists.txt, guest.*_caught), linked statically:
 *   crash-after-summary  GoogleTest's passing summary, then SIGSEGV
 *   exit N               exits with N
 *   damage-frame         a frame whose CRC does not hold, on the console
 *   odd-line             a kernel-like line with an @ and a colon, on the
 *                        console; then "survived" on stdout
 *   end reset|poweroff   the guest resets or powers off just after the
 *                        job has ended
 *   size FILE            prints FILE's size and its bytes' sum
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/reboot.h>
#include <unistd.h>

/* A line on the console, as the kernel's own messages come. */
static int toConsole(const char *line) {
  FILE *console = fopen("/dev/console", "w");
  if (console == NULL) return 1;
  fputs(line, console);
  return fclose(console) == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
  const char *what = argc > 1 ? argv[1] : "";
  if (strcmp(what, "crash-after-summary") == 0) {
    puts("[==========] 1 test from 1 test suite ran. (1 ms total)");
    puts("[  PASSED  ] 1 test.");
    fflush(stdout);
    raise(SIGSEGV);
    return 0;
  }
  if (strcmp(what, "exit") == 0 && argc > 2) return atoi(argv[2]);
  if (strcmp(what, "damage-frame") == 0) return toConsole("@out:1:1:41:00000000\n");
  if (strcmp(what, "odd-line") == 0) {
    if (toConsole("mmc0@fe320000: timeout\n") != 0) return 1;
    puts("survived");
    return 0;
  }
  if (strcmp(what, "end") == 0 && argc > 2) {
    const int how = strcmp(argv[2], "reset") == 0 ? RB_AUTOBOOT : RB_POWER_OFF;
    fflush(stdout);
    if (fork() == 0) {
      /* Not the job's: its output ends, and the job with it. */
      close(STDOUT_FILENO);
      close(STDERR_FILENO);
      usleep(200 * 1000);
      sync();
      reboot(how);
      _exit(1);
    }
    return 0;
  }
  if (strcmp(what, "size") == 0 && argc > 2) {
    FILE *file = fopen(argv[2], "rb");
    if (file == NULL) return 1;
    unsigned long size = 0, sum = 0;
    for (int c; (c = fgetc(file)) != EOF; ++size) sum += (unsigned long)c;
    fclose(file);
    printf("%lu %lu\n", size, sum);
    return 0;
  }
  fprintf(stderr, "faults: no fault %s\n", what);
  return 2;
}
