/*
 * Exercises the hand-over of pending fiscal documents to a paired desktop: claiming, the lease on
 * a claim, and reporting an outcome. SetUp selects the bridge driver and pairs one desktop,
 * Pending records a document for it, and the tests claim through the service and report through
 * Report. Time moves when a test sets clock_, so lease limits can be hit to the second. Refusals
 * are compared as text through Outcome, while accepted reports are checked in the document row,
 * the audit log and the outbox.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "domain/fiscal/desk_fixture_test.h"
#include "domain/fiscal/service.h"
#include "store/billing_settings.h"
#include "store/db/errors.h"

namespace vorlo::fiscal {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

class FiscalBridgeTest : public testing::DeskTest {
 protected:
  // The base SetUp comes first because the rest needs its database, marina and owner. SetDriver
  // has to run before a test calls Pending: Record reads the driver from the billing settings and
  // copies it into the document.
  void SetUp() override {
    DeskTest::SetUp();
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    SetDriver("bridge");
    desk_ = AddDevice("desktop");
    store::SetFiscalBridgeDevice(ctx_, db(), marina_, desk_.device_id);
  }

  // The row's kind column holds the device type ("desktop", "mobile"), while the returned
  // principal has kind "device" whatever that type is. The service therefore has to look the type
  // up in the row. Prefix and hash are built from the new id to keep them distinct between
  // devices.
  auth::Principal AddDevice(std::string_view kind) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO devices (id, marina_id, user_id, name, platform, kind, token_prefix, "
              "token_hash, created_at, updated_at) VALUES (?, ?, ?, 'Desk', 'windows', ?, ?, ?, "
              "?, ?)",
              {id, marina_.ID(), owner_.user_id, kind, "p" + id.substr(24), "h" + id, now_,
               now_});
    return auth::Principal{.kind = "device", .user_id = owner_.user_id, .device_id = id};
  }

  // A charge of 122.00 gross, 100.00 net at 2200 basis points, paid in full. The match must exist
  // before Record runs: without it the covered amount is 0, Record returns no document and there
  // is no id to read.
  std::string Pending() {
    store::Charge c = AddCharge({{12200, 10000, 2200, ""}});
    store::Payment p = AddPayment(12200);
    AddMatch(p, c, 12200);
    return db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      return svc_->Record(cx, tx, marina_, audit::Actor{.type = "system"}, p, c)->id;
    });
  }

  std::string Report(const auth::Principal& who, const std::string& id, BridgeOutcomeInput in) {
    return Outcome([&] { svc_->BridgeOutcome(ctx_, who, id, in); });
  }

  store::FiscalDocument Get(const std::string& id) {
    return store::GetFiscalDocument(ctx_, db(), marina_, id);
  }

  std::shared_ptr<Service> svc_;
  auth::Principal desk_;
};

TEST_P(FiscalBridgeTest, OnlyTheBridgeDeviceClaims) {
  Pending();
  auth::Principal other = AddDevice("desktop");
  auth::Principal phone = AddDevice("mobile");
  EXPECT_EQ(Outcome([&] { svc_->ClaimBridge(ctx_, owner_, 1); }), "auth: forbidden");
  EXPECT_EQ(Outcome([&] { svc_->ClaimBridge(ctx_, other, 1); }), "fiscal: not the bridge device");
  // The phone is now the configured device and is still refused, so being configured is not
  // enough: the device's kind counts too.
  store::SetFiscalBridgeDevice(ctx_, db(), marina_, phone.device_id);
  EXPECT_EQ(Outcome([&] { svc_->ClaimBridge(ctx_, phone, 1); }), "fiscal: not the bridge device");
  store::SetFiscalBridgeDevice(ctx_, db(), marina_, desk_.device_id);
  // The pairing was restored just above, so this refusal comes from the revocation alone.
  db().Exec(ctx_, "UPDATE devices SET revoked_at = ? WHERE id = ?", {now_, desk_.device_id});
  EXPECT_EQ(Outcome([&] { svc_->ClaimBridge(ctx_, desk_, 1); }), "auth: unauthenticated");
}

TEST_P(FiscalBridgeTest, ClaimsAreClampedAndLeased) {
  // Twelve documents split into 1 + 10 + 1: a limit of 0 is raised to 1, a limit of 25 is cut to
  // 10, and the last claim asks for 10 but finds one left. The clock stands still, so no lease
  // lapses in between.
  for (int i = 0; i < 12; ++i) Pending();
  EXPECT_EQ(svc_->ClaimBridge(ctx_, desk_, 0).size(), 1u);
  std::vector<BridgeClaim> claims = svc_->ClaimBridge(ctx_, desk_, 25);
  EXPECT_EQ(claims.size(), 10u);
  EXPECT_EQ(claims[0].claim_until, clock_.Now() + seconds(60));
  EXPECT_EQ(claims[0].method, "card_pos");
  ASSERT_EQ(claims[0].vat.size(), 1u);
  EXPECT_EQ(claims[0].vat[0].gross_cents, 12200);
  EXPECT_EQ(svc_->ClaimBridge(ctx_, desk_, 10).size(), 1u) << "leased ones are not offered";
}

TEST_P(FiscalBridgeTest, OutcomesFollowTheClaim) {
  std::string id = Pending();
  BridgeClaim c = svc_->ClaimBridge(ctx_, desk_, 1).at(0);
  struct Case {
    BridgeOutcomeInput in;
    std::string want;
  };
  // Each input breaks one rule; the two length cases are one character over limits of 100 and 64.
  // None of them may use up the claim, since the same claim_id is reported with success further
  // down.
  for (const Case& k : std::vector<Case>{
           {{.claim_id = "", .status = "issued"}, "claim_id:invalid"},
           {{.claim_id = c.claim_id, .status = "done"}, "status:invalid"},
           {{.claim_id = c.claim_id, .status = "issued", .external_ref = std::string(101, 'r')},
            "external_ref:too_long"},
           {{.claim_id = c.claim_id, .status = "failed", .error_code = std::string(65, 'e')},
            "error_code:too_long"},
       }) {
    EXPECT_EQ(Report(desk_, id, k.in), k.want);
  }
  EXPECT_EQ(Report(desk_, store::NewID(), {.claim_id = c.claim_id, .status = "issued"}),
            "store: not found");
  // Deferred releases the lease: a second deferral under the same claim is stale.
  EXPECT_EQ(Report(desk_, id, {.claim_id = c.claim_id, .status = "deferred"}), "ok");
  EXPECT_EQ(Report(desk_, id, {.claim_id = c.claim_id, .status = "deferred"}),
            "fiscal: bridge claim expired");
  // Failed at the lease's last instant, without a code.
  c = svc_->ClaimBridge(ctx_, desk_, 1).at(0);
  // Exactly 60 seconds after the claim still counts as inside the lease; the next test uses 61 to
  // fall outside it.
  clock_.Set(clock_.Now() + seconds(60));
  EXPECT_EQ(Report(desk_, id, {.claim_id = c.claim_id, .status = "failed"}), "ok");
  EXPECT_EQ(Get(id).status, "failed");
  EXPECT_EQ(Get(id).error_code, "driver_error");
  // Repeating the same outcome under the same claim is accepted, so a desktop can resend a report
  // whose answer it lost. Changing the outcome from failed to issued is refused.
  EXPECT_EQ(Report(desk_, id, {.claim_id = c.claim_id, .status = "failed"}), "ok");
  EXPECT_EQ(Report(desk_, id, {.claim_id = c.claim_id, .status = "issued"}),
            "fiscal: bridge claim expired");
}

TEST_P(FiscalBridgeTest, APrintUnderALapsedClaimIsRecordedOnce) {
  std::string id = Pending();
  BridgeClaim first = svc_->ClaimBridge(ctx_, desk_, 1).at(0);
  // One second past the lease, the document is offered again under a new claim id, and two claims
  // on it now exist.
  clock_.Set(clock_.Now() + seconds(61));
  BridgeClaim second = svc_->ClaimBridge(ctx_, desk_, 1).at(0);
  EXPECT_EQ(second.document.id, id);
  EXPECT_NE(second.claim_id, first.claim_id);
  // The first print is reported late, after the re-claim: it is the receipt.
  const Time future = clock_.Now() + minutes(11);
  EXPECT_EQ(Report(desk_, id, {.claim_id = first.claim_id, .status = "issued",
                               .external_ref = "RT-1", .issued_at = future}),
            "ok");
  store::FiscalDocument d = Get(id);
  EXPECT_EQ(d.status, "issued");
  EXPECT_EQ(d.external_ref, "RT-1");
  // The reported time lay 11 minutes ahead, and the stored one is the service's own clock instead.
  EXPECT_EQ(d.issued_at, clock_.Now());
  // The second print's report succeeds and changes nothing; the audit keeps both references.
  EXPECT_EQ(Report(desk_, id, {.claim_id = second.claim_id, .status = "issued",
                               .external_ref = "RT-2"}),
            "ok");
  store::FiscalDocument after = Get(id);
  EXPECT_EQ(after.external_ref, "RT-1");
  // An unchanged version shows that the second report did not rewrite the row, although it added
  // an audit entry.
  EXPECT_EQ(after.version, d.version);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'fiscal.bridge_issue'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'fiscal_document.changed'"),
            2);  // recorded, issued
  // A repeat under the claim that issued it writes nothing at all.
  EXPECT_EQ(Report(desk_, id, {.claim_id = first.claim_id, .status = "issued"}), "ok");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'fiscal.bridge_issue'"), 2);
  EXPECT_EQ(Get(id).bridge_claim_id, first.claim_id);
}

VORLO_DB_SUITE(FiscalBridgeTest);

}  // namespace
}  // namespace vorlo::fiscal
