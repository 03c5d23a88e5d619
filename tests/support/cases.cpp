// SPDX-License-Identifier: Apache-2.0
#include "cases.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_files.h"

namespace boardid::test {
namespace {

// Turns the tab-separated tables beside the test program into records, and a record into the
// private /proc files for its test. Each line is split at its tabs, then hex columns are decoded,
// so a message may itself hold tabs or newlines. A table that can't be opened gives an empty
// vector, not an error.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  // An unpaired last digit is dropped: "414" gives "A".
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return bytes;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> all;
  std::istringstream in(line);
  // Empty fields between tabs are kept, but nothing after a final tab adds no field.
  for (std::string field; std::getline(in, field, '\t');) all.push_back(field);
  return all;
}

}  // namespace

std::vector<LibraryCase> libraryCases(const std::string& kind) {
  std::vector<LibraryCase> cases;
  std::ifstream index(besideProgram("tests/cases/index.tsv"));
  for (std::string line; std::getline(index, line);) {
    const std::vector<std::string> f = fields(line);
    // Checked before indexing: columns 0 to 6 are read unconditionally below.
    if (f.size() < 7 || f[0] != kind) continue;
    LibraryCase c;
    c.name = f[1];
    c.title = f[2];
    // Any other word in this column means a file, whose bytes are then loaded.
    c.content = f[3] == "missing"     ? LibraryCase::Content::missing
                : f[3] == "directory" ? LibraryCase::Content::directory
                                      : LibraryCase::Content::file;
    if (c.content == LibraryCase::Content::file) {
      c.bytes = readFile(besideProgram("tests/cases/" + kind + "-" + c.name));
    }
    c.result = std::atoi(f[4].c_str());
    c.message = fromHex(f[5]);
    c.plantedAt = std::atol(f[6].c_str());
    // An empty value leaves only seven fields, so it stays the empty string.
    if (f.size() > 7) c.value = fromHex(f[7]);
    cases.push_back(c);
  }
  return cases;
}

std::vector<GeneratorRow> generatorRows() {
  std::vector<GeneratorRow> rows;
  std::ifstream table(besideProgram("tests/cases/generator.tsv"));
  for (std::string line; std::getline(table, line);) {
    const std::vector<std::string> f = fields(line);
    if (f.size() != 3) continue;
    rows.push_back({std::atol(f[0].c_str()), f[1], std::strtoull(f[2].c_str(), nullptr, 16)});
  }
  return rows;
}

ProcFiles procOf(const LibraryCase& c, const std::string& file) {
  switch (c.content) {
    case LibraryCase::Content::missing:
      return {};
    case LibraryCase::Content::directory:
      return {{file, procDirectory()}};
    case LibraryCase::Content::file:
      break;
  }
  return {{file, procFile(c.bytes)}};
}

}  // namespace boardid::test
