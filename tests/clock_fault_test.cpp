// SPDX-License-Identifier: Apache-2.0
// Generated identifiers when the clocks fail: past 2038 a 32-bit time_t's
// gettimeofday fails with EOVERFLOW, and a seed taken from the zeroed time
// it leaves behind would give every caller one identifier. The library is
// loaded by name, as a host loads it; the clocks fail through the functions
// that clock_faults.cpp puts in front of the C library's.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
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

// The process-wide generator's state, left as it stands.
std::uint64_t generatorState() {
  unsigned short probe[3] = {};
  const unsigned short* was = seed48(probe);
  unsigned short state[3] = {was[0], was[1], was[2]};
  seed48(state);
  return state[0] | (std::uint64_t{state[1]} << 16) | (std::uint64_t{state[2]} << 32);
}

// Whether `uuid` is the identifier of the sixteen draws that end at
// `state`: the generator was left where the identifier's draws left it.
bool endsAt(const std::string& uuid, std::uint64_t state) {
  Rand48Model model = Rand48Model::atState(state);
  for (int i = 0; i < 16; ++i) model.previous();
  return uuidText(nextUUIDBits(model)) == uuid;
}

// With no clock at all, each call draws from a state of its own, the
// kernel's random bits: so successive calls differ, and so do two
// processes and a parent and its child, though the generator starts alike
// in each; and each identifier is that of the sixteen draws that end where
// the host's generator is left. (The C host's suite tries the rest: threads
// at once, first processes of pid namespaces, no random bits.)
TEST(NoClockAnswers, IdentifiersDifferBetweenCallsProcessesAndAParentAndItsChild) {
  const auto body = [] {
    std::string report;
    for (int i = 0; i < 2; ++i) {
      const std::string uuid = callWith(Call::genUUID, FailingClocks::timeOfDayAndMonotonic).uuid;
      report += uuid + (endsAt(uuid, generatorState()) ? " ends where the generator stands\n" : " does not\n");
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return 2;
    const std::string uuid = callWith(Call::genUUID, FailingClocks::timeOfDayAndMonotonic).uuid;
    if (child == 0) {
      sandboxReport("child " + uuid + "\n");
      ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sandboxReport(report + "parent " + uuid + "\n");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 3;
  };
  std::set<std::string> distinct;
  std::size_t identifiers = 0;
  for (int process = 0; process < 2; ++process) {
    const SandboxRun run = runSandboxed({}, body);
    BOARDID_REQUIRE_SANDBOX(run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.report);
    for (std::string line; std::getline(lines, line);) {
      const std::string uuid = line.compare(0, 6, "child ") == 0    ? line.substr(6)
                               : line.compare(0, 7, "parent ") == 0 ? line.substr(7)
                                                                    : line.substr(0, 16);
      if (line.size() > 16 && line[16] == ' ') {
        EXPECT_EQ(line.substr(16), " ends where the generator stands") << line;
      }
      std::uint64_t bits = 0;
      EXPECT_TRUE(uuidBits(uuid.c_str(), bits)) << "not 16 hexadecimal digits: " << line;
      distinct.insert(uuid);
      ++identifiers;
    }
  }
  EXPECT_EQ(identifiers, 8u);
  EXPECT_EQ(distinct.size(), identifiers) << "identifiers repeat";
}

}  // namespace
}  // namespace boardid::test
