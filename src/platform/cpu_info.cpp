#include "platform/cpu_info.h"

#include <cstring>

#include "kernel_file.h"
#include "platform/hardware_scanner.h"

namespace boardid {

void readCpuInfo(char* name) {
  HardwareScanner scanner;
  if (readKernelFile("/proc/cpuinfo", scanner) != ReadResult::complete) {
    return;  // a failed read counts as no answer, even after some data
  }
  const char* found = scanner.name();
  std::memcpy(name, found, std::strlen(found) + 1);
}

}  // namespace boardid
