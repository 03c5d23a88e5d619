// SPDX-License-Identifier: Apache-2.0
// Feeding text to a scanner in pieces: the answer must not depend on where
// a read of the kernel file happens to end.
#ifndef BOARDID_TESTS_CHUNKS_H
#define BOARDID_TESTS_CHUNKS_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace boardid::test {

// 0 stands for the whole text at once; 1023 is one historical read.
constexpr std::size_t kChunkSizes[] = {0, 1, 7, 1023};

// What a scanner would see if it read outside its chunk: every chunk is
// handed over in a buffer of its own, between copies of one of these, so a
// byte read before or after the chunk is never the text's own. Bytes that
// belong to no key, and bytes that would complete one: the newline before
// "Hardware", "uid" before its '='.
constexpr std::string_view kForeignBytes[] = {"\xA5\xA5\xA5\xA5", "\n\n\n\n", "=uid"};

// Feeds one chunk from a buffer of its own; returns the scanner's answer.
template <typename Scanner>
bool feedAlone(Scanner& scanner, std::string_view chunk, std::string_view foreign) {
  std::string buffer;
  buffer.reserve(chunk.size() + 2 * foreign.size());
  buffer.append(foreign).append(chunk).append(foreign);
  return scanner.feed(buffer.data() + foreign.size(), chunk.size());
}

// Feeds `text` in pieces of `chunk` bytes until the scanner is done.
template <typename Scanner>
void feedInChunks(Scanner& scanner, std::string_view text, std::size_t chunk, std::string_view foreign) {
  if (chunk == 0) chunk = text.size();
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    if (feedAlone(scanner, text.substr(at, chunk), foreign)) return;
  }
}

// Feeds `text` as two chunks, split before byte `split`.
template <typename Scanner>
void feedSplit(Scanner& scanner, std::string_view text, std::size_t split, std::string_view foreign) {
  if (!feedAlone(scanner, text.substr(0, split), foreign)) feedAlone(scanner, text.substr(split), foreign);
}

// Runs `use` on a scanner made in memory that held other bytes before, so
// that a scanner reading what it never wrote (past the end of its name, say)
// shows it. Default-initialised: padding and unset members keep the bytes.
template <typename Scanner, typename Use>
auto withScannerInDirtyMemory(Use use) {
  alignas(Scanner) unsigned char storage[sizeof(Scanner)];
  std::memset(storage, 0xA5, sizeof storage);
  Scanner* scanner = new (storage) Scanner;
  auto result = use(*scanner);
  scanner->~Scanner();
  return result;
}

}  // namespace boardid::test

#endif  // BOARDID_TESTS_CHUNKS_H
