/*
 * These tests pin the exact text that the JSON writer puts out and the input that the parser
 * refuses. The writer cases compare whole strings, so a change in escaping, member order or number
 * form shows up as a failed comparison. The parser cases check that refusals carry the sentinel
 * and that the depth limit falls exactly where it is set.
 */
#include "base/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlo::json {
namespace {

TEST(JSONWriter, Escaping) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\nbreak\ttab\\", R"("line\nbreak\ttab\\")"},
      {std::string_view("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate half
      {"\xc3\xa8\xe2\x82\xac", "\"\xc3\xa8\xe2\x82\xac\""},
      // Plain runs meeting escapes and multi-byte characters on both sides.
      {"ab\"cd\xc3\xa8" "ef\x7f<g", "\"ab\\\"cd\xc3\xa8" "ef\x7f\\u003cg\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteString(c.in), c.want) << c.want;
}

TEST(JSONWriter, StructureOrderAndSorting) {
  Writer w;
  // The minimum is written as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit literal. Both extremes would be rounded if they passed through a double.
  w.BeginObject().Key("b").Int(-9223372036854775807 - 1).Key("a").BeginArray().Bool(true).Null()
      .Uint(18446744073709551615u).EndArray().Key("c").BeginObject().EndObject().EndObject();
  EXPECT_EQ(w.str(), R"({"b":-9223372036854775808,"a":[true,null,18446744073709551615],"c":{}})");

  auto v = nlohmann::ordered_json::parse(R"({"z":1,"a":{"y":[1.5,2],"b":"x"}})");
  EXPECT_EQ(Encode(v), R"({"z":1,"a":{"y":[1.5,2],"b":"x"}})");
  // Sorting reaches the nested object as well, while the array keeps its order.
  EXPECT_EQ(Encode(v, true), R"({"a":{"b":"x","y":[1.5,2]},"z":1})");
}

TEST(JSONWriter, Doubles) {
  struct Case {
    double in;
    std::string_view want;
  };
  // The pairs sit on both sides of each switch to exponent form. 1e-7 also shows that the exponent
  // is not padded to two digits, as printf would do.
  const Case cases[] = {{0.1, "0.1"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"},
                        {1e-7, "1e-7"}, {0.000001, "0.000001"}, {-2.5, "-2.5"}, {3, "3"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDouble(c.in), c.want) << c.want;
}

TEST(JSONParse, StrictAndBounded) {
  EXPECT_EQ(Parse(R"( {"a":[1,2]} )")["a"][1], 2);
  const std::string_view bad[] = {"", "{", R"({"a":1} x)", "[1,]", "{'a':1}", "01"};
  for (auto text : bad) {
    try {
      Parse(text);
      // Reached only if Parse returns; an exception of another type escapes the handler and fails
      // the test too.
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrInvalidJSON)) << text;
    }
  }
  std::string deep(100, '[');
  deep += std::string(100, ']');
  EXPECT_THROW(Parse(deep), Error);
  EXPECT_NO_THROW(Parse(deep, {.max_depth = 200}));
  // The default limit is inclusive: 64 levels pass and 65 fail.
  EXPECT_NO_THROW(Parse(std::string(64, '[') + std::string(64, ']')));
  EXPECT_THROW(Parse(std::string(65, '[') + std::string(65, ']')), Error);
  // The bound counts levels of nesting, not brackets inside strings.
  EXPECT_NO_THROW(Parse(R"([[["[[[[", "\"[[[["]]])", {.max_depth = 3}));
  // Four real levels exceed the limit of 3; the escaped quote does not end the string.
  EXPECT_THROW(Parse(R"([[[["\"]]]]"]]]])", {.max_depth = 3}), Error);
}

}  // namespace
}  // namespace vorlo::json
