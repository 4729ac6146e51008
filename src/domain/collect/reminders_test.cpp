/*
 * Exercises the reminder run, the decisions on final notices, sending by hand, exclusions and the
 * arrears step against a real database with a settable clock. The first fixture puts a recorder in
 * place of the payment requests, so tests can see what was asked for. The second builds on it,
 * swaps in the service's own pay-link requests and adds a recorder for suspensions. Tests seed
 * customers, charges and contracts relative to 2025-06-15, call the service, and then read items,
 * messages, requests and events back with plain SQL.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/collect/expect_test.h"
#include "domain/collect/reminder_requests.h"
#include "domain/collect/seed_charge_test.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/notify/service.h"
#include "store/charges.h"
#include "store/db/errors.h"
#include "store/payment_requests.h"
#include "store/work_items.h"

namespace vorlo::collect {
namespace {

using testing::ExpectErr;
using testing::Fields;

using namespace std::chrono_literals;

// Records what the payment requests were asked for and answers a request id and a link.
class RecordingRequests final : public ReminderRequests {
 public:
  // The interface is const, so the records are mutable. The customer id goes out as customer_name,
  // which makes the values traceable to the call.
  ReminderRequest CreateReminderRequestTx(const Context&, store::Runner&,
                                          const store::MarinaScope&, const audit::Actor&,
                                          std::string_view customer_id,
                                          const std::vector<store::Charge>& charges,
                                          Time expires_at) const override {
    ReminderRequest r;
    // A new id per call, so two items with the same request id must come from one call.
    r.request_id = store::NewID();
    r.link = "https://pay.example/b/porto-uno/pay/" + r.request_id;
    r.values["customer_name"] = std::string(customer_id);
    made.push_back({std::string(customer_id), charges.size(), expires_at});
    return r;
  }
  void RequestSentTx(const Context&, store::Runner&, const store::MarinaScope&,
                     std::string_view, std::string_view message_id) const override {
    sent.emplace_back(message_id);
  }
  // Keeps the number of charges, not the charges themselves.
  struct Made {
    std::string customer_id;
    size_t charges;
    Time expires_at;
  };
  mutable std::vector<Made> made;
  mutable std::vector<std::string> sent;
};

// Sets up a service with a mail service and recorded payment requests, plus an owner who may act
// on the marina. The helpers write rows straight into the database, past the service's own checks.
class DunningTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // Made before the service, which borrows it through a plain pointer.
    mail_ = std::make_unique<notify::Service>(
        db(), clock_, keys_, std::make_shared<notify::LogTransport>(log::Logger()),
        "https://pay.example", log::Logger());
    // No arrears suspender is set here, so runs in this fixture suspend nothing and their counts
    // have no "suspended" entry.
    svc_ = std::make_unique<Service>(Deps{.db = &db(),
                                          .clock = &clock_,
                                          .audit = &audit_,
                                          .outbox = &outbox_,
                                          .keys = keys_,
                                          .base_url = "https://pay.example",
                                          .log = log::Logger(),
                                          .mail = mail_.get(),
                                          .reminder_requests = &requests_});
    user_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_, "office@example.org", "Anna", now_, now_});
    // The tests compare this user id with what the service stores as creator of a run or exclusion
    // and as decider of an item.
    owner_ = auth::Principal{
        .kind = "user", .user_id = user_, .grants = {{org_id_, "", auth::Role::kOwner}}};
  }

  std::string Customer(std::string_view email, const store::MarinaScope* m = nullptr) {
    std::string id = store::NewID();
    // No e-mail is stored as an entry of two spaces and not as an empty list, so the lookup has to
    // trim the value to find that nothing is there.
    std::string emails =
        email.empty() ? R"([{"label":"home","value":"  "}])"
                      : R"([{"label":"home","value":")" + std::string(email) + R"("}])";
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', ?, 'en', ?, ?)",
              {id, (m ? *m : marina_).ID(), emails, now_, now_});
    return id;
  }
  // A charge of 122,00 € due `days` from today (2025-06-15).
  std::string Charge(const std::string& customer, int days) {
    // The counter keeps the numbers apart: the first charge of a test is A2025-100001, the next
    // A2025-100002.
    return testing::SeedCharge(ctx_, db(), marina_.ID(), customer,
                               "A2025-" + std::to_string(100000 + ++charges_),
                               calendar::Date::FromCivil(2025, 6, 15).AddDays(days), now_)
        .id;
  }
  // Settles the charge directly in the table, which leaves no residual and skips whatever a real
  // payment would set off.
  void Pay(const std::string& charge) {
    db().Exec(ctx_,
              "UPDATE charges SET paid_amount_cents = total_cents, payment_status = 'paid' "
              "WHERE id = ?",
              {charge});
  }
  std::string Item(const std::string& charge, std::string_view column = "status") {
    // Reads the charge's newest item. On a clock that stands still several items share created_at,
    // so tests that queue twice rely on the later id sorting higher.
    return db()
        .QueryRow(ctx_,
                  "SELECT " + std::string(column) +
                      " FROM reminder_items WHERE charge_id = ? ORDER BY created_at DESC, id DESC",
                  {charge})
        ->Text(0);
  }
  std::string ItemID(const std::string& charge) { return Item(charge, "id"); }
  int64_t Count(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  // Turns the stored JSON into a map, so a comparison covers missing and surplus entries as well
  // as wrong numbers.
  std::map<std::string, int64_t> Counts(const store::ReminderRun& run) {
    std::map<std::string, int64_t> out;
    nlohmann::json j = nlohmann::json::parse(run.counts.bytes());
    for (auto& [k, v] : j.items()) out[k] = v.get<int64_t>();
    return out;
  }

  // Members are destroyed in reverse order, so the service goes before the mail service, outbox,
  // audit writer and recorder it points to. Keep it below them.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  RecordingRequests requests_;
  std::unique_ptr<notify::Service> mail_;
  std::unique_ptr<Service> svc_;
  std::string user_;
  auth::Principal owner_;
  int charges_ = 0;
};
VORLO_DB_SUITE(DunningTest);

// Covers one charge per case of the run: levels by age, grouping, a held final notice, an
// exclusion, a missing address and a paid charge. Then it repeats the run on the same day, the
// next day and a week later.
TEST_P(DunningTest, ADailyRunPicksLevelsGroupsMailsAndHoldsFinalNotices) {
  std::string ada = Customer("ada@example.org");
  std::string bea = Customer("bea@example.org");
  std::string cal = Customer("");
  // The offset from the due day picks the level: 5 days ahead is pre_due, the day itself due, 7
  // days late courteous, 21 and 26 formal, 45 the final notice. Fifteen days ahead is too early
  // for a reminder.
  std::string due_today = Charge(ada, 0);
  std::string formal_a = Charge(ada, -21);
  std::string formal_b = Charge(ada, -26);
  std::string pre_due = Charge(ada, 5);
  std::string not_yet = Charge(ada, 15);
  std::string final_b = Charge(bea, -45);
  std::string excluded = Charge(bea, -7);
  std::string no_email = Charge(cal, 0);
  std::string paid = Charge(bea, -1);
  // Paid before the run starts, so the charge gets no item at all. The status skipped_paid is for
  // one that is picked first and found paid afterwards.
  Pay(paid);
  // Excludes the charge and not Bea, so her other charge still comes up as a final notice.
  svc_->CreateExclusion(ctx_, owner_, marina_.ID(),
                        ExclusionInput{.charge_id = excluded, .kind = "disputed"});

  store::ReminderRun run = svc_->RunNow(ctx_, owner_, marina_.ID());
  EXPECT_EQ(run.status, "done");
  EXPECT_EQ(run.run_on.String(), "2025-06-15");
  EXPECT_EQ(run.created_by_actor, "user:" + user_);
  // The counts are items: due_today, formal_a, formal_b and pre_due make 4 sent, though they go
  // out in 3 mails.
  std::map<std::string, int64_t> want = {
      {"sent", 4}, {"awaiting_approval", 1}, {"skipped_excluded", 1}, {"skipped_no_email", 1}};
  EXPECT_EQ(Counts(run), want);
  EXPECT_EQ(Item(due_today, "level"), "due");
  EXPECT_EQ(Item(formal_a, "level"), "formal");
  EXPECT_EQ(Item(formal_b, "level"), "formal");
  EXPECT_EQ(Item(pre_due, "level"), "pre_due");
  EXPECT_EQ(Item(final_b), "awaiting_approval");
  // A skipped item still records the level it would have had, which is why the level counts as
  // used later on.
  EXPECT_EQ(Item(excluded, "level"), "courteous");
  EXPECT_EQ(Item(excluded), "skipped_excluded");
  EXPECT_EQ(Item(no_email), "skipped_no_email");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reminder_items WHERE charge_id IN (?, ?)", {not_yet, paid}),
            0);
  // One mail per customer and level: Ada's two formal charges share one request and mail.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 3);
  // The key is built from customer, level and day, so it also shows that the two formal charges
  // were not queued apart.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'reminder_formal' AND "
                  "dedupe_key = ?",
                  {"reminder:" + ada + ":formal:2025-06-15"}),
            1);
  // Three groups of Ada's make three requests. The customer without an address causes none,
  // because the address is checked before a request is made.
  EXPECT_EQ(requests_.made.size(), 3u);
  EXPECT_EQ(requests_.sent.size(), 3u);
  EXPECT_EQ(Item(formal_a, "request_id"), Item(formal_b, "request_id"));
  EXPECT_EQ(Item(formal_a, "message_id"), Item(formal_b, "message_id"));
  // The request lives until midnight of the sixtieth day in the marina's zone (Rome, UTC+2).
  EXPECT_EQ(requests_.made[0].expires_at, Time(std::chrono::sys_days(2025y / 8 / 13) + 22h));
  // One entry and one event for the whole run, not one per item.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'reminder.run'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'reminder.changed'"), 1);

  // The day's run exists: a second start answers it and does nothing.
  store::ReminderRun again = svc_->RunDayTx(ctx_, marina_, "system", "system:payments.reminders");
  // Started through RunDayTx as the job does, and answered with the run the owner made by hand.
  EXPECT_EQ(again.id, run.id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 3);
  // Seven items: 4 sent, 1 awaiting approval, 1 excluded and 1 without e-mail.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reminder_items"), 7);

  // The next day nothing is due again; the run is still recorded, with empty counts.
  clock_.Set(now_ + 24h);
  // One day on, the charge that was 15 days ahead is 14 days ahead and still too early, and the
  // others already have their level recorded.
  store::ReminderRun next = svc_->RunDayTx(ctx_, marina_, "system", "system:payments.reminders");
  EXPECT_NE(next.id, run.id);
  // Compares the raw text, so counts written as null or with zero entries would fail here.
  EXPECT_EQ(next.counts.bytes(), "{}");
  EXPECT_EQ(next.created_by_actor, "system:payments.reminders");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reminder_items"), 7);
  // A week after its due day the charge due today gets its courteous reminder; the excluded
  // charge never gets its courteous level again.
  clock_.Set(now_ + 7 * 24h);
  // due_today is now 7 days late, which is the courteous day. Its earlier "due" item stays, and
  // Item reads the newer one.
  store::ReminderRun week = svc_->RunDayTx(ctx_, marina_, "system", "system:payments.reminders");
  EXPECT_EQ(Item(due_today, "level"), "courteous");
  // The skipped item has used up the courteous level, and at 14 days late the formal one is not
  // reached yet.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reminder_items WHERE charge_id = ?", {excluded}), 1);
  EXPECT_EQ(week.status, "done");
}

TEST_P(DunningTest, TheJobWaitsForTheReminderHourInTheMarinaZone) {
  // The zone makes the difference in this test: at 07:30 UTC the hour is 7 in UTC but 9 in Rome,
  // the hour the run waits for.
  db().Exec(ctx_, "UPDATE marinas SET timezone = 'Europe/Rome' WHERE id = ?", {marina_.ID()});
  std::string ada = Customer("ada@example.org");
  Charge(ada, 0);
  // Counts this marina's runs only, since the job goes through the other marinas as well.
  auto runs = [&] { return Count("SELECT COUNT(*) FROM reminder_runs WHERE marina_id = ?",
                                 {marina_.ID()}); };
  clock_.Set(Time(std::chrono::sys_days(2025y / 6 / 15) + 6h + 30min));  // 08:30 in Rome
  // The local hour is 8, below the reminder hour, so the marina is passed over without storing a
  // run. A stored run would block the one expected an hour later.
  svc_->RunReminders(ctx_);
  EXPECT_EQ(runs(), 0);
  clock_.Set(Time(std::chrono::sys_days(2025y / 6 / 15) + 7h + 30min));  // 09:30 in Rome
  svc_->RunReminders(ctx_);
  EXPECT_EQ(runs(), 1);
  // A second tick after the hour finds the day's run and adds neither a run nor a mail.
  svc_->RunReminders(ctx_);
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 1);
}

// Holds four final notices and takes each to a different end: sent, dismissed, found paid, and
// without an address. It also checks that a decision cannot be repeated or reversed.
TEST_P(DunningTest, ApprovalDecidesAFinalNoticeOnce) {
  std::string ada = Customer("ada@example.org");
  std::string cal = Customer("");
  // At 50 days and more the first reminder is at once a final notice, though no earlier level was
  // sent.
  std::string a = Charge(ada, -50), b = Charge(ada, -60), c = Charge(ada, -70),
              d = Charge(cal, -80);
  svc_->RunNow(ctx_, owner_, marina_.ID());
  for (const std::string& id : {a, b, c, d}) EXPECT_EQ(Item(id), "awaiting_approval");
  // Held items send nothing until someone decides.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 0);
  EXPECT_EQ(svc_->PendingApprovals(ctx_, owner_, marina_.ID(), "", 0).items.size(), 4u);

  ItemView sent = svc_->ApproveItem(ctx_, owner_, marina_.ID(), ItemID(a));
  EXPECT_EQ(sent.item.status, "sent");
  // Items are inserted with version 1, and the decision raises it by one.
  EXPECT_EQ(sent.item.version, 2);
  EXPECT_FALSE(sent.item.request_id.empty());
  EXPECT_EQ(Item(a, "decided_by_user_id"), user_);
  // An approved notice has a key made from its item id, unlike the daily mails with customer,
  // level and day.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'reminder_final_notice' "
                  "AND dedupe_key = ?",
                  {"reminder-item:" + ItemID(a)}),
            1);
  // A second decision, either way, changes nothing.
  for (bool approve : {true, false}) {
    // Approves and then dismisses the item already sent. Both must throw, and ADD_FAILURE catches
    // the case where one returns normally.
    try {
      approve ? svc_->ApproveItem(ctx_, owner_, marina_.ID(), ItemID(a))
              : svc_->DismissItem(ctx_, owner_, marina_.ID(), ItemID(a));
      ADD_FAILURE() << "decided twice";
    } catch (const Error& e) {
      // The error matches both its own kind and the general conflict, so callers can test for
      // either. The full text shows how the two are chained.
      EXPECT_TRUE(errors::Is(e, kErrReminderItemDecided)) << e.what();
      EXPECT_TRUE(errors::Is(e, store::kErrConflict)) << e.what();
      EXPECT_EQ(std::string(e.what()), "collect: reminder item already decided: store: conflict");
    }
  }
  EXPECT_EQ(svc_->DismissItem(ctx_, owner_, marina_.ID(), ItemID(b)).item.status, "dismissed");
  Pay(c);
  // Paid after the run had held the item: approving looks at the charge again and ends as
  // skipped_paid instead of sending.
  EXPECT_EQ(svc_->ApproveItem(ctx_, owner_, marina_.ID(), ItemID(c)).item.status, "skipped_paid");
  // The missing address comes to light only on approval, because the run queues no mail for a held
  // item.
  EXPECT_EQ(svc_->ApproveItem(ctx_, owner_, marina_.ID(), ItemID(d)).item.status,
            "skipped_no_email");
  // Still the one mail of the first approval: the dismissed, the paid and the addressless item
  // added none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 1);
  // Approvals of a, c and d are recorded, also where the item ended as skipped. The refused second
  // decisions on a left no entry.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'reminder.approve'"), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'reminder.dismiss'"), 1);
  // An id that is not well formed is answered like an unknown one.
  ExpectErr([&] { svc_->ApproveItem(ctx_, owner_, marina_.ID(), "not-a-uuid"); },
            store::kErrNotFound);
  // Item b exists and is already dismissed, but under another marina the answer is not found,
  // which gives away neither fact.
  ExpectErr([&] { svc_->ApproveItem(ctx_, owner_, other_.ID(), ItemID(b)); },
            store::kErrNotFound);
}

TEST_P(DunningTest, SendingByHandPicksTheLevelAndCountsTheRest) {
  std::string ada = Customer("ada@example.org");
  // One charge two days late, one due in ten days and one thirty days late, all without a recorded
  // level at the start.
  std::string a = Charge(ada, -2), b = Charge(ada, 10), c = Charge(ada, -30);
  std::string paid = Charge(ada, -3);
  Pay(paid);
  // Nothing recorded, two days overdue: due is the level that triggered.
  SendResult r = svc_->SendReminders(ctx_, owner_, marina_.ID(), {a, a, "nope", paid}, "");
  // Four ids are passed but only three count: a is taken once, while "nope" and the paid charge
  // make the two skipped.
  EXPECT_EQ(r.queued, 1);
  EXPECT_EQ(r.skipped, 2);
  EXPECT_EQ(Item(a, "level"), "due");
  // Items sent by hand belong to no run, so their run id is empty.
  EXPECT_EQ(Item(a, "run_id"), "");
  // NextAfter ignores the trigger day: courteous goes at once.
  r = svc_->SendReminders(ctx_, owner_, marina_.ID(), {a}, "");
  // The clock has not moved and the charge is still two days late, so a daily run would not pick
  // courteous yet.
  EXPECT_EQ(Item(a, "level"), "courteous");
  // Before the due date, a requested level is sent as asked.
  r = svc_->SendReminders(ctx_, owner_, marina_.ID(), {b}, "formal");
  EXPECT_EQ(Item(b, "level"), "formal");
  // A requested level at or below the last one gives the next after it: a final notice held.
  r = svc_->SendReminders(ctx_, owner_, marina_.ID(), {b}, "courteous");
  // The level formal is already recorded for b, so asking for courteous does not go back. The next
  // level after formal is the final notice.
  EXPECT_EQ(Item(b, "level"), "final_notice");
  EXPECT_EQ(Item(b), "awaiting_approval");
  // A final notice that waits for approval counts as queued here.
  EXPECT_EQ(r.queued, 1);
  // Nothing left after the final notice.
  r = svc_->SendReminders(ctx_, owner_, marina_.ID(), {b, c}, "");
  // Charge c is the one queued, and b is skipped because its final notice exists.
  EXPECT_EQ(r.queued, 1);
  EXPECT_EQ(r.skipped, 1);
  // Five calls so far, with one item queued in each, leave five entries.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'reminder.queue'"), 5);

  // The limit applies to the list as passed: 501 times the same id is refused, though only one
  // charge is meant.
  std::vector<std::string> many(501, a);
  using F = std::vector<auth::FieldError>;
  // With an empty list and an unknown level only the list is reported, so the count is checked
  // before the level.
  EXPECT_EQ(Fields([&] { svc_->SendReminders(ctx_, owner_, marina_.ID(), {}, "holiday"); }),
            (F{{"charge_ids", "count"}}));
  EXPECT_EQ(Fields([&] { svc_->SendReminders(ctx_, owner_, marina_.ID(), many, ""); }),
            (F{{"charge_ids", "count"}}));
  EXPECT_EQ(Fields([&] { svc_->SendReminders(ctx_, owner_, marina_.ID(), {a}, "holiday"); }),
            (F{{"level", "invalid"}}));
}

TEST_P(DunningTest, ExclusionsValidateTheirTargetAndAreRemovedOnce) {
  std::string ada = Customer("ada@example.org");
  std::string foreign = Customer("x@example.org", &other_);
  std::string charge = Charge(ada, -10);
  using F = std::vector<auth::FieldError>;
  // Every faulty field is reported in one answer and in this order. Naming both a customer and a
  // charge is the first fault, and the day before today is the last.
  EXPECT_EQ(Fields([&] {
              svc_->CreateExclusion(
                  ctx_, owner_, marina_.ID(),
                  ExclusionInput{.customer_id = ada,
                                 .charge_id = charge,
                                 .kind = "holiday",
                                 .until = calendar::Date::FromCivil(2025, 6, 14),
                                 .note = std::string(1001, 'x')});
            }),
            (F{{"customer_id", "exactly_one"},
               {"kind", "invalid"},
               {"note", "too_long"},
               {"until", "in_past"}}));
  // Naming neither target gives the same error as naming both.
  EXPECT_EQ(Fields([&] {
              svc_->CreateExclusion(ctx_, owner_, marina_.ID(), ExclusionInput{.kind = "other"});
            }),
            (F{{"customer_id", "exactly_one"}}));
  // A customer of another marina is reported as not found, just like the charge id that does not
  // exist below.
  ExpectErr([&] { svc_->CreateExclusion(ctx_, owner_, marina_.ID(),
                                        ExclusionInput{.customer_id = foreign, .kind = "other"}); },
            store::kErrNotFound);
  ExpectErr([&] { svc_->CreateExclusion(ctx_, owner_, marina_.ID(),
                                        ExclusionInput{.charge_id = "x", .kind = "other"}); },
            store::kErrNotFound);
  // None of the refused inputs left a row behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dunning_exclusions"), 0);

  // 500 two-byte characters are 1000 bytes: accepted, surrounding spaces not counted.
  std::string note = "  ";
  for (int i = 0; i < 500; ++i) note += "é";
  // Today itself is accepted as the last day, while the day before was refused above as in_past.
  auto [x, today] = svc_->CreateExclusion(
      ctx_, owner_, marina_.ID(),
      ExclusionInput{.customer_id = ada, .kind = "payment_plan",
                     .until = calendar::Date::FromCivil(2025, 6, 15), .note = note + " "});
  // The note was passed with 1003 bytes: two spaces, 500 letters of two bytes and one more space.
  // Trimmed, it is exactly 1000 and fits.
  EXPECT_EQ(x.note.size(), 1000u);
  EXPECT_EQ(x.created_by_user_id, user_);
  EXPECT_EQ(today.String(), "2025-06-15");
  // The last day is included: active on 15 June, no longer on the 16th.
  EXPECT_TRUE(ExclusionActive(x, today));
  EXPECT_FALSE(ExclusionActive(x, today.AddDays(1)));

  // With the flag true the list holds active exclusions only, with false the removed ones too.
  auto list = [&](bool active) {
    return svc_->ListExclusions(ctx_, owner_, marina_.ID(), active, "", {}, 0).first.items.size();
  };
  EXPECT_EQ(list(true), 1u);
  svc_->RemoveExclusion(ctx_, owner_, marina_.ID(), x.id);
  try {
    // A second removal is a conflict with its own kind, not a silent success.
    svc_->RemoveExclusion(ctx_, owner_, marina_.ID(), x.id);
    ADD_FAILURE() << "removed twice";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrExclusionRemoved)) << e.what();
    EXPECT_TRUE(errors::Is(e, store::kErrConflict)) << e.what();
  }
  EXPECT_EQ(list(true), 0u);
  // Removing marks the row and does not delete it, so the full list still shows it with its
  // removal time.
  auto all = svc_->ListExclusions(ctx_, owner_, marina_.ID(), false, "", {}, 0).first.items;
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(IsZero(all[0].removed_at));
  // Asked for a day well before its end, the exclusion is still inactive, so the removal outweighs
  // the dates.
  EXPECT_FALSE(ExclusionActive(all[0], calendar::Date::FromCivil(2025, 1, 1)));
  // One event for the creation and one for the removal. The refused attempts wrote none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'billing.changed'"), 2);
  ExpectErr([&] { svc_->RemoveExclusion(ctx_, owner_, marina_.ID(), "nope"); },
            store::kErrNotFound);
}

// Records the contracts it is asked to suspend; a contract named in `fail` refuses with its
// error instead.
class RecordingSuspender final : public ArrearsSuspender {
 public:
  void SuspendForArrearsTx(const Context&, store::Runner&, const store::MarinaScope&,
                           std::string_view contract_id, calendar::Date cutoff, calendar::Date,
                           int64_t min_amount_cents) const override {
    // Recorded before the refusal is thrown, so a contract that refuses is in the list too.
    calls.emplace_back(contract_id);
    last_cutoff = cutoff;
    last_min = min_amount_cents;
    // Throws the error stored for the contract, which lets a test choose how ArrearsTx reacts to
    // it.
    if (auto it = fail.find(std::string(contract_id)); it != fail.end()) throw it->second;
  }
  mutable std::vector<std::string> calls;
  mutable calendar::Date last_cutoff;
  mutable int64_t last_min = 0;
  std::map<std::string, Error> fail;
};

// The collection service with its own pay-link requests behind the reminder mails and a
// recording arrears suspension.
class DunningWiredTest : public DunningTest {
 protected:
  void SetUp() override {
    // The base has to run first, since it makes the mail service and the owner. Its service is
    // then replaced by one that has a suspender but no payment requests yet.
    DunningTest::SetUp();
    svc_ = std::make_unique<Service>(Deps{.db = &db(),
                                          .clock = &clock_,
                                          .audit = &audit_,
                                          .outbox = &outbox_,
                                          .keys = keys_,
                                          .base_url = "https://pay.example",
                                          .log = log::Logger(),
                                          .mail = mail_.get(),
                                          .arrears = &suspender_});
    // Service and requests need each other: the requests borrow the finished service, which is
    // then told about them. That is why they are not passed in Deps.
    pay_ = std::make_unique<PayLinkReminderRequests>(*svc_);
    svc_->SetReminderRequests(pay_.get());
  }
  // A mooring contract of the customer (billed to `payer` when given) in `status`.
  std::string Contract(const std::string& customer, std::string_view status,
                       std::string_view reason = "", const std::string& payer = "") {
    // The vessel row goes in before the contract, which refers to it by id.
    std::string vessel = store::NewID(), id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    // Without a payer the billing customer is null, so the contract's own customer is the one
    // billed. Only a suspended contract gets a suspension time, ten days back.
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "customer_id, billing_customer_id, vessel_id, starts_on, ends_on, suspend_reason, "
              "suspended_at, created_at, updated_at) VALUES (?, ?, 'mooring', 'annual', ?, 2025, "
              "?, ?, ?, ?, '2025-01-01', '2026-01-01', ?, ?, ?, ?)",
              {id, marina_.ID(), int64_t{++contracts_}, std::string(status), customer,
               payer.empty() ? store::Value() : store::Value(payer), vessel, std::string(reason),
               status == "suspended" ? store::Value(now_ - std::chrono::hours(24 * 10))
                                     : store::Value(),
               now_, now_});
    return id;
  }
  // A charge of the contract due `days` from today.
  void ContractCharge(const std::string& contract, const std::string& customer, int days,
                      int64_t total = 12200) {
    // Uses the same counter as Charge but starts from 300000, so the two helpers cannot give out
    // the same number within a test.
    testing::SeedCharge(ctx_, db(), marina_.ID(), customer,
                        "A2025-" + std::to_string(300000 + ++charges_),
                        calendar::Date::FromCivil(2025, 6, 15).AddDays(days), now_, total,
                        "installment", [&](store::Charge& c) { c.contract_id = contract; });
  }
  int64_t Arrears(const ArrearsPolicy& policy) {
    // Runs the arrears step by itself in a transaction, with a fixed day and a policy of the
    // test's choice, so no reminder items or mails get in the way.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->ArrearsTx(c, tx, marina_, calendar::Date::FromCivil(2025, 6, 15), policy);
    });
  }
  bool WorkItem(const std::string& contract) {
    try {
      store::GetWorkItemState(ctx_, db(), marina_, "arrears_paid", contract);
      return true;
    } catch (const Error& e) {
      // Only "not found" means that no work item was raised. Other errors are thrown on, so a
      // database failure cannot pass for a false.
      if (errors::Is(e, store::kErrNotFound)) return false;
      throw;
    }
  }

  RecordingSuspender suspender_;
  std::unique_ptr<PayLinkReminderRequests> pay_;
  int contracts_ = 0;
};
VORLO_DB_SUITE(DunningWiredTest);

// Runs the reminders with the real payment requests and compares the stored request with the
// items. After that it calls the requests directly to look at the link and values a mail is given.
TEST_P(DunningWiredTest, ReminderMailsCarryThePayLinkOfTheirOwnRequest) {
  std::string ada = Customer("ada@example.org");
  std::string first = Charge(ada, -21);
  std::string second = Charge(ada, -26);
  std::string nobody = Charge(Customer(""), -21);
  store::ReminderRun run = svc_->RunNow(ctx_, owner_, marina_.ID());
  EXPECT_EQ(Counts(run), (std::map<std::string, int64_t>{{"sent", 2}, {"skipped_no_email", 1}}));

  // One request for both charges of the mail, of source "reminder", recorded as sent with it;
  // none for the customer without e-mail.
  const std::string request_id = Item(first, "request_id");
  EXPECT_EQ(Item(second, "request_id"), request_id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_requests"), 1);
  // The customer without an address has an item but no request.
  EXPECT_TRUE(Item(nobody, "request_id").empty());
  store::PaymentRequest r = store::GetPaymentRequest(ctx_, db(), marina_, request_id);
  EXPECT_EQ(r.source, "reminder");
  EXPECT_EQ(r.customer_id, ada);
  // Two charges of 12200 cents each.
  EXPECT_EQ(r.amount_cents, 24400);
  EXPECT_EQ(r.sent_count, 1);
  EXPECT_EQ(r.last_message_id, Item(first, "message_id"));
  EXPECT_EQ(r.expires_at, Time(std::chrono::sys_days(2025y / 8 / 13) + 22h));

  // The link and values the mail is given: the request's own pay link.
  std::string third = Charge(ada, -40);
  // Called directly and not through a run, so nothing records a sending on this request.
  ReminderRequest made = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return pay_->CreateReminderRequestTx(
        c, tx, marina_, audit::SystemActor(), ada,
        {store::GetCharge(c, tx, marina_, third)}, now_ + 24h);
  });
  store::PaymentRequest fresh = store::GetPaymentRequest(ctx_, db(), marina_, made.request_id);
  // The token in the link has to be the one the service gives for the stored request, which ties
  // the link to this row.
  EXPECT_EQ(made.link, "https://pay.example/b/porto-uno/pay/" + svc_->CurrentToken(fresh).first);
  EXPECT_EQ(made.values["customer_name"], "Rossi Ada");
  // A find result of 0 means that the text begins so, which leaves open what follows the amount.
  EXPECT_EQ(made.values["amount"].find("122,00"), 0u) << made.values["amount"];
  EXPECT_EQ(made.values["reference"].find("A2025-"), 0u) << made.values["reference"];
  // Creating a request does not count as sending it. The count rises through RequestSentTx, as the
  // 1 above shows.
  EXPECT_EQ(fresh.sent_count, 0);
  // A charge of another customer is refused and leaves no request.
  const std::string bea = Customer("bea@example.org");
  // The charge is Ada's and the request is asked for in Bea's name.
  ExpectErr(
      [&] {
        db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
          return pay_->CreateReminderRequestTx(c, tx, marina_, audit::SystemActor(), bea,
                                               {store::GetCharge(c, tx, marina_, third)}, now_);
        });
      },
      kErrChargesNotOpen);
  // The run's request and the one made directly. The refused one is not among them.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_requests"), 2);
}

// Seeds one contract per reason to suspend or not, so the list of calls shows exactly which ones
// got past the checks in ArrearsTx.
TEST_P(DunningWiredTest, ArrearsSuspendOnlyContractsOwingEnoughForLongEnough) {
  const ArrearsPolicy policy{.enabled = true, .days_overdue = 30, .min_amount_cents = 10000};
  std::string ada = Customer("ada@example.org"), bea = Customer("bea@example.org");
  std::string owing = Contract(ada, "active");
  ContractCharge(owing, ada, -40);
  std::string recent = Contract(ada, "active");
  ContractCharge(recent, ada, -10);  // overdue, but not 30 days
  std::string small = Contract(ada, "active");
  ContractCharge(small, ada, -40, 5000);  // below the minimum
  // Ada's contract but billed to Bea. Ada has no exclusion, so the contract is passed over only if
  // the payer is the one checked.
  std::string excluded = Contract(ada, "active", "", bea);
  ContractCharge(excluded, bea, -40);  // the payer is excluded from dunning
  svc_->CreateExclusion(ctx_, owner_, marina_.ID(),
                        ExclusionInput{.customer_id = bea, .kind = "payment_plan"});
  std::string refused = Contract(ada, "active");
  ContractCharge(refused, ada, -40);
  // This refusal is one of the known kinds, so the step logs it and goes on with the next
  // contract.
  suspender_.fail.emplace(refused, Error(contract::kErrInvalidTransition));
  std::string paid_up = Contract(ada, "suspended", "arrears");
  std::string still_owing = Contract(ada, "suspended", "arrears");
  // Three days late is far from the 30 of the policy, but enough to show that the suspension is
  // not paid up.
  ContractCharge(still_owing, ada, -3);
  // Suspended for another reason, so it raises no work item although nothing is owed.
  std::string by_hand = Contract(ada, "suspended", "works");

  EXPECT_EQ(Arrears(policy), 1);  // the refusal is logged, not counted
  std::vector<std::string> calls = suspender_.calls;
  // The ids are made anew in each test, so both lists are sorted and the order of the calls does
  // not matter.
  std::sort(calls.begin(), calls.end());
  std::vector<std::string> want = {owing, refused};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(calls, want);
  // Thirty days before 2025-06-15.
  EXPECT_EQ(suspender_.last_cutoff, calendar::Date::FromCivil(2025, 5, 16));
  EXPECT_EQ(suspender_.last_min, 10000);
  // Paid-up arrears suspensions raise the office's work item; the others do not.
  EXPECT_TRUE(WorkItem(paid_up));
  EXPECT_FALSE(WorkItem(still_owing));
  EXPECT_FALSE(WorkItem(by_hand));

  // A disabled policy suspends nothing, yet still reports paid-up suspensions.
  suspender_.calls.clear();
  EXPECT_EQ(Arrears(ArrearsPolicy{.enabled = false}), 0);
  EXPECT_TRUE(suspender_.calls.empty());
  // The second pass met the same suspension again, with the same occurrence text, and the count
  // stays at one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_item_states WHERE source_type = 'arrears_paid'"), 1);

  // An unexpected refusal aborts the step.
  suspender_.fail.emplace(owing, Error("contract: boom"));
  // The recorder does not change the contract, so it is still active and is asked again. This
  // error has no known kind and therefore comes out of the transaction.
  EXPECT_THROW(Arrears(policy), Error);
}

// Needs no database, so it is a plain TEST beside the fixtures.
TEST(DunningArrears, PolicyOccurrenceAndErrorKinds) {
  struct Case {
    std::string_view text;
    bool enabled;
    int64_t days;
    int64_t min;
  };
  // Zero and negative days fall back to 60. In the last case the text "yes" is not taken for true,
  // while the 30 beside it still counts.
  const Case cases[] = {
      {"", false, 60, 0},
      {"nonsense", false, 60, 0},
      {R"({"enabled":true,"days_overdue":0,"min_amount_cents":500})", true, 60, 500},
      {R"({"enabled":true,"days_overdue":-5})", true, 60, 0},
      {R"({"enabled":"yes","days_overdue":30})", false, 30, 0},
  };
  for (const Case& c : cases) {
    ArrearsPolicy p = ParseArrears(c.text);
    EXPECT_EQ(p.enabled, c.enabled) << c.text;
    EXPECT_EQ(p.days_overdue, c.days) << c.text;
    EXPECT_EQ(p.min_amount_cents, c.min) << c.text;
  }
  store::Contract k;
  // Half a second is 500000 microseconds, and the zeros at the end are dropped, which leaves .5.
  k.suspended_at = Time(std::chrono::sys_days(2024y / 5 / 2) + 7h + 1s + 500ms);
  EXPECT_EQ(ArrearsOccurrence(k), "suspended:2024-05-02T07:00:01.5Z");
  // A whole second gets no fraction and no dot.
  k.suspended_at = Time(std::chrono::sys_days(2024y / 5 / 2) + 7h);
  EXPECT_EQ(ArrearsOccurrence(k), "suspended:2024-05-02T07:00:00Z");
  EXPECT_EQ(ArrearsErrorKind(Error(contract::kErrInvalidTransition)), "invalid_transition");
  EXPECT_EQ(ArrearsErrorKind(Error(contract::kErrVersionMismatch)), "version_mismatch");
  EXPECT_EQ(ArrearsErrorKind(Error(store::kErrNotFound)), "not_found");
  EXPECT_EQ(ArrearsErrorKind(Error(contract::kErrNotInArrears)), "not_in_arrears");
  // An error of no known kind is "other", the one kind that makes ArrearsTx give up.
  EXPECT_EQ(ArrearsErrorKind(Error("boom")), "other");
}

}  // namespace
}  // namespace vorlo::collect
