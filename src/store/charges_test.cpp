/*
 * Exercises the charge store through SQL: billing numbers, inserts under the table checks, edits,
 * cancellations, offsets, invoice marks, lookups, paged lists, row locks and the guard triggers. A
 * test typically builds rows with the factories of ChargeStoreTest, calls a store function, then
 * reads the rows back or matches the error's sentinel. Where a state such as exported or partly
 * paid is needed, SetChargeColumns writes it directly, past the store's own refusals but still
 * under the table's checks and triggers. Steps within a test build on each other, because
 * versions, statuses and charge numbers carry over, so moving one step can change what a later one
 * expects.
 */
#include "store/charges.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "store/charges_fixture_test.h"
#include "store/installments.h"
#include "store/locks.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

// Adds to the charge fixture a way to run raw SQL whose refusals read like those of the store, so
// that trigger tests can match kErrImmutable without a store function for each forbidden change.
class ChargesTest : public ChargeStoreTest {
 protected:
  // Runs a statement as a store write would report it.
  void ExecMapped(std::string_view sql, std::vector<Value> args) {
    try {
      db().Exec(ctx_, sql, std::span<const Value>(args));
    } catch (const Error& e) {
      // Only a "charge_immutable" refusal changes here; another database error passes through as
      // it was, so a failing check cannot pass for a frozen charge.
      throw MapChargeErr(e);
    }
  }
};

TEST_P(ChargesTest, NumbersCountPerSeriesAndYearAndARollbackGivesItsNumberBack) {
  // Each call draws in a transaction of its own that commits, so the number is used up before the
  // next draw.
  auto next = [&](int year, std::string_view series) {
    return db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      return NextBillingNumber(c, tx, marina_, year, series);
    });
  };
  EXPECT_EQ(next(2026, "charge"), 1);
  EXPECT_EQ(next(2026, "charge"), 2);
  // Year and series both belong to the counter's key: 2027 starts at 1 although 2026 has reached
  // 2, and the export series does not move the charge series.
  EXPECT_EQ(next(2027, "charge"), 1);
  EXPECT_EQ(next(2026, "export"), 1);
  // The throw leaves RunInTx by way of a rollback, after number 3 was already drawn inside it.
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& c, Tx& tx) {
                              EXPECT_EQ(NextBillingNumber(c, tx, marina_, 2026, "charge"), 3);
                              throw Error("roll back");
                            }),
               Error);
  // The rolled-back 3 comes again, and only this committed draw uses it up; a counter kept outside
  // the transaction would answer 4 and leave a gap.
  EXPECT_EQ(next(2026, "charge"), 3);
  EXPECT_EQ(next(2026, "charge"), 4);
  {
    // Another marina counts apart.
    int64_t n = db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      // Same year and series as above, where marina_ has already reached 4, so a 1 can only come
      // from a counter per marina.
      return NextBillingNumber(c, tx, other_, 2026, "charge");
    });
    EXPECT_EQ(n, 1);
  }
  try {
    next(2026, "invoice");  // not a series
    ADD_FAILURE() << "an unknown series was counted";
  } catch (const Error& e) {
    // rfind with position 0 tests for a prefix. The prefix shows that the unknown series is
    // refused when its counter row is seeded, before any number is counted.
    EXPECT_EQ(std::string(e.what()).rfind("billing sequence seed: ", 0), 0u) << e.what();
  }
}

TEST_P(ChargesTest, ConcurrentDrawsOfOneYearHaveNoGapAndNoRepeat) {
  // The expected draw is 1 to 16. DrawConcurrently sorts what the threads got, so equality rules
  // out a gap, a repeat and a lost draw at once, whatever order the transactions committed in.
  std::vector<int64_t> want(16);
  std::iota(want.begin(), want.end(), 1);
  EXPECT_EQ(DrawConcurrently(16,
                             [&](const Context& c, Tx& tx) {
                               return NextBillingNumber(c, tx, marina_, 2026, "charge");
                             }),
            want);
}

// The table's checks refuse wrong amounts; the database's error comes back unchanged and
// nothing is written.
TEST_P(ChargesTest, ChecksRefuseWrongAmounts) {
  // One variation of a valid charge and its line: `change` breaks or adapts them before the
  // insert, and `ok` tells whether the tables must accept the result.
  struct Case {
    const char* name;
    std::function<void(Charge&, ChargeLine&)> change;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"plain", [](Charge&, ChargeLine&) {}, true},
      {"zero total", [](Charge& c, ChargeLine&) { c.total_cents = 0; }, false},
      {"over-payment",
       [](Charge& c, ChargeLine&) {
         // 10000 paid and 2201 credited make 12201, one cent over the total of 12200. Payment and
         // credit are checked together, since each alone would fit.
         c.paid_amount_cents = 10000;
         c.credited_cents = 2201;
       },
       false},
      {"paid in full", [](Charge& c, ChargeLine&) { c.paid_amount_cents = 12200; }, true},
      {"negative credited",
       [](Charge& c, ChargeLine&) { c.credited_cents = -1; }, false},
      {"credit with a payment",
       [](Charge& c, ChargeLine& l) {
         c.total_cents = -500;
         c.credited_cents = -500;
         c.paid_amount_cents = 1;
         // The line's amounts are made negative as well and still add up, -410 and -90 to -500, so
         // the line's own check passes and only the payment of 1 can cause the refusal.
         l.gross_cents = -500, l.net_cents = -410, l.vat_cents = -90;
       },
       false},
      {"credit credited in full",
       [](Charge& c, ChargeLine& l) {
         c.total_cents = -500;
         c.credited_cents = -500;
         l.gross_cents = -500, l.net_cents = -410, l.vat_cents = -90;
       },
       true},
      {"credit credited beyond its total",
       [](Charge& c, ChargeLine&) {
         c.total_cents = -500;
         // One cent beyond the total: a credit charge may be credited down to -500 here, not to
         // -501.
         c.credited_cents = -501;
       },
       false},
      {"walk-in invoice", [](Charge& c, ChargeLine&) { c.customer_id.clear(); }, false},
      {"walk-in receipt",
       [](Charge& c, ChargeLine&) {
         // An empty customer is written as NULL, which the table takes for a receipt only; the
         // case before differs just in keeping the default "invoice".
         c.customer_id.clear();
         c.fiscal_mode = "receipt";
       },
       true},
      {"correction kind alone", [](Charge& c, ChargeLine&) { c.correction_kind = "delta"; },
       false},
      {"line net + VAT is not gross", [](Charge&, ChargeLine& l) { l.vat_cents += 1; }, false},
      {"zero rate without nature", [](Charge&, ChargeLine& l) { l.vat_rate_bp = 0; }, false},
      {"zero rate with nature",
       [](Charge&, ChargeLine& l) {
         l.vat_rate_bp = 0;
         // A zero rate needs a nature and any other rate forbids one, so the two fields must
         // change together; the neighbouring cases set only one of them.
         l.vat_nature = "N4";
       },
       true},
      {"rate with nature", [](Charge&, ChargeLine& l) { l.vat_nature = "N4"; }, false},
  };
  for (const Case& k : cases) {
    // A fresh charge for each case brings a new id and number, so no case can fail on a duplicate
    // left by an accepted one.
    Charge c = NewCharge();
    ChargeLine l = NewChargeLine(c, 1, c.total_cents);
    k.change(c, l);
    bool ok = true;
    try {
      // The transaction ties the charge and its line together: when only the line is refused, the
      // charge row has to go as well, which the count below verifies.
      db().RunInTx(ctx_, [&](const Context& x, Tx& tx) { InsertCharge(x, tx, c, {l}); });
    } catch (const Error& e) {
      ok = false;
      // No sentinel means that the error is the database's own. InsertCharge translates only the
      // second live primary charge of an origin.
      EXPECT_EQ(e.sentinel(), nullptr) << k.name << ": " << e.what();
    }
    EXPECT_EQ(ok, k.ok) << k.name;
    auto n = db().QueryRow(ctx_, "SELECT COUNT(*) FROM charges WHERE id = ?", {c.id});
    EXPECT_EQ(n->Int(0), k.ok ? 1 : 0) << k.name;
  }
}

// Walks one instalment through the rule: a second primary charge is refused while the first lives,
// corrections and manual charges do not count, and a cancellation frees the place.
TEST_P(ChargesTest, OneLivePrimaryChargePerOrigin) {
  Contract contract = AddContract();
  Installment inst = AddIssuedInstallment(contract, 1);
  Charge first = AddCharge(NewCharge(12200, "installment", inst.id));
  Charge second = NewCharge(12200, "installment", inst.id);
  // The numbers and ids of the two charges differ, so the shared origin is the only thing that can
  // collide.
  EXPECT_CHARGE_ERR(InsertCharge(ctx_, db(), second, {}), kErrOriginAlreadyCharged);

  Charge correction = NewCharge(-100, "installment", inst.id);
  // Naming the corrected charge takes this one out of the primary charges, so it may share the
  // origin with `first`. The kind has to be set with it, as a kind alone is refused by the table.
  correction.corrects_charge_id = first.id;
  correction.correction_kind = "delta";
  InsertCharge(ctx_, db(), correction, {});

  // Two charges with one origin id both pass because their type is "manual": the one-live-primary
  // rule does not bind that type.
  for (int i = 0; i < 2; ++i) InsertCharge(ctx_, db(), NewCharge(500, "manual", inst.id), {});

  ASSERT_TRUE(CancelChargeRow(ctx_, db(), marina_, first.id, 1, "wrong", now_));
  // The insert that was refused above now succeeds unchanged, since a cancelled charge no longer
  // holds the origin.
  InsertCharge(ctx_, db(), second, {});
  EXPECT_EQ(LivePrimaryCharge(ctx_, db(), marina_, "installment", inst.id).id, second.id);
  CancelChargeRow(ctx_, db(), marina_, second.id, 0, "", now_);
  // The correction of -100 is still live on this origin, but it corrects another charge and so
  // does not answer as primary.
  EXPECT_CHARGE_ERR(LivePrimaryCharge(ctx_, db(), marina_, "installment", inst.id), kErrNotFound);
}

// Both transactions try to charge the instalment at the same moment, so a check made before the
// insert could pass in both; the outcome has to be decided by the unique index.
TEST_P(ChargesTest, TwoTransactionsChargingOneInstalmentLetOneThrough) {
  Contract contract = AddContract();
  Installment inst = AddIssuedInstallment(contract, 1);
  // Both charges are made before the threads start, because NewCharge advances a plain counter
  // that threads must not share. It also gives them different numbers, leaving the origin as their
  // only conflict.
  std::vector<Charge> charges = {NewCharge(12200, "installment", inst.id),
                                 NewCharge(12200, "installment", inst.id)};
  std::atomic<int> ready{0}, won{0}, refused{0};
  std::vector<std::thread> threads;
  for (const Charge& c : charges) {
    // The charge is captured by copy, since the loop variable ends with its iteration while the
    // thread goes on.
    threads.emplace_back([&, c] {
      Context ctx;
      // Each thread reports in and then spins until both have, so that the two transactions
      // overlap as closely as possible.
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      try {
        db().RunInTx(ctx, [&](const Context& x, Tx& tx) {
          InsertCharge(x, tx, c, {});
          SetInstallmentCharge(x, tx, marina_, inst.id, c.id, now_);
        });
        // Counted after RunInTx has returned, so a win means a committed transaction and not
        // merely an insert that went through.
        ++won;
      } catch (const Error& e) {
        // The loser must see the same sentinel as in the sequential case; a lock or busy error
        // would land in the failure branch.
        if (errors::Is(e, kErrOriginAlreadyCharged)) {
          ++refused;
        } else {
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(CountCharges(ctx_, db(), marina_), 1);
}

// The guard triggers stand behind the services: an exported charge keeps its amounts and
// parties, a cancelled one is final, offsets are insert-only.
TEST_P(ChargesTest, GuardTriggersFreezeExportedAndCancelledCharges) {
  Charge exported = AddCharge();
  SetChargeColumns(exported, "invoicing_status = 'exported'");
  struct Case {
    const char* name;
    std::string sql;
    bool ok;
  };
  // The cases run in order on one charge and the allowed ones keep their effect. After "invoiced"
  // the charge is no longer merely exported, so the refusals that follow are tested on an invoiced
  // charge, and "back to to_invoice" starts from there.
  const std::vector<Case> cases = {
      {"due date", "UPDATE charges SET due_on = '2026-05-01' WHERE id = ?", true},
      {"description", "UPDATE charges SET description = 'x' WHERE id = ?", true},
      {"a payment",
       "UPDATE charges SET paid_amount_cents = 100, payment_status = 'partially_paid' WHERE id = ?",
       true},
      {"invoiced", "UPDATE charges SET invoicing_status = 'invoiced' WHERE id = ?", true},
      {"total", "UPDATE charges SET total_cents = 13000 WHERE id = ?", false},
      {"customer", "UPDATE charges SET customer_id = NULL, fiscal_mode = 'receipt' WHERE id = ?",
       false},
      {"issue date", "UPDATE charges SET issued_on = '2026-03-02' WHERE id = ?", false},
      {"back to to_invoice", "UPDATE charges SET invoicing_status = 'to_invoice' WHERE id = ?",
       false},
      {"delete", "DELETE FROM charges WHERE id = ?", false},
      {"line change", "UPDATE charge_lines SET description = 'x' WHERE charge_id = ?", false},
      {"line delete", "DELETE FROM charge_lines WHERE charge_id = ?", false},
  };
  for (const Case& k : cases) {
    try {
      // The same id serves the statements on "charges" and, as charge_id, those on "charge_lines".
      ExecMapped(k.sql, {exported.id});
      EXPECT_TRUE(k.ok) << k.name << " was allowed";
    } catch (const Error& e) {
      EXPECT_FALSE(k.ok) << k.name << ": " << e.what();
      EXPECT_TRUE(errors::Is(e, kErrImmutable)) << k.name << ": " << e.what();
    }
  }
  // The new line would be valid by itself: seq 2 is free, as AddCharge used 1, and 82 + 18 is 100.
  // Only the freeze of its charge can refuse it.
  EXPECT_CHARGE_ERR(ExecMapped("INSERT INTO charge_lines (id, marina_id, charge_id, seq, "
                               "net_cents, vat_cents, gross_cents, vat_rate_bp, created_at, "
                               "updated_at) VALUES (?, ?, ?, 2, 82, 18, 100, 2200, ?, ?)",
                               {NewID(), marina_.ID(), exported.id, now_, now_}),
                    kErrImmutable);

  // Exported and then cancelled: final.
  SetChargeColumns(exported, "paid_amount_cents = 0, payment_status = 'cancelled'");
  // The same kind of change to the description was allowed while the charge was just exported;
  // being cancelled takes away even that.
  EXPECT_CHARGE_ERR(ExecMapped("UPDATE charges SET description = 'y' WHERE id = ?", {exported.id}),
                    kErrImmutable);
  // An exported and cancelled charge cannot be marked invoiced either.
  EXPECT_CHARGE_ERR(SetChargeInvoice(ctx_, db(), marina_, exported.id, "F1", ChargeDay(4, 1), now_),
                    kErrImmutable);

  // Offsets are insert-only: the refusal is not mapped.
  Charge credit = AddCharge(NewCharge(-1000));
  Charge target = AddCharge();
  // The offset has to exist for what follows: the two statements need a row to touch before the
  // trigger can refuse them.
  ASSERT_TRUE(ApplyOffset(ctx_, db(), marina_, 1000, credit.id, target.id, now_));
  for (std::string_view sql : {"UPDATE charge_offsets SET amount_cents = 1",
                               "DELETE FROM charge_offsets"}) {
    try {
      db().Exec(ctx_, sql);
      ADD_FAILURE() << sql << " was allowed";
    } catch (const Error& e) {
      // Offsets have a guard of their own, "insert_only". MapChargeErr knows only the charge
      // guard, so the refusal must not turn into kErrImmutable.
      Error mapped = MapChargeErr(e);
      EXPECT_FALSE(errors::Is(mapped, kErrImmutable)) << e.what();
      EXPECT_TRUE(IsGuardViolation(e, "insert_only")) << e.what();
    }
  }
}

// Takes one charge through open, partly paid and exported, with fewer edits allowed at each stage.
// The versions run on from step to step, and an expected version of 0 skips the check.
TEST_P(ChargesTest, EditChargeChangesWhatTheStateAllows) {
  Charge c = AddCharge();
  ChargeEdit due;
  due.due_on = ChargeDay(4, 30);
  // A present but empty text is still a change: it writes the empty description, whereas an absent
  // optional would leave the column alone.
  due.description = "";
  EditCharge(ctx_, db(), marina_, c.id, 1, due, now_);
  Charge got = GetCharge(ctx_, db(), marina_, c.id);
  EXPECT_EQ(got.due_on, ChargeDay(4, 30));
  EXPECT_EQ(got.version, 2);

  // Lines replace the old ones with their amounts; an empty list is a present one.
  ChargeEdit lines;
  lines.lines = std::vector<ChargeLine>{NewChargeLine(c, 1, 6100), NewChargeLine(c, 2, 6100)};
  // The caller supplies the amounts along with the lines. Two lines of 6100 give net 6100 * 100 /
  // 122 = 5000 and VAT 1100 each, hence 10000 and 2200.
  lines.total = 12200, lines.net = 10000, lines.vat = 2200;
  lines.service_from = ChargeDay(3, 1);
  EditCharge(ctx_, db(), marina_, c.id, 2, lines, now_);
  // Two lines and not three: the line that AddCharge inserted is gone.
  EXPECT_EQ(ChargeLinesOf(ctx_, db(), marina_, {c.id}).size(), 2u);
  EXPECT_EQ(GetCharge(ctx_, db(), marina_, c.id).service_from, ChargeDay(3, 1));
  ChargeEdit none;
  none.lines = std::vector<ChargeLine>{};
  none.total = 500, none.net = 410, none.vat = 90;
  EditCharge(ctx_, db(), marina_, c.id, 0, none, now_);
  EXPECT_TRUE(ChargeLinesOf(ctx_, db(), marina_, {c.id}).empty());
  got = GetCharge(ctx_, db(), marina_, c.id);
  EXPECT_EQ(got.total_cents, 500);
  // This edit left service_from at zero. With `lines` present the service period is written too,
  // so the date set by the edit before is cleared rather than kept.
  EXPECT_TRUE(got.service_from.IsZero());

  // Clearing the customer of an invoice charge is refused by the walk-in check.
  ChargeEdit walk_in;
  walk_in.customer_id = "";
  EXPECT_THROW(EditCharge(ctx_, db(), marina_, c.id, 0, walk_in, now_), Error);

  // Version 3 is stale by now, because the edit that emptied the lines moved the charge on.
  EXPECT_CHARGE_ERR(EditCharge(ctx_, db(), marina_, c.id, 3, due, now_), kErrVersionMismatch);
  EXPECT_CHARGE_ERR(EditCharge(ctx_, db(), marina_, NewID(), 0, due, now_), kErrNotFound);
  // A charge of another marina answers exactly like a missing one, so a caller does not learn that
  // the id exists.
  EXPECT_CHARGE_ERR(EditCharge(ctx_, db(), other_, c.id, 0, due, now_), kErrNotFound);

  // Once paid in part: lines are refused, the description still changes, also once exported.
  SetChargeColumns(c, "paid_amount_cents = 100, payment_status = 'partially_paid'");
  // This very edit passed while the charge was unpaid; the payment of 100 now fixes the lines and
  // amounts.
  EXPECT_CHARGE_ERR(EditCharge(ctx_, db(), marina_, c.id, 0, none, now_), kErrImmutable);
  SetChargeColumns(c, "invoicing_status = 'exported'");
  // Read afresh because the raw updates above do not go through EditCharge; the check is then only
  // that one edit adds one.
  int64_t before = GetCharge(ctx_, db(), marina_, c.id).version;
  ChargeEdit text;
  text.description = "Ormeggio marzo";
  EditCharge(ctx_, db(), marina_, c.id, 0, text, now_);
  EXPECT_EQ(GetCharge(ctx_, db(), marina_, c.id).version, before + 1);
  ChargeEdit snapshot;
  snapshot.fiscal_snapshot = "v1.k.x";
  // The state that just took a new description refuses a new fiscal snapshot, so what may change
  // is decided field by field.
  EXPECT_CHARGE_ERR(EditCharge(ctx_, db(), marina_, c.id, 0, snapshot, now_), kErrImmutable);

  // Nothing changes a cancelled charge.
  Charge cancelled = AddCharge();
  ASSERT_TRUE(CancelChargeRow(ctx_, db(), marina_, cancelled.id, 0, "", now_));
  // `text` is the edit that an exported, partly paid charge accepted, which leaves the
  // cancellation as the reason for the refusal.
  EXPECT_CHARGE_ERR(EditCharge(ctx_, db(), marina_, cancelled.id, 0, text, now_), kErrImmutable);
}

TEST_P(ChargesTest, CancellationsAndTheirGuards) {
  Charge open = AddCharge();
  // A guard that does not hold is answered with false and not with an error, so callers have to
  // look at the result.
  EXPECT_FALSE(CancelChargeRow(ctx_, db(), marina_, open.id, 5, "x", now_)) << "stale version";
  EXPECT_FALSE(CancelChargeRow(ctx_, db(), other_, open.id, 0, "x", now_));
  ASSERT_TRUE(CancelChargeRow(ctx_, db(), marina_, open.id, 1, "", now_));
  Charge got = GetCharge(ctx_, db(), marina_, open.id);
  EXPECT_EQ(got.payment_status, "cancelled");
  // The empty reason is stored as NULL and comes back as empty text.
  EXPECT_EQ(got.cancel_reason, "");
  EXPECT_EQ(got.cancelled_at, now_);
  EXPECT_EQ(got.version, 2);
  EXPECT_FALSE(CancelChargeRow(ctx_, db(), marina_, open.id, 0, "again", now_));

  Charge partly = AddCharge();
  SetChargeColumns(partly, "paid_amount_cents = 100, payment_status = 'partially_paid'");
  Charge exported = AddCharge();
  SetChargeColumns(exported, "invoicing_status = 'exported'");
  for (const Charge* c : {&partly, &exported}) {
    EXPECT_FALSE(CancelChargeRow(ctx_, db(), marina_, c->id, 0, "x", now_)) << c->number;
  }

  // Opening balances: a credit one also when paid, a positive one only while unpaid.
  Charge credit = AddCharge(NewCharge(-500, "opening_balance", NewID()));
  Charge positive = AddCharge(NewCharge(800, "opening_balance", NewID()));
  Charge manual = AddCharge();
  EXPECT_TRUE(CancelImportedCharge(ctx_, db(), marina_, credit.id, "undo", now_));
  SetChargeColumns(positive, "paid_amount_cents = 100, payment_status = 'partially_paid'");
  EXPECT_FALSE(CancelImportedCharge(ctx_, db(), marina_, positive.id, "undo", now_));
  // The manual charge is open, unpaid and not credited, so its origin type is the only thing that
  // stands in the way.
  EXPECT_FALSE(CancelImportedCharge(ctx_, db(), marina_, manual.id, "undo", now_));
}

// Settles one target in two steps from a larger credit, then tries one cent too many and the
// reverse direction.
TEST_P(ChargesTest, OffsetsSettleTheTargetUpToItsTotal) {
  Charge credit = AddCharge(NewCharge(-20000));
  Charge target = AddCharge(NewCharge(10000));
  SetChargeColumns(target, "paid_amount_cents = 2000, payment_status = 'partially_paid'");
  EXPECT_CHARGE_ERR(ApplyOffset(ctx_, db(), marina_, 0, credit.id, target.id, now_),
                    kErrOffsetAmount);
  ASSERT_TRUE(ApplyOffset(ctx_, db(), marina_, 3000, credit.id, target.id, now_));
  Charge got = GetCharge(ctx_, db(), marina_, target.id);
  EXPECT_EQ(got.credited_cents, 3000);
  EXPECT_EQ(got.payment_status, "partially_paid");
  // 10000 less 2000 paid and 3000 credited leaves 5000, exactly the amount of the next offset.
  EXPECT_EQ(got.ResidualCents(), 5000);
  ASSERT_TRUE(ApplyOffset(ctx_, db(), marina_, 5000, credit.id, target.id, now_));
  got = GetCharge(ctx_, db(), marina_, target.id);
  // 2000 paid plus 8000 credited reaches the total, and ApplyOffset itself moves the status on to
  // "paid".
  EXPECT_EQ(got.payment_status, "paid");
  EXPECT_EQ(got.ResidualCents(), 0);
  EXPECT_FALSE(ApplyOffset(ctx_, db(), marina_, 1, credit.id, target.id, now_));
  // The arguments are swapped here: the target must have a positive total, which the credit charge
  // lacks.
  EXPECT_FALSE(ApplyOffset(ctx_, db(), marina_, 1, target.id, credit.id, now_))
      << "a credit charge receives nothing";
  // The malformed id "nope" is passed over and does not fail the read.
  std::vector<ChargeOffset> offsets = OffsetsOf(ctx_, db(), marina_, {credit.id, "nope"});
  ASSERT_EQ(offsets.size(), 2u);
  // Both offsets were made with the same now_, so the id decides their order, and the test counts
  // on the first one's id sorting first.
  EXPECT_EQ(offsets[0].amount_cents, 3000);
  EXPECT_EQ(offsets[1].target_charge_id, target.id);
  EXPECT_EQ(OffsetsOf(ctx_, db(), marina_, {target.id}).size(), 2u);
  EXPECT_EQ(GetCharge(ctx_, db(), marina_, credit.id).credited_cents, -20000)
      << "the credit charge itself is not changed";

  // Works on a charge in memory, without the database: 10000 - 3000 - 2000 is 5000, and a
  // cancelled charge owes nothing whatever its amounts say.
  Charge residual;
  residual.total_cents = 10000, residual.paid_amount_cents = 3000, residual.credited_cents = 2000;
  EXPECT_EQ(residual.ResidualCents(), 5000);
  residual.payment_status = "cancelled";
  EXPECT_EQ(residual.ResidualCents(), 0);
}

TEST_P(ChargesTest, InvoiceMarksAndInstalmentLinks) {
  Charge c = AddCharge();
  // The charge is still "to_invoice"; an invoice number is taken only once it has been exported.
  EXPECT_FALSE(SetChargeInvoice(ctx_, db(), marina_, c.id, "F1", ChargeDay(4, 1), now_));
  SetChargeColumns(c, "invoicing_status = 'exported'");
  ASSERT_TRUE(SetChargeInvoice(ctx_, db(), marina_, c.id, "F1", ChargeDay(4, 1), now_));
  // A second mark on an invoiced charge is allowed and overwrites number and date, which leaves
  // room to correct them.
  ASSERT_TRUE(SetChargeInvoice(ctx_, db(), marina_, c.id, "F2", ChargeDay(4, 2), now_));
  Charge got = GetCharge(ctx_, db(), marina_, c.id);
  EXPECT_EQ(got.invoicing_status, "invoiced");
  EXPECT_EQ(got.external_invoice_number, "F2");
  EXPECT_EQ(got.external_invoice_date, ChargeDay(4, 2));

  Contract contract = AddContract();
  Installment a = AddIssuedInstallment(contract, 1);
  Installment b = AddIssuedInstallment(contract, 2);
  EXPECT_TRUE(SetInstallmentCharge(ctx_, db(), marina_, a.id, c.id, now_));
  EXPECT_FALSE(SetInstallmentCharge(ctx_, db(), marina_, a.id, c.id, now_));
  // The two refusals differ: an instalment that is already linked gives false, while a second
  // instalment for one charge breaks a database constraint and throws.
  EXPECT_THROW(SetInstallmentCharge(ctx_, db(), marina_, b.id, c.id, now_), Error)
      << "one charge, one instalment";

  HolderInstallment h = NewHolderInst(customer_, 1, RightsDay(3, 1));
  h.status = "issued";
  std::vector<HolderInstallment> rows = {h};
  InsertHolderInstallments(ctx_, db(), marina_, rows);
  // The charge is already linked to a contract instalment, yet a holder instalment can take it
  // too: the one-charge rule does not reach across the two kinds.
  EXPECT_TRUE(SetHolderInstallmentCharge(ctx_, db(), marina_, h.id, c.id, now_));
  EXPECT_FALSE(SetHolderInstallmentCharge(ctx_, db(), marina_, h.id, c.id, now_));
}

TEST_P(ChargesTest, LookupsByKey) {
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(GetCharge(ctx_, counting, marina_, "abc"), kErrNotFound);
  EXPECT_TRUE(ChargesByIDs(ctx_, counting, marina_, {"abc", ""}).empty());
  // Malformed ids are sorted out before the database is asked, by GetCharge with an error and by
  // ChargesByIDs with an empty result.
  EXPECT_EQ(counting.statements, 0);

  std::vector<Charge> made;
  for (int i = 0; i < 3; ++i) made.push_back(AddCharge());
  Charge foreign = NewCharge();
  foreign.marina_id = other_.ID();
  // The customer is created in the other marina as well, so that the charge belongs there in full.
  foreign.customer_id = AddCustomer(other_);
  InsertCharge(ctx_, db(), foreign, {});
  // Compares the whole struct, so every field has to survive the trip through its column,
  // including empty values stored as NULL.
  EXPECT_EQ(GetCharge(ctx_, db(), marina_, made[1].id), made[1]);
  EXPECT_CHARGE_ERR(GetCharge(ctx_, db(), marina_, foreign.id), kErrNotFound);

  // 1200 ids go in three statements; the found charges come back by number.
  std::vector<std::string> ids = {made[2].id, foreign.id, made[0].id};
  while (ids.size() < 1199) ids.push_back(NewID());
  // Placed last so that it falls into the third batch (500, 500, 200), while made[0] and made[2]
  // are in the first. The result is in number order only if it is sorted across batches.
  ids.push_back(made[1].id);
  CountingRunner batches(db());
  std::vector<Charge> got = ChargesByIDs(ctx_, batches, marina_, ids);
  EXPECT_EQ(batches.statements, 3);
  EXPECT_EQ(ChargeIDsOf(got), ChargeIDsOf(made));

  EXPECT_EQ(ChargesByNumbers(ctx_, db(), marina_, {made[0].number, foreign.number}).size(), 1u);
  EXPECT_EQ(ChargeLinesOf(ctx_, db(), marina_, ChargeIDsOf(made)).size(), 3u);
  EXPECT_EQ(CountCharges(ctx_, db(), marina_), 3);

  Contract contract = AddContract();
  Charge of_contract = NewCharge();
  of_contract.contract_id = contract.id;
  AddCharge(of_contract);
  EXPECT_EQ(ChargesOfContract(ctx_, db(), marina_, contract.id).size(), 1u);
  // Charges without a contract exist here, but an empty contract id does not select them.
  EXPECT_TRUE(ChargesOfContract(ctx_, db(), marina_, "").empty());
  EXPECT_TRUE(ChargesOfContract(ctx_, db(), marina_, "x").empty());
  // The live lines of the contract's plan origins: the manual charge, a cancelled instalment
  // charge and another contract's are left out.
  Charge installment = NewCharge(5000, "installment");
  installment.contract_id = contract.id;
  AddCharge(installment);
  Charge cancelled = NewCharge(7000, "installment");
  cancelled.contract_id = contract.id;
  AddCharge(cancelled);
  SetChargeColumns(cancelled, "payment_status = 'cancelled'");
  const std::vector<std::string> plan = {"installment", "contract_trueup"};
  std::vector<ChargeLine> live = LiveChargeLinesOfContract(ctx_, db(), marina_, contract.id, plan);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].charge_id, installment.id);
  EXPECT_TRUE(LiveChargeLinesOfContract(ctx_, db(), marina_, AddContract().id, plan).empty());
  EXPECT_TRUE(LiveChargeLinesOfContract(ctx_, db(), marina_, "x", plan).empty());

  Charge correction = NewCharge(-100);
  correction.corrects_charge_id = made[0].id;
  correction.correction_kind = "delta";
  AddCharge(correction);
  EXPECT_EQ(ChargeIDsOf(CorrectionsOf(ctx_, db(), marina_, made[0].id)),
            std::vector<std::string>{correction.id});

  // The two marinas are marina_ and other_, neither of them archived.
  EXPECT_EQ(MarinasWithBillingWork(ctx_, db()).size(), 2u);
}

// An adjustment names the charge it adjusts as its origin, so the read has to follow the links
// from x to y and from y to z.
TEST_P(ChargesTest, ChargesOfOriginFollowAdjustments) {
  std::string transit = AddContract("transit").id;
  Charge x = AddCharge(NewCharge(12200, "transit", transit));
  Charge y = AddCharge(NewCharge(-500, "adjustment", x.id));
  Charge z = AddCharge(NewCharge(300, "adjustment", y.id));
  AddCharge(NewCharge(300, "adjustment", NewID()));  // adjusts something else
  EXPECT_EQ(ChargeIDsOf(ChargesOfOrigin(ctx_, db(), marina_, "transit", transit, false)),
            (std::vector<std::string>{x.id, y.id, z.id}));
  SetChargeColumns(y, "payment_status = 'cancelled'");
  // z is not cancelled, but it is reached only through y. With `live_only` a cancelled adjustment
  // ends the chain, so z drops out as well.
  EXPECT_EQ(ChargeIDsOf(ChargesOfOrigin(ctx_, db(), marina_, "transit", transit, true)),
            std::vector<std::string>{x.id});
}

// One charge more than a page of 50 forces a second page. The filter cases then reuse the same 51
// charges, whose numbers run from A2026-000001 to A2026-000051.
TEST_P(ChargesTest, ListChargesPagesByNumberAndFilters) {
  std::vector<Charge> made;
  for (int i = 0; i < 51; ++i) made.push_back(AddCharge());
  Page<Charge> first = ListCharges(ctx_, db(), marina_, {}, "", 50);
  ASSERT_EQ(first.items.size(), 50u);
  EXPECT_EQ(first.items.front().id, made.back().id) << "newest number first";
  Page<Charge> second = ListCharges(ctx_, db(), marina_, {}, first.next_cursor, 50);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_EQ(second.items[0].id, made.front().id);
  EXPECT_TRUE(second.next_cursor.empty());
  // A limit of 0 falls back to a page of 50 and does not return an empty one.
  EXPECT_EQ(ListCharges(ctx_, db(), marina_, {}, "", 0).items.size(), 50u);
  EXPECT_CHARGE_ERR(ListCharges(ctx_, db(), marina_, {}, "bad", 10), kErrInvalidCursor);
  // A well-formed cursor that names no charge is not an error, unlike the malformed one above.
  EXPECT_TRUE(ListCharges(ctx_, db(), marina_, {}, EncodeCursor(NewID()), 10).items.empty());

  struct Case {
    const char* name;
    ChargeFilter filter;
    size_t want;
  };
  ChargeFilter by_number, blanks, wild, overdue, revenue, both;
  by_number.number = " a2026-00005";  // 000050, 000051
  // Cleaning removes both characters and leaves an empty prefix, so the filter lets all 51 charges
  // through.
  blanks.number = "%_";
  wild.number = "A2026-0000%5";  // "%" is dropped: A2026-00005…
  // Due on the very day of the filter, this charge is not yet overdue; made[1], due one day
  // earlier, is. Both are partly paid, so adding "open" to the filter finds nothing.
  SetChargeColumns(made[0], "due_on = '2026-03-10', paid_amount_cents = 100, "
                            "payment_status = 'partially_paid'");
  SetChargeColumns(made[1], "due_on = '2026-03-09', paid_amount_cents = 100, "
                            "payment_status = 'partially_paid'");
  overdue.overdue_on = ChargeDay(3, 10);
  revenue.revenue_class = "BERTH";
  both.overdue_on = ChargeDay(3, 10);
  both.payment_status = "open";
  for (const Case& k : {Case{"number", by_number, 2}, Case{"only wildcards", blanks, 51},
                        Case{"dropped wildcard", wild, 2}, Case{"overdue", overdue, 1},
                        Case{"revenue class", revenue, 51}, Case{"overdue and open", both, 0}}) {
    EXPECT_EQ(AllCharges(ctx_, db(), marina_, 100, k.filter).size(), k.want) << k.name;
  }
  EXPECT_EQ(AllCharges(ctx_, db(), marina_, 100, overdue)[0].id, made[1].id);
  AddCharge(NewCharge(-100));  // a credit charge is never overdue
  EXPECT_EQ(AllCharges(ctx_, db(), marina_, 100, overdue).size(), 1u);

  EXPECT_CHARGE_ERR(AllCharges(ctx_, db(), marina_, 2, blanks), kErrConflict);
  // The credit charge took number A2026-000052: three numbers now begin with A2026-00005.
  EXPECT_CHARGE_ERR(AllCharges(ctx_, db(), marina_, 2, by_number), kErrConflict);
  // Exactly as many matches as the limit is still fine; only one more is a conflict, so the caller
  // never gets a list cut short.
  std::vector<Charge> all = AllCharges(ctx_, db(), marina_, 3, by_number);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_LT(all[0].number, all[1].number);
  EXPECT_LT(all[1].number, all[2].number);
}

// The three charges are made in the order walk-in, company, person, so the pages return them the
// other way round.
TEST_P(ChargesTest, ListChargeRowsCarryTheirCustomers) {
  Charge walk_in = NewCharge();
  walk_in.customer_id.clear();
  walk_in.fiscal_mode = "receipt";
  AddCharge(walk_in);
  std::string company = AddCustomer(marina_);
  db().Exec(ctx_,
            "UPDATE customers SET kind = 'company', company_name = 'Cantiere', "
            "anonymized_at = ? WHERE id = ?",
            {now_, company});
  Charge of_company = NewCharge();
  of_company.customer_id = company;
  AddCharge(of_company);
  Charge of_person = AddCharge();
  ChargeFilter filter;

  // The same pages as ListCharges, newest number first, in one statement each.
  CountingRunner counting(db());
  Page<ChargeListRow> first = ListChargeRows(ctx_, counting, marina_, filter, "", 2);
  // A single statement for the page and its customers; reading each customer by itself would raise
  // the count with the page size.
  EXPECT_EQ(counting.statements, 1);
  Page<Charge> plain = ListCharges(ctx_, db(), marina_, filter, "", 2);
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.next_cursor, plain.next_cursor);
  for (size_t i = 0; i < plain.items.size(); ++i) EXPECT_EQ(first.items[i].charge, plain.items[i]);
  Page<ChargeListRow> second = ListChargeRows(ctx_, db(), marina_, filter, first.next_cursor, 2);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_TRUE(second.next_cursor.empty());

  struct Want {
    std::string charge, customer, kind, last_name, company_name;
    bool anonymized;
  };
  // Newest number first. The company still has the last name "Rossi", since the update above left
  // that column alone, and the walk-in shows that a charge without a customer stays in the list
  // with empty name parts.
  const Want want[] = {{of_person.id, customer_, "person", "Rossi", "", false},
                       {of_company.id, company, "company", "Rossi", "Cantiere", true},
                       {walk_in.id, "", "", "", "", false}};
  // Joins the two pages into one sequence to compare with `want`.
  const ChargeListRow* rows[] = {&first.items[0], &first.items[1], &second.items[0]};
  for (size_t i = 0; i < 3; ++i) {
    const Customer& cu = rows[i]->customer;
    EXPECT_EQ(std::tie(rows[i]->charge.id, cu.id, cu.kind, cu.last_name, cu.company_name),
              std::tie(want[i].charge, want[i].customer, want[i].kind, want[i].last_name,
                       want[i].company_name))
        << i;
    EXPECT_EQ(!IsZero(cu.anonymized_at), want[i].anonymized) << i;
  }
  EXPECT_CHARGE_ERR(ListChargeRows(ctx_, db(), marina_, filter, "bad", 10), kErrInvalidCursor);
  filter.customer_id = company;
  Page<ChargeListRow> filtered = ListChargeRows(ctx_, db(), marina_, filter, "", 10);
  ASSERT_EQ(filtered.items.size(), 1u);
  EXPECT_EQ(filtered.items[0].customer.company_name, "Cantiere");
}

TEST_P(ChargesTest, LockChargesSortedTakesDistinctIdsInOrder) {
  Charge a = AddCharge(), b = AddCharge();
  CountingRunner counting(db());
  EXPECT_TRUE(LockChargesSorted(ctx_, counting, marina_, {}).empty());
  // One malformed id fails the whole call before a statement runs, even though a.id is fine.
  EXPECT_CHARGE_ERR(LockChargesSorted(ctx_, counting, marina_, {a.id, "x"}), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // The repeated id is locked and returned once. Taking the rows in ascending id order, whatever
    // order the caller gives, keeps two transactions with overlapping sets from waiting on each
    // other.
    std::vector<Charge> got = LockChargesSorted(c, tx, marina_, {b.id, a.id, b.id});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_LT(got[0].id, got[1].id);
    EXPECT_EQ(LockCharge(c, tx, marina_, a.id).number, a.number);
    // A missing id fails the call; the caller does not get just the charges that were found.
    EXPECT_CHARGE_ERR(LockChargesSorted(c, tx, marina_, {a.id, NewID()}), kErrNotFound);
    EXPECT_CHARGE_ERR(LockCharge(c, tx, other_, a.id), kErrNotFound);
  });
}

TEST_P(ChargesTest, LockChargesSortedTakesEitherLetterCase) {
  Charge a = AddCharge(), b = AddCharge();
  auto upper = [](std::string s) {
    // toupper is undefined for negative values, so the characters pass through unsigned char
    // first.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
  };
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    EXPECT_EQ(LockCharge(c, tx, marina_, upper(a.id)).id, a.id);
    // The ids must be brought to one letter case before repeats are dropped and the order is set,
    // or b would count twice.
    std::vector<Charge> got = LockChargesSorted(c, tx, marina_, {upper(b.id), a.id, b.id});
    ASSERT_EQ(got.size(), 2u) << "two spellings of one id are one charge";
    EXPECT_LT(got[0].id, got[1].id);
  });
}

// The backfill looks for instalments that should have a charge but have none, so the status and
// the missing link both decide.
TEST_P(ChargesTest, BackfillListsSkipScheduledCancelledAndLinkedInstalments) {
  Contract contract = AddContract();
  Installment issued = AddIssuedInstallment(contract, 1);
  // An instalment settled by hand still lacks a charge, so being paid does not take it off the
  // list.
  Installment paid = AddIssuedInstallment(contract, 2, "paid");
  AddIssuedInstallment(contract, 3, "scheduled");
  AddIssuedInstallment(contract, 4, "cancelled");
  Installment linked = AddIssuedInstallment(contract, 5);
  Charge c = AddCharge();
  ASSERT_TRUE(SetInstallmentCharge(ctx_, db(), marina_, linked.id, c.id, now_));
  std::vector<Installment> got = InstallmentsToBackfill(ctx_, db(), marina_, 10, "");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, issued.id);
  EXPECT_EQ(got[1].id, paid.id);
  // The last argument is the id to continue after: behind `issued` only `paid` remains, and an
  // empty id starts from the beginning.
  EXPECT_EQ(InstallmentsToBackfill(ctx_, db(), marina_, 10, issued.id).size(), 1u);

  HolderInstallment h = NewHolderInst(customer_, 1, RightsDay(3, 1));
  h.status = "issued";
  // Keeps the status that NewHolderInst gives it, which the list leaves out; only h was set to
  // "issued".
  HolderInstallment s = NewHolderInst(customer_, 2, RightsDay(3, 1));
  std::vector<HolderInstallment> rows = {h, s};
  InsertHolderInstallments(ctx_, db(), marina_, rows);
  std::vector<HolderInstallment> holder = HolderInstallmentsToBackfill(ctx_, db(), marina_, 10, "");
  ASSERT_EQ(holder.size(), 1u);
  EXPECT_EQ(holder[0].id, h.id);
}

// TEST_P cases run only for a suite that is instantiated. The test further down belongs to the
// same suite, since both unnamed namespaces of one source file are the same.
VORLO_STORE_SUITE(ChargesTest);

}  // namespace
}  // namespace vorlo::store

namespace vorlo::store {
namespace {

// No operation deletes a marina; a raw delete of one whose charges are cancelled or exported
// is refused by the charges' guard and every row stays.
TEST_P(ChargesTest, MarinaWithFrozenChargesIsNotDeleted) {
  for (const char* state : {"payment_status = 'cancelled'", "invoicing_status = 'exported'"}) {
    Charge c = AddCharge();
    SetChargeColumns(c, state);
    // Counted anew in each round, because the charge of the first round cannot be deleted and is
    // still there in the second.
    int64_t before = CountCharges(ctx_, db(), marina_);
    try {
      db().Exec(ctx_, "DELETE FROM marinas WHERE id = ?", {marina_.ID()});
      ADD_FAILURE() << state << ": the marina was deleted";
    } catch (const Error& e) {
      // The marina's delete reaches its charges, where their trigger refuses it; the name of that
      // guard in the message shows that nothing else stopped the delete.
      EXPECT_NE(std::string(e.what()).find("charge_immutable"), std::string::npos)
          << state << ": " << e.what();
    }
    // The refusal undoes the whole statement, so neither the charges nor the marina row are partly
    // gone.
    EXPECT_EQ(CountCharges(ctx_, db(), marina_), before) << state;
    EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM marinas WHERE id = ?", {marina_.ID()})
                  ->Int(0),
              1);
  }
}

}  // namespace
}  // namespace vorlo::store
