// SPDX-License-Identifier: Apache-2.0
#include "sandbox.h"

#include "proc_namespace.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace boardid::test {
namespace {

constexpr int kSetupExit = 125;
constexpr int kLoadExit = 126;

int gReportFd = -1;
int gStatusFd = -1;

// The first byte of a status message: the namespace could not be made
// ('U', the machine does not allow it), the fixtures failed ('E'), or the
// body met a refusal of the machine's ('R', sandboxUnavailable).
[[noreturn]] void childSetupFailed(int statusFd, char kind, const std::string& what) {
  const std::string message = kind + what + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
  (void)!::write(statusFd, message.data(), message.size());
  ::_exit(kSetupExit);
}

void buildProc(const ProcFiles& proc, std::string realProc, int statusFd) {
  std::string why;
  switch (enterProcNamespace(realProc, why)) {
    case ProcSetup::done:
      break;
    case ProcSetup::unavailable:
      errno = 0;
      childSetupFailed(statusFd, 'U', why);
    case ProcSetup::failed:
      errno = 0;
      childSetupFailed(statusFd, 'E', why);
  }
  for (const auto& [name, entry] : proc) {
    const std::string path = "/proc/" + name;
    bool ok = false;
    switch (entry.kind) {
      case ProcEntry::Kind::file:
        ok = writeProcFile(name, entry.content);
        break;
      case ProcEntry::Kind::directory:
        ok = ::mkdir(path.c_str(), 0755) == 0;
        break;
    }
    if (!ok) childSetupFailed(statusFd, 'E', "creating " + path);
  }
}

// How long a sandboxed body may take, emulators and valgrind included:
// past it the child is killed, so that a test program run by hand cannot
// hang for ever either (ctest's own limit is longer).
constexpr auto kSandboxLimit = std::chrono::seconds(240);

// Reads every fd to its end at once, so that no child blocks on a full
// pipe; false when the limit passed first.
bool drain(std::vector<std::pair<int, std::string*>> sources) {
  const auto deadline = std::chrono::steady_clock::now() + kSandboxLimit;
  std::vector<pollfd> fds;
  for (const auto& source : sources) fds.push_back({source.first, POLLIN, 0});
  std::size_t open = fds.size();
  char buffer[4096];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      for (const pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
      }
      return false;
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].second->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

bool sandboxRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

void sandboxReport(std::string_view bytes) { writeWhole(gReportFd, bytes); }

void sandboxUnavailable(const std::string& why) {
  std::fflush(nullptr);
  errno = 0;
  childSetupFailed(gStatusFd, 'R', why);
}

void* libraryFunction(const char* symbol) {
  static void* library = nullptr;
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
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    run.setupFailed = true;
    run.reason = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  if (child == 0) {
    // A body that never returns must not outlive the test that gave up on
    // it (a timeout kills the test, not its children).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(kSetupExit);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::close(reportPipe[0]);
    ::close(statusPipe[0]);
    buildProc(proc, realProc, statusPipe[1]);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    gReportFd = reportPipe[1];
    gStatusFd = statusPipe[1];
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
  const bool ended = drain({{outPipe[0], &run.out}, {errPipe[0], &run.err}, {reportPipe[0], &run.report},
                            {statusPipe[0], &status}});
  if (!ended) ::kill(child, SIGKILL);  // so the wait below ends too
  int waitStatus = 0;
  while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  ::rmdir(realProc.c_str());  // the child removed it already, unless it failed first
  if (!ended) {
    run.available = true;
    run.signal = SIGKILL;
    run.err += "\n[sandbox: killed after " + std::to_string(kSandboxLimit.count()) + " s]";
    return run;
  }
  if (!status.empty()) {
    run.available = status[0] == 'E';
    run.setupFailed = status[0] == 'E';
    run.bodyRefused = status[0] == 'R';
    run.reason = status.substr(1);
    return run;
  }
  run.available = true;
  if (WIFEXITED(waitStatus)) {
    run.exitCode = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    run.signal = WTERMSIG(waitStatus);
  }
  return run;
}

}  // namespace boardid::test
