/* SPDX-License-Identifier: Apache-2.0 */
/*
 * boardid: asks libboardid what it knows about this device and says so in
 * plain words. The library prints its own diagnostics on stdout without a
 * final newline; this tool ends such a line before writing its own.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "boardid.h"

enum { EXIT_USAGE = 2, EXIT_OUTPUT_LOST = 3 };

static void printUsage(FILE *to) {
  fputs("usage: boardid [COMMAND]\n"
        "\n"
        "Asks libboardid about this device. The library's own messages are\n"
        "printed as they come, before the answer.\n"
        "\n"
        "commands:\n"
        "  (none)     report everything the library answers\n"
        "  platform   is this the supported platform?\n"
        "  uid        the device identifier, and where it came from\n"
        "  generate   print a freshly generated identifier\n"
        "  --version  print the version of libboardid this tool was built with\n"
        "  --help     show this text\n"
        "\n"
        "exit status:\n"
        "  (none)     0\n"
        "  platform   0 supported, 1 not supported\n"
        "  uid        0 from the kernel command line, 1 generated instead\n"
        "  generate   0\n"
        "  --version  0\n"
        "  any        2 on a usage error, 3 when the output could not be written\n",
        to);
}

/* Returns isPlatform's answer after reporting it. */
static int reportPlatform(void) {
  const int supported = isPlatform() == 1;
  if (!supported) {
    fputs("\n", stdout); /* ends "unsupported platform, [...]" */
  }
  printf("platform: %s\n", supported ? "supported" : "not supported");
  return supported;
}

static const char *uuidSource(int result) {
  switch (result) {
    case BOARDID_GET_UUID_OK:
      return "from the kernel command line";
    case BOARDID_GET_UUID_NO_UID:
      return "generated: /proc/cmdline has no uid= parameter";
    case BOARDID_GET_UUID_READ_FAILED:
      return "generated: /proc/cmdline could not be read";
    case BOARDID_GET_UUID_OPEN_FAILED:
      return "generated: /proc/cmdline could not be opened";
    default:
      return "unknown result";
  }
}

/* Returns whether the identifier came from the kernel command line. */
static int reportUUID(void) {
  char uuid[BOARDID_UUID_SIZE];
  const int result = getUUID(uuid);
  fputs("\n", stdout); /* ends "getUUID ..., [...]" */
  printf("uid: %s (%s)\n", uuid, uuidSource(result));
  return result == BOARDID_GET_UUID_OK;
}

/* Runs the command; returns its exit status. */
static int run(int argc, char **argv) {
  const char *command = argc > 1 ? argv[1] : NULL;
  if (argc == 1) {
    reportPlatform();
    reportUUID();
    return 0;
  }
  if (argc == 2 && (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0)) {
    printUsage(stdout);
    return 0;
  }
  if (argc == 2 && strcmp(command, "--version") == 0) {
    printf("boardid %s\n", BOARDID_VERSION_STRING);
    return 0;
  }
  if (argc == 2 && strcmp(command, "platform") == 0) {
    return reportPlatform() ? 0 : 1;
  }
  if (argc == 2 && strcmp(command, "uid") == 0) {
    return reportUUID() ? 0 : 1;
  }
  if (argc == 2 && strcmp(command, "generate") == 0) {
    char uuid[BOARDID_GEN_UUID_SIZE];
    genUUID(uuid);
    printf("%s\n", uuid);
    return 0;
  }
  fprintf(stderr, "boardid: unknown command '%s'\n\n", command);
  printUsage(stderr);
  return EXIT_USAGE;
}

int main(int argc, char **argv) {
  const int status = run(argc, argv);
  /* An answer that never reached stdout (a full disk, a closed descriptor)
     must not pass for success: stdout is buffered, so its writes may fail
     only now. */
  errno = 0;
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "boardid: cannot write to standard output: %s\n",
            errno != 0 ? strerror(errno) : "write error");
    return EXIT_OUTPUT_LOST;
  }
  return status;
}
