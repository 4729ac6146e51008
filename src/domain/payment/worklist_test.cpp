/*
 * Exercises the work list service against a test database: who sees which items, how an update is
 * validated and recorded, and how paging continues from a cursor. The fixture wires a real audit
 * writer and outbox to the service, so a test can count the rows an update leaves behind. Source
 * rows and raised items are inserted straight through the store, and the service then derives its
 * listings from them. Permissions come from hand-built principals, whose grants decide the outcome
 * whatever role the membership row names. Each test runs once per engine in store::TestKinds().
 */
#include "domain/payment/worklist.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "store/charges.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/work_items.h"

namespace vorlo::payment {
namespace {

using auth::Role;

class WorklistTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // The base fixture must come first: the database, marina, clock time and organisation used
    // below are its members.
    DBTest::SetUp();
    svc_ = std::make_unique<WorklistService>(
        WorklistDeps{&db(), &clock_, &audit_, &outbox_});
    owner_ = Member(Role::kOwner);
    dock_ = Member(Role::kDock);      // contracts.read and customers.read, no charges
    yard_ = Member(Role::kYardMgr);   // neither list permission
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, created_at, "
              "updated_at) VALUES (?, ?, 'person', 'Anna', 'Rossi', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
  }

  // A user of the organisation with the role in the marina.
  auth::Principal Member(Role role) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {id, id + "@example.org", "U", now_, now_});
    // The row says 'office' for each user, while the role under test travels in the principal's
    // grant. The row matters for assignment: an assignee needs a membership, as the foreign
    // assignee case shows.
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 'office', ?, ?)",
              {store::NewID(), id, org_id_, marina_.ID(), now_, now_});
    return auth::Principal{.kind = "user", .user_id = id, .grants = {{org_id_, marina_.ID(), role}}};
  }

  // The work item is keyed by the deadline's own id, which is returned, and not by the contract id
  // in source_id. That contract id is freshly drawn and has no contract row behind it.
  std::string AddDeadline(std::string customer = {}) {
    store::Deadline d;
    d.id = store::NewID();
    d.marina_id = marina_.ID();
    d.source_type = "contract";
    d.source_id = store::NewID();
    d.kind = "contract_end";
    d.customer_id = std::move(customer);
    d.due_on = calendar::Date::FromCivil(2025, 9, 1);
    d.status = "open";
    d.notified_at = store::JSON("[]");
    d.created_at = d.updated_at = now_;
    store::InsertDeadline(ctx_, db(), d);
    return d.id;
  }

  // Returns the id of a charge with consistent sums: 10000 net plus 2200 VAT gives 12200. The
  // number takes the tail of the id, and substr(30) throws if an id is shorter than 30 characters.
  std::string AddCharge(calendar::Date issued) {
    store::Charge c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.number = "A2025-" + c.id.substr(30);
    c.customer_id = customer_;
    c.origin_type = "manual";
    c.origin_id = c.id;
    c.issued_on = issued;
    c.due_on = issued.AddDays(30);
    c.total_cents = 12200;
    c.net_cents = 10000;
    c.vat_cents = 2200;
    c.created_at = c.updated_at = now_;
    store::InsertCharge(ctx_, db(), c, {});
    return c.id;
  }

  // Keeps the order of the items, so comparing the result checks sorting as well as membership.
  std::vector<std::string> Keys(const std::vector<WorkItem>& items) {
    std::vector<std::string> out;
    for (const WorkItem& it : items) out.push_back(it.source_type + "/" + it.source_id);
    return out;
  }

  template <class F>
  void ExpectErr(F&& fn, const Sentinel& want) {
    // ADD_FAILURE records the miss and does not throw, so the handler below sees only what fn
    // itself raised. An exception that is not an Error leaves the helper and fails the test.
    try {
      fn();
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what() << ", want " << want.text();
    }
  }
  // Gives the first field error as "field/code", for example "status/invalid". Another Error
  // yields its own text and a normal return yields "no error", so a failed comparison shows what
  // really happened.
  template <class F>
  std::string FieldError(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      const auto* v = errors::As<auth::ValidationError>(e);
      if (v && !v->fields.empty()) return v->fields[0].field + "/" + v->fields[0].code;
      return e.what();
    }
    return "no error";
  }
  // Dereferencing the row without a check relies on sql being an aggregate such as COUNT(*), which
  // returns a row even for an empty table.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); }

  // Leaves assignee and note absent, so an update with it keeps the stored values of both.
  WorkItemChange Status(std::string status) {
    WorkItemChange c;
    c.status = std::move(status);
    return c;
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  // Declared after outbox_ and audit_ because the service keeps plain pointers to them; members
  // are destroyed in reverse order, so the service goes first.
  std::unique_ptr<WorklistService> svc_;
  auth::Principal owner_, dock_, yard_;
  std::string customer_;
};
INSTANTIATE_TEST_SUITE_P(Engines, WorklistTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

TEST_P(WorklistTest, EachCallerSeesTheSourcesOfItsPermissions) {
  // Today is 2025-06-15: with the default 30 reminder days the cut-off is 2025-05-16.
  std::string old_charge = AddCharge(calendar::Date::FromCivil(2025, 5, 16));
  // Issued 29 days before today, one day short of the cut-off, so this charge must be missing from
  // the listing.
  AddCharge(calendar::Date::FromCivil(2025, 5, 17));
  std::string named = AddDeadline(customer_), plain = AddDeadline();
  std::string late = store::NewID();
  store::RaiseWorkItem(ctx_, db(), marina_, "late_payment", late, "event:1", now_);
  // A raised row whose type is outside the work list is stored but never listed, which is why it
  // has no entry in want.
  store::RaiseWorkItem(ctx_, db(), marina_, "unheard_of", store::NewID(), "", now_);

  std::vector<WorkItem> all = svc_->BuildWorklist(ctx_, marina_, &owner_);
  std::vector<std::string> want = {"charge/" + old_charge, "deadline/" + named,
                                   "deadline/" + plain, "late_payment/" + late};
  // Mirrors the service's order by comparing the ids after the slash, descending. The four ids
  // differ, so the source type never has to break a tie here.
  std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.find('/') + 1) > b.substr(b.find('/') + 1);
  });
  EXPECT_EQ(Keys(all), want);
  for (const WorkItem& it : all) {
    if (it.source_id == old_charge) {
      EXPECT_EQ(it.kind, "charges_to_export");
      EXPECT_EQ(it.amount_cents, 12200);
      EXPECT_EQ(it.customer_name, "Rossi Anna");
    }
    if (it.source_id == late) {
      EXPECT_EQ(it.kind, "late_payment");
      EXPECT_EQ(it.status, "open");
      EXPECT_EQ(it.created_at, now_);
    }
  }

  // A key that reads contracts but not customers sees the customer's id, not the name.
  auth::Principal key{.kind = "api_key", .api_key_id = "k",
                      .grants = {{org_id_, marina_.ID(), Role::kNone}},
                      .scopes = {auth::Permission::kContractsRead}};
  // The role grants nothing, so the single scope decides: both deadlines appear, while the charge
  // and the late payment stay hidden.
  WorkItemPage keyed = svc_->Worklist(ctx_, key, marina_.ID(), 0, {}, "");
  ASSERT_EQ(keyed.items.size(), 2u);
  for (const WorkItem& it : keyed.items) {
    EXPECT_EQ(it.customer_name, "") << it.source_id;
    if (it.source_id == named) {
      EXPECT_EQ(it.customer_id, customer_);
    }
  }

  WorkItemPage dock = svc_->Worklist(ctx_, dock_, marina_.ID(), 0, {}, "");
  std::vector<std::string> deadlines = Keys(dock.items);
  ASSERT_EQ(deadlines.size(), 2u);
  for (const std::string& k : deadlines) EXPECT_TRUE(k.starts_with("deadline/")) << k;
  // Holding neither list permission is refused outright and does not give an empty page.
  ExpectErr([&] { svc_->Worklist(ctx_, yard_, marina_.ID(), 0, {}, ""); }, auth::kErrForbidden);
  ExpectErr([&] { svc_->Worklist(ctx_, owner_, marina_.ID(), 0, {}, "bm9wZQ"); },
            store::kErrInvalidCursor);
}

TEST_P(WorklistTest, UpdateChecksFieldsAndRecordsTheChange) {
  std::string d = AddDeadline();
  WorkItemChange c = Status("in_progress");
  c.assignee_user_id = owner_.user_id;
  c.note = "  chiamare il cliente  ";
  WorkItem got = svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "deadline", d, c);
  EXPECT_EQ(got.kind, "deadline");
  EXPECT_EQ(got.status, "in_progress");
  EXPECT_EQ(got.assignee_user_id, owner_.user_id);
  EXPECT_EQ(got.note, "chiamare il cliente");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_item.update'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'billing.changed'"), 1);

  // Absent members keep what is stored; an empty assignee clears it without a check.
  got = svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "deadline", d, Status("done"));
  EXPECT_EQ(got.assignee_user_id, owner_.user_id);
  EXPECT_EQ(got.note, "chiamare il cliente");
  WorkItemChange clear = Status("done");
  clear.assignee_user_id = "";
  EXPECT_EQ(svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "deadline", d, clear)
                .assignee_user_id, "");
  // A done item leaves the default listing but is still found when the filter asks for its status.
  EXPECT_TRUE(svc_->Worklist(ctx_, owner_, marina_.ID(), 0, {}, "").items.empty());
  EXPECT_EQ(svc_->Worklist(ctx_, owner_, marina_.ID(), 0, {.status = "done"}, "").items.size(),
            1u);

  // Taken before the refused updates and compared after them, to show that a refusal writes
  // neither an audit row nor an event.
  int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  int64_t events = Count("SELECT COUNT(*) FROM outbox_events");
  auth::Principal stranger{.kind = "user", .user_id = store::NewID(), .grants = {}};
  // The stranger exists as a user but has no membership, so the refusal tests belonging to the
  // marina and not mere existence.
  db().Exec(ctx_,
            "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
            {stranger.user_id, "x@example.org", "X", now_, now_});
  WorkItemChange foreign = Status("open");
  foreign.assignee_user_id = stranger.user_id;
  WorkItemChange long_note = Status("open");
  // One character over the limit. The note of just_fits below has 502 characters and passes,
  // because the length is measured after trimming, which leaves 500.
  long_note.note = std::string(501, 'a');
  WorkItemChange just_fits = Status("open");
  just_fits.note = " " + std::string(500, 'a') + " ";
  struct Case {
    std::string name, type, id;
    WorkItemChange change;
    std::string want;
  };
  const Case cases[] = {
      {"no status", "deadline", d, Status(""), "status/invalid"},
      {"bad status", "deadline", d, Status("closed"), "status/invalid"},
      {"long note", "deadline", d, long_note, "note/too_long"},
      {"foreign assignee", "deadline", d, foreign, "assignee_user_id/unknown"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(FieldError([&] { svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), k.type, k.id,
                                                     k.change); }),
              k.want)
        << k.name;
  }
  ExpectErr([&] { svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "nope", d, Status("done")); },
            store::kErrNotFound);
  // The source type is just as unknown as in the call before, yet this caller gets forbidden: the
  // permission is checked before the type is looked up.
  ExpectErr([&] { svc_->UpdateWorkItem(ctx_, yard_, marina_.ID(), "nope", d, Status("done")); },
            auth::kErrForbidden);
  ExpectErr([&] { svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "dispute", store::NewID(),
                                       Status("done")); },
            store::kErrNotFound);  // a raised kind never raised
  ExpectErr([&] { svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "charge", store::NewID(),
                                       Status("done")); },
            store::kErrNotFound);
  // An id that does not have the shape of a stored one must also end as not found and not as a
  // database error.
  ExpectErr([&] { svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "deadline", "x",
                                       Status("done")); },
            store::kErrNotFound);
  std::string late = store::NewID();
  store::RaiseWorkItem(ctx_, db(), marina_, "late_payment", late, "event:1", now_);
  // The item exists and this caller may open the list through contracts.read, but a late payment
  // needs the permission of its own source.
  ExpectErr([&] { svc_->UpdateWorkItem(ctx_, dock_, marina_.ID(), "late_payment", late,
                                       Status("done")); },
            auth::kErrForbidden);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events"), events);

  EXPECT_EQ(svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "deadline", d, just_fits).note,
            std::string(500, 'a'));
  // A charge never listed (issued today) gets its state on the first update.
  std::string fresh = AddCharge(calendar::Date::FromCivil(2025, 6, 15));
  WorkItem charge =
      svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "charge", fresh, Status("in_progress"));
  EXPECT_EQ(charge.kind, "charges_to_export");
  EXPECT_EQ(charge.status, "in_progress");
  // Version 1 shows that the update created the state row, as nothing had stored one for this
  // charge before.
  EXPECT_EQ(store::GetWorkItemState(ctx_, db(), marina_, "charge", fresh).version, 1);
}

TEST_P(WorklistTest, PagesFollowTheOrderWhileItemsAreClosed) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(AddDeadline());
  // Sorting through reverse iterators puts the ids in descending order, the order of the list.
  std::sort(ids.rbegin(), ids.rend());
  WorkItemPage first = svc_->Worklist(ctx_, owner_, marina_.ID(), 2, {}, "");
  ASSERT_EQ(Keys(first.items),
            (std::vector<std::string>{"deadline/" + ids[0], "deadline/" + ids[1]}));
  ASSERT_FALSE(first.next_cursor.empty());
  // The office closes the item the cursor names: the next page still follows it.
  svc_->UpdateWorkItem(ctx_, owner_, marina_.ID(), "deadline", ids[1], Status("done"));
  WorkItemPage second = svc_->Worklist(ctx_, owner_, marina_.ID(), 2, {}, first.next_cursor);
  EXPECT_EQ(Keys(second.items),
            (std::vector<std::string>{"deadline/" + ids[2], "deadline/" + ids[3]}));
  // Only the fifth item is left for a page of two, so the cursor must come back empty.
  WorkItemPage last = svc_->Worklist(ctx_, owner_, marina_.ID(), 2, {}, second.next_cursor);
  EXPECT_EQ(Keys(last.items), (std::vector<std::string>{"deadline/" + ids[4]}));
  EXPECT_TRUE(last.next_cursor.empty());

  // Two items of one source id: the typed cursor neither repeats nor skips the second.
  store::RaiseWorkItem(ctx_, db(), marina_, "dispute", ids[2], "event:1", now_);
  std::string typed = EncodeWorkCursor(ids[2], "deadline");
  WorkItemPage after = svc_->Worklist(ctx_, owner_, marina_.ID(), 1, {}, typed);
  EXPECT_EQ(Keys(after.items), (std::vector<std::string>{"dispute/" + ids[2]}));
  // The plain form means after every item of that id.
  std::string plain = Base64Encode("c1:" + ids[2], kBase64RawURL);
  after = svc_->Worklist(ctx_, owner_, marina_.ID(), 1, {}, plain);
  EXPECT_EQ(Keys(after.items), (std::vector<std::string>{"deadline/" + ids[3]}));

  // In turn: characters outside the base64url alphabet, a wrong version prefix, a slash with no
  // type after it, and an id of the wrong shape.
  for (std::string bad : {std::string("!!"), Base64Encode("c2:" + ids[0], kBase64RawURL),
                          Base64Encode("c1:" + ids[0] + "/", kBase64RawURL),
                          Base64Encode("c1:nope/deadline", kBase64RawURL)}) {
    ExpectErr([&] { svc_->Worklist(ctx_, owner_, marina_.ID(), 0, {}, bad); },
              store::kErrInvalidCursor);
  }
}

}  // namespace
}  // namespace vorlo::payment
