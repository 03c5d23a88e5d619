// SPDX-License-Identifier: Apache-2.0
// The boardid tool: its words, the library's messages and its exit status.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "boardid.h"
#include "json_values.h"
#include "proc_namespace.h"
#include "sandbox.h"
#include "uuid_model.h"

namespace boardid::test {
namespace {

// The tool's command line, with the emulator in front when cross-built;
// BOARDID_TOOL_COMMAND in the environment names another build's tool (a
// musl build's, whose C library has no GoogleTest here).
std::vector<std::string> toolCommand() {
  std::vector<std::string> words;
  const char* other = std::getenv("BOARDID_TOOL_COMMAND");
  std::string joined = other != nullptr ? other : BOARDID_TOOL_COMMAND;
  for (std::size_t at = 0;;) {
    const std::size_t bar = joined.find('|', at);
    words.push_back(joined.substr(at, bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return words;
}

// Where the tool's stdout goes: the test's pipe, a device that refuses every
// write with ENOSPC, nowhere (closed), or a pipe whose reader has gone.
enum class Stdout { pipe, full, closed, readerGone };

// How the tool's process starts besides: its other standard descriptors, a
// limit on descriptors, SIGPIPE, variables of its environment.
struct Start {
  Stdout out = Stdout::pipe;
  bool stdinClosed = false;
  bool stderrClosed = false;
  rlim_t descriptorLimit = 0;  // RLIMIT_NOFILE; 0: as inherited
  bool sigpipeIgnored = false;
  std::map<std::string, std::string> environment = {};
  bool devEmpty = false;  // a tmpfs over /dev, as at early boot before devtmpfs
};

SandboxRun runTool(const ProcFiles& proc, std::vector<std::string> args, Start start = {}) {
  return runSandboxed(proc, [&] {
    if (start.out == Stdout::full) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, STDOUT_FILENO) < 0) return 126;
      close(full);
    } else if (start.out == Stdout::closed) {
      close(STDOUT_FILENO);
    } else if (start.out == Stdout::readerGone) {
      int ends[2];
      if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) return 126;
      close(ends[0]);
      close(ends[1]);
    }
    if (start.devEmpty) {
      // Nothing of it may reach the parent's namespace: / is private in the
      // sandbox, but for a chroot's, where /dev may be a mount of its own.
      // Where it is not (sbuild's chroot binds each device node into a
      // plain directory), the tmpfs could propagate out: the case is
      // skipped, with what the kernel said.
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
          mount(nullptr, "/dev", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        sandboxUnavailable(std::string("neither / nor /dev can be made a private mount (") + std::strerror(errno) +
                           "): this is a chroot whose /dev is no mount point, where a tmpfs over /dev could reach "
                           "the parent's mount namespace");
      }
      if (mount("none", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0) {
        sandboxUnavailable(std::string("mounting a tmpfs on /dev: ") + std::strerror(errno));
      }
    }
    if (start.stdinClosed) close(STDIN_FILENO);
    if (start.stderrClosed) close(STDERR_FILENO);
    if (start.sigpipeIgnored) signal(SIGPIPE, SIG_IGN);  // kept across exec
    for (const auto& [name, value] : start.environment) setenv(name.c_str(), value.c_str(), 1);
    if (start.descriptorLimit != 0) {
      // Descriptors this process was given without close-on-exec (by ctest,
      // say) would reach the tool and count against its limit.
      for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags != -1 && (flags & FD_CLOEXEC) == 0) close(fd);
      }
      const rlimit limit = {start.descriptorLimit, start.descriptorLimit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 126;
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
                 "unsupported platform, []\nplatform: not supported\n"},
        // The words line stays one line whatever the value holds: its control
        // characters and backslashes escaped there (the library's own
        // message prints the value as it stands).
        ToolCase{"uid_value_with_a_newline", {{"cmdline", procFile("uid=abc\n\n")}}, {"uid"}, 0,
                 "uid len=0\ngetUUID 0, [abc\n]\nuid: abc\\n (from the kernel command line)\n"},
        ToolCase{"uid_value_with_control_characters",
                 {{"cmdline", procFile("uid=a\tb\\c\rd\x1b[2Je\x7f quiet\n")}}, {"uid"}, 0,
                 "uid len=0\ngetUUID 0, [a\tb\\c\rd\x1b[2Je\x7f]\n"
                 "uid: a\\tb\\\\c\\rd\\x1b[2Je\\x7f (from the kernel command line)\n"}),
    [](const auto& param) { return std::string(param.param.title); });

// Every control byte a value can hold, 0x01 to 0x1F (0x00 ends it), each
// escaped in the words line.
TEST(ToolWords, EscapeEveryControlByte) {
  std::string bytes, escaped;
  for (int c = 0x01; c <= 0x1F; ++c) {
    bytes += static_cast<char>(c);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    escaped += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : hex;
  }
  const SandboxRun run = runTool({{"cmdline", procFile("uid=" + bytes + " quiet\n")}}, {"uid"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "uid len=0\ngetUUID 0, [" + bytes + "]\nuid: " + escaped + " (from the kernel command line)\n");
}

TEST(ToolUsage, HelpDocumentsCommandsAndExitStatus) {
  const SandboxRun run = runTool(kSupported, {"--help"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 0);
  for (const char* word : {"usage: boardid", "platform", "uid", "generate", "--version", "-h, --help", "--json",
                           "--value", "exit status", "0 supported, 1 not supported",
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
  std::string messages = "";  // the library's, which this form puts on stderr
};

void PrintTo(const LostOutputCase& c, std::ostream* os) { *os << c.title; }

class ToolOutputLost : public ::testing::TestWithParam<LostOutputCase> {};

TEST_P(ToolOutputLost, ExitsThreeWithOneMessage) {
  const LostOutputCase& c = GetParam();
  const SandboxRun run = runTool(kSupported, c.args, {c.to});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_EQ(run.err, c.messages + "boardid: cannot write to standard output: " + c.reason + "\n");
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
                      LostOutputCase{"json_full", {"--json"}, Stdout::full, kNoSpace},
                      LostOutputCase{"value_full", {"uid", "--value"}, Stdout::full, kNoSpace,
                                     "uid len=0\ngetUUID 0, [0123abcd]\n"},
                      LostOutputCase{"help_full", {"--help"}, Stdout::full, kNoSpace},
                      LostOutputCase{"generate_closed", {"generate"}, Stdout::closed, kBadDescriptor},
                      LostOutputCase{"version_closed", {"--version"}, Stdout::closed, kBadDescriptor}),
    [](const auto& param) { return std::string(param.param.title); });

// A reader that has gone ends the tool as it ends other programs, by
// SIGPIPE, with nothing on stderr; a caller that ignores SIGPIPE (which
// exec keeps) gets exit 3 and the reason instead.
TEST(ToolOutputLost, AReaderThatHasGone) {
  for (const bool ignored : {false, true}) {
    Start start;
    start.out = Stdout::readerGone;
    start.sigpipeIgnored = ignored;
    const SandboxRun run = runTool(kSupported, {"uid"}, start);
    BOARDID_REQUIRE_SANDBOX(run);
    if (!ignored) {
      EXPECT_EQ(run.signal, SIGPIPE) << run.exitCode << " " << run.err;
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.exitCode, 3) << run.err;
      EXPECT_EQ(run.err, "boardid: cannot write to standard output: " + std::string(std::strerror(EPIPE)) + "\n");
    }
  }
}

// The forms for scripts keep the library's messages off stdout whatever
// the tool starts with: standard descriptors closed (a copy of stdout must
// not take one of their numbers), or few descriptors left, down to none at
// all. In "out" and "err", <id> stands for one generated identifier and
// <why> for the C library's words for an error.
struct DescriptorCase {
  const char* title;
  std::vector<std::string> args;
  Start start;
  int exitCode;
  std::string out;
  std::string err;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.title; }

// Whether `got` is `want` with each <id> one identifier, the same each time,
// and a <why> the reason of a failed call (the C library's words for its
// error: the tool may be another C library's).
bool matchesWithIdentifier(const std::string& got, std::string want) {
  const std::size_t why = want.find("<why>");
  if (why != std::string::npos) {
    const std::size_t end = got.find('\n', why);
    if (got.compare(0, why, want, 0, why) != 0 || end == std::string::npos || end == why) return false;
    want.replace(why, 5, got.substr(why, end - why));
  }
  const std::string mark = "<id>";
  const std::size_t first = want.find(mark);
  if (first == std::string::npos) return got == want;
  if (got.size() < first + 16) return false;
  const std::string uuid = got.substr(first, 16);
  std::string expected = want;
  for (std::size_t at; (at = expected.find(mark)) != std::string::npos;) expected.replace(at, mark.size(), uuid);
  return modelCanGive(uuid.c_str()) && got == expected;
}

class ToolDescriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ToolDescriptors, KeepTheMessagesOffStdout) {
  const DescriptorCase& c = GetParam();
  const SandboxRun run = runTool(kSupported, c.args, c.start);
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_TRUE(matchesWithIdentifier(run.out, c.out)) << "stdout: " << run.out << "\nexpected: " << c.out;
  EXPECT_TRUE(matchesWithIdentifier(run.err, c.err)) << "stderr: " << run.err << "\nexpected: " << c.err;
}

Start closing(bool stdinClosed, bool stderrClosed) {
  Start start;
  start.stdinClosed = stdinClosed;
  start.stderrClosed = stderrClosed;
  return start;
}


const std::string kFoundMessages = "uid len=0\ngetUUID 0, [0123abcd]";
const std::string kJsonHead = "{\"version\":\"" BOARDID_VERSION_STRING "\",\"uid\":";
const std::string kJsonFound = kJsonHead +
    "{\"value\":\"0123abcd\",\"source\":\"cmdline\",\"reason\":null,\"result\":0,\"messages\":";

// A closed stdin must not let the pipe that captures the messages take
// descriptor 0, which the tool would take for a standard one.
INSTANTIATE_TEST_SUITE_P(
    Closed, ToolDescriptors,
    ::testing::Values(DescriptorCase{"value_stdin_closed", {"uid", "--value"}, closing(true, false), 0,
                                     "0123abcd\n", kFoundMessages + "\n"},
                      DescriptorCase{"json_stdin_closed", {"uid", "--json"}, closing(true, false), 0,
                                     kJsonFound + "\"uid len=0\\ngetUUID 0, [0123abcd]\"}}\n", ""}),
    [](const auto& param) { return std::string(param.param.title); });

// Valgrind will not start without a standard error of its own, and takes
// descriptors of its own below such limits.
#ifndef BOARDID_TOOL_UNDER_VALGRIND
INSTANTIATE_TEST_SUITE_P(
    StderrClosed, ToolDescriptors,
    ::testing::Values(
        DescriptorCase{"value_stderr_closed", {"uid", "--value"}, closing(false, true), 0, "0123abcd\n", ""},
        DescriptorCase{"value_stdin_and_stderr_closed", {"uid", "--value"}, closing(true, true), 0, "0123abcd\n",
                       ""},
        DescriptorCase{"json_stderr_closed", {"uid", "--json"}, closing(false, true), 0,
                       kJsonFound + "\"uid len=0\\ngetUUID 0, [0123abcd]\"}}\n", ""},
        DescriptorCase{"words_stdin_and_stderr_closed", {"uid"}, closing(true, true), 0, kUidReport, ""}),
    [](const auto& param) { return std::string(param.param.title); });

Start earlyBoot(bool stdinClosed, bool stderrClosed) {
  Start start = closing(stdinClosed, stderrClosed);
  start.devEmpty = true;
  return start;
}

// At early boot, before devtmpfs is mounted, /dev may be empty: a closed
// standard descriptor cannot be held on /dev/null, and its number stays
// free. The forms for scripts still answer; no pipe end takes a standard
// number, so the JSON's messages are null, and with stderr closed too
// they go nowhere.
INSTANTIATE_TEST_SUITE_P(
    EarlyBoot, ToolDescriptors,
    ::testing::Values(
        DescriptorCase{"value_stderr_closed", {"uid", "--value"}, earlyBoot(false, true), 0, "0123abcd\n", ""},
        DescriptorCase{"value_stdin_and_stderr_closed", {"uid", "--value"}, earlyBoot(true, true), 0, "0123abcd\n", ""},
        DescriptorCase{"value_stdin_closed", {"uid", "--value"}, earlyBoot(true, false), 0, "0123abcd\n",
                       kFoundMessages + "\n"},
        DescriptorCase{"json_stderr_closed", {"uid", "--json"}, earlyBoot(false, true), 0, kJsonFound + "null}}\n", ""},
        DescriptorCase{"json_stdin_and_stderr_closed", {"uid", "--json"}, earlyBoot(true, true), 0,
                       kJsonFound + "null}}\n", ""},
        DescriptorCase{"json_stdin_closed", {"uid", "--json"}, earlyBoot(true, false), 0, kJsonFound + "null}}\n",
                       kFoundMessages + "\n"},
        DescriptorCase{"words_stderr_closed", {"uid"}, earlyBoot(false, true), 0, kUidReport, ""}),
    [](const auto& param) { return std::string(param.param.title); });

Start limitedTo(rlim_t descriptors) {
  Start start;
  start.descriptorLimit = descriptors;
  return start;
}

const std::string kNoDescriptorLeft = "boardid: cannot keep a descriptor free for the library: <why>\n";

// The limits count from descriptor 0, so 4 leaves one besides the standard
// three (below that the loader cannot open the library). The words form
// needs no more. With one, the forms for scripts have none for the library
// once stdout's copy takes it: a generated identifier would pass for the
// device's, so the tool says so and exits 3. With two, no pipe can be had
// besides, and the messages go to stderr; with three, they are captured,
// and the pipe's write end is closed before the call, which leaves the
// library one.
INSTANTIATE_TEST_SUITE_P(
    Limited, ToolDescriptors,
    ::testing::Values(
        DescriptorCase{"words_one_left", {"uid"}, limitedTo(4), 0, kUidReport, ""},
        DescriptorCase{"value_one_left", {"uid", "--value"}, limitedTo(4), 3, "", kNoDescriptorLeft},
        DescriptorCase{"value_two_left", {"uid", "--value"}, limitedTo(5), 0, "0123abcd\n", kFoundMessages + "\n"},
        DescriptorCase{"value_three_left", {"uid", "--value"}, limitedTo(6), 0, "0123abcd\n",
                       kFoundMessages + "\n"},
        DescriptorCase{"json_one_left", {"uid", "--json"}, limitedTo(4), 3, "", kNoDescriptorLeft},
        DescriptorCase{"json_report_one_left", {"--json"}, limitedTo(4), 3, "", kNoDescriptorLeft},
        DescriptorCase{"json_two_left", {"uid", "--json"}, limitedTo(5), 0, kJsonFound + "null}}\n",
                       kFoundMessages + "\n"},
        DescriptorCase{"json_three_left", {"uid", "--json"}, limitedTo(6), 0,
                       kJsonFound + "\"uid len=0\\ngetUUID 0, [0123abcd]\"}}\n", ""}),
    [](const auto& param) { return std::string(param.param.title); });
#endif

// A usage error writes nothing to stdout, so a full or closed one changes
// nothing.
TEST(ToolUsage, UsageErrorWithAFullOrClosedStdoutIsStillAUsageError) {
  for (const Stdout to : {Stdout::full, Stdout::closed}) {
    const SandboxRun run = runTool(kSupported, {"frobnicate"}, {to});
    BOARDID_REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.find("cannot write"), std::string::npos) << run.err;
  }
}

TEST(ToolUsage, UnknownCommandIsAUsageError) {
  const SandboxRun run = runTool(kSupported, {"frobnicate"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("unknown command 'frobnicate'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("usage: boardid"), std::string::npos) << run.err;
}

TEST(ToolUsage, ShortHelpIsHelp) {
  const SandboxRun run = runTool(kSupported, {"-h"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.compare(0, 15, "usage: boardid "), 0) << run.out;
}

// Every usage error exits 2, writes nothing to stdout, and names the word
// that is wrong.
struct UsageCase {
  const char* title;
  std::vector<std::string> args;
  std::string message;  // the first line on stderr
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.title; }

class ToolUsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ToolUsageError, ExitsTwoNamingTheWord) {
  const UsageCase& c = GetParam();
  const SandboxRun run = runTool(kSupported, c.args);
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message) << run.err;
  EXPECT_NE(run.err.find("\nusage: boardid"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ToolUsageError,
    ::testing::Values(UsageCase{"second_command", {"platform", "uid"}, "boardid: unexpected argument 'uid'"},
                      UsageCase{"extra_argument", {"platform", "extra"}, "boardid: unexpected argument 'extra'"},
                      UsageCase{"extra_after_version", {"--version", "x"}, "boardid: unexpected argument 'x'"},
                      UsageCase{"unknown_option", {"--jsn"}, "boardid: unknown option '--jsn'"},
                      UsageCase{"json_and_value", {"uid", "--json", "--value"},
                                "boardid: '--json' and '--value' exclude each other"},
                      UsageCase{"json_with_generate", {"--json", "generate"},
                                "boardid: '--json' does not go with 'generate'"},
                      UsageCase{"value_without_uid", {"--value"}, "boardid: '--value' needs the command 'uid'"},
                      UsageCase{"value_with_platform", {"platform", "--value"},
                                "boardid: '--value' needs the command 'uid', not 'platform'"}),
    [](const auto& param) { return std::string(param.param.title); });

// A library of another release may answer a result the tool does not know,
// past either end of its table or at the ends of an int: an unknown
// result, in every form, never a read past the table or an overflow.
TEST(ToolUnknownResult, IsSaidToBeUnknownInEveryForm) {
  const char* odd = std::getenv("BOARDID_ODD_LIBRARY_DIR");
  const std::string directory = odd != nullptr ? odd : BOARDID_ODD_LIBRARY_DIR;
  for (const int result : {-4, 1, -1000, INT_MIN, INT_MAX}) {
    Start start;
    start.environment = {{"LD_LIBRARY_PATH", directory}, {"BOARDID_ODD_RESULT", std::to_string(result)}};
    const SandboxRun words = runTool({}, {"uid"}, start);
    BOARDID_REQUIRE_SANDBOX(words);
    EXPECT_EQ(words.exitCode, 1) << result << ": " << words.err;
    EXPECT_EQ(words.out, "\nuid: odd (unknown result)\n") << result;
    const SandboxRun json = runTool({}, {"uid", "--json"}, start);
    EXPECT_EQ(json.exitCode, 1) << result << ": " << json.err;
    EXPECT_EQ(json.out, kJsonHead + "{\"value\":\"odd\",\"source\":\"generated\",\"reason\":\"unknown\",\"result\":" +
                            std::to_string(result) + ",\"messages\":\"\"}}\n")
        << result;
  }
}

// ---- the forms for scripts ----------------------------------------------------

// `json` read strictly (json_values.h); empty when it is not one JSON object.
std::map<std::string, std::string> parseJson(const std::string& json) {
  return jsonValues(json).value_or(std::map<std::string, std::string>{});
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    text += {digits[c >> 4], digits[c & 0xF]};
  }
  return text;
}

std::string jsonString(const std::string& bytes) { return "s:" + hex(bytes); }

struct JsonCase {
  const char* title;
  ProcFiles proc;
  std::vector<std::string> args;
  int exitCode;
  std::map<std::string, std::string> values;  // as parseJson() gives them; "uid.value" of "*": generated
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.title; }

class ToolJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ToolJson, OneObjectOnOneLine) {
  const JsonCase& c = GetParam();
  const SandboxRun run = runTool(c.proc, c.args);
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "not one line: " << run.out;
  std::map<std::string, std::string> values = parseJson(run.out);
  ASSERT_FALSE(values.empty()) << "not a JSON object: " << run.out;
  std::map<std::string, std::string> expected = c.values;
  if (expected.count("uid.value") != 0 && expected["uid.value"] == "*") {
    // A generated identifier: the one the messages carry, and one the
    // generator can give.
    const std::string& got = values["uid.value"];
    std::string uuid;
    for (std::size_t i = 2; i + 1 < got.size(); i += 2) uuid += static_cast<char>(std::stoi(got.substr(i, 2), nullptr, 16));
    EXPECT_TRUE(modelCanGive(uuid.c_str())) << uuid;
    expected["uid.value"] = jsonString(uuid);
    std::string& messages = expected["uid.messages"];
    messages = jsonString(messages + uuid + "]");
  }
  EXPECT_EQ(values, expected) << run.out;
}

const std::string kVersion = jsonString(BOARDID_VERSION_STRING);
const std::map<std::string, std::string> kSupportedJson = {
    {"platform.supported", "true"}, {"platform.result", "1"}, {"platform.messages", jsonString("")}};
const std::map<std::string, std::string> kFoundJson = {{"uid.value", jsonString("0123abcd")},
                                                       {"uid.source", jsonString("cmdline")},
                                                       {"uid.reason", "null"},
                                                       {"uid.result", "0"},
                                                       {"uid.messages", jsonString("uid len=0\ngetUUID 0, [0123abcd]")}};

// BOARDID_UUID_SIZE less its NUL.
const std::string kLongestValue = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";

std::map<std::string, std::string> joined(std::initializer_list<std::map<std::string, std::string>> parts) {
  std::map<std::string, std::string> all = {{"version", kVersion}};
  for (const auto& part : parts) all.insert(part.begin(), part.end());
  return all;
}

// "uid.messages" holds the message up to the generated identifier.
std::map<std::string, std::string> generatedJson(const char* reason, int result) {
  return {{"uid.value", "*"},        {"uid.source", jsonString("generated")},
          {"uid.reason", jsonString(reason)}, {"uid.result", std::to_string(result)},
          {"uid.messages", "getUUID - " + std::to_string(-result) + ", ["}};
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ToolJson,
    ::testing::Values(
        JsonCase{"report", kSupported, {"--json"}, 0, joined({kSupportedJson, kFoundJson})},
        JsonCase{"platform_supported", kSupported, {"platform", "--json"}, 0, joined({kSupportedJson})},
        JsonCase{"platform_unsupported", kUnsupported, {"--json", "platform"}, 1,
                 joined({{{"platform.supported", "false"},
                          {"platform.result", "0"},
                          {"platform.messages", jsonString("unsupported platform, [qualcommmsm8226]")}}})},
        JsonCase{"uid_from_cmdline", kSupported, {"uid", "--json"}, 0, joined({kFoundJson})},
        JsonCase{"uid_no_uid", {{"cmdline", procFile("quiet\n")}}, {"uid", "--json"}, 1,
                 joined({generatedJson("no_uid", -1)})},
        JsonCase{"uid_read_fails", {{"cmdline", procDirectory()}}, {"uid", "--json"}, 1,
                 joined({generatedJson("read_failed", -2)})},
        JsonCase{"uid_open_fails", {}, {"uid", "--json"}, 1, joined({generatedJson("open_failed", -3)})},
        // The longest value a caller's buffer takes, and its messages whole.
        JsonCase{"uid_longest", {{"cmdline", procFile("uid=" + kLongestValue + " quiet\n")}}, {"uid", "--json"}, 0,
                 joined({{{"uid.value", jsonString(kLongestValue)},
                          {"uid.source", jsonString("cmdline")},
                          {"uid.reason", "null"},
                          {"uid.result", "0"},
                          {"uid.messages", jsonString("uid len=0\ngetUUID 0, [" + kLongestValue + "]")}}})},
        // What the value holds is escaped too: a tab and a quote from the command line.
        JsonCase{"uid_value_escaped", {{"cmdline", procFile("uid=a\tb\"c\\d quiet\n")}}, {"uid", "--json"}, 0,
                 joined({{{"uid.value", jsonString("a\tb\"c\\d")},
                          {"uid.source", jsonString("cmdline")},
                          {"uid.reason", "null"},
                          {"uid.result", "0"},
                          {"uid.messages", jsonString("uid len=0\ngetUUID 0, [a\tb\"c\\d]")}}})}),
    [](const auto& param) { return std::string(param.param.title); });

// Bytes of a Hardware value that JSON must escape or cannot hold, through
// the library's message: what the JSON gives back.
struct EscapeCase {
  const char* title;
  std::string hardware;  // the value on the Hardware line
  std::string name;      // the name in the message, as JSON gives it back
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.title; }

class ToolJsonEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ToolJsonEscaping, GivesBackTheBytesJsonCanHold) {
  const EscapeCase& c = GetParam();
  const SandboxRun run = runTool({{"cpuinfo", procFile("processor\t: 0\nHardware\t: " + c.hardware + "\n")}},
                                 {"platform", "--json"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::map<std::string, std::string> values = parseJson(run.out);
  ASSERT_FALSE(values.empty()) << "not a JSON object: " << run.out;
  EXPECT_EQ(values.at("platform.messages"), jsonString("unsupported platform, [" + c.name + "]")) << run.out;
}

const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD in UTF-8

INSTANTIATE_TEST_SUITE_P(
    Bytes, ToolJsonEscaping,
    ::testing::Values(
        EscapeCase{"quote", "a\"b", "a\"b"}, EscapeCase{"backslash", "a\\b", "a\\b"},
        EscapeCase{"control_bytes", std::string("a\x01\x08\x1f\x7f", 5) + "b", std::string("a\x01\x08\x1f\x7f", 5) + "b"},
        EscapeCase{"two_byte_utf8", "caf\xc3\xa9", "caf\xc3\xa9"},
        EscapeCase{"three_byte_utf8", "\xe2\x82\xac" "1", "\xe2\x82\xac" "1"},
        EscapeCase{"four_byte_utf8", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        EscapeCase{"lone_byte", "a\xff" "b", "a" + kReplacement + "b"},
        EscapeCase{"lone_continuation", "a\x80" "b", "a" + kReplacement + "b"},
        EscapeCase{"sequence_cut_short", "a\xc3", "a" + kReplacement},
        EscapeCase{"sequence_cut_by_ascii", "\xe2\x82z", kReplacement + kReplacement + "z"},
        EscapeCase{"overlong", "\xc0\xaf", kReplacement + kReplacement},
        EscapeCase{"overlong_three_bytes", "\xe0\x80\xaf", kReplacement + kReplacement + kReplacement},
        EscapeCase{"overlong_four_bytes", "\xf0\x80\x80\xaf",
                   kReplacement + kReplacement + kReplacement + kReplacement},
        EscapeCase{"surrogate", "\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
        EscapeCase{"past_u10ffff", "\xf4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        EscapeCase{"latin1", "\xe9t\xe9", kReplacement + "t" + kReplacement}),
    [](const auto& param) { return std::string(param.param.title); });

// Lead bytes that no well-formed UTF-8 sequence has, F5 to FF, each before
// three continuation bytes: every byte of them replaced.
TEST(ToolJsonEscaping, ReplacesEveryLeadBytePastU10FFFF) {
  std::string bytes, replaced;
  for (int lead = 0xF5; lead <= 0xFF; ++lead) {
    bytes += std::string(1, static_cast<char>(lead)) + "\x80\x80\x80";
    for (int i = 0; i < 4; ++i) replaced += kReplacement;
  }
  const SandboxRun run = runTool({{"cmdline", procFile("uid=" + bytes + " quiet\n")}}, {"uid", "--json"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::map<std::string, std::string> values = parseJson(run.out);
  ASSERT_FALSE(values.empty()) << "not a JSON object: " << run.out;
  EXPECT_EQ(values.at("uid.value"), jsonString(replaced)) << run.out;
}

// The identifier alone on stdout; the library's messages on stderr, their
// line ended.
struct ValueCase {
  const char* title;
  ProcFiles proc;
  int exitCode;
  bool generated;
  std::string value;     // the device's; for a generated one, empty
  std::string messages;  // stderr; for a generated identifier, all before it
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.title; }

const std::string k63 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";

class ToolValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ToolValue, TheIdentifierAloneMessagesOnStderr) {
  const ValueCase& c = GetParam();
  const SandboxRun run = runTool(c.proc, {"uid", "--value"});
  BOARDID_REQUIRE_SANDBOX(run);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  if (!c.generated) {
    EXPECT_EQ(run.out, c.value + "\n");
    EXPECT_EQ(run.err, c.messages);
    return;
  }
  ASSERT_EQ(run.out.size(), 17u) << run.out;
  const std::string uuid = run.out.substr(0, 16);
  EXPECT_TRUE(modelCanGive(uuid.c_str())) << run.out;
  EXPECT_EQ(run.err, c.messages + uuid + "]\n");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ToolValue,
    ::testing::Values(
        ValueCase{"from_cmdline", kSupported, 0, false, "0123abcd", "uid len=0\ngetUUID 0, [0123abcd]\n"},
        ValueCase{"no_uid", {{"cmdline", procFile("quiet\n")}}, 1, true, "", "getUUID - 1, ["},
        ValueCase{"open_fails", {}, 1, true, "", "getUUID - 3, ["},
        // What boardid(1) tells a script of the library's rule.
        ValueCase{"tail_of_a_longer_name", {{"cmdline", procFile("androidboot.cpuid=X uid=Y\n")}}, 0, false, "X",
                  "uid len=0\ngetUUID 0, [X]\n"},
        ValueCase{"empty", {{"cmdline", procFile("uid= quiet\n")}}, 0, false, "", "uid len=0\ngetUUID 0, []\n"},
        ValueCase{"cut_at_63", {{"cmdline", procFile("uid=" + k63 + "XYZ\n")}}, 0, false, k63,
                  "uid len=0\ngetUUID 0, [" + k63 + "]\n"}),
    [](const auto& param) { return std::string(param.param.title); });

}  // namespace
}  // namespace boardid::test
