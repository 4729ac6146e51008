// Requests that cannot be used, through the built executable: each answer names the member or
// parameter it concerns, with a code and a sentence, in the field-error shape of
// validation_failed, and nothing is written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A table of unusable requests is sent through one logged-in staff client, and each must get a 400
// with exactly one field error. A row holds the request and the expected type, field and code, so
// a new case needs only a new row. The ids are freshly made and belong to no record, which leaves
// the form of the request as the thing to refuse. After the loop the tables are counted in the
// store itself.
class BadRequestsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(BadRequestsEndToEndTest, EachNamesWhatIsWrong) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  const std::string someone = store::NewID();
  // Starts from a complete payment and lays `extra` over it, so that each case spoils one thing. A
  // null removes the member: {"amount_cents": null} sends a body without an amount, not one with a
  // null.
  auto payment = [&](json extra) {
    json body = {{"customer_id", someone}, {"amount_cents", 100}, {"kind", "payment"},
                 {"method", "cash"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
      if (it.value().is_null()) {
        body.erase(it.key());
      } else {
        body[it.key()] = it.value();
      }
    }
    return body.dump();
  };
  // The brackets balance, so this is well-formed JSON nested 101 levels deep with the outer
  // object; it must fail for its depth and not as malformed.
  const std::string deep = "{\"matches\":" + std::string(100, '[') + std::string(100, ']') + "}";

  struct Case {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    std::string type;
    std::string field;
    std::string code;
  };
  // `bad_request` goes with input that cannot be read as what was declared, `validation_failed`
  // with readable input that lacks a required member or is out of range. An empty field means that
  // the body as a whole is at fault, and members of lists are named by index, as in
  // matches[0].charge_id.
  const Case cases[] = {
      {"a string for an integer", "POST", m + "/payments", payment({{"amount_cents", "100.50"}}),
       "bad_request", "amount_cents", "type"},
      {"a member the record lacks", "POST", m + "/payments", payment({{"nope", 1}}),
       "bad_request", "nope", "unknown"},
      {"a member of a listed record of the wrong kind", "POST", m + "/payments",
       payment({{"matches", {{{"charge_id", 7}, {"amount_cents", 100}}}}}), "bad_request",
       "matches[0].charge_id", "type"},
      {"malformed JSON", "POST", m + "/payments", "{\"amount_cents\":", "bad_request", "",
       "malformed"},
      {"nesting past the depth limit", "POST", m + "/payments", deep, "bad_request", "",
       "too_deep"},
      {"no body", "POST", m + "/payments", "", "bad_request", "", "required"},
      {"a required member left out", "POST", m + "/payments", payment({{"amount_cents", nullptr}}),
       "validation_failed", "amount_cents", "required"},
      {"a required member of a listed record left out", "POST", m + "/yard/work-orders",
       json({{"customer_id", someone},
             {"vessel_id", store::NewID()},
             {"manual_lines", {{{"item_id", store::NewID()}, {"qty_milli", 1000}}}}})
           .dump(),
       "validation_failed", "manual_lines[0].unit_cents", "required"},
      {"an amount past its bound", "POST", m + "/payments",
       payment({{"amount_cents", -1000000000001LL}}), "validation_failed", "amount_cents",
       "out_of_range"},
      {"a malformed date in the query", "GET",
       m + "/customers/" + someone + "/statement?from=2026-02-30", "", "bad_request", "from",
       "type"},
      {"a malformed integer in the query", "GET", m + "/payments?limit=ten", "", "bad_request",
       "limit", "invalid"},
      {"a malformed boolean in the query", "GET", m + "/payments?unallocated=perhaps", "",
       "bad_request", "unallocated", "invalid"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The method is a const char*, so it is wrapped in a string_view to compare the text and not
    // the pointers.
    e2e::Response r = std::string_view(tc.method) == "GET" ? c.Get(tc.path)
                                                           : c.Post(tc.path, tc.body);
    EXPECT_EQ(r.status, 400) << r.body;
    json p = json::parse(r.body, nullptr, false);
    // A failed ASSERT leaves the whole test, so the remaining cases and the row counts are then
    // not run.
    ASSERT_TRUE(p.is_object()) << r.body;
    EXPECT_EQ(p.value("type", ""), tc.type) << r.body;
    ASSERT_TRUE(p.contains("errors")) << r.body;
    ASSERT_EQ(p["errors"].size(), 1u) << r.body;
    EXPECT_EQ(p["errors"][0]["field"], tc.field) << r.body;
    EXPECT_EQ(p["errors"][0]["code"], tc.code) << r.body;
    EXPECT_FALSE(p["errors"][0]["message"].get<std::string>().empty()) << r.body;
    EXPECT_FALSE(p.value("detail", "").empty()) << r.body;
  }
  Context ctx;
  // COUNT(*) yields a row even for an empty table, so the result can be dereferenced at once.
  EXPECT_EQ(server.db().QueryRow(ctx, "SELECT COUNT(*) FROM payments", {})->Int(0), 0);
  EXPECT_EQ(server.db().QueryRow(ctx, "SELECT COUNT(*) FROM work_orders", {})->Int(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, BadRequestsEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
