// Work item states and the work list's source queries, on both engines.
#include "store/work_items.h"

#include <algorithm>
#include <map>

#include "store/backup_copy_test.h"
#include "store/collections_fixture_test.h"
#include "store/deadlines.h"
#include "store/sepa_mandates.h"

namespace vorlo::store {
namespace {

// The helpers write with the fixture's marina_, customer_ and now_, so a test names only the
// values it checks. AddMandate alone takes a scope, for rows that must stay invisible from
// marina_.
class WorkItemStoreTest : public CollectionStoreTest {
 protected:
  // Reads in marina_ only and throws kErrNotFound when the source has no state there; tests on
  // other_ go through WorkItemStates instead.
  WorkItemState State(std::string_view type, std::string_view id) {
    return GetWorkItemState(ctx_, db(), marina_, type, id);
  }
  // Works as insert or update, since a save finds its row by source type and id. Leaving out the
  // assignee or note writes them empty, so an earlier value does not survive a second call.
  void SetState(std::string_view type, std::string_view id, std::string status,
                std::string assignee = {}, std::string note = {}) {
    WorkItemState s;
    s.source_type = type;
    s.source_id = id;
    s.status = std::move(status);
    s.assignee_user_id = std::move(assignee);
    s.note = std::move(note);
    SaveWorkItemState(ctx_, db(), marina_, s, now_);
  }
  // Each deadline gets a fresh source id, so several in one test never share a source. An empty
  // customer gives a deadline without one.
  std::string AddDeadline(std::string status, std::string customer) {
    Deadline d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    d.source_type = "contract";
    d.source_id = NewID();
    d.kind = "contract_end";
    d.customer_id = std::move(customer);
    d.due_on = ChargeDay(5, 1);
    d.status = std::move(status);
    d.notified_at = JSON("[]");
    d.created_at = d.updated_at = now_;
    InsertDeadline(ctx_, db(), d);
    return d.id;
  }
  // The customer must belong to the mandate's own marina: customer_ serves marina_, and any other
  // scope gets a new customer of its own.
  std::string AddMandate(std::string status, const MarinaScope& scope) {
    SEPAMandate m;
    m.id = NewID();
    m.marina_id = scope.ID();
    m.customer_id = scope.ID() == marina_.ID() ? customer_ : AddCustomer(scope);
    m.provider_code = "stripe";
    m.status = std::move(status);
    m.created_at = m.updated_at = now_;
    InsertSEPAMandate(ctx_, db(), m);
    return m.id;
  }
  // The amount comes from NewIntent; the source test relies on it being 5000 cents.
  std::string AddIntent(std::string purpose, std::string status) {
    PaymentIntent i = NewIntent(NewID(), std::move(purpose));
    i.status = std::move(status);
    if (i.status == "failed") i.failure_code = "card_declined";
    InsertPaymentIntent(ctx_, db(), marina_, i, {});
    return i.id;
  }
  // Keyed access frees the tests from the order of rows. Indexing with an absent id adds a default
  // row, so the size has to be asserted before the lookups.
  static std::map<std::string, WorkSource> ByID(const std::vector<WorkSource>& rows) {
    std::map<std::string, WorkSource> out;
    for (const WorkSource& w : rows) out[w.source_id] = w;
    return out;
  }
};
VORLO_STORE_SUITE(WorkItemStoreTest);

TEST_P(WorkItemStoreTest, RaisingRecordsNewOccurrencesAndReopensClosedItems) {
  const std::string src = NewID();
  RaiseWorkItem(ctx_, db(), marina_, "late_payment", src, "event:1", now_);
  WorkItemState first = State("late_payment", src);
  EXPECT_EQ(first.status, "open");
  EXPECT_EQ(first.occurrence, "event:1");
  EXPECT_EQ(first.version, 1);
  EXPECT_TRUE(first.assignee_user_id.empty());

  // The same occurrence again writes nothing.
  RaiseWorkItem(ctx_, db(), marina_, "late_payment", src, "event:1", now_ + std::chrono::hours(1));
  // Compared as whole records, after a raise that carried a time one hour later.
  EXPECT_EQ(State("late_payment", src), first);

  struct Case {
    std::string status;
    std::string want;
  };
  // Closed items, dismissed or done, come back as open on a new occurrence; an item still being
  // handled keeps its status.
  const Case cases[] = {{"dismissed", "open"},
                        {"done", "open"},
                        {"in_progress", "in_progress"},
                        {"open", "open"}};
  // "event:1" is already stored, so the loop counts on from it: the four cases raise event:2 to
  // event:5. Reusing an occurrence would write nothing and the version check would fail.
  int occurrence = 1;
  for (const Case& c : cases) {
    SetState("late_payment", src, c.status, user_id_, "chiamato");
    // Read after SetState, because the save raises the version too. In the first case the row goes
    // from 1 to 2 by the save and to 3 by the raise.
    int64_t before = State("late_payment", src).version;
    std::string occ = "event:" + std::to_string(++occurrence);
    RaiseWorkItem(ctx_, db(), marina_, "late_payment", src, occ, now_ + std::chrono::hours(2));
    WorkItemState after = State("late_payment", src);
    EXPECT_EQ(after.status, c.want) << c.status;
    EXPECT_EQ(after.occurrence, occ) << c.status;
    EXPECT_EQ(after.version, before + 1) << c.status;
    // A raise changes neither assignee nor note, even when it reopens the item.
    EXPECT_EQ(after.assignee_user_id, user_id_) << c.status;
    EXPECT_EQ(after.note, "chiamato") << c.status;
    EXPECT_EQ(after.updated_at, now_ + std::chrono::hours(2)) << c.status;
  }
  // Raising in another marina is another item.
  RaiseWorkItem(ctx_, db(), other_, "late_payment", src, "event:1", now_);
  EXPECT_EQ(WorkItemStates(ctx_, db(), other_).size(), 1u);
  EXPECT_EQ(WorkItemStates(ctx_, db(), marina_).size(), 1u);
}

TEST_P(WorkItemStoreTest, SavingInsertsThenUpdatesAndTheAssigneeFollowsTheUser) {
  const std::string src = NewID();
  // Nothing creates a state in advance: until a source is first raised or saved, reading it is an
  // error, not an empty record.
  EXPECT_CHARGE_ERR(State("charge", src), kErrNotFound);
  WorkItemState s;
  s.source_type = "charge";
  s.source_id = src;
  s.status = "in_progress";
  s.assignee_user_id = user_id_;
  s.note = "da verificare";
  // The first save stores the occurrence it is given; the update below must leave it alone.
  s.occurrence = "manual";
  SaveWorkItemState(ctx_, db(), marina_, s, now_);
  WorkItemState stored = State("charge", src);
  // The save completes the caller's record in place, which is why s can be compared with the
  // stored row and s.id used further down.
  EXPECT_EQ(stored, s);
  EXPECT_EQ(stored.version, 1);
  EXPECT_EQ(stored.occurrence, "manual");
  EXPECT_EQ(stored.created_at, now_);

  WorkItemState again = stored;
  again.status = "done";
  // Clearing the string removes the assignee; the raw query below checks that this arrives as
  // NULL.
  again.assignee_user_id.clear();
  again.note = "fatto";
  again.occurrence = "ignored";
  SaveWorkItemState(ctx_, db(), marina_, again, now_ + std::chrono::hours(1));
  EXPECT_EQ(again.version, 1);  // the record keeps the version it came with
  stored = State("charge", src);
  EXPECT_EQ(stored.id, s.id);
  EXPECT_EQ(stored.version, 2);
  EXPECT_EQ(stored.status, "done");
  EXPECT_EQ(stored.note, "fatto");
  EXPECT_EQ(stored.occurrence, "manual");  // never written by a save
  EXPECT_EQ(stored.created_at, now_);
  EXPECT_EQ(stored.updated_at, now_ + std::chrono::hours(1));
  // A string field cannot tell NULL from empty text, so the column itself is read.
  EXPECT_TRUE(db().QueryRow(ctx_, "SELECT assignee_user_id FROM work_item_states WHERE id = ?",
                            {s.id})
                  ->IsNull(0));

  // A status outside the four is refused by the table.
  again.status = "closed";
  EXPECT_THROW(SaveWorkItemState(ctx_, db(), marina_, again, now_), Error);

  // Assigns the user again, so that the delete has a reference to clear.
  SetState("charge", src, "open", user_id_);
  EXPECT_EQ(State("charge", src).assignee_user_id, user_id_);
  db().Exec(ctx_, "DELETE FROM users WHERE id = ?", {user_id_});
  // The state outlives its assignee: State would throw if deleting the user had removed the row as
  // well.
  EXPECT_TRUE(State("charge", src).assignee_user_id.empty());
}

// Both ways of creating a state are run 16 times at once on a source that has no row yet, where
// several transactions can find nothing and all try to insert.
TEST_P(WorkItemStoreTest, ConcurrentRaisesAndFirstSavesLeaveOneRow) {
  const std::string raised = NewID(), saved = NewID();
  DrawConcurrently(16, [&](const Context& c, Tx& tx) -> int64_t {
    RaiseWorkItem(c, tx, marina_, "dispute", raised, "event:1", now_);
    return 0;
  });
  // These saves carry no expected version, so none may fail as stale: one inserts and the other 15
  // must update the row it left.
  DrawConcurrently(16, [&](const Context& c, Tx& tx) -> int64_t {
    WorkItemState s;
    s.source_type = "charge";
    s.source_id = saved;
    s.status = "in_progress";
    SaveWorkItemState(c, tx, marina_, s, now_);
    return 0;
  });
  // One row per source out of 32 calls.
  EXPECT_EQ(CountIn("work_item_states"), 2);
  // The 15 raises that lost the race carry the same occurrence, so they count as repeats and leave
  // version 1.
  EXPECT_EQ(State("dispute", raised).version, 1);
  // The insert gives version 1 and 15 updates add one each: 1 + 15 = 16. A lower number would mean
  // a lost save.
  EXPECT_EQ(State("charge", saved).version, 16);
}

TEST_P(WorkItemStoreTest, WorkSourceExistsReadsOnlyTheFixedTables) {
  Charge charge = AddCharge();
  std::string other_mandate = AddMandate("failed", other_);
  // The deadline is already done, yet it must be found: existence does not depend on status.
  std::string deadline = AddDeadline("done", "");
  struct Case {
    std::string type, id;
    bool want;
    // How many statements the call may run: 0 means it was answered before reaching the database.
    int statements;
  };
  // An unknown type or a malformed id must be refused without SQL, while a well-formed id of the
  // wrong table or marina costs one lookup. "dispute" is a valid type for a state but has no table
  // to look in, so it counts as unknown here.
  const Case cases[] = {
      {"charge", charge.id, true, 1},
      {"deadline", deadline, true, 1},
      {"sepa_mandate", other_mandate, false, 1},  // of another marina
      {"payment_intent", charge.id, false, 1},
      {"dispute", charge.id, false, 0},
      {"charges; DROP TABLE charges", charge.id, false, 0},
      {"charge", "not-a-uuid", false, 0},
  };
  for (const Case& c : cases) {
    // A new counter for each case, so that the counts do not add up across the loop.
    CountingRunner counting(db());
    EXPECT_EQ(WorkSourceExists(ctx_, counting, marina_, c.type, c.id), c.want) << c.type;
    EXPECT_EQ(counting.statements, c.statements) << c.type;
  }
}

TEST_P(WorkItemStoreTest, UserInOrganizationCountsAnyMembership) {
  auto add_user = [&](std::string_view email) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {id, email, "U", now_, now_});
    return id;
  };
  // An empty marina is stored as NULL, which makes a membership of the whole organization rather
  // than of one marina.
  auto add_membership = [&](const std::string& user, const std::string& org,
                            const std::string& marina) {
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 'office', ?, ?)",
              {NewID(), user, org, Value::OrNull(marina), now_, now_});
  };
  std::string whole = add_user("whole@example.org"), limited = add_user("other@example.org"),
              stranger = add_user("stranger@example.org");
  // The stranger needs a real membership elsewhere; without one, the refusal would not show that
  // the organization is compared.
  std::string org2 = NewID();
  db().Exec(ctx_,
            "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
            {org2, "Altro", now_, now_});
  add_membership(whole, org_id_, "");
  add_membership(limited, org_id_, other_.ID());  // limited to the other marina
  add_membership(stranger, org2, "");
  EXPECT_TRUE(UserInOrganization(ctx_, db(), org_id_, whole));
  EXPECT_TRUE(UserInOrganization(ctx_, db(), org_id_, limited));
  EXPECT_FALSE(UserInOrganization(ctx_, db(), org_id_, stranger));
  // "nobody" is not a valid id, so the answer must come without a statement.
  CountingRunner counting(db());
  EXPECT_FALSE(UserInOrganization(ctx_, counting, org_id_, "nobody"));
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(WorkItemStoreTest, ChargesToExportFollowStatusOriginAndIssueDate) {
  Charge plain = AddCharge();  // issued 2026-03-01
  Charge partial = AddCharge(NewCharge(5000));
  // A part payment keeps the charge on the list, and the listed amount stays the full 5000, not
  // the 4000 still unpaid.
  SetChargeColumns(partial, "paid_amount_cents = 1000, payment_status = 'partially_paid'");
  Charge cancelled = AddCharge();
  SetChargeColumns(cancelled, "payment_status = 'cancelled'");
  Charge opening = AddCharge(NewCharge(3000, "opening_balance"));
  Charge exported = AddCharge();
  SetChargeColumns(exported, "invoicing_status = 'exported'");
  Charge later = NewCharge();
  // Issued one day after the others, to test the cut-off day from both sides.
  later.issued_on = ChargeDay(3, 2);
  later.customer_id.clear();
  later.fiscal_mode = "receipt";
  AddCharge(later);

  // The cut-off day is inclusive: charges issued on 1 March are listed for 1 March. The cancelled,
  // opening balance and exported ones are left out whatever their date.
  auto rows = ByID(ChargesToExportSources(ctx_, db(), marina_, ChargeDay(3, 1)));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(rows.contains(plain.id));
  ASSERT_TRUE(rows.contains(partial.id));
  EXPECT_EQ(rows[partial.id].amount_cents, 5000);
  EXPECT_EQ(rows[plain.id].source_type, "charge");
  EXPECT_EQ(rows[plain.id].customer_id, customer_);
  EXPECT_EQ(rows[plain.id].due_on, ChargeDay(3, 31));
  EXPECT_EQ(rows[plain.id].created_at, now_);

  // Moving the cut-off by one day brings in the third charge.
  rows = ByID(ChargesToExportSources(ctx_, db(), marina_, ChargeDay(3, 2)));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[later.id].customer_id, "");  // a charge without customer
  // The cut-off lies after every issue date, so only the marina can explain the empty answer.
  EXPECT_TRUE(ChargesToExportSources(ctx_, db(), other_, ChargeDay(12, 31)).empty());
}

TEST_P(WorkItemStoreTest, ReminderIntentMandateAndDeadlineSources) {
  Charge c = AddCharge(10000);
  // A reminder shows what is still owed: 10000 - 2500 paid - 500 credited = 7000, checked below.
  SetChargeColumns(c, "paid_amount_cents = 2500, credited_cents = 500");
  ReminderItem waiting = NewItem(c, "due", "awaiting_approval");
  ASSERT_TRUE(InsertReminderItem(ctx_, db(), waiting));
  // Same charge, but already sent, so it no longer waits for approval.
  ASSERT_TRUE(InsertReminderItem(ctx_, db(), NewItem(c, "courteous", "sent")));
  auto reminders = ReminderApprovalSources(ctx_, db(), marina_);
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0].source_type, "reminder_item");
  EXPECT_EQ(reminders[0].source_id, waiting.id);
  EXPECT_EQ(reminders[0].customer_id, customer_);
  EXPECT_EQ(reminders[0].amount_cents, 7000);
  EXPECT_EQ(reminders[0].due_on, c.due_on);

  std::string failed = AddIntent("transit", "failed");
  // A failed mandate setup is not listed among the failed payments, nor is an intent that is
  // merely created.
  AddIntent("mandate_setup", "failed");
  AddIntent("transit", "created");
  auto intents = FailedIntentSources(ctx_, db(), marina_);
  ASSERT_EQ(intents.size(), 1u);
  EXPECT_EQ(intents[0].source_id, failed);
  EXPECT_EQ(intents[0].source_type, "payment_intent");
  EXPECT_EQ(intents[0].amount_cents, 5000);
  // Intents have no due day; the source leaves it zero instead of borrowing another date.
  EXPECT_TRUE(intents[0].due_on.IsZero());

  std::string bad = AddMandate("failed", marina_);
  AddMandate("pending", marina_);
  AddMandate("failed", other_);
  auto mandates = FailedMandateSources(ctx_, db(), marina_);
  ASSERT_EQ(mandates.size(), 1u);
  EXPECT_EQ(mandates[0].source_id, bad);
  EXPECT_EQ(mandates[0].customer_id, customer_);
  // A mandate has no amount of its own, so the source reports 0.
  EXPECT_EQ(mandates[0].amount_cents, 0);
  EXPECT_TRUE(mandates[0].due_on.IsZero());
  EXPECT_EQ(mandates[0].created_at, now_);

  std::string open = AddDeadline("open", ""), mine = AddDeadline("open", customer_);
  AddDeadline("done", customer_);
  // The order of the two rows is not part of this check, hence the map.
  auto deadlines = ByID(OpenDeadlineSources(ctx_, db(), marina_));
  ASSERT_EQ(deadlines.size(), 2u);
  EXPECT_EQ(deadlines[open].customer_id, "");
  EXPECT_EQ(deadlines[mine].customer_id, customer_);
  EXPECT_EQ(deadlines[mine].amount_cents, 0);
  EXPECT_EQ(deadlines[mine].due_on, ChargeDay(5, 1));
  EXPECT_EQ(deadlines[mine].source_type, "deadline");
}

// The trip runs from SQLite through PostgreSQL and back; on PostgreSQL the test only checks the
// column lists of the backup and returns.
TEST_P(WorkItemStoreTest, StatesRoundTripBetweenEngines) {
  constexpr std::string_view kTables[] = {"work_item_states"};
  if (pg()) {
    ExpectBackupColumnLists(ctx_, db(), kTables);
    return;
  }
  std::vector<Kind> kinds = TestKinds();
  if (std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  const std::string raised = NewID(), saved = NewID();
  RaiseWorkItem(ctx_, db(), marina_, "dispute", raised, "event:evt_1", now_);
  // The quotes in the note check that text is carried over unchanged.
  SetState("charge", saved, "in_progress", user_id_, "nota \"con\" virgolette");
  SetState("deadline", NewID(), "dismissed");
  // The same source id under another marina and type, with an empty occurrence: a row the copy
  // must keep apart from the first.
  RaiseWorkItem(ctx_, db(), other_, "late_payment", raised, "", now_);
  BackupRoundTrip trip(ctx_, db());
  trip.ExpectTablesEqual(ctx_, db(), kTables);
  EXPECT_EQ(GetWorkItemState(ctx_, trip.back.db(), marina_, "charge", saved), State("charge", saved));
  // One state per source holds in the copies too.
  for (DB* copy : {&trip.pg.db(), &trip.back.db()}) {
    // The same occurrence must find the copied row and write nothing. The count stays at the
    // marina's three states: the dispute, the charge and the deadline.
    RaiseWorkItem(ctx_, *copy, marina_, "dispute", raised, "event:evt_1", now_);
    EXPECT_EQ(WorkItemStates(ctx_, *copy, marina_).size(), 3u);
  }
}

}  // namespace
}  // namespace vorlo::store
