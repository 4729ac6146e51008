/*
 * Runs the contract service's inquiry operations against a database and checks what they refuse,
 * store, audit and answer. One test edits a valid input per case and compares the refusals; the
 * others create inquiries through the service and follow them through reads, updates and pages.
 * The marina, customer, vessel, owner and clock come from the fixture. Order matters inside the
 * update test, because each accepted update raises the stored version that the next one must pass.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "store/inquiries.h"
#include "store/quotes.h"
#include "store/vessels.h"

namespace vorlo::contract {
namespace {

calendar::Date ID(std::string_view s) { return calendar::Parse(s); }

class InquiryTest : public testing::ContractFixture {
 protected:
  // Valid as it stands: a transit of three nights, 1 to 4 July with the departure day not counted.
  // Term, channel, outcome, vessel, customer and draft stay unset, so a test sets only what it
  // looks at.
  InquiryInput Input() {
    InquiryInput in;
    in.purpose = "transit";
    in.source = "phone";
    in.loa_cm = 1000;
    in.beam_cm = 350;
    in.arrival = ID("2025-07-01");
    in.departure = ID("2025-07-04");
    return in;
  }

  // An API key that may write and list inquiries but not read customers.
  auth::Principal NoCustomers() {
    // The scopes leave out the permission to read customers; the last checks of the creation test
    // depend on that gap.
    return auth::Principal{.kind = "api_key",
                           .api_key_id = "k-1",
                           .grants = {{org_id_, marina_.ID(), auth::Role::kNone}},
                           .scopes = {auth::Permission::kTransitsDesk,
                                      auth::Permission::kContractsRead}};
  }

  // Picks the newest entry by created_at alone, so entries of one action written at the same
  // instant have no fixed order. Tests that need the latest of several must advance the clock
  // between them.
  nlohmann::json LastAudit(std::string_view action) {
    auto row = db().QueryRow(
        ctx_, "SELECT diff FROM audit_log WHERE action = ? ORDER BY created_at DESC LIMIT 1",
        {std::string(action)});
    return nlohmann::json::parse(row->Text(0));
  }

  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, std::string(sql), {})->Int(0); }
};
VORLO_DB_SUITE(InquiryTest);

TEST_P(InquiryTest, CreationRefusesBadFieldsTogether) {
  struct Case {
    std::string name;
    std::function<void(InquiryInput&)> edit;
    // The whole list is compared, order included: field errors as field/code, other errors by
    // their message, and "<no error>" when the call succeeds.
    std::vector<std::string> want;
  };
  // Limits are tried on both sides: 20000 cm passes and 20001 is refused with the same code as a
  // missing length; 400 nights pass and 401 do not. Notes are measured after trimming, so 2003
  // characters with three of white space pass. Two unset dates are equal, yet must give only the
  // "required" codes and not "before_arrival".
  const std::vector<Case> cases = {
      {"valid", [](InquiryInput&) {}, {"<no error>"}},
      {"no source", [](InquiryInput& in) { in.source = ""; }, {"source/invalid"}},
      {"bad purpose, term, channel, outcome",
       [](InquiryInput& in) {
         // Four wrong values must give four entries from one call, so the check may not stop at
         // the first. Term, channel and outcome may be empty, but an unknown word is refused.
         in.purpose = "sale";
         in.term = "weekly";
         in.channel = "fax";
         in.outcome = "won";
       },
       {"purpose/invalid", "term/invalid", "channel/invalid", "outcome/invalid"}},
      {"length 20000", [](InquiryInput& in) { in.loa_cm = 20000; }, {"<no error>"}},
      {"length 20001", [](InquiryInput& in) { in.loa_cm = 20001; }, {"loa_cm/required"}},
      {"no dimensions",
       [](InquiryInput& in) { in.loa_cm = in.beam_cm = 0; },
       {"loa_cm/required", "beam_cm/required"}},
      {"400 nights", [](InquiryInput& in) { in.departure = in.arrival.AddDays(400); }, {"<no error>"}},
      {"401 nights",
       [](InquiryInput& in) { in.departure = in.arrival.AddDays(401); },
       {"departure/too_long"}},
      {"departure on arrival",
       [](InquiryInput& in) { in.departure = in.arrival; },
       {"departure/before_arrival"}},
      {"no dates",
       [](InquiryInput& in) { in.arrival = in.departure = calendar::Date(); },
       {"arrival/required", "departure/required"}},
      {"notes of 2000 after trimming",
       [](InquiryInput& in) { in.notes = "  " + std::string(2000, 'x') + "\n"; },
       {"<no error>"}},
      {"notes of 2001", [](InquiryInput& in) { in.notes = std::string(2001, 'x'); },
       {"notes/too_long"}},
      {"unknown customer",
       [](InquiryInput& in) { in.customer_id = store::NewID(); },
       {"auth: not found"}},
      {"vessel of no marina wins over field errors",
       [](InquiryInput& in) {
         // An empty source alone gives "source/invalid"; together with an unknown vessel only "not
         // found" may come out.
         in.vessel_id = store::NewID();
         in.source = "";
       },
       {"auth: not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InquiryInput in = Input();
    c.edit(in);
    EXPECT_EQ(Refusal([&] { svc_->CreateInquiry(ctx_, &owner_, marina_.ID(), in); }), c.want);
  }
}

TEST_P(InquiryTest, CreationDefaultsTakesVesselSizesAndAudits) {
  // Gives the fixture's vessel a draft, so that all three dimensions can be seen to come from it.
  // The update passes the version just read.
  store::Vessel v = store::GetVessel(ctx_, db(), marina_, vessel_);
  v.draft_cm = 180;
  store::UpdateVessel(ctx_, db(), marina_, v.version, v);

  InquiryInput in = Input();
  // The draft is already 0 in the base input, so no dimension is given and the vessel's 900, 300
  // and 180 must appear.
  in.loa_cm = in.beam_cm = 0;
  in.vessel_id = vessel_;
  in.customer_id = customer_;
  in.notes = "  chiede corrente  ";
  InquiryView got = svc_->CreateInquiry(ctx_, &owner_, marina_.ID(), in);
  EXPECT_EQ(got.row.channel, "desk");
  EXPECT_EQ(got.row.outcome, "open");
  EXPECT_EQ(got.row.loa_cm, 900);
  EXPECT_EQ(got.row.beam_cm, 300);
  EXPECT_EQ(got.row.draft_cm, 180);
  EXPECT_EQ(got.row.notes, "chiede corrente");
  EXPECT_EQ(got.row.created_by_user_id, user_id_);
  EXPECT_EQ(got.row.version, 1);
  ASSERT_TRUE(got.vessel);
  EXPECT_EQ(got.vessel->name, "Aurora");
  ASSERT_TRUE(got.customer);
  EXPECT_EQ(got.customer->name, "Rossi Anna");
  EXPECT_TRUE(got.show_note);
  // Compares the whole row, which proves that the defaults, the copied sizes and the trimmed notes
  // were stored and not just put into the answer.
  EXPECT_EQ(store::GetInquiry(ctx_, db(), marina_, got.row.id), got.row);

  // Given sizes win over the vessel's.
  in.loa_cm = 1500;
  // Only the length is given this time, and 1500 must replace the vessel's 900.
  EXPECT_EQ(svc_->CreateInquiry(ctx_, &owner_, marina_.ID(), in).row.loa_cm, 1500);

  // Two creations have been audited by now. Their diffs are equal, since the length that differs
  // is not part of them, so it does not matter which entry the query picks.
  nlohmann::json diff = LastAudit("inquiry.create");
  EXPECT_EQ(diff, nlohmann::json::parse(R"({"purpose":"transit","outcome":"open",
      "arrival":"2025-07-01","departure":"2025-07-04"})"));
  // One event for each of the two creations above.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'inquiry.changed'"), 2);

  // Without customers.read the customer is an id alone and notes are hidden.
  auth::Principal key = NoCustomers();
  // A limit of 0 does not mean an empty page: both inquiries must come back.
  InquiryPage page = svc_->ListInquiries(ctx_, &key, marina_.ID(), {}, "", 0);
  ASSERT_EQ(page.items.size(), 2u);
  ASSERT_TRUE(page.items[0].customer);
  EXPECT_EQ(page.items[0].customer->id, customer_);
  EXPECT_EQ(page.items[0].customer->name, "");
  EXPECT_FALSE(page.items[0].show_note);
}

TEST_P(InquiryTest, UpdateNeedsTheStoredVersionAndNotesItsFields) {
  InquiryView made = svc_->CreateInquiry(ctx_, &owner_, marina_.ID(), Input());
  const std::string id = made.row.id;
  auto update = [&](int64_t version, InquiryPatch patch) {
    clock_.Advance(std::chrono::seconds(1));  // orders the audit entries
    return svc_->UpdateInquiry(ctx_, &owner_, marina_.ID(), id, version, patch);
  };

  // The stored version is 1, so both an older and a newer number are refused; 0 does not stand for
  // "whatever is stored".
  EXPECT_EQ(Refusal([&] { update(0, {}); }),
            std::vector<std::string>{"contract: version mismatch"});
  EXPECT_EQ(Refusal([&] { update(2, {}); }),
            std::vector<std::string>{"contract: version mismatch"});
  // A refused patch leaves the row at version 1, which is why the calls after it still pass 1.
  EXPECT_EQ(Refusal([&] { update(1, {.outcome = "won", .notes = std::string(2001, 'n')}); }),
            (std::vector<std::string>{"outcome/invalid", "notes/too_long"}));
  EXPECT_EQ(Refusal([&] { update(1, {.contract_id = store::NewID()}); }),
            std::vector<std::string>{"auth: not found"});
  EXPECT_EQ(Refusal([&] {
              svc_->UpdateInquiry(ctx_, &owner_, marina_.ID(), store::NewID(), 1, {});
            }),
            std::vector<std::string>{"auth: not found"});

  // A patch without fields still stores the row.
  InquiryView v2 = update(1, {});
  // The empty patch moves the version from 1 to 2 and is audited with an empty field list.
  EXPECT_EQ(v2.row.version, 2);
  EXPECT_EQ(LastAudit("inquiry.update"),
            nlohmann::json::parse(R"({"fields":[],"outcome":"open"})"));

  // A quote and a contract linked through the update, then the quote link dropped.
  store::Quote q;
  // The quote goes in through the store directly, so its fields are filled by hand here, while the
  // contract below is made by the service.
  q.id = store::NewID();
  q.marina_id = marina_.ID();
  q.number = 1;
  q.year = 2025;
  q.status = "draft";
  q.kind = "transit";
  q.customer_id = customer_;
  q.vessel_id = vessel_;
  q.starts_on = ID("2025-07-01");
  q.ends_on = ID("2025-07-04");
  q.valid_until = ID("2025-06-20");
  q.expires_at = now_ + std::chrono::hours(24);
  q.channel = "desk";
  q.policy = store::JSON("{}");
  q.created_at = q.updated_at = now_;
  store::InsertQuote(ctx_, db(), q);
  MooringInput m;
  m.term = "annual";
  m.customer_id = customer_;
  m.vessel_id = vessel_;
  m.starts_on = ID("2025-07-01");
  // One berth from 1 July 2025 to 30 June 2026, which is 365 days with both ends counted.
  Segment s{.resource_type = "berth", .resource_id = harbour_.berths[0],
            .first = m.starts_on, .last = ID("2026-06-30")};
  m.placements = {s};
  const std::string contract = svc_->CreateContract(ctx_, &owner_, marina_.ID(), m).row.id;
  InquiryView v3 = update(2, {.outcome = "quoted", .quote_id = q.id, .contract_id = contract});
  EXPECT_EQ(v3.row.quote_id, q.id);
  // Tells an empty field from an absent one: the empty quote id drops that link, while the
  // contract id is not in the patch and must survive.
  InquiryView v4 = update(3, {.outcome = "lost", .quote_id = ""});
  EXPECT_EQ(v4.row.version, 4);
  EXPECT_EQ(v4.row.outcome, "lost");
  EXPECT_EQ(v4.row.contract_id, contract);
  EXPECT_EQ(v4.row.quote_id, "");
  // A dropped link is still listed as a changed field, and the outcome shown is the new one.
  EXPECT_EQ(LastAudit("inquiry.update"),
            nlohmann::json::parse(R"({"fields":["outcome","quote_id"],"outcome":"lost"})"));
  EXPECT_EQ(store::GetInquiry(ctx_, db(), marina_, id), v4.row);
}

TEST_P(InquiryTest, ListFiltersByOutcomeAndArrivalAndPages) {
  // The days sit on both bounds of the window used below and one day outside each of them.
  for (std::string_view day : {"2025-06-30", "2025-07-01", "2025-07-10", "2025-07-11"}) {
    InquiryInput in = Input();
    in.arrival = ID(day);
    // The departure has to move with the arrival; the base input's 4 July would lie before the two
    // later arrivals.
    in.departure = in.arrival.AddDays(2);
    if (day == "2025-07-10") in.outcome = "lost";
    svc_->CreateInquiry(ctx_, &owner_, marina_.ID(), in);
  }
  auto days = [](const InquiryPage& page) {
    std::vector<std::string> out;
    for (const InquiryView& v : page.items) out.push_back(v.row.arrival.String());
    return out;
  };
  InquiryFilter window{.from = ID("2025-07-01"), .to = ID("2025-07-10")};
  // Both bound days are in, 30 June and 11 July are out, and the later arrival comes first.
  EXPECT_EQ(days(svc_->ListInquiries(ctx_, &owner_, marina_.ID(), window, "", 0)),
            (std::vector<std::string>{"2025-07-10", "2025-07-01"}));
  EXPECT_EQ(days(svc_->ListInquiries(ctx_, &owner_, marina_.ID(), {.outcome = "lost"}, "", 0)),
            std::vector<std::string>{"2025-07-10"});

  // Four inquiries in pages of three: 11, 10 and 1 July, then 30 June alone with an empty cursor.
  InquiryPage first = svc_->ListInquiries(ctx_, &owner_, marina_.ID(), {}, "", 3);
  ASSERT_EQ(first.items.size(), 3u);
  ASSERT_FALSE(first.next_cursor.empty());
  InquiryPage rest = svc_->ListInquiries(ctx_, &owner_, marina_.ID(), {}, first.next_cursor, 3);
  EXPECT_EQ(days(rest), std::vector<std::string>{"2025-06-30"});
  EXPECT_TRUE(rest.next_cursor.empty());
}

}  // namespace
}  // namespace vorlo::contract
