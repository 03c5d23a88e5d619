// SPDX-License-Identifier: Apache-2.0
// Reads a kernel text file through a stack buffer, one chunk at a time,
// handing each chunk to a scanner until the scanner has its answer or the
// file ends. This is the only code of the library that touches files.
#ifndef BOARDID_KERNEL_FILE_H
#define BOARDID_KERNEL_FILE_H

#include <errno.h>
#include <stddef.h>

#include <fcntl.h>
#include <unistd.h>

namespace boardid {

enum class ReadResult { complete, openFailed, readFailed };

constexpr size_t kWorkingBufferSize = 1024;

// Scanner: `bool feed(const char* data, size_t size)` returns true once
// it needs no more input. One open and one close per call, on every path.
template <typename Scanner>
ReadResult readKernelFile(const char* path, Scanner& scanner) {
  // O_CLOEXEC: the host may fork and exec on another thread meanwhile.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return ReadResult::openFailed;
  }
  char buffer[kWorkingBufferSize];
  ReadResult result = ReadResult::complete;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      result = ReadResult::readFailed;
      break;
    }
    if (got == 0 || scanner.feed(buffer, static_cast<size_t>(got))) {
      break;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace boardid

#endif  // BOARDID_KERNEL_FILE_H
