// SPDX-License-Identifier: Apache-2.0
// isPlatform as a host meets it: libboardid.so loaded by name, the kernel's
// /proc/cpuinfo replaced by a fixture.
#include <string>

#include <gtest/gtest.h>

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

// Random bytes with a Hardware line planted past the first read, answered
// as the plain model of the rules answers them; one of them is supported.
PlantedBytes randomCpuinfoBytes(unsigned seed) {
  return plantedBytes(8192, seed, 1000 + seed * 1500, seed == 2 ? "\nHardware\t: SuN" : "\nHardware\t: ");
}

PlatformCase randomCpuinfo(unsigned seed) {
  const std::string bytes = randomCpuinfoBytes(seed).bytes;
  const std::string name = referenceHardwareName(bytes);
  const bool supported = name.compare(0, 3, "sun") == 0;
  return {"random binary", {{"cpuinfo", procFile(bytes)}}, supported ? 1 : 0,
          supported ? "" : "unsupported platform, [" + name + "]"};
}

void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.title; }

// The random fixtures test what they plant: the first line that begins
// with Hardware is the planted one, and a name follows it.
TEST(PlatformRandomFixtures, ReachTheirPlantedKey) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const PlantedBytes planted = randomCpuinfoBytes(seed);
    EXPECT_EQ(std::string(planted.bytes.c_str()).find("\nHardware"), planted.at) << "seed " << seed;
    EXPECT_FALSE(referenceHardwareName(planted.bytes).empty()) << "seed " << seed;
  }
  EXPECT_EQ(referenceHardwareName(randomCpuinfoBytes(2).bytes).compare(0, 3, "sun"), 0);
}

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

}  // namespace
}  // namespace boardid::test
