// SPDX-License-Identifier: Apache-2.0
// The rules written the plain way, over the whole text at once with the C
// string functions and <cctype> of the "C" locale: an independent model the
// chunked scanners are compared with. It is C++ because the fuzz targets
// judge inside their process, millions of inputs a run; rules.py states the
// same rules for the case table, and tests/cases_test.cpp holds this model
// to every case's answer there.
#ifndef BOARDID_TESTS_REFERENCE_H
#define BOARDID_TESTS_REFERENCE_H

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace boardid::test {

inline std::string referenceHardwareName(std::string_view bytes) {
  const std::string text(bytes);  // c_str(): the text ends at its first NUL
  const char* key = std::strstr(text.c_str(), "\nHardware");
  if (key == nullptr) return "";
  const char* separator = std::strstr(key, ": ");
  if (separator == nullptr) return "";
  std::string name;
  for (const char* c = separator + 2; *c != '\0' && *c != '\n' && name.size() < 31; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (std::isspace(u)) continue;
    name += static_cast<char>(std::tolower(u));
  }
  return name;
}

struct ReferenceUid {
  bool found = false;
  std::size_t lengthMessage = 0;
  std::string value;  // as copied into a 64-byte buffer
};

inline ReferenceUid referenceUid(std::string_view bytes) {
  std::string text(bytes);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  text = text.c_str();
  ReferenceUid uid;
  const std::size_t at = text.find("uid=");
  if (at == std::string::npos) return uid;
  uid.found = true;
  const std::size_t end = text.find(' ', at);
  const std::string value = text.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
  const std::size_t semicolon = value.find(';');
  uid.lengthMessage = semicolon == std::string::npos ? 0 : semicolon;
  uid.value = value.substr(0, uid.lengthMessage != 0 ? uid.lengthMessage : value.size()).substr(0, 63);
  return uid;
}

}  // namespace boardid::test

#endif  // BOARDID_TESTS_REFERENCE_H
