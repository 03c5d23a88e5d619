// SPDX-License-Identifier: Apache-2.0
// Splits a fuzz input into chunk sizes and text: the first four bytes give
// the sizes of the chunks, used in turn, and the rest is the file's text.
#ifndef BOARDID_FUZZ_CHUNKED_INPUT_H
#define BOARDID_FUZZ_CHUNKED_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace boardid::fuzz {

struct ChunkedInput {
  std::size_t sizes[4] = {1, 1, 1, 1};
  std::string_view text;

  ChunkedInput(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    for (; i < 4 && i < size; ++i) {
      // 1 to 64 bytes, or a whole historical read now and then.
      sizes[i] = data[i] == 0xFF ? 1023 : 1 + data[i] % 64;
    }
    text = std::string_view(reinterpret_cast<const char*>(data) + i, size - i);
  }

  // Feeds the text in the input's own chunk sizes until the scanner is done.
  template <typename Scanner>
  void feed(Scanner& scanner) const {
    std::size_t at = 0;
    for (std::size_t n = 0; at < text.size(); ++n) {
      const std::size_t size = sizes[n % 4] < text.size() - at ? sizes[n % 4] : text.size() - at;
      if (feedAlone(scanner, text.substr(at, size))) return;
      at += size;
    }
  }

  // Feeds the text at once.
  template <typename Scanner>
  void feedWhole(Scanner& scanner) const {
    feedAlone(scanner, text);
  }

 private:
  // Every chunk in a heap block of exactly its size, so that a read past
  // either end of it is an error AddressSanitizer reports.
  template <typename Scanner>
  static bool feedAlone(Scanner& scanner, std::string_view chunk) {
    const std::unique_ptr<char[]> copy(new char[chunk.size()]);
    std::memcpy(copy.get(), chunk.data(), chunk.size());
    return scanner.feed(copy.get(), chunk.size());
  }
};

}  // namespace boardid::fuzz

#endif  // BOARDID_FUZZ_CHUNKED_INPUT_H
