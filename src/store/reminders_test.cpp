/*
 * Checks the reminder store against a database: runs, the items they produce, and the exclusions
 * that hold reminders back. The tests write through the store functions and read the rows back, so
 * each expectation covers both what was stored and what was returned. Calls made with other_ show
 * that a row is out of reach from a second marina. Where the number of round trips matters, a
 * CountingRunner wraps the database and its statement count is compared. Two tests race four
 * transactions to show that one of them takes effect.
 */
#include "store/reminders.h"

#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "store/collections_fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

// Adds a shared run day to the collection fixture, which supplies the context, the two marinas,
// the clock value and the builders used below.
class RemindersTest : public CollectionStoreTest {
 protected:
  // Base day of the runs. Tests that need further runs step away from it with AddDays, because a
  // second run on the same day would return the first one.
  calendar::Date run_day_ = ChargeDay(4, 1);
};
VORLO_STORE_SUITE(RemindersTest);

// A second insert for the same marina and day reports false and hands back the stored run, so
// callers can go on with the returned run without caring who created it.
TEST_P(RemindersTest, OneRunPerMarinaAndDay) {
  ReminderRun run = NewRun(run_day_);
  auto [first, created] = InsertReminderRun(ctx_, db(), marina_, run);
  EXPECT_TRUE(created);
  EXPECT_EQ(first, run);
  auto [again, created_again] = InsertReminderRun(ctx_, db(), marina_, NewRun(run_day_));
  EXPECT_FALSE(created_again);
  EXPECT_EQ(again, run);
  EXPECT_EQ(CountIn("reminder_runs"), 1);
  EXPECT_EQ(ReminderRunOn(ctx_, db(), marina_, run_day_), run);
  // The lookup needs both the day and the marina to match: the next day and the other marina each
  // give not found.
  EXPECT_CHARGE_ERR(ReminderRunOn(ctx_, db(), marina_, run_day_.AddDays(1)), kErrNotFound);
  EXPECT_CHARGE_ERR(ReminderRunOn(ctx_, db(), other_, run_day_), kErrNotFound);

  Time end = now_ + std::chrono::minutes(5);
  FinishReminderRun(ctx_, db(), marina_, run.id, "done", JSON(R"({"sent":2})"), end);
  FinishReminderRun(ctx_, db(), other_, run.id, "failed", JSON("{}"), end);  // no effect
  // Finishing an already finished run is allowed and replaces its counts, which is why the value
  // read back is 3 and not 2. The call for the other marina in between leaves no trace.
  FinishReminderRun(ctx_, db(), marina_, run.id, "done", JSON(R"({"sent":3})"), end);
  ReminderRun done = GetReminderRun(ctx_, db(), marina_, run.id);
  EXPECT_EQ(done.status, "done");
  EXPECT_EQ(done.counts.Compact().bytes(), R"({"sent":3})");
  EXPECT_EQ(done.finished_at, end);
  // A malformed id is answered as not found before the database is asked, so the count stays at 0.
  // PostgreSQL would otherwise raise an error on text that is no UUID.
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(GetReminderRun(ctx_, counting, marina_, "nope"), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  EXPECT_CHARGE_ERR(GetReminderRun(ctx_, db(), other_, run.id), kErrNotFound);
  // The counts column refuses a run without a document.
  ReminderRun empty = NewRun(run_day_.AddDays(2));
  empty.counts = JSON();
  EXPECT_THROW(InsertReminderRun(ctx_, db(), marina_, empty), Error);

  std::vector<ReminderRun> runs = {run};
  // Inserts runs for the two days before run_day_, so the order of insertion is the reverse of the
  // order of days. That lets the paging below tell the two apart.
  for (int i = 1; i <= 2; ++i) {
    runs.push_back(InsertReminderRun(ctx_, db(), marina_, NewRun(run_day_.AddDays(-i))).first);
  }
  // Three runs in pages of two: the first page starts with runs[2], inserted last although its day
  // is the earliest, and the second page holds just the first run. The order therefore follows
  // insertion and not the run day.
  Page<ReminderRun> page = ListReminderRuns(ctx_, db(), marina_, "", 2);
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].id, runs[2].id);
  Page<ReminderRun> rest = ListReminderRuns(ctx_, db(), marina_, page.next_cursor, 2);
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_EQ(rest.items[0].id, run.id);
  EXPECT_TRUE(rest.next_cursor.empty());
  // A cursor that cannot be decoded is an error of its own kind, raised before a statement is
  // sent; the counter is still at 0.
  EXPECT_CHARGE_ERR(ListReminderRuns(ctx_, counting, marina_, "c1:x", 2), kErrInvalidCursor);
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(RemindersTest, ConcurrentStartsOfADayShareTheWinnersRun) {
  std::mutex mu;
  std::vector<std::string> seen;
  // Race runs the callback in four transactions and returns how many reported true. A loser must
  // still get a usable run back, so the callback records the id whether or not it created the row.
  int wins = idtest::Race(db(), 4, [&](const Context& c, Tx& tx) {
    auto [run, created] = InsertReminderRun(c, tx, marina_, NewRun(run_day_));
    // The lock is taken after the insert. Holding it earlier would make the inserts wait for one
    // another and leave nothing to race; it is needed here because the callbacks share the vector.
    std::lock_guard lock(mu);
    seen.push_back(run.id);
    return created;
  });
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(CountIn("reminder_runs"), 1);
  std::string winner = ReminderRunOn(ctx_, db(), marina_, run_day_).id;
  // Four ids means that the losers returned normally too, instead of failing on the duplicate day.
  ASSERT_EQ(seen.size(), 4u);
  for (const std::string& id : seen) EXPECT_EQ(id, winner);
}

// A charge can have one item per level. A repeated level is an ordinary false, while a value the
// table refuses is an exception, and the two must stay distinct for callers.
TEST_P(RemindersTest, ItemsTakeEachLevelOnce) {
  Charge a = AddCharge(), b = AddCharge();
  ReminderRun run = InsertReminderRun(ctx_, db(), marina_, NewRun(run_day_)).first;
  ReminderItem dismissed = NewItem(a, "due", "dismissed", run.id);
  ASSERT_TRUE(InsertReminderItem(ctx_, db(), dismissed));
  EXPECT_EQ(GetReminderItem(ctx_, db(), marina_, dismissed.id), dismissed);
  // Whatever the run and the status of the existing item, the level is taken.
  EXPECT_FALSE(InsertReminderItem(ctx_, db(), NewItem(a, "due", "queued")));
  EXPECT_TRUE(InsertReminderItem(ctx_, db(), NewItem(a, "courteous", "skipped_paid")));
  EXPECT_TRUE(InsertReminderItem(ctx_, db(), NewItem(b, "due", "queued", run.id)));
  EXPECT_EQ(CountIn("reminder_items"), 3);

  // Charge b has so far taken the level "due" alone, so none of these four can be turned away as a
  // repeat. They fail for an unknown level, an unknown status, a run that does not exist and a
  // marina that does not own the charge.
  ReminderItem bad_level = NewItem(b, "urgent");
  ReminderItem bad_status = NewItem(b, "formal", "lost");
  ReminderItem foreign_run = NewItem(b, "formal", "queued", NewID());
  ReminderItem other_marina = NewItem(b, "formal");
  other_marina.marina_id = other_.ID();
  for (const ReminderItem& it : {bad_level, bad_status, foreign_run, other_marina}) {
    EXPECT_THROW(InsertReminderItem(ctx_, db(), it), Error) << it.level << "/" << it.status;
  }
  EXPECT_EQ(CountIn("reminder_items"), 3);

  // 1,200 charges go in three statements; skipped and dismissed items count.
  std::vector<std::string> ids(1200);
  for (std::string& id : ids) id = NewID();
  // The two charges with items sit far apart in the list, so their levels come back from different
  // statements and have to be merged into one map. The other 1,198 ids match nothing and must not
  // appear as empty entries.
  ids[10] = a.id;
  ids[1100] = b.id;
  CountingRunner counting(db());
  auto levels = ReminderLevelsSent(ctx_, counting, marina_, ids);
  EXPECT_EQ(counting.statements, 3);
  // The size is checked before the lookups below, since operator[] on a map would quietly add a
  // missing charge.
  ASSERT_EQ(levels.size(), 2u);
  // Sorted because the order of the levels within a charge is not something this test relies on.
  std::sort(levels[a.id].begin(), levels[a.id].end());
  EXPECT_EQ(levels[a.id], (std::vector<std::string>{"courteous", "due"}));
  EXPECT_EQ(levels[b.id], (std::vector<std::string>{"due"}));
  // An empty list is answered without a statement, so the count remains 3 at the end. The query
  // for the other marina goes through db() and is not counted.
  EXPECT_TRUE(ReminderLevelsSent(ctx_, counting, marina_, {}).empty());
  EXPECT_TRUE(ReminderLevelsSent(ctx_, db(), other_, {a.id}).empty());
  EXPECT_EQ(counting.statements, 3);

  // Two of the three items carry this run: the dismissed one of a and the one of b. The
  // "courteous" item was made without a run. A limit of 0 does not mean an empty page here.
  Page<ReminderItem> of_run = ListReminderItems(ctx_, db(), marina_, {.run_id = run.id}, "", 0);
  ASSERT_EQ(of_run.items.size(), 2u);
  EXPECT_EQ(of_run.items[0].charge_id, b.id);  // newest first
  EXPECT_EQ(ListReminderItems(ctx_, db(), marina_, {.status = "dismissed"}, "", 0).items,
            std::vector<ReminderItem>{dismissed});
  // Charge a has two items, so getting one back shows that the limit is applied together with the
  // filter.
  EXPECT_EQ(ListReminderItems(ctx_, db(), marina_, {.charge_id = a.id}, "", 1).items.size(), 1u);
  EXPECT_CHARGE_ERR(ListReminderItems(ctx_, db(), marina_, {}, "x", 0), kErrInvalidCursor);

  // The history of a charge runs oldest first, the reverse of the item list above: "due" was
  // inserted before the "courteous" item that was skipped as paid.
  std::vector<ChargeReminderRow> history = ChargeReminders(ctx_, db(), marina_, a.id);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].level, "due");
  EXPECT_EQ(history[1].status, "skipped_paid");
  EXPECT_TRUE(ChargeReminders(ctx_, db(), other_, a.id).empty());
}

TEST_P(RemindersTest, ManyItemsGoInFewStatementsAndTakeOneOutcome) {
  Charge a = AddCharge(), b = AddCharge();
  ReminderItem held = NewItem(a, "due", "dismissed");
  ASSERT_TRUE(InsertReminderItem(ctx_, db(), held));
  // 262 items: statements of 256, 4, 1 and 1 rows. The one of a level already
  // taken, and the one repeating an item of the batch, are left out.
  std::vector<ReminderItem> items;
  // Indexes 0 to 258 are new charges. Index 259 repeats the level held already has, 260 is the
  // first "due" item of b, and 261 repeats 260.
  for (int i = 0; i < 259; ++i) items.push_back(NewItem(AddCharge(), "formal", "queued"));
  items.push_back(NewItem(a, "due", "queued"));
  items.push_back(NewItem(b, "due", "skipped_paid"));
  items.push_back(NewItem(b, "due", "queued"));
  CountingRunner counting(db());
  std::set<std::string> inserted = InsertReminderItems(ctx_, counting, items);
  EXPECT_EQ(counting.statements, 4);  // 256, 4, 1, 1
  // 259 new charges plus index 260 make 260. The returned set holds the ids that were really
  // inserted, so the caller can tell which items of its batch were left out.
  EXPECT_EQ(inserted.size(), 260u);
  EXPECT_FALSE(inserted.contains(items[259].id));
  EXPECT_TRUE(inserted.contains(items[260].id));
  EXPECT_FALSE(inserted.contains(items[261].id));
  EXPECT_EQ(GetReminderItem(ctx_, db(), marina_, items[0].id), items[0]);
  // The item that was there first keeps its values; a conflicting insert does not overwrite it.
  EXPECT_EQ(GetReminderItem(ctx_, db(), marina_, held.id), held);
  EXPECT_TRUE(InsertReminderItems(ctx_, counting, {}).empty());
  EXPECT_EQ(counting.statements, 4);

  // The outcome: only items still queued move, in the marina, with their versions raised.
  Time later = now_ + std::chrono::minutes(2);
  std::string request = NewID(), message = NewID();
  std::vector<std::string> ids;
  // The list has 262 ids: 259 queued ones, two in other statuses and one malformed. The malformed
  // one is passed over and does not make the whole call fail.
  for (int i = 0; i < 259; ++i) ids.push_back(items[i].id);
  ids.push_back(items[260].id);  // skipped_paid: stays
  ids.push_back(held.id);        // dismissed: stays
  ids.push_back("nope");
  EXPECT_EQ(SetReminderItemsOutcome(ctx_, db(), other_, ids, "sent", request, message,
                                    {"queued"}, later),
            0);
  EXPECT_EQ(SetReminderItemsOutcome(ctx_, db(), marina_, ids, "sent", request, message,
                                    {"queued"}, later),
            259);
  // Version 2 shows a single raise from 1. The call for the other marina ran before and must not
  // have added another.
  ReminderItem sent = GetReminderItem(ctx_, db(), marina_, items[7].id);
  EXPECT_EQ(sent.status, "sent");
  EXPECT_EQ(sent.request_id, request);
  EXPECT_EQ(sent.message_id, message);
  EXPECT_EQ(sent.version, 2);
  EXPECT_EQ(sent.updated_at, later);
  // An outcome is not a person's decision, so the deciding user and the decision time stay unset.
  EXPECT_TRUE(sent.decided_by_user_id.empty());
  EXPECT_EQ(sent.decided_at, Time{});
  EXPECT_EQ(GetReminderItem(ctx_, db(), marina_, items[260].id), items[260]);
  EXPECT_EQ(GetReminderItem(ctx_, db(), marina_, held.id), held);
  // Without a request or a message both stay NULL; a second move finds nothing queued.
  ReminderItem lone = NewItem(AddCharge(), "formal", "queued");
  ASSERT_TRUE(InsertReminderItem(ctx_, db(), lone));
  EXPECT_EQ(SetReminderItemsOutcome(ctx_, db(), marina_, {lone.id}, "skipped_no_email", "", "",
                                    {"queued"}, later),
            1);
  ReminderItem skipped = GetReminderItem(ctx_, db(), marina_, lone.id);
  EXPECT_EQ(skipped.status, "skipped_no_email");
  EXPECT_TRUE(skipped.request_id.empty());
  EXPECT_TRUE(skipped.message_id.empty());
  // The item now has the status "skipped_no_email", which is not in the allowed list, so a
  // repeated or late call cannot turn it into "sent".
  EXPECT_EQ(SetReminderItemsOutcome(ctx_, db(), marina_, {lone.id}, "sent", "", "", {"queued"},
                                    later),
            0);
  EXPECT_EQ(SetReminderItemsOutcome(ctx_, counting, marina_, {}, "sent", "", "", {"queued"},
                                    later),
            0);
  EXPECT_EQ(counting.statements, 4);
}

TEST_P(RemindersTest, OutcomesOfManyGroupsTakeOneStatementPerFiveHundredItems) {
  // 2 × 260 queued items in two outcomes (a message, and no request nor message), beside an
  // item in another status and a malformed id.
  std::vector<ReminderItem> first, second;
  for (int i = 0; i < 260; ++i) first.push_back(NewItem(AddCharge(), "formal", "queued"));
  for (int i = 0; i < 260; ++i) second.push_back(NewItem(AddCharge(), "due", "queued"));
  ReminderItem paid = NewItem(AddCharge(), "formal", "skipped_paid");
  // Checks that the whole of both lists went in; the 520 expected below depends on it.
  for (const auto* list : {&first, &second}) {
    ASSERT_EQ(InsertReminderItems(ctx_, db(), *list).size(), list->size());
  }
  ASSERT_TRUE(InsertReminderItem(ctx_, db(), paid));

  Time later = now_ + std::chrono::minutes(3);
  std::vector<ReminderItemsOutcome> outcomes(2);
  outcomes[0].status = "sent";
  outcomes[0].request_id = NewID();
  outcomes[0].message_id = NewID();
  outcomes[1].status = "skipped_no_email";
  // Each outcome gets one id that must not move: the first an item already skipped as paid, the
  // second a malformed id. That makes 261 ids in each.
  for (const ReminderItem& it : first) outcomes[0].ids.push_back(it.id);
  for (const ReminderItem& it : second) outcomes[1].ids.push_back(it.id);
  outcomes[0].ids.push_back(paid.id);
  outcomes[1].ids.push_back("nope");
  EXPECT_EQ(SetReminderItemsOutcomes(ctx_, db(), other_, outcomes, {"queued"}, later), 0);
  CountingRunner counting(db());
  // Of 522 ids the malformed one is dropped, leaving 521 to send, and the paid item matches no
  // allowed status, leaving 520 moved. As the first 500 exceed the 261 ids of one outcome, a
  // single statement has to write different statuses, requests and messages to different rows.
  EXPECT_EQ(SetReminderItemsOutcomes(ctx_, counting, marina_, outcomes, {"queued"}, later), 520);
  EXPECT_EQ(counting.statements, 2);  // 521 well-formed ids: 500, 21

  ReminderItem sent = GetReminderItem(ctx_, db(), marina_, first[259].id);
  EXPECT_EQ(sent.status, "sent");
  EXPECT_EQ(sent.request_id, outcomes[0].request_id);
  EXPECT_EQ(sent.message_id, outcomes[0].message_id);
  EXPECT_EQ(sent.version, 2);
  EXPECT_EQ(sent.updated_at, later);
  // The second group must not pick up the request or message of the first, although both are
  // written by the same statements.
  ReminderItem skipped = GetReminderItem(ctx_, db(), marina_, second[0].id);
  EXPECT_EQ(skipped.status, "skipped_no_email");
  EXPECT_TRUE(skipped.request_id.empty());
  EXPECT_TRUE(skipped.message_id.empty());
  EXPECT_EQ(skipped.version, 2);
  EXPECT_EQ(GetReminderItem(ctx_, db(), marina_, paid.id), paid);

  // Nothing is queued any more; no outcome sends no statement.
  EXPECT_EQ(SetReminderItemsOutcomes(ctx_, db(), marina_, outcomes, {"queued"}, later), 0);
  EXPECT_EQ(SetReminderItemsOutcomes(ctx_, counting, marina_, {}, {"queued"}, later), 0);
  EXPECT_EQ(counting.statements, 2);
}

TEST_P(RemindersTest, DecisionsMoveItemsFromAllowedStatusesOnly) {
  Charge a = AddCharge();
  ReminderItem it = NewItem(a, "formal", "awaiting_approval");
  ASSERT_TRUE(InsertReminderItem(ctx_, db(), it));
  Time later = now_ + std::chrono::minutes(3);

  // The struct passed in holds the wanted values, and the update succeeds if the stored row is in
  // one of the allowed statuses. The stored item here awaits approval.
  ReminderItem send = it;
  send.status = "sent";
  send.message_id = NewID();
  EXPECT_FALSE(UpdateReminderItem(ctx_, db(), marina_, send, {"queued"}, later));
  EXPECT_FALSE(UpdateReminderItem(ctx_, db(), other_, send, {"awaiting_approval"}, later));
  // A refused update leaves the version in the caller's struct alone. After a successful one the
  // struct carries the new version, as checked below.
  EXPECT_EQ(send.version, 1);
  EXPECT_EQ(GetReminderItem(ctx_, db(), marina_, it.id), it);

  // Without a deciding user: NULL user, decided_at untouched.
  ASSERT_TRUE(UpdateReminderItem(ctx_, db(), marina_, send, {"awaiting_approval"}, later));
  EXPECT_EQ(send.version, 2);
  ReminderItem stored = GetReminderItem(ctx_, db(), marina_, it.id);
  EXPECT_EQ(stored.status, "sent");
  EXPECT_EQ(stored.message_id, send.message_id);
  EXPECT_EQ(stored.decided_at, Time{});
  EXPECT_TRUE(stored.decided_by_user_id.empty());
  EXPECT_EQ(stored.updated_at, later);

  ReminderItem held = NewItem(AddCharge(), "due", "awaiting_approval");
  ASSERT_TRUE(InsertReminderItem(ctx_, db(), held));
  // Naming a user turns the change into a decision: decided_at is then set to the time of the
  // update, although the caller did not fill it in.
  held.status = "dismissed";
  held.decided_by_user_id = user_id_;
  ASSERT_TRUE(UpdateReminderItem(ctx_, db(), marina_, held, {"awaiting_approval"}, later));
  ReminderItem decided = GetReminderItem(ctx_, db(), marina_, held.id);
  EXPECT_EQ(decided.decided_at, later);
  EXPECT_EQ(decided.decided_by_user_id, user_id_);
  // The stored row is "dismissed" and the allowed list says so, so the row is a match. The refusal
  // therefore comes from the status value itself, as an exception and not as false.
  held.status = "unknown";
  EXPECT_THROW(UpdateReminderItem(ctx_, db(), marina_, held, {"dismissed"}, later), Error);
}

TEST_P(RemindersTest, ConcurrentItemsAndDecisionsTakeEffectOnce) {
  Charge a = AddCharge();
  // Four transactions offer the same charge and level under items of their own; one insert reports
  // true, and the row count confirms it.
  int inserted = idtest::Race(db(), 4, [&](const Context& c, Tx& tx) {
    return InsertReminderItem(c, tx, NewItem(a, "final_notice", "awaiting_approval"));
  });
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(CountIn("reminder_items"), 1);
  std::string id = ListReminderItems(ctx_, db(), marina_, {}, "", 0).items.at(0).id;

  // Counts the callbacks so that their decisions alternate between "dismissed" and "sent". It is
  // atomic because they can run at the same time.
  std::atomic<int> turn{0};
  int decided = idtest::Race(db(), 4, [&](const Context& c, Tx& tx) {
    ReminderItem it = GetReminderItem(c, tx, marina_, id);
    it.status = turn.fetch_add(1) % 2 == 0 ? "dismissed" : "sent";
    it.decided_by_user_id = user_id_;
    // All four ask to move the item out of "awaiting_approval". Once the winner has changed the
    // status the others no longer match, and version 2 afterwards proves that a single update was
    // applied.
    return UpdateReminderItem(c, tx, marina_, it, {"awaiting_approval"}, now_);
  });
  EXPECT_EQ(decided, 1);
  EXPECT_EQ(GetReminderItem(ctx_, db(), marina_, id).version, 2);
}

TEST_P(RemindersTest, ExclusionsNameOneTargetAndAreRemovedOnce) {
  Charge a = AddCharge();
  DunningExclusion customer = AddExclusion(NewExclusion(customer_, "", ChargeDay(4, 10)));
  DunningExclusion charge = AddExclusion(NewExclusion("", a.id));
  EXPECT_EQ(GetDunningExclusion(ctx_, db(), marina_, customer.id), customer);
  EXPECT_EQ(GetDunningExclusion(ctx_, db(), marina_, charge.id), charge);
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(GetDunningExclusion(ctx_, counting, marina_, "1"), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  EXPECT_CHARGE_ERR(GetDunningExclusion(ctx_, db(), other_, charge.id), kErrNotFound);

  DunningExclusion bad_kind = NewExclusion(customer_, "");
  bad_kind.kind = "forever";
  // Four exclusions to refuse: both targets set, no target, an unknown kind, and a customer of the
  // other marina.
  for (const DunningExclusion& x :
       {NewExclusion(customer_, a.id), NewExclusion("", ""), bad_kind,
        NewExclusion(AddCustomer(other_), "")}) {
    try {
      InsertDunningExclusion(ctx_, db(), x);
      ADD_FAILURE() << "accepted " << x.customer_id << "/" << x.charge_id << "/" << x.kind;
    } catch (const Error& e) {
      // True when both targets are set or both are missing, the cases the named check has to
      // catch. For the other two any store error will do, since a different rule refuses them.
      if (x.customer_id.empty() == x.charge_id.empty()) {
        EXPECT_NE(std::string(e.what()).find("dunning_exclusions_target_check"),
                  std::string::npos)
            << e.what();
      }
    }
  }
  EXPECT_EQ(CountIn("dunning_exclusions"), 2);

  Time first = now_ + std::chrono::minutes(1);
  EXPECT_FALSE(RemoveDunningExclusion(ctx_, db(), other_, charge.id, user_id_, first));
  EXPECT_TRUE(RemoveDunningExclusion(ctx_, db(), marina_, charge.id, user_id_, first));
  // The second removal comes a minute later and names no user. It returns false, and the time and
  // user of the first removal must survive it.
  EXPECT_FALSE(RemoveDunningExclusion(ctx_, db(), marina_, charge.id, "",
                                      first + std::chrono::minutes(1)));
  DunningExclusion removed = GetDunningExclusion(ctx_, db(), marina_, charge.id);
  EXPECT_EQ(removed.removed_at, first);
  EXPECT_EQ(removed.removed_by_user_id, user_id_);

  // Reduces a filtered list to its ids so that contents and order can be compared in one step.
  auto ids = [&](const DunningExclusionFilter& f) {
    std::vector<std::string> out;
    for (const auto& x : ListDunningExclusions(ctx_, db(), marina_, f, "", 0).items) {
      out.push_back(x.id);
    }
    return out;
  };
  using V = std::vector<std::string>;
  // Without a filter the removed exclusion is still listed, newest first. Removal marks the row
  // and does not delete it.
  EXPECT_EQ(ids({}), (V{charge.id, customer.id}));
  EXPECT_EQ(ids({.active_on = ChargeDay(4, 10)}), V{customer.id});  // until_on itself counts
  EXPECT_EQ(ids({.active_on = ChargeDay(4, 11)}), V{});
  EXPECT_EQ(ids({.customer_id = customer_}), V{customer.id});
  // Filtering by charge finds the removed exclusion too; it is active_on that leaves it out.
  EXPECT_EQ(ids({.charge_id = a.id}), V{charge.id});
  Page<DunningExclusion> page = ListDunningExclusions(ctx_, db(), marina_, {}, "", 1);
  EXPECT_EQ(ListDunningExclusions(ctx_, db(), marina_, {}, page.next_cursor, 1).items.at(0).id,
            customer.id);
}

}  // namespace
}  // namespace vorlo::store
