// SPDX-License-Identifier: Apache-2.0
// The kernel files as the library meets them in a host: a descriptor the
// host's stdin left free, reads interrupted by signals or failing after
// some data. Faults are put in by the read() this executable puts in front
// of the C library's; the library is loaded by name, as a host loads it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "boardid.h"
#include "file_counter.h"
#include "sandbox.h"
#include "uuid_model.h"

namespace boardid::test {
namespace {

enum class Call { isPlatform, getUUID };

struct FileCase {
  const char* title;
  Call call;
  std::string file;   // the content of /proc/cpuinfo or /proc/cmdline
  long failingRead;   // which read fails (1: the first), 0 for none
  int error;          // and with what
  bool stdinClosed;   // the host closed its stdin: the file gets descriptor 0
  int result;
  std::string out;    // stdout; for a generated identifier, all before it
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.title; }

// A text whose first read of 1,024 bytes ends with `head`, followed by `tail`.
std::string endingTheFirstRead(const std::string& filler, const std::string& head, const std::string& tail) {
  std::string text;
  while (text.size() + filler.size() + head.size() <= 1024) text += filler;
  text += std::string(1024 - text.size() - head.size(), ' ');
  return text + head + tail;
}

const std::string kCpuinfo = "processor\t: 0\nHardware\t: sun8iw15\n";
// The name is not complete after the first read: a second one is needed.
const std::string kCpuinfoCutInTheName = endingTheFirstRead("processor\t: 0\n", "\nHardware\t: sun8", "iw15\n");
const std::string kCmdline = "console=ttyS0 uid=AB12cd quiet\n";
const std::string kCmdlineCutInTheValue = endingTheFirstRead("quiet ", "uid=AB", "12cd quiet\n");

class KernelFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(KernelFile, AnswerMessagesAndDescriptor) {
  const FileCase& c = GetParam();
  const char* name = c.call == Call::isPlatform ? "cpuinfo" : "cmdline";
  const SandboxRun run = runSandboxed({{name, procFile(c.file)}}, [&c] {
    void* function = libraryFunction(c.call == Call::isPlatform ? "isPlatform" : "getUUID");
    if (c.stdinClosed) ::close(STDIN_FILENO);
    resetFileCounts();
    failKernelRead(c.failingRead, c.error);
    char uuid[BOARDID_UUID_SIZE] = {};
    const int result = c.call == Call::isPlatform ? reinterpret_cast<int (*)()>(function)()
                                                  : reinterpret_cast<int (*)(char*)>(function)(uuid);
    const FileCounts seen = fileCounts();
    sandboxReport(std::to_string(seen.lastDescriptor) + " " + std::to_string(seen.inheritable) + " " +
                  std::to_string(seen.opens - seen.closes));
    return result + 10;  // exit codes are not negative
  });
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode - 10, c.result) << run.err;
  if (c.result < 0) {
    ASSERT_EQ(run.out.compare(0, c.out.size(), c.out), 0) << run.out;
    const std::string uuid = run.out.substr(c.out.size(), 16);
    EXPECT_TRUE(modelCanGive(uuid.c_str())) << run.out;
    EXPECT_EQ(run.out, c.out + uuid + "]");
  } else {
    EXPECT_EQ(run.out, c.out);
  }
  int descriptor = -2;
  long inheritable = -1, leftOpen = -1;
  ASSERT_EQ(std::sscanf(run.report.c_str(), "%d %ld %ld", &descriptor, &inheritable, &leftOpen), 3) << run.report;
  if (c.stdinClosed) {
    EXPECT_EQ(descriptor, 0) << "the kernel file did not get the host's free descriptor 0";
  }
  EXPECT_EQ(inheritable, 0) << "opened without close-on-exec: a host's fork and exec would inherit it";
  EXPECT_EQ(leftOpen, 0);
}

const std::string kUnsupported = "unsupported platform, []";
const std::string kFound = "uid len=0\ngetUUID 0, [AB12cd]";
const std::string kReadFailed = "getUUID - 2, [";

INSTANTIATE_TEST_SUITE_P(
    Faults, KernelFile,
    ::testing::Values(
        FileCase{"isPlatform_stdin_closed", Call::isPlatform, kCpuinfo, 0, 0, true, 1, ""},
        FileCase{"isPlatform_first_read_interrupted", Call::isPlatform, kCpuinfo, 1, EINTR, false, 1, ""},
        FileCase{"isPlatform_second_read_interrupted", Call::isPlatform, kCpuinfoCutInTheName, 2, EINTR, false, 1,
                 ""},
        FileCase{"isPlatform_first_read_fails", Call::isPlatform, kCpuinfo, 1, EIO, false, 0, kUnsupported},
        FileCase{"isPlatform_read_fails_after_data", Call::isPlatform, kCpuinfoCutInTheName, 2, EIO, false, 0,
                 kUnsupported},
        FileCase{"getUUID_stdin_closed", Call::getUUID, kCmdline, 0, 0, true, 0, kFound},
        FileCase{"getUUID_first_read_interrupted", Call::getUUID, kCmdline, 1, EINTR, false, 0, kFound},
        FileCase{"getUUID_second_read_interrupted", Call::getUUID, kCmdlineCutInTheValue, 2, EINTR, false, 0,
                 kFound},
        FileCase{"getUUID_first_read_fails", Call::getUUID, kCmdline, 1, EIO, false, -2, kReadFailed},
        FileCase{"getUUID_read_fails_after_data", Call::getUUID, kCmdlineCutInTheValue, 2, EIO, false, -2,
                 kReadFailed}),
    [](const auto& param) { return std::string(param.param.title); });

}  // namespace
}  // namespace boardid::test
