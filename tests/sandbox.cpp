/*
 * Runs a test body in a forked child that sees a made-up /proc, and brings back what it printed,
 * reported and returned. The parent makes a temporary directory and four pipes, then forks. The
 * child lays out its own /proc, points stdout and stderr at two of the pipes and calls the body.
 * The parent drains the pipes to their ends, reaps the child and turns a status message or the
 * wait status into a SandboxRun. A set-up failure travels over the status pipe, so an empty status
 * means that the body was reached.
 */
#include "sandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace boardid::test {
namespace {

constexpr int kSetupExit = 125;
// Unlike a set-up failure, this one reaches the caller as run.exitCode, with the loader's message
// in run.err.
constexpr int kLoadExit = 126;

// Set in the child just before the body runs; the parent's copy stays -1, so a report made outside
// a sandbox goes nowhere.
int gReportFd = -1;

// The first byte of a status message: the namespace could not be made
// ('U', the machine does not allow it) or the fixtures failed ('E').
[[noreturn]] void childSetupFailed(int statusFd, char kind, const std::string& what) {
  const std::string message = kind + what + ": " + std::strerror(errno);
  (void)!::write(statusFd, message.data(), message.size());
  ::_exit(kSetupExit);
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

// `flags` adds to write-only: with 0 the file must already exist, as the id maps do. A failing
// close counts as a failed write.
bool writePath(const std::string& path, std::string_view bytes, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
  if (fd < 0) return false;
  const bool ok = writeWhole(fd, bytes);
  return ::close(fd) == 0 && ok;
}

void enterNamespace(int statusFd) {
  // Read before unshare: in a new user namespace without a mapping, both calls would give the
  // overflow id instead.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0 && ::unshare(CLONE_NEWNS) == 0) {
    return;
  }
  // Unprivileged, or root without CAP_SYS_ADMIN: become root of a new user
  // namespace, which may make its own mount namespace.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    childSetupFailed(statusFd, 'U', "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
  }
  // The kernel takes an unprivileged process's gid_map only once setgroups is denied, so that
  // write comes first. Uid 1000 gives "0 1000 1": root inside is 1000 outside, for a range of one
  // id.
  if (!writePath("/proc/self/setgroups", "deny", 0) ||
      !writePath("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", 0) ||
      !writePath("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", 0)) {
    childSetupFailed(statusFd, 'U', "mapping ids in the user namespace");
  }
}

void buildProc(const ProcFiles& proc, const std::string& realProc, int statusFd) {
  enterNamespace(statusFd);
  // Nothing mounted here may reach the parent's namespace.
  if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
    childSetupFailed(statusFd, 'U', "making / private");
  }
  // The bind must come before the tmpfs, which hides the real procfs from the path /proc.
  if (::mount("/proc", realProc.c_str(), "none", MS_BIND | MS_REC, nullptr) != 0) {
    childSetupFailed(statusFd, 'U', "binding /proc to " + realProc);
  }
  if (::mount("none", "/proc", "tmpfs", 0, "mode=0755") != 0) {
    childSetupFailed(statusFd, 'U', "mounting a tmpfs on /proc");
  }
  for (const std::string& name : listDirectory(realProc)) {
    // Left out even when `proc` has no such entry: opening the file then fails as missing, which
    // is a case of its own.
    if (name == "cpuinfo" || name == "cmdline") continue;
    if (::symlink((realProc + "/" + name).c_str(), ("/proc/" + name).c_str()) != 0) {
      childSetupFailed(statusFd, 'E', "linking /proc/" + name);
    }
  }
  for (const auto& [name, entry] : proc) {
    const std::string path = "/proc/" + name;
    bool ok = false;
    switch (entry.kind) {
      case ProcEntry::Kind::file:
        // O_EXCL refuses a name already linked above, where a plain open would follow the link and
        // write into the real procfs.
        ok = writePath(path, entry.content, O_CREAT | O_EXCL);
        break;
      case ProcEntry::Kind::directory:
        ok = ::mkdir(path.c_str(), 0755) == 0;
        break;
      case ProcEntry::Kind::fifo:
        ok = ::mkfifo(path.c_str(), 0644) == 0;
        break;
    }
    if (!ok) childSetupFailed(statusFd, 'E', "creating " + path);
  }
}

// Reads every fd to its end at once, so that no child blocks on a full pipe.
void drain(std::vector<std::pair<int, std::string*>> sources) {
  std::vector<pollfd> fds;
  for (const auto& source : sources) fds.push_back({source.first, POLLIN, 0});
  std::size_t open = fds.size();
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Hang-ups and errors count as events too, so the read below gets to see the end of the
      // file.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].second->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the indexes of `fds` and `sources` stay matched.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

bool sandboxRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// A file that cannot be opened reads as empty, with no error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Empty when the directory cannot be opened. Listing /proc/self/fd includes the descriptor that
// the listing itself holds.
std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

void sandboxReport(std::string_view bytes) { writeWhole(gReportFd, bytes); }

void* libraryFunction(const char* symbol) {
  static void* library = nullptr;
  // Loaded on first use and kept for the life of the process, so later lookups cost one dlsym.
  if (library == nullptr) {
    library = ::dlopen("libboardid.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "dlopen(libboardid.so): %s\n", ::dlerror());
      ::_exit(kLoadExit);
    }
  }
  void* function = ::dlsym(library, symbol);
  if (function == nullptr) {
    std::fprintf(stderr, "dlsym(%s): %s\n", symbol, ::dlerror());
    ::_exit(kLoadExit);
  }
  return function;
}

SandboxRun runSandboxed(const ProcFiles& proc, const std::function<int()>& body) {
  SandboxRun run;
  std::string realProc = (std::filesystem::temp_directory_path() / "boardid-proc-XXXXXX").string();
  if (::mkdtemp(realProc.data()) == nullptr) {
    run.setupFailed = true;
    run.reason = std::string("mkdtemp: ") + std::strerror(errno);
    return run;
  }
  int outPipe[2], errPipe[2], reportPipe[2], statusPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      ::pipe2(reportPipe, O_CLOEXEC) != 0 || ::pipe2(statusPipe, O_CLOEXEC) != 0) {
    run.setupFailed = true;
    run.reason = std::string("pipe2: ") + std::strerror(errno);
    return run;
  }
  // Output still buffered here would be copied by fork and written a second time by the child's
  // flush.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    run.setupFailed = true;
    run.reason = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  if (child == 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::close(reportPipe[0]);
    ::close(statusPipe[0]);
    buildProc(proc, realProc, statusPipe[1]);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    gReportFd = reportPipe[1];
    const int code = body();
    std::fflush(nullptr);
    // _exit: no atexit handlers, which would read the fixture /proc.
    ::_exit(code);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(reportPipe[1]);
  ::close(statusPipe[1]);
  std::string status;
  // Drained before waiting: a child blocked on a full pipe would never exit. This returns once no
  // process holds a write end.
  drain({{outPipe[0], &run.out}, {errPipe[0], &run.err}, {reportPipe[0], &run.report},
         {statusPipe[0], &status}});
  int waitStatus = 0;
  while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  ::rmdir(realProc.c_str());
  if (!status.empty()) {
    // 'U' leaves available false and setupFailed false; 'E' sets both true. "Elinking /proc/self:
    // ..." gives the reason "linking /proc/self: ...".
    run.available = status[0] != 'U';
    run.setupFailed = status[0] == 'E';
    run.reason = status.substr(1);
    return run;
  }
  run.available = true;
  if (WIFEXITED(waitStatus)) {
    // Just the low eight bits of the body's result survive: -3 arrives as 253.
    run.exitCode = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    run.signal = WTERMSIG(waitStatus);
  }
  return run;
}

}  // namespace boardid::test
