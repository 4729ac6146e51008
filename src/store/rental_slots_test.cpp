// The rental slot grid: chunked inserts that skip taken slots, the switches of a booking's rows,
// early returns, expired holds reclaimed without waiting, blocks and the planner's rows.
#include "store/rental_slots.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "store/rental_grid_fixture_test.h"

namespace vorlo::store {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

class RentalSlotsTest : public RentalGridStoreTest {
 protected:
  // Renders a booking's unit rows in day and slot order as slot:kind, adding +exp while expires_at
  // is set, so one string comparison checks position, kind and expiry together. A hold at slot 20
  // with an expiry reads 20:hold+exp, and 20:booked once it is confirmed. The day is not in the
  // text, so rows of different days can only be told apart by their order.
  std::vector<std::string> GridKinds(std::string_view booking) {
    std::vector<std::string> out;
    db().QueryEach(
        ctx_,
        Statement("SELECT slot, kind, expires_at FROM rental_slots WHERE booking_id = ? "
                  "ORDER BY date, slot",
                  {booking}),
        [&](const Row& r) {
          out.push_back(fmt::format("{}:{}{}", r.Int(0), r.Text(1), r.IsNull(2) ? "" : "+exp"));
        });
    return out;
  }
};

TEST_P(RentalSlotsTest, InsertsInChunksAndSkipsTakenSlots) {
  std::string booking = AddGridBooking();
  // 1200 rows over 25 days: three statements (500, 500, 200).
  std::vector<RentalSlot> rows;
  for (int d = 0; d < 25; ++d) {
    auto day = GridRows(booking, GridDay(d), 0, 48);
    rows.insert(rows.end(), day.begin(), day.end());
  }
  CountingRunner counting(db());
  // The return value counts rows actually inserted, not rows offered. Here no slot is taken, so
  // both are 1200; the cases below depend on the difference.
  EXPECT_EQ(InsertRentalSlots(ctx_, counting, marina_, rows), 1200);
  // The statement count pins the batching: a look-up for each row or each chunk would push it
  // above three.
  EXPECT_EQ(counting.statements, 3);

  // A block holding one slot and a duplicate in the list: both skipped, the rest goes in, and
  // the transaction stays usable for the owner look-up.
  RentalBlock block = NewGridBlock(unit_, "", GridDay(30), 21, GridDay(30), 22, "maintenance");
  // Storing the block does not take its slots. That is why the single grid row below still goes in
  // and returns 1.
  InsertRentalBlock(ctx_, db(), marina_, block);
  // A row has one owner, so it is built with an empty booking and given the block's id instead.
  RentalSlot blocked = GridRows("", GridDay(30), 21, 22, "block")[0];
  blocked.block_id = block.id;
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, {blocked}), 1);
  std::string other = AddGridBooking("confirmed", GridDay(30));
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    // The end slot is exclusive, so this asks for 20, 21, 22 and 23, and the next line adds 20
    // again. Of the five rows, 21 belongs to the block and one 20 is the repeat, which leaves 3
    // inserted.
    auto wanted = GridRows(other, GridDay(30), 20, 24);
    wanted.push_back(wanted.front());
    EXPECT_EQ(InsertRentalSlots(ctx, tx, marina_, wanted), 3);
    auto owners = RentalSlotOwners(ctx, tx, marina_, false, unit_, GridDay(30), GridDay(30));
    // Four owners for slots 20 to 23: the three rows just written and the block's. They come in
    // slot order, so index 1 is slot 21, the block's, with no booking on it.
    ASSERT_EQ(owners.size(), 4u);
    EXPECT_EQ(owners[1].block_id, block.id);
    EXPECT_EQ(owners[1].booking_id, "");
    EXPECT_EQ(owners[0].booking_id, other);
  });
}

TEST_P(RentalSlotsTest, ChecksOfTheSlotRows) {
  std::string held = AddGridBooking("held");
  Time exp = now_ + hours(1);
  // A hold row must carry an expiry; without one it could never be recognised as expired.
  EXPECT_THROW(InsertRentalSlots(ctx_, db(), marina_, GridRows(held, GridDay(0), 20, 21, "hold")),
               Error);
  // A buffer row may carry an expiry, because the buffer of a held booking lapses together with
  // the hold.
  EXPECT_EQ(
      InsertRentalSlots(ctx_, db(), marina_, GridRows(held, GridDay(0), 30, 31, "buffer", exp)), 1);
  // The buffer kind exists for units only. The skipper grid refuses it.
  EXPECT_THROW(InsertRentalSkipperSlots(ctx_, db(), marina_,
                                        GridSkipperRows(held, GridDay(0), 20, 21, "buffer")),
               Error);
  // Slots run from 0 to 47, so 48 is the first value out of range. The next day's first slot is
  // written as slot 0 of that day.
  EXPECT_THROW(InsertRentalSlots(ctx_, db(), marina_, GridRows(held, GridDay(0), 48, 49)), Error);
  // A row may not point at a booking of another marina.
  RentalSlot foreign = GridRows(held, GridDay(0), 10, 11)[0];
  foreign.booking_id = NewID();
  EXPECT_THROW(InsertRentalSlots(ctx_, db(), marina_, {foreign}), Error);
}

TEST_P(RentalSlotsTest, ConfirmExtendTruncateAndCount) {
  std::string b = AddGridBooking("held");
  Time exp = now_ + hours(1);
  // Slots 20 to 29 are the hold and slot 30 is the buffer, which makes 11 unit rows. The skipper
  // gets the 10 hold slots alone, since that grid has no buffer.
  auto rows = GridRows(b, GridDay(0), 20, 30, "hold", exp);
  auto buffer = GridRows(b, GridDay(0), 30, 31, "buffer", exp);
  rows.insert(rows.end(), buffer.begin(), buffer.end());
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, rows), 11);
  ASSERT_EQ(InsertRentalSkipperSlots(ctx_, db(), marina_,
                                     GridSkipperRows(b, GridDay(0), 20, 30, "hold", exp)),
            10);
  EXPECT_EQ(CountRentalBookingSlots(ctx_, db(), marina_, b).unit_rows, 11);
  EXPECT_EQ(CountRentalBookingSlots(ctx_, db(), marina_, b).skipper_rows, 10);

  Time later = now_ + hours(3);
  // The new expiry must reach the buffer row as well as the hold rows, hence 11 matches below and
  // not 10.
  SetRentalBookingSlotsExpiry(ctx_, db(), marina_, b, later);
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_slots WHERE booking_id = ? AND expires_at = ?",
                      {b, later}),
            11);
  // Confirming turns hold rows into booked ones and clears the expiry in both grids, while the
  // buffer keeps its kind. The missing +exp in the two strings below proves the clearing for the
  // first and last rows.
  SetRentalBookingSlotsBooked(ctx_, db(), marina_, b);
  EXPECT_EQ(GridKinds(b).front(), "20:booked");
  EXPECT_EQ(GridKinds(b).back(), "30:buffer");
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_skipper_slots WHERE booking_id = ? AND "
                      "kind = 'booked' AND expires_at IS NULL",
                      {b}),
            10);
  // A confirmed booking has no expiry left to move.
  SetRentalBookingSlotsExpiry(ctx_, db(), marina_, b, later);
  // This counts the whole table without a booking filter, so a row of any kind that had regained
  // an expiry would show up.
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_slots WHERE expires_at IS NOT NULL"), 0);

  // Back at slot 24 with one buffer slot: 20..23 stay, 24 is the buffer, 25..30 go; the
  // skipper is free from 24. A position at slot 0 of the next day touches nothing.
  TruncateRentalBookingSlots(ctx_, db(), marina_, b, {GridDay(1), 0}, {GridDay(1), 1});
  EXPECT_EQ(CountRentalBookingSlots(ctx_, db(), marina_, b).unit_rows, 11);
  // The first position is the new end of the booking and the second the end of its buffer. Slot 24
  // was booked and has to change kind, while the old buffer at 30 has to go; keeping rows by kind
  // alone would get both wrong.
  TruncateRentalBookingSlots(ctx_, db(), marina_, b, {GridDay(0), 24}, {GridDay(0), 25});
  EXPECT_EQ(GridKinds(b), (std::vector<std::string>{"20:booked", "21:booked", "22:booked",
                                                    "23:booked", "24:buffer"}));
  EXPECT_EQ(CountRentalBookingSlots(ctx_, db(), marina_, b).skipper_rows, 4);

  // One malformed id in the list must not stop the valid one from being deleted, and the delete
  // has to clear both grids.
  DeleteRentalBookingSlots(ctx_, db(), marina_, {b, "not-an-id"});
  EXPECT_EQ(CountRentalBookingSlots(ctx_, db(), marina_, b).unit_rows, 0);
  EXPECT_EQ(CountRentalBookingSlots(ctx_, db(), marina_, b).skipper_rows, 0);
}

TEST_P(RentalSlotsTest, ExpiredHoldsAreFoundAndLocked) {
  std::string expired = AddGridBooking("held", GridDay(0), GridDay(0), now_ - minutes(5));
  // An expiry equal to the current time is the boundary case: the hold counts as expired only once
  // its expiry lies before now, so this booking must stay out of both results below.
  std::string at_now = AddGridBooking("held", GridDay(0), GridDay(0), now_);
  std::string mine = AddGridBooking("held", GridDay(1), GridDay(1), now_ - minutes(5));
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_,
                              GridRows(expired, GridDay(0), 20, 22, "hold", now_ - minutes(5))),
            2);
  ASSERT_EQ(
      InsertRentalSlots(ctx_, db(), marina_, GridRows(at_now, GridDay(0), 30, 32, "hold", now_)),
      2);
  // This booking has rows in the skipper grid only. It is found only if the search covers the
  // skipper as well as the unit.
  ASSERT_EQ(
      InsertRentalSkipperSlots(ctx_, db(), marina_,
                               GridSkipperRows(mine, GridDay(1), 0, 2, "hold", now_ - minutes(5))),
      2);
  HoldOwnerQuery q{unit_, skipper_, GridDay(0), GridDay(1), now_, ""};
  EXPECT_EQ(ExpiredRentalHoldOwners(ctx_, db(), marina_, q),
            (std::vector<std::string>{expired, mine}));
  // The excluded id lets a booking search for expired holds in its way without finding itself.
  q.exclude_id = mine;
  EXPECT_EQ(ExpiredRentalHoldOwners(ctx_, db(), marina_, q), std::vector<std::string>{expired});
  EXPECT_TRUE(ExpiredRentalHoldOwners(ctx_, db(), other_, q).empty());

  CountingRunner counting(db());
  // An empty list must return before any statement is sent, which the counter confirms.
  EXPECT_TRUE(LockExpiredRentalHolds(ctx_, counting, marina_, {}, now_).empty());
  EXPECT_EQ(counting.statements, 0);
  // A hold confirmed after its rows were read is left out.
  SetGridBooking(mine, "status = 'confirmed', hold_expires_at = ?", Value());
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    // Locking checks the bookings again instead of trusting the ids passed in. Of the three, one
    // is now confirmed and one expires exactly at now, so a single id comes back. Callers must go
    // on with the returned ids, not with the list they sent.
    EXPECT_EQ(LockExpiredRentalHolds(ctx, tx, marina_, {mine, at_now, expired}, now_),
              std::vector<std::string>{expired});
  });
}

// Two allocations reclaiming one expired hold: the first locks it, the second neither gets it
// nor waits for the first to finish (on SQLite the second write transaction starts only after
// the first, which has cancelled the hold by then).
TEST_P(RentalSlotsTest, ExpiredHoldIsReclaimedOnceWithoutWaiting) {
  std::string hold = AddGridBooking("held", GridDay(0), GridDay(0), now_ - minutes(1));
  std::mutex mu;
  std::condition_variable cv;
  // Both flags are read and written under mu. The two result vectors need no lock: each is written
  // by one thread and read only after the joins.
  bool locked = false, second_done = false;
  std::vector<std::string> first, second;
  std::thread a([&] {
    db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
      first = LockExpiredRentalHolds(ctx, tx, marina_, {hold}, now_);
      {
        std::lock_guard<std::mutex> l(mu);
        locked = true;
      }
      cv.notify_all();
      // On PostgreSQL the first transaction stays open until the second has finished, which proves
      // that the second returned while the row was still locked. On SQLite this wait would block
      // the second transaction from starting at all, so it is skipped there.
      if (pg()) {
        std::unique_lock<std::mutex> l(mu);
        // The time limit turns a second allocation stuck on the lock into a failed expectation.
        // After it the first transaction goes on and commits, so the test still ends.
        EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return second_done; }))
            << "the second allocation waited for the lock";
      }
      // On SQLite this update is what makes the second result empty, because the second
      // transaction then reads a cancelled booking. On PostgreSQL the result is empty because the
      // locked row is passed over.
      tx.Exec(ctx,
              "UPDATE rental_bookings SET status = 'cancelled', hold_expires_at = NULL "
              "WHERE id = ?",
              {hold});
    });
  });
  std::thread b([&] {
    {
      std::unique_lock<std::mutex> l(mu);
      // The predicate covers the case where the first thread has notified before this one starts
      // to wait.
      cv.wait(l, [&] { return locked; });
    }
    // The transaction has to end before second_done is set, so that the flag stands for a finished
    // allocation and not merely a started one.
    db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
      second = LockExpiredRentalHolds(ctx, tx, marina_, {hold}, now_);
    });
    {
      std::lock_guard<std::mutex> l(mu);
      second_done = true;
    }
    cv.notify_all();
  });
  a.join();
  b.join();
  EXPECT_EQ(first, std::vector<std::string>{hold});
  EXPECT_TRUE(second.empty());
}

// Two allocations of overlapping slots at once: the slot keys let the second take only what
// is left, and it sees the shortfall in its count.
TEST_P(RentalSlotsTest, OverlappingAllocationsTakeEachSlotOnce) {
  std::string b1 = AddGridBooking(), b2 = AddGridBooking();
  // What each allocation's committed attempt inserted (a retried attempt starts over).
  RentalSlotCounts got1, got2;
  // Both counts are assigned, not added to, so when RunInTx runs the body again the numbers of the
  // abandoned attempt are overwritten.
  auto allocate = [&](const std::string& booking, int64_t from, RentalSlotCounts& got) {
    db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
      got.unit_rows =
          InsertRentalSlots(ctx, tx, marina_, GridRows(booking, GridDay(2), from, from + 10));
      got.skipper_rows = InsertRentalSkipperSlots(
          ctx, tx, marina_, GridSkipperRows(booking, GridDay(2), from, from + 10));
    });
  };
  // The first asks for slots 10 to 19 and the second for 15 to 24, so they compete for 15 to 19.
  std::thread t1([&] { allocate(b1, 10, got1); });
  std::thread t2([&] { allocate(b2, 15, got2); });
  t1.join();
  t2.join();
  // Together the two ranges cover slots 10 to 24, which is 15 slots out of 20 requests.
  EXPECT_EQ(got1.unit_rows + got2.unit_rows, 15);
  EXPECT_EQ(got1.skipper_rows + got2.skipper_rows, 15);
  // The shared slots must all fall to one side: 10 and 5 in either order. A split such as 8 and 7
  // would also add up to 15, which is why the smaller count is checked too.
  EXPECT_EQ(std::min(got1.unit_rows, got2.unit_rows), 5) << "the second saw its shortfall";
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_slots WHERE date = ?", {GridDay(2)}), 15);
  EXPECT_EQ(CountRentalBookingSlots(ctx_, db(), marina_, b1).unit_rows, got1.unit_rows);
}

TEST_P(RentalSlotsTest, BlocksAreVersionedAndListedByDays) {
  // The block runs from slot 40 of day 3 to slot 4 of day 5, so it spans a whole day in between.
  // The listing checks below depend on those days.
  RentalBlock b = NewGridBlock(unit_, "", GridDay(3), 40, GridDay(5), 4, "maintenance");
  b.note = "tagliando";
  b.created_by_user_id = user_id_;
  InsertRentalBlock(ctx_, db(), marina_, b);
  EXPECT_EQ(b.version, 1);
  // Insertion fills in the caller's object, so comparing it with the stored block covers every
  // field the comparison looks at, the version included.
  EXPECT_EQ(GetRentalBlock(ctx_, db(), marina_, b.id), b);
  EXPECT_CHARGE_ERR(GetRentalBlock(ctx_, db(), other_, b.id), kErrNotFound);

  // Both targets, no target and an inverted range are refused.
  for (auto [unit, skipper, to_on, to_slot] :
       {std::tuple{unit_, skipper_, GridDay(5), 4},
        std::tuple{std::string(), std::string(), GridDay(5), 4},
        std::tuple{unit_, std::string(), GridDay(3), 40}}) {
    // Each case starts from the valid block and changes only what is to be refused. The fresh id
    // keeps a duplicate key from being the reason for the error. In the third case the end equals
    // the start, so an empty range is refused too.
    RentalBlock bad = b;
    bad.id = NewID();
    bad.unit_id = unit;
    bad.skipper_id = skipper;
    bad.to_on = to_on;
    bad.to_slot = to_slot;
    EXPECT_THROW(InsertRentalBlock(ctx_, db(), marina_, bad), Error) << to_slot;
  }

  // A block is listed when its days touch the window, both ends included: day 5 is its last day
  // and matches, while a window starting on day 6 misses it.
  EXPECT_EQ(ListRentalBlocks(ctx_, db(), marina_, GridDay(5), GridDay(9), "", "").size(), 1u);
  EXPECT_EQ(ListRentalBlocks(ctx_, db(), marina_, GridDay(6), GridDay(9), "", "").size(), 0u);
  // Empty dates leave the window open on both sides, and an empty id means no filter on that
  // resource.
  EXPECT_EQ(ListRentalBlocks(ctx_, db(), marina_, {}, {}, unit_, "").size(), 1u);
  EXPECT_EQ(ListRentalBlocks(ctx_, db(), marina_, {}, {}, "", skipper_).size(), 0u);
  // A malformed id gives an empty list, not an error.
  EXPECT_TRUE(ListRentalBlocks(ctx_, db(), marina_, {}, {}, "bad", "").empty());

  b.note = "cambio olio";
  // The expected version is the argument 1, and success writes the new version 2 into b. The later
  // call with 1 is therefore stale although b itself is up to date.
  UpdateRentalBlock(ctx_, db(), marina_, b, 1, now_ + minutes(1));
  EXPECT_EQ(b.version, 2);
  EXPECT_EQ(GetRentalBlock(ctx_, db(), marina_, b.id).note, "cambio olio");
  EXPECT_CHARGE_ERR(UpdateRentalBlock(ctx_, db(), marina_, b, 1, now_), kErrVersionMismatch);
  RentalBlock ghost = b;
  ghost.id = NewID();
  // A missing block and an outdated version must be reported differently, even though an update
  // matches no row in either case.
  EXPECT_CHARGE_ERR(UpdateRentalBlock(ctx_, db(), marina_, ghost, 1, now_), kErrNotFound);

  RentalSlot row = GridRows("", GridDay(4), 0, 1, "block")[0];
  row.block_id = b.id;
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, {row}), 1);
  // A stale delete fails, and its rollback brings the block's rows back.
  EXPECT_CHARGE_ERR(
      db().RunInTx(
          ctx_, [&](const Context& ctx, Tx& tx) { DeleteRentalBlock(ctx, tx, marina_, b.id, 1); }),
      kErrVersionMismatch);
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_slots WHERE block_id = ?", {b.id}), 1);
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    LockRentalBlock(ctx, tx, marina_, b.id);
    // With the current version the delete takes the block and its grid rows together, so the grid
    // is empty afterwards.
    DeleteRentalBlock(ctx, tx, marina_, b.id, 2);
  });
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_slots"), 0);
  EXPECT_CHARGE_ERR(DeleteRentalBlock(ctx_, db(), marina_, b.id, 2), kErrNotFound);
}

TEST_P(RentalSlotsTest, WindowRowsCarryBookingAndBlock) {
  std::string b = AddGridBooking("confirmed");
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, GridRows(b, GridDay(0), 20, 22)), 2);
  ASSERT_EQ(InsertRentalSkipperSlots(ctx_, db(), marina_, GridSkipperRows(b, GridDay(0), 20, 21)),
            1);
  RentalBlock k = NewGridBlock(unit_, "", GridDay(1), 0, GridDay(1), 1, "closure");
  InsertRentalBlock(ctx_, db(), marina_, k);
  RentalSlot kr = GridRows("", GridDay(1), 0, 1, "block")[0];
  kr.block_id = k.id;
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, {kr}), 1);

  // The flag selects the grid: false reads unit rows, true reads skipper rows. Both window days
  // are included.
  auto rows = ListRentalWindowRows(ctx_, db(), marina_, false, GridDay(0), GridDay(1));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].resource_id, unit_);
  EXPECT_EQ(rows[0].status, "confirmed");
  EXPECT_EQ(rows[0].number, 1);
  EXPECT_EQ(rows[0].year, 2026);
  EXPECT_EQ(rows[0].reason, "");
  // Rows come by day and slot, so the block on day 1 follows the two booking rows of day 0. It
  // carries a reason but no booking number, just as the booking rows have an empty reason.
  EXPECT_EQ(rows[2].block_id, k.id);
  EXPECT_EQ(rows[2].reason, "closure");
  EXPECT_EQ(rows[2].number, 0);
  EXPECT_EQ(ListRentalWindowRows(ctx_, db(), marina_, true, GridDay(0), GridDay(0)).size(), 1u);
  EXPECT_TRUE(ListRentalWindowRows(ctx_, db(), marina_, false, GridDay(2), GridDay(9)).empty());
  EXPECT_TRUE(ListRentalWindowRows(ctx_, db(), other_, false, GridDay(0), GridDay(9)).empty());

  // A held booking between the first one's days and after them: each row carries its own
  // booking, read once for the window however many slots and bookings it holds.
  std::string held = AddGridBooking("held", GridDay(0), GridDay(2));
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, GridRows(held, GridDay(0), 30, 31)), 1);
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, GridRows(held, GridDay(2), 0, 2)), 2);
  CountingRunner counting(db());
  rows = ListRentalWindowRows(ctx_, counting, marina_, false, GridDay(0), GridDay(2));
  // Three statements serve six rows, two bookings and a block. A look-up for each row would exceed
  // that.
  EXPECT_EQ(counting.statements, 3);
  struct Want {
    std::string booking;
    std::string status;
    int64_t number;
    std::string reason;
  };
  // In order: day 0 slots 20 and 21, day 0 slot 30 of the held booking, the block on day 1, then
  // day 2 slots 0 and 1. The held booking appears on both sides of the block, so carrying details
  // over from the previous row would fail here.
  const std::vector<Want> want = {{b, "confirmed", 1, ""},    {b, "confirmed", 1, ""},
                                  {held, "held", 2, ""},      {"", "", 0, "closure"},
                                  {held, "held", 2, ""},      {held, "held", 2, ""}};
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::tie(rows[i].booking_id, rows[i].status, rows[i].number, rows[i].reason),
              std::tie(want[i].booking, want[i].status, want[i].number, want[i].reason))
        << i;
  }
  EXPECT_EQ(rows[5].date, GridDay(2));
  EXPECT_EQ(rows[5].slot, 1);
}

// The cases are parameterised and run only through an instantiation of the suite.
VORLO_STORE_SUITE(RentalSlotsTest);

}  // namespace
}  // namespace vorlo::store
