// SPDX-License-Identifier: Apache-2.0
// Finds the Hardware line of /proc/cpuinfo text and normalises its value.
// Pure: it sees bytes, never files, and gives the same answer however the
// text is split into chunks.
#ifndef BOARDID_HARDWARE_SCANNER_H
#define BOARDID_HARDWARE_SCANNER_H

#include <stddef.h>

namespace boardid {

// The longest normalised name; a name buffer holds it and its NUL.
constexpr size_t kHardwareNameMax = 31;

class HardwareScanner {
 public:
  // Consumes the next chunk; returns true once the name is complete (or the
  // text ended at a NUL byte), after which further input is ignored.
  bool feed(const char* data, size_t size);

  // The normalised name, NUL-terminated: empty when the text had no
  // "\nHardware" followed somewhere by ": ".
  const char* name() const { return name_; }

 private:
  enum class Phase { findKey, findSeparator, copyValue, done };

  void step(unsigned char c);

  Phase phase_ = Phase::findKey;
  size_t matched_ = 0;  // bytes of the current pattern matched so far
  char previous_ = '\0';     // the text's last byte before this chunk
  size_t length_ = 0;   // characters stored in name_
  char name_[kHardwareNameMax + 1] = {};
};

}  // namespace boardid

#endif  // BOARDID_HARDWARE_SCANNER_H
