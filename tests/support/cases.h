// SPDX-License-Identifier: Apache-2.0
// The cases of the built library's tests, one table for every suite:
// tests/support/cases.py makes them at build time, the captures of
// tests/data and its fixtures, each with the answer the rules give.
#ifndef BOARDID_TESTS_CASES_H
#define BOARDID_TESTS_CASES_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sandbox.h"

namespace boardid::test {

struct LibraryCase {
  enum class Content { file, missing, directory };
  std::string name;   // an identifier, for the test's name
  std::string title;
  Content content = Content::file;
  std::string bytes;  // the file's, when there is one
  int result = 0;
  // The message; for a generated identifier, what comes before it.
  std::string message;
  long plantedAt = -1;  // where a random fixture's key was written
  std::string value;    // getUUID's value, for result 0
};

inline void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.title; }

// The cases of KIND, "platform" or "uid". They lie beside the test program,
// in tests/cases, as the captures do in tests/data.
std::vector<LibraryCase> libraryCases(const std::string& kind);

// What the outside judges' generator (rules.py) gives for a seed: the
// identifier, and the 48-bit state after its 16 draws.
struct GeneratorRow {
  long seed = 0;
  std::string identifier;
  std::uint64_t stateAfter = 0;
};
std::vector<GeneratorRow> generatorRows();

// The private /proc of a case: FILE ("cpuinfo" or "cmdline") with the
// case's bytes, a directory in its place, or no such file.
ProcFiles procOf(const LibraryCase& c, const std::string& file);

}  // namespace boardid::test

#endif  // BOARDID_TESTS_CASES_H
