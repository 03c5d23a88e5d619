// SPDX-License-Identifier: Apache-2.0
// Finds the first "uid=" of kernel command-line text and keeps its value.
// Pure: it sees bytes, never files, and gives the same answer however the
// text is split into chunks.
#ifndef BOARDID_UID_SCANNER_H
#define BOARDID_UID_SCANNER_H

#include <stddef.h>

#include "boardid.h"

namespace boardid {

class UidScanner {
 public:
  // The longest value kept: the identifier buffer less its NUL.
  static constexpr size_t kValueMax = BOARDID_UUID_SIZE - 1;

  // Consumes the next chunk; returns true once the value is complete (a
  // space, or a NUL byte ending the text), after which input is ignored.
  // A newline that ends the file is not part of the text, so a newline is
  // held back until more input shows it is not the last byte.
  bool feed(const char* data, size_t size);

  // Whether the text holds "uid=" at all (as a plain substring).
  bool found() const { return found_; }

  // Characters between the "=" and the value's first ";": 0 when there is
  // no ";" or it stands right after the "=".
  size_t lengthBeforeSemicolon() const { return semicolonSeen_ ? semicolonAt_ : 0; }

  // What goes into the caller's buffer: the value up to its first ";" (the
  // whole value when that length is 0), at most kValueMax characters.
  size_t copyLength() const;
  const char* value() const { return value_; }

 private:
  enum class Phase { findKey, copyValue, done };

  // Whether "uid" stands right before this '=' of the chunk, in it or in
  // the bytes remembered from earlier chunks.
  bool followsName(const char* equals, const char* chunk) const;
  void remember(const char* begin, const char* end);
  void copy(char c);

  Phase phase_ = Phase::findKey;
  char history_[3] = {};  // the text's last bytes before this chunk
  size_t historyLength_ = 0;
  bool found_ = false;
  bool newlineHeld_ = false;
  bool semicolonSeen_ = false;
  size_t semicolonAt_ = 0;
  size_t length_ = 0;  // the value's full length, beyond what is kept too
  char value_[kValueMax] = {};
};

}  // namespace boardid

#endif  // BOARDID_UID_SCANNER_H
