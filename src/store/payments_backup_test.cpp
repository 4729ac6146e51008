// The payment tables survive a backup's journey between the engines: SQLite → PostgreSQL →
// SQLite through the portable form, every row equal, and the insert-only guard of matches still
// refuses afterwards.
#include <algorithm>
#include <string>
#include <vector>

#include "migrations/runner.h"
#include "store/backup/backup.h"
#include "store/backup/backup_tables.h"
#include "store/backup_copy_test.h"
#include "store/payment_providers.h"
#include "store/payments_fixture_test.h"
#include "store/sepa_mandates.h"

namespace vorlo::store {
namespace {

// The provider events are a de-duplication register and are not backed up.
constexpr std::string_view kPaymentBackupTables[] = {
    "payments",        "payment_matches",        "refunds",      "payment_intents",
    "payment_intent_charges", "payment_provider_settings", "sepa_mandates"};

// Adds no state of its own; the rows come from the factories of the payment fixture, and the class
// gives these tests a suite name of their own.
class PaymentBackupTest : public PaymentStoreTest {};

TEST_P(PaymentBackupTest, BoolAndJSONListsMatchThePaymentTables) {
  if (!pg()) GTEST_SKIP() << "the lists describe the PostgreSQL declarations";
  ExpectBackupColumnLists(ctx_, db(), kPaymentBackupTables);
}

TEST_P(PaymentBackupTest, PaymentTablesRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  Charge charge = AddCharge(12200);
  Payment p = NewPayment(12200);
  // Optional fields are filled so that the journey carries real values in them and not just
  // defaults: sealed text, a key with its 64-character hash, and JSON.
  p.reference_enc = "v1:sealed-ref";
  p.idempotency_key = "pay-1";
  p.idempotency_hash = std::string(64, 'f');
  // The split is only payload here. It agrees with itself (2200 basis points of 100 are 22, gross
  // 122) but is not derived from the 12200 of the payment.
  p.vat_split = JSON(R"([{"vat_rate_bp":2200,"net_cents":100,"vat_cents":22,"gross_cents":122}])");
  AddPayment(p);
  // A match reversed in two parts.
  PaymentMatch m = AddMatch(p, charge, 10000);
  // Each part takes two writes: the counter on the original match goes up, then a negative row
  // naming that match is inserted. The parts add up to 5000 of the 10000, the figure checked on
  // both copies below.
  for (int64_t part : {2000, 3000}) {
    ASSERT_TRUE(AddMatchReversed(ctx_, db(), marina_, m.id, part).second);
    AddMatch(p, charge, -part, m.id);
  }
  InsertRefund(ctx_, db(), NewRefund(&p, 1000));
  // The three refunds differ in what they leave empty: this one has no completion time, and the
  // payout further down has no payment.
  Refund pending = NewRefund(&p, 500, "pending");
  pending.source = "provider";
  pending.provider_code = "stripe";
  InsertRefund(ctx_, db(), pending);
  InsertRefund(ctx_, db(), NewRefund(nullptr, 800));

  PaymentIntent intent = NewIntent(charge.id);
  intent.expires_at = now_ + std::chrono::minutes(30);
  InsertPaymentIntent(ctx_, db(), marina_, intent, {{charge.id, 2200}});
  // Moving the first intent to failed frees the charge. Without this step the insert of the second
  // intent on the same charge would be refused.
  ASSERT_TRUE(SetIntentStatus(ctx_, db(), marina_, intent.id, {"created"}, "failed", "x", now_));
  // The changed subject gives this intent an idempotency key different from the first one's, since
  // the key is built from the subject.
  PaymentIntent live = NewIntent(charge.id + "b");
  live.capture_method = "manual";
  InsertPaymentIntent(ctx_, db(), marina_, live, {{charge.id, 2200}});

  PaymentProviderSettings settings;
  settings.provider_code = "stripe";
  settings.enabled = true;
  settings.credentials_enc = "v1:sealed-creds";
  settings.webhook_secret_enc = "v1:sealed-secret";
  settings.methods = JSON(R"(["card","wallet"])");
  SaveProviderSettings(ctx_, db(), marina_, settings, 0, now_);
  PaymentProviderEvent event{NewID(), marina_.ID(), "stripe", "evt_1", "succeeded", intent.id,
                             "applied", now_, now_};
  // Written although its table is not in the compared list, so the source also holds a row that
  // the comparison does not cover.
  InsertProviderEvent(ctx_, db(), event);
  SEPAMandate mandate;
  mandate.id = NewID();
  mandate.marina_id = marina_.ID();
  mandate.customer_id = customer_;
  mandate.provider_code = "stripe";
  mandate.status = "active";
  mandate.provider_customer_ref_enc = "v1:sealed-cus";
  mandate.mandate_ref = "mdt_1";
  mandate.activated_at = now_;
  mandate.created_at = mandate.updated_at = now_;
  InsertSEPAMandate(ctx_, db(), mandate);

  BackupRoundTrip trip(ctx_, db());
  trip.ExpectTablesEqual(ctx_, db(), kPaymentBackupTables);
  // The VAT split comes back with sorted keys, so it is compared by the dump lines above.
  Payment want = GetPayment(ctx_, db(), marina_, p.id);
  Payment got = GetPayment(ctx_, trip.back.db(), marina_, p.id);
  want.vat_split = got.vat_split = JSON();
  EXPECT_EQ(got, want);
  EXPECT_EQ(GetPaymentIntent(ctx_, trip.back.db(), marina_, live.id), live);
  // Both copies are checked, so a guard lost on either leg shows up. The statements are raw SQL
  // and bypass the store functions. The intent "again" has a fresh key, so what stands in its way
  // is the charge still held by the live intent.
  for (DB* copy : {&trip.pg.db(), &trip.back.db()}) {
    EXPECT_EQ(GetPaymentMatch(ctx_, *copy, marina_, m.id).reversed_cents, 5000);
    EXPECT_THROW(copy->Exec(ctx_, "UPDATE payment_matches SET reversed_cents = 0 WHERE id = ?",
                            {m.id}),
                 Error);
    EXPECT_THROW(copy->Exec(ctx_, "DELETE FROM payment_matches WHERE id = ?", {m.id}), Error);
    // The one open link per charge still holds.
    EXPECT_THROW(InsertPaymentIntent(ctx_, *copy, marina_, NewIntent("again"), {{charge.id, 1}}),
                 Error);
  }
}

VORLO_STORE_SUITE(PaymentBackupTest);

}  // namespace
}  // namespace vorlo::store
