/* SPDX-License-Identifier: Apache-2.0 */
/* A private /proc for the tests and the benchmarks: fixture files stand in
 * for the kernel's /proc/cpuinfo and /proc/cmdline, every other entry is
 * linked to the real procfs (the C library, sanitizers and emulators still
 * find /proc/self there). Plain C, for the C host too; C++ callers get the
 * same in their terms below. */
#ifndef BOARDID_TESTS_PROC_NAMESPACE_H
#define BOARDID_TESTS_PROC_NAMESPACE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum boardid_proc_setup {
  BOARDID_PROC_DONE,
  BOARDID_PROC_UNAVAILABLE, /* this machine allows no such namespace */
  BOARDID_PROC_FAILED,      /* the namespace was made, /proc could not be laid out */
};

/* Enters a new mount namespace (inside a new user namespace when not root)
 * and covers /proc with a tmpfs. The real procfs stays reachable at
 * /proc/.kernel: bound to `realProc`, an existing empty directory, then
 * moved there, and `realProc` removed; in a chroot whose root is no mount
 * point, a procfs of its own is mounted there instead. `why` says what
 * failed. */
enum boardid_proc_setup boardid_enter_proc_namespace(const char *realProc, char *why, size_t whySize);

/* Writes a file under /proc of the namespace, replacing what stood there.
 * Returns 1 on success. */
int boardid_write_proc_file(const char *name, const void *content, size_t size);

/* Writes all of `bytes` to `fd`, retrying short and interrupted writes.
 * Returns 1 on success. */
int boardid_write_whole(int fd, const void *bytes, size_t size);

#ifdef __cplusplus
}

#include <string>
#include <string_view>

namespace boardid::test {

enum class ProcSetup { done, unavailable, failed };

// As boardid_enter_proc_namespace; `realProc` becomes /proc/.kernel.
inline ProcSetup enterProcNamespace(std::string& realProc, std::string& why) {
  char text[512] = "";
  const auto setup = static_cast<ProcSetup>(boardid_enter_proc_namespace(realProc.c_str(), text, sizeof text));
  realProc = "/proc/.kernel";
  why = text;
  return setup;
}

inline bool writeProcFile(const std::string& name, const std::string& content) {
  return boardid_write_proc_file(name.c_str(), content.data(), content.size()) != 0;
}

inline bool writeWhole(int fd, std::string_view bytes) { return boardid_write_whole(fd, bytes.data(), bytes.size()) != 0; }

}  // namespace boardid::test

#endif

#endif /* BOARDID_TESTS_PROC_NAMESPACE_H */
