// The boardid tool: its words, the library's messages and its exit status.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "sandbox.h"
#include "uuid_model.h"

namespace boardid::test {
namespace {

// The tool's command line, with the emulator in front when cross-built.
std::vector<std::string> toolCommand() {
  std::vector<std::string> words;
  std::string joined = BOARDID_TOOL_COMMAND;
  for (std::size_t at = 0;;) {
    const std::size_t bar = joined.find('|', at);
    words.push_back(joined.substr(at, bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return words;
}

SandboxRun runTool(const ProcFiles& proc, std::vector<std::string> args) {
  return runSandboxed(proc, [&] {
    std::vector<std::string> words = toolCommand();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    perror("execv");
    return 127;
  });
}

const ProcFiles kSupported = {{"cpuinfo", procFile("processor\t: 0\nHardware\t: sun8iw15\n")}};
const ProcFiles kUnsupported = {{"cpuinfo", procFile("processor\t: 0\nHardware\t: Qualcomm MSM 8226\n")}};

struct ToolCase {
  const char* title;
  ProcFiles proc;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.title; }

class Tool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(Tool, OutputAndExitStatus) {
  const ToolCase& c = GetParam();
  const SandboxRun run = runTool(c.proc, c.args);
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Tool,
    ::testing::Values(
        ToolCase{"report_supported", kSupported, {}, 0, "platform: supported\n"},
        ToolCase{"report_unsupported", kUnsupported, {}, 0,
                 "unsupported platform, [qualcommmsm8226]\nplatform: not supported\n"},
        ToolCase{"platform_supported", kSupported, {"platform"}, 0, "platform: supported\n"},
        ToolCase{"platform_unsupported", kUnsupported, {"platform"}, 1,
                 "unsupported platform, [qualcommmsm8226]\nplatform: not supported\n"},
        ToolCase{"platform_without_cpuinfo", {}, {"platform"}, 1,
                 "unsupported platform, []\nplatform: not supported\n"}),
    [](const auto& param) { return std::string(param.param.title); });

TEST(ToolUsage, HelpDocumentsCommandsAndExitStatus) {
  const SandboxRun run = runTool(kSupported, {"--help"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 0);
  for (const char* word : {"usage: boardid", "platform", "generate", "exit status", "0 supported, 1 not supported"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word << " missing from:\n" << run.out;
  }
}

TEST(ToolGenerate, PrintsOneFreshIdentifier) {
  const SandboxRun run = runTool({}, {"generate"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.out.size(), 17u) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_TRUE(modelCanGive(run.out.substr(0, 16).c_str())) << run.out;
}

TEST(ToolUsage, UnknownCommandIsAUsageError) {
  const SandboxRun run = runTool(kSupported, {"frobnicate"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("unknown command 'frobnicate'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("usage: boardid"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace boardid::test
