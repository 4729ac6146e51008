/*
 * Exercises the deadline service end to end against a migrated test database: rows and engine
 * sources go in, a service call runs, and the answer is checked together with stored rows, audit
 * diffs, outbox events and logged messages. The shared fixture wires a service to a settable clock
 * and to a source list that a test can rewrite between two syncs. Steps inside a test build on
 * each other, because each update or sync leaves versions and statuses that the next step names.
 * Two tests assemble their own service, one to run a real source query and one to use a file
 * database for a locking check.
 */
#include "domain/deadline/service.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "domain/notify/service.h"
#include "domain/notify/transport.h"
#include "migrations/testdb.h"
#include "store/audit.h"
#include "store/db/errors.h"
#include "store/deadline_sources.h"
#include "store/generated_documents.h"
#include "store/signatures.h"

namespace vorlo::deadline {
namespace {

using calendar::Date;

// Holds one marina with one customer, two principals with different rights, and the service under
// test. The base class provides the database, the clock, the context and the marina, so its SetUp
// must run before anything here is built.
class DeadlineServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // The log transport stands in for a mail server. What the notices test counts is the rows of
    // message_log.
    mail_ = std::make_unique<notify::Service>(
        db(), clock_, crypto::ParseKeyRing(crypto::GenerateKey()),
        std::make_shared<notify::LogTransport>(log::Logger()), "https://x", log::Logger());
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    deps.mail = mail_.get();
    // The engine reads whatever the test puts in sources_ at the time of the run.
    deps.sources = {[this](const Context&, store::Runner&, const store::MarinaScope&) {
      // The list is copied out at each run, so a test changes what the engine sees by editing
      // sources_ and syncing again, without rebuilding the service.
      return sources_;
    }};
    svc_ = std::make_unique<Service>(std::move(deps));
    owner_ = auth::Principal{.kind = "user",
                             .user_id = store::NewID(),
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    // The dock role can read deadlines but is refused updates, policy changes and syncs, which
    // makes it the principal for every permission check.
    viewer_ = auth::Principal{.kind = "user",
                              .user_id = store::NewID(),
                              .grants = {{org_id_, marina_.ID(), auth::Role::kDock}}};
    // The zone must match the one in Today(), because days are counted from the marina's calendar
    // day. The Italian marina default also differs from the customer's own English locale.
    db().Exec(ctx_, "UPDATE marinas SET timezone = 'Europe/Rome', default_locale = 'it'");
    customer_ = store::NewID();
    // The e-mail address is needed by the notices test: without one there would be no customer
    // mail to count.
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, locale, emails, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Anna', 'Rossi', 'en', ?, ?, ?)",
              {customer_, marina_.ID(), R"([{"label":"home","value":"anna@example.org"}])", now_,
               now_});
  }

  // Computed from now_ and not from clock_, so it keeps answering the starting day after a test
  // has moved the clock.
  Date Today() const { return calendar::In(now_, calendar::LoadLocation("Europe/Rome").get()); }

  // Inserts a row straight through the store, bypassing the service, so it leaves no audit entry
  // or event of the service's own. A negative days_ahead gives an overdue row. The tests then
  // address the new row at version 1.
  store::Deadline Add(std::string kind, int days_ahead, std::string status = "open",
                      std::string source_type = "import") {
    store::Deadline d;
    d.id = store::NewID();
    d.marina_id = marina_.ID();
    d.source_type = std::move(source_type);
    // The row's own id serves as its source id, so no two added rows share a source and none
    // matches a source the engine is given.
    d.source_id = d.id;
    d.kind = std::move(kind);
    d.customer_id = customer_;
    d.due_on = Today().AddDays(days_ahead);
    d.status = std::move(status);
    // The list of lead days already announced starts empty, so every lead day that has come is
    // still owed a notice.
    d.notified_at = store::JSON("[]");
    d.created_at = d.updated_at = now_;
    store::InsertDeadline(ctx_, db(), d);
    return d;
  }

  // Builds a contract source for the engine. The caller keeps the id, since a later sync finds the
  // same row again by source type and source id.
  static store::DeadlineSource Source(std::string id, std::string status, Date due) {
    store::DeadlineSource s;
    s.source_type = "contract";
    s.source_id = std::move(id);
    s.kind = "contract_end";
    s.due_on = due;
    s.status = std::move(status);
    return s;
  }

  // Runs a call that must fail validation and answers its field errors as "field/code", in the
  // order the service reported them. A call that succeeds answers "no error", which then fails the
  // comparison with a readable difference; an Error of another type fails the check and answers an
  // empty list.
  template <class F>
  std::vector<std::string> Refusal(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      auto* v = errors::As<auth::ValidationError>(e);
      EXPECT_NE(v, nullptr) << e.what();
      std::vector<std::string> out;
      if (v) {
        for (const auto& f : v->fields) out.push_back(f.field + "/" + f.code);
      }
      return out;
    }
    return {"no error"};
  }

  // Matches the sentinel with errors::Is instead of comparing texts, so the wording of a message
  // can change without breaking a test.
  template <class F>
  void ExpectErr(F&& fn, const Sentinel& want) {
    try {
      fn();
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what() << ", want " << want.text();
    }
  }

  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); }

  // Answers the diff of the latest audit entry, or an empty string when there is none. Spaces are
  // dropped so that comparisons do not depend on how a database lays out JSON; spaces inside
  // values vanish too, so expected strings must be written without them.
  std::string LastDiff() {
    auto page = store::ListAudit(ctx_, db(), marina_, {}, "", 1);
    if (page.items.empty()) return "";
    std::string out;
    for (char ch : page.items.front().diff.bytes()) {
      if (ch != ' ') out.push_back(ch);
    }
    return out;
  }

  // The service keeps raw pointers to these two and to mail_. Members are destroyed in reverse
  // order, so svc_ must stay declared after them to go first.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<notify::Service> mail_;
  std::unique_ptr<Service> svc_;
  std::vector<store::DeadlineSource> sources_;
  auth::Principal owner_;
  auth::Principal viewer_;  // reads customers, changes nothing
  std::string customer_;
};

TEST(DeadlineUrgency, BoundariesFollowTheLargestLeadDay) {
  Date today = Date::FromCivil(2026, 3, 10);
  EXPECT_EQ(Urgency(today.AddDays(-1), today, {60, 15}), "overdue");
  EXPECT_EQ(Urgency(today, today, {60, 15}), "due_soon");
  EXPECT_EQ(Urgency(today.AddDays(60), today, {60, 15}), "due_soon");
  EXPECT_EQ(Urgency(today.AddDays(61), today, {60, 15}), "later");
  // With no lead days there is no horizon, so even tomorrow is "later"; today and past days do not
  // depend on the list.
  EXPECT_EQ(Urgency(today.AddDays(1), today, {}), "later");
  EXPECT_EQ(FormatDate(Date::FromCivil(2026, 3, 5), "it"), "05/03/2026");
  EXPECT_EQ(FormatDate(Date::FromCivil(2026, 3, 5), "en"), "2026-03-05");
  EXPECT_EQ(KindLabel("insurance", "en"), "Insurance");
  // Only the exact locale "en" selects English; a regional tag falls through to Italian.
  EXPECT_EQ(KindLabel("insurance", "en-GB"), "Assicurazione");
  EXPECT_EQ(Kinds().size(), 21u);
}

TEST_P(DeadlineServiceTest, ListFiltersByUrgencyAndUpdateIsVersioned) {
  // These two rows sit on either side of the default horizon: insurance at day 60 is still inside,
  // while contract_end, whose default lead days are 60 and 30, is just outside at day 61.
  store::Deadline soon = Add("insurance", 60);
  store::Deadline later = Add("contract_end", 61);
  Add("installment_due", -1);
  Add("right_end", 5, "done");
  Page open = svc_->List(ctx_, viewer_, marina_.ID(), "", 0, {});
  ASSERT_EQ(open.items.size(), 3u) << "open only by default";
  // Rows come by due day, so the installment due yesterday is first.
  EXPECT_EQ(open.items[0].urgency, "overdue");
  ASSERT_TRUE(open.items[0].customer);
  EXPECT_EQ(open.items[0].customer->name, "Rossi Anna");
  EXPECT_FALSE(open.items[0].vessel);
  EXPECT_EQ(svc_->List(ctx_, viewer_, marina_.ID(), "", 0, {.status = "any"}).items.size(), 4u);
  Page due_soon = svc_->List(ctx_, viewer_, marina_.ID(), "", 0, {.urgency = "due_soon"});
  ASSERT_EQ(due_soon.items.size(), 1u);
  EXPECT_EQ(due_soon.items[0].id, soon.id);
  EXPECT_EQ(svc_->List(ctx_, viewer_, marina_.ID(), "", 0, {.urgency = "later"}).items[0].id,
            later.id);
  // All three bad fields are reported by one refusal, so a caller can correct them together.
  EXPECT_EQ(Refusal([&] {
              svc_->List(ctx_, viewer_, marina_.ID(), "", 0,
                         {.status = "closed", .kind = "boat", .urgency = "soon"});
            }),
            (std::vector<std::string>{"status/invalid", "kind/invalid", "urgency/invalid"}));
  ExpectErr([&] { svc_->List(ctx_, viewer_, marina_.ID(), "bad", 0, {}); },
            store::kErrInvalidCursor);

  // A policy of [90] moves the contract end's horizon both in rows and in the filter.
  svc_->ReplacePolicies(ctx_, owner_, marina_.ID(), {{"contract_end", {90}, {}}});
  // The contract end at day 61 now falls within 90 and joins the insurance row, which keeps its
  // default lead days because the new policy names only contract_end.
  EXPECT_EQ(svc_->List(ctx_, viewer_, marina_.ID(), "", 0, {.urgency = "due_soon"}).items.size(),
            2u);

  ExpectErr([&] { svc_->Update(ctx_, viewer_, marina_.ID(), soon.id, 1, "done", {}); },
            auth::kErrForbidden);
  // Succeeds at version 1, which also shows that the refused update above left the row untouched.
  Deadline done = svc_->Update(ctx_, owner_, marina_.ID(), soon.id, 1, "done", "called");
  EXPECT_EQ(done.status, "done");
  EXPECT_EQ(done.note, "called");
  EXPECT_EQ(done.version, 2);
  EXPECT_EQ(LastDiff(), R"({"fields":["status","note"],"status":"done"})");
  ExpectErr([&] { svc_->Update(ctx_, owner_, marina_.ID(), soon.id, 1, "open", {}); },
            kErrVersionMismatch);
  // Repeating the current status still raises the version from 2 to 3, and the accents update
  // below depends on that number. The diff lists no changed field but still names the status.
  svc_->Update(ctx_, owner_, marina_.ID(), soon.id, 2, "done", {});
  EXPECT_EQ(LastDiff(), R"({"fields":[],"status":"done"})") << "no change still audited";
  EXPECT_EQ(Refusal([&] {
              svc_->Update(ctx_, owner_, marina_.ID(), soon.id, 3, "closed",
                           std::string(1001, 'a'));
            }),
            (std::vector<std::string>{"status/invalid", "note/too_long"}));
  std::string accents;
  // Each accented letter takes two bytes in UTF-8, so this note has 1000 characters in 2000 bytes.
  // It is accepted while 1001 plain letters are not: the limit counts characters.
  for (int i = 0; i < 1000; ++i) accents += "\xC3\xA8";
  EXPECT_EQ(svc_->Update(ctx_, owner_, marina_.ID(), soon.id, 3, {}, accents).version, 4);
  ExpectErr([&] { svc_->Update(ctx_, owner_, marina_.ID(), store::NewID(), 1, "done", {}); },
            auth::kErrNotFound);

  std::vector<Deadline> all = svc_->ForCustomer(ctx_, viewer_, marina_.ID(), customer_, true, {});
  EXPECT_EQ(all.size(), 4u);
  // An unknown customer gives an empty list, not an error.
  EXPECT_TRUE(svc_->ForCustomer(ctx_, viewer_, marina_.ID(), store::NewID(), true, {}).empty());
}

TEST_P(DeadlineServiceTest, PoliciesAreNormalisedAndReplacedWhole) {
  // Lead days are deduplicated and sorted largest first, so 15, 60, 60 becomes 60, 15. The limit
  // on their number applies after that: six times 30 passes as a single value, while six different
  // days are refused below. An empty channel list falls back to the panel.
  std::vector<Policy> got = svc_->ReplacePolicies(
      ctx_, owner_, marina_.ID(),
      {{"insurance", {15, 60, 60}, {"panel", "office_email", "panel"}},
       {"contract_end", {30, 30, 30, 30, 30, 30}, {}}});
  ASSERT_EQ(got.size(), 21u);
  // Positions follow the fixed order of Kinds(): index 4 is insurance and index 8 is contract_end.
  // Inserting a kind before them would shift these indexes.
  EXPECT_EQ(got[4].kind, "insurance");
  EXPECT_EQ(got[4].lead_days, (std::vector<int64_t>{60, 15}));
  EXPECT_EQ(got[4].channels, (std::vector<std::string>{"office_email", "panel"}));
  EXPECT_EQ(got[8].lead_days, (std::vector<int64_t>{30}));
  EXPECT_EQ(got[8].channels, (std::vector<std::string>{"panel"}));

  // The first item is valid and shows that 730 is still allowed, against 0 and 731 further down.
  // The second is refused only for repeating a kind, and each error carries the index of its item.
  EXPECT_EQ(Refusal([&] {
              svc_->ReplacePolicies(ctx_, owner_, marina_.ID(),
                                    {{"insurance", {730, 1}, {}},
                                     {"insurance", {1}, {}},
                                     {"contract_end", {0}, {}},
                                     {"right_end", {731}, {}},
                                     {"mandate_end", {1, 2, 3, 4, 5, 6}, {}},
                                     {"maintenance_due", {5}, {"sms"}},
                                     {"boat", {5}, {}}});
            }),
            (std::vector<std::string>{"items[1].kind/invalid", "items[2].lead_days/invalid",
                                      "items[3].lead_days/invalid", "items[4].lead_days/invalid",
                                      "items[5].channels/invalid", "items[6].kind/invalid"}));
  EXPECT_EQ(svc_->ListPolicies(ctx_, viewer_, marina_.ID())[4].lead_days,
            (std::vector<int64_t>{60, 15}))
      << "a refused request writes nothing";
  ExpectErr([&] { svc_->ReplacePolicies(ctx_, viewer_, marina_.ID(), {}); },
            auth::kErrForbidden);

  // An empty list is a valid request that deletes every stored policy, so contract_end returns to
  // its defaults of 60 and 30.
  svc_->ReplacePolicies(ctx_, owner_, marina_.ID(), {});
  EXPECT_EQ(LastDiff(), R"({"kinds":[]})");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deadline_policies"), 0);
  EXPECT_EQ(svc_->ListPolicies(ctx_, viewer_, marina_.ID())[8].lead_days,
            (std::vector<int64_t>{60, 30}));
}

TEST_P(DeadlineServiceTest, EngineCreatesMovesClosesAndDismisses) {
  Date today = Today();
  std::string moving = store::NewID(), ending = store::NewID(), cancelled = store::NewID(),
              gone = store::NewID();
  sources_ = {Source(moving, "active", today.AddDays(40)),
              Source(ending, "active", today.AddDays(50)),
              Source(cancelled, "active", today.AddDays(60)),
              Source(gone, "active", today.AddDays(70)),
              Source(store::NewID(), "draft_never_open", today.AddDays(5))};
  // A source with an unknown kind and status creates nothing and does not stop the run, hence four
  // rows created from five sources.
  sources_.back().kind = "unknown_kind";
  // An engine-kind row entered by an import has no source and is dismissed.
  store::Deadline imported = Add("contract_end", 10);
  SyncResult first = svc_->Sync(ctx_, owner_, marina_.ID());
  EXPECT_EQ(first.created, 4);
  EXPECT_EQ(first.closed, 1);
  EXPECT_EQ(store::GetDeadline(ctx_, db(), marina_, imported.id).status, "dismissed");
  EXPECT_NE(LastDiff().find(R"("created":4)"), std::string::npos) << LastDiff();
  EXPECT_NE(LastDiff().find(R"("closed":1)"), std::string::npos) << LastDiff();
  // Syncing again with the same sources must change nothing, or each run would add audit entries
  // and events.
  SyncResult again = svc_->Sync(ctx_, owner_, marina_.ID());
  EXPECT_EQ(again.created + again.updated + again.closed, 0);
  int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  int64_t events = Count("SELECT COUNT(*) FROM outbox_events");

  // Finds the engine's row by its source. The at(0) throws when there is no row, so a missing
  // deadline stops the test instead of reading past the end.
  auto row_of = [&](const std::string& source) {
    return store::DeadlinesOfSource(ctx_, db(), marina_, "contract", source).at(0);
  };
  store::Deadline m = row_of(moving);
  // Marks lead day 60 as announced, so the check after the move can tell a cleared list from one
  // that was never filled.
  ASSERT_TRUE(store::SetDeadlineNotified(ctx_, db(), marina_, m.version, m.id,
                                         store::JSON("[60]"), now_));
  // Version 1 is right only because the second sync left the row alone.
  svc_->Update(ctx_, owner_, marina_.ID(), row_of(ending).id, 1, "done", {});
  sources_[0].due_on = today.AddDays(45);    // moved
  sources_[2].status = "cancelled";          // dismissed
  // Erased last, and from behind the two entries edited above, so indexes 0 and 2 keep pointing at
  // the moving and the cancelled contract.
  sources_.erase(sources_.begin() + 3);      // gone
  audits = Count("SELECT COUNT(*) FROM audit_log");
  events = Count("SELECT COUNT(*) FROM outbox_events");
  SyncResult third = svc_->Sync(ctx_, owner_, marina_.ID());
  EXPECT_EQ(third.updated, 2) << "moved, and the done row of a still active contract reopened";
  EXPECT_EQ(third.closed, 2);
  // The audit trail gets one entry for the whole run, while the outbox gets one event for each
  // changed row: two updated and two closed make four.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits + 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events"), events + 4);
  store::Deadline moved = row_of(moving);
  EXPECT_EQ(moved.due_on, today.AddDays(45));
  // The new due day clears the announced lead days, because earlier notices spoke of the old day
  // and the reminders must be able to go out again.
  EXPECT_EQ(moved.notified_at.Compact(), store::JSON("[]"));
  EXPECT_EQ(row_of(ending).status, "open");
  EXPECT_EQ(row_of(cancelled).status, "dismissed");
  EXPECT_EQ(row_of(gone).status, "dismissed");

  // A dismissed row stays dismissed while the source keeps its day.
  sources_[2].status = "active";
  // Unlike the done row, which an active source reopened, a dismissed row is left alone, so a
  // dismissal is not undone by the next run.
  EXPECT_EQ(svc_->Sync(ctx_, owner_, marina_.ID()).updated, 0);
  EXPECT_EQ(row_of(cancelled).status, "dismissed");

  ExpectErr([&] { svc_->Sync(ctx_, viewer_, marina_.ID()); }, auth::kErrForbidden);
}

// A signature source carries a moment in `at` instead of a due day. It expires four days ahead,
// which is too early for a deadline; one day later three days remain and the row appears.
TEST_P(DeadlineServiceTest, EngineWatchesSignaturesFromThreeDaysBefore) {
  store::DeadlineSource sig;
  sig.source_type = "signature_request";
  sig.source_id = store::NewID();
  sig.kind = "signature_expiring";
  sig.status = "sent";
  sig.at = now_ + std::chrono::hours(24 * 4);
  sources_ = {sig};
  EXPECT_EQ(svc_->Sync(ctx_, owner_, marina_.ID()).created, 0) << "four days out";
  clock_.Set(now_ + std::chrono::hours(24));
  EXPECT_EQ(svc_->Sync(ctx_, owner_, marina_.ID()).created, 1);
  store::Deadline d =
      store::DeadlinesOfSource(ctx_, db(), marina_, "signature_request", sig.source_id).at(0);
  // The due day is the expiry moment read as a calendar day in the marina's zone, so an expiry
  // late in the evening UTC can fall on the next day in Rome.
  EXPECT_EQ(d.due_on, calendar::In(sig.at, calendar::LoadLocation("Europe/Rome").get()));
}

// Repeats the three-day rule with stored records and the real source query, which the hand-made
// source above does not cover.
TEST_P(DeadlineServiceTest, RealSignatureRequestIsWatchedFromThreeDaysBefore) {
  // The signature request refers to this document by id, so the document is stored first.
  store::GeneratedDocument doc;
  doc.id = store::NewID();
  doc.marina_id = marina_.ID();
  doc.kind = "contract";
  doc.builtin_ref = "it/contract@" + std::string(64, 'a');
  doc.subject_type = "contract";
  doc.subject_id = store::NewID();
  doc.status = "pending";
  doc.created_at = doc.updated_at = now_;
  store::InsertGeneratedDocument(ctx_, db(), doc);
  store::SignatureRequest r;
  r.id = store::NewID();
  r.marina_id = marina_.ID();
  r.subject_type = "contract";
  r.subject_id = doc.subject_id;
  r.document_id = doc.id;
  r.driver = "otp";
  r.status = "sent";
  r.expires_at = now_ + std::chrono::hours(24 * 4);
  r.created_at = r.updated_at = now_;
  store::InsertSignatureRequest(ctx_, db(), r);
  // This service gets no mail and no office address, since a sync needs neither.
  Deps deps;
  deps.db = &db();
  deps.clock = &clock_;
  deps.audit = &audit_;
  deps.outbox = &outbox_;
  deps.sources = {store::SignatureExpirySources};
  Service real(std::move(deps));
  EXPECT_EQ(real.Sync(ctx_, owner_, marina_.ID()).created, 0) << "four days out";
  clock_.Set(now_ + std::chrono::hours(24));
  EXPECT_EQ(real.Sync(ctx_, owner_, marina_.ID()).created, 1);
  std::vector<store::Deadline> rows =
      store::DeadlinesOfSource(ctx_, db(), marina_, "signature_request", r.id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "signature_expiring");
  // Cancelling the request in its own table is enough: the next sync reads the new status and
  // closes the deadline.
  db().Exec(ctx_, "UPDATE signature_requests SET status = 'cancelled' WHERE id = ?", {r.id});
  EXPECT_EQ(real.Sync(ctx_, owner_, marina_.ID()).closed, 1);
}

TEST_P(DeadlineServiceTest, UnchangedSyncTakesNoWriteTransaction) {
  if (GetParam() != store::Kind::kSQLite) GTEST_SKIP() << "the write lock is SQLite's";
  // A database file, as in production: readers go on while another connection writes.
  std::unique_ptr<store::TestDB> file = migrations::MigratedTestDB(store::Kind::kSQLite, true);
  store::DB& fdb = file->db();
  // The file database is a new one, so the organization and the marina are inserted again under
  // the fixture's ids, which the owner's grants refer to.
  fdb.Exec(ctx_, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
           {org_id_, "Porto", now_, now_});
  fdb.Exec(ctx_,
           "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
           "VALUES (?, ?, 'porto-uno', 'porto-uno', ?, ?)",
           {marina_.ID(), org_id_, now_, now_});
  Deps deps;
  deps.db = &fdb;
  deps.clock = &clock_;
  deps.audit = &audit_;
  deps.outbox = &outbox_;
  deps.sources = {[this](const Context&, store::Runner&, const store::MarinaScope&) {
    return sources_;
  }};
  Service svc(std::move(deps));
  Date today = calendar::In(now_, nullptr);
  sources_ = {Source(store::NewID(), "active", today.AddDays(40))};
  ASSERT_EQ(svc.Sync(ctx_, owner_, marina_.ID()).created, 1);

  // Another transaction holds the write lock until it is told to let go.
  std::promise<void> held, release;
  std::shared_future<void> release_f = release.get_future().share();
  std::thread holder([&] {
    Context c;
    fdb.RunInTx(c, [&](const Context&, store::Tx&) {
      // Signals from inside the transaction, so the main thread starts the sync only once the
      // transaction is open. The holder then keeps it open until release is set.
      held.set_value();
      release_f.wait();
    });
  });
  held.get_future().wait();
  // Runs on its own thread with its own context, so the main thread can watch whether it finishes
  // while the transaction is still held.
  auto unchanged = std::async(std::launch::async, [&] {
    Context c;
    return svc.Sync(c, owner_, marina_.ID());
  });
  // Waiting with a limit turns a blocked sync into a failed check. The result is fetched only
  // after the lock has been released, so even then the test comes to an end.
  bool finished = unchanged.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(finished) << "an unchanged sync waited for the write lock";
  // A change still waits for the lock and then applies every row.
  std::vector<store::DeadlineSource> changed_sources = sources_;
  changed_sources.push_back(Source(store::NewID(), "active", today.AddDays(50)));
  // Moving the first source by one day gives the one update, and the added source gives the one
  // creation, that are checked at the end.
  changed_sources[0].due_on = today.AddDays(41);
  sources_ = changed_sources;
  auto changed = std::async(std::launch::async, [&] {
    Context c;
    return svc.Sync(c, owner_, marina_.ID());
  });
  // Until this point the changed sync cannot commit its rows; joining the holder makes sure its
  // transaction is over before the results are read.
  release.set_value();
  holder.join();
  SyncResult none = unchanged.get();
  EXPECT_EQ(none.created + none.updated + none.closed, 0);
  SyncResult applied = changed.get();
  EXPECT_EQ(applied.created, 1);
  EXPECT_EQ(applied.updated, 1);
}

TEST_P(DeadlineServiceTest, NoticesGoOutOncePerLeadDay) {
  // With these policies insurance at day 40 has reached only lead day 60, insurance at day 10 has
  // reached both 60 and 15, and contract_end at day 20 has reached 30. The one at day 31 has not,
  // so three deadlines get a notice.
  svc_->ReplacePolicies(ctx_, owner_, marina_.ID(),
                        {{"insurance", {60, 15}, {"customer_email", "office_email"}},
                         {"contract_end", {30}, {"panel"}}});
  store::Deadline ins = Add("insurance", 40);
  store::Deadline late = Add("insurance", 10);
  store::Deadline panel = Add("contract_end", 20);
  Add("contract_end", 31);
  EXPECT_EQ(svc_->NotifyMarina(ctx_, marina_), 3);
  EXPECT_EQ(store::GetDeadline(ctx_, db(), marina_, ins.id).notified_at.Compact(),
            store::JSON("[60]"));
  EXPECT_EQ(store::GetDeadline(ctx_, db(), marina_, late.id).notified_at.Compact(),
            store::JSON("[60,15]"));
  store::Deadline p = store::GetDeadline(ctx_, db(), marina_, panel.id);
  EXPECT_EQ(p.notified_at.Compact(), store::JSON("[30]"));
  // Recording a notice raises the version, so an editor still holding version 1 must reload before
  // updating.
  EXPECT_EQ(p.version, 2);
  // Only customer mails: the office has no address yet.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 2);
  // Two lead days had come for this row but only one mail went out, keyed by 15, the nearest one.
  // Both are recorded as announced, so 60 is not sent late.
  EXPECT_EQ(Count(fmt::format("SELECT COUNT(*) FROM message_log WHERE dedupe_key = "
                              "'deadline:{}:15:customer_email'",
                              late.id)),
            1);
  // The job entry point walks the marinas itself, and it too must respect what the first run
  // recorded.
  svc_->RunNotify(ctx_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 2) << "a second run sends nothing";
  EXPECT_EQ(svc_->NotifyMarina(ctx_, marina_), 0);
}

// Instantiates the TEST_P cases over the database kinds that GetParam() answers; the plain urgency
// test needs no database and runs once.
VORLO_DB_SUITE(DeadlineServiceTest);

}  // namespace
}  // namespace vorlo::deadline
