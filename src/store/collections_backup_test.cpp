// The collection tables survive a backup's journey between the engines: SQLite → PostgreSQL →
// SQLite through the portable form, every row and column equal.
#include <algorithm>
#include <string>
#include <vector>

#include "store/backup_copy_test.h"
#include "store/collections_fixture_test.h"

namespace vorlo::store {
namespace {

// Both tests below take this list, so a table added here is checked for its column declarations
// and for its copied rows alike.
constexpr std::string_view kCollectionBackupTables[] = {
    "payment_requests", "payment_request_charges", "reminder_runs", "reminder_items",
    "dunning_exclusions"};

class CollectionBackupTest : public CollectionStoreTest {};
VORLO_STORE_SUITE(CollectionBackupTest);

TEST_P(CollectionBackupTest, BoolAndJSONListsMatchTheCollectionTables) {
  if (!pg()) GTEST_SKIP() << "the lists describe the PostgreSQL declarations";
  ExpectBackupColumnLists(ctx_, db(), kCollectionBackupTables);
}

TEST_P(CollectionBackupTest, CollectionTablesRoundTripBetweenEngines) {
  // The journey needs both engines and starts on SQLite, so the PostgreSQL variant of the suite
  // skips it, as does a run whose kinds lack PostgreSQL.
  std::vector<Kind> kinds = TestKinds();
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  Charge a = AddCharge(), b = AddCharge(5000);
  PaymentRequest open = AddRequest({a, b});
  PaymentRequest paid = NewRequest(700);
  paid.source = "reminder";
  AddRequest({b}, paid);
  paid.last_message_id = NewID();
  UpdateRequestSent(ctx_, db(), marina_, paid, 0, now_);
  ASSERT_TRUE(SetRequestStatus(ctx_, db(), marina_, paid.id, "paid", 0, now_));
  // A request without expiry, creating user or linked charges, so that rows with their optional
  // values left out travel too.
  PaymentRequest free_amount = NewRequest(100);
  free_amount.expires_at = Time{};
  free_amount.created_by_user_id.clear();
  AddRequest({}, free_amount);

  ReminderRun run = InsertReminderRun(ctx_, db(), marina_, NewRun(ChargeDay(4, 1))).first;
  const char* statuses[] = {"queued",       "awaiting_approval", "skipped_excluded",
                            "skipped_paid", "skipped_no_email",  "sent", "dismissed"};
  // One item per status, each on a new charge: they share the level "due", and a second item for
  // the same charge and level can be refused, as the end of the test shows.
  for (const char* status : statuses) {
    ReminderItem it = NewItem(AddCharge(), "due", status, run.id);
    if (std::string_view(status) == "sent") {
      it.request_id = open.id;
      it.message_id = NewID();
    }
    if (std::string_view(status) == "dismissed") {
      it.decided_by_user_id = user_id_;
      it.decided_at = now_;
    }
    ASSERT_TRUE(InsertReminderItem(ctx_, db(), it));
  }
  ASSERT_TRUE(InsertReminderItem(ctx_, db(), NewItem(a, "pre_due", "sent")));  // outside a run
  FinishReminderRun(ctx_, db(), marina_, run.id, "done",
                    JSON(R"({"sent":1,"duplicate":2,"awaiting_approval":1})"), now_);

  // One exclusion ends on a day; the other has no end but is removed, so both ways out of force
  // are copied.
  AddExclusion(NewExclusion(customer_, "", ChargeDay(5, 1)));
  DunningExclusion charge = AddExclusion(NewExclusion("", b.id));
  ASSERT_TRUE(RemoveDunningExclusion(ctx_, db(), marina_, charge.id, user_id_, now_));

  BackupRoundTrip trip(ctx_, db());
  trip.ExpectTablesEqual(ctx_, db(), kCollectionBackupTables);
  // Reading one request and the removed exclusion through the store's own getters also shows that
  // the final SQLite copy parses back to equal objects.
  EXPECT_EQ(GetPaymentRequest(ctx_, trip.back.db(), marina_, paid.id),
            GetPaymentRequest(ctx_, db(), marina_, paid.id));
  EXPECT_EQ(GetDunningExclusion(ctx_, trip.back.db(), marina_, charge.id),
            GetDunningExclusion(ctx_, db(), marina_, charge.id));
  // The uniqueness rules hold in the copies too.
  for (DB* copy : {&trip.pg.db(), &trip.back.db()}) {
    // Charge a already has a "pre_due" item, so a new id and another status do not help; likewise
    // a second run on the same day reports false.
    EXPECT_FALSE(InsertReminderItem(ctx_, *copy, NewItem(a, "pre_due", "queued")));
    EXPECT_FALSE(InsertReminderRun(ctx_, *copy, marina_, NewRun(ChargeDay(4, 1))).second);
  }
}

}  // namespace
}  // namespace vorlo::store
