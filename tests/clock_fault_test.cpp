// SPDX-License-Identifier: Apache-2.0
// Generated identifiers when the clocks fail: past 2038 a 32-bit time_t's
// gettimeofday fails with EOVERFLOW, and a seed taken from the zeroed time
// it leaves behind would give every caller one identifier. The library is
// loaded by name, as a host loads it; the clocks fail through the functions
// that clock_faults.cpp puts in front of the C library's.
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "boardid.h"
#include "clock_faults.h"
#include "sandbox.h"
#include "uuid_model.h"

namespace boardid::test {
namespace {

constexpr int kCalls = 3;

enum class Call { genUUID, getUUIDOpenFails };

// One call with the given clocks failing: its identifier, and the monotonic
// clock read just before and just after it.
struct Bracketed {
  std::string uuid;
  long long before, after;
};

Bracketed callWith(Call call, FailingClocks clocks) {
  Bracketed made{};
  char out[BOARDID_UUID_SIZE] = {};
  made.before = realMonotonicMicroseconds();
  failClocks(clocks);
  if (call == Call::genUUID) {
    reinterpret_cast<void (*)(char*)>(libraryFunction("genUUID"))(out);
  } else {
    reinterpret_cast<int (*)(char*)>(libraryFunction("getUUID"))(out);
  }
  failClocks(FailingClocks::none);
  made.after = realMonotonicMicroseconds();
  made.uuid = out;
  return made;
}

// Whether `uuid` is the identifier of some microseconds value that the
// monotonic clock showed during the call.
bool followsTheMonotonicClock(const Bracketed& call) {
  for (long long at = call.before; at <= call.after; ++at) {
    if (modelUUID(static_cast<long>(at % 1000000)) == call.uuid) return true;
  }
  return false;
}

struct ClockCase {
  const char* title;
  Call call;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.title; }

class TimeOfDayFails : public ::testing::TestWithParam<ClockCase> {};

// The microseconds of the monotonic clock stand in for the time of day's.
TEST_P(TimeOfDayFails, IdentifiersFollowTheMonotonicClock) {
  const ClockCase& c = GetParam();
  const SandboxRun run = runSandboxed({}, [&c] {
    std::string report;
    for (int i = 0; i < kCalls; ++i) {
      if (i > 0) ::usleep(1500);  // another microseconds value, whatever the clock's pace
      const Bracketed made = callWith(c.call, FailingClocks::timeOfDay);
      report += made.uuid + (followsTheMonotonicClock(made) ? " follows\n" : " does not follow\n");
    }
    sandboxReport(report);
    return 0;
  });
  BOARDID_REQUIRE_SANDBOX(run);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::set<std::string> distinct;
  std::size_t at = 0;
  for (int i = 0; i < kCalls; ++i) {
    const std::size_t end = run.report.find('\n', at);
    ASSERT_NE(end, std::string::npos) << run.report;
    const std::string line = run.report.substr(at, end - at);
    at = end + 1;
    EXPECT_EQ(line.substr(16), " follows") << "call " << i << ": " << line;
    distinct.insert(line.substr(0, 16));
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kCalls)) << "identifiers repeat:\n" << run.report;
}

INSTANTIATE_TEST_SUITE_P(Clocks, TimeOfDayFails,
                         ::testing::Values(ClockCase{"genUUID", Call::genUUID},
                                           ClockCase{"getUUID_fallback", Call::getUUIDOpenFails}),
                         [](const auto& param) { return std::string(param.param.title); });

// With no clock at all the digits go on from where the process-wide
// generator stands: every call gives the next sixteen draws' identifier.
TEST(NoClockAnswers, IdentifiersContinueTheProcessWideSequence) {
  const SandboxRun run = runSandboxed({}, [] {
    srand48(99);
    std::string report;
    for (int i = 0; i < kCalls; ++i) report += callWith(Call::genUUID, FailingClocks::timeOfDayAndMonotonic).uuid;
    sandboxReport(report);
    return 0;
  });
  BOARDID_REQUIRE_SANDBOX(run);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Rand48Model model(99);
  std::string expected;
  for (int i = 0; i < kCalls; ++i) expected += uuidText(nextUUIDBits(model));
  EXPECT_EQ(run.report, expected);
}

}  // namespace
}  // namespace boardid::test
