#include "platform/hardware_scanner.h"

namespace boardid {
namespace {

constexpr char kKey[] = "\nHardware";
constexpr std::size_t kKeyLength = sizeof kKey - 1;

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

bool HardwareScanner::feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && phase_ != Phase::done; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '\0') {
      // The text is a C string: a NUL byte ends it, whatever follows.
      phase_ = Phase::done;
      break;
    }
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
  return phase_ == Phase::done;
}

}  // namespace boardid
