// SPDX-License-Identifier: Apache-2.0
#include "platform/hardware_scanner.h"

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chunks.h"
#include "test_files.h"

namespace boardid::test {
namespace {

// Checks the name HardwareScanner draws from cpuinfo text, and that it stays the same however the
// text is cut into feeds. A written table and generated near-miss keys are joined into one
// parameter list, which drives one test over set chunk sizes and another over two-part splits.
// Real captures go through the same expectName, and the last test keeps their table in step with
// the data directory. Each run makes its own withScannerInDirtyMemory call and copies the name
// into a string inside the callback, while the scanner still exists.
std::string scan(std::string_view text, std::size_t chunk, std::string_view foreign) {
  return withScannerInDirtyMemory<HardwareScanner>([&](HardwareScanner& scanner) {
    feedInChunks(scanner, text, chunk, foreign);
    return std::string(scanner.name());
  });
}

// Tries each chunk size with each foreign value. EXPECT_EQ does not stop the loops, so one failing
// text reports all the combinations that break it.
void expectName(std::string_view text, const std::string& expected) {
  for (const std::size_t chunk : kChunkSizes) {
    for (const std::string_view foreign : kForeignBytes) {
      EXPECT_EQ(scan(text, chunk, foreign), expected) << "fed in chunks of " << chunk << " (0: whole)";
    }
  }
}

// The text is a std::string rather than a char pointer so that it can hold NUL bytes, which some
// cases need.
struct Case {
  std::string title;
  std::string text;
  std::string name;
};

// Lines before the real Hardware line whose key only begins like it, or
// is one letter off: none of them is the Hardware line.
std::vector<Case> nearMissKeys() {
  const std::string key = "Hardware";
  // The real line follows each wrong one, so "sun8i" proves two things: the near miss was not
  // taken, and the scanner recovered in time for the next line.
  const std::string real = "Hardware\t: sun8i\n";
  std::vector<Case> cases;
  // Lengths 1 to 7 give "H" up to "Hardwar". The full 8 letters are left out because that key
  // would match. The "x\n" in front matters, since a key is found only after a newline.
  for (std::size_t length = 1; length < key.size(); ++length) {
    const std::string near = key.substr(0, length);
    cases.push_back({"the key cut to " + near, "x\n" + near + "\t: wrong\n" + real, "sun8i"});
  }
  // Starts at 1 so that the H still matches and the mismatch comes later in the key: at 1 gives
  // "Hbrdware", at 7 gives "Hardwarf".
  for (std::size_t at = 1; at < key.size(); ++at) {
    std::string near = key;
    near[at] = static_cast<char>(near[at] + 1);
    cases.push_back({"a key one letter off: " + near, "x\n" + near + "\t: wrong\n" + real, "sun8i"});
  }
  // The second H begins a complete key, so a matcher that restarted on any H would wrongly answer
  // "wrong".
  cases.push_back({"an H right before the key", "x\nHHardware\t: wrong\n" + real, "sun8i"});
  // After a partial key, only a newline may start the key again.
  for (const char* after : {"x ", " ", "\t", "\v", "\r"}) {
    cases.push_back({"a partial key, then the key inside its line", "x\nH" + std::string(after) + "Hardware\t: wrong\n" + real,
                     "sun8i"});
  }
  return cases;
}

// Exactly `size` bytes of cpuinfo-like lines without a Hardware line.
std::string filler(std::size_t size) {
  // One pair is 31 bytes. The loop adds pairs only while more than 31 bytes are missing, so for a
  // nonzero size 1 to 31 bytes remain for the last line.
  const std::string pair = "processor\t: 0\nBogoMIPS\t: 48.00\n";
  std::string lines;
  while (size - lines.size() > pair.size()) lines += pair;
  // Pads with one line of y that ends in a newline, so that a Hardware line appended by the caller
  // begins a line. For 1019, 32 pairs make 992 bytes, and 26 y plus the newline supply the other
  // 27. Size 0 skips this, which keeps the subtraction from wrapping.
  if (lines.size() < size) lines += std::string(size - lines.size() - 1, 'y') + "\n";
  return lines;
}

// Texts with a NUL pass their length, 20, because a string built from the bare literal would end
// at the NUL. The literal after \x08 is split because the hex escape would otherwise swallow the
// b. In the last two rows the filler sizes place the cut: after 1019 bytes the first 1,023 end
// with "Hard", and after 1010 the value starts at offset 1021, so they end with "SU".
const Case kFixedCases[] = {
    {"spaces are dropped and capitals lowered", "processor\t: 0\nHardware\t: Foo Board 2\n", "fooboard2"},
    {"tabs and carriage returns inside the value", "x\nHardware\t: Foo\tBoard\r2\r\n", "fooboard2"},
    {"vertical tab and form feed are whitespace too", "x\nHardware\t: a\vb\fc\n", "abc"},
    {"40 characters keep their first 31",
     "x\nHardware\t: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD\n", "abcdefghijklmnopqrstuvwxyz01234"},
    {"skipped whitespace does not count toward 31",
     "x\nHardware\t: a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7\n",
     "abcdefghijklmnopqrstuvwxyz01234"},
    {"an empty value", "x\nHardware\t: \nRevision\t: 0000\n", ""},
    {"a Hardware line opening the file is not found", "Hardware\t: sun8i\nRevision\t: 0\n", ""},
    {"no Hardware line", "processor\t: 0\nBogoMIPS\t: 48.00\n", ""},
    {"the key is case-sensitive", "x\nhardware\t: sun8i\n", ""},
    {"the key must begin a line", "x Hardware\t: sun8i\n", ""},
    {"whatever follows the key on its line", "x\nHardwareXYZ: sun8i\n", "sun8i"},
    {"the first Hardware line counts", "x\nHardware\t: sun50i\nHardware\t: other\n", "sun50i"},
    {"a colon without a space takes the next line's value", "x\nHardware\t:sun8i\nBogoMIPS\t: 48.00\n",
     "48.00"},
    {"no colon and space anywhere after the key", "x\nHardware\t:sun8i\nBogoMIPS:48\n", ""},
    {"a run of colons before the space", "x\nHardware ::: sun\n", "sun"},
    {"a tab after the colon does not start the value", "x\nHardware\t:\tsun8i\nBogoMIPS\t: 48.00\n", "48.00"},
    {"only a colon before the space starts the value", "x\nHardware of board\t: sun8i\n", "sun8i"},
    {"a character between the colon and the space", "x\nHardware:x y: sun8i\n", "sun8i"},
    {"a partial key before the real one", "x\nHard\nHardware\t: b\n", "b"},
    {"a newline right before the key", "x\n\nHardware\t: b\n", "b"},
    {"the value ends with the text", "x\nHardware\t: sun8iw15", "sun8iw15"},
    {"a NUL byte ends the text before the key", std::string("x\0\nHardware\t: sun8i\n", 20), ""},
    {"a NUL byte ends the value", std::string("x\nHardware\t: su\0n8i\n", 20), "su"},
    {"bytes of 128 and above are copied unchanged", "x\nHardware\t: \xC3\x89T\xFF\x85Q\xA0\n",
     "\xC3\x89t\xFF\x85q\xA0"},
    // The bytes next to the whitespace ones are no whitespace.
    {"other control bytes stay, and so does '!'", "x\nHardware\t: a\x01\x08" "b\x0e\x1f!c\x7f\n", "a\x01\x08" "b\x0e\x1f!c\x7f"},
    // The bytes next to A and Z are no capitals; lower case stays.
    {"only A to Z are lowered", "x\nHardware\t: @AZ[`az{\xC0\xDE\n", "@az[`az{\xC0\xDE"},
    {"a CRLF file", "processor\t: 0\r\nHardware\t: SUN 5\r\nRevision\t: 0\r\n", "sun5"},
    {"the key past the first 1,023 bytes", filler(1500) + "Hardware\t: sun8iw15\n", "sun8iw15"},
    {"the key split by the first 1,023 bytes", filler(1019) + "Hardware\t: sun8iw15\n", "sun8iw15"},
    {"the value split by the first 1,023 bytes", filler(1010) + "Hardware\t: SUN8IW15P1 board\n",
     "sun8iw15p1board"},
};

std::vector<Case> allCases() {
  std::vector<Case> cases(std::begin(kFixedCases), std::end(kFixedCases));
  // Generated cases go after the fixed ones, so a low case number is still the zero-based row in
  // kFixedCases.
  for (Case& c : nearMissKeys()) cases.push_back(std::move(c));
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then show the title instead of a dump of the object.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

class HardwareScannerCase : public ::testing::TestWithParam<Case> {};

TEST_P(HardwareScannerCase, NameIsTheSameForEveryChunking) { expectName(GetParam().text, GetParam().name); }

// Two chunks, split before every byte in turn: the boundary falls inside
// the key, between the key and ": ", inside the value and right after it.
TEST_P(HardwareScannerCase, NameIsTheSameForEverySplit) {
  const Case& c = GetParam();
  // Runs from 1 to size - 1, so neither part is empty; a text of 20 bytes gives 19 splits.
  for (std::size_t split = 1; split < c.text.size(); ++split) {
    for (const std::string_view foreign : kForeignBytes) {
      const std::string name = withScannerInDirtyMemory<HardwareScanner>([&](HardwareScanner& scanner) {
        feedSplit(scanner, c.text, split, foreign);
        return std::string(scanner.name());
      });
      // FAIL returns from the test, so a broken case reports its first bad split only. It has to
      // stand outside the lambda, which returns a string and could not hold that bare return.
      if (name != c.name) FAIL() << "split before byte " << split << ": [" << name << "], expected [" << c.name << "]";
    }
  }
}

// Test names allow no spaces or punctuation, which the titles contain, so the index names each
// case.
INSTANTIATE_TEST_SUITE_P(Table, HardwareScannerCase, ::testing::ValuesIn(allCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST(HardwareScanner, StopsAsSoonAsTheNameIsComplete) {
  HardwareScanner scanner;
  // These 16 bytes end inside the value, so feed must still ask for more by returning false.
  EXPECT_FALSE(scanner.feed("x\nHardware\t: sun", 16));
  // The newline completes the name and feed returns true; "more", in the same chunk, must not
  // reach it.
  EXPECT_TRUE(scanner.feed("8i\nmore", 7));
  EXPECT_STREQ(scanner.name(), "sun8i");

  HardwareScanner full;
  // 31 is the longest name kept, so the last of these characters fills it and nothing further
  // could change the result.
  const std::string value(31, 'a');
  const std::string text = "x\nHardware\t: " + value;
  EXPECT_TRUE(full.feed(text.data(), text.size())) << "31 characters end the scan without a newline";
}

// Every real capture, with the name each one must give.
const std::pair<const char*, const char*> kCaptures[] = {
    {"alldocube-iwork8-x86.txt", ""},
    {"android-tablet-sun8i.txt", "sun8i"},
    {"arm64-4core-bsp-kernel-3.10-sun50iw6-spaces.txt", "sun50iw6"},
    {"arm64-4core-bsp-kernel-4.9-no-hardware.txt", ""},
    {"arm64-4core-bsp-kernel-sun50iw1p1-repeated-hardware.txt", "sun50iw1p1"},
    {"arm64-a510-a710-a715-x3.txt", ""},
    {"armv7-1core-mainline-5.10-board-a.txt", "vendorsun4i/sun5ifamilies"},
    {"armv7-1core-mainline-5.9-board-f-spaces.txt", "vendorsun8ifamily"},
    {"armv7-2core-mainline-5.10-board-b.txt", "vendorsun7i(x1)family"},
    {"armv7-4core-bsp-kernel-3.4-sun8i.txt", "sun8i"},
    {"armv7-4core-bsp-kernel-4.9-sun8iw15.txt", "sun8iw15"},
    {"armv7-4core-mainline-4.19-board-c.txt", "vendorsun6i(x1)family"},
    {"armv7-4core-mainline-5.10-board-d.txt", "vendorsun8ifamily"},
    {"armv7-8core-mainline-5.10-board-e.txt", "vendorx1board"},
    {"dell-latitude-e4310-x86_64.txt", ""},
    {"exynos-7570-crlf.txt", ""},
    {"galaxy-c9-pro-armeabi-crlf.txt", "qualcommtechnologies,incmsm8976"},
    {"galaxy-j5.txt", "qualcommtechnologies,incmsm8916"},
    {"galaxy-s9-global.txt", ""},
    {"galaxy-s9-us.txt", "qualcommtechnologies,incsdm845"},
    {"generalplus-gpl32902.txt", "gpl32900"},
    {"leagoo-t5c-x86.txt", "spreadtrumsc9853i-ia"},
    {"lg-k10-eu.txt", "qualcommtechnologies,incmsm8916"},
    {"meizu-pro-6.txt", "mt6797t"},
    {"moto-g-gen1.txt", "qualcommmsm8226(flatteneddevice"},
    {"nexus-s.txt", "herring"},
    {"odroid-u2-u3-exynos4412.txt", "odroid-u2/u3"},
    {"pixel.txt", "qualcommtechnologies,incmsm8996"},
    {"raspberrypi2.txt", "bcm2709"},
    {"raspberrypi3-bcm2837-4.1.19-v7.txt", "bcm2709"},
    {"snapdragon-439-arm64.txt", "qualcommtechnologies,incsdm439p"},
    {"xiaomi-redmi-note-4.txt", "qualcommtechnologies,incmsm8953"},
};

TEST(HardwareScanner, RealCaptures) {
  for (const auto& [file, name] : kCaptures) {
    // The messages of expectName give only the chunk size, so the trace adds which capture failed.
    SCOPED_TRACE(file);
    const std::string text = readFile(dataPath(std::string("cpuinfo/") + file));
    // Many captures expect an empty name, so an empty text could pass for them unnoticed.
    ASSERT_FALSE(text.empty());
    expectName(text, name);
  }
}

TEST(HardwareScanner, EveryCaptureHasAnExpectedName) {
  std::set<std::string> known;
  for (const auto& capture : kCaptures) known.insert(capture.first);
  const std::vector<std::string> files = listDirectory(dataPath("cpuinfo"));
  for (const std::string& file : files) {
    EXPECT_EQ(known.count(file), 1u) << file << " has no expected name in kCaptures";
  }
  // The loop shows that each file has an entry. Equal counts then show the reverse, that no entry
  // lacks its file.
  EXPECT_EQ(files.size(), known.size());
}

}  // namespace
}  // namespace boardid::test
