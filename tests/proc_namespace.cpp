// SPDX-License-Identifier: Apache-2.0
#include "proc_namespace.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boardid::test {
namespace {

bool writePath(const std::string& path, std::string_view bytes, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
  if (fd < 0) return false;
  const bool ok = writeWhole(fd, bytes);
  return ::close(fd) == 0 && ok;
}

ProcSetup failure(ProcSetup kind, std::string& why, const std::string& what) {
  why = what + ": " + std::strerror(errno);
  return kind;
}

// Links every entry of `kernelProc` but cpuinfo and cmdline into /proc.
ProcSetup linkProcEntries(const std::string& kernelProc, std::string& why) {
  DIR* dir = ::opendir(kernelProc.c_str());
  if (dir == nullptr) return failure(ProcSetup::failed, why, "listing " + kernelProc);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "cpuinfo" || name == "cmdline") continue;
    if (::symlink((kernelProc + "/" + name).c_str(), ("/proc/" + name).c_str()) != 0) {
      ::closedir(dir);
      return failure(ProcSetup::failed, why, "linking /proc/" + name);
    }
  }
  ::closedir(dir);
  return ProcSetup::done;
}

}  // namespace

ProcSetup enterProcNamespace(std::string& realProc, std::string& why) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid != 0 || ::unshare(CLONE_NEWNS) != 0) {
    // Unprivileged, or root without CAP_SYS_ADMIN: become root of a new
    // user namespace, which may make its own mount namespace.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return failure(ProcSetup::unavailable, why, "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    }
    if (!writePath("/proc/self/setgroups", "deny", 0) ||
        !writePath("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", 0) ||
        !writePath("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", 0)) {
      return failure(ProcSetup::unavailable, why, "mapping ids in the user namespace");
    }
  }
  // Nothing mounted here may reach the parent's namespace.
  const bool rootPrivate = ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!rootPrivate) {
    // A chroot whose root is no mount point: / cannot be made private, and
    // a bind of /proc under it could reach the parent's namespace. /proc is
    // a mount point; private, it takes the tmpfs, and a procfs of this
    // process's own mounted under that stands in for the real one.
    if (errno != EINVAL) return failure(ProcSetup::unavailable, why, "making / private");
    if (::mount("none", "/proc", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
      return failure(ProcSetup::unavailable, why, "making / and /proc private");
    }
  } else if (::mount("/proc", realProc.c_str(), "none", MS_BIND | MS_REC, nullptr) != 0) {
    return failure(ProcSetup::unavailable, why, "binding /proc to " + realProc);
  }
  if (::mount("none", "/proc", "tmpfs", 0, "mode=0755") != 0) {
    return failure(ProcSetup::unavailable, why, "mounting a tmpfs on /proc");
  }
  const std::string kernelProc = "/proc/.kernel";
  if (::mkdir(kernelProc.c_str(), 0555) != 0) return failure(ProcSetup::failed, why, "making " + kernelProc);
  if (!rootPrivate) {
    if (::mount("proc", kernelProc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      return failure(ProcSetup::unavailable, why, "mounting a procfs on " + kernelProc);
    }
  } else {
    // The real procfs moves under the tmpfs, and the directory it was bound
    // to goes at once: nothing of the sandbox is left in the parent's file
    // system, even when the test is killed.
    if (::mount(realProc.c_str(), kernelProc.c_str(), "none", MS_MOVE, nullptr) != 0) {
      return failure(ProcSetup::unavailable, why, "moving the bind of /proc to " + kernelProc);
    }
    if (::rmdir(realProc.c_str()) != 0) return failure(ProcSetup::failed, why, "removing " + realProc);
  }
  realProc = kernelProc;
  return linkProcEntries(realProc, why);
}

bool writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool writeProcFile(const std::string& name, const std::string& content) {
  const std::string path = "/proc/" + name;
  const std::string staged = "/proc/." + name + ".new";
  return writePath(staged, content, O_CREAT | O_TRUNC) && ::rename(staged.c_str(), path.c_str()) == 0;
}

}  // namespace boardid::test
