/*
 * Runs slot allocation against a real database, covering hold and buffer rows, repeated
 * allocation, conflicts, rollback and expired holds. The fixture stores one unit, one skipper and
 * one hourly formula, and its helpers store bookings and blocks. Each Allocate or Block call runs
 * in a transaction of its own, and Outcome turns the result into a short text. The tests then read
 * the slot tables back to see what stayed, passing the current time explicitly so that holds
 * expire without waiting.
 */
#include "domain/rental/reservation/allocate.h"

#include <gtest/gtest.h>

#include <chrono>

#include "domain/event/testing_test.h"
#include "store/rental_fleet.h"

namespace vorlo::rental::reservation {
namespace {

using calendar::Date;

// The tests share one date, unit and skipper inside a test, so the order of their allocations
// decides who conflicts with whom.
class RentalAllocationTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // Has to come first: the inserts below use the context, database, marina and time inherited
    // from the base fixture.
    DBTest::SetUp();
    unit_ = AddUnit("RIB-1");
    skipper_ = store::NewID();
    store::RentalSkipper s;
    s.id = skipper_;
    s.name = "Marco";
    s.created_at = s.updated_at = now_;
    store::InsertRentalSkipper(ctx_, db(), marina_, s);
    store::RentalFormula f;
    f.id = store::NewID();
    f.code = "ORA";
    f.name = store::JSON(R"({"it":"Ora"})");
    f.kind = "hourly";
    f.min_slots = 1;
    f.min_days = 1;
    f.max_days = 30;
    f.skipper = "optional";
    f.fuel = "included";
    f.grace_minutes = 15;
    f.late_step_minutes = 30;
    f.categories = store::JSON("[]");
    f.created_at = f.updated_at = now_;
    store::InsertRentalFormula(ctx_, db(), marina_, f);
    formula_ = f.id;
  }

  // Stores the vessel, revenue class and item before the unit, because the later rows carry their
  // ids. The class and item codes are built from the unit's code, so each call in a test needs a
  // different one.
  std::string AddUnit(std::string code) {
    std::string vessel = store::NewID(), rc = store::NewID(), item = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
              "VALUES (?, ?, 'V', 600, 250, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\":\"N\"}', ?, ?)",
              {rc, marina_.ID(), "R" + code, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, '{\"it\":\"I\"}', "
              "'service', 'hour', 2200, ?, ?, ?)",
              {item, marina_.ID(), "I" + code, rc, now_, now_});
    store::RentalUnit u;
    u.id = store::NewID();
    u.vessel_id = vessel;
    u.code = code;
    u.category = "rib";
    u.seats = 6;
    u.licence = "never";
    u.fuel_type = "electric";
    u.status = "available";
    u.item_id = item;
    u.ownership = "marina";
    u.created_at = u.updated_at = now_;
    store::InsertRentalUnit(ctx_, db(), marina_, u);
    return u.id;
  }

  // A booking of the unit (and the skipper when asked) over the range, held until `expires` or
  // confirmed when that is zero; stored, not allocated.
  store::RentalBooking Booking(Date from, int64_t start, Date to, int64_t end, Time expires,
                               bool with_skipper) {
    store::RentalBooking b;
    b.id = store::NewID();
    // Gives every booking of a test a number of its own.
    b.number = ++number_;
    b.year = 2025;
    b.unit_id = unit_;
    b.formula_id = formula_;
    if (with_skipper) b.skipper_id = skipper_;
    b.starts_on = from;
    b.start_slot = start;
    b.ends_on = to;
    b.end_slot = end;
    b.status = IsZero(expires) ? "confirmed" : "held";
    b.hold_expires_at = expires;
    b.channel = "desk";
    b.created_at = b.updated_at = now_;
    store::InsertRentalBooking(ctx_, db(), marina_, b);
    // The caller gets a copy. Changing it alters what AllocateTx sees but not the stored row,
    // which several tests use.
    return b;
  }

  // "" when the allocation went in; else the conflict as "target date slots|bookings|blocks".
  std::string Allocate(const store::RentalBooking& b, int64_t buffer, Time now) {
    return Outcome([&](store::Tx& tx) { AllocateTx(ctx_, tx, marina_, b, buffer, now); });
  }

  // The block and its slots go in within one transaction, so a conflict undoes the block row too.
  std::string Block(store::RentalBlock& k, Time now) {
    return Outcome([&](store::Tx& tx) {
      store::InsertRentalBlock(ctx_, tx, marina_, k);
      InsertBlockTx(ctx_, tx, marina_, k, now);
    });
  }

  // Runs fn in a transaction and describes how it ended. A booking of slots 24 to 26 that meets
  // the first booking's buffer gives "unit 2025-07-01 24|first |0": target, date, slots, booking
  // owners, then the number of blocks.
  template <class F>
  std::string Outcome(F&& fn) {
    try {
      db().RunInTx(ctx_, [&](const Context&, store::Tx& tx) { fn(tx); });
      return "";
    } catch (const Error& e) {
      const SlotConflict* c = errors::As<SlotConflict>(e);
      // Errors without a conflict payload, such as the empty-range one, come back as their plain
      // message.
      if (c == nullptr) return e.what();
      std::string out = c->target + " " + c->date.String();
      for (int64_t s : c->slots) out += " " + std::to_string(s);
      out += "|";
      // Ids are random, so owners are shown by role. A test that names an owner "first" must set
      // first_ beforehand.
      for (const std::string& id : c->booking_ids) out += (id == first_ ? "first " : "other ");
      out += "|" + std::to_string(c->block_ids.size());
      // Also checks that the message agrees with the target, which the returned text alone would
      // not show.
      EXPECT_EQ(e.what(), std::string(c->target == "skipper" ? "rental reservation: skipper busy"
                                                             : "rental reservation: rental slot taken"));
      return out;
    }
  }

  std::vector<store::RentalSlotOwner> Owners(bool skipper, Date from, Date to) {
    return store::RentalSlotOwners(ctx_, db(), marina_, skipper, skipper ? skipper_ : unit_, from,
                                   to);
  }

  Date d_ = Date::FromCivil(2025, 7, 1);
  std::string unit_, skipper_, formula_, first_;
  int64_t number_ = 0;
};

TEST_P(RentalAllocationTest, HoldRowsBufferOverMidnightAndReallocation) {
  const Time expiry = now_ + std::chrono::minutes(30);
  // 46 and 47 are the last slots of the day, so a buffer of one falls on slot 0 of the next date.
  store::RentalBooking held = Booking(d_, 46, d_, 48, expiry, true);
  EXPECT_EQ(Allocate(held, 1, now_), "");
  std::vector<store::RentalSlotOwner> unit = Owners(false, d_, d_.AddDays(1));
  ASSERT_EQ(unit.size(), 3u);
  EXPECT_EQ(unit[0].kind, "hold");
  EXPECT_EQ(unit[1].kind, "hold");
  EXPECT_EQ(unit[2].kind, "buffer");
  EXPECT_EQ(unit[2].date, d_.AddDays(1));
  EXPECT_EQ(unit[2].slot, 0);
  // The buffer row carries the expiry as well, so it lapses together with the hold.
  for (const auto& o : unit) EXPECT_EQ(o.expires_at, store::UTC(expiry));
  std::vector<store::RentalSlotOwner> skipper = Owners(true, d_, d_.AddDays(1));
  // Two rows against the unit's three: the buffer is not claimed for the skipper.
  ASSERT_EQ(skipper.size(), 2u);
  EXPECT_EQ(skipper[1].slot, 47);

  // Confirmed, the same booking allocates again over its own rows: booked, without expiry.
  held.status = "confirmed";
  held.hold_expires_at = Time{};
  // The count stays at three because the old rows are deleted before the insert; otherwise the
  // booking would meet its own keys.
  EXPECT_EQ(Allocate(held, 1, now_), "");
  unit = Owners(false, d_, d_.AddDays(1));
  ASSERT_EQ(unit.size(), 3u);
  EXPECT_EQ(unit[0].kind, "booked");
  EXPECT_EQ(unit[2].kind, "buffer");
  EXPECT_TRUE(IsZero(unit[0].expires_at));

  // Empty range.
  store::RentalBooking empty = Booking(d_, 20, d_, 24, Time{}, false);
  // The booking is stored with a proper range and just the copy is narrowed to nothing. The buffer
  // of 1 shows that a buffer does not make an empty range valid.
  empty.end_slot = 20;
  EXPECT_EQ(Allocate(empty, 1, now_), "auth: invalid input (1 fields)");
}

TEST_P(RentalAllocationTest, ConflictsNameTheirOwnersAndRollBack) {
  // Takes slots 20 to 23, with slot 24 as buffer and the skipper for the first four.
  store::RentalBooking first = Booking(d_, 20, d_, 24, Time{}, true);
  first_ = first.id;
  ASSERT_EQ(Allocate(first, 1, now_), "");

  // Over the buffer of the first booking.
  EXPECT_EQ(Allocate(Booking(d_, 24, d_, 26, Time{}, false), 1, now_),
            "unit 2025-07-01 24|first |0");

  // The unit is free but the skipper is not: nothing of the unit stays.
  std::string other = AddUnit("RIB-2");
  store::RentalBooking busy = Booking(d_, 22, d_, 23, Time{}, true);
  // Slots 22 on the new unit are free, which leaves the skipper as the sole cause of the conflict.
  busy.unit_id = other;
  EXPECT_EQ(Allocate(busy, 1, now_), "skipper 2025-07-01 22|first |0");
  // The unit's rows are inserted before the skipper's, so finding none proves that the rollback
  // removed them.
  EXPECT_TRUE(store::RentalSlotOwners(ctx_, db(), marina_, false, other, d_, d_).empty());

  // A conflict over two dates: the first date and its slots, the owners of both dates.
  store::RentalBooking late = Booking(d_.AddDays(1), 2, d_.AddDays(1), 4, Time{}, false);
  // With no buffer this holds slots 2 and 3 of the second date. The next attempt runs from slot 22
  // to slot 3 of that date, so it meets this booking at slot 2 there; the slot is not listed, but
  // its owner is.
  ASSERT_EQ(Allocate(late, 0, now_), "");
  EXPECT_EQ(Allocate(Booking(d_, 22, d_.AddDays(1), 3, Time{}, false), 0, now_),
            "unit 2025-07-01 22 23 24|first other |0");  // 24 is the first one's buffer
}

TEST_P(RentalAllocationTest, ExpiredHoldsAreTakenOverAndBlocksConflict) {
  // One minute past the hold's expiry at 59 minutes, so the same hold is live at now_ and expired
  // at later.
  const Time later = now_ + std::chrono::hours(1);
  store::RentalBooking expired =
      Booking(d_, 20, d_, 24, now_ + std::chrono::minutes(59), true);
  ASSERT_EQ(Allocate(expired, 1, now_), "");

  store::RentalBooking taker = Booking(d_, 22, d_, 26, Time{}, false);
  // The overlap is slots 22 to 24, yet the whole hold is given up, including slots 20 and 21.
  EXPECT_EQ(Allocate(taker, 1, later), "");
  store::RentalBooking after = store::GetRentalBooking(ctx_, db(), marina_, expired.id);
  // The takeover leaves the status as it was; the lost slots show in the timestamp alone.
  EXPECT_EQ(after.status, "held");
  EXPECT_EQ(after.slots_lost_at, store::UTC(later));
  store::RentalSlotCounts left = store::CountRentalBookingSlots(ctx_, db(), marina_, expired.id);
  // The skipper's rows go too, although the new booking asked for no skipper.
  EXPECT_EQ(left.unit_rows + left.skipper_rows, 0);

  // A block over a confirmed booking conflicts; over an expired hold of the skipper it takes
  // the hold over.
  store::RentalBlock over{.id = store::NewID(), .unit_id = unit_, .from_on = d_, .from_slot = 24,
                          .to_on = d_, .to_slot = 30, .reason = "maintenance",
                          .created_at = now_, .updated_at = now_};
  // Compares the first 17 characters: the target, the date and the first digit of the first slot.
  // The block meets the second booking, which holds 24 and 25 and has 26 as buffer.
  EXPECT_EQ(Block(over, later).substr(0, 17), "unit 2025-07-01 2");
  store::RentalBooking skipped =
      Booking(d_.AddDays(2), 20, d_.AddDays(2), 24, now_ + std::chrono::minutes(5), true);
  // On a unit of its own, so that the skipper is what the block and the hold have in common.
  skipped.unit_id = AddUnit("RIB-3");
  // Booking has already stored the row with the shared unit; this brings it in line with the
  // changed copy.
  db().Exec(ctx_, "UPDATE rental_bookings SET unit_id = ? WHERE id = ?",
            {skipped.unit_id, skipped.id});
  // Allocated at now_, while the hold still has five minutes to run.
  ASSERT_EQ(Allocate(skipped, 0, now_), "");
  // With no unit set, InsertBlockTx writes to the skipper's table. Slots 0 to 48 cover the whole
  // day.
  store::RentalBlock day_off{.id = store::NewID(), .skipper_id = skipper_,
                             .from_on = d_.AddDays(2), .from_slot = 0, .to_on = d_.AddDays(2),
                             .to_slot = 48, .reason = "day_off",
                             .created_at = now_, .updated_at = now_};
  EXPECT_EQ(Block(day_off, later), "");
  // One row for each slot of the day, so the four slots of the hold now belong to the block.
  EXPECT_EQ(Owners(true, d_.AddDays(2), d_.AddDays(2)).size(), 48u);
}

VORLO_DB_SUITE(RentalAllocationTest);

}  // namespace
}  // namespace vorlo::rental::reservation
