/*
 * Tests provider settings and provider events against the database of the StoreTest fixture. Small
 * builders return a valid row, a test changes the fields it cares about, saves the row and
 * compares what the store reads back or which error it raises. Settings saves form a chain, since
 * the version left by one save is what the next must present. Races run two callers against the
 * same key and count those that return true.
 */
#include "store/payment_providers.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/identity_test.h"
#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

// The lambda delays the statement until ExpectErr runs it, and #stmt passes its source text along
// as a label.
#define EXPECT_PROVIDER_ERR(stmt, sentinel) \
  ::vorlo::store::idtest::ExpectErr([&] { stmt; }, sentinel, #stmt)

class PaymentProvidersTest : public StoreTest {
 protected:
  // The id, marina and times stay empty because SaveProviderSettings fills them on creation. The
  // sealed values can be plain words, as the store never opens them.
  PaymentProviderSettings NewProviderSettings(std::string code = "stripe") {
    PaymentProviderSettings s;
    s.provider_code = std::move(code);
    s.enabled = true;
    s.credentials_enc = "sealed-creds";
    s.webhook_secret_enc = "sealed-secret";
    s.publishable_key_last4 = "4242";
    s.methods = JSON(R"(["card"])");
    return s;
  }

  // Takes a new row id on each call, so when a second insert is refused the cause is the marina,
  // provider and event id, not the row's own id.
  PaymentProviderEvent NewProviderEvent(const MarinaScope& scope, std::string event_id,
                                        std::string provider = "stripe") {
    PaymentProviderEvent e;
    e.id = NewID();
    e.marina_id = scope.ID();
    e.provider_code = std::move(provider);
    e.event_id = std::move(event_id);
    e.kind = "succeeded";
    e.status = "applied";
    e.received_at = e.created_at = now_;
    return e;
  }
};

TEST_P(PaymentProvidersTest, SettingsAreVersionedPerMarinaAndProvider) {
  EXPECT_PROVIDER_ERR(GetProviderSettings(ctx_, db(), marina_, "stripe"), kErrNotFound);
  PaymentProviderSettings s = NewProviderSettings();
  SaveProviderSettings(ctx_, db(), marina_, s, 0, now_);
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(s.created_at, now_);
  EXPECT_EQ(GetProviderSettings(ctx_, db(), marina_, "stripe"), s);

  // `s` now carries the id and version 1 from the first save, so the same object can be changed
  // and saved again at 1.
  s.mode = "live";
  s.credentials_enc.clear();
  s.webhook_secret_enc.clear();
  SaveProviderSettings(ctx_, db(), marina_, s, 1, now_ + std::chrono::seconds(1));
  EXPECT_EQ(s.version, 2);
  PaymentProviderSettings stored = GetProviderSettings(ctx_, db(), marina_, "stripe");
  EXPECT_EQ(stored, s);
  EXPECT_EQ(stored.credentials_enc, "");
  // Reading back an empty string does not tell NULL from empty text, so the columns themselves are
  // asked.
  EXPECT_TRUE(db().QueryRow(ctx_,
                            "SELECT credentials_enc IS NULL AND webhook_secret_enc IS NULL "
                            "FROM payment_provider_settings WHERE id = ?",
                            {s.id})
                  ->Bool(0));

  // The row stands at version 2 by now, so an update expecting 1 is stale.
  PaymentProviderSettings stale = s;
  EXPECT_PROVIDER_ERR(SaveProviderSettings(ctx_, db(), marina_, stale, 1, now_),
                             kErrVersionMismatch);
  // A second creation reports a version mismatch, not the bare unique violation of the insert.
  PaymentProviderSettings again = NewProviderSettings();
  EXPECT_PROVIDER_ERR(SaveProviderSettings(ctx_, db(), marina_, again, 0, now_),
                             kErrVersionMismatch);
  // No row exists for this provider: an update at version 3 must fail and not create one.
  PaymentProviderSettings missing = NewProviderSettings("other");
  EXPECT_PROVIDER_ERR(SaveProviderSettings(ctx_, db(), marina_, missing, 3, now_),
                             kErrVersionMismatch);
  PaymentProviderSettings bad = NewProviderSettings("bad");
  bad.mode = "sandbox";
  EXPECT_THROW(SaveProviderSettings(ctx_, db(), marina_, bad, 0, now_), Error);

  // Saved second and disabled, yet expected first: the list goes by provider code and includes
  // disabled rows.
  PaymentProviderSettings adyen = NewProviderSettings("adyen");
  adyen.enabled = false;
  SaveProviderSettings(ctx_, db(), marina_, adyen, 0, now_);
  std::vector<PaymentProviderSettings> list = ListProviderSettings(ctx_, db(), marina_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].provider_code, "adyen");
  EXPECT_TRUE(ListProviderSettings(ctx_, db(), other_).empty());
}

TEST_P(PaymentProvidersTest, TwoFirstSavesOneWins) {
  // Atomic because the two callers may overlap.
  std::atomic<int> mismatches{0};
  int wins = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    PaymentProviderSettings s = NewProviderSettings();
    try {
      SaveProviderSettings(c, tx, marina_, s, 0, now_);
      return true;
    } catch (const Error& e) {
      // Only the mismatch counts as losing. Any other error is thrown on, so a raw database error
      // cannot pass for the expected outcome.
      if (!errors::Is(e, kErrVersionMismatch)) throw;
      ++mismatches;
      return false;
    }
  });
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(mismatches.load(), 1);
}

TEST_P(PaymentProvidersTest, MarinasWithEnabledProviderSkipsDisabledAndArchived) {
  // Two enabled providers in one marina must still yield its id once.
  PaymentProviderSettings a = NewProviderSettings("a"), b = NewProviderSettings("b");
  SaveProviderSettings(ctx_, db(), marina_, a, 0, now_);
  SaveProviderSettings(ctx_, db(), marina_, b, 0, now_);
  PaymentProviderSettings off = NewProviderSettings("a");
  off.enabled = false;
  SaveProviderSettings(ctx_, db(), other_, off, 0, now_);
  MarinaScope archived = AddMarina("archived-one");
  PaymentProviderSettings gone = NewProviderSettings("a");
  SaveProviderSettings(ctx_, db(), archived, gone, 0, now_);
  // Archived only after its enabled settings are stored, so the archive time is the one thing that
  // keeps it out of the result.
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ? WHERE id = ?", {now_, archived.ID()});
  EXPECT_EQ(MarinasWithEnabledProvider(ctx_, db()), std::vector<std::string>{marina_.ID()});
}

TEST_P(PaymentProvidersTest, AnEventIsRecordedOncePerMarinaAndProvider) {
  // The second call repeats marina, provider and event id and is refused; changing just the
  // provider or just the marina makes the event new again.
  EXPECT_TRUE(InsertProviderEvent(ctx_, db(), NewProviderEvent(marina_, "evt_1")));
  EXPECT_FALSE(InsertProviderEvent(ctx_, db(), NewProviderEvent(marina_, "evt_1")));
  EXPECT_TRUE(InsertProviderEvent(ctx_, db(), NewProviderEvent(marina_, "evt_1", "adyen")));
  EXPECT_TRUE(InsertProviderEvent(ctx_, db(), NewProviderEvent(other_, "evt_1")));

  // Two deliveries of one event at once: applied once.
  int wins = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    return InsertProviderEvent(c, tx, NewProviderEvent(marina_, "evt_2"));
  });
  EXPECT_EQ(wins, 1);

  PaymentProviderEvent old = NewProviderEvent(other_, "evt_old");
  // 181 days old against a cut-off of 180: only this event lies before it. The one exactly at the
  // cut-off stays, and the second deletion finds nothing.
  old.received_at = now_ - std::chrono::hours(24 * 181);
  InsertProviderEvent(ctx_, db(), old);
  PaymentProviderEvent edge = NewProviderEvent(marina_, "evt_edge");
  edge.received_at = now_ - std::chrono::hours(24 * 180);
  InsertProviderEvent(ctx_, db(), edge);
  EXPECT_EQ(DeleteOldProviderEvents(ctx_, db(), edge.received_at), 1);
  EXPECT_EQ(DeleteOldProviderEvents(ctx_, db(), edge.received_at), 0);
}

VORLO_STORE_SUITE(PaymentProvidersTest);

}  // namespace
}  // namespace vorlo::store
