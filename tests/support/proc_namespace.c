/* SPDX-License-Identifier: Apache-2.0 */
/* The private /proc, in plain C: the C++ sandbox and the C host, which
 * runs in processes of other C libraries (musl), share it. */
#define _GNU_SOURCE
#include "proc_namespace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#define KERNEL_PROC "/proc/.kernel"

static int writePath(const char *path, const void *bytes, size_t size, int flags) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC | flags, 0644);
  if (fd < 0) return 0;
  const int ok = boardid_write_whole(fd, bytes, size);
  return close(fd) == 0 && ok;
}

static int writeText(const char *path, const char *text) { return writePath(path, text, strlen(text), 0); }

static enum boardid_proc_setup failure(enum boardid_proc_setup kind, char *why, size_t whySize, const char *what,
                                       const char *detail) {
  snprintf(why, whySize, "%s%s: %s", what, detail, strerror(errno));
  return kind;
}

/* Whether / is no mount point of this process's namespace: a chroot's, in
 * which the kernel makes no user namespace. */
static int inChroot(void) {
  FILE *mounts = fopen("/proc/self/mountinfo", "re");
  if (mounts == NULL) return 0;
  char line[4096];
  int rootMounted = 0;
  while (!rootMounted && fgets(line, sizeof line, mounts) != NULL) {
    char point[4096];
    rootMounted = sscanf(line, "%*s %*s %*s %*s %4095s", point) == 1 && strcmp(point, "/") == 0;
  }
  fclose(mounts);
  return !rootMounted;
}

/* Links every entry of the kernel's procfs but cpuinfo and cmdline into
 * /proc. */
static enum boardid_proc_setup linkProcEntries(char *why, size_t whySize) {
  DIR *dir = opendir(KERNEL_PROC);
  if (dir == NULL) return failure(BOARDID_PROC_FAILED, why, whySize, "listing ", KERNEL_PROC);
  const struct dirent *entry;
  while ((entry = readdir(dir)) != NULL) {
    const char *name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strcmp(name, "cpuinfo") == 0 ||
        strcmp(name, "cmdline") == 0) {
      continue;
    }
    char target[512], link[512];
    snprintf(target, sizeof target, KERNEL_PROC "/%s", name);
    snprintf(link, sizeof link, "/proc/%s", name);
    if (symlink(target, link) != 0) {
      closedir(dir);
      return failure(BOARDID_PROC_FAILED, why, whySize, "linking ", link);
    }
  }
  closedir(dir);
  return BOARDID_PROC_DONE;
}

enum boardid_proc_setup boardid_enter_proc_namespace(const char *realProc, char *why, size_t whySize) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0 || unshare(CLONE_NEWNS) != 0) {
    /* Unprivileged, or root without CAP_SYS_ADMIN: become root of a new
     * user namespace, which may make its own mount namespace. */
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      const int error = errno;
      const char *where = inChroot() ? "this is a chroot whose root is no mount point, where the kernel makes no user "
                                       "namespace (run the tests as root, in a container, or in a root entered with "
                                       "unshare --mount and pivot_root): "
                                     : "";
      errno = error;
      return failure(BOARDID_PROC_UNAVAILABLE, why, whySize, where, "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    }
    char map[64];
    snprintf(map, sizeof map, "0 %u 1", (unsigned)uid);
    int mapped = writeText("/proc/self/setgroups", "deny") && writeText("/proc/self/uid_map", map);
    snprintf(map, sizeof map, "0 %u 1", (unsigned)gid);
    mapped = mapped && writeText("/proc/self/gid_map", map);
    if (!mapped) return failure(BOARDID_PROC_UNAVAILABLE, why, whySize, "mapping ids in the user namespace", "");
  }
  /* Nothing mounted here may reach the parent's namespace. */
  const int rootPrivate = mount("none", "/", "none", MS_REC | MS_PRIVATE, NULL) == 0;
  if (!rootPrivate) {
    /* A chroot whose root is no mount point: / cannot be made private, and
     * a bind of /proc under it could reach the parent's namespace. /proc is
     * a mount point; private, it takes the tmpfs, and a procfs of this
     * process's own mounted under that stands in for the real one. */
    if (errno != EINVAL) return failure(BOARDID_PROC_UNAVAILABLE, why, whySize, "making / private", "");
    if (mount("none", "/proc", "none", MS_REC | MS_PRIVATE, NULL) != 0) {
      return failure(BOARDID_PROC_UNAVAILABLE, why, whySize, "making / and /proc private", "");
    }
  } else if (mount("/proc", realProc, "none", MS_BIND | MS_REC, NULL) != 0) {
    return failure(BOARDID_PROC_UNAVAILABLE, why, whySize, "binding /proc to ", realProc);
  }
  if (mount("none", "/proc", "tmpfs", 0, "mode=0755") != 0) {
    return failure(BOARDID_PROC_UNAVAILABLE, why, whySize, "mounting a tmpfs on /proc", "");
  }
  if (mkdir(KERNEL_PROC, 0555) != 0) return failure(BOARDID_PROC_FAILED, why, whySize, "making ", KERNEL_PROC);
  if (!rootPrivate) {
    if (mount("proc", KERNEL_PROC, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, NULL) != 0) {
      return failure(BOARDID_PROC_UNAVAILABLE, why, whySize, "mounting a procfs on ", KERNEL_PROC);
    }
  } else {
    /* The real procfs moves under the tmpfs, and the directory it was bound
     * to goes at once: nothing of the sandbox is left in the parent's file
     * system, even when the test is killed. */
    if (mount(realProc, KERNEL_PROC, "none", MS_MOVE, NULL) != 0) {
      return failure(BOARDID_PROC_UNAVAILABLE, why, whySize, "moving the bind of /proc to ", KERNEL_PROC);
    }
    if (rmdir(realProc) != 0) return failure(BOARDID_PROC_FAILED, why, whySize, "removing ", realProc);
  }
  return linkProcEntries(why, whySize);
}

int boardid_write_whole(int fd, const void *bytes, size_t size) {
  const char *at = bytes;
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    at += n;
    size -= (size_t)n;
  }
  return 1;
}

int boardid_write_proc_file(const char *name, const void *content, size_t size) {
  char path[512], staged[512];
  snprintf(path, sizeof path, "/proc/%s", name);
  snprintf(staged, sizeof staged, "/proc/.%s.new", name);
  return writePath(staged, content, size, O_CREAT | O_TRUNC) && rename(staged, path) == 0;
}
