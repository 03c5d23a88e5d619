// SPDX-License-Identifier: Apache-2.0
// Any bytes, in any chunking: the name has at most 31 characters, none of
// them whitespace or A-Z, and is the one the whole text gives, by the
// scanner and by the plain model alike.
#include <cstdlib>
#include <cstring>
#include <string>

#include "chunked_input.h"
#include "platform/hardware_scanner.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const boardid::fuzz::ChunkedInput input(data, size);
  boardid::HardwareScanner chunked;
  input.feed(chunked);
  boardid::HardwareScanner whole;
  input.feedWhole(whole);

  const std::string name = chunked.name();
  if (name.size() > boardid::kHardwareNameMax) std::abort();
  for (const char c : name) {
    if (std::strchr(" \t\n\v\f\r", c) != nullptr || (c >= 'A' && c <= 'Z')) std::abort();
  }
  if (name != whole.name()) std::abort();
  if (name != boardid::test::referenceHardwareName(input.text)) std::abort();
  return 0;
}
