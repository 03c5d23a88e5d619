/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The guest's init, linked statically: mounts /proc and /dev, sets the
 * clock when the boot asks for a time (boardid_clock=<seconds> on the
 * kernel command line, which the kernel hands to init as an environment
 * variable), runs the guest test program (which reports for itself) and the
 * boardid tool, whose output it reports, then powers the machine off.
 * Nothing else runs in the guest.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "record.h"

enum { CONSOLE = STDOUT_FILENO };

static void reportStatus(const char *name, int status) {
  char text[32];
  if (WIFEXITED(status)) {
    snprintf(text, sizeof text, "%d", WEXITSTATUS(status));
  } else {
    snprintf(text, sizeof text, "signal %d", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  writeTextRecord(CONSOLE, name, text);
}

/* Runs argv with stdout into a pipe; reports it as tool.<name>.out and the
 * exit status as tool.<name>.status. */
static void runTool(const char *name, char *const argv[]) {
  int out[2];
  if (pipe(out) != 0) {
    writeTextRecord(CONSOLE, "error", "pipe");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv);
    _exit(127);
  }
  close(out[1]);
  static char captured[1 << 16];
  size_t size = 0;
  for (;;) {
    const ssize_t n = read(out[0], captured + size, sizeof captured - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += (size_t)n;
    if (size == sizeof captured) break;
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  char recordName[64];
  snprintf(recordName, sizeof recordName, "tool.%s.out", name);
  writeRecord(CONSOLE, recordName, captured, size);
  snprintf(recordName, sizeof recordName, "tool.%s.status", name);
  reportStatus(recordName, status);
}

int main(void) {
  if (mount("proc", "/proc", "proc", 0, NULL) != 0) writeTextRecord(CONSOLE, "error", "mount /proc");
  if (mount("devtmpfs", "/dev", "devtmpfs", 0, NULL) != 0) writeTextRecord(CONSOLE, "error", "mount /dev");
  writeTextRecord(CONSOLE, "init", "started");
  const char *clock = getenv("boardid_clock");
  if (clock != NULL) {
    /* Built with a 64-bit time_t, so a time past 2038 can be set. */
    const struct timespec at = {(time_t)strtoll(clock, NULL, 10), 0};
    if (sizeof at.tv_sec < 8 || clock_settime(CLOCK_REALTIME, &at) != 0) {
      writeTextRecord(CONSOLE, "error", "clock_settime");
    }
  }

  const pid_t guest = fork();
  if (guest == 0) {
    char *const argv[] = {"/bin/boardid-guest", NULL};
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  while (waitpid(guest, &status, 0) < 0 && errno == EINTR) {
  }
  reportStatus("guest.status", status);

  char *const report[] = {"/bin/boardid", NULL};
  char *const platform[] = {"/bin/boardid", "platform", NULL};
  char *const uid[] = {"/bin/boardid", "uid", NULL};
  char *const version[] = {"/bin/boardid", "--version", NULL};
  runTool("report", report);
  runTool("platform", platform);
  runTool("uid", uid);
  runTool("version", version);

  writeTextRecord(CONSOLE, "init", "done");
  sync();
  reboot(RB_POWER_OFF);
  return 0;
}
