// SPDX-License-Identifier: Apache-2.0
// Calls on the kernel files counted by file_counter.cpp, which stands in
// front of open, read and close.
#ifndef BOARDID_TESTS_FILE_COUNTER_H
#define BOARDID_TESTS_FILE_COUNTER_H

namespace boardid::test {

struct FileCounts {
  long opens = 0;   // open() of /proc/cpuinfo or /proc/cmdline
  long reads = 0;   // read() of a descriptor those opens returned
  long closes = 0;  // close() of such a descriptor
};

void resetFileCounts();
FileCounts fileCounts();

}  // namespace boardid::test

#endif  // BOARDID_TESTS_FILE_COUNTER_H
