// SPDX-License-Identifier: Apache-2.0
// Clocks that fail on request: clock_faults.cpp stands in front of the C
// library's gettimeofday and clock_gettime (this executable exports them,
// so a dlopen'ed library binds to them too).
#ifndef BOARDID_TESTS_CLOCK_FAULTS_H
#define BOARDID_TESTS_CLOCK_FAULTS_H

namespace boardid::test {

enum class FailingClocks { none, timeOfDay, timeOfDayAndMonotonic };

// From now on the chosen clocks fail with EOVERFLOW, as a 32-bit time_t's
// gettimeofday does past 2038.
void failClocks(FailingClocks clocks);

// The C library's own monotonic clock in microseconds, whatever
// failClocks() chose. (No timespec: this file's time_t may be the test's
// own, not the library's.)
long long realMonotonicMicroseconds();

}  // namespace boardid::test

#endif  // BOARDID_TESTS_CLOCK_FAULTS_H
