// SPDX-License-Identifier: Apache-2.0
// Stands in front of open, read and close, counting the calls on the kernel
// files /proc/cpuinfo and /proc/cmdline, and failing one read of them when
// told to. The executable exports these (ENABLE_EXPORTS), so a dlopen'ed
// library binds to them.
// This file defines read() itself, which the fortified C headers define
// inline: it must see the plain declarations.
#undef _FORTIFY_SOURCE
#include "file_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<long> gOpens{0};
std::atomic<long> gReads{0};
std::atomic<long> gCloses{0};
std::atomic<long> gInheritable{0};
std::atomic<int> gLastDescriptor{-1};

std::atomic<long> gReadsUntilFault{0};  // 0: no fault pending
std::atomic<int> gFaultError{0};

constexpr int kMaxFd = 4096;
std::atomic<bool> gKernelFd[kMaxFd];

bool isKernelFd(int fd) { return fd >= 0 && fd < kMaxFd && gKernelFd[fd].load(); }

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int countedOpen(const char* name, const char* path, int flags, mode_t mode) {
  const int fd = next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
  if (path != nullptr && (std::strcmp(path, "/proc/cpuinfo") == 0 || std::strcmp(path, "/proc/cmdline") == 0)) {
    ++gOpens;
    gLastDescriptor = fd;
    if (fd >= 0 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) ++gInheritable;
    if (fd >= 0 && fd < kMaxFd) gKernelFd[fd] = true;
  }
  return fd;
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// Each stands in for the C library's function of the name it is given
// here, whatever the headers make of the names: with 64-bit file offsets,
// the default of some 32-bit targets, they call open open64. glibc's
// fortified forms, which clang's fortification calls too, are counted alike.
extern "C" {

int countedPlainOpen(const char* path, int flags, ...) __asm__("open");
int countedPlainOpen(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpen("open", path, flags, mode);
}

int countedOpen64(const char* path, int flags, ...) __asm__("open64");
int countedOpen64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpen("open64", path, flags, mode);
}

int countedOpenChecked(const char* path, int flags) __asm__("__open_2");
int countedOpenChecked(const char* path, int flags) { return countedOpen("open", path, flags, 0); }

int countedOpen64Checked(const char* path, int flags) __asm__("__open64_2");
int countedOpen64Checked(const char* path, int flags) { return countedOpen("open64", path, flags, 0); }

ssize_t countedRead(int fd, void* buffer, std::size_t size) __asm__("read");
ssize_t countedRead(int fd, void* buffer, std::size_t size) {
  if (isKernelFd(fd)) {
    ++gReads;
    if (gReadsUntilFault.load() > 0 && --gReadsUntilFault == 0) {
      errno = gFaultError.load();
      return -1;
    }
  }
  static const auto real = next<ssize_t (*)(int, void*, std::size_t)>("read");
  return real(fd, buffer, size);
}

ssize_t countedReadChecked(int fd, void* buffer, std::size_t size, std::size_t bufferSize) __asm__("__read_chk");
ssize_t countedReadChecked(int fd, void* buffer, std::size_t size, std::size_t bufferSize) {
  if (size > bufferSize) std::abort();
  return countedRead(fd, buffer, size);
}

int countedClose(int fd) __asm__("close");
int countedClose(int fd) {
  if (fd >= 0 && fd < kMaxFd && gKernelFd[fd].exchange(false)) ++gCloses;
  static const auto real = next<int (*)(int)>("close");
  return real(fd);
}

}  // extern "C"

namespace boardid::test {

void resetFileCounts() {
  gOpens = 0;
  gReads = 0;
  gCloses = 0;
  gInheritable = 0;
  gLastDescriptor = -1;
}

FileCounts fileCounts() {
  return {gOpens.load(), gReads.load(), gCloses.load(), gInheritable.load(), gLastDescriptor.load()};
}

void failKernelRead(long nth, int error) {
  gFaultError = error;
  gReadsUntilFault = nth;
}

}  // namespace boardid::test
