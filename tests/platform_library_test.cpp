// SPDX-License-Identifier: Apache-2.0
// isPlatform as a host meets it: libboardid.so loaded by name, the kernel's
// /proc/cpuinfo replaced by a fixture.
#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "chunks.h"
#include "reference.h"
#include "sandbox.h"

namespace boardid::test {
namespace {

int callIsPlatform() {
  auto isPlatform = reinterpret_cast<int (*)()>(libraryFunction("isPlatform"));
  return isPlatform();
}

struct PlatformCase {
  const char* title;
  ProcFiles proc;
  int result;
  std::string out;
};

const std::string kCpuinfoHead = "processor\t: 0\nmodel name\t: ARMv7 Processor rev 5 (v7l)\n";

std::string cpuinfoOf64KiB() {
  std::string text;
  while (text.size() < 64 * 1024) text += kCpuinfoHead + "BogoMIPS\t: 48.00\n\n";
  return text + "Hardware\t: sun8iw15\n";
}

// Random bytes are answered as the plain model of the rules answers them.
PlatformCase randomCpuinfo(unsigned seed) {
  const std::string bytes = randomBytes(8192, seed);
  const std::string name = referenceHardwareName(bytes);
  const bool supported = name.compare(0, 3, "sun") == 0;
  return {"random binary", {{"cpuinfo", procFile(bytes)}}, supported ? 1 : 0,
          supported ? "" : "unsupported platform, [" + name + "]"};
}

void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.title; }

class PlatformLibrary : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformLibrary, AnswersAndMessage) {
  const PlatformCase& c = GetParam();
  const SandboxRun run = runSandboxed(c.proc, callIsPlatform);
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, c.result) << run.err;
  EXPECT_EQ(run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PlatformLibrary,
    ::testing::Values(
        PlatformCase{"supported", {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: sun8i\n")}}, 1, ""},
        PlatformCase{"capitals and spaces", {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: SUN 5\n")}}, 1, ""},
        PlatformCase{"exactly sun", {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: sun\n")}}, 1, ""},
        PlatformCase{"sunny9", {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: sunny9\n")}}, 1, ""},
        PlatformCase{"su", {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: su\n")}}, 0,
                     "unsupported platform, [su]"},
        PlatformCase{"xsun", {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: xsun\n")}}, 0,
                     "unsupported platform, [xsun]"},
        PlatformCase{"unsupported", {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: Qualcomm MSM 8226\n")}}, 0,
                     "unsupported platform, [qualcommmsm8226]"},
        PlatformCase{"no Hardware line", {{"cpuinfo", procFile(kCpuinfoHead)}}, 0, "unsupported platform, []"},
        PlatformCase{"open fails", {}, 0, "unsupported platform, []"},
        PlatformCase{"read fails", {{"cpuinfo", procDirectory()}}, 0, "unsupported platform, []"},
        PlatformCase{"Hardware past byte 1023",
                     {{"cpuinfo", procFile(readFile(dataPath("cpuinfo/armv7-4core-bsp-kernel-4.9-sun8iw15.txt")))}},
                     1, ""},
        PlatformCase{"31 characters at most",
                     {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: " + std::string(40, 'Z') + "\n")}}, 0,
                     "unsupported platform, [" + std::string(31, 'z') + "]"},
        PlatformCase{"empty file", {{"cpuinfo", procFile("")}}, 0, "unsupported platform, []"},
        PlatformCase{"NUL bytes", {{"cpuinfo", procFile(std::string(4096, '\0'))}}, 0, "unsupported platform, []"},
        PlatformCase{"NUL bytes before the Hardware line",
                     {{"cpuinfo", procFile(std::string(100, '\0') + "\nHardware\t: sun8i\n")}}, 0,
                     "unsupported platform, []"},
        PlatformCase{"10000 characters without a newline",
                     {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: " + std::string(10000, 'Z'))}}, 0,
                     "unsupported platform, [" + std::string(31, 'z') + "]"},
        PlatformCase{"10000 characters beginning with SUN",
                     {{"cpuinfo", procFile(kCpuinfoHead + "Hardware\t: SUN" + std::string(9997, 'X'))}}, 1, ""},
        PlatformCase{"64 KiB with the Hardware line at its end", {{"cpuinfo", procFile(cpuinfoOf64KiB())}}, 1, ""},
        randomCpuinfo(1), randomCpuinfo(2), randomCpuinfo(3)),
    [](const auto& param) {
      std::string name;
      for (const char c : std::string(param.param.title)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + "_" + std::to_string(param.index);
    });

void onAlarm(int) {}

// Opens the FIFO for writing once its reader has opened it, giving up
// after a few seconds: a library that never opens the file must fail the
// test at once, not leave the writer waiting for the suite's timeout.
int openFifoWhenRead(const char* path) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int fd = open(path, O_WRONLY | O_NONBLOCK);  // ENXIO while nobody reads
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    usleep(10 * 1000);
  }
  return -1;
}

// A read interrupted by a signal is retried, not taken for a failure: the
// fixture is a FIFO whose writer signals the reader while it waits for the
// second half of the file.
TEST(PlatformLibraryRead, RetriesAReadInterruptedByASignal) {
  const SandboxRun run = runSandboxed({{"cpuinfo", procFifo()}}, [] {
    struct sigaction action = {};
    action.sa_handler = onAlarm;  // no SA_RESTART: read() returns EINTR
    sigaction(SIGALRM, &action, nullptr);
    const pid_t reader = getpid();
    const pid_t writer = fork();
    if (writer == 0) {
      const int fd = openFifoWhenRead("/proc/cpuinfo");
      if (fd < 0) _exit(1);
      const std::string head = kCpuinfoHead;
      (void)!write(fd, head.data(), head.size());
      usleep(100 * 1000);  // the reader is now blocked in read()
      kill(reader, SIGALRM);
      usleep(100 * 1000);
      const std::string tail = "Hardware\t: sun8i\n";
      (void)!write(fd, tail.data(), tail.size());
      close(fd);
      _exit(0);
    }
    const int result = callIsPlatform();
    int status = 0;
    waitpid(writer, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : 3;
  });
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_NE(run.exitCode, 3) << "the library never opened the FIFO";
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace boardid::test
