// SPDX-License-Identifier: Apache-2.0
// genUUID and getUUID as a host meets them: libboardid.so loaded by name,
// the kernel's /proc/cmdline replaced by a fixture.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/time.h>

#include "boardid.h"
#include "chunks.h"
#include "reference.h"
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
        for (long usec = before.tv_usec; usec <= after.tv_usec; ++usec) {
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

struct GetUUIDCase {
  const char* title;
  ProcFiles proc;
  int result;
  std::string value;  // for BOARDID_GET_UUID_OK; otherwise a generated one
  std::string out;    // stdout; for a fallback, all but "<identifier>]"
};

void PrintTo(const GetUUIDCase& c, std::ostream* os) { *os << c.title; }

ProcFiles cmdline(std::string text) { return {{"cmdline", procFile(std::move(text))}}; }

std::string found(const std::string& value, int length = 0) {
  return "uid len=" + std::to_string(length) + "\ngetUUID 0, [" + value + "]";
}

std::string longCommandLine() {
  std::string text;
  while (text.size() < 1500) text += "androidboot.param=value ";
  return text + "uid=late quiet\n";
}

const std::string kLongValue = std::string(40, 'A') + std::string(60, 'b');

std::string commandLineOf64KiB(const std::string& last) {
  std::string text;
  while (text.size() < 64 * 1024) text += "androidboot.hardware=sun8iw15 ";
  return text + last + "\n";
}

// Random bytes with "uid=" planted past the first read, answered as the
// plain model of the rules answers them.
PlantedBytes randomCommandLineBytes(unsigned seed) { return plantedBytes(4096, seed, 1000 + seed * 500, "uid="); }

GetUUIDCase randomCommandLine(const char* title, unsigned seed) {
  const std::string bytes = randomCommandLineBytes(seed).bytes;
  const ReferenceUid uid = referenceUid(bytes);
  return {title, cmdline(bytes), uid.found ? 0 : BOARDID_GET_UUID_NO_UID, uid.value,
          uid.found ? found(uid.value, static_cast<int>(uid.lengthMessage)) : "getUUID - 1, ["};
}

// The random fixtures test what they plant: the first "uid=" in them is
// the planted one, and a value follows it.
TEST(GetUUIDRandomFixtures, ReachTheirPlantedKey) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const PlantedBytes planted = randomCommandLineBytes(seed);
    EXPECT_EQ(std::string(planted.bytes.c_str()).find("uid="), planted.at) << "seed " << seed;
    EXPECT_TRUE(referenceUid(planted.bytes).found) << "seed " << seed;
  }
}

class GetUUIDLibrary : public ::testing::TestWithParam<GetUUIDCase> {};

TEST_P(GetUUIDLibrary, ResultBufferAndMessages) {
  const GetUUIDCase& c = GetParam();
  const GetUUIDRun call = callGetUUID(c.proc);
  BOARDID_REQUIRE_SANDBOX(call.run);
  ASSERT_EQ(call.result, c.result) << call.run.err;
  ASSERT_EQ(call.buffer.size(), BOARDID_UUID_SIZE + kGuardBytes);
  const std::string written(call.buffer.c_str());
  if (c.result == BOARDID_GET_UUID_OK) {
    EXPECT_EQ(written, c.value);
    EXPECT_EQ(call.run.out, c.out);
  } else {
    EXPECT_TRUE(modelCanGive(written.c_str())) << "not a generated identifier: " << written;
    EXPECT_EQ(call.run.out, c.out + written + "]");
  }
  // Nothing past the NUL, and never past the 64-byte buffer.
  const std::size_t end = written.size() + 1;
  EXPECT_EQ(call.buffer.substr(end), std::string(call.buffer.size() - end, kGuard));
  EXPECT_EQ(call.fdsAfter, call.fdsBefore) << "a descriptor was left open";
  EXPECT_GT(call.fdsBefore, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GetUUIDLibrary,
    ::testing::Values(
        GetUUIDCase{"found", cmdline("console=ttyS0 uid=AB12cd quiet\n"), 0, "AB12cd", found("AB12cd")},
        GetUUIDCase{"semicolon", cmdline("uid=ABC;DEF quiet\n"), 0, "ABC", found("ABC", 3)},
        GetUUIDCase{"semicolon_first", cmdline("uid=;DEF\n"), 0, ";DEF", found(";DEF")},
        GetUUIDCase{"empty_value", cmdline("root=/dev/sda uid= quiet\n"), 0, "", found("")},
        GetUUIDCase{"cpuid_capture", cmdline(readFile(dataPath("cmdline/xiaomi-mi-5c.txt"))), 0,
                    "0x21088866e62774", found("0x21088866e62774")},
        GetUUIDCase{"past_byte_1023", cmdline(longCommandLine()), 0, "late", found("late")},
        GetUUIDCase{"longer_than_63", cmdline("uid=" + kLongValue + " quiet\n"), 0, kLongValue.substr(0, 63),
                    found(kLongValue.substr(0, 63))},
        GetUUIDCase{"no_uid", cmdline(readFile(dataPath("cmdline/nexus5x.txt"))), BOARDID_GET_UUID_NO_UID, "",
                    "getUUID - 1, ["},
        GetUUIDCase{"read_fails", {{"cmdline", procDirectory()}}, BOARDID_GET_UUID_READ_FAILED, "",
                    "getUUID - 2, ["},
        GetUUIDCase{"open_fails", {}, BOARDID_GET_UUID_OPEN_FAILED, "", "getUUID - 3, ["},
        GetUUIDCase{"empty_file", cmdline(""), BOARDID_GET_UUID_NO_UID, "", "getUUID - 1, ["},
        GetUUIDCase{"nul_bytes", cmdline(std::string(4096, '\0')), BOARDID_GET_UUID_NO_UID, "", "getUUID - 1, ["},
        GetUUIDCase{"uid_as_the_last_bytes", cmdline("console=ttyS0 quiet uid="), 0, "", found("")},
        GetUUIDCase{"of_64KiB_uid_at_its_end", cmdline(commandLineOf64KiB("uid=deep")), 0, "deep", found("deep")},
        GetUUIDCase{"of_64KiB_without_uid", cmdline(commandLineOf64KiB("quiet")), BOARDID_GET_UUID_NO_UID, "",
                    "getUUID - 1, ["},
        GetUUIDCase{"value_of_64KiB", cmdline("uid=" + std::string(64 * 1024, 'v')), 0, std::string(63, 'v'),
                    found(std::string(63, 'v'))},
        randomCommandLine("random_binary_1", 1), randomCommandLine("random_binary_2", 2),
        randomCommandLine("random_binary_3", 3)),
    [](const auto& param) { return std::string(param.param.title); });

}  // namespace
}  // namespace boardid::test
