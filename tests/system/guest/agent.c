/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The init of a guest that runs the ARM builds' tests (tests/system/
 * guest.py), linked statically: it mounts /proc and /dev, sets the clock
 * where the boot asks for a time (boardid_clock=<seconds> on the kernel's
 * command line, which the kernel hands to init as an environment
 * variable), makes its serial console raw, says it is ready, with the
 * kernel's console level and its own limit on a line, then runs the jobs
 * the host sends
 * on the console, several at once, each in a process group of its own,
 * and sends back their output as it comes and their exit status. Every
 * line it sends is a frame with its CRC-32, so a kernel message that
 * breaks into one shows as a damaged frame, never as output:
 *   host to guest:  @run:ID:HEX    a job; HEX is its request (below)
 *                  @kill:ID        ends the job's process group
 *                  @halt           powers the guest off
 *   guest to host:  @ready:HEX:CRC         "printk=<its four levels>;line=<most
 *                                         bytes of a line from the host>"
 *                  @out:ID:FD:HEX:CRC     output of the job on FD (1, 2)
 *                  @exit:ID:STATUS:CRC    its status: the exit code, or
 *                                         128 + the signal that ended it
 *                  @file:ID:N:HEX:CRC     a part of the job's Nth file to
 *                                         get, after its end
 *                  @got:ID:N:ERRNO:CRC    that file whole (0), or why not
 *                  @error:ID:HEX:CRC      why the job could not start
 * A request is fields ended by NUL: the working directory; argv's count
 * and argv; the environment's count and the environment; the count of
 * files to put, each its path, its size and that many bytes; the count of
 * files to get, each its path. The files put are written before the job
 * starts; when it ends, the files to get are sent, and all are removed.
 */
#define _GNU_SOURCE /* pipe2 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* A line from the host is a job's request with its files, as hex; one
 * longer is refused whole (guest.py refuses it before it is sent). */
enum { CONSOLE = 0, MAX_JOBS = 64, MAX_FILES = 64, LINE_MAX_BYTES = 8 << 20 };

struct Job {
  long id;
  pid_t pid;
  int out[3]; /* the read ends of the job's stdout (1) and stderr (2); -1: closed */
  int status;
  int ended;
  int puts, gets;
  char *put[MAX_FILES], *get[MAX_FILES];
};

static void forgetJob(struct Job *job);

static struct Job gJobs[MAX_JOBS];

static uint32_t crc32(const unsigned char *data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1u));
  }
  return ~crc;
}

static void writeAll(const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(CONSOLE, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= (size_t)n;
  }
}

/* Sends "@HEAD:HEX(data):CRC\n", the CRC over the text before it. */
static void sendFrame(const char *head, const void *data, size_t size) {
  static char frame[2 * 65536 + 256];
  static const char digits[] = "0123456789abcdef";
  size_t at = (size_t)snprintf(frame, sizeof frame, "@%s", head);
  if (data != NULL) {
    frame[at++] = ':';
    for (size_t i = 0; i < size; ++i) {
      frame[at++] = digits[((const unsigned char *)data)[i] >> 4];
      frame[at++] = digits[((const unsigned char *)data)[i] & 15];
    }
  }
  at += (size_t)snprintf(frame + at, sizeof frame - at, ":%08x\n", crc32((const unsigned char *)frame, at));
  writeAll(frame, at);
}

static int fromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

static struct Job *findJob(long id) {
  for (int i = 0; i < MAX_JOBS; ++i) {
    if (gJobs[i].pid > 0 && gJobs[i].id == id) return &gJobs[i];
  }
  return NULL;
}

static void jobError(long id, const char *why) {
  char head[64];
  snprintf(head, sizeof head, "error:%ld", id);
  sendFrame(head, why, strlen(why));
}

/* A request's fields, read in turn: each ended by NUL, or raw bytes. */
struct Fields {
  char *at, *end;
  int bad;
};

static char *nextField(struct Fields *f) {
  char *nul = f->at < f->end ? memchr(f->at, '\0', (size_t)(f->end - f->at)) : NULL;
  if (nul == NULL) {
    f->bad = 1;
    return NULL;
  }
  char *field = f->at;
  f->at = nul + 1;
  return field;
}

static long nextCount(struct Fields *f, long most) {
  const char *field = nextField(f);
  char *end = NULL;
  const long n = field != NULL ? strtol(field, &end, 10) : -1;
  if (field == NULL || *end != '\0' || n < 0 || n > most) {
    f->bad = 1;
    return 0;
  }
  return n;
}

static int makeParents(char *path) {
  for (char *slash = strchr(path + 1, '/'); slash != NULL; slash = strchr(slash + 1, '/')) {
    *slash = '\0';
    const int made = mkdir(path, 0755) == 0 || errno == EEXIST;
    *slash = '/';
    if (!made) return -1;
  }
  return 0;
}

static int putFile(char *path, const char *data, size_t size) {
  if (makeParents(path) != 0) return -1;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += (size_t)n;
  }
  return close(fd);
}

/* The job's files could not be put in place: it is refused, with why. */
static void refuseJob(long id, struct Job *job, char *payload, const char *what, const char *path) {
  char why[512];
  snprintf(why, sizeof why, "%s %s: %s", what, path, path[0] == '/' ? strerror(errno) : "not an absolute path");
  free(payload);
  forgetJob(job);
  jobError(id, why);
}

static void startJob(char *line) {
  char *end = NULL;
  const long id = strtol(line + strlen("@run:"), &end, 10);
  if (end == NULL || *end != ':') return;
  const char *hex = end + 1;
  const size_t length = strlen(hex) / 2;
  char *payload = malloc(length + 1);
  if (payload == NULL) return jobError(id, "no memory");
  for (size_t i = 0; i < length; ++i) {
    const int high = fromHex(hex[2 * i]), low = fromHex(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      free(payload);
      return jobError(id, "a damaged job");
    }
    payload[i] = (char)(high << 4 | low);
  }
  payload[length] = '\0';

  enum { MOST = 4096 };
  static char *argv[MOST + 1], *environment[MOST + 1];
  struct Fields f = {payload, payload + length, 0};
  const char *cwd = nextField(&f);
  const long argc = nextCount(&f, MOST);
  for (long i = 0; i < argc; ++i) argv[i] = nextField(&f);
  argv[argc] = NULL;
  const long envc = nextCount(&f, MOST);
  for (long i = 0; i < envc; ++i) environment[i] = nextField(&f);
  environment[envc] = NULL;
  struct Job *job = NULL;
  for (int i = 0; i < MAX_JOBS && job == NULL; ++i) {
    if (gJobs[i].pid == 0) job = &gJobs[i];
  }
  if (job == NULL || f.bad || argc < 1) {
    free(payload);
    return jobError(id, job == NULL ? "too many jobs at once" : "a damaged job");
  }
  memset(job, 0, sizeof *job);
  const long puts = nextCount(&f, MAX_FILES);
  for (long i = 0; i < puts && !f.bad; ++i) {
    char *path = nextField(&f);
    const long size = nextCount(&f, LONG_MAX);
    if (f.bad || size > f.end - f.at) {
      f.bad = 1;
      break;
    }
    if (path[0] != '/' || putFile(path, f.at, (size_t)size) != 0) {
      return refuseJob(id, job, payload, "cannot put", path);
    }
    job->put[job->puts++] = strdup(path);
    f.at += size;
  }
  const long gets = nextCount(&f, MAX_FILES);
  for (long i = 0; i < gets && !f.bad; ++i) {
    char *path = nextField(&f);
    if (path == NULL) break;
    /* Where the job is to write it. */
    if (path[0] != '/' || makeParents(path) != 0) {
      return refuseJob(id, job, payload, "cannot make the directory of", path);
    }
    job->get[job->gets++] = strdup(path);
  }
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (f.bad || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    free(payload);
    forgetJob(job);
    return jobError(id, f.bad ? "a damaged job" : strerror(errno));
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (devnull > STDERR_FILENO) close(devnull);
    signal(SIGPIPE, SIG_DFL);
    if (chdir(cwd) != 0) {
      dprintf(STDERR_FILENO, "guest: cannot enter %s: %s\n", cwd, strerror(errno));
      _exit(126);
    }
    execve(argv[0], argv, environment);
    dprintf(STDERR_FILENO, "guest: cannot run %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  free(payload);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    forgetJob(job);
    return jobError(id, strerror(errno));
  }
  job->id = id;
  job->pid = pid;
  job->out[1] = out[0];
  job->out[2] = err[0];
}

/* Sends the job's Nth file to get, in parts, then whether it was whole. */
static void sendFile(const struct Job *job, int n) {
  char head[64];
  int problem = 0;
  const int fd = open(job->get[n], O_RDONLY | O_CLOEXEC);
  if (fd < 0) problem = errno;
  for (char buffer[32768]; fd >= 0;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) problem = errno;
    if (got <= 0) break;
    snprintf(head, sizeof head, "file:%ld:%d", job->id, n);
    sendFrame(head, buffer, (size_t)got);
  }
  if (fd >= 0) close(fd);
  snprintf(head, sizeof head, "got:%ld:%d:%d", job->id, n, problem);
  sendFrame(head, NULL, 0);
}

static void forgetJob(struct Job *job) {
  for (int i = 0; i < job->puts; ++i) {
    unlink(job->put[i]);
    free(job->put[i]);
  }
  for (int i = 0; i < job->gets; ++i) {
    unlink(job->get[i]);
    free(job->get[i]);
  }
  memset(job, 0, sizeof *job);
}

/* The job's streams drained and its process ended: its status sent. */
static void finishIfDone(struct Job *job) {
  if (!job->ended || job->out[1] >= 0 || job->out[2] >= 0) return;
  char head[64];
  for (int i = 0; i < job->gets; ++i) sendFile(job, i);
  snprintf(head, sizeof head, "exit:%ld:%d", job->id, job->status);
  sendFrame(head, NULL, 0);
  forgetJob(job);
}

static void reapJobs(void) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (int i = 0; i < MAX_JOBS; ++i) {
      if (gJobs[i].pid != pid) continue;
      gJobs[i].ended = 1;
      gJobs[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      finishIfDone(&gJobs[i]);
    }
  }
}

static void handleLine(char *line) {
  if (strncmp(line, "@run:", 5) == 0) {
    startJob(line);
  } else if (strncmp(line, "@kill:", 6) == 0) {
    struct Job *job = findJob(strtol(line + 6, NULL, 10));
    if (job != NULL) kill(-job->pid, SIGKILL);
  } else if (strcmp(line, "@halt") == 0) {
    for (int i = 0; i < MAX_JOBS; ++i) {
      if (gJobs[i].pid > 0) kill(-gJobs[i].pid, SIGKILL);
    }
    sync();
    reboot(RB_POWER_OFF);
  }
}

/* What the host checks before its first job: the kernel's console level
 * (only the gravest messages may share the console with the frames) and
 * this agent's limit on a line. */
static void sayReady(void) {
  char levels[64] = "?";
  const int fd = open("/proc/sys/kernel/printk", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const ssize_t n = read(fd, levels, sizeof levels - 1);
    levels[n > 0 ? n : 0] = '\0';
    for (char *c = levels; *c != '\0'; ++c) {
      if (*c == '\t' || *c == '\n') *c = ' ';
    }
    close(fd);
  }
  char ready[128];
  const int size = snprintf(ready, sizeof ready, "printk=%s;line=%d", levels, (int)LINE_MAX_BYTES);
  sendFrame("ready", ready, (size_t)size);
}

int main(void) {
  mount("proc", "/proc", "proc", 0, NULL);
  mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
  const char *clock = getenv("boardid_clock");
  if (clock != NULL) {
    /* Built with a 64-bit time_t, so a time past 2038 can be set. */
    const struct timespec at = {(time_t)strtoll(clock, NULL, 10), 0};
    if (sizeof at.tv_sec < 8 || clock_settime(CLOCK_REALTIME, &at) != 0) {
      sendFrame("error:0", "clock_settime", strlen("clock_settime"));
    }
  }
  /* /tmp is the image's own, not a file system over it: the build tree
     may lie below it. */
  chmod("/tmp", 01777);
  mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777");
  /* The console raw: bytes as they are, no echo, no line editing. */
  struct termios tty;
  if (tcgetattr(CONSOLE, &tty) == 0) {
    cfmakeraw(&tty);
    tcsetattr(CONSOLE, TCSANOW, &tty);
  }
  signal(SIGPIPE, SIG_IGN);
  sayReady();

  static char line[LINE_MAX_BYTES];
  size_t length = 0;
  int overlong = 0;
  for (;;) {
    struct pollfd fds[1 + 2 * MAX_JOBS];
    struct Job *owners[1 + 2 * MAX_JOBS];
    int streams[1 + 2 * MAX_JOBS];
    nfds_t n = 0;
    fds[n] = (struct pollfd){CONSOLE, POLLIN, 0};
    owners[n++] = NULL;
    for (int i = 0; i < MAX_JOBS; ++i) {
      for (int stream = 1; stream <= 2; ++stream) {
        if (gJobs[i].pid <= 0 || gJobs[i].out[stream] < 0) continue;
        fds[n] = (struct pollfd){gJobs[i].out[stream], POLLIN, 0};
        owners[n] = &gJobs[i];
        streams[n++] = stream;
      }
    }
    /* A child's end is seen by the time out, as no signal handler runs. */
    if (poll(fds, n, 50) < 0 && errno != EINTR) continue;
    for (nfds_t i = 1; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      struct Job *job = owners[i];
      if (got <= 0) {
        close(fds[i].fd);
        job->out[streams[i]] = -1;
        finishIfDone(job);
        continue;
      }
      char head[64];
      snprintf(head, sizeof head, "out:%ld:%d", job->id, streams[i]);
      sendFrame(head, buffer, (size_t)got);
    }
    if (fds[0].revents & POLLIN) {
      char buffer[65536];
      const ssize_t got = read(CONSOLE, buffer, sizeof buffer);
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] == '\n' || buffer[i] == '\r') {
          line[length] = '\0';
          if (overlong && strncmp(line, "@run:", 5) == 0) {
            jobError(strtol(line + 5, NULL, 10), "a request longer than the agent's line");
          } else if (length > 0) {
            handleLine(line);
          }
          length = 0;
          overlong = 0;
        } else if (length + 1 < sizeof line) {
          line[length++] = buffer[i];
        } else {
          overlong = 1;
        }
      }
    }
    reapJobs();
  }
}
