/* SPDX-License-Identifier: Apache-2.0 */
/*
 * boardid: asks libboardid what it knows about this device and says so in
 * plain words, as one line of JSON, or as the bare identifier. The library
 * prints its own diagnostics on stdout without a final newline; in plain
 * words this tool ends such a line before writing its own, in the other
 * forms it keeps them off stdout: inside the JSON, or on stderr.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "boardid.h"

enum { EXIT_USAGE = 2, EXIT_OUTPUT_LOST = 3 };

/* How the answers are written: in words, as JSON, or the identifier alone. */
enum Form { WORDS, JSON, VALUE };

static void printUsage(FILE *to) {
  fputs("usage: boardid [--json] [platform | uid]\n"
        "       boardid uid --value\n"
        "       boardid generate | --version | --help\n"
        "\n"
        "Asks libboardid about this device. In words, the library's own\n"
        "messages are printed as they come, each before its answer.\n"
        "\n"
        "commands:\n"
        "  (none)     report everything the library answers\n"
        "  platform   is this the supported platform?\n"
        "  uid        the device identifier, and where it came from\n"
        "  generate   print a freshly generated identifier\n"
        "  --version  print the version of libboardid this tool was built with\n"
        "  -h, --help show this text\n"
        "\n"
        "options:\n"
        "  --json     one line of JSON instead of words; the library's messages\n"
        "             go into it\n"
        "  --value    with uid: the identifier alone; the library's messages go\n"
        "             to stderr\n"
        "\n"
        "exit status:\n"
        "  (none)     0\n"
        "  platform   0 supported, 1 not supported\n"
        "  uid        0 from the kernel command line, 1 generated instead\n"
        "  generate   0\n"
        "  --version  0\n"
        "  any        2 on a usage error; 3 when the output could not be written,\n"
        "             or no descriptor was left for the library\n",
        to);
}

/* ---- the library's messages ---------------------------------------------- */

/* What one call printed, when it was captured. The library's messages are
   short (a name of at most 31 bytes, a value of at most 63, and their
   words), so they fit a pipe whole and the call never waits on it. */
struct Messages {
  char text[512];
  size_t length;
  int captured;
};

/* Whether stdout was closed when the tool started: whatever it writes is
   lost then, and it says so at the end. */
static int gStdoutClosed;

/* Gives each standard descriptor that is closed /dev/null, so that no
   descriptor the tool makes later takes its number (a copy of stdout on
   descriptor 2 would send the messages meant for stderr to stdout). */
static void holdStandardDescriptors(void) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) gStdoutClosed = 1;
    open("/dev/null", O_RDWR); /* the lowest free number: this one */
  }
}

/* A copy of `fd` numbered above the standard ones, or -1 (none left). */
static int copyAboveStandard(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); }

/* Where stdout was moved for a call. */
struct Moved {
  int saved;   /* stdout's copy; -1: stdout was not moved */
  int reader;  /* the pipe the messages are captured in; -1: none */
};

/* Puts stdout back where it was before the call and lets go of the copy. */
static void putStdoutBack(const struct Moved *moved) {
  fflush(stdout);
  clearerr(stdout); /* a write that failed went to stderr, not stdout */
  dup2(moved->saved, STDOUT_FILENO);
  close(moved->saved);
}

/* Before a call in a form for scripts: stdout goes to a pipe (JSON) or to
   stderr (the value form, or no pipe to be had). The pipe needs two
   descriptors and stdout's copy one more; its write end is closed once
   stdout is on it. The library then opens its kernel file: with no
   descriptor left for it, the call would answer as though the file were
   missing, and a generated identifier pass for the device's. Returns why
   the call cannot be made so (errno says more), or NULL. */
static const char *moveStdout(enum Form form, struct Moved *moved) {
  moved->saved = moved->reader = -1;
  fflush(stdout);
  moved->saved = copyAboveStandard(STDOUT_FILENO);
  if (moved->saved < 0) return "cannot keep the library's messages off standard output";
  int ends[2] = {-1, -1};
  if (form == JSON && pipe(ends) == 0 && (ends[0] <= STDERR_FILENO || ends[1] <= STDERR_FILENO)) {
    /* Only a standard descriptor that could not be held on /dev/null
       leaves its number free: the numbers stay the caller's, and stderr
       is never one end of the pipe the messages are read from. */
    close(ends[0]);
    close(ends[1]);
    ends[0] = ends[1] = -1;
  }
  /* Where stderr is closed too, the messages go nowhere. */
  if (dup2(ends[1] >= 0 ? ends[1] : STDERR_FILENO, STDOUT_FILENO) < 0) close(STDOUT_FILENO);
  if (ends[1] >= 0) close(ends[1]);
  moved->reader = ends[0];
  /* The probe copies stdout's copy, which is open whatever the standard
     descriptors are: stderr may be closed, and at early boot, with /dev
     empty, nothing holds its number. */
  const int spare = fcntl(moved->saved, F_DUPFD_CLOEXEC, 0);
  if (spare < 0) {
    const int error = errno;
    putStdoutBack(moved);
    if (moved->reader >= 0) close(moved->reader);
    errno = error;
    return "cannot keep a descriptor free for the library";
  }
  close(spare);
  return NULL;
}

/* After the call: stdout back, and what the call printed, when captured;
   `printed` says whether it printed anything, to end its line on stderr. */
static void restoreStdout(const struct Moved *moved, int printed, struct Messages *messages) {
  putStdoutBack(moved);
  if (moved->reader < 0) {
    if (printed) fputs("\n", stderr); /* ends the library's line */
    return;
  }
  for (;;) {
    const ssize_t n = read(moved->reader, messages->text + messages->length, sizeof messages->text - messages->length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    messages->length += (size_t)n;
    if (messages->length == sizeof messages->text) break;
  }
  close(moved->reader);
  messages->captured = 1;
}

/* ---- JSON ------------------------------------------------------------------ */

/* The length of the well-formed UTF-8 sequence that starts `s` (`n` bytes
   left), or 0: no overlong forms, no surrogates, nothing past U+10FFFF. */
static size_t utf8Length(const unsigned char *s, size_t n) {
  unsigned char low = 0x80, high = 0xBF;
  size_t length;
  if (s[0] >= 0xC2 && s[0] <= 0xDF) {
    length = 2;
  } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
    length = 3;
    if (s[0] == 0xE0) low = 0xA0;
    if (s[0] == 0xED) high = 0x9F;
  } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
    length = 4;
    if (s[0] == 0xF0) low = 0x90;
    if (s[0] == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  }
  return length;
}

/* Writes `n` bytes as a JSON string: quote, backslash and control bytes
   escaped, UTF-8 as it stands, and each byte that is not part of a
   well-formed UTF-8 sequence as U+FFFD, the replacement character. */
static void putJsonString(const char *text, size_t n) {
  const unsigned char *s = (const unsigned char *)text;
  putchar('"');
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c == '"' || c == '\\') {
      printf("\\%c", c);
    } else if (c == '\n') {
      fputs("\\n", stdout);
    } else if (c == '\t') {
      fputs("\\t", stdout);
    } else if (c == '\r') {
      fputs("\\r", stdout);
    } else if (c < 0x20) {
      printf("\\u%04x", c);
    } else if (c >= 0x80) {
      const size_t length = utf8Length(s + i, n - i);
      if (length == 0) {
        fputs("\\ufffd", stdout);
        ++i;
        continue;
      }
      fwrite(s + i, 1, length, stdout);
      i += length;
      continue;
    } else {
      putchar(c);
    }
    ++i;
  }
  putchar('"');
}

static void putJsonMessages(const struct Messages *messages) {
  if (messages->captured) {
    putJsonString(messages->text, messages->length);
  } else {
    fputs("null", stdout);
  }
}

/* ---- the answers ------------------------------------------------------------- */

struct PlatformAnswer {
  int result;
  struct Messages messages;
};

struct UidAnswer {
  int result;
  char value[BOARDID_UUID_SIZE];
  struct Messages messages;
};

/* Each call of the library, with its messages where `form` wants them: on
   stdout as they come (their line ended), or off it. Returns why the call
   could not be made so, or NULL. */
static const char *askPlatform(enum Form form, struct PlatformAnswer *answer) {
  struct Moved moved;
  const char *failure = form != WORDS ? moveStdout(form, &moved) : NULL;
  if (failure != NULL) return failure;
  answer->result = isPlatform();
  const int printed = answer->result != 1; /* "unsupported platform, [...]" */
  if (form != WORDS) {
    restoreStdout(&moved, printed, &answer->messages);
  } else if (printed) {
    fputs("\n", stdout);
  }
  return NULL;
}

static const char *askUid(enum Form form, struct UidAnswer *answer) {
  struct Moved moved;
  const char *failure = form != WORDS ? moveStdout(form, &moved) : NULL;
  if (failure != NULL) return failure;
  answer->result = getUUID(answer->value); /* prints whatever it answers */
  if (form != WORDS) {
    restoreStdout(&moved, 1, &answer->messages);
  } else {
    fputs("\n", stdout);
  }
  return NULL;
}

/* Where the identifier came from, for each result of getUUID (0, then the
   negative ones): in words, and as the JSON's reason. */
struct UuidSource {
  const char *words;
  const char *reason;
};
static const struct UuidSource kUuidSources[] = {
    [-BOARDID_GET_UUID_OK] = {"from the kernel command line", NULL},
    [-BOARDID_GET_UUID_NO_UID] = {"generated: /proc/cmdline has no uid= parameter", "no_uid"},
    [-BOARDID_GET_UUID_READ_FAILED] = {"generated: /proc/cmdline could not be read", "read_failed"},
    [-BOARDID_GET_UUID_OPEN_FAILED] = {"generated: /proc/cmdline could not be opened", "open_failed"},
};

/* A library other than the one built with may answer a result this table
   does not know, INT_MIN too, which has no negation. */
static const struct UuidSource *uuidSource(int result) {
  static const struct UuidSource unknown = {"unknown result", "unknown"};
  const int known = (int)(sizeof kUuidSources / sizeof kUuidSources[0]);
  return result <= 0 && result > -known ? &kUuidSources[-result] : &unknown;
}

/* Writes `text` into a line of words: a backslash and the control
   characters escaped (\\, \n, \t, \r, \xHH), so that the line stays one
   line and a terminal shows what the value holds; other bytes as they
   stand. */
static void putWords(const char *text) {
  for (const unsigned char *c = (const unsigned char *)text; *c != '\0'; ++c) {
    if (*c == '\\') {
      fputs("\\\\", stdout);
    } else if (*c == '\n') {
      fputs("\\n", stdout);
    } else if (*c == '\t') {
      fputs("\\t", stdout);
    } else if (*c == '\r') {
      fputs("\\r", stdout);
    } else if (*c < 0x20 || *c == 0x7F) {
      printf("\\x%02x", *c);
    } else {
      putchar(*c);
    }
  }
}

static void putJsonPlatform(const struct PlatformAnswer *answer) {
  printf("\"platform\":{\"supported\":%s,\"result\":%d,\"messages\":", answer->result == 1 ? "true" : "false",
         answer->result);
  putJsonMessages(&answer->messages);
  putchar('}');
}

static void putJsonUid(const struct UidAnswer *answer) {
  const char *reason = uuidSource(answer->result)->reason;
  fputs("\"uid\":{\"value\":", stdout);
  putJsonString(answer->value, strlen(answer->value));
  printf(",\"source\":\"%s\",\"reason\":", reason == NULL ? "cmdline" : "generated");
  if (reason == NULL) {
    fputs("null", stdout);
  } else {
    printf("\"%s\"", reason);
  }
  printf(",\"result\":%d,\"messages\":", answer->result);
  putJsonMessages(&answer->messages);
  putchar('}');
}

/* A call in a form for scripts could not be made: `failure` says why, and
   errno more. */
static int cannotAsk(const char *failure) {
  fprintf(stderr, "boardid: %s: %s\n", failure, strerror(errno));
  return EXIT_OUTPUT_LOST;
}

/* The report, or one command of it, in `form`; returns the exit status. */
static int report(enum Form form, int platform, int uid) {
  struct PlatformAnswer platformAnswer = {0};
  struct UidAnswer uidAnswer = {0};
  const char *failure;
  if (platform) {
    if ((failure = askPlatform(form, &platformAnswer)) != NULL) return cannotAsk(failure);
    if (form == WORDS) printf("platform: %s\n", platformAnswer.result == 1 ? "supported" : "not supported");
  }
  if (uid) {
    if ((failure = askUid(form, &uidAnswer)) != NULL) return cannotAsk(failure);
    if (form == WORDS) {
      fputs("uid: ", stdout);
      putWords(uidAnswer.value);
      printf(" (%s)\n", uuidSource(uidAnswer.result)->words);
    }
    if (form == VALUE) printf("%s\n", uidAnswer.value);
  }
  if (form == JSON) {
    printf("{\"version\":\"%s\",", BOARDID_VERSION_STRING);
    if (platform) putJsonPlatform(&platformAnswer);
    if (platform && uid) putchar(',');
    if (uid) putJsonUid(&uidAnswer);
    fputs("}\n", stdout);
  }
  if (platform && uid) return 0;
  if (platform) return platformAnswer.result == 1 ? 0 : 1;
  return uidAnswer.result == BOARDID_GET_UUID_OK ? 0 : 1;
}

/* ---- the command line ---------------------------------------------------------- */

/* Writes a usage error, `format` naming up to two words, and the usage. */
static int usageError(const char *format, const char *word, const char *other) {
  fputs("boardid: ", stderr);
  fprintf(stderr, format, word, other);
  fputs("\n\n", stderr);
  printUsage(stderr);
  return EXIT_USAGE;
}

static int is(const char *word, const char *name) { return word != NULL && strcmp(word, name) == 0; }

/* Runs the command; returns its exit status. */
static int run(int argc, char **argv) {
  const char *command = NULL, *json = NULL, *value = NULL;
  for (int i = 1; i < argc; ++i) {
    if (is(argv[i], "--json")) {
      json = argv[i];
    } else if (is(argv[i], "--value")) {
      value = argv[i];
    } else if (command == NULL) {
      command = argv[i];
    } else {
      return usageError("unexpected argument '%s'", argv[i], NULL);
    }
  }
  const int platform = command == NULL || is(command, "platform");
  const int uid = command == NULL || is(command, "uid");
  if (!platform && !uid && !is(command, "generate") && !is(command, "--version") && !is(command, "--help") &&
      !is(command, "-h")) {
    return usageError(command[0] == '-' ? "unknown option '%s'" : "unknown command '%s'", command, NULL);
  }
  if (json != NULL && value != NULL) return usageError("'%s' and '%s' exclude each other", json, value);
  const char *option = json != NULL ? json : value;
  if (option != NULL && !platform && !uid) return usageError("'%s' does not go with '%s'", option, command);
  if (value != NULL && platform) {
    return usageError("'%s' needs the command 'uid'%s", value, command != NULL ? ", not 'platform'" : "");
  }
  if (platform || uid) return report(json != NULL ? JSON : value != NULL ? VALUE : WORDS, platform, uid);
  if (is(command, "generate")) {
    char uuid[BOARDID_GEN_UUID_SIZE];
    genUUID(uuid);
    printf("%s\n", uuid);
  } else if (is(command, "--version")) {
    printf("boardid %s\n", BOARDID_VERSION_STRING);
  } else {
    printUsage(stdout);
  }
  return 0;
}

int main(int argc, char **argv) {
  /* All of the output is written at the end, in one flush, so that a write
     that fails is seen there with its reason. musl writes out a line as
     soon as it ends when it has not yet found stdout to be no terminal; the
     failure then comes inside a printf, and errno is gone by the end. */
  holdStandardDescriptors();
  static char output[1 << 16];
  setvbuf(stdout, output, _IOFBF, sizeof output);
  const int status = run(argc, argv);
  /* An answer that never reached stdout (a full disk, a closed descriptor)
     must not pass for success: stdout is buffered, so its writes fail, if
     they do, only now. */
  errno = 0;
  const int lost = fflush(stdout) != 0 || (gStdoutClosed && status != EXIT_USAGE); /* usage goes to stderr */
  if (lost) {
    if (gStdoutClosed) errno = EBADF;
    fprintf(stderr, "boardid: cannot write to standard output: %s\n",
            errno != 0 ? strerror(errno) : "write error");
    return EXIT_OUTPUT_LOST;
  }
  return status;
}
