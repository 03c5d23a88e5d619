// SPDX-License-Identifier: Apache-2.0
#include "identity/uid_scanner.h"

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chunks.h"
#include "test_files.h"

namespace boardid::test {
namespace {

// Checks that UidScanner finds the same uid= value however its input is cut into pieces. Each scan
// feeds one text to a new scanner and condenses the outcome into an Answer, which is compared with
// the expected one. The hand-written table and the generated near-miss keys are joined into one
// case list, and two parameterized tests run that list: one over a set of chunk sizes, the other
// over each two-part split. Two further tests cover the return value of feed and a directory of
// captured command lines.
struct Answer {
  bool found = false;
  std::size_t lengthMessage = 0;  // the figure of "uid len=%d"
  std::string value;              // what the caller's buffer receives

  bool operator==(const Answer& other) const {
    return found == other.found && lengthMessage == other.lengthMessage && value == other.value;
  }
};

std::ostream& operator<<(std::ostream& os, const Answer& a) {
  if (!a.found) return os << "(no uid=)";
  return os << "uid len=" << a.lengthMessage << ", [" << a.value << "]";
}

// Copies the value into a string, so the Answer stays usable once the scanner is gone. When
// nothing was found the other fields keep their defaults, which makes the result equal to
// kNotFound.
Answer answerOf(const UidScanner& scanner) {
  Answer answer;
  answer.found = scanner.found();
  if (answer.found) {
    answer.lengthMessage = scanner.lengthBeforeSemicolon();
    answer.value.assign(scanner.value(), scanner.copyLength());
  }
  return answer;
}

Answer scan(std::string_view text, std::size_t chunk, std::string_view foreign) {
  return withScannerInDirtyMemory<UidScanner>([&](UidScanner& scanner) {
    feedInChunks(scanner, text, chunk, foreign);
    return answerOf(scanner);
  });
}

void expectAnswer(std::string_view text, const Answer& expected) {
  // EXPECT_EQ carries on after a mismatch, so one run reports each chunk size that gives a wrong
  // answer.
  for (const std::size_t chunk : kChunkSizes) {
    for (const std::string_view foreign : kForeignBytes) {
      EXPECT_EQ(scan(text, chunk, foreign), expected) << "fed in chunks of " << chunk << " (0: whole)";
    }
  }
}

const Answer kNotFound = {};
// A lengthMessage of 0 stands for a value that no ';' cut short; "uid=;DEF" expects 0 as well,
// since there the ';' stays in the value.
Answer value(std::string v, std::size_t lengthMessage = 0) { return {true, lengthMessage, std::move(v)}; }

struct Case {
  std::string title;
  std::string text;
  Answer answer;
};

// Keys one letter off, or cut short, before the real one.
std::vector<Case> nearMissKeys() {
  const std::string key = "uid=";
  std::vector<Case> cases;
  for (std::size_t at = 0; at < key.size(); ++at) {
    std::string near = key;
    // Moves one character up by one, giving "vid=", "ujd=", "uie=" and "uid>" in turn.
    near[at] = static_cast<char>(near[at] + 1);
    cases.push_back({"a key one letter off: " + near, "a " + near + "wrong uid=real\n", value("real")});
    // Position 0 would leave an empty prefix, so the cut keys are "u", "ui" and "uid". With the
    // four altered keys that makes seven cases.
    if (at > 0) {
      cases.push_back({"the key cut to " + key.substr(0, at), "a " + key.substr(0, at) + " wrong uid=real\n",
                       value("real")});
    }
  }
  return cases;
}

// GoogleTest calls this to show the parameter of a failing case; the title identifies the row, as
// the test name holds only a number.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

// Exactly `size` bytes of parameters without "uid=", ending with a space.
std::string filler(std::size_t size) {
  // `size` must be at least 1, or the subtraction below wraps around. For 1021 the loop stops at
  // 92 repeats of 11 bytes, 1012 in all; 8 'x' and the space fill the rest.
  std::string params;
  while (params.size() + 12 < size) params += "quiet=1 rw ";
  return params + std::string(size - params.size() - 1, 'x') + " ";
}

// Must stay above kFixedCases, whose initializer reads it: within one source file, such objects
// are initialized in the order of their definitions.
const std::string kLong(100, 'L');

// Texts holding a NUL byte pass their length explicitly, because a plain literal would end at the
// NUL; change the count along with the text. The filler sizes place the cut at byte 1023: after
// filler(1021) the first 1,023 bytes end in "ui", and after filler(1015) they end in "uid=0123".
const Case kFixedCases[] = {
    {"among other parameters", "console=ttyS0 uid=AB12cd quiet\n", value("AB12cd")},
    {"a ';' cuts the value", "uid=ABC;DEF\n", value("ABC", 3)},
    {"the first ';' counts", "uid=AB;C;D\n", value("AB", 2)},
    {"a ';' right after the '=' keeps the whole value", "uid=;DEF\n", value(";DEF")},
    {"so does one right after the '=' before a later one", "uid=;a;b\n", value(";a;b")},
    {"empty before a space", "root=/dev/sda uid= quiet\n", value("")},
    {"empty at the end", "root=/dev/sda uid=\n", value("")},
    {"empty at the very end, no newline", "root=/dev/sda uid=", value("")},
    {"last parameter: the final newline is not part of it", "quiet uid=abc\n", value("abc")},
    {"no newline at all", "quiet uid=abc", value("abc")},
    {"a ';' after the space does not cut", "uid=abc def;ghi\n", value("abc")},
    {"a tab is part of the value", "uid=ab\tcd quiet\n", value("ab\tcd")},
    {"a newline inside the text is part of the value", "uid=ab\ncd\n", value("ab\ncd")},
    {"only the final newline is dropped", "uid=ab\n\n", value("ab\n")},
    {"characters are copied as they stand", "uid=Ab%s\xC3\xA9-_. x\n", value("Ab%s\xC3\xA9-_.")},
    {"the first of two", "uid=first uid=second\n", value("first")},
    {"the tail of a longer name counts", "xuid=first uid=second\n", value("first")},
    {"androidboot.cpuid= counts", "androidboot.cpuid=0x2108 androidboot.serialno=1\n", value("0x2108")},
    {"a repeated first letter", "uuid=abc\n", value("abc")},
    {"a broken key before the real one", "uiuid=abc ui=x\n", value("abc")},
    // Too close to the start of the text to be the key.
    {"the text starts with id=", "id=early uid=real\n", value("real")},
    {"the text starts with d=", "d=early uid=real\n", value("real")},
    {"the text starts with =", "=early uid=real\n", value("real")},
    {"the key is case-sensitive", "UID=abc Uid=def\n", kNotFound},
    {"no uid= at all", "console=ttyS0 root=/dev/mmcblk0p2 rw\n", kNotFound},
    {"an empty file", "", kNotFound},
    {"a NUL byte ends the text before the key", std::string("quiet\0 uid=abc\n", 15), kNotFound},
    {"a NUL byte ends the value", std::string("uid=ab\0cd\n", 10), value("ab")},
    {"a newline before a NUL is not the last byte", std::string("uid=ab\n\0", 8), value("ab\n")},
    {"63 characters fit", "uid=" + kLong.substr(0, 63) + "\n", value(kLong.substr(0, 63))},
    {"a longer value is cut to 63", "uid=" + kLong + " quiet\n", value(kLong.substr(0, 63))},
    {"a far ';' still gives its length", "uid=" + kLong + ";x\n", value(kLong.substr(0, 63), 100)},
    {"uid= past the first 1,023 bytes", filler(1500) + "uid=late quiet\n", value("late")},
    {"uid= split by the first 1,023 bytes", filler(1021) + "uid=split\n", value("split")},
    {"the value split by the first 1,023 bytes", filler(1015) + "uid=0123456789abcdef\n",
     value("0123456789abcdef")},
    {"the final newline in a chunk of its own", filler(1023) + "\n", kNotFound},
};

class UidScannerCase : public ::testing::TestWithParam<Case> {};

TEST_P(UidScannerCase, AnswerIsTheSameForEveryChunking) { expectAnswer(GetParam().text, GetParam().answer); }

// Two chunks, split before every byte in turn: inside "uid=", right after
// "uid", inside the value, at the ';', before the final newline.
TEST_P(UidScannerCase, AnswerIsTheSameForEverySplit) {
  const Case& c = GetParam();
  // Both parts hold at least one byte. A text shorter than two bytes, such as the empty file, has
  // no split and is checked by the chunk test alone.
  for (std::size_t split = 1; split < c.text.size(); ++split) {
    for (const std::string_view foreign : kForeignBytes) {
      const Answer answer = withScannerInDirtyMemory<UidScanner>([&](UidScanner& scanner) {
        feedSplit(scanner, c.text, split, foreign);
        return answerOf(scanner);
      });
      // FAIL returns from the test, so a broken case reports its first bad split instead of one
      // failure per position.
      if (!(answer == c.answer)) FAIL() << "split before byte " << split << ": " << answer << ", expected " << c.answer;
    }
  }
}

std::vector<Case> allCases() {
  std::vector<Case> cases(std::begin(kFixedCases), std::end(kFixedCases));
  for (Case& c : nearMissKeys()) cases.push_back(std::move(c));
  return cases;
}

// Names use the index because titles contain spaces and punctuation, which GoogleTest does not
// accept in test names. A row inserted into the table renumbers the cases after it, the near-miss
// ones included.
INSTANTIATE_TEST_SUITE_P(Table, UidScannerCase, ::testing::ValuesIn(allCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST(UidScanner, StopsAtTheSpaceAfterTheValue) {
  UidScanner scanner;
  // False asks for more input: the value may go on in the next chunk, as it does here with "cd".
  // The space after it makes the second call return true.
  EXPECT_FALSE(scanner.feed("quiet uid=ab", 12));
  EXPECT_TRUE(scanner.feed("cd rest", 7));
  EXPECT_EQ(std::string(scanner.value(), scanner.copyLength()), "abcd");
}

TEST(UidScanner, RealCaptures) {
  std::set<std::string> files;
  for (const std::string& file : listDirectory(dataPath("cmdline"))) {
    SCOPED_TRACE(file);
    const std::string text = readFile(dataPath("cmdline/" + file));
    ASSERT_FALSE(text.empty());
    expectAnswer(text, file == "xiaomi-mi-5c.txt" ? value("0x21088866e62774") : kNotFound);
    files.insert(file);
  }
  // Without this count an empty listing would pass with nothing checked. Adding or removing a
  // capture means changing the number.
  EXPECT_EQ(files.size(), 14u);
}

}  // namespace
}  // namespace boardid::test
