// SPDX-License-Identifier: Apache-2.0
// The boardid tool: its words, the library's messages and its exit status.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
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

// Where the tool's stdout goes: the test's pipe, a device that refuses every
// write with ENOSPC, or nowhere (closed).
enum class Stdout { pipe, full, closed };

SandboxRun runTool(const ProcFiles& proc, std::vector<std::string> args, Stdout to = Stdout::pipe) {
  return runSandboxed(proc, [&] {
    if (to == Stdout::full) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, STDOUT_FILENO) < 0) return 126;
      close(full);
    } else if (to == Stdout::closed) {
      close(STDOUT_FILENO);
    }
    std::vector<std::string> words = toolCommand();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());  // the emulator, if any, is found on PATH
    perror("execvp");
    return 127;
  });
}

const ProcEntry kSun = procFile("processor\t: 0\nHardware\t: sun8iw15\n");
const ProcEntry kQualcomm = procFile("processor\t: 0\nHardware\t: Qualcomm MSM 8226\n");
const ProcEntry kWithUid = procFile("console=ttyS0 uid=0123abcd quiet\n");
const ProcFiles kSupported = {{"cpuinfo", kSun}, {"cmdline", kWithUid}};
const ProcFiles kUnsupported = {{"cpuinfo", kQualcomm}, {"cmdline", kWithUid}};
const std::string kUidReport = "uid len=0\ngetUUID 0, [0123abcd]\nuid: 0123abcd (from the kernel command line)\n";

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
        ToolCase{"report_supported", kSupported, {}, 0, "platform: supported\n" + kUidReport},
        ToolCase{"report_unsupported", kUnsupported, {}, 0,
                 "unsupported platform, [qualcommmsm8226]\nplatform: not supported\n" + kUidReport},
        ToolCase{"uid_from_cmdline", kSupported, {"uid"}, 0, kUidReport},
        ToolCase{"platform_supported", kSupported, {"platform"}, 0, "platform: supported\n"},
        ToolCase{"platform_unsupported", kUnsupported, {"platform"}, 1,
                 "unsupported platform, [qualcommmsm8226]\nplatform: not supported\n"},
        ToolCase{"platform_without_cpuinfo", {{"cmdline", kWithUid}}, {"platform"}, 1,
                 "unsupported platform, []\nplatform: not supported\n"}),
    [](const auto& param) { return std::string(param.param.title); });

TEST(ToolUsage, HelpDocumentsCommandsAndExitStatus) {
  const SandboxRun run = runTool(kSupported, {"--help"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 0);
  for (const char* word : {"usage: boardid", "platform", "uid", "generate", "--version", "exit status", "0 supported, 1 not supported",
                           "0 from the kernel command line, 1 generated instead"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word << " missing from:\n" << run.out;
  }
}

// A generated identifier changes from run to run: the words around it are
// checked, and that it is one the generator can give.
struct GeneratedCase {
  const char* title;
  ProcFiles proc;
  std::string message;  // the library's, up to the identifier
  std::string reason;
};

void PrintTo(const GeneratedCase& c, std::ostream* os) { *os << c.title; }

class ToolGeneratedUid : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(ToolGeneratedUid, SaysWhyAndExitsOne) {
  const GeneratedCase& c = GetParam();
  const SandboxRun run = runTool(c.proc, {"uid"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  ASSERT_EQ(run.out.compare(0, c.message.size(), c.message), 0) << run.out;
  const std::string uuid = run.out.substr(c.message.size(), 16);
  EXPECT_TRUE(modelCanGive(uuid.c_str())) << run.out;
  EXPECT_EQ(run.out, c.message + uuid + "]\nuid: " + uuid + " (generated: " + c.reason + ")\n");
}

INSTANTIATE_TEST_SUITE_P(
    Fallbacks, ToolGeneratedUid,
    ::testing::Values(
        GeneratedCase{"no_uid", {{"cmdline", procFile("console=ttyS0 quiet\n")}}, "getUUID - 1, [",
                      "/proc/cmdline has no uid= parameter"},
        GeneratedCase{"read_fails", {{"cmdline", procDirectory()}}, "getUUID - 2, [",
                      "/proc/cmdline could not be read"},
        GeneratedCase{"open_fails", {}, "getUUID - 3, [", "/proc/cmdline could not be opened"}),
    [](const auto& param) { return std::string(param.param.title); });

TEST(ToolGenerate, PrintsOneFreshIdentifier) {
  const SandboxRun run = runTool({}, {"generate"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.out.size(), 17u) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_TRUE(modelCanGive(run.out.substr(0, 16).c_str())) << run.out;
}

// An answer that could not be written is no success: every command that
// writes to stdout exits 3 with one line on stderr when the writes fail.
struct LostOutputCase {
  const char* title;
  std::vector<std::string> args;
  Stdout to;
  std::string reason;  // strerror() of the failed write
};

void PrintTo(const LostOutputCase& c, std::ostream* os) { *os << c.title; }

class ToolOutputLost : public ::testing::TestWithParam<LostOutputCase> {};

TEST_P(ToolOutputLost, ExitsThreeWithOneMessage) {
  const LostOutputCase& c = GetParam();
  const SandboxRun run = runTool(kSupported, c.args, c.to);
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_EQ(run.err, "boardid: cannot write to standard output: " + c.reason + "\n");
}

const std::string kNoSpace = std::strerror(ENOSPC);
const std::string kBadDescriptor = std::strerror(EBADF);

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolOutputLost,
    ::testing::Values(LostOutputCase{"report_full", {}, Stdout::full, kNoSpace},
                      LostOutputCase{"platform_full", {"platform"}, Stdout::full, kNoSpace},
                      LostOutputCase{"uid_full", {"uid"}, Stdout::full, kNoSpace},
                      LostOutputCase{"generate_full", {"generate"}, Stdout::full, kNoSpace},
                      LostOutputCase{"version_full", {"--version"}, Stdout::full, kNoSpace},
                      LostOutputCase{"help_full", {"--help"}, Stdout::full, kNoSpace},
                      LostOutputCase{"generate_closed", {"generate"}, Stdout::closed, kBadDescriptor},
                      LostOutputCase{"version_closed", {"--version"}, Stdout::closed, kBadDescriptor}),
    [](const auto& param) { return std::string(param.param.title); });

// A usage error writes nothing to stdout, so a full one changes nothing.
TEST(ToolUsage, UsageErrorWithAFullStdoutIsStillAUsageError) {
  const SandboxRun run = runTool(kSupported, {"frobnicate"}, Stdout::full);
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err.find("cannot write"), std::string::npos) << run.err;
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
