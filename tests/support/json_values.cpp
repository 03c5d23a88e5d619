// SPDX-License-Identifier: Apache-2.0
#include "json_values.h"

#include <cstdint>
#include <set>

namespace boardid::test {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool document(std::map<std::string, std::string>& values) {
    space();
    if (!object("", values)) return false;
    space();
    return at_ == text_.size();
  }

 private:
  int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }

  bool take(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }

  void space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++at_;
  }

  bool object(const std::string& path, std::map<std::string, std::string>& values) {
    if (!take('{')) return false;
    space();
    if (take('}')) return true;
    for (;;) {
      std::string key;
      space();
      if (!string(key) || (space(), !take(':'))) return false;
      const std::string name = path.empty() ? key : path + "." + key;
      if (!seen_.insert(name).second) return false;
      space();
      if (!value(name, values)) return false;
      space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool value(const std::string& path, std::map<std::string, std::string>& values) {
    const int c = peek();
    if (c == '{') return object(path, values);
    if (c == '"') {
      std::string bytes;
      if (!string(bytes)) return false;
      static const char digits[] = "0123456789abcdef";
      std::string hex = "s:";
      for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        hex += {digits[b >> 4], digits[b & 15]};
      }
      values[path] = hex;
      return true;
    }
    for (const char* word : {"true", "false", "null"}) {
      if (text_.compare(at_, std::char_traits<char>::length(word), word) == 0) {
        at_ += std::char_traits<char>::length(word);
        values[path] = word;
        return true;
      }
    }
    const std::size_t start = at_;
    if (!number()) return false;
    values[path] = text_.substr(start, at_ - start);
    return true;
  }

  bool digits() {
    const std::size_t start = at_;
    while (peek() >= '0' && peek() <= '9') ++at_;
    return at_ > start;
  }

  bool number() {
    take('-');
    if (!take('0') && !(peek() >= '1' && peek() <= '9' && digits())) return false;
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4(std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = peek();
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      unit = unit << 4 | static_cast<std::uint32_t>(digit);
      ++at_;
    }
    return true;
  }

  static void utf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    } else if (code < 0x10000) {
      out += {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
              static_cast<char>(0x80 | (code & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
              static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    }
  }

  // One well-formed UTF-8 sequence of more than one byte, copied.
  bool sequence(std::string& out) {
    const int lead = peek();
    int length = 0;
    std::uint32_t code = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = static_cast<std::uint32_t>(lead & 0x1F), least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = static_cast<std::uint32_t>(lead & 0x0F), least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = static_cast<std::uint32_t>(lead & 0x07), least = 0x10000;
    } else {
      return false;
    }
    const std::size_t start = at_++;
    for (int i = 1; i < length; ++i) {
      const int c = peek();
      if ((c & 0xC0) != 0x80) return false;
      code = code << 6 | static_cast<std::uint32_t>(c & 0x3F);
      ++at_;
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    out.append(text_, start, at_ - start);
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      const int c = peek();
      if (c < 0x20) return false;  // the end of the text, or a control byte
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c >= 0x80) {
        if (!sequence(out)) return false;
        continue;
      }
      ++at_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const int e = peek();
      ++at_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t unit = 0, low = 0;
          if (!hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          utf8(unit, out);
          break;
        }
        default: return false;
      }
    }
  }

  const std::string& text_;
  std::size_t at_ = 0;
  std::set<std::string> seen_;
};

}  // namespace

std::optional<std::map<std::string, std::string>> jsonValues(const std::string& text) {
  std::map<std::string, std::string> values;
  if (!Reader(text).document(values)) return std::nullopt;
  return values;
}

}  // namespace boardid::test
