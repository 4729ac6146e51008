/*
 * Runs the quote and waiting-list operations of the contract service against a database and
 * compares rows, allocations, audit entries and outbox events. The fixture supplies one marina
 * with its owner, customer, vessel and berths, plus a clock and a mailer the tests can inspect.
 * Most tests create a quote from Annual, act on it, then check both the returned detail and the
 * stored state, so that a refused action is also shown to leave nothing behind. Refusal turns a
 * thrown error into strings to compare. Where an expected version is passed, 0 goes through
 * whatever the row's version is.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/contract/quote.h"
#include "domain/contract/public_links.h"
#include "domain/contract/service.h"
#include "domain/occupancy/errors.h"
#include "store/contracts.h"
#include "store/customers.h"
#include "store/quotes.h"

namespace vorlo::contract {
namespace {

calendar::Date QD(std::string_view s) { return calendar::Parse(s); }

class QuoteTest : public testing::ContractFixture {
 protected:
  // Both days belong to the placement. A quote's ends_on is the day after: an annual mooring ends
  // on 2026-07-01 while its berth is taken up to 2026-06-30.
  Segment Berth(int i, std::string_view first, std::string_view last) {
    Segment s;
    s.resource_type = "berth";
    s.resource_id = harbour_.berths[i];
    s.first = QD(first);
    s.last = QD(last);
    return s;
  }

  // An annual mooring from 2025-07-01 with one option per berth, each holding it.
  QuoteInput Annual(std::vector<int> berths, bool hold = true) {
    QuoteInput in;
    in.kind = "mooring";
    in.term = "annual";
    in.customer_id = customer_;
    in.vessel_id = vessel_;
    in.starts_on = QD("2025-07-01");
    in.ends_on = QD("2026-07-01");
    // The blanks around the notes, and around the labels below, are there on purpose: the create
    // test expects both to come back trimmed.
    in.notes = "  window seat  ";
    for (int b : berths) {
      QuoteOptionInput o;
      o.label = " Pontile " + std::to_string(b) + " ";
      o.hold = hold;
      o.placements = {Berth(b, "2025-07-01", "2026-06-30")};
      in.options.push_back(o);
    }
    return in;
  }

  // One id for each placement, in option order, so with Annual index 0 belongs to the first berth
  // passed. A placement with no live hold gives an empty string rather than being left out, which
  // keeps the indexes steady.
  std::vector<std::string> Holds(const QuoteDetail& d) {
    std::vector<std::string> out;
    for (const auto& o : d.options) {
      for (const auto& pl : o.placements) out.push_back(pl.allocation_id);
    }
    return out;
  }

  // Reads the allocation itself, not the quote's view of it, because the view blanks the id once a
  // hold has ended.
  std::string AllocStatus(const std::string& id) {
    auto rows = store::AllocationsByIDs(ctx_, db(), marina_, {id});
    return rows.empty() ? "<none>" : rows[0].status;
  }

  std::vector<std::string> EventTypes() {
    std::vector<std::string> out;
    for (const store::Row& row :
         db().Query(ctx_, "SELECT type FROM outbox_events ORDER BY id", {})) {
      out.push_back(row.Text(0));
    }
    return out;
  }

  // Take n from EventTypes().size() before the action under test. It must not be larger than the
  // present number of events, or the start iterator would lie past the end.
  std::vector<std::string> EventsSince(size_t n) {
    auto all = EventTypes();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(n), all.end());
  }

  // Newest entry for the action. The id settles entries with the same created_at, which can happen
  // when the test clock stands still. With no entry the result is a null JSON value, so a
  // comparison fails instead of crashing.
  nlohmann::json LastAudit(std::string_view action) {
    auto row = db().QueryRow(ctx_,
                             "SELECT diff FROM audit_log WHERE action = ? ORDER BY created_at DESC, "
                             "id DESC",
                             {std::string(action)});
    return row ? nlohmann::json::parse(row->Text(0)) : nlohmann::json();
  }

  // Puts a price of 5000 a night in force for transit quotes. A test that creates one calls this
  // first.
  void TransitList() {
    ActivateList({.class_code = "trn",
                  .class_name = "Transiti",
                  .item_code = "TRANSIT",
                  .item_name = "Transito",
                  .list_code = "TRN",
                  .list_name = "Transiti",
                  .contract_type = "transit",
                  .unit = "night",
                  .amount_cents = 5000});
  }
};
VORLO_DB_SUITE(QuoteTest);

// Creation is checked end to end: number, trimmed text, default channel and validity, price, one
// hold for each placement, and the events and audit entry that go with them.
TEST_P(QuoteTest, CreateHoldsEveryPlacementAndExpiresWithTheQuote) {
  size_t before = EventTypes().size();
  QuoteDetail d = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({0, 1}));
  EXPECT_EQ(d.row.status, "draft");
  EXPECT_EQ(d.code, "PRV-2025-0001");
  EXPECT_EQ(d.row.notes, "window seat");
  EXPECT_EQ(d.row.channel, "desk");
  // Seven days from the marina's day, to its last second.
  EXPECT_EQ(d.row.valid_until, QD("2025-06-22"));
  // The instant is worked out in the marina's own time zone, so the quote lasts to the end of its
  // local day. The holds checked below share exactly this time.
  EXPECT_EQ(d.row.expires_at, EndOfDay(QD("2025-06-22"), svc_->Location(ctx_, db(), marina_).get()));
  ASSERT_EQ(d.options.size(), 2u);
  EXPECT_EQ(d.options[0].row.label, "Pontile 0");
  EXPECT_EQ(d.options[0].row.total_cents, 305000);  // VAT included
  ASSERT_TRUE(d.options[0].snapshot.has_value());
  std::vector<std::string> holds = Holds(d);
  ASSERT_EQ(holds.size(), 2u);
  for (const std::string& h : holds) {
    auto a = store::AllocationsByIDs(ctx_, db(), marina_, {h});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, "hold");
    EXPECT_EQ(a[0].status, "active");
    EXPECT_EQ(a[0].expires_at, d.row.expires_at);
    EXPECT_EQ(d.maps.count(h), 1u);
  }
  // The order matters here: the quote's own event comes first, then one allocation event for each
  // of the two holds.
  EXPECT_EQ(EventsSince(before), (std::vector<std::string>{"quote.changed", "occupancy.allocated",
                                                           "occupancy.allocated"}));
  EXPECT_EQ(LastAudit("quote.create")["options"], 2);
  EXPECT_EQ(LastAudit("quote.create")["hold_allocation_ids"], nlohmann::json(holds));

  // The second quote takes the next number; a berth already held refuses it whole.
  QuoteDetail second = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({2}, false));
  EXPECT_EQ(second.code, "PRV-2025-0002");
  // The option was made without a hold, so its single placement shows a blank id.
  EXPECT_EQ(Holds(second), std::vector<std::string>{""});
  auto quotes = [&] { return db().QueryRow(ctx_, "SELECT COUNT(*) FROM quotes", {})->Int(0); };
  int64_t n = quotes();
  // Berth 1 is still held by the first quote. The count taken before and after shows that the
  // refused quote leaves no row.
  EXPECT_THROW(svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({1})), Error);
  EXPECT_EQ(quotes(), n);
}

// Each case starts from a valid quote, breaks it through its edit and names the problems that must
// be reported. The first case breaks four rules together, which shows that checking goes on after
// the first problem.
TEST_P(QuoteTest, BadInputIsOneValidationError) {
  struct Case {
    std::string name;
    std::function<void(QuoteInput&)> edit;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"many problems at once",
       [&](QuoteInput& in) {
         // Three copies make four options in all. They are taken before the label is lengthened,
         // so only options[0] has a label that is too long.
         in.options.push_back(in.options[0]);
         in.options.push_back(in.options[0]);
         in.options.push_back(in.options[0]);
         in.options[0].label = std::string(121, 'x');
         in.ends_on = in.starts_on.AddDays(401);
         in.valid_until = QD("2025-06-14");
       },
       {"ends_on/too_long", "valid_until/in_the_past", "options/too_many",
        "options[0].label/too_long"}},
      {"transit with a term", [](QuoteInput& in) { in.kind = "transit"; },
       {"term/not_allowed"}},
      {"unknown kind", [](QuoteInput& in) { in.kind = "boat"; }, {"kind/invalid"}},
      {"mooring without term", [](QuoteInput& in) { in.term = ""; }, {"term/required"}},
      {"no options", [](QuoteInput& in) { in.options.clear(); }, {"options/required"}},
      {"channel", [](QuoteInput& in) { in.channel = "online"; }, {"channel/invalid"}},
      {"notes", [](QuoteInput& in) { in.notes = std::string(2001, 'n'); }, {"notes/too_long"}},
      {"blank override",
       [](QuoteInput& in) { in.options[0].fit_override = FitOverrideInput{"  "}; },
       {"options[0].fit_override.reason/required"}},
  };
  for (Case& c : cases) {
    QuoteInput in = Annual({0});
    c.edit(in);
    std::vector<std::string> got =
        Refusal([&] { svc_->CreateQuote(ctx_, &owner_, marina_.ID(), in); });
    // Only the wanted problems are looked for, so a case may report others as well without
    // failing.
    for (const std::string& w : c.want) {
      EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << c.name << ": " << w;
    }
  }
  // Today itself is a valid last day.
  QuoteInput today = Annual({0});
  today.valid_until = QD("2025-06-15");
  EXPECT_EQ(svc_->CreateQuote(ctx_, &owner_, marina_.ID(), today).row.valid_until,
            QD("2025-06-15"));
  // The one row is the quote just made; none of the refused cases above stored anything.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM quotes", {})->Int(0), 1);
}

// One option is accepted: its hold is replaced by the contract's allocation and the other option's
// hold is cancelled. The refusals come first, so the same quote also shows that they changed
// nothing.
TEST_P(QuoteTest, AcceptanceSupersedesTheChosenHoldAndCancelsTheOthers) {
  QuoteDetail d = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({0, 1}));
  std::vector<std::string> holds = Holds(d);

  // A failed acceptance changes nothing.
  AcceptInput bad;
  bad.option_id = "nope";
  EXPECT_EQ(Refusal([&] { svc_->AcceptQuoteM4(ctx_, &owner_, marina_.ID(), d.row.id, 0, bad); }),
            std::vector<std::string>{"option_id/invalid"});
  // The option is corrected before the plan is broken, and the plan before the confirmation, so
  // each refusal has a single cause.
  bad.option_id = d.options[1].row.id;
  bad.plan = "weekly";
  EXPECT_EQ(Refusal([&] { svc_->AcceptQuoteM4(ctx_, &owner_, marina_.ID(), d.row.id, 0, bad); }),
            std::vector<std::string>{"plan/invalid"});
  bad.plan = "";
  // An annual mooring does not take a desk confirmation. The refusal is reported under activate,
  // even though that flag was never set.
  bad.confirm = ManualConfirmation{"ref", false};
  EXPECT_EQ(Refusal([&] { svc_->AcceptQuoteM4(ctx_, &owner_, marina_.ID(), d.row.id, 0, bad); }),
            std::vector<std::string>{"activate/not_allowed"});
  EXPECT_EQ(Refusal([&] {
              // One above the stored version stands for a caller holding the wrong one. The zeros
              // in the calls above do not trigger this check.
              svc_->AcceptQuoteM4(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version + 1, {});
            }),
            std::vector<std::string>{"contract: version mismatch"});
  EXPECT_EQ(AllocStatus(holds[0]), "active");
  EXPECT_EQ(AllocStatus(holds[1]), "active");
  EXPECT_EQ(svc_->GetQuote(ctx_, &owner_, marina_.ID(), d.row.id).row.status, "draft");

  AcceptInput in;
  in.option_id = d.options[1].row.id;
  AcceptResult r = svc_->AcceptQuoteM4(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version, in);
  EXPECT_EQ(r.quote.row.status, "accepted");
  EXPECT_EQ(r.quote.row.accepted_option_id, d.options[1].row.id);
  EXPECT_EQ(r.quote.row.accepted_via, "panel");
  EXPECT_EQ(r.quote.row.contract_id, r.contract.row.id);
  EXPECT_EQ(r.contract.row.status, "draft");
  EXPECT_EQ(r.contract.row.quote_id, d.row.id);
  EXPECT_EQ(r.contract.row.total_cents, 305000);
  // The two endings differ: the hold that was not chosen is cancelled, the chosen one is
  // superseded because a new active allocation on the same berth takes over from it.
  EXPECT_EQ(AllocStatus(holds[0]), "cancelled");
  EXPECT_EQ(AllocStatus(holds[1]), "superseded");
  ASSERT_EQ(r.contract.allocations.size(), 1u);
  EXPECT_EQ(r.contract.allocations[0].resource_id, harbour_.berths[1]);
  EXPECT_EQ(r.contract.allocations[0].status, "active");
  // Live holds only: both are gone from the quote's view.
  EXPECT_EQ(Holds(r.quote), (std::vector<std::string>{"", ""}));
  nlohmann::json audit = LastAudit("quote.accept");
  // No plan was given, and the audit entry records the one that was applied.
  EXPECT_EQ(audit["plan"], "standard");
  EXPECT_EQ(audit["via"], "panel");
  EXPECT_EQ(audit["superseded_hold_ids"], nlohmann::json::array({holds[1]}));
  EXPECT_EQ(audit["cancelled_hold_ids"], nlohmann::json::array({holds[0]}));

  // The quote is accepted now, so the same input that worked a moment ago fails on the status.
  EXPECT_EQ(Refusal([&] { svc_->AcceptQuoteM4(ctx_, &owner_, marina_.ID(), d.row.id, 0, in); }),
            std::vector<std::string>{"contract: invalid transition: accept from accepted"});
}

// A transit quote can be accepted and confirmed in one step with a desk confirmation. The contract
// then starts as confirmed, while the annual one in the test before starts as draft.
TEST_P(QuoteTest, TransitAcceptedWithTheDeskConfirmation) {
  TransitList();
  QuoteInput in;
  in.kind = "transit";
  in.customer_id = customer_;
  in.vessel_id = vessel_;
  in.starts_on = QD("2025-07-10");
  // The last day is the departure: three nights, 10 to 12 July, which is also the span of the
  // berth placement.
  in.ends_on = QD("2025-07-13");
  QuoteOptionInput o;
  o.hold = true;
  o.placements = {Berth(2, "2025-07-10", "2025-07-12")};
  in.options = {o};
  QuoteDetail d = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), in);
  // Three nights at 5000 make 15000, and 22% VAT brings that to 18300.
  EXPECT_EQ(d.options[0].row.total_cents, 18300);

  AcceptInput acc;
  acc.option_id = d.options[0].row.id;
  acc.activate = true;
  // Asking for activation without a confirmation is refused. The next try drops the flag and sends
  // the confirmation instead.
  EXPECT_EQ(Refusal([&] { svc_->AcceptQuoteM4(ctx_, &owner_, marina_.ID(), d.row.id, 0, acc); }),
            std::vector<std::string>{"activate/not_allowed"});
  acc.activate = false;
  acc.confirm = ManualConfirmation{"  tel. 12  ", true};
  auto [q, c] = svc_->AcceptQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, acc);
  EXPECT_EQ(q.row.status, "accepted");
  EXPECT_EQ(c.row.kind, "transit");
  EXPECT_EQ(c.row.status, "confirmed");
  EXPECT_EQ(c.row.quote_id, d.row.id);
  EXPECT_EQ(c.row.total_cents, 18300);
}

// Walks one quote from draft to sent to declined and tries a step that is not allowed at each
// stage.
TEST_P(QuoteTest, DeclineAndMarkSentFollowTheTable) {
  QuoteDetail d = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({0}));
  QuoteDetail sent = svc_->MarkQuoteSent(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version);
  EXPECT_EQ(sent.row.status, "sent");
  // Marking a quote as sent by hand sets sent_at but queues no mail, and the count covers only
  // mailed sends.
  EXPECT_EQ(sent.row.sent_count, 0);
  EXPECT_NE(sent.row.sent_at, Time{});
  // A second manual mark is refused, whereas SendQuote accepts a quote that is already sent and
  // mails it again.
  EXPECT_EQ(Refusal([&] { svc_->MarkQuoteSent(ctx_, &owner_, marina_.ID(), d.row.id, 0); }),
            std::vector<std::string>{"contract: invalid transition: send from sent"});
  EXPECT_EQ(Refusal([&] {
              // At 501 characters the reason is refused, and the quote stays sent so that the real
              // decline below still works.
              svc_->DeclineQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, std::string(501, 'r'));
            }),
            std::vector<std::string>{"reason/too_long"});

  size_t before = EventTypes().size();
  QuoteDetail declined =
      svc_->DeclineQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, "  too dear ");
  EXPECT_EQ(declined.row.status, "declined");
  EXPECT_EQ(declined.row.decline_reason, "too dear");
  // The ids come from the detail returned at creation; a detail read after the decline would show
  // them blank.
  EXPECT_EQ(AllocStatus(Holds(d)[0]), "cancelled");
  // Here the hold is released before the quote's own event, the reverse of the order at creation.
  EXPECT_EQ(EventsSince(before),
            (std::vector<std::string>{"occupancy.released", "quote.changed"}));
  EXPECT_EQ(Refusal([&] { svc_->DeclineQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, ""); }),
            std::vector<std::string>{"contract: invalid transition: decline from declined"});
  // Updates are for drafts only.
  EXPECT_EQ(Refusal([&] { svc_->UpdateQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, Annual({1})); }),
            std::vector<std::string>{"contract: invalid transition: update from declined"});
}

// An update replaces the options and holds as a whole: the old holds are cancelled and new ones
// made, while the quote keeps its number.
TEST_P(QuoteTest, UpdateReplacesOptionsAndHolds) {
  QuoteDetail d = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({0, 1}));
  std::vector<std::string> old = Holds(d);
  QuoteInput in = Annual({2});
  in.valid_until = QD("2025-06-30");
  EXPECT_EQ(Refusal([&] {
              svc_->UpdateQuote(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version + 1, in);
            }),
            std::vector<std::string>{"contract: version mismatch"});
  QuoteInput transit = in;
  transit.kind = "transit";
  // The term is cleared so that the change of kind is the only thing left to refuse.
  transit.term = "";
  EXPECT_EQ(Refusal([&] { svc_->UpdateQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, transit); }),
            std::vector<std::string>{"kind/not_allowed"});

  QuoteDetail u = svc_->UpdateQuote(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version, in);
  // Exactly one step up, which also shows that the two refused updates did not touch the version.
  EXPECT_EQ(u.row.version, d.row.version + 1);
  EXPECT_EQ(u.code, d.code);
  ASSERT_EQ(u.options.size(), 1u);
  EXPECT_EQ(u.options[0].placements[0].resource_id, harbour_.berths[2]);
  EXPECT_EQ(AllocStatus(old[0]), "cancelled");
  EXPECT_EQ(AllocStatus(old[1]), "cancelled");
  auto a = store::AllocationsByIDs(ctx_, db(), marina_, {Holds(u)[0]});
  ASSERT_EQ(a.size(), 1u);
  // The new hold follows the new validity, 30 June, not the date the quote was created with.
  EXPECT_EQ(a[0].expires_at, u.row.expires_at);
  EXPECT_EQ(u.row.valid_until, QD("2025-06-30"));
  // The freed berth can be quoted again.
  EXPECT_NO_THROW(svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({0})));
}

// Covers the time between a quote lapsing and the run that records it: actions are refused by the
// clock alone, and only ExpireMarina changes the status and ends the hold.
TEST_P(QuoteTest, ExpiredQuotesRefuseActionsAndTheRunEndsThem) {
  QuoteDetail d = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({0}));
  // Set to the exact instant of expiry, so the refusals below show that this instant already
  // counts as lapsed.
  clock_.Set(d.row.expires_at);
  AcceptInput in;
  in.option_id = d.options[0].row.id;
  EXPECT_EQ(Refusal([&] { svc_->DeclineQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, ""); }),
            std::vector<std::string>{"contract: quote expired"});
  EXPECT_EQ(Refusal([&] { svc_->AcceptQuoteM4(ctx_, &owner_, marina_.ID(), d.row.id, 0, in); }),
            std::vector<std::string>{"contract: quote expired"});
  EXPECT_EQ(Refusal([&] { svc_->SendQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, false); }),
            std::vector<std::string>{"contract: quote expired"});

  QuoteExpiry hooks(*svc_);
  svc_->SetExpiryHooks(&hooks);
  ExpiryResult r = svc_->ExpireMarina(ctx_, marina_.ID());
  // The hooks object is a local of this test, so the service must let go of the pointer before the
  // test returns.
  svc_->SetExpiryHooks(nullptr);
  EXPECT_EQ(r.quotes, 1);
  QuoteDetail e = svc_->GetQuote(ctx_, &owner_, marina_.ID(), d.row.id);
  EXPECT_EQ(e.row.status, "expired");
  // A hold ended by the run is marked expired, not cancelled as it is after a decline or an
  // update.
  EXPECT_EQ(AllocStatus(Holds(d)[0]), "expired");
  EXPECT_EQ(LastAudit("quote.expire")["allocation_ids"], nlohmann::json::array({Holds(d)[0]}));
  auto types = EventTypes();
  EXPECT_NE(std::find(types.begin(), types.end(), "quote.expired"), types.end());
}

// Two sends of one quote, then a send that fails for want of an address. The first send moves the
// draft to sent; the second only raises the count.
TEST_P(QuoteTest, SendingMailsCountsAndNeedsAnAddress) {
  QuoteDetail d = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({0}));
  size_t before = EventTypes().size();
  SendResult first = svc_->SendQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, false);
  EXPECT_EQ(first.quote.row.status, "sent");
  EXPECT_EQ(first.quote.row.sent_count, 1);
  EXPECT_NE(first.quote.row.link_rotated_at, Time{});
  ASSERT_EQ(mailer_.mails.size(), 1u);
  EXPECT_EQ(mailer_.mails[0].template_name, "quote");
  EXPECT_EQ(mailer_.mails[0].dedupe_key, "quote:" + d.row.id + ":sent:1");
  EXPECT_EQ(mailer_.mails[0].values.at("quote_code"), "PRV-2025-0001");
  EXPECT_EQ(mailer_.mails[0].values.at("valid_until"), "2025-06-22");
  EXPECT_EQ(first.message_id, "mail-1");
  // Just one event is added: quote.sent for the first send, and quote.changed for the second one
  // below.
  EXPECT_EQ(EventsSince(before), std::vector<std::string>{"quote.sent"});

  before = EventTypes().size();
  SendResult second = svc_->SendQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, false);
  EXPECT_EQ(second.quote.row.sent_count, 2);
  EXPECT_EQ(mailer_.mails.back().dedupe_key, "quote:" + d.row.id + ":sent:2");
  EXPECT_EQ(EventsSince(before), std::vector<std::string>{"quote.changed"});

  // A customer with blank addresses only: nothing changes.
  store::Customer c = store::GetCustomer(ctx_, db(), marina_, customer_);
  // The list has an entry, but its value is only spaces, so the check has to look at the text and
  // not at the length of the list.
  c.emails = store::JSON(R"([{"label":"","value":"   "}])");
  db().Exec(ctx_, "UPDATE customers SET emails = ? WHERE id = ?",
            {std::string(c.emails.bytes()), customer_});
  // A quote can be created for a customer with no usable address; only sending by mail needs one.
  QuoteDetail other = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({1}));
  EXPECT_EQ(Refusal([&] { svc_->SendQuote(ctx_, &owner_, marina_.ID(), other.row.id, 0, false); }),
            std::vector<std::string>{"contract: customer email missing"});
  QuoteDetail still = svc_->GetQuote(ctx_, &owner_, marina_.ID(), other.row.id);
  // The address is checked inside the send's transaction before anything is written, so the quote
  // is still an unsent draft.
  EXPECT_EQ(still.row.status, "draft");
  EXPECT_EQ(still.row.sent_count, 0);
}

// Covers the summary figures, search by code and by vessel, and paging.
TEST_P(QuoteTest, ListCountsOptionsAndFindsByCode) {
  // The search text is written straight to the row, so the search for "aurora" below depends on a
  // known value.
  db().Exec(ctx_, "UPDATE vessels SET search_text = 'aurora ge 1' WHERE id = ?", {vessel_});
  QuoteInput two = Annual({0, 1}, false);
  QuoteDetail a = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), two);
  QuoteDetail b = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({2}, false));
  // A limit of 0 falls back to the default page size, so both quotes fit on one page.
  QuoteSummaryPage all = svc_->ListQuotes(ctx_, &owner_, marina_.ID(), "", 0, {});
  ASSERT_EQ(all.items.size(), 2u);
  for (const QuoteSummary& s : all.items) {
    if (s.row.id == a.row.id) {
      EXPECT_EQ(s.options_count, 2);
      // Both options cost the same, so the lowest total is simply the price of either.
      EXPECT_EQ(s.min_total_cents, 305000);
      EXPECT_EQ(s.vessel.name, "Aurora");
      ASSERT_TRUE(s.customer.has_value());
      EXPECT_FALSE(s.customer->name.empty());
    }
  }
  QuoteListFilter f;
  // The full code finds just the one quote, through the number taken from it; the vessel's name
  // further down finds both, as they share the vessel.
  f.search = b.code;
  QuoteSummaryPage found = svc_->ListQuotes(ctx_, &owner_, marina_.ID(), "", 0, f);
  ASSERT_EQ(found.items.size(), 1u);
  EXPECT_EQ(found.items[0].row.id, b.row.id);
  f.search = "aurora";
  EXPECT_EQ(svc_->ListQuotes(ctx_, &owner_, marina_.ID(), "", 0, f).items.size(), 2u);
  QuoteSummaryPage one = svc_->ListQuotes(ctx_, &owner_, marina_.ID(), "", 1, {});
  ASSERT_EQ(one.items.size(), 1u);
  ASSERT_FALSE(one.next_cursor.empty());
  // Going on from the cursor must give the other quote, neither the same one again nor an empty
  // page.
  QuoteSummaryPage rest = svc_->ListQuotes(ctx_, &owner_, marina_.ID(), one.next_cursor, 1, {});
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_NE(rest.items[0].row.id, one.items[0].row.id);
  EXPECT_EQ(Refusal([&] { svc_->GetQuote(ctx_, &owner_, marina_.ID(), store::NewID()); }),
            std::vector<std::string>{"auth: not found"});
}

// Follows two entries through creation, paging, editing and an offer. Versions matter throughout:
// an entry starts at 1 and each edit adds one.
TEST_P(QuoteTest, WaitingListPagesEditsAndOffersInOneStep) {
  WaitlistInput in;
  in.customer_id = customer_;
  in.vessel_id = vessel_;
  in.term = "annual";
  in.requested_from = QD("2025-07-01");
  in.notes = "  any pier  ";
  WaitlistRow first = svc_->CreateWaitlistEntry(ctx_, &owner_, marina_.ID(), in);
  EXPECT_EQ(first.entry.loa_cm, 900);  // from the vessel
  EXPECT_EQ(first.entry.status, "waiting");
  EXPECT_EQ(first.entry.notes, "any pier");
  // The same input with a higher priority. This entry is created second but must be listed first.
  in.priority = 5;
  WaitlistRow urgent = svc_->CreateWaitlistEntry(ctx_, &owner_, marina_.ID(), in);

  WaitlistInput bad;
  bad.customer_id = customer_;
  bad.term = "weekly";
  // No vessel is given, so length and beam cannot be filled in and are asked for. The comparison
  // is exact, so the order of the problems is checked too.
  EXPECT_EQ(Refusal([&] { svc_->CreateWaitlistEntry(ctx_, &owner_, marina_.ID(), bad); }),
            (std::vector<std::string>{"loa_cm/required", "beam_cm/required", "term/invalid",
                                      "requested_from/required"}));

  // Every entry can be reached page by page, the higher priority first.
  WaitlistPage p1 = svc_->ListWaitlist(ctx_, &owner_, marina_.ID(), "", "", "", 1);
  ASSERT_EQ(p1.items.size(), 1u);
  EXPECT_EQ(p1.items[0].entry.id, urgent.entry.id);
  ASSERT_FALSE(p1.next_cursor.empty());
  WaitlistPage p2 = svc_->ListWaitlist(ctx_, &owner_, marina_.ID(), "", "", p1.next_cursor, 1);
  ASSERT_EQ(p2.items.size(), 1u);
  EXPECT_EQ(p2.items[0].entry.id, first.entry.id);
  // An empty cursor marks the last page.
  EXPECT_TRUE(p2.next_cursor.empty());

  WaitlistPatch patch;
  patch.status = "gone";
  EXPECT_EQ(Refusal([&] {
              svc_->UpdateWaitlistEntry(ctx_, &owner_, marina_.ID(), first.entry.id, 0, patch);
            }),
            std::vector<std::string>{"status/invalid"});
  // The bad status is taken out again, so the next refusal can only come from the version: 7 is
  // expected and the entry is at 1.
  patch.status.reset();
  patch.priority = 9;
  EXPECT_EQ(Refusal([&] {
              svc_->UpdateWaitlistEntry(ctx_, &owner_, marina_.ID(), first.entry.id, 7, patch);
            }),
            std::vector<std::string>{"contract: version mismatch"});
  WaitlistRow edited =
      svc_->UpdateWaitlistEntry(ctx_, &owner_, marina_.ID(), first.entry.id, 1, patch);
  EXPECT_EQ(edited.entry.priority, 9);
  EXPECT_EQ(edited.entry.version, 2);

  // A refused offer leaves neither quote nor hold behind; a good one marks the entry.
  QuoteInput q = Annual({0});
  // These four are left blank for the entry to fill in; the checks on the customer and the term
  // below confirm that it does.
  q.customer_id = "";
  q.vessel_id = "";
  q.kind = "";
  q.term = "";
  EXPECT_EQ(Refusal([&] {
              // Version 1 is out of date since the edit above raised the entry to 2.
              svc_->QuoteFromWaitlist(ctx_, &owner_, marina_.ID(), first.entry.id, 1, q);
            }),
            std::vector<std::string>{"contract: version mismatch"});
  QuoteDetail made = svc_->QuoteFromWaitlist(ctx_, &owner_, marina_.ID(), first.entry.id, 0, q);
  EXPECT_EQ(made.row.customer_id, customer_);
  EXPECT_EQ(made.row.term, "annual");
  WaitlistPage offered = svc_->ListWaitlist(ctx_, &owner_, marina_.ID(), "offered", "", "", 0);
  ASSERT_EQ(offered.items.size(), 1u);
  EXPECT_EQ(offered.items[0].entry.offered_quote_id, made.row.id);
  // Two offers were tried and one quote exists, so the refused one was not stored.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM quotes", {})->Int(0), 1);

  patch = WaitlistPatch{};
  patch.status = "withdrawn";
  svc_->UpdateWaitlistEntry(ctx_, &owner_, marina_.ID(), urgent.entry.id, 0, patch);
  EXPECT_EQ(Refusal([&] {
              svc_->QuoteFromWaitlist(ctx_, &owner_, marina_.ID(), urgent.entry.id, 0,
                                      Annual({1}));
            }),
            std::vector<std::string>{"contract: invalid transition: offer from withdrawn"});
}

// Follows a customer's link from the mail to the acceptance: what the page shows, which data is
// still missing, how wrong data is refused, and when the link itself stops working.
TEST_P(QuoteTest, PublicLinkShowsTheQuoteAndAcceptsWithTheCustomersData) {
  // Needed before the send: without a link service SendQuote mails an empty link, and the token
  // below is read from that mail.
  WithLinks();
  SettingsPatch sp;
  sp.required_fields = std::vector<std::string>{"fiscal_code", "vessel_registration"};
  svc_->UpdateContractSettings(ctx_, &owner_, marina_.ID(), 0, sp);
  // A name the settings no longer take may still be stored; it is never missing.
  db().Exec(ctx_, "UPDATE contract_settings SET required_fields = ? WHERE marina_id = ?",
            {std::string(R"(["fiscal_code","vessel_registration","birth_date"])"), marina_.ID()});
  QuoteDetail d = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({0, 1}));
  svc_->SendQuote(ctx_, &owner_, marina_.ID(), d.row.id, 0, false);
  const std::string token = LinkToken(mailer_.mails.back());

  PublicLinkView v = svc_->ResolvePublicLink(ctx_, "porto-uno", token);
  EXPECT_EQ(v.link.purpose, "quote");
  EXPECT_EQ(v.marina.name, "porto-uno");
  ASSERT_TRUE(v.quote.has_value());
  EXPECT_FALSE(v.renewal.has_value());
  EXPECT_EQ(v.quote->code, "PRV-2025-0001");
  EXPECT_EQ(v.quote->status, "sent");
  EXPECT_FALSE(v.quote->customer_name.empty());
  EXPECT_EQ(v.quote->vessel_name, "Aurora");
  EXPECT_EQ(v.quote->required_fields,
            (std::vector<std::string>{"fiscal_code", "vessel_registration", "birth_date"}));
  // Three names are required but one is missing: the vessel already has a registration, and
  // birth_date is never reported.
  EXPECT_EQ(v.quote->missing_fields, std::vector<std::string>{"fiscal_code"});
  ASSERT_EQ(v.quote->options.size(), 2u);
  EXPECT_EQ(v.quote->options[0].id, d.options[0].row.id);
  EXPECT_EQ(v.quote->options[0].resource_codes.size(), 1u);
  EXPECT_EQ(v.quote->options[0].starts_on, QD("2025-07-01"));
  EXPECT_GT(v.quote->options[0].deposit_cents, 0);

  // Wrong or missing data refuses the acceptance and stores nothing.
  const std::string option = d.options[0].row.id;
  EXPECT_EQ(Refusal([&] { svc_->AcceptPublicQuote(ctx_, "porto-uno", token, option, "", {}); }),
            std::vector<std::string>{"missing_fields.fiscal_code/required"});
  PublicData bad;
  // Differs from the code accepted below only in its last letter, so the length and shape alone do
  // not make it valid.
  bad.fiscal_code = "RSSMRA85T10A562X";
  EXPECT_EQ(Refusal([&] { svc_->AcceptPublicQuote(ctx_, "porto-uno", token, option, "", bad); }),
            (std::vector<std::string>{"customer.fiscal_code/fiscal_code_invalid"}));
  // Neither refused try moved the quote or wrote the code to the customer.
  EXPECT_EQ(svc_->GetQuote(ctx_, &owner_, marina_.ID(), d.row.id).row.status, "sent");
  EXPECT_EQ(store::GetCustomer(ctx_, db(), marina_, customer_).fiscal_code, "");

  PublicData good;
  // Lower case, spaces, a dot and a dash are all cleaned away before the code is checked and
  // stored, as the stored value below shows.
  good.fiscal_code = " rssmra85t10.a562-s ";
  PublicAcceptance a = svc_->AcceptPublicQuote(ctx_, "porto-uno", token, option, "", good);
  // A result of 0 from rfind at position 0 means that the code starts with this prefix; the number
  // after it is left open.
  EXPECT_EQ(a.contract_code.rfind("ORM-2025-", 0), 0u) << a.contract_code;
  ASSERT_TRUE(a.deposit.has_value());
  EXPECT_GT(a.deposit->amount_cents, 0);
  EXPECT_EQ(a.deposit->reference, a.contract_code);
  QuoteDetail after = svc_->GetQuote(ctx_, &owner_, marina_.ID(), d.row.id);
  EXPECT_EQ(after.row.status, "accepted");
  EXPECT_EQ(after.row.accepted_via, "link");
  EXPECT_EQ(AllocStatus(Holds(d)[1]), "cancelled");
  EXPECT_EQ(store::GetCustomer(ctx_, db(), marina_, customer_).fiscal_code, "RSSMRA85T10A562S");
  // The entry names the changed fields and where the change came from, but does not hold the value
  // itself.
  EXPECT_EQ(LastAudit("customer.update"),
            nlohmann::json::parse(R"({"fields":["fiscal_code"],"via":"link"})"));
  // The data can be empty this time because the code is stored already, so only the quote's status
  // stands in the way.
  EXPECT_EQ(Refusal([&] { svc_->AcceptPublicQuote(ctx_, "porto-uno", token, option, "", {}); }),
            std::vector<std::string>{"contract: invalid transition: accept from accepted"});
  // The view stays, with the stored status; nothing is missing any more.
  v = svc_->ResolvePublicLink(ctx_, "porto-uno", token);
  EXPECT_EQ(v.quote->status, "accepted");
  EXPECT_TRUE(v.quote->missing_fields.empty());

  // Without a document service there is never a document to download.
  EXPECT_EQ(Refusal([&] { svc_->PublicLinkDocument(ctx_, "porto-uno", token); }),
            std::vector<std::string>{"docs: document not ready"});
  // Another marina's slug, a made-up token, and a quote given to another customer.
  EXPECT_EQ(Refusal([&] { svc_->ResolvePublicLink(ctx_, "porto-due", token); }),
            std::vector<std::string>{"magiclink: invalid link"});
  EXPECT_EQ(Refusal([&] { svc_->ResolvePublicLink(ctx_, "porto-uno", "not-a-token"); }),
            std::vector<std::string>{"magiclink: invalid link"});
  QuoteDetail other = svc_->CreateQuote(ctx_, &owner_, marina_.ID(), Annual({2}));
  svc_->SendQuote(ctx_, &owner_, marina_.ID(), other.row.id, 0, false);
  const std::string other_token = LinkToken(mailer_.mails.back());
  store::Customer stranger = store::GetCustomer(ctx_, db(), marina_, customer_);
  stranger.id = store::NewID();
  store::InsertCustomer(ctx_, db(), stranger);
  // The link was made for the first customer. Once the quote belongs to somebody else the two no
  // longer match, and the link is refused both for viewing and for accepting.
  db().Exec(ctx_, "UPDATE quotes SET customer_id = ? WHERE id = ?", {stranger.id, other.row.id});
  EXPECT_EQ(Refusal([&] { svc_->ResolvePublicLink(ctx_, "porto-uno", other_token); }),
            std::vector<std::string>{"magiclink: invalid link"});
  EXPECT_EQ(Refusal([&] {
              svc_->AcceptPublicQuote(ctx_, "porto-uno", other_token, other.options[0].row.id,
                                      "", good);
            }),
            std::vector<std::string>{"magiclink: invalid link"});
}

// Tests the saving of link data without a quote around it. Values are checked first and missing
// ones after, and a refusal at either point leaves the stored data as it was.
TEST_P(QuoteTest, CustomerDataIsCheckedWholeAndKeptOnlyWhenComplete) {
  db().Exec(ctx_, "UPDATE vessels SET registration = NULL WHERE id = ?", {vessel_});
  const std::vector<std::string> required = {"address", "vessel_registration", "insurance_expiry",
                                             "identity_document"};
  const calendar::Date start = QD("2025-07-01");
  // Runs in a transaction as the real callers need: an error thrown inside it undoes whatever was
  // written before. A save that works gives "<no error>".
  auto save = [&](const PublicData& data) {
    return Refusal([&] {
      db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
        svc_->SavePublicDataTx(cx, tx, marina_, required, customer_, vessel_, start, data);
      });
    });
  };
  PublicData long_province;
  long_province.address = PostalAddress{.line1 = "Via Roma 1", .province = "123456789"};
  // One character over the limit; the 64 characters sent further down, not counting the blanks
  // around them, are accepted.
  long_province.vessel_registration = std::string(65, 'r');
  EXPECT_EQ(save(long_province),
            (std::vector<std::string>{"customer.address/too_long", "vessel.registration/too_long"}));
  PublicData partial;
  // An address with a city but a blank first line still counts as missing.
  partial.address = PostalAddress{.line1 = "   ", .city = "Genova"};
  partial.vessel_registration = "  " + std::string(64, 'g') + " ";
  EXPECT_EQ(save(partial), (std::vector<std::string>{"missing_fields.address/required",
                                                     "missing_fields.insurance_expiry/required",
                                                     "missing_fields.identity_document/required"}));
  // Nothing of a refused request stays.
  EXPECT_EQ(store::GetVessel(ctx_, db(), marina_, vessel_).registration, "");

  // A policy running to the start day and an expired identity card satisfy their names.
  auto paper = [&](std::string_view owner, std::string_view type, std::string_view expires) {
    db().Exec(ctx_,
              "INSERT INTO documents (id, marina_id, owner_type, customer_id, vessel_id, type, "
              "expires_on, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {store::NewID(), marina_.ID(), std::string(owner),
               owner == "customer" ? store::Value(customer_) : store::Value(),
               owner == "vessel" ? store::Value(vessel_) : store::Value(), std::string(type),
               std::string(expires), now_, now_});
  };
  // The policy ends the day before the mooring starts, so the insurance is still reported as
  // missing. The one ending on 1 July itself is enough.
  paper("vessel", "insurance_policy", "2025-06-30");
  EXPECT_EQ(svc_->MissingFields(ctx_, db(), marina_, required, customer_, vessel_, start),
            (std::vector<std::string>{"address", "vessel_registration", "insurance_expiry",
                                      "identity_document"}));
  paper("vessel", "insurance_policy", "2025-07-01");
  paper("customer", "identity_card", "2020-01-01");
  EXPECT_EQ(svc_->MissingFields(ctx_, db(), marina_, required, customer_, vessel_, start),
            (std::vector<std::string>{"address", "vessel_registration"}));
  // Without a vessel its registration is not asked for, which leaves only the address.
  EXPECT_EQ(svc_->MissingFields(ctx_, db(), marina_, required, customer_, "", start),
            (std::vector<std::string>{"address"}));

  PublicData full;
  full.address = PostalAddress{.line1 = " Via Roma 1 ", .city = "Genova", .country = "IT"};
  // Saved trimmed and in capitals, as "GE 2". The insurance and identity papers stored above cover
  // the other two names, so this request is complete.
  full.vessel_registration = " ge 2 ";
  EXPECT_EQ(save(full), std::vector<std::string>{"<no error>"});
  EXPECT_EQ(store::GetVessel(ctx_, db(), marina_, vessel_).registration, "GE 2");
  EXPECT_EQ(DecodePostalAddress(store::GetCustomer(ctx_, db(), marina_, customer_)
                                    .billing_address.bytes())
                .line1,
            "Via Roma 1");
  EXPECT_EQ(LastAudit("vessel.update"),
            nlohmann::json::parse(R"({"fields":["registration"],"via":"link"})"));
}

// A plain test without a database, as the fit depends only on the berth, its groups and the entry.
// The berth's numbers are its length, beam and draft limits, in centimetres.
TEST(WaitlistFits, LimitsOfZeroDoNotRestrictAndGroupsMustMeet) {
  struct Case {
    const char* name;
    store::BerthDims berth;
    std::vector<std::string> groups;
    int64_t loa, beam, draft;
    std::vector<std::string> wanted;
    bool fits;
  };
  // The limits themselves still fit: 1200 in a berth of 1200 passes and 1201 does not. A berth
  // limit of 0 lets even 5000 through, and a draft of 0 on the entry means it is not compared. One
  // shared group is enough.
  const Case cases[] = {
      {"equal length", {"b", 1200, 400, 0}, {}, 1200, 300, 0, {}, true},
      {"a centimetre too long", {"b", 1200, 400, 0}, {}, 1201, 300, 0, {}, false},
      {"no length limit", {"b", 0, 400, 0}, {}, 5000, 300, 0, {}, true},
      {"too wide", {"b", 1200, 299, 0}, {}, 900, 300, 0, {}, false},
      {"too shallow", {"b", 1200, 400, 250}, {}, 900, 300, 260, {}, false},
      {"no draft given", {"b", 1200, 400, 250}, {}, 900, 300, 0, {}, true},
      {"in one of the groups", {"b", 1200, 400, 0}, {"g1", "g2"}, 900, 300, 0, {"g3", "g2"}, true},
      {"in none of the groups", {"b", 1200, 400, 0}, {"g1"}, 900, 300, 0, {"g3"}, false},
  };
  for (const Case& c : cases) {
    store::WaitlistEntry e;
    e.loa_cm = c.loa;
    e.beam_cm = c.beam;
    e.draft_cm = c.draft;
    e.group_ids = store::Strings(c.wanted.begin(), c.wanted.end());
    EXPECT_EQ(WaitlistFits(c.berth, c.groups, e), c.fits) << c.name;
  }
}

// Cancelling an annual contract frees its berth and opens one deadline for the waiting list. Of
// the three entries the first is too long, the second wants another term, and only the third can
// be chosen.
TEST_P(QuoteTest, FreedAnnualBerthOffersItOnceToTheFirstFittingEntry) {
  WaitlistInput in;
  in.customer_id = customer_;
  in.term = "annual";
  in.requested_from = QD("2025-07-01");
  in.beam_cm = 300;
  in.loa_cm = 1300;  // longer than every berth
  // The highest priority goes to the entry that cannot fit, so the test fails if priority is
  // looked at without the size.
  in.priority = 9;
  svc_->CreateWaitlistEntry(ctx_, &owner_, marina_.ID(), in);
  in.loa_cm = 900;
  in.priority = 0;
  in.term = "seasonal";
  svc_->CreateWaitlistEntry(ctx_, &owner_, marina_.ID(), in);
  in.term = "annual";
  WaitlistRow fits = svc_->CreateWaitlistEntry(ctx_, &owner_, marina_.ID(), in);
  // Counts the offers in any status, so a second one would show even if it were closed at once.
  auto offers = [&] {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM deadlines WHERE kind = 'waitlist_offer'", {})
        ->Int(0);
  };

  Detail c = svc_->CreateContract(ctx_, &owner_, marina_.ID(), AnnualMooring(0));
  svc_->CancelContract(ctx_, &owner_, marina_.ID(), 0, c.row.id, "changed plans");
  auto row = db().QueryRow(ctx_,
                           "SELECT source_id, status, note, due_on FROM deadlines "
                           "WHERE kind = 'waitlist_offer'",
                           {});
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Text(0), fits.entry.id);
  EXPECT_EQ(row->Text(1), "open");
  // The note carries both the berth and the contract that freed it, while the source is the
  // waiting entry.
  EXPECT_EQ(row->Text(2), "berth:" + harbour_.berths[0] + " contract:" + c.row.id);
  EXPECT_EQ(LastAudit("waitlist.offer")["contract_id"], c.row.id);
  // The deadline is only a prompt for the desk: all three entries are still waiting, the chosen
  // one included.
  EXPECT_EQ(svc_->ListWaitlist(ctx_, &owner_, marina_.ID(), "waiting", "", "", 0).items.size(), 3u);

  // The entry was offered a berth once: a second freed berth raises nothing.
  Detail again = svc_->CreateContract(ctx_, &owner_, marina_.ID(), AnnualMooring(1));
  // Berth 1 would suit the same entry as well, which makes the earlier offer the reason that the
  // count stays at one.
  svc_->CancelContract(ctx_, &owner_, marina_.ID(), 0, again.row.id, "");
  EXPECT_EQ(offers(), 1);
}

}  // namespace
}  // namespace vorlo::contract
