// SPDX-License-Identifier: Apache-2.0
// Files the tests read: the real captures in tests/data, and directories.
#ifndef BOARDID_TESTS_TEST_FILES_H
#define BOARDID_TESTS_TEST_FILES_H

#include <string>
#include <vector>

namespace boardid::test {

// A file of tests/data. The data lies beside the test program, in
// tests/data, as Soong installs a test's data and as the CMake build links
// it, so that the program finds it wherever it is run from.
std::string dataPath(const std::string& relative);

// A file beside the test program: what it was given to find there.
std::string besideProgram(const std::string& relative);

std::string readFile(const std::string& path);
std::vector<std::string> listDirectory(const std::string& path);

}  // namespace boardid::test

#endif  // BOARDID_TESTS_TEST_FILES_H
