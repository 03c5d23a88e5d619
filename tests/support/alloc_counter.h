// SPDX-License-Identifier: Apache-2.0
// Heap allocations counted by alloc_counter.cpp, which stands in front of
// the C library's malloc family: malloc, calloc, realloc, the aligned kinds.
#ifndef BOARDID_TESTS_ALLOC_COUNTER_H
#define BOARDID_TESTS_ALLOC_COUNTER_H

namespace boardid::test {

void resetAllocations();
long allocations();

}  // namespace boardid::test

#endif  // BOARDID_TESTS_ALLOC_COUNTER_H
