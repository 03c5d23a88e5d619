// Stands in front of the C library's allocator and of open/close, counting
// what libboardid asks for. The executable exports these (ENABLE_EXPORTS), so
// the dlopen'ed library binds to them. glibc only: the allocator forwards to
// its __libc_* entry points.
#include "interpose.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>

extern "C" {
// Each replacement counts a call and passes it on, the allocator to the entry points declared
// here, open and close to the next definition that dlsym finds. Opens and closes are tied together
// by a table of flags, one per descriptor, so that only closes of kernel files count. A test calls
// resetCounts, runs the code it measures and then reads counts; the counters are shared by the
// whole process, so other threads add to them too.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// Constant initialization matters here: malloc can run before any dynamic initializer, and a later
// one would wipe its counts.
std::atomic<long> gAllocations{0};
std::atomic<long> gKernelOpens{0};
std::atomic<long> gKernelCloses{0};

constexpr int kMaxFd = 4096;
std::atomic<bool> gKernelFd[kMaxFd];

bool isKernelFile(const char* path) {
  return path != nullptr && (std::strcmp(path, "/proc/cpuinfo") == 0 || std::strcmp(path, "/proc/cmdline") == 0);
}

using OpenFunction = int (*)(const char*, int, ...);
using CloseFunction = int (*)(int);

int countedOpen(const char* name, const char* path, int flags, mode_t mode) {
  auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
  const int fd = real(path, flags, mode);
  if (isKernelFile(path)) {
    // Counts the attempt even when it fails; only a successful open marks its descriptor.
    ++gKernelOpens;
    if (fd >= 0 && fd < kMaxFd) gKernelFd[fd] = true;
  }
  return fd;
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  ++gAllocations;
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  ++gAllocations;
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  ++gAllocations;
  return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  ++gAllocations;
  return __libc_memalign(alignment, size);
}

// Counted once, inside memalign.
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
  *pointer = memalign(alignment, size);
  return *pointer != nullptr ? 0 : ENOMEM;
}

// Not counted, but replaced along with the others so that memory returns to the allocator it came
// from.
void free(void* pointer) { __libc_free(pointer); }

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpen("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpen("open64", path, flags, mode);
}

int close(int fd) {
  // Clears the flag before the real close, since afterwards another thread could be given the same
  // number. With 5 marked, the first close(5) counts and a second does not.
  if (fd >= 0 && fd < kMaxFd && gKernelFd[fd].exchange(false)) ++gKernelCloses;
  static const auto real = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
  return real(fd);
}

}  // extern "C"

namespace boardid::test {

// Leaves the descriptor flags alone, so a kernel file opened earlier still counts when it is
// closed after the reset.
void resetCounts() {
  gAllocations = 0;
  gKernelOpens = 0;
  gKernelCloses = 0;
}

Counts counts() { return {gAllocations.load(), gKernelOpens.load(), gKernelCloses.load()}; }

}  // namespace boardid::test
