// SPDX-License-Identifier: Apache-2.0
// An independent model of the POSIX 48-bit generator behind srand48 and
// lrand48, to tell which identifiers genUUID can give. It is C++ because
// the tests that use it judge inside their process, a million seeds at a
// time and states the hand-back leaves; rules.py's model serves the judges
// outside a process, and tests/cases_test.cpp holds the two to the same
// identifiers and states.
#ifndef BOARDID_TESTS_UUID_MODEL_H
#define BOARDID_TESTS_UUID_MODEL_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace boardid::test {

class Rand48Model {
 public:
  // srand48: the seed's low 32 bits above 0x330E.
  explicit Rand48Model(long seed)
      : state_((static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed)) << 16) | 0x330E) {}

  // The generator where seed48 or lcong48 put it: any 48-bit state.
  static Rand48Model atState(std::uint64_t state) {
    Rand48Model model(0);
    model.state_ = state & ((1ull << 48) - 1);
    return model;
  }

  // lrand48: X' = (0x5DEECE66D * X + 0xB) mod 2^48, result X' >> 17.
  long next() {
    state_ = (kMultiplier * state_ + 0xB) & kMask;
    return static_cast<long>(state_ >> 17);
  }

  // One step back: X = (X' - 0xB) / 0x5DEECE66D mod 2^48 (the multiplier
  // is odd, so it has an inverse).
  void previous() {
    std::uint64_t inverse = kMultiplier;  // Newton's iteration, 6 bits more each step
    for (int i = 0; i < 6; ++i) inverse *= 2 - kMultiplier * inverse;
    state_ = ((state_ - 0xB) * inverse) & kMask;
  }

  std::uint64_t state() const { return state_; }

 private:
  static constexpr std::uint64_t kMultiplier = 0x5DEECE66Dull;
  static constexpr std::uint64_t kMask = (1ull << 48) - 1;
  std::uint64_t state_;
};

constexpr long kSeedCount = 1000000;  // one per microseconds value

// The identifier of the generator's next 16 draws, as 64 bits, the first
// digit highest.
inline std::uint64_t nextUUIDBits(Rand48Model& generator) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits = (bits << 4) | static_cast<std::uint64_t>(generator.next() >> 27);
  return bits;
}

inline std::uint64_t modelUUIDBits(long seed) {
  Rand48Model generator(seed);
  return nextUUIDBits(generator);
}

inline std::string uuidText(std::uint64_t bits) {
  static const char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, bits >>= 4) text[static_cast<std::size_t>(i)] = digits[bits & 0xF];
  return text;
}

inline std::string modelUUID(long seed) { return uuidText(modelUUIDBits(seed)); }

// Parses 16 lower-case hex digits; false for anything else.
inline bool uuidBits(const char* text, std::uint64_t& bits) {
  bits = 0;
  for (int i = 0; i < 16; ++i) {
    const char c = text[i];
    const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    bits = (bits << 4) | static_cast<std::uint64_t>(digit);
  }
  return text[16] == '\0';
}

// Every identifier a seed of 0..999,999 gives, sorted for lookup.
inline const std::vector<std::uint64_t>& allModelUUIDs() {
  static const std::vector<std::uint64_t> all = [] {
    std::vector<std::uint64_t> bits(kSeedCount);
    for (long seed = 0; seed < kSeedCount; ++seed) bits[static_cast<std::size_t>(seed)] = modelUUIDBits(seed);
    std::sort(bits.begin(), bits.end());
    return bits;
  }();
  return all;
}

inline bool modelCanGive(const char* text) {
  std::uint64_t bits = 0;
  return uuidBits(text, bits) && std::binary_search(allModelUUIDs().begin(), allModelUUIDs().end(), bits);
}

}  // namespace boardid::test

#endif  // BOARDID_TESTS_UUID_MODEL_H
