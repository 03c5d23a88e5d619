// SPDX-License-Identifier: Apache-2.0
// A private mount namespace whose /proc is a tmpfs: every entry but cpuinfo
// and cmdline is a link to the real procfs, so fixtures can stand in for
// those two while /proc/self and the rest still work. Used by the tests'
// sandbox and by the benchmarks.
#ifndef BOARDID_TESTS_PROC_NAMESPACE_H
#define BOARDID_TESTS_PROC_NAMESPACE_H

#include <string>
#include <string_view>

namespace boardid::test {

enum class ProcSetup {
  done,
  unavailable,  // this machine allows no such namespace
  failed,       // the namespace was made, /proc could not be laid out
};

// Enters a new mount namespace (inside a new user namespace when not root)
// and covers /proc with a tmpfs. The real procfs stays reachable at
// /proc/.kernel: bound to `realProc`, an existing empty directory, then
// moved there, and `realProc` removed; in a chroot whose root is no mount
// point, a procfs of its own is mounted there instead. `realProc` is set
// to /proc/.kernel. `why` says what failed.
ProcSetup enterProcNamespace(std::string& realProc, std::string& why);

// Writes a file under /proc of the namespace, replacing what stood there.
bool writeProcFile(const std::string& name, const std::string& content);

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
bool writeWhole(int fd, std::string_view bytes);

}  // namespace boardid::test

#endif  // BOARDID_TESTS_PROC_NAMESPACE_H
