// SPDX-License-Identifier: Apache-2.0
// Feeding text to a scanner in pieces: the answer must not depend on where
// a read of the kernel file happens to end.
#ifndef BOARDID_TESTS_CHUNKS_H
#define BOARDID_TESTS_CHUNKS_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace boardid::test {

// 0 stands for the whole text at once; 1023 is one historical read.
constexpr std::size_t kChunkSizes[] = {0, 1, 7, 1023};

// Feeds `text` in pieces of `chunk` bytes until the scanner is done.
template <typename Scanner>
void feedInChunks(Scanner& scanner, std::string_view text, std::size_t chunk) {
  if (chunk == 0) chunk = text.size();
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    const std::size_t size = std::min(chunk, text.size() - at);
    if (scanner.feed(text.data() + at, size)) return;
  }
}

// Deterministic random bytes, for files no kernel would write.
inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 23);
  }
  return bytes;
}

inline std::string dataPath(const std::string& relative) {
  return std::string(BOARDID_TEST_DATA_DIR) + "/" + relative;
}

}  // namespace boardid::test

#endif  // BOARDID_TESTS_CHUNKS_H
