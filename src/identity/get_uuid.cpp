// SPDX-License-Identifier: Apache-2.0
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "boardid.h"
#include "identity/gen_uuid.h"
#include "identity/uid_scanner.h"
#include "kernel_file.h"

namespace {

int fallBack(char* out, int result) {
  boardid::genUUIDNow(out);
  printf("getUUID - %d, [%s]", -result, out);
  return result;
}

}  // namespace

extern "C" int getUUID(char* out) {
  boardid::UidScanner scanner;
  switch (boardid::readKernelFile("/proc/cmdline", scanner)) {
    case boardid::ReadResult::openFailed:
      return fallBack(out, BOARDID_GET_UUID_OPEN_FAILED);
    case boardid::ReadResult::readFailed:
      return fallBack(out, BOARDID_GET_UUID_READ_FAILED);
    case boardid::ReadResult::complete:
      break;
  }
  // Without a "uid=" the buffer would keep whatever it held, which the host
  // would take for the identifier: generate one and say so instead.
  if (!scanner.found()) {
    return fallBack(out, BOARDID_GET_UUID_NO_UID);
  }
  const size_t length = scanner.lengthBeforeSemicolon();
  printf("uid len=%d\n", length < INT_MAX ? static_cast<int>(length) : INT_MAX);
  const size_t copied = scanner.copyLength();
  memcpy(out, scanner.value(), copied);
  out[copied] = '\0';
  printf("getUUID 0, [%s]", out);
  return BOARDID_GET_UUID_OK;
}
