/*
 * Runs a merge against the fixture's database: gives three customers one record of each kind,
 * moves the records of two to the third and marks one of the two as merged. Rows start at now_ and
 * the merge uses a time five seconds later, so updated_at tells moved rows from untouched ones.
 */
#include "store/customer_merge.h"

#include "store/customers.h"
#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::seconds;

class CustomerMergeStoreTest : public StoreTest {
 protected:
  // One document, one deadline and one consent of the customer.
  void AddRecordsOf(const std::string& customer) {
    // The document and deadline inserts leave version out, so the checks on version = 1 in the
    // test rest on the column's default.
    db().Exec(ctx_,
              "INSERT INTO documents (id, marina_id, owner_type, customer_id, type, created_at, "
              "updated_at) VALUES (?, ?, 'customer', ?, 'passport', ?, ?)",
              {NewID(), marina_.ID(), customer, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO deadlines (id, marina_id, source_type, source_id, kind, customer_id, "
              "due_on, created_at, updated_at) VALUES (?, ?, 'import', ?, 'insurance', ?, "
              "'2026-01-01', ?, ?)",
              {NewID(), marina_.ID(), NewID(), customer, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO consents (id, marina_id, customer_id, kind, policy_version, granted, "
              "source, recorded_at, created_at) VALUES (?, ?, ?, 'privacy', 'v1', ?, 'desk', ?, ?)",
              {NewID(), marina_.ID(), customer, true, now_, now_});
  }
  int64_t Count(std::string_view table, const std::string& customer) {
    // COUNT(*) without GROUP BY yields one row even when nothing matches, so the result is
    // dereferenced untested.
    return db()
        .QueryRow(ctx_, std::string("SELECT COUNT(*) FROM ") + std::string(table) +
                            " WHERE customer_id = ?",
                  {customer})
        ->Int(0);
  }
};

TEST_P(CustomerMergeStoreTest, MovesRecordsAndMarksMerged) {
  std::string survivor = AddCustomer(marina_);
  std::string a = AddCustomer(marina_);
  std::string b = AddCustomer(marina_);
  AddRecordsOf(survivor);
  AddRecordsOf(a);
  AddRecordsOf(b);
  Time later = now_ + seconds(5);

  MoveCustomerRecords(ctx_, db(), marina_, {"bad"}, survivor, later);  // nothing to move
  EXPECT_EQ(Count("documents", a), 1);

  // The malformed id is dropped without keeping a and b from moving.
  MoveCustomerRecords(ctx_, db(), marina_, {a, b, "bad"}, survivor, later);
  for (std::string_view table : {"documents", "deadlines", "consents"}) {
    // One row of the survivor's own plus one each from a and b.
    EXPECT_EQ(Count(table, survivor), 3) << table;
    EXPECT_EQ(Count(table, a) + Count(table, b), 0) << table;
  }
  // Two rather than three, because the survivor's own document still carries now_.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM documents WHERE version = 1 AND "
                                "updated_at = ?", {later})->Int(0), 2)
      << "moved rows keep their version and carry the merge time";
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM deadlines WHERE version = 1 AND "
                                "updated_at = ?", {later})->Int(0), 2);

  MarkCustomerMerged(ctx_, db(), marina_, a, survivor, later);
  Customer merged = GetCustomer(ctx_, db(), marina_, a);
  EXPECT_EQ(merged.merged_into_id, survivor);
  EXPECT_EQ(merged.archived_at, later);
  EXPECT_EQ(merged.updated_at, later);
  // The mark raises the version once, from 1 to 2.
  EXPECT_EQ(merged.version, 2);
  // b belongs to marina_, so under the scope of other_ the update matches no row.
  ExpectErr([&] { MarkCustomerMerged(ctx_, db(), other_, b, survivor, later); }, kErrNotFound);
}

VORLO_STORE_SUITE(CustomerMergeStoreTest);

}  // namespace
}  // namespace vorlo::store
