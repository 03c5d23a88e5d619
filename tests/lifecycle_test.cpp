// SPDX-License-Identifier: Apache-2.0
// The process lifecycles a host puts the library through: forking while
// other threads are inside it, and unloading it before forking. Every wait
// is bounded, so a regression fails instead of hanging the suite.
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "boardid.h"
#include "sandbox.h"
#include "uuid_model.h"

namespace boardid::test {
namespace {

using GenUUIDFn = void (*)(char*);
using GetUUIDFn = int (*)(char*);

constexpr int kThreads = 4;
constexpr int kForks = 300;
constexpr int kBatch = 20;  // children alive at once
// A child still running then is hung. Far more than a child takes even
// under valgrind on a loaded machine: only a hang waits for it.
constexpr unsigned kChildSeconds = 30;

// What a child of a forking host does first: both identifier calls, each
// checked. Exits 0 when both identifiers are well formed, 1 otherwise; a
// child that hangs is ended by SIGALRM.
[[noreturn]] void childCallsTheLibrary(GenUUIDFn genUUIDFn, GetUUIDFn getUUIDFn) {
  ::alarm(kChildSeconds);
  char generated[BOARDID_GEN_UUID_SIZE];
  genUUIDFn(generated);
  char uuid[BOARDID_UUID_SIZE];
  const int result = getUUIDFn(uuid);
  ::alarm(0);
  const bool ok = modelCanGive(generated) && result == BOARDID_GET_UUID_NO_UID && modelCanGive(uuid);
  ::_exit(ok ? 0 : 1);  // no exit handlers, no flush of the parent's buffers
}

// Waits for `child` until `deadline`, then kills it: a child that cannot
// even take its alarm must not hang the suite.
int waitBounded(pid_t child, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return status;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct Tally {
  int forked = 0;
  int hung = 0;   // ended by the alarm, or killed at the deadline
  int wrong = 0;  // ended otherwise than with 0
};

// The parent's threads: each calls genUUID, or getUUID (whose fallback
// generates), in a loop until told to stop, checking every identifier.
struct Workers {
  GenUUIDFn genUUIDFn;
  GetUUIDFn getUUIDFn;
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0}, malformed{0};
};

struct Worker {
  Workers* workers = nullptr;
  bool generates = true;

  static void* run(void* self) {
    const Worker& worker = *static_cast<Worker*>(self);
    Workers& all = *worker.workers;
    char uuid[BOARDID_UUID_SIZE];
    while (!all.stop.load(std::memory_order_relaxed)) {
      if (worker.generates) {
        all.genUUIDFn(uuid);
      } else {
        all.getUUIDFn(uuid);
      }
      if (!modelCanGive(uuid)) ++all.malformed;
      ++all.calls;
    }
    return nullptr;
  }
};

// A host whose threads keep calling genUUID, and getUUID's fallback, while
// its main thread forks children that call the library at once. Without
// care, a child can start with the library's state held by a thread that
// does not exist in it. Stops after the first batch with a hung child.
TEST(Lifecycle, ChildrenForkedWhileOtherThreadsGenerateNeverHang) {
  const ProcFiles proc = {{"cmdline", procFile("console=ttyS0 quiet\n")}};  // no uid=: getUUID generates
  const SandboxRun run = runSandboxed(proc, [] {
    auto genUUIDFn = reinterpret_cast<GenUUIDFn>(libraryFunction("genUUID"));
    auto getUUIDFn = reinterpret_cast<GetUUIDFn>(libraryFunction("getUUID"));
    allModelUUIDs();  // built before the fork, not in every child
    // getUUID's messages would only fill the pipe.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) return 2;
    Workers workers{genUUIDFn, getUUIDFn};
    // pthread_create rather than std::thread: the state of a std::thread
    // lives on the heap, reachable only from its thread, which a child does
    // not have, so valgrind would count it as leaked in every child.
    pthread_t threads[kThreads];
    Worker worker[kThreads];
    for (int t = 0; t < kThreads; ++t) {
      worker[t] = {&workers, t % 2 == 0};
      if (::pthread_create(&threads[t], nullptr, &Worker::run, &worker[t]) != 0) return 4;
    }
    while (workers.calls.load() < kThreads) std::this_thread::yield();  // every thread is in its loop
    Tally tally;
    while (tally.forked < kForks && tally.hung == 0) {
      std::vector<pid_t> children;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds + 2);
      for (int i = 0; i < kBatch && tally.forked < kForks; ++i, ++tally.forked) {
        const pid_t child = ::fork();
        if (child == 0) childCallsTheLibrary(genUUIDFn, getUUIDFn);
        if (child < 0) return 3;
        children.push_back(child);
      }
      for (const pid_t child : children) {
        const int status = waitBounded(child, deadline);
        if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGALRM || WTERMSIG(status) == SIGKILL)) {
          ++tally.hung;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          ++tally.wrong;
        }
      }
    }
    workers.stop = true;
    for (const pthread_t thread : threads) ::pthread_join(thread, nullptr);
    sandboxReport(std::to_string(tally.forked) + " " + std::to_string(tally.hung) + " " +
                  std::to_string(tally.wrong) + " " + std::to_string(workers.malformed.load()));
    return 0;
  });
  BOARDID_REQUIRE_SANDBOX(run);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  int forked = -1, hung = -1, wrong = -1;
  long malformed = -1;
  ASSERT_EQ(std::sscanf(run.report.c_str(), "%d %d %d %ld", &forked, &hung, &wrong, &malformed), 4) << run.report;
  EXPECT_EQ(hung, 0) << "children hung, of " << forked << " forked";
  EXPECT_EQ(wrong, 0) << "children failed, of " << forked << " forked";
  EXPECT_EQ(forked, kForks);
  EXPECT_EQ(malformed, 0) << "malformed identifiers in the parent's threads";
}

// A host that loads the library, calls it, unloads it and forks later must
// find nothing of the library left to run at the fork.
TEST(Lifecycle, ForkAfterUnloadingTheLibrary) {
  const SandboxRun run = runSandboxed({{"cmdline", procFile("uid=AB12\n")}}, [] {
    std::string report;
    for (int cycle = 0; cycle < 3; ++cycle) {
      void* library = ::dlopen("libboardid.so", RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) return 2;
      auto genUUIDFn = reinterpret_cast<GenUUIDFn>(::dlsym(library, "genUUID"));
      auto getUUIDFn = reinterpret_cast<GetUUIDFn>(::dlsym(library, "getUUID"));
      if (genUUIDFn == nullptr || getUUIDFn == nullptr) return 3;
      char uuid[BOARDID_UUID_SIZE];
      genUUIDFn(uuid);
      report += modelCanGive(uuid) ? "g" : "G";
      report += getUUIDFn(uuid) == BOARDID_GET_UUID_OK && std::strcmp(uuid, "AB12") == 0 ? "u" : "U";
      if (::dlclose(library) != 0) return 4;
      // Still mapped would mean the fork below proves nothing.
      report += ::dlopen("libboardid.so", RTLD_NOW | RTLD_NOLOAD) == nullptr ? "-" : "L";
      std::fflush(stdout);
      const pid_t child = ::fork();
      if (child == 0) ::_exit(0);
      if (child < 0) return 5;
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      report += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "f " : "F ";
    }
    sandboxReport(report);
    return 0;
  });
  BOARDID_REQUIRE_SANDBOX(run);
  ASSERT_EQ(run.signal, 0) << "the host died at a fork after dlclose: " << run.err;
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Per cycle: identifiers well formed (g u), unloaded (-), the child fine (f).
  EXPECT_EQ(run.report, "gu-f gu-f gu-f ");
}

}  // namespace
}  // namespace boardid::test
