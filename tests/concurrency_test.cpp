// SPDX-License-Identifier: Apache-2.0
// All three exports from many threads at once, as a multi-threaded host
// calls them; every answer is checked. Clean under ThreadSanitizer.
#include <atomic>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "boardid.h"
#include "sandbox.h"
#include "uuid_model.h"

namespace boardid::test {
namespace {

constexpr int kThreads = 8;
constexpr int kCalls = 250;

// Counts the occurrences of `message` in `out` and removes them.
std::size_t takeAll(std::string& out, const std::string& message) {
  std::size_t count = 0;
  for (std::size_t at = out.find(message); at != std::string::npos; at = out.find(message, at)) {
    out.erase(at, message.size());
    ++count;
  }
  return count;
}

TEST(Concurrency, EveryExportFromEightThreadsAtOnce) {
  const ProcFiles proc = {
      {"cpuinfo", procFile("processor\t: 0\nHardware\t: sun8iw15p1\n")},
      {"cmdline", procFile("console=ttyS0 uid=AB12;cd quiet\n")},
  };
  const SandboxRun run = runSandboxed(proc, [] {
    auto isPlatformFn = reinterpret_cast<int (*)()>(libraryFunction("isPlatform"));
    auto genUUIDFn = reinterpret_cast<void (*)(char*)>(libraryFunction("genUUID"));
    auto getUUIDFn = reinterpret_cast<int (*)(char*)>(libraryFunction("getUUID"));
    allModelUUIDs();  // built once, before the threads start
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kCalls; ++i) {
          if (isPlatformFn() != 1) ++wrong;
          char generated[BOARDID_GEN_UUID_SIZE];
          genUUIDFn(generated);
          if (!modelCanGive(generated)) ++wrong;
          char uuid[BOARDID_UUID_SIZE];
          if (getUUIDFn(uuid) != BOARDID_GET_UUID_OK || std::strcmp(uuid, "AB12") != 0) ++wrong;
        }
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    sandboxReport(std::to_string(wrong.load()));
    return 0;
  });
  BOARDID_REQUIRE_SANDBOX(run);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.report, "0") << "wrong answers of " << kThreads * kCalls * 3;
  // Each message is one printf, whole, whatever the interleaving.
  std::string out = run.out;
  EXPECT_EQ(takeAll(out, "uid len=4\n"), std::size_t{kThreads * kCalls});
  EXPECT_EQ(takeAll(out, "getUUID 0, [AB12]"), std::size_t{kThreads * kCalls});
  // What is left is what no message explains: its start shows it.
  EXPECT_TRUE(out.empty()) << out.size() << " bytes besides the messages, from: " << out.substr(0, 200);
}

}  // namespace
}  // namespace boardid::test
