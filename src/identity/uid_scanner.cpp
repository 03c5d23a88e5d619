#include "identity/uid_scanner.h"

namespace boardid {
namespace {

constexpr char kKey[] = "uid=";
constexpr std::size_t kKeyLength = sizeof kKey - 1;

}  // namespace

bool UidScanner::feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && phase_ != Phase::done; ++i) {
    if (newlineHeld_) {
      newlineHeld_ = false;  // more follows: the newline is text
      step('\n');
    }
    if (data[i] == '\n') {
      newlineHeld_ = true;
    } else {
      step(data[i]);
    }
  }
  return phase_ == Phase::done;
}

void UidScanner::step(char c) {
  if (c == '\0') {
    phase_ = Phase::done;  // the text is a C string: a NUL byte ends it
    return;
  }
  switch (phase_) {
    case Phase::findKey:
      // No proper prefix of "uid=" is also its suffix, so a mismatch
      // restarts the match at 1 on a 'u' and at 0 otherwise.
      if (c == kKey[matched_]) {
        if (++matched_ == kKeyLength) {
          found_ = true;
          phase_ = Phase::copyValue;
        }
      } else {
        matched_ = (c == kKey[0]) ? 1 : 0;
      }
      break;
    case Phase::copyValue:
      if (c == ' ') {  // only a space ends the value; a tab is part of it
        phase_ = Phase::done;
        break;
      }
      if (c == ';' && !semicolonSeen_) {
        semicolonSeen_ = true;
        semicolonAt_ = length_;
      }
      if (length_ < kValueMax) value_[length_] = c;
      ++length_;
      break;
    case Phase::done:
      break;
  }
}

std::size_t UidScanner::copyLength() const {
  const std::size_t length = lengthBeforeSemicolon() != 0 ? lengthBeforeSemicolon() : length_;
  return length < kValueMax ? length : kValueMax;
}

}  // namespace boardid
