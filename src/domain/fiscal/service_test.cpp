/*
 * Runs the fiscal service against a real test database with a scripted driver registered as "rt",
 * and checks what is stored, audited and signalled. Most tests build a charge, a payment and a
 * match between them, record a document in a transaction, run the issuing job by hand, and read
 * the document back. Tests that never set a driver get "none", whose documents are issued while
 * they are recorded; only after SetDriver("rt") or its SQL equivalent does a document wait for
 * RunIssue. The job's place in the queue lives in the service, so the order of RunIssue calls
 * within a test matters.
 */
#include "domain/fiscal/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "domain/fiscal/desk_fixture_test.h"
#include "jobs/wake.h"
#include "store/db/errors.h"

namespace vorlo::fiscal {
namespace {

// Carries nothing: as the payload of an Error it is what sets a deferral apart from a refusal.
class FakeDeferral final : public ext::Deferrer {};

// An extension driver whose Issue answers with `issue` (throwing to fail or defer).
class FakeDriver final : public ext::FiscalDriver {
 public:
  explicit FakeDriver(std::string code) : code_(std::move(code)) {}
  std::string Code() const override { return code_; }
  // The call is counted and its request kept before `issue` runs, so calls that defer or fail
  // count too. The tests that expect 50 calls, or none, depend on that.
  ext::FiscalDocumentResult Issue(const Context&, const ext::FiscalDocumentRequest& req) override {
    ++issued;
    last = req;
    return issue(req);
  }
  ext::DeviceStatus Status(const Context&) override { return {.online = true}; }
  // Counts the call and keeps the reference before it may throw, so a failed void leaves its trace
  // as well.
  void Void(const Context&, std::string_view ref) override {
    ++voided;
    voided_ref = std::string(ref);
    if (void_fails) throw Error("device: paper out");
  }

  // Swapped by tests in the middle of a run to change the device's behaviour; by default a
  // document numbered 20250615-0001 comes back as EXT-20250615-0001.
  std::function<ext::FiscalDocumentResult(const ext::FiscalDocumentRequest&)> issue =
      [](const ext::FiscalDocumentRequest& r) {
        return ext::FiscalDocumentResult{.external_ref = "EXT-" + r.number};
      };
  int issued = 0;
  int voided = 0;
  bool void_fails = false;
  std::string voided_ref;
  ext::FiscalDocumentRequest last;

 private:
  std::string code_;
};

// "Not now": the document is expected to stay pending with no attempt counted.
ext::FiscalDocumentResult Defer(const ext::FiscalDocumentRequest&) {
  throw Error("device busy").WithPayload(std::make_shared<FakeDeferral>());
}
// A plain Error without a payload: the document is expected to become failed, with one attempt
// counted.
ext::FiscalDocumentResult Refuse(const ext::FiscalDocumentRequest&) {
  throw Error("device: rejected");
}

class FiscalServiceTest : public testing::DeskTest {
 protected:
  void SetUp() override {
    // The base comes first, because the service below takes the database from it. The service
    // keeps raw pointers to fixture members; svc_ belongs to the derived class and is therefore
    // destroyed before them.
    DeskTest::SetUp();
    driver_ = std::make_shared<FakeDriver>("rt");
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_,
                           .drivers = {driver_}});
  }

  // A paid charge of one 122.00 line recorded for the current driver.
  std::optional<store::FiscalDocument> RecordPaid(int64_t amount = 12200) {
    // Gross, net, rate and nature: 100.00 net at 22% makes 122.00. A smaller `amount` matches only
    // part of the charge, and the document then covers just that part. New rows are added on each
    // call, so documents of separate calls share no payment.
    store::Charge c = AddCharge({{12200, 10000, 2200, ""}});
    store::Payment p = AddPayment(amount);
    AddMatch(p, c, amount);
    return Record(p, c);
  }

  std::optional<store::FiscalDocument> Record(const store::Payment& p, const store::Charge& c) {
    // Record needs the caller's transaction. It has committed when this returns, so a test may
    // look at the wake signal straight away.
    return db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      return svc_->Record(cx, tx, marina_, audit::Actor{.type = "user", .id = owner_.user_id}, p,
                          c);
    });
  }

  store::FiscalDocument Get(const std::string& id) {
    return store::GetFiscalDocument(ctx_, db(), marina_, id);
  }

  std::shared_ptr<FakeDriver> driver_;
  std::shared_ptr<Service> svc_;
};

// The built-in "none" and "export" are known and offered although DriverCodes() leaves them out;
// the empty code is not known.
TEST_P(FiscalServiceTest, DriverCodesAndChoices) {
  EXPECT_EQ(svc_->DriverCodes(), (std::vector<std::string>{"rt", "bridge"}));
  EXPECT_EQ(svc_->DriverChoices(), (std::vector<std::string>{"none", "export", "rt", "bridge"}));
  for (auto [code, known] : std::vector<std::pair<std::string, bool>>{
           {"none", true}, {"export", true}, {"bridge", true}, {"rt", true}, {"", false},
           {"epson", false}}) {
    EXPECT_EQ(svc_->KnownDriver(code), known) << code;
  }
  // An extension "export" replaces the built-in one and is offered once.
  auto exp = std::make_shared<FakeDriver>("export");
  // Listing codes needs neither the audit writer nor the outbox, so both stay null here.
  auto other = NewService(Deps{.db = &db(), .clock = &clock_, .drivers = {exp}});
  EXPECT_EQ(other->DriverCodes(), (std::vector<std::string>{"export", "bridge"}));
  EXPECT_EQ(other->DriverChoices(), (std::vector<std::string>{"none", "export", "bridge"}));
  auto bare = NewService(Deps{.db = &db(), .clock = &clock_});
  EXPECT_EQ(bare->DriverCodes(), (std::vector<std::string>{"bridge"}));
}

TEST_P(FiscalServiceTest, DocumentLinesSplitTheCoveredAmount) {
  auto line = [](int64_t gross, int64_t net, int64_t rate) {
    store::ChargeLine l;
    l.description = "x";
    l.qty_milli = 1000;
    l.gross_cents = gross;
    l.net_cents = net;
    l.vat_rate_bp = rate;
    return l;
  };
  struct Case {
    const char* name;
    std::vector<store::ChargeLine> lines;
    int64_t total, covered;
    std::vector<int64_t> shares;
    std::vector<Bucket> buckets;
  };
  // First case: 5000 of 12200 over 10000 and 2200 gives 4098.36 and 901.64. The cent lost by
  // rounding down goes to the larger remainder, making 4098 and 902. The nets follow in
  // proportion, 8197 * 4098 / 10000 = 3359, and VAT is what is left, 739. In the second case
  // nothing is scaled, and two lines of one rate merge into a single bucket: 8197 + 1803 = 10000
  // net.
  const std::vector<Case> cases = {
      {"part of two rates", {line(10000, 8197, 2200), line(2200, 2000, 1000)}, 12200, 5000,
       {4098, 902}, {{2200, "", 3359, 739, 4098}, {1000, "", 820, 82, 902}}},
      {"the whole charge keeps stored amounts",
       {line(10000, 8197, 2200), line(2200, 1803, 2200)}, 12200, 12200, {10000, 2200},
       {{2200, "", 10000, 2200, 12200}}},
      {"no positive line: the first takes all", {line(0, 0, 2200), line(-500, -410, 2200)},
       -500, 300, {300}, {{2200, "", 0, 300, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [lines, buckets] = Service::DocumentLines(c.lines, c.total, c.covered);
    std::vector<int64_t> shares;
    for (const Line& l : lines) shares.push_back(l.gross_cents);
    EXPECT_EQ(shares, c.shares);
    EXPECT_EQ(buckets, c.buckets);
  }
}

// With the driver "none" the document is stored as issued at once, with its one attempt counted.
// The number is the business day plus a counter, which the second document moves on to 0002.
TEST_P(FiscalServiceTest, RecordNumbersIssuesAndAudits) {
  std::optional<store::FiscalDocument> doc = RecordPaid();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->number, "20250615-0001");
  EXPECT_EQ(doc->status, "issued");
  EXPECT_EQ(doc->driver, "none");
  EXPECT_EQ(doc->attempts, 1);
  EXPECT_EQ(doc->total_cents, 12200);
  EXPECT_EQ(Get(doc->id).status, "issued");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'fiscal_document.issue' "
                  "AND entity_id = ?", {doc->id}), 1);
  // Counted before the second document is recorded, as that one would add its own event.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'fiscal_document.changed'"),
            1);
  std::optional<store::FiscalDocument> second = RecordPaid();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, "20250615-0002");
}

// What is due is the matched amount less the documents not voided. It goes 5000 - 0, then 5000 -
// 5000 = 0, then 12200 - 5000 = 7200.
TEST_P(FiscalServiceTest, RecordDocumentsOnlyWhatIsNotDocumented) {
  store::Charge c = AddCharge({{10000, 8197, 2200, ""}, {2200, 2000, 1000, ""}});
  store::Payment p = AddPayment(12200);
  std::string m = AddMatch(p, c, 5000);
  std::optional<store::FiscalDocument> first = Record(p, c);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->total_cents, 5000);
  EXPECT_EQ(Record(p, c), std::nullopt) << "all matched is documented";
  AddMatch(p, c, 7200);
  std::optional<store::FiscalDocument> rest = Record(p, c);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->total_cents, 7200);
  // Voided: the amount counts as undocumented again.
  svc_->Void(ctx_, owner_, marina_.ID(), first->id);
  // 12200 matched less the 7200 still documented leaves 5000 due again.
  std::optional<store::FiscalDocument> again = Record(p, c);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->total_cents, 5000);
  // A reversal taking the match below what is documented yields nothing.
  AddMatch(p, c, -5000, m);
  // The reversal lowers the match to 7200 while 12200 is documented: the difference is negative,
  // and no document is made for it.
  EXPECT_EQ(Record(p, c), std::nullopt);

  store::Charge invoice = AddCharge({{12200, 10000, 2200, ""}}, "invoice");
  store::Payment q = AddPayment(12200);
  AddMatch(q, invoice, 12200);
  EXPECT_EQ(Record(q, invoice), std::nullopt);
}

TEST_P(FiscalServiceTest, RecordForAnUnknownDriverIsNoneAndPendingWakesTheJob) {
  SetDriver("epson");
  std::optional<store::FiscalDocument> doc = RecordPaid();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->driver, "none");
  EXPECT_EQ(doc->status, "issued");
  // A document issued inline leaves nothing for the job, so there is no signal to take.
  EXPECT_FALSE(svc_->Wake()->TryTake());

  db().Exec(ctx_, "UPDATE billing_settings SET fiscal_driver = 'rt' WHERE marina_id = ?",
            {marina_.ID()});
  doc = RecordPaid();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->status, "pending");
  EXPECT_EQ(doc->attempts, 0);
  EXPECT_TRUE(svc_->Wake()->TryTake());
  EXPECT_FALSE(svc_->Wake()->TryTake()) << "one signal however many kicks";
}

TEST_P(FiscalServiceTest, RunIssueRecordsEachOutcome) {
  SetDriver("rt");
  std::string ok = RecordPaid()->id;
  svc_->RunIssue(ctx_);
  store::FiscalDocument d = Get(ok);
  EXPECT_EQ(d.status, "issued");
  EXPECT_EQ(d.external_ref, "EXT-" + d.number);
  EXPECT_EQ(d.attempts, 1);
  EXPECT_EQ(d.issued_at, clock_.Now());
  EXPECT_EQ(driver_->last.total_cents, 12200);
  EXPECT_EQ(driver_->last.method, "card_pos");
  EXPECT_EQ(driver_->last.business_date, "2025-06-15");
  ASSERT_EQ(driver_->last.lines.size(), 1u);
  EXPECT_EQ(driver_->last.lines[0].vat_rate_bp, 2200);

  driver_->issue = Defer;
  std::string deferred = RecordPaid()->id;
  // A deferral costs no attempt, so a device that is busy for long does not use up tries.
  svc_->RunIssue(ctx_);
  EXPECT_EQ(Get(deferred).status, "pending");
  EXPECT_EQ(Get(deferred).attempts, 0);

  driver_->issue = Refuse;
  // The previous run ended on this same document, yet a single further run must reach it: the job
  // has to start over once nothing lies behind its last place.
  svc_->RunIssue(ctx_);
  d = Get(deferred);
  EXPECT_EQ(d.status, "failed");
  EXPECT_EQ(d.error_code, "driver_error");
  EXPECT_EQ(d.attempts, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'fiscal_document.fail'"), 1);

  // A failed document waits for a retry; then the next run issues it.
  const int calls = driver_->issued;
  svc_->RunIssue(ctx_);
  EXPECT_EQ(driver_->issued, calls);
  // An empty result without a reference still counts as success.
  driver_->issue = [](const ext::FiscalDocumentRequest&) { return ext::FiscalDocumentResult{}; };
  store::FiscalDocument retried = svc_->Retry(ctx_, owner_, marina_.ID(), deferred);
  EXPECT_EQ(retried.status, "pending");
  EXPECT_EQ(retried.error_code, "");
  EXPECT_EQ(retried.version, d.version + 1);
  svc_->RunIssue(ctx_);
  EXPECT_EQ(Get(deferred).status, "issued");
  // The refusal and this success make two; the deferral added nothing and Retry did not reset the
  // count.
  EXPECT_EQ(Get(deferred).attempts, 2);
}

TEST_P(FiscalServiceTest, DocumentsThatStayPendingDoNotStarveNewOnes) {
  SetDriver("rt");
  std::vector<std::string> stuck;
  // 60 is more than the 50 of one run. A job that began at the oldest document each time would
  // hand out the same 50 for ever and never reach the 61st.
  for (int i = 0; i < 60; ++i) stuck.push_back(RecordPaid(100)->id);
  std::string fresh = RecordPaid(100)->id;
  driver_->issue = [&](const ext::FiscalDocumentRequest& r) {
    if (r.document_id != fresh) return Defer(r);
    return ext::FiscalDocumentResult{.external_ref = "X"};
  };
  svc_->RunIssue(ctx_);
  // Each of the 50 was deferred; the limit is on documents handed out, not on those issued.
  EXPECT_EQ(driver_->issued, 50);
  svc_->RunIssue(ctx_);
  EXPECT_EQ(Get(fresh).status, "issued");
  for (const std::string& id : stuck) EXPECT_EQ(Get(id).status, "pending");
}

TEST_P(FiscalServiceTest, BridgeAndUnknownDriversStayPending) {
  SetDriver("bridge");
  std::string bridge = RecordPaid()->id;
  // The driver is changed after recording, because Record itself would turn an unknown code into
  // "none".
  db().Exec(ctx_, "UPDATE fiscal_documents SET driver = 'gone' WHERE id = ?", {RecordPaid()->id});
  svc_->RunIssue(ctx_);
  svc_->RunIssue(ctx_);
  EXPECT_EQ(driver_->issued, 0);
  // Version 1 shows that neither run wrote to the two documents: being passed over is no attempt
  // and no failure.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fiscal_documents WHERE status = 'pending' "
                  "AND attempts = 0 AND version = 1"), 2);
  EXPECT_EQ(Get(bridge).status, "pending");
}

TEST_P(FiscalServiceTest, RetryAndVoidRefusals) {
  SetDriver("rt");
  std::string pending = RecordPaid()->id;
  store::FiscalDocument same = svc_->Retry(ctx_, owner_, marina_.ID(), pending);
  // The version stays at 1: retrying a pending document changes nothing in its row.
  EXPECT_EQ(same.version, 1);
  EXPECT_TRUE(svc_->Wake()->TryTake());
  svc_->RunIssue(ctx_);  // issued as EXT-...

  // Callers may catch either the operation's own error or the general one it wraps, so both must
  // match.
  auto is = [&](auto fn, const Sentinel& own, const Sentinel& wrapped) {
    try {
      fn();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, own)) << e.what();
      EXPECT_TRUE(errors::Is(e, wrapped)) << e.what();
    }
  };
  is([&] { svc_->Retry(ctx_, owner_, marina_.ID(), pending); }, kErrNotRetryable,
     store::kErrConflict);
  // Still pending, since no run follows: only an issued document can be voided.
  std::string other = RecordPaid()->id;
  is([&] { svc_->Void(ctx_, owner_, marina_.ID(), other); }, kErrNotVoidable,
     store::kErrConflict);
  driver_->void_fails = true;
  is([&] { svc_->Void(ctx_, owner_, marina_.ID(), pending); }, kErrDriverFailed,
     store::kErrConflict);
  // The driver's refusal leaves the row untouched, so the same void can be tried again below.
  EXPECT_EQ(Get(pending).status, "issued");
  driver_->void_fails = false;
  store::FiscalDocument voided = svc_->Void(ctx_, owner_, marina_.ID(), pending);
  EXPECT_EQ(voided.status, "void");
  EXPECT_EQ(voided.voided_at, clock_.Now());
  EXPECT_EQ(driver_->voided_ref, "EXT-" + voided.number);
  is([&] { svc_->Void(ctx_, owner_, marina_.ID(), pending); }, kErrNotVoidable,
     store::kErrConflict);
  is([] { throw MakeInvalidRange(); }, kErrInvalidRange, auth::kErrInvalidInput);

  EXPECT_EQ(Outcome([&] { svc_->Void(ctx_, owner_, marina_.ID(), "nope"); }),
            "store: not found");
  auth::Principal clerk = AddUser("clerk@porto.it", auth::Role::kViewer);
  // This document is void by now and could not be retried by anyone; the answer is "forbidden"
  // because the permission is checked before the state.
  EXPECT_EQ(Outcome([&] { svc_->Retry(ctx_, clerk, marina_.ID(), pending); }), "auth: forbidden");
}

// The document was issued by "none", so the registered "rt" driver has no part in voiding it,
// while the audit entry is still written.
TEST_P(FiscalServiceTest, VoidOfAnInlineDocumentCallsNoDriver) {
  std::string doc = RecordPaid()->id;
  store::FiscalDocument v = svc_->Void(ctx_, owner_, marina_.ID(), doc);
  EXPECT_EQ(v.status, "void");
  EXPECT_EQ(driver_->voided, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'fiscal_document.void'"), 1);
}

VORLO_DB_SUITE(FiscalServiceTest);

}  // namespace
}  // namespace vorlo::fiscal
