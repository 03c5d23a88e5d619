// SPDX-License-Identifier: Apache-2.0
// The library's resource promises, counted rather than assumed: after the
// first call (when the C library allocates its stdout buffer), no call
// allocates on the heap; every call opens its kernel file once, reads only
// until it has its answer, and closes what it opened; a thousand calls leave
// no descriptor behind.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "boardid.h"
#include "alloc_counter.h"
#include "file_counter.h"
#include "chunks.h"
#include "sandbox.h"

namespace boardid::test {
namespace {

constexpr long kCalls = 1000;

enum class Export { isPlatform, genUUID, getUUID };

struct ResourceCase {
  const char* title;
  Export function;
  ProcFiles proc;
  long opensPerCall;
  long readsPerCall;
  long closesPerCall;
};

void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.title; }

const char* symbolOf(Export function) {
  switch (function) {
    case Export::isPlatform:
      return "isPlatform";
    case Export::genUUID:
      return "genUUID";
    case Export::getUUID:
      break;
  }
  return "getUUID";
}

// Calls the export `count` times; allocates nothing itself.
void callRepeatedly(Export function, void* address, long count) {
  char buffer[BOARDID_UUID_SIZE];
  for (long i = 0; i < count; ++i) {
    switch (function) {
      case Export::isPlatform:
        reinterpret_cast<int (*)()>(address)();
        break;
      case Export::genUUID:
        reinterpret_cast<void (*)(char*)>(address)(buffer);
        break;
      case Export::getUUID:
        reinterpret_cast<int (*)(char*)>(address)(buffer);
        break;
    }
  }
}

class Resources : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(Resources, NoHeapOneOpenOneCloseNoDescriptorLeft) {
  const ResourceCase& c = GetParam();
  const SandboxRun run = runSandboxed(c.proc, [&c] {
    void* function = libraryFunction(symbolOf(c.function));
    callRepeatedly(c.function, function, 1);  // sets up stdout's buffer
    const std::size_t fdsBefore = listDirectory("/proc/self/fd").size();
    resetAllocations();
    resetFileCounts();
    callRepeatedly(c.function, function, kCalls);
    const long allocated = allocations();
    const FileCounts seen = fileCounts();
    const std::size_t fdsAfter = listDirectory("/proc/self/fd").size();
    sandboxReport(std::to_string(allocated) + " " + std::to_string(seen.opens) + " " +
                  std::to_string(seen.reads) + " " + std::to_string(seen.closes) + " " +
                  std::to_string(seen.inheritable) + " " + std::to_string(fdsBefore) + " " +
                  std::to_string(fdsAfter));
    return 0;
  });
  BOARDID_REQUIRE_SANDBOX(run);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  long allocated = -1, opens = -1, reads = -1, closes = -1, inheritable = -1, fdsBefore = -1, fdsAfter = -1;
  ASSERT_EQ(std::sscanf(run.report.c_str(), "%ld %ld %ld %ld %ld %ld %ld", &allocated, &opens, &reads, &closes,
                        &inheritable, &fdsBefore, &fdsAfter),
            7)
      << run.report;
  EXPECT_EQ(allocated, 0) << "heap allocations in " << kCalls << " calls";
  EXPECT_EQ(opens, c.opensPerCall * kCalls);
  EXPECT_EQ(reads, c.readsPerCall * kCalls);
  EXPECT_EQ(closes, c.closesPerCall * kCalls);
  EXPECT_EQ(inheritable, 0) << "descriptors opened without close-on-exec";
  EXPECT_EQ(fdsAfter, fdsBefore) << "descriptors left open";
  EXPECT_GT(fdsBefore, 0) << "the descriptors could not be counted";
}

const ProcEntry kSun = procFile("processor\t: 0\nHardware\t: sun8iw15\n");
const ProcEntry kOther = procFile("processor\t: 0\nHardware\t: Qualcomm MSM 8226\n");
const ProcEntry kNoHardware = procFile(readFile(dataPath("cpuinfo/dell-latitude-e4310-x86_64.txt")));
const ProcEntry kLateHardware = procFile(readFile(dataPath("cpuinfo/armv7-4core-bsp-kernel-4.9-sun8iw15.txt")));
// Exactly two reads of the whole 1,024-byte buffer, and one to see the end.
const ProcEntry kTwoBuffers = procFile(std::string(2047, 'x') + "\n");

INSTANTIATE_TEST_SUITE_P(
    EveryPath, Resources,
    // Reads: one when the answer is in the first chunk, one more to see the
    // end of the file when it is not (3,368 bytes: four chunks and the end;
    // 2,048 bytes: two whole buffers and the end).
    ::testing::Values(
        ResourceCase{"isPlatform_supported", Export::isPlatform, {{"cpuinfo", kSun}}, 1, 1, 1},
        ResourceCase{"isPlatform_unsupported", Export::isPlatform, {{"cpuinfo", kOther}}, 1, 1, 1},
        ResourceCase{"isPlatform_no_hardware_line", Export::isPlatform, {{"cpuinfo", kNoHardware}}, 1, 5, 1},
        ResourceCase{"isPlatform_hardware_past_1023", Export::isPlatform, {{"cpuinfo", kLateHardware}}, 1, 2, 1},
        ResourceCase{"isPlatform_2KiB", Export::isPlatform, {{"cpuinfo", kTwoBuffers}}, 1, 3, 1},
        ResourceCase{"isPlatform_open_fails", Export::isPlatform, {}, 1, 0, 0},
        ResourceCase{"isPlatform_read_fails", Export::isPlatform, {{"cpuinfo", procDirectory()}}, 1, 1, 1},
        ResourceCase{"genUUID", Export::genUUID, {}, 0, 0, 0},
        ResourceCase{"getUUID_found", Export::getUUID, {{"cmdline", procFile("a uid=AB12cd b\n")}}, 1, 1, 1},
        ResourceCase{"getUUID_no_uid", Export::getUUID, {{"cmdline", procFile("quiet\n")}}, 1, 2, 1},
        ResourceCase{"getUUID_2KiB", Export::getUUID, {{"cmdline", kTwoBuffers}}, 1, 3, 1},
        ResourceCase{"getUUID_open_fails", Export::getUUID, {}, 1, 0, 0},
        ResourceCase{"getUUID_read_fails", Export::getUUID, {{"cmdline", procDirectory()}}, 1, 1, 1}),
    [](const auto& param) { return std::string(param.param.title); });

}  // namespace
}  // namespace boardid::test
