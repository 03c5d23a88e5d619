// SPDX-License-Identifier: Apache-2.0
#include "identity/uid_scanner.h"

#include <string.h>

namespace boardid {
namespace {

constexpr char kKey[] = "uid=";
constexpr size_t kKeyLength = sizeof kKey - 1;

}  // namespace

bool UidScanner::feed(const char* data, size_t size) {
  if (phase_ == Phase::done) return true;
  // The text is a C string: a NUL byte ends it, whatever follows.
  const auto* nul = static_cast<const char*>(memchr(data, '\0', size));
  const char* const end = nul != nullptr ? nul : data + size;
  const char* at = data;
  if (phase_ == Phase::findKey) {
    // The first "uid=" ends at the first '=' with "uid" before it, looked
    // for among the '=' alone; "uid" may have come with the last chunk.
    for (const char* equals = static_cast<const char*>(memchr(at, '=', static_cast<size_t>(end - at)));
         equals != nullptr;
         equals = static_cast<const char*>(memchr(equals + 1, '=', static_cast<size_t>(end - equals - 1)))) {
      if (followsName(equals, data)) {
        found_ = true;
        phase_ = Phase::copyValue;
        at = equals + 1;
        break;
      }
    }
    if (phase_ == Phase::findKey) {
      remember(data, end);
      at = end;
    }
  }
  while (at < end && phase_ != Phase::done) {
    if (newlineHeld_) {
      newlineHeld_ = false;  // more follows: the newline is text
      copy('\n');
      continue;
    }
    const char c = *at++;
    if (c == '\n') {
      newlineHeld_ = true;
    } else {
      copy(c);
    }
  }
  if (nul != nullptr) {
    if (newlineHeld_) copy('\n');  // a NUL byte follows it: not the file's last byte
    newlineHeld_ = false;
    phase_ = Phase::done;
  }
  return phase_ == Phase::done;
}

bool UidScanner::followsName(const char* equals, const char* chunk) const {
  for (size_t k = 1; k < kKeyLength; ++k) {
    const size_t inChunk = static_cast<size_t>(equals - chunk);
    char before = '\0';
    if (k <= inChunk) {
      before = equals[-static_cast<ptrdiff_t>(k)];
    } else if (k - inChunk <= historyLength_) {
      before = history_[sizeof history_ - (k - inChunk)];
    } else {
      return false;  // the text starts closer than that
    }
    if (before != kKey[kKeyLength - 1 - k]) return false;
  }
  return true;
}

void UidScanner::remember(const char* begin, const char* end) {
  for (const char* c = end - begin > 3 ? end - 3 : begin; c < end; ++c) {
    history_[0] = history_[1];
    history_[1] = history_[2];
    history_[2] = *c;
    if (historyLength_ < sizeof history_) ++historyLength_;
  }
}

void UidScanner::copy(char c) {
  if (c == ' ') {  // only a space ends the value; a tab is part of it
    phase_ = Phase::done;
    return;
  }
  if (c == ';' && !semicolonSeen_) {
    semicolonSeen_ = true;
    semicolonAt_ = length_;
  }
  if (length_ < kValueMax) value_[length_] = c;
  ++length_;
}

size_t UidScanner::copyLength() const {
  const size_t length = lengthBeforeSemicolon() != 0 ? lengthBeforeSemicolon() : length_;
  return length < kValueMax ? length : kValueMax;
}

}  // namespace boardid
