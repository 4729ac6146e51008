/*
 * Exercises the charge service against the fixture's database, together with the plain function
 * that turns store errors into domain errors. The parameterised tests insert rows through the
 * fixture, push some into a given state with direct SQL, and then call the service with the same
 * context, database and marina scope. Expected failures are checked by sentinel, because callers
 * tell refusals apart that way and not by message text.
 */
#include "domain/charge/service.h"

#include <gtest/gtest.h>

#include <chrono>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/charge/charge_fixture_test.h"
#include "domain/rights/service.h"
#include "store/db/errors.h"

namespace vorlo::charge {
namespace {

using namespace std::chrono;

class ChargeServiceTest : public testing::ChargeDBTest {};
VORLO_DB_SUITE(ChargeServiceTest);

TEST(ChargeMapStore, TranslatesStoreRefusals) {
  // The mapped error must match both the charge sentinel and the store sentinel, so code testing
  // for either one keeps working.
  Error immutable = MapStore(Error("store: immutable: guard", {Error(store::kErrImmutable)})
                                 .WithSentinel(store::kErrImmutable));
  EXPECT_TRUE(errors::Is(immutable, kErrImmutable));
  EXPECT_TRUE(errors::Is(immutable, store::kErrImmutable));
  EXPECT_EQ(std::string(immutable.what()).rfind("charge: immutable: ", 0), 0u) << immutable.what();

  struct Case {
    const Sentinel& in;
    const Sentinel& want;
  };
  // A conflict maps to itself, while a missing row becomes the auth package's not-found error.
  // Inputs are wrapped first, so the mapping has to look through added context.
  const Case cases[] = {
      {store::kErrVersionMismatch, kErrVersionMismatch},
      {store::kErrOriginAlreadyCharged, kErrOriginAlreadyCharged},
      {store::kErrNotFound, auth::kErrNotFound},
      {store::kErrConflict, store::kErrConflict},
  };
  for (const Case& c : cases) {
    Error got = MapStore(errors::Wrap("insert charge", Error(c.in)));
    EXPECT_TRUE(errors::Is(got, c.want)) << c.in.text() << " gave " << got.what();
  }
  // An error without a known sentinel must come back with its message unchanged.
  Error plain("database: broken");
  EXPECT_STREQ(MapStore(plain).what(), "database: broken");
}

TEST_P(ChargeServiceTest, ResidualOfChargeStates) {
  // The residual is the total less payments and credits: 10000 - 2500 - 500 = 7000.
  std::string open = InsertPlainCharge(10000);
  db().Exec(ctx_, "UPDATE charges SET paid_amount_cents = 2500, credited_cents = 500, "
                  "payment_status = 'partially_paid' WHERE id = ?", {open});
  std::string cancelled = InsertPlainCharge(4000);
  db().Exec(ctx_, "UPDATE charges SET payment_status = 'cancelled', cancel_reason = 'x', "
                  "cancelled_at = ? WHERE id = ?", {now_, cancelled});
  // A negative charge has nothing left to collect, so its residual is 0 and not -3000.
  std::string negative = InsertPlainCharge(-3000);

  EXPECT_EQ(svc_->ResidualTx(ctx_, db(), marina_, open), 7000);
  EXPECT_EQ(svc_->ResidualTx(ctx_, db(), marina_, cancelled), 0);
  EXPECT_EQ(svc_->ResidualTx(ctx_, db(), marina_, negative), 0);
  // A charge of another marina and a malformed id give the same error, so a caller cannot tell
  // that the charge exists elsewhere.
  ExpectErr([&] { svc_->ResidualTx(ctx_, db(), other_, open); }, auth::kErrNotFound);
  ExpectErr([&] { svc_->ResidualTx(ctx_, db(), marina_, "not-an-id"); }, auth::kErrNotFound);
}

TEST_P(ChargeServiceTest, CancelHooksReplacePerOriginType) {
  int first = 0, second = 0;
  svc_->SetCancelHook("rental", [&](auto&&...) { ++first; });
  svc_->SetCancelHook("rental", [&](auto&&...) { ++second; });
  CancelHook h = svc_->CancelHookOf("rental");
  ASSERT_TRUE(h);
  store::Charge c;
  // Only the second hook may run, since registering again for an origin type replaces the earlier
  // hook instead of adding to it.
  h(ctx_, db(), marina_, audit::Actor{"system", ""}, c);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(svc_->CancelHookOf("manual"));
}

TEST_P(ChargeServiceTest, RightsHooksAreOneObjectThatReadsTheInstalmentAgain) {
  rights::BillingHooks* hooks = svc_->RightsHooks();
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(hooks, svc_->RightsHooks());
  ASSERT_NE(svc_->ContractHooks(), nullptr);
  EXPECT_EQ(svc_->ContractHooks(), svc_->ContractHooks());
  // The instalment has a fresh id but is never inserted. The hook must therefore look it up and
  // fail with the store's not-found error, not trust the struct it was handed.
  store::HolderInstallment inst;
  inst.id = store::NewID();
  try {
    hooks->OnHolderInstallmentIssuedTx(ctx_, db(), marina_, audit::SystemActor(), inst);
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, store::kErrNotFound)) << e.what();
  }
}

TEST_P(ChargeServiceTest, TodayFollowsTheMarinaZone) {
  // 23:30 UTC on 15 June: already 16 June in Rome (UTC+2), still 15 June in UTC.
  clock_.Set(Time(sys_days(2025y / 6 / 15) + 23h + 30min));
  struct Case {
    const char* zone;
    const char* want;
  };
  // New York is at UTC-4 in June, so it is 19:30 on the 15th there. The empty, "Local" and unknown
  // names all give the UTC date.
  const Case cases[] = {{"Europe/Rome", "2025-06-16"},
                        {"", "2025-06-15"},
                        {"Local", "2025-06-15"},
                        {"Mars/Olympus", "2025-06-15"},
                        {"America/New_York", "2025-06-15"}};
  for (const Case& c : cases) {
    // The scope object stays the same through the loop, so the zone has to be read again on each
    // call for the expected dates to come out.
    db().Exec(ctx_, "UPDATE marinas SET timezone = ? WHERE id = ?",
              {std::string(c.zone), marina_.ID()});
    EXPECT_EQ(svc_->TodayTx(ctx_, db(), marina_).String(), c.want) << c.zone;
  }
}

}  // namespace
}  // namespace vorlo::charge
