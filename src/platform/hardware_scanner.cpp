// SPDX-License-Identifier: Apache-2.0
#include "platform/hardware_scanner.h"

#include <string.h>

namespace boardid {
namespace {

constexpr char kKey[] = "\nHardware";
constexpr size_t kKeyLength = sizeof kKey - 1;

// The POSIX locale's isspace and tolower, fixed here so that a host's
// setlocale() cannot change the answer. A newline never reaches isSkipped:
// it ends the value first.
constexpr bool isSkipped(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

constexpr unsigned char toLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool HardwareScanner::feed(const char* data, size_t size) {
  if (phase_ == Phase::done) return true;
  // The text is a C string: a NUL byte ends it, whatever follows.
  const auto* nul = static_cast<const char*>(memchr(data, '\0', size));
  const char* const end = nul != nullptr ? nul : data + size;
  const char* at = data;
  while (at < end && phase_ != Phase::done) {
    if (phase_ == Phase::findKey && matched_ == 0) {
      // Most of the file goes by here: look for the key's 'H', which is
      // rare in this file, and check that a newline stands before it.
      const auto* h = static_cast<const char*>(memchr(at, kKey[1], static_cast<size_t>(end - at)));
      if (h == nullptr) break;
      const char before = h > data ? h[-1] : previous_;
      at = h + 1;
      if (before == kKey[0]) matched_ = 2;
      continue;
    }
    step(static_cast<unsigned char>(*at++));
  }
  if (end > data) previous_ = end[-1];
  if (nul != nullptr) phase_ = Phase::done;
  return phase_ == Phase::done;
}

void HardwareScanner::step(unsigned char c) {
  switch (phase_) {
    case Phase::findKey:
      // The key's only newline is its first byte, so a mismatch restarts
      // the match at 1 on a newline and at 0 otherwise.
      if (c == static_cast<unsigned char>(kKey[matched_])) {
        if (++matched_ == kKeyLength) {
          phase_ = Phase::findSeparator;
          matched_ = 0;
        }
      } else {
        matched_ = (c == '\n') ? 1 : 0;
      }
      break;
    case Phase::findSeparator:
      // The first ": " after the key, on this line or a later one.
      if (matched_ == 1 && c == ' ') {
        phase_ = Phase::copyValue;
      } else {
        matched_ = (c == ':') ? 1 : 0;
      }
      break;
    case Phase::copyValue:
      if (c == '\n') {
        phase_ = Phase::done;
      } else if (!isSkipped(c)) {
        name_[length_++] = static_cast<char>(toLower(c));
        if (length_ == kHardwareNameMax) {
          phase_ = Phase::done;
        }
      }
      break;
    case Phase::done:
      break;
  }
}

}  // namespace boardid
