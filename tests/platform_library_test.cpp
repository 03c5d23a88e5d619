// SPDX-License-Identifier: Apache-2.0
// isPlatform as a host meets it: libboardid.so loaded by name, the kernel's
// /proc/cpuinfo replaced by each case of the one table (tests/support/
// cases.py: the captures and the fixtures, with the rules' answers).
#include <string>

#include <gtest/gtest.h>

#include "cases.h"
#include "sandbox.h"

namespace boardid::test {
namespace {

int callIsPlatform() {
  auto isPlatform = reinterpret_cast<int (*)()>(libraryFunction("isPlatform"));
  return isPlatform();
}

class PlatformLibrary : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(PlatformLibrary, AnswersAndMessage) {
  const LibraryCase& c = GetParam();
  const SandboxRun run = runSandboxed(procOf(c, "cpuinfo"), callIsPlatform);
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, c.result) << run.err;
  EXPECT_EQ(run.out, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformLibrary, ::testing::ValuesIn(libraryCases("platform")),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace boardid::test
