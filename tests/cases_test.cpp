// SPDX-License-Identifier: Apache-2.0
// The one table of the built library's cases, as tests/support/cases.py
// made it: its random fixtures test what they plant, and the plain model
// that the fuzz targets judge by gives every case's answer as the table
// does, so the two statements of the rules cannot part; and the two models
// of the generator, the outside judges' (rules.py) and the unit tests'
// (uuid_model.h), give the same identifiers and states.
#include <string>

#include <gtest/gtest.h>

#include "cases.h"
#include "reference.h"
#include "uuid_model.h"

namespace boardid::test {
namespace {

TEST(LibraryCases, RandomFixturesReachTheirPlantedKey) {
  int planted = 0;
  for (const char* kind : {"platform", "uid"}) {
    for (const LibraryCase& c : libraryCases(kind)) {
      if (c.plantedAt < 0) continue;
      ++planted;
      // The text ends at its first NUL; the key planted is the first one.
      const std::string text = c.bytes.c_str();
      EXPECT_EQ(text.size(), c.bytes.size()) << c.name << ": a NUL in random bytes";
      const std::string key = std::string(kind) == "platform" ? "\nHardware" : "uid=";
      EXPECT_EQ(text.find(key), static_cast<std::size_t>(c.plantedAt)) << kind << " " << c.name;
      if (std::string(kind) == "platform") {
        EXPECT_NE(c.message, "unsupported platform, []") << c.name << ": no name follows the key";
      } else {
        EXPECT_EQ(c.result, 0) << c.name;
      }
    }
  }
  EXPECT_GE(planted, 10);
}

TEST(LibraryCases, TheFuzzersModelGivesTheTablesAnswers) {
  std::size_t platform = 0, uid = 0;
  for (const LibraryCase& c : libraryCases("platform")) {
    if (c.content != LibraryCase::Content::file) continue;
    ++platform;
    const std::string name = referenceHardwareName(c.bytes);
    const bool supported = name.compare(0, 3, "sun") == 0;
    EXPECT_EQ(supported ? 1 : 0, c.result) << c.name;
    EXPECT_EQ(supported ? "" : "unsupported platform, [" + name + "]", c.message) << c.name;
  }
  for (const LibraryCase& c : libraryCases("uid")) {
    if (c.content != LibraryCase::Content::file) continue;
    ++uid;
    const ReferenceUid model = referenceUid(c.bytes);
    EXPECT_EQ(model.found ? 0 : -1, c.result) << c.name;
    if (model.found) {
      EXPECT_EQ(model.value, c.value) << c.name;
      EXPECT_EQ("uid len=" + std::to_string(model.lengthMessage) + "\ngetUUID 0, [" + model.value + "]", c.message)
          << c.name;
    }
  }
  EXPECT_GT(platform, 40u);
  EXPECT_GT(uid, 25u);
}

TEST(LibraryCases, BothGeneratorModelsGiveTheSameIdentifiersAndStates) {
  const std::vector<GeneratorRow> rows = generatorRows();
  ASSERT_GE(rows.size(), 6u);
  for (const GeneratorRow& row : rows) {
    Rand48Model model(row.seed);
    EXPECT_EQ(uuidText(nextUUIDBits(model)), row.identifier) << "seed " << row.seed;
    EXPECT_EQ(model.state(), row.stateAfter) << "seed " << row.seed;
  }
}

}  // namespace
}  // namespace boardid::test
