#include "http/admin/frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/api/records.h"
#include "http/server/recorder.h"

namespace vorlo::http::admin {
namespace {

// A partial update reads a member's value from the decoder and its presence from the fields:
// both must see one member however its name is written, or a null in another case would leave
// the field unchanged while the same null in the exact case clears it.
TEST(DecodeBodyWithFields, PresenceMatchesMembersAsTheDecoderDoes) {
  struct Case {
    std::string body;
    std::optional<std::string> fiscal_code;  // what the update sets: "" clears, none keeps
    std::optional<std::string> pec;
  };
  const Case cases[] = {
      {R"({})", std::nullopt, std::nullopt},
      {R"({"fiscal_code":null})", "", std::nullopt},
      {R"({"Fiscal_Code":null})", "", std::nullopt},
      {R"({"FISCAL_CODE":null,"PEC":"a@pec.it"})", "", "a@pec.it"},
      {R"({"Fiscal_Code":"RSSMRA80A01H501U"})", "RSSMRA80A01H501U", std::nullopt},
      // Of two spellings of one member the later one counts, for the value and the presence.
      {R"({"fiscal_code":"RSSMRA80A01H501U","Fiscal_Code":null})", "", std::nullopt},
      {R"({"Fiscal_Code":null,"fiscal_code":"RSSMRA80A01H501U"})", "RSSMRA80A01H501U",
       std::nullopt},
      {R"({"pec":null,"fiscal_code":"X"})", "X", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    server::Headers h;
    h.Set("Content-Type", "application/json");
    auto req = server::Request::ForTest("PATCH", "/x", h, c.body);
    server::ResponseRecorder w;
    api::CustomerPatch body;
    auto fields = DecodeBodyWithFields(w, Context(), *req, body);
    ASSERT_TRUE(fields.has_value()) << w.body();
    EXPECT_EQ(Nullable(*fields, "fiscal_code", body.fiscal_code), c.fiscal_code);
    EXPECT_EQ(Nullable(*fields, "pec", body.pec), c.pec);
  }
}

TEST(DecodeBodyWithFields, RefusesWhatTheDecoderRefuses) {
  for (std::string body : {R"({"fiscal_codes":null})", "null", "[]", ""}) {
    SCOPED_TRACE(body);
    server::Headers h;
    h.Set("Content-Type", "application/json");
    auto req = server::Request::ForTest("PATCH", "/x", h, body);
    server::ResponseRecorder w;
    api::CustomerPatch record;
    EXPECT_FALSE(DecodeBodyWithFields(w, Context(), *req, record).has_value());
    EXPECT_EQ(w.status(), 400);
  }
}

}  // namespace
}  // namespace vorlo::http::admin
