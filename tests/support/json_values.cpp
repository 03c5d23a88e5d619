// SPDX-License-Identifier: Apache-2.0
#include "json_values.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace boardid::test {
namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    text += {digits[c >> 4], digits[c & 0xF]};
  }
  return text;
}

// The values of an object by their paths; false where it holds an array,
// which the tool never writes.
bool flatten(const nlohmann::json& object, const std::string& path, std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : object.items()) {
    const std::string at = path.empty() ? key : path + "." + key;
    if (value.is_object()) {
      if (!flatten(value, at, values)) return false;
    } else if (value.is_array()) {
      return false;
    } else if (value.is_string()) {
      values[at] = "s:" + hex(value.get<std::string>());
    } else {
      values[at] = value.dump();
    }
  }
  return true;
}

}  // namespace

// nlohmann's reader, strict as RFC 8259 is: it refuses ill-formed UTF-8,
// lone surrogates and raw control bytes; a key twice in one object, which
// it would take as the last, is seen as its keys come.
std::optional<std::map<std::string, std::string>> jsonValues(const std::string& text) {
  std::vector<std::set<std::string>> keys;  // of each object open
  bool repeated = false;
  const auto seeKeys = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == nlohmann::json::parse_event_t::object_end) {
      keys.pop_back();
    } else if (event == nlohmann::json::parse_event_t::key && !keys.back().insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  const nlohmann::json document = nlohmann::json::parse(text, seeKeys, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object() || repeated) return std::nullopt;
  std::map<std::string, std::string> values;
  if (!flatten(document, "", values)) return std::nullopt;
  return values;
}

}  // namespace boardid::test
