/* SPDX-License-Identifier: Apache-2.0 */
/* An exclusive store without its retry, for the check that sees one
 * (check_exclusive_stores.py): the count is lost where another core's
 * store comes between the load and the store. 64-bit ARM only. */
unsigned long boardid_unretried_count(unsigned long *count);

unsigned long boardid_unretried_count(unsigned long *count) {
  unsigned long before = 0, after = 0;
  unsigned int lost = 0;
  __asm__ __volatile__(
      "ldxr %0, [%3]\n"
      "add %1, %0, #1\n"
      "stxr %w2, %1, [%3]"
      : "=&r"(before), "=&r"(after), "=&r"(lost)
      : "r"(count)
      : "memory");
  return before;
}
