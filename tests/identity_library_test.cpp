// SPDX-License-Identifier: Apache-2.0
// genUUID and getUUID as a host meets them: libboardid.so loaded by name,
// the kernel's /proc/cmdline replaced by each case of the one table
// (tests/support/cases.py: the captures and the fixtures, with the rules'
// answers).
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/time.h>

#include "boardid.h"
#include "cases.h"
#include "sandbox.h"
#include "uuid_model.h"

namespace boardid::test {
namespace {

constexpr char kGuard = '\x5a';

TEST(GenUUIDLibrary, WritesAnIdentifierOfSomeSeedAndNoMessage) {
  const SandboxRun run = runSandboxed({}, [] {
    auto genUUIDFn = reinterpret_cast<void (*)(char*)>(libraryFunction("genUUID"));
    char out[BOARDID_GEN_UUID_SIZE + 8];
    std::memset(out, kGuard, sizeof out);
    genUUIDFn(out);
    sandboxReport(std::string_view(out, sizeof out));
    return 0;
  });
  BOARDID_REQUIRE_SANDBOX(run);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.report.size(), BOARDID_GEN_UUID_SIZE + 8u);
  EXPECT_TRUE(modelCanGive(run.report.data())) << run.report.substr(0, 16);
  EXPECT_EQ(run.report.substr(BOARDID_GEN_UUID_SIZE), std::string(8, kGuard));
}

// A fallback identifier follows the clock: that of a microseconds value of
// the time of day during the call, for every path that falls back. (Any
// identifier of some seed would also pass a check of its form alone.)
TEST(GetUUIDFallback, IsTheIdentifierOfTheTimeOfDayAtTheCall) {
  for (const ProcFiles& proc : {ProcFiles{}, ProcFiles{{"cmdline", procDirectory()}},
                                ProcFiles{{"cmdline", procFile("quiet\n")}}}) {
    const SandboxRun run = runSandboxed(proc, [] {
      auto getUUIDFn = reinterpret_cast<int (*)(char*)>(libraryFunction("getUUID"));
      for (int attempt = 0; attempt < 20; ++attempt) {
        char out[BOARDID_UUID_SIZE] = {};
        timeval before = {}, after = {};
        gettimeofday(&before, nullptr);
        getUUIDFn(out);
        gettimeofday(&after, nullptr);
        if (after.tv_sec != before.tv_sec) continue;  // keep the window simple
        for (long usec = static_cast<long>(before.tv_usec); usec <= after.tv_usec; ++usec) {
          if (modelUUID(usec) == out) return 0;
        }
        sandboxReport(std::string(out) + " is no identifier of [" + std::to_string(before.tv_usec) + ", " +
                      std::to_string(after.tv_usec) + "]");
        return 1;
      }
      sandboxReport("every attempt straddled a second");
      return 1;
    });
    BOARDID_REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.exitCode, 0) << run.report << run.err;
  }
}

struct GetUUIDRun {
  SandboxRun run;
  int result = 0;
  std::string buffer;  // the caller's buffer and the guard bytes after it
  std::size_t fdsBefore = 0, fdsAfter = 0;
};

constexpr std::size_t kGuardBytes = 16;
constexpr int kResultBias = 10;  // exit codes are not negative

GetUUIDRun callGetUUID(const ProcFiles& proc) {
  GetUUIDRun call;
  call.run = runSandboxed(proc, [] {
    auto getUUIDFn = reinterpret_cast<int (*)(char*)>(libraryFunction("getUUID"));
    char out[BOARDID_UUID_SIZE + kGuardBytes];
    std::memset(out, kGuard, sizeof out);
    const std::size_t before = listDirectory("/proc/self/fd").size();
    const int result = getUUIDFn(out);
    const std::size_t after = listDirectory("/proc/self/fd").size();
    sandboxReport(std::string_view(out, sizeof out));
    sandboxReport(std::to_string(before) + " " + std::to_string(after));
    return result + kResultBias;
  });
  call.result = call.run.exitCode - kResultBias;
  call.buffer = call.run.report.substr(0, BOARDID_UUID_SIZE + kGuardBytes);
  if (call.run.report.size() > call.buffer.size()) {
    std::sscanf(call.run.report.c_str() + call.buffer.size(), "%zu %zu", &call.fdsBefore, &call.fdsAfter);
  }
  return call;
}

class GetUUIDLibrary : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(GetUUIDLibrary, ResultBufferAndMessages) {
  const LibraryCase& c = GetParam();
  const GetUUIDRun call = callGetUUID(procOf(c, "cmdline"));
  BOARDID_REQUIRE_SANDBOX(call.run);
  ASSERT_EQ(call.result, c.result) << call.run.err;
  ASSERT_EQ(call.buffer.size(), BOARDID_UUID_SIZE + kGuardBytes);
  const std::string written(call.buffer.c_str());
  if (c.result == BOARDID_GET_UUID_OK) {
    EXPECT_EQ(written, c.value);
    EXPECT_EQ(call.run.out, c.message);
  } else {
    EXPECT_TRUE(modelCanGive(written.c_str())) << "not a generated identifier: " << written;
    EXPECT_EQ(call.run.out, c.message + written + "]");
  }
  // Nothing past the NUL, and never past the 64-byte buffer.
  const std::size_t end = written.size() + 1;
  EXPECT_EQ(call.buffer.substr(end), std::string(call.buffer.size() - end, kGuard));
  EXPECT_EQ(call.fdsAfter, call.fdsBefore) << "a descriptor was left open";
  EXPECT_GT(call.fdsBefore, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetUUIDLibrary, ::testing::ValuesIn(libraryCases("uid")),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace boardid::test
