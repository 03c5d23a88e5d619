// SPDX-License-Identifier: Apache-2.0
#include "platform/cpu_info.h"

#include <string.h>

#include "kernel_file.h"
#include "platform/hardware_scanner.h"

namespace boardid {

void readCpuInfo(char* name) {
  HardwareScanner scanner;
  if (readKernelFile("/proc/cpuinfo", scanner) != ReadResult::complete) {
    return;  // a failed read counts as no answer, even after some data
  }
  const char* found = scanner.name();
  memcpy(name, found, strlen(found) + 1);
}

}  // namespace boardid
