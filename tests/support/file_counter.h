// SPDX-License-Identifier: Apache-2.0
// Calls on the kernel files counted by file_counter.cpp, which stands in
// front of open, read and close, and can make a read of them fail.
#ifndef BOARDID_TESTS_FILE_COUNTER_H
#define BOARDID_TESTS_FILE_COUNTER_H

namespace boardid::test {

struct FileCounts {
  long opens = 0;   // open() of /proc/cpuinfo or /proc/cmdline
  long reads = 0;   // read() of a descriptor those opens returned
  long closes = 0;  // close() of such a descriptor
  long inheritable = 0;  // of those opens, descriptors without FD_CLOEXEC
  int lastDescriptor = -1;  // the descriptor the last of them returned
};

void resetFileCounts();
FileCounts fileCounts();

// Makes the `nth` read of a kernel file after this call (1: the next one)
// fail with `error` instead of reading anything; 0 for none.
void failKernelRead(long nth, int error);

}  // namespace boardid::test

#endif  // BOARDID_TESTS_FILE_COUNTER_H
