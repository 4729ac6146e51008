/*
 * Checks the signature views through their encoded JSON, so a wrong field mapping and a leaked
 * field both show up as text. One test encodes a sparse request, compares it whole, then fills
 * more fields and searches the new text for values that must and must not appear. The other covers
 * the empty page and both the default and the filled settings.
 */
#include "http/view/signature.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using namespace std::chrono;

// Builds a request with one signer in which the fields that must stay hidden hold easily
// recognised markers. The signer's version is 9 and the request's is 3, so a leak of the former
// can be told from the legitimate version of the latter.
signature::Request SignatureSample() {
  signature::Request r;
  r.row.id = "r1";
  r.row.marina_id = "m1";
  r.row.subject_type = "contract";
  r.row.subject_id = "c1";
  r.row.document_id = "d1";
  r.row.driver = "provider";
  r.row.provider_code = "acme";
  r.row.envelope_ref = "ENV-SECRET";
  r.row.order_mode = "sequential";
  r.row.status = "sent";
  r.row.expires_at = Time(sys_days(2026y / 3 / 15) + 23h);
  r.row.reminders_sent = 4;
  r.row.created_by_user_id = "creator-u";
  r.row.version = 3;
  r.row.created_at = Time(sys_days(2026y / 3 / 1) + 9h);
  signature::Signer s;
  s.row.id = "s1";
  s.row.seq = 1;
  s.row.role = "customer";
  s.row.customer_id = "cu1";
  s.row.status = "waiting";
  s.row.locale = "en";
  s.row.link_id = "LINK-SECRET";
  s.row.evidence_enc = "EVIDENCE-SECRET";
  s.row.email_hash = "HASH-SECRET";
  s.row.version = 9;
  r.signers.push_back(s);
  return r;
}

TEST(SignatureViews, RequestShowsWhatItMayAndNothingElse) {
  signature::Request r = SignatureSample();
  std::string plain = api::EncodeRecord(SignatureRequest(r));
  // The comparison is exact, so it also fixes the key order and proves that unset optionals, such
  // as completed_at and the signer's email, are left out instead of written as null.
  EXPECT_EQ(plain,
            R"({"created_at":"2026-03-01T09:00:00Z","document_id":"d1","driver":"provider",)"
            R"("expires_at":"2026-03-15T23:00:00Z","id":"r1","order_mode":"sequential",)"
            R"("provider_code":"acme","signers":[{"customer_id":"cu1","has_paper_scan":false,)"
            R"("id":"s1","role":"customer","seq":1,"status":"waiting"}],"status":"sent",)"
            R"("subject_id":"c1","subject_type":"contract","version":3})");
  // Decoding and encoding again must give the same text, which shows that the codec loses nothing
  // the first encoding wrote.
  EXPECT_EQ(api::EncodeRecord(api::DecodeRecord<api::SignatureRequest>(plain)), plain);

  // Filled values show; what is hidden never does, whatever is filled.
  r.row.last_reminder_at = r.row.created_at + hours(1);
  // Times are offsets from the creation at 09:00, so two hours later must read 11:00:00Z in the
  // output.
  r.row.completed_at = r.row.created_at + hours(2);
  r.row.signed_document_id = "d2";
  r.signers[0].display_name = "Ada Rossi";
  r.signers[0].email = "ada@example.com";
  r.signers[0].row.paper_scan_file_id = "f1";
  r.signers[0].row.signed_at = r.row.created_at + hours(2);
  std::string full = api::EncodeRecord(SignatureRequest(r));
  for (std::string_view shown : {R"("last_reminder_at":"2026-03-01T10:00:00Z")",
                                 R"("completed_at":"2026-03-01T11:00:00Z")",
                                 R"("signed_document_id":"d2")", R"("display_name":"Ada Rossi")",
                                 R"("email":"ada@example.com")", R"("has_paper_scan":true)",
                                 R"("signed_at":"2026-03-01T11:00:00Z")"}) {
    EXPECT_NE(full.find(shown), std::string::npos) << shown;
  }
  // Both marker values and key names are searched for. The plural "reminders" catches the counter
  // without matching the permitted last_reminder_at key.
  for (std::string_view hidden : {"ENV-SECRET", "LINK-SECRET", "EVIDENCE-SECRET", "HASH-SECRET",
                                  "creator-u", "reminders", "locale", "\"version\":9",
                                  "envelope", "marina_id"}) {
    EXPECT_EQ(full.find(hidden), std::string::npos) << hidden;
  }
}

TEST(SignatureViews, PageAndSettings) {
  // With no items and no cursor both keys remain, as an empty list and a null.
  EXPECT_EQ(api::EncodeRecord(SignatureRequests({}, "")), R"({"items":[],"next_cursor":null})");
  // Default settings keep their false flags, empty list and zero version, while the provider code
  // and webhook address disappear.
  EXPECT_EQ(api::EncodeRecord(SignatureSettings(signature::Settings{})),
            R"({"available_providers":[],"has_credentials":false,"has_webhook_secret":false,)"
            R"("version":0})");
  signature::Settings s{.provider_code = "acme",
                        .has_credentials = true,
                        .has_webhook_secret = true,
                        .available_providers = {"acme"},
                        .webhook_url = "https://x/webhooks/signature/acme/m1",
                        .version = 2};
  EXPECT_EQ(api::EncodeRecord(SignatureSettings(s)),
            R"({"available_providers":["acme"],"has_credentials":true,"has_webhook_secret":true,)"
            R"("provider_code":"acme","version":2,)"
            R"("webhook_url":"https://x/webhooks/signature/acme/m1"})");
}

}  // namespace
}  // namespace vorlo::http::view
