// SPDX-License-Identifier: Apache-2.0
#ifndef BOARDID_CPU_INFO_H
#define BOARDID_CPU_INFO_H

namespace boardid {

// Stores the normalised Hardware name of /proc/cpuinfo in `name` (at least
// 32 bytes, handed over zeroed). Leaves it untouched when the file cannot be
// opened or read, or has no Hardware line followed by ": ".
void readCpuInfo(char* name);

}  // namespace boardid

#endif  // BOARDID_CPU_INFO_H
