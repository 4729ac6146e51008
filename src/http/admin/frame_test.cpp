#include "http/admin/frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/api/records.h"
#include "http/server/recorder.h"

namespace vorlo::http::admin {
namespace {

// A download's name may come from stored data: it never breaks the header, and a name that had to
// be changed travels whole, percent-encoded, beside the plain one.
TEST(AttachmentDisposition, KeepsSafeNamesAndEncodesTheRest) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"addebiti.csv", R"(attachment; filename="addebiti.csv")"},
      {"holder-chain-A_01.pdf", R"(attachment; filename="holder-chain-A_01.pdf")"},
      {"holder-chain-\"x\";\r\nSet-Cookie: a.pdf",
       R"(attachment; filename="holder-chain-_x____Set-Cookie__a.pdf"; )"
       R"(filename*=UTF-8''holder-chain-%22x%22%3B%0D%0ASet-Cookie%3A%20a.pdf)"},
      {"holder-chain-Molo Sud/3.pdf",
       R"(attachment; filename="holder-chain-Molo_Sud_3.pdf"; )"
       R"(filename*=UTF-8''holder-chain-Molo%20Sud%2F3.pdf)"},
      {"pontile-\xC3\xA8.pdf",
       R"(attachment; filename="pontile-__.pdf"; filename*=UTF-8''pontile-%C3%A8.pdf)"},
  };
  for (const Case& c : cases) EXPECT_EQ(AttachmentDisposition(c.name), c.want) << c.name;
}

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
