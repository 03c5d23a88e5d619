// SPDX-License-Identifier: Apache-2.0
// JSON read strictly, by nlohmann's reader, as the tests judge the tool's
// output: one object, its values listed by their path ("uid.value"), a
// string as "s:" and the hex of its UTF-8 bytes ("s:6162"), anything else
// as the reader writes it again ("true", "-1", "null").
#ifndef BOARDID_TESTS_JSON_VALUES_H
#define BOARDID_TESTS_JSON_VALUES_H

#include <map>
#include <optional>
#include <string>

namespace boardid::test {

// Nothing where the text is not one JSON object (RFC 8259) of well-formed
// UTF-8, or where it holds what the tool never writes and a reader may
// take either way: a key twice in one object, a string with a lone
// surrogate, an array.
std::optional<std::map<std::string, std::string>> jsonValues(const std::string& text);

}  // namespace boardid::test

#endif  // BOARDID_TESTS_JSON_VALUES_H
