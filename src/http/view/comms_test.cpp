/*
 * Checks the audience in both directions and the outward views of communications, recipients and
 * messages. Request bodies are decoded from JSON first, so absent members are tested as a client
 * would leave them out, and answers are mostly compared as whole encoded texts to catch keys that
 * should not be there.
 */
#include "http/view/comms.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using namespace std::chrono;

TEST(CommViews, AudienceInTakesAbsentMembersAsEmpty) {
  struct Case {
    std::string body;
    comms::Audience want;
  };
  // The first two cases must give the same default rule, since an empty list or a false flag means
  // no more than a missing key. The third fills nearly every member and keeps an impossible date
  // unchanged, because the conversion doesn't parse dates; its 0 days equals the default and so is
  // not listed in the wanted rule.
  std::vector<Case> cases = {
      {"{}", {}},
      {R"({"contract_kinds":[],"terms":[],"groups":[],"holders":false})", {}},
      {R"({"groups":["g"],"contract_kinds":["mooring"],"terms":["annual"],"holders":true,)"
       R"("present_from":"2025-13-40","with_deadlines_within_days":0,"map_id":"m",)"
       R"("customer_ids":["c"],"resource_ids":["r"],"structures":["s"]})",
       {.groups = {"g"},
        .structures = {"s"},
        .contract_kinds = {"mooring"},
        .terms = {"annual"},
        .holders = true,
        .present_from = "2025-13-40",
        .customer_ids = {"c"},
        .map_id = "m",
        .resource_ids = {"r"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudienceIn(api::DecodeRecord<api::CommAudience>(c.body)), c.want) << c.body;
  }
}

TEST(CommViews, AudienceWritesOnlyWhatIsUsed) {
  EXPECT_EQ(api::EncodeRecord(Audience(comms::Audience{.holders = false,
                                                       .with_deadlines_within_days = 0})),
            "{}");
  // A negative number of days is dropped just as 0 is, while the members in use are written.
  EXPECT_EQ(api::EncodeRecord(Audience(comms::Audience{.terms = {"annual"},
                                                       .holders = true,
                                                       .with_deadlines_within_days = -3})),
            R"({"holders":true,"terms":["annual"]})");
}

TEST(CommViews, CommunicationRecipientsAndMessages) {
  comms::Communication c;
  c.row.id = "k1";
  c.row.name = "Offer";
  c.row.category = "promotional";
  c.row.status = "draft";
  c.row.version = 1;
  // Nine hours past midnight, which the encoded times below show as 09:00:00Z.
  c.row.created_at = Time(sys_days(2026y / 3 / 1) + 9h);
  std::string plain = api::EncodeRecord(Communication(c));
  // In a bare draft the lists, the counts and the audience are written even when empty, while the
  // template and the two times have no key.
  EXPECT_EQ(plain,
            R"({"attachments":[],"audience":{},"body_md":"","category":"promotional",)"
            R"("channels":[],"counts":{},"created_at":"2026-03-01T09:00:00Z","id":"k1",)"
            R"("name":"Offer","status":"draft","subject":"","version":1})");
  // Decoding the text and encoding it again must give the same text, so the record loses nothing
  // on the way.
  EXPECT_EQ(api::EncodeRecord(api::DecodeRecord<api::Communication>(plain)), plain);

  // One attachment has just a document and the other just a file; the empty half must not appear
  // as a key.
  c.attachments = {{"d", ""}, {"", "f"}};
  c.counts = {{"queued", 2}};
  c.row.template_id = "t";
  c.row.sent_at = c.row.created_at + hours(1);
  api::Communication full = Communication(c);
  EXPECT_EQ(api::EncodeRecord(full.attachments[0]), R"({"document_id":"d"})");
  EXPECT_EQ(full.counts.at("queued"), 2);
  EXPECT_EQ(full.template_id, "t");
  EXPECT_TRUE(full.sent_at.has_value());
  EXPECT_FALSE(full.scheduled_at.has_value());

  comms::Recipient unsent;
  unsent.row.recipient.customer_id = "c1";
  unsent.row.recipient.status = "skipped_no_email";
  // The copy keeps the customer id, so the two recipients differ just by status, delivery, time
  // and name.
  comms::Recipient sent = unsent;
  sent.row.recipient.status = "queued";
  sent.row.delivery = "sent";
  sent.row.sent_at = c.row.created_at;
  sent.display_name = "Anna Rossi";
  // The skipped recipient shows neither delivery_status nor sent_at nor a name, whereas the second
  // shows all three.
  EXPECT_EQ(api::EncodeRecord(CommRecipients({unsent, sent}, "")),
            R"({"items":[{"customer":{"id":"c1"},"status":"skipped_no_email"},)"
            R"({"customer":{"display_name":"Anna Rossi","id":"c1"},"delivery_status":"sent",)"
            R"("sent_at":"2026-03-01T09:00:00Z","status":"queued"}],"next_cursor":null})");

  store::CustomerMessageRow m;
  m.message.id = "m1";
  m.message.category = "service";
  m.message.template_name = "communication";
  m.message.created_at = c.row.created_at;
  m.status = "queued";
  // The source and the sending time are unset and so have no key, and a cursor that isn't empty is
  // passed through as it is.
  EXPECT_EQ(api::EncodeRecord(CustomerMessages({m}, "next")),
            R"({"items":[{"category":"service","created_at":"2026-03-01T09:00:00Z","id":"m1",)"
            R"("status":"queued","template":"communication"}],"next_cursor":"next"})");
}

}  // namespace
}  // namespace vorlo::http::view
