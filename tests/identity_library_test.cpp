// genUUID and getUUID as a host meets them: libboardid.so loaded by name,
// the kernel's /proc/cmdline replaced by a fixture.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "boardid.h"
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

}  // namespace
}  // namespace boardid::test
