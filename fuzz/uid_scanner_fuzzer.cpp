// SPDX-License-Identifier: Apache-2.0
// Any bytes, in any chunking: the identifier has at most 63 characters and
// no space or NUL, and is the one the whole text gives, by the scanner and
// by the plain model alike.
#include <cstdlib>
#include <string>

#include "chunked_input.h"
#include "identity/uid_scanner.h"
#include "reference.h"

namespace {

struct Answer {
  bool found;
  std::size_t lengthMessage;
  std::string value;

  bool operator!=(const Answer& o) const {
    return found != o.found || lengthMessage != o.lengthMessage || value != o.value;
  }
};

Answer answerOf(const boardid::UidScanner& scanner) {
  if (!scanner.found()) return {false, 0, {}};
  return {true, scanner.lengthBeforeSemicolon(), std::string(scanner.value(), scanner.copyLength())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const boardid::fuzz::ChunkedInput input(data, size);
  boardid::UidScanner chunked;
  input.feed(chunked);
  boardid::UidScanner whole;
  input.feedWhole(whole);

  const Answer answer = answerOf(chunked);
  if (answer.value.size() > boardid::UidScanner::kValueMax) std::abort();
  if (answer.value.find_first_of(std::string(" \0", 2)) != std::string::npos) std::abort();
  if (answer != answerOf(whole)) std::abort();
  const boardid::test::ReferenceUid model = boardid::test::referenceUid(input.text);
  if (answer != Answer{model.found, model.lengthMessage, model.value}) std::abort();
  return 0;
}
