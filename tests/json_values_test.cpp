// SPDX-License-Identifier: Apache-2.0
// The reader that judges the tool's JSON: what it gives back of a valid
// object, and that it refuses what is not one, so that output a strict
// reader would refuse cannot pass the tool's tests.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "json_values.h"

namespace boardid::test {
namespace {

TEST(JsonValues, ListsAnObjectsValuesByPath) {
  const auto values = jsonValues(
      " {\"version\":\"1.0\",\"uid\":{\"value\":\"a\\tb\\\"\\u00e9\\ud83d\\ude00\xc3\xa9\",\"reason\":null,"
      "\"result\":-2},\"platform\":{\"supported\":false,\"n\":1.5e+3}}\r\n");
  ASSERT_TRUE(values.has_value());
  const std::map<std::string, std::string> expected = {
      {"version", "s:312e30"},
      {"uid.value", "s:61096222c3a9f09f9880c3a9"},
      {"uid.reason", "null"},
      {"uid.result", "-2"},
      {"platform.supported", "false"},
      {"platform.n", "1500.0"},
  };
  EXPECT_EQ(*values, expected);
  EXPECT_EQ(jsonValues("{}"), (std::map<std::string, std::string>{}));
}

TEST(JsonValues, RefusesWhatIsNoStrictObject) {
  for (const std::string& text : {
           std::string(""), std::string("[]"), std::string("\"a\""), std::string("1"),
           std::string("{\"a\":1,}"),            // a trailing comma
           std::string("{\"a\":1} x"),           // text after the object
           std::string("{\"a\":1}{}"),           // two objects
           std::string("{\"a\":1,\"a\":2}"),     // a key twice
           std::string("{\"a\":[1]}"),           // an array
           std::string("{'a':1}"),               // not JSON's quotes
           std::string("{\"a\":\"b\tc\"}"),      // a raw control byte
           std::string("{\"a\":\"b", 6),         // a string cut short
           std::string("{\"a\":\"\\x41\"}"),     // no such escape
           std::string("{\"a\":\"\\ud800\"}"),   // a lone high surrogate
           std::string("{\"a\":\"\\udc00\"}"),   // a lone low surrogate
           std::string("{\"a\":\"\\ud800\\u0041\"}"),
           std::string("{\"a\":\"\xff\"}"),      // no UTF-8
           std::string("{\"a\":\"\xc3\"}"),      // a sequence cut short
           std::string("{\"a\":\"\xc0\xaf\"}"),  // overlong
           std::string("{\"a\":\"\xed\xa0\x80\"}"),        // a surrogate in UTF-8
           std::string("{\"a\":\"\xf4\x90\x80\x80\"}"),    // past U+10FFFF
           std::string("{\"a\":01}"), std::string("{\"a\":1.}"), std::string("{\"a\":+1}"),
           std::string("{\"a\":NaN}"), std::string("{\"a\":Infinity}"), std::string("{\"a\":tru}"),
           std::string("{\"a\":1\x0b}"),         // no JSON space
       }) {
    EXPECT_FALSE(jsonValues(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace boardid::test
