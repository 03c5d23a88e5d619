// Counters kept by the allocation and file functions that the resource
// tests put in front of the C library's (interpose.cpp).
#ifndef BOARDID_TESTS_INTERPOSE_H
#define BOARDID_TESTS_INTERPOSE_H

namespace boardid::test {

struct Counts {
  long allocations = 0;  // malloc, calloc, realloc and the aligned kinds
  long kernelOpens = 0;  // open() of /proc/cpuinfo or /proc/cmdline
  long kernelCloses = 0;  // close() of a descriptor those opens returned
};

void resetCounts();
Counts counts();

}  // namespace boardid::test

#endif  // BOARDID_TESTS_INTERPOSE_H
