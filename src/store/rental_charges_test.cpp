// Charge links of rental bookings (one main and one return link at most, one booking per
// charge) and damages with their cover check, versioned update and photos.
#include "store/rental_charges.h"

#include <atomic>
#include <thread>

#include "store/rental_grid_fixture_test.h"

namespace vorlo::store {
namespace {

class RentalChargesTest : public RentalGridStoreTest {
 protected:
  // The offset gives links of one test distinct creation times, a microsecond apart, so that the
  // order of RentalChargesOf is predictable.
  RentalBookingCharge Link(const std::string& booking, const std::string& charge, std::string kind,
                           int offset_us = 0) {
    return {booking, charge, marina_.ID(), std::move(kind),
            now_ + std::chrono::microseconds(offset_us)};
  }

  // Builds a damage that passes the checks but does not insert it, so a test can spoil a field
  // first. Status "open", zero amounts and version 1 come from the struct's defaults.
  RentalDamage NewDamage(const std::string& booking, int64_t estimate = 5000) {
    RentalDamage d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    d.booking_id = booking;
    d.description = "Graffio sulla fiancata";
    d.estimate_cents = estimate;
    d.created_by_user_id = user_id_;
    d.created_at = d.updated_at = now_;
    return d;
  }
};

// Walks through the uniqueness rules of the links: one main link per booking, one booking per
// charge, and the way a cancelled main charge makes room for its successor.
TEST_P(RentalChargesTest, OneMainAndOneReturnLinkPerBooking) {
  std::string booking = AddGridBooking("checked_out"), other = AddGridBooking();
  Charge main = AddCharge(), second = AddCharge(), adj1 = AddCharge(), adj2 = AddCharge();
  InsertRentalBookingCharge(ctx_, db(), Link(booking, main.id, "main", 1));
  // A different charge, but the booking already has its main link.
  EXPECT_CHARGE_ERR(InsertRentalBookingCharge(ctx_, db(), Link(booking, second.id, "main")),
                    kErrConflict);
  // A different booking and kind, but the charge is already linked.
  EXPECT_CHARGE_ERR(InsertRentalBookingCharge(ctx_, db(), Link(other, main.id, "adjustment")),
                    kErrConflict);
  EXPECT_CHARGE_ERR(InsertRentalBookingCharge(ctx_, db(), Link(booking, main.id, "main")),
                    kErrConflict);
  // Adjustments are not limited to one, so both are accepted beside the main link.
  InsertRentalBookingCharge(ctx_, db(), Link(booking, adj1.id, "adjustment", 2));
  InsertRentalBookingCharge(ctx_, db(), Link(booking, adj2.id, "adjustment", 3));

  // The cancelled main charge steps aside as "replaced"; a new main link is then accepted.
  SetChargeColumns(main, "payment_status = 'cancelled'");
  // This has to come before the next insert: while the old link is still "main", the new one would
  // be refused as a conflict.
  SetRentalBookingChargeKind(ctx_, db(), marina_, booking, main.id, "replaced");
  InsertRentalBookingCharge(ctx_, db(), Link(booking, second.id, "main", 4));
  // The new id is well formed, so the statement runs and finds no link. The call after it uses a
  // real pair under the wrong marina and must look the same to the caller.
  EXPECT_CHARGE_ERR(SetRentalBookingChargeKind(ctx_, db(), marina_, booking, NewID(), "replaced"),
                    kErrNotFound);
  EXPECT_CHARGE_ERR(SetRentalBookingChargeKind(ctx_, db(), other_, booking, main.id, "replaced"),
                    kErrNotFound);
  // Turning a link into a second main is the database's error, not a conflict.
  try {
    // At this point the second charge holds the main link, so the adjustment cannot take that role
    // too.
    SetRentalBookingChargeKind(ctx_, db(), marina_, booking, adj1.id, "main");
    ADD_FAILURE() << "a second main link was accepted";
  } catch (const Error& e) {
    EXPECT_FALSE(errors::Is(e, kErrConflict));
    EXPECT_TRUE(IsUniqueViolation(e));
  }

  auto linked = RentalChargesOf(ctx_, db(), marina_, booking);
  // The links were made at offsets 1, 2, 3 and 4, so the old main charge is first and the new one
  // last. Changing a link's kind does not move it.
  ASSERT_EQ(linked.size(), 4u);
  EXPECT_EQ(linked[0].id, main.id);
  EXPECT_EQ(linked[0].link_kind, "replaced");
  EXPECT_EQ(linked[0].payment_status, "cancelled");
  EXPECT_EQ(linked[3].id, second.id);
  EXPECT_EQ(linked[3].link_kind, "main");
  // The cast drops the link kind, so the charge read through the join can be compared with the
  // same charge read directly.
  EXPECT_EQ(static_cast<const Charge&>(linked[3]), GetCharge(ctx_, db(), marina_, second.id));
  EXPECT_TRUE(RentalChargesOf(ctx_, db(), other_, booking).empty());
  EXPECT_TRUE(RentalChargesOf(ctx_, db(), marina_, "nope").empty());

  // A linked booking cannot go while its links stay.
  EXPECT_THROW(db().Exec(ctx_, "DELETE FROM rental_bookings WHERE id = ?", {booking}), Error);
}

// Two check-outs of one booking linking their main charge at once: one wins, the other meets
// the unique index as a conflict.
TEST_P(RentalChargesTest, ConcurrentCheckoutsLinkOneMainCharge) {
  std::string booking = AddGridBooking("confirmed");
  Charge a = AddCharge(), b = AddCharge();
  std::atomic<int> ok{0}, conflicts{0};
  // Success is counted once the transaction has returned. An Error that is not a conflict is
  // counted nowhere, so it shows as a missing count below.
  auto checkout = [&](const Charge& c) {
    try {
      db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
        InsertRentalBookingCharge(ctx, tx, Link(booking, c.id, "main"));
      });
      ++ok;
    } catch (const Error& e) {
      if (errors::Is(e, kErrConflict)) ++conflicts;
    }
  };
  std::thread t1([&] { checkout(a); });
  std::thread t2([&] { checkout(b); });
  // Both threads use locals of this test by reference, so they must be joined before the counters
  // are read or the test returns.
  t1.join();
  t2.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(conflicts.load(), 1);
  // The loser's transaction left no link behind.
  EXPECT_EQ(RentalChargesOf(ctx_, db(), marina_, booking).size(), 1u);
}

TEST_P(RentalChargesTest, DamagesCoverVersionAndPhotos) {
  std::string booking = AddGridBooking("checked_out");
  // What is obtained for a damage never exceeds its estimate.
  struct Case {
    int64_t retained, charged;
    bool ok;
  };
  // With an estimate of 5000, 3000 + 2500 = 5500 is refused although each amount alone would fit,
  // 2500 + 2500 meets the estimate exactly and passes, and 5001 is one cent over. The check is on
  // the sum.
  for (const Case& c : {Case{3000, 2500, false}, Case{2500, 2500, true}, Case{0, 5001, false}}) {
    RentalDamage d = NewDamage(booking);
    d.status = "charged";
    d.retained_cents = c.retained;
    d.charged_cents = c.charged;
    if (c.ok) {
      // This damage stays stored and is one of the two counted for the booking further down.
      InsertRentalDamage(ctx_, db(), d);
    } else {
      EXPECT_THROW(InsertRentalDamage(ctx_, db(), d), Error) << c.retained << "+" << c.charged;
    }
  }
  RentalDamage empty = NewDamage(booking);
  empty.description = "";
  EXPECT_THROW(InsertRentalDamage(ctx_, db(), empty), Error);

  RentalDamage d = NewDamage(booking);
  InsertRentalDamage(ctx_, db(), d);
  EXPECT_EQ(GetRentalDamage(ctx_, db(), marina_, d.id), d);
  EXPECT_CHARGE_ERR(GetRentalDamage(ctx_, db(), other_, d.id), kErrNotFound);
  CountingRunner counting(db());
  // Dropping the first character makes the id malformed, so the call must fail before any
  // statement is sent.
  EXPECT_CHARGE_ERR(GetRentalDamage(ctx_, counting, marina_, d.id.substr(1)), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  // The accepted case from the table and d; the refused damages left no rows.
  EXPECT_EQ(RentalDamagesOf(ctx_, db(), marina_, booking).size(), 2u);

  // Keeps the copy at version 1, to be written after the row has moved on to 2.
  RentalDamage stale = d;
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    // The order a caller should follow: lock, change the locked copy, then update with the version
    // that was read under the lock.
    RentalDamage locked = LockRentalDamage(ctx, tx, marina_, d.id);
    locked.status = "waived";
    locked.waive_reason = "usura";
    UpdateRentalDamage(ctx, tx, marina_, locked, now_ + std::chrono::minutes(1));
    EXPECT_EQ(locked.version, 2);
    // Takes over the struct as the update left it, with version 2 and the new time, so the read
    // after the commit checks those values too.
    d = locked;
  });
  EXPECT_EQ(GetRentalDamage(ctx_, db(), marina_, d.id), d);
  // The row is at version 2, so the copy at 1 matches nothing. Its version must stay 1 after the
  // failure.
  EXPECT_CHARGE_ERR(UpdateRentalDamage(ctx_, db(), marina_, stale, now_), kErrNotFound);
  EXPECT_EQ(stale.version, 1);

  // Deleting a damage removes its photo rows; the stored file stays.
  std::string handover = NewID(), file = AddGridFile();
  db().Exec(ctx_,
            "INSERT INTO rental_handovers (id, marina_id, booking_id, phase, created_at, "
            "updated_at) VALUES (?, ?, ?, 'checkin', ?, ?)",
            {handover, marina_.ID(), booking, now_, now_});
  db().Exec(ctx_,
            "INSERT INTO rental_handover_files (id, marina_id, handover_id, damage_id, kind, "
            "file_id, created_at) VALUES (?, ?, ?, ?, 'damage', ?, ?)",
            {NewID(), marina_.ID(), handover, d.id, file, now_});
  DeleteRentalDamage(ctx_, db(), marina_, d.id);
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_handover_files"), 0);
  // The photo row pointed at this file, yet deleting the damage must not take the stored file with
  // it.
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM stored_files WHERE id = ?", {file}), 1);
  // The first delete removed the row, so a repeat is reported and does not pass silently.
  EXPECT_CHARGE_ERR(DeleteRentalDamage(ctx_, db(), marina_, d.id), kErrNotFound);
}

VORLO_STORE_SUITE(RentalChargesTest);

}  // namespace
}  // namespace vorlo::store
