// SPDX-License-Identifier: Apache-2.0
#include "test_files.h"

#include <fstream>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

namespace boardid::test {

// Finds files from the running executable's own directory, not the working directory, and reads
// files and directories whole; a failure gives an empty result, not an error.
std::string besideProgram(const std::string& relative) {
  char program[4096];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  std::string directory = length > 0 ? std::string(program, static_cast<std::size_t>(length)) : "";
  // For "/a/b/test" this erases from 5, leaving "/a/b/"; with no slash, npos + 1 wraps to 0 and
  // `relative` is returned alone.
  directory.erase(directory.find_last_of('/') + 1);
  return directory + relative;
}

std::string dataPath(const std::string& relative) { return besideProgram("tests/data/" + relative); }

// An unopenable file gives "", just as an empty one does.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Names keep readdir's order, which is unsorted.
std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

}  // namespace boardid::test
