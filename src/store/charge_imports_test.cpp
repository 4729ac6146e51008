/*
 * Checks the import records, the customer lookup and the undo against the fixture's database. The
 * undo test follows the sequence a caller needs: lock the import, cancel its charges, then mark it
 * undone with the version just read, all in one transaction. Running that sequence twice at once
 * must let one undo through. The lookup test mixes live, archived, merged and anonymised customers
 * with a twin in another marina to show who may match.
 */
#include "store/charge_imports.h"

#include "store/charges_fixture_test.h"

namespace vorlo::store {
namespace {

class ChargeImportsTest : public ChargeStoreTest {
 protected:
  // The JSON is written without spaces because the undo test compares it with the compacted form
  // read back.
  ChargeImport NewImport(std::string status = "applied") {
    ChargeImport i;
    i.id = NewID();
    i.marina_id = marina_.ID();
    i.status = std::move(status);
    i.file_sha256 = "ab";
    i.format = "csv";
    i.mapping = JSON(R"({"customer_match":"fiscal_code"})");
    i.report = JSON(R"({"valid_rows":1})");
    i.created_at = i.updated_at = now_;
    return i;
  }

  // A customer with the given codes (and state) in the scope's marina.
  std::string AddKeyedCustomer(const MarinaScope& scope, std::string_view fiscal_code,
                               std::string_view vat_number, std::string_view state = "") {
    std::string id = AddCustomer(scope);
    db().Exec(ctx_, "UPDATE customers SET fiscal_code = ?, vat_number = ? WHERE id = ?",
              {Value::OrNull(fiscal_code), Value::OrNull(vat_number), id});
    // The merge target is the fixture's own customer, so the reference points to an existing row.
    if (state == "merged") {
      db().Exec(ctx_, "UPDATE customers SET merged_into_id = ? WHERE id = ?", {customer_, id});
    } else if (state == "anonymized") {
      db().Exec(ctx_, "UPDATE customers SET anonymized_at = ? WHERE id = ?", {now_, id});
    } else if (state == "archived") {
      db().Exec(ctx_, "UPDATE customers SET archived_at = ? WHERE id = ?", {now_, id});
    }
    return id;
  }
};

TEST_P(ChargeImportsTest, CustomerKeysFindLiveCustomersByNormalisedKey) {
  std::string fiscal = AddKeyedCustomer(marina_, "RSSMRA80A01H501U", "");
  std::string vat1 = AddKeyedCustomer(marina_, "", "IT01234567890");
  std::string vat2 = AddKeyedCustomer(marina_, "", "IT01234567890");
  std::string archived = AddKeyedCustomer(marina_, "VRDLGU70B02F205X", "", "archived");
  AddKeyedCustomer(marina_, "BNCGPP60C03L219Y", "", "merged");
  AddKeyedCustomer(marina_, "NRIFNC50D04G273Z", "", "anonymized");
  AddKeyedCustomer(other_, "RSSMRA80A01H501U", "");

  std::vector<std::string> values = {"  rssmra80a01h501u ", "VRDLGU70B02F205X",
                                     "BNCGPP60C03L219Y", "NRIFNC50D04G273Z", "", "nobody"};
  // 606 values shrink to five distinct keys once they are trimmed, raised to upper case and rid of
  // blanks, which is why a single statement is enough.
  for (int i = 0; i < 600; ++i) values.push_back("RSSMRA80A01H501U");
  CountingRunner counting(db());
  auto got = CustomerKeys(ctx_, counting, marina_, "fiscal_code", values);
  EXPECT_EQ(counting.statements, 1);
  // Only the live and the archived customer remain. The merged and anonymised ones, the twin in
  // the other marina and "nobody" leave no entry at all, not even an empty list.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got["RSSMRA80A01H501U"], std::vector<std::string>{fiscal});
  EXPECT_EQ(got["VRDLGU70B02F205X"], std::vector<std::string>{archived});

  auto by_vat = CustomerKeys(ctx_, db(), marina_, "vat_number", {"it01234567890"});
  std::vector<std::string> want = {vat1, vat2};
  // The lookup returns ids ascending, so the expected pair is sorted instead of relying on
  // creation order.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(by_vat["IT01234567890"], want);

  CountingRunner none(db());
  // Three ways to need no statement: a malformed id is dropped, an unsupported match kind is
  // turned away, and an empty list has nothing to ask.
  EXPECT_TRUE(CustomerKeys(ctx_, none, marina_, "customer_code", {"not-a-uuid"}).empty());
  EXPECT_TRUE(CustomerKeys(ctx_, none, marina_, "email", {"a@b.c"}).empty());
  EXPECT_TRUE(CustomerKeys(ctx_, none, marina_, "fiscal_code", {}).empty());
  EXPECT_EQ(none.statements, 0);
  // The leading blank is trimmed before the id is validated; otherwise this value would be
  // dropped.
  EXPECT_EQ(CustomerKeys(ctx_, db(), marina_, "customer_code", {" " + fiscal})[fiscal],
            std::vector<std::string>{fiscal});
}

TEST_P(ChargeImportsTest, UndoIsEffectiveOnce) {
  ChargeImport applied = NewImport();
  InsertChargeImport(ctx_, db(), applied);
  ChargeImport locked = LockChargeImport(ctx_, db(), marina_, applied.id);
  locked.mapping = locked.mapping.Compact();  // PostgreSQL re-spaces jsonb
  locked.report = locked.report.Compact();
  EXPECT_EQ(locked, applied);
  EXPECT_CHARGE_ERR(LockChargeImport(ctx_, db(), other_, applied.id), kErrNotFound);
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(LockChargeImport(ctx_, counting, marina_, "x"), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);

  Charge a = AddCharge(NewCharge(800, "opening_balance", applied.id));
  Charge b = AddCharge(NewCharge(-300, "opening_balance", applied.id));
  // Belongs to a different import id and must stay out of the list that the undo works through.
  AddCharge(NewCharge(500, "opening_balance", NewID()));

  // Two undos at once: one wins, the other meets the raised version.
  int wins = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    ChargeImport current = LockChargeImport(c, tx, marina_, applied.id);
    // An undo that reads the import after the other has committed stops here, before it cancels
    // anything.
    if (current.status != "applied") return false;
    for (const Charge& ch : ChargesOfImport(c, tx, marina_, applied.id)) {
      if (ch.payment_status != "cancelled") CancelImportedCharge(c, tx, marina_, ch.id, "undo", now_);
    }
    // Uses the version read in this same transaction, so a change by the other undo in between
    // makes the update match no row.
    return MarkChargeImportUndone(c, tx, marina_, current.version, applied.id, now_);
  });
  EXPECT_EQ(wins, 1);
  ChargeImport undone = LockChargeImport(ctx_, db(), marina_, applied.id);
  EXPECT_EQ(undone.status, "undone");
  EXPECT_EQ(undone.version, 2);
  EXPECT_EQ(undone.undone_at, now_);
  // Version 2 is now the right one, so this refusal comes from the status alone. The next call
  // fails on the old version as well.
  EXPECT_FALSE(MarkChargeImportUndone(ctx_, db(), marina_, 2, applied.id, now_));
  EXPECT_FALSE(MarkChargeImportUndone(ctx_, db(), marina_, 1, applied.id, now_));

  std::vector<Charge> charges = ChargesOfImport(ctx_, db(), marina_, applied.id);
  // Cancelled charges stay listed, in number order, and the third charge with its foreign origin
  // is absent.
  ASSERT_EQ(charges.size(), 2u);
  EXPECT_EQ(charges[0].id, a.id);
  EXPECT_EQ(charges[1].id, b.id);
  for (const Charge& c : charges) EXPECT_EQ(c.payment_status, "cancelled") << c.number;
}

TEST_P(ChargeImportsTest, ListsNewestFirstWithDryRuns) {
  std::vector<ChargeImport> made;
  for (const char* status : {"dry_run", "applied", "dry_run"}) {
    made.push_back(NewImport(status));
    InsertChargeImport(ctx_, db(), made.back());
  }
  // Three imports at a limit of 2 give pages of 2 and 1, and dry runs take their place in the
  // order like applied imports.
  Page<ChargeImport> first = ListChargeImports(ctx_, db(), marina_, 2, "");
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0].id, made[2].id);
  Page<ChargeImport> rest = ListChargeImports(ctx_, db(), marina_, 2, first.next_cursor);
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_EQ(rest.items[0].id, made[0].id);
  EXPECT_TRUE(rest.next_cursor.empty());
  EXPECT_CHARGE_ERR(ListChargeImports(ctx_, db(), marina_, 2, "zz"), kErrInvalidCursor);
  // The other marina sees nothing although three imports exist.
  EXPECT_TRUE(ListChargeImports(ctx_, db(), other_, 0, "").items.empty());
}

VORLO_STORE_SUITE(ChargeImportsTest);

}  // namespace
}  // namespace vorlo::store
