/*
 * Pins the accepted and refused inputs of the yard helpers, mostly through tables of cases run in
 * a loop. Formula values are made by the real record decoder in YardRaw and then read by
 * YardValueOf, so the tests cover the text form that handlers meet. The version tests write to a
 * recorder and compare its status, because those helpers answer the request themselves.
 * Conversions back to the API are checked as encoded JSON, which also shows the members that are
 * left out.
 */
#include "http/admin/yard_helpers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "http/api/codec.h"
#include "http/server/recorder.h"

namespace vorlo::http::admin {
namespace {

namespace price = yardquote::price;

// A formula value as the record decoder leaves it: the compact encoding of the JSON value.
api::RawJSON YardRaw(std::string_view json_text) {
  // Wrapping the value in a one-variable body sends it through the test case decoder. Text that
  // the decoder refuses throws from here, so callers must expect an error before they have a
  // value.
  api::FormulaTestCase t;
  api::DecodeText(std::string(R"({"vars":{"v":)") + std::string(json_text) + "}}",
                  [&t](const nlohmann::ordered_json& v) { Decode(v, t); });
  return t.vars->at("v");
}

TEST(YardValueOf, TellsIntegersBooleansAndTextsApart) {
  struct Case {
    std::string json;
    std::optional<price::VariableValue> want;  // none: refused
  };
  auto num = [](int64_t n) { return price::VariableValue{.kind = "number", .num = qty::Milli(n)}; };
  // The rows pair close neighbours: bare true against quoted "true", and 9223372036854775807, the
  // last integer that fits, against the next one, which is refused.
  const Case cases[] = {
      {"12000", num(12000)},
      {"-500", num(-500)},
      {"9223372036854775807", num(INT64_MAX)},
      {"true", price::VariableValue{.kind = "bool", .b = true}},
      {"false", price::VariableValue{.kind = "bool"}},
      {R"("true")", price::VariableValue{.kind = "enum", .enum_text = "true"}},
      {R"("a\"b")", price::VariableValue{.kind = "enum", .enum_text = "a\"b"}},
      {'"' + std::string(40, 'x') + '"',
       price::VariableValue{.kind = "enum", .enum_text = std::string(40, 'x')}},
      {"1.5", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {"{}", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    api::RawJSON raw;
    try {
      raw = YardRaw(c.json);
    } catch (const Error&) {
      // Beyond 64 bits the record decoder refuses the body itself: refused either way.
      EXPECT_FALSE(c.want.has_value());
      continue;
    }
    if (!c.want) {
      EXPECT_THROW(YardValueOf(raw), Error);
      continue;
    }
    EXPECT_EQ(YardValueOf(raw), *c.want);
    // Written back, the value reads the same.
    EXPECT_EQ(YardValueOf(ApiYardValue(*c.want)), *c.want);
  }
  // Empty text cannot come out of YardRaw, as the wrapped body would not parse, so it is tried
  // directly.
  EXPECT_THROW(YardValueOf(api::RawJSON{}), Error);
}

TEST(FormulaValuesExact, RefusesWhatTheRecordDecoderWouldRound) {
  struct Case {
    std::string body;
    bool exact;
  };
  // 1e3 and 2.0 are whole in value but parse as floating point, so they are refused. The lowest
  // 64-bit integer passes and one below it does not. The 1.5 in "qty_milli" passes because it
  // stands outside "vars".
  const Case cases[] = {
      {R"({"vars":{"a":1,"b":true,"c":"x","d":-9223372036854775808}})", true},
      {R"({"vars":{"a":1e3}})", false},
      {R"({"vars":{"a":1.5}})", false},
      {R"({"vars":{"a":9223372036854775808}})", false},
      {R"({"vars":{"a":-9223372036854775809}})", false},
      {R"({"vars":{"a":null}})", false},
      {R"({"vars":{"a":[]}})", false},
      {R"({"vars":{"a":{}}})", false},
      {R"({"lines":[{"test_case":{"vars":{"a":2.0}}}]})", false},
      {R"({"lines":[{"test_case":{"vars":{"a":2}}}],"qty_milli":1.5})", true},
      {R"({"vars":null})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Parsing directly keeps the record decoder out, so the verdict comes from this check alone.
    EXPECT_EQ(FormulaValuesExact(nlohmann::ordered_json::parse(c.body)), c.exact);
  }
}

TEST(YardValuesOf, NoneEmptyAndTheFirstBadValue) {
  EXPECT_FALSE(YardValuesOf(std::nullopt).has_value());
  auto empty = YardValuesOf(std::map<std::string, api::RawJSON>{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // The map is walked in key order: "a" converts, then "b" throws, and the value already converted
  // is discarded.
  std::map<std::string, api::RawJSON> bad{{"a", {"1"}}, {"b", {"1.5"}}};
  // The catch looks inside the error for the sentinel; a test for the type Error alone would
  // accept an unrelated failure.
  try {
    YardValuesOf(bad);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInvalidFormulaValue));
  }
}

TEST(YardTestCase, RoundTripLeavesEmptyMembersOut) {
  EXPECT_FALSE(YardTestCaseOf(std::nullopt).has_value());
  EXPECT_FALSE(ApiYardTestCase(std::nullopt).has_value());
  api::FormulaTestCase in{.expect_qty_milli = 12000,
                          .vars = std::map<std::string, api::RawJSON>{
                              {"coats", {"2000"}}, {"hull", {R"("rib")"}}, {"wet", {"true"}}}};
  auto t = YardTestCaseOf(in);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->expect_qty, qty::Milli(12000));
  EXPECT_FALSE(t->expect_price.has_value());
  // Variables go from text to typed values and back: 2000 stays 2000 without scaling, and rib gets
  // its quotes again. The price was not set, so it must not appear as null or 0.
  EXPECT_EQ(api::EncodeRecord(*ApiYardTestCase(t)),
            R"({"expect_qty_milli":12000,"vars":{"coats":2000,"hull":"rib","wet":true}})");
  yardquote::TestCase bare{.expect_price = money::Cents(150)};
  EXPECT_EQ(api::EncodeRecord(*ApiYardTestCase(bare)), R"({"expect_price_cents":150})");
}

TEST(YardIssues, WritesOnlyWhatIsSet) {
  // The first issue has empty texts, position 0 and no parameters, so just its code may be
  // written. The second fills each member.
  std::vector<yardquote::Issue> issues{
      {"syntax", "", "", 0, {}},
      {"band_no_row", "variables.surcharge", "hull_band", 4, {{"reason", "x"}}}};
  auto out = YardIssues(issues);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(api::EncodeRecord(out[0]), R"({"code":"syntax"})");
  EXPECT_EQ(api::EncodeRecord(out[1]),
            R"({"code":"band_no_row","field":"variables.surcharge","params":{"reason":"x"},)"
            R"("pos":4,"ref":"hull_band"})");
  EXPECT_TRUE(YardIssues({}).empty());
}

TEST(YardOptionalIfMatch, MissingIsZeroPresentIsRead) {
  struct Case {
    std::optional<std::string> header;
    std::optional<int64_t> want;  // none: refused
    int status = 0;
  };
  // Missing, blank and "0" give the same 0. Accepted rows leave status at 0, which is not
  // compared. A negative version is refused like text that is no tag.
  const Case cases[] = {
      {std::nullopt, 0},
      {"  ", 0},
      {"\"0\"", 0},
      {"W/\"4\"", 4},
      {"\"7\"", 7},
      {"abc", std::nullopt, 412},
      {"W/\"-3\"", std::nullopt, 412},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("<none>"));
    auto req = server::Request::ForTest("PUT", "/x", server::Headers(), "{}");
    server::ResponseRecorder w;
    EXPECT_EQ(YardOptionalIfMatch(w, Context(), *req, c.header), c.want);
    if (!c.want) {
      EXPECT_EQ(w.status(), c.status);
    }
  }
}

TEST(YardRespondOptional, AsksForAVersionOnlyWhenNoneWasSent) {
  Error mismatch(yardquote::kErrVersionMismatch);
  struct Case {
    std::optional<std::string> header;
    int status;
  };
  // A blank header counts as none and gives 428, while a version that was sent and is out of date
  // gives 412.
  for (const Case& c : {Case{std::nullopt, 428}, Case{" ", 428}, Case{"\"2\"", 412}}) {
    auto req = server::Request::ForTest("PUT", "/x", server::Headers(), "{}");
    server::ResponseRecorder w;
    YardRespondOptional(w, Context(), *req, c.header, mismatch);
    EXPECT_EQ(w.status(), c.status) << w.body();
  }
  auto req = server::Request::ForTest("PUT", "/x", server::Headers(), "{}");
  server::ResponseRecorder w;
  // Another error without a header keeps its own status, so a missing header alone does not lead
  // to 428.
  YardRespondOptional(w, Context(), *req, std::nullopt, Error(yardquote::kErrCodeTaken));
  EXPECT_EQ(w.status(), 409);
}

TEST(YardText, UnreadableBytesGiveAnEmptyText) {
  EXPECT_EQ(api::EncodeRecord(YardText(store::JSON(R"({"it":"Alaggio","en":"Haul"})"))),
            R"({"en":"Haul","it":"Alaggio"})");
  // Text that is not JSON and a value without bytes must both still give a writable record, with
  // the Italian member present.
  EXPECT_EQ(api::EncodeRecord(YardText(store::JSON("not json"))), R"({"it":""})");
  EXPECT_EQ(api::EncodeRecord(YardText(store::JSON())), R"({"it":""})");
}

}  // namespace
}  // namespace vorlo::http::admin
