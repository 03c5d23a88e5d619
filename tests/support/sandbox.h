// SPDX-License-Identifier: Apache-2.0
// Runs code in a child process whose /proc holds fixture files in place of
// the kernel's /proc/cpuinfo and /proc/cmdline: a private mount namespace
// with a tmpfs over /proc, every other entry linked to the real procfs (the
// C library, sanitizers and emulators still find /proc/self there).
#ifndef BOARDID_TESTS_SANDBOX_H
#define BOARDID_TESTS_SANDBOX_H

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"

namespace boardid::test {

struct ProcEntry {
  enum class Kind { file, directory };
  Kind kind = Kind::file;
  std::string content;
};

inline ProcEntry procFile(std::string content) { return {ProcEntry::Kind::file, std::move(content)}; }
inline ProcEntry procDirectory() { return {ProcEntry::Kind::directory, {}}; }

// Name under /proc -> what stands there. "cpuinfo" and "cmdline" are absent
// unless given; every other name is the real procfs entry.
using ProcFiles = std::map<std::string, ProcEntry>;

struct SandboxRun {
  bool available = false;  // false: no namespace could be made; see reason
  bool setupFailed = false;  // true: the namespace was made, the fixtures not
  bool bodyRefused = false;  // true: the body met a refusal (sandboxUnavailable)
  std::string reason;
  int exitCode = -1;  // the body's result, -1 when the child died by a signal
  int signal = 0;
  std::string out;     // the child's stdout, byte for byte
  std::string err;     // the child's stderr
  std::string report;  // what the body handed to sandboxReport()
};

// Runs body() in the sandbox and returns once the child has ended. Its
// result becomes the child's exit code; stdout is flushed after it.
SandboxRun runSandboxed(const ProcFiles& proc, const std::function<int()>& body);

// In the body: passes bytes back to the test, apart from stdout.
void sandboxReport(std::string_view bytes);

// In the body: this machine refuses what the test needs besides the
// sandbox (a mount the kernel or a chroot will not make, say), `why`; the
// child ends, and the test is skipped as where no sandbox could be made.
[[noreturn]] void sandboxUnavailable(const std::string& why);

// Loads libboardid.so by name, as a host would; aborts the child when the
// library or the symbol cannot be found.
void* libraryFunction(const char* symbol);

// Whether a missing namespace is a failure (under CI) or a skip.
bool sandboxRequired();

}  // namespace boardid::test

// Skips the test (or fails it under CI=true) when no sandbox could be made.
#define BOARDID_REQUIRE_SANDBOX(run)                                                 \
  do {                                                                               \
    if ((run).setupFailed) {                                                         \
      FAIL() << "sandbox setup failed: " << (run).reason;                           \
    }                                                                                \
    if (!(run).available) {                                                          \
      if (::boardid::test::sandboxRequired()) {                                      \
        FAIL() << "under CI every case must run, and this one cannot: " << (run).reason; \
      }                                                                              \
      GTEST_SKIP() << ((run).bodyRefused ? "this machine refuses what the case needs: "  \
                                         : "mount namespaces unavailable here: ")      \
                   << (run).reason;                                                  \
    }                                                                                \
  } while (0)

#endif  // BOARDID_TESTS_SANDBOX_H
