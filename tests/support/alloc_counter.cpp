// SPDX-License-Identifier: Apache-2.0
// Stands in front of the C library's allocator, counting what libboardid
// asks of it. The executable exports these (ENABLE_EXPORTS), so a dlopen'ed
// library binds to them too. glibc only: they forward to its __libc_* entry
// points.
#include "alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<long> gAllocations{0};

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

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
  *pointer = memalign(alignment, size);
  return *pointer != nullptr ? 0 : ENOMEM;
}

void free(void* pointer) { __libc_free(pointer); }

}  // extern "C"

namespace boardid::test {

void resetAllocations() { gAllocations = 0; }
long allocations() { return gAllocations.load(); }

}  // namespace boardid::test
