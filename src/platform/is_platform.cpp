// SPDX-License-Identifier: Apache-2.0
#include <stdio.h>
#include <string.h>

#include "boardid.h"
#include "platform/cpu_info.h"

extern "C" int isPlatform(void) {
  // Zeroed because a failed read leaves it untouched; the empty name then gives 0 below.
  char name[64] = {};
  boardid::readCpuInfo(name);
  if (strncmp(name, "sun", 3) == 0) {
    return 1;
  }
  printf("unsupported platform, [%s]", name);
  return 0;
}
