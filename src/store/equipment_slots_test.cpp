/*
 * Runs the booking and slot functions against a real database and checks what the keys, the
 * versions and the marina scope refuse. BookWindow repeats the full booking sequence, and most
 * tests build on it, while others call the slot functions directly to provoke a collision. Tests
 * that expect a collision halfway through that sequence run it in a transaction, so that its
 * earlier writes disappear too. CountingRunner shows that malformed or empty input is answered
 * without a statement.
 */
#include "store/equipment_slots.h"

#include <atomic>
#include <numeric>
#include <thread>

#include "store/db/errors.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

// Each test starts with one machine and one vessel in marina_; other_ serves as the marina that
// must not see them.
class EquipmentSlotsStoreTest : public YardWorkStoreTest {
 protected:
  void SetUp() override {
    YardWorkStoreTest::SetUp();
    machine_ = AddEquipment(marina_, "TL1");
    vessel_ = AddVessel(marina_, "Libeccio");
  }

  // Gives a request that the database accepts as it is: no machine, date or window, and a vessel
  // unless the purpose is "other", because a haul-out without one is refused.
  EquipmentBooking NewBooking(std::string_view purpose = "haul_out") {
    EquipmentBooking b;
    b.id = NewID();
    b.purpose = purpose;
    if (purpose != "other") b.vessel_id = vessel_;
    b.created_at = now_;
    b.updated_at = now_;
    return b;
  }

  // A request inserted, then booked on the machine in [from, to) as the lifting service does.
  EquipmentBooking BookWindow(const Context& cx, Runner& runner, const std::string& machine,
                              calendar::Date date, int64_t from, int64_t to,
                              const std::string& operator_id = {}) {
    // The insert sets the version to 1, which the update at the end then expects, so a returned
    // booking is at version 2. Called with db() the steps share no transaction, and a collision
    // would leave the request behind.
    EquipmentBooking b = NewBooking();
    InsertEquipmentBooking(cx, runner, marina_, b);
    LockEquipment(cx, runner, marina_, machine);
    // `to` must not be below `from`, or the cast would yield a huge size. From 28 to 32 gives the
    // slots 28, 29, 30 and 31.
    std::vector<int64_t> slots(static_cast<size_t>(to - from));
    std::iota(slots.begin(), slots.end(), from);
    // A new booking holds no slots yet; the call is here to keep the order of steps used when an
    // existing window is changed.
    DeleteBookingSlots(cx, runner, marina_, b.id);
    InsertEquipmentSlots(cx, runner, marina_, b.id, machine, date, slots);
    InsertOperatorSlots(cx, runner, marina_, b.id, operator_id, date, slots);
    b.equipment_id = machine;
    b.date = date;
    b.from_slot = from;
    b.to_slot = to;
    b.operator_employee_id = operator_id;
    b.status = "booked";
    UpdateEquipmentBooking(cx, runner, marina_, b, b.version, now_);
    return b;
  }

  int64_t SlotRows(std::string_view table, const std::string& booking) {
    // COUNT returns a row even when nothing matches, so the result can be dereferenced directly.
    return db()
        .QueryRow(ctx_, "SELECT COUNT(*) FROM " + std::string(table) + " WHERE booking_id = ?",
                  {booking})
        ->Int(0);
  }

  // True only for a unique violation. No error, or an Error of another kind, gives false and so
  // fails the expectation around it.
  static bool IsSlotCollision(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return IsUniqueViolation(e);
    }
    return false;
  }

  std::string machine_;
  std::string vessel_;
};
VORLO_STORE_SUITE(EquipmentSlotsStoreTest);

TEST_P(EquipmentSlotsStoreTest, BookingRowsAndVersionedUpdate) {
  EquipmentBooking b = NewBooking();
  b.note = "alaggio";
  b.work_order_id = AddOrder(1);
  InsertEquipmentBooking(ctx_, db(), marina_, b);
  EXPECT_EQ(b.version, 1);
  // Comparing whole structs also proves that references stored as NULL come back as empty strings.
  EXPECT_EQ(GetEquipmentBooking(ctx_, db(), marina_, b.id), b);
  EXPECT_EQ(LockEquipmentBooking(ctx_, db(), marina_, b.id), b);
  BookingView view = GetBookingView(ctx_, db(), marina_, b.id);
  EXPECT_EQ(view.vessel_name, "Libeccio");
  // The cast compares only the booking part, leaving the vessel name out.
  EXPECT_EQ(static_cast<const EquipmentBooking&>(view), b);
  ExpectErr([&] { GetBookingView(ctx_, db(), other_, b.id); }, kErrNotFound);
  ExpectErr([&] { GetEquipmentBooking(ctx_, db(), marina_, "x"); }, kErrNotFound);

  EquipmentBooking done = b;
  done.equipment_id = machine_;
  done.date = Day(4, 10);
  done.from_slot = 28;
  done.to_slot = 30;
  done.status = "done";
  done.done_at = now_;
  done.purpose = "launch";  // never rewritten
  UpdateEquipmentBooking(ctx_, db(), marina_, done, 1, now_ + std::chrono::minutes(1));
  EXPECT_EQ(done.version, 2);
  EquipmentBooking stored = GetEquipmentBooking(ctx_, db(), marina_, b.id);
  EXPECT_EQ(stored.purpose, "haul_out");
  EXPECT_EQ(stored.done_at, now_);
  EXPECT_EQ(stored.to_slot, 30);
  // The row is at version 2 by now, so expecting 1 again is what a second editor with an old copy
  // would do.
  ExpectErr([&] { UpdateEquipmentBooking(ctx_, db(), marina_, done, 1, now_); },
            kErrVersionMismatch);
  // The expected version is right here, which leaves the marina as the only reason for the
  // refusal.
  ExpectErr([&] { UpdateEquipmentBooking(ctx_, db(), other_, done, 2, now_); }, kErrNotFound);

  struct Case {
    const char* what;
    void (*change)(EquipmentBooking&);
  };
  // Each change breaks one thing in an otherwise acceptable request, so the refusal can be traced
  // to that thing. The rules are the database's own, as the insert does not check them.
  const Case refused[] = {
      {"booked without window", [](EquipmentBooking& x) { x.status = "booked"; }},
      {"end not after start",
       [](EquipmentBooking& x) {
         x.date = Day(4, 1);
         x.from_slot = 30;
         x.to_slot = 30;
       }},
      {"window without date",
       [](EquipmentBooking& x) {
         x.from_slot = 30;
         x.to_slot = 31;
       }},
      {"haul-out without vessel", [](EquipmentBooking& x) { x.vessel_id.clear(); }},
      {"note of 501", [](EquipmentBooking& x) { x.note = std::string(501, 'n'); }},
  };
  for (const Case& c : refused) {
    EquipmentBooking x = NewBooking();
    c.change(x);
    EXPECT_THROW(InsertEquipmentBooking(ctx_, db(), marina_, x), Error) << c.what;
  }
}

TEST_P(EquipmentSlotsStoreTest, SlotKeysForbidDoubleBooking) {
  calendar::Date day = Day(4, 10);
  // Slots 28 to 31 are 07:00 to 08:00, four quarter hours and so four rows.
  EquipmentBooking first = BookWindow(ctx_, db(), machine_, day, 28, 32);
  EXPECT_EQ(SlotRows("equipment_slots", first.id), 4);

  EquipmentBooking second = NewBooking();
  InsertEquipmentBooking(ctx_, db(), marina_, second);
  EXPECT_TRUE(IsSlotCollision([&] {
    // Slot 31 is taken and 32 is free, yet 32 must not be kept either.
    InsertEquipmentSlots(ctx_, db(), marina_, second.id, machine_, day, {31, 32});
  }));
  EXPECT_EQ(SlotRows("equipment_slots", second.id), 0) << "one statement: none of the window";
  SlotHolding holders = SlotHolders(ctx_, db(), marina_, false, machine_, day, {31, 32});
  EXPECT_EQ(holders.slots, (std::vector<int64_t>{31}));
  EXPECT_EQ(holders.booking_ids, (std::vector<std::string>{first.id}));

  // Another day or another machine is free.
  InsertEquipmentSlots(ctx_, db(), marina_, second.id, machine_, day.AddDays(1), {28, 29});
  std::string crane = AddEquipment(marina_, "K1");
  BookWindow(ctx_, db(), crane, day, 28, 32);

  // Moving a window over its own old slots works: they are released first.
  DeleteBookingSlots(ctx_, db(), marina_, first.id);
  // The new window shares slots 30 and 31 with the old 28 to 31. Without the delete the booking
  // would collide with itself.
  InsertEquipmentSlots(ctx_, db(), marina_, first.id, machine_, day, {30, 31, 32, 33});
  EXPECT_EQ(SlotRows("equipment_slots", first.id), 4);

  // Nothing to write: no error.
  InsertEquipmentSlots(ctx_, db(), marina_, first.id, machine_, day, {});
  InsertOperatorSlots(ctx_, db(), marina_, first.id, "", day, {40});
  EXPECT_EQ(SlotRows("operator_slots", first.id), 0);

  CountingRunner counting(db());
  EXPECT_TRUE(SlotHolders(ctx_, counting, marina_, false, machine_, day, {}).slots.empty());
  // "TL1" is the machine's code, not its id, so it counts as malformed.
  EXPECT_TRUE(SlotHolders(ctx_, counting, marina_, false, "TL1", day, {30}).slots.empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(EquipmentSlotsStoreTest, OperatorIsOnOneMachineAtATime) {
  calendar::Date day = Day(4, 10);
  std::string op = AddEmployee(marina_, "OP");
  std::string crane = AddEquipment(marina_, "K1");
  EquipmentBooking a = BookWindow(ctx_, db(), machine_, day, 40, 44, op);
  // The machines differ, so only the operator's slots 42 and 43 can collide. By then the crane's
  // slots 42 to 45 are already inserted, and the rollback must remove them or the later booking of
  // the crane would fail.
  EXPECT_TRUE(IsSlotCollision([&] {
    db().RunInTx(ctx_,
                 [&](const Context& c, Tx& tx) { BookWindow(c, tx, crane, day, 42, 46, op); });
  }));
  SlotHolding busy = SlotHolders(ctx_, db(), marina_, true, op, day, {42, 43, 44, 45});
  EXPECT_EQ(busy.slots, (std::vector<int64_t>{42, 43}));
  EXPECT_EQ(busy.booking_ids, (std::vector<std::string>{a.id}));
  BookWindow(ctx_, db(), crane, day, 42, 46);  // without an operator

  // Holders of several bookings, in the order of their first slot.
  std::string lift2 = AddEquipment(marina_, "TL2");
  EquipmentBooking b10 = BookWindow(ctx_, db(), lift2, day, 10, 12);
  // The windows touch at slot 12 without colliding, because the first one ends before it.
  EquipmentBooking b12 = BookWindow(ctx_, db(), lift2, day, 12, 14);
  SlotHolding two = SlotHolders(ctx_, db(), marina_, false, lift2, day, {9, 10, 11, 12, 13});
  EXPECT_EQ(two.slots, (std::vector<int64_t>{10, 11, 12, 13}));
  EXPECT_EQ(two.booking_ids, (std::vector<std::string>{b10.id, b12.id}));

  DeleteBookingSlots(ctx_, db(), marina_, a.id);
  EXPECT_EQ(SlotRows("operator_slots", a.id), 0);
  EXPECT_EQ(SlotRows("equipment_slots", a.id), 0);
}

TEST_P(EquipmentSlotsStoreTest, OverlappingBookingsRaceOnlyOneCommits) {
  calendar::Date day = Day(4, 11);
  std::string op = AddEmployee(marina_, "OP");
  std::string crane = AddEquipment(marina_, "K1");
  struct Case {
    const char* what;
    std::string machine_a, machine_b, op_a, op_b;
  };
  // With one machine both racers want the same machine lock and machine slots. With one operator
  // they lock different machines, so nothing but the key of operator_slots stands between them.
  const Case cases[] = {
      {"one machine", machine_, machine_, "", ""},
      {"one operator", machine_, crane, op, op},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Each round has its own day, so rows left by the first case neither collide with the second
    // nor enter its count.
    calendar::Date d = day.AddDays(round++);
    // The loser's error leaves its transaction, which then rolls back as a whole.
    std::atomic<int> ready{0}, wins{0}, collisions{0};
    auto racer = [&](const std::string& machine, int64_t from, const std::string& employee) {
      Context cx;
      // A simple barrier: neither thread goes on until both have arrived, which makes the
      // transactions likely to overlap.
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      try {
        db().RunInTx(cx, [&](const Context& c2, Tx& tx) {
          BookWindow(c2, tx, machine, d, from, from + 4, employee);
        });
        ++wins;
      } catch (const Error& e) {
        // Only a unique violation is an acceptable way to lose; a deadlock or a busy database, for
        // example, is reported as a failure.
        if (IsUniqueViolation(e)) {
          ++collisions;
        } else {
          ADD_FAILURE() << c.what << ": " << e.what();
        }
      }
    };
    // The windows 28 to 32 and 30 to 34 share slots 30 and 31, so they cannot both be committed.
    std::thread a([&] { racer(c.machine_a, 28, c.op_a); });
    std::thread b([&] { racer(c.machine_b, 30, c.op_b); });
    a.join();
    b.join();
    EXPECT_EQ(collisions, 1) << c.what;
    EXPECT_EQ(wins, 1) << c.what;
    // Four rows are the winner's window alone. More would mean that machine slots of the loser
    // outlived its rollback, which matters most in the operator case, where they are inserted
    // before the collision.
    EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM equipment_slots WHERE date = ?", {d})
                  ->Int(0),
              4)
        << c.what;
  }
}

TEST_P(EquipmentSlotsStoreTest, ListsAndOpenBookingsOfWorkOrder) {
  std::string order = AddOrder(1);
  calendar::Date today = Day(4, 10);
  EquipmentBooking request = NewBooking();
  request.work_order_id = order;
  InsertEquipmentBooking(ctx_, db(), marina_, request);
  EquipmentBooking past = BookWindow(ctx_, db(), machine_, today.AddDays(-1), 28, 30);
  EquipmentBooking current = BookWindow(ctx_, db(), machine_, today, 28, 30);
  EquipmentBooking done = BookWindow(ctx_, db(), machine_, today, 40, 42);
  // BookWindow sets no work order and UpdateEquipmentBooking never writes one, so the link is made
  // with plain SQL.
  for (EquipmentBooking* b : {&past, &current, &done}) {
    db().Exec(ctx_, "UPDATE equipment_bookings SET work_order_id = ? WHERE id = ?",
              {order, b->id});
  }
  db().Exec(ctx_, "UPDATE equipment_bookings SET status = 'done' WHERE id = ?", {done.id});

  std::vector<EquipmentBooking> open = OpenBookingsOfWorkOrder(ctx_, db(), marina_, order, today);
  // The past window drops out by its date and the done one by its status. The result is ordered by
  // id, so the checks below rely on NewID giving ascending ids.
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].id, request.id);
  EXPECT_EQ(open[1].id, current.id);

  EquipmentBookingFilter of_day;
  of_day.date = today;
  // The request has no date and so does not appear in the day's list, whatever its status.
  of_day.statuses = {"booked", "done"};
  std::vector<BookingView> day_view = ListEquipmentBookings(ctx_, db(), marina_, of_day);
  ASSERT_EQ(day_view.size(), 2u);
  EXPECT_EQ(day_view[0].id, current.id) << "by first slot";
  EXPECT_EQ(day_view[0].vessel_name, "Libeccio");

  EquipmentBookingFilter requests;
  requests.requests_only = true;
  requests.status = "done";
  std::vector<BookingView> got = ListEquipmentBookings(ctx_, db(), marina_, requests);
  ASSERT_EQ(got.size(), 1u) << "requests only wins over a status";
  EXPECT_EQ(got[0].id, request.id);

  EquipmentBookingFilter range;
  // Both ends are inclusive, so equal ends select that one day and find only the past booking.
  range.from = today.AddDays(-1);
  range.to = today.AddDays(-1);
  range.equipment_id = machine_;
  EXPECT_EQ(ListEquipmentBookings(ctx_, db(), marina_, range).size(), 1u);

  CountingRunner counting(db());
  EquipmentBookingFilter bad;
  bad.equipment_id = "TL1";
  EXPECT_TRUE(ListEquipmentBookings(ctx_, counting, marina_, bad).empty());
  // Cleared so that the malformed work order alone causes the next empty result.
  bad.equipment_id.clear();
  bad.work_order_id = "1";
  EXPECT_TRUE(ListEquipmentBookings(ctx_, counting, marina_, bad).empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(EquipmentSlotsStoreTest, OneMoveRequestPerAllocation) {
  std::string map = NewID();
  // The map and the allocation are written directly, only to give the move request an allocation
  // to refer to.
  db().Exec(ctx_,
            "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
            "updated_at) VALUES (?, ?, 'yard', '\"Y\"', 10000, 10000, ?, ?)",
            {map, marina_.ID(), now_, now_});
  std::string alloc = NewID();
  db().Exec(ctx_,
            "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
            "map_id, first_night, last_night, kind, created_at, updated_at) VALUES (?, ?, ?, "
            "'land_resource', ?, ?, ?, ?, 'owner', ?, ?)",
            {alloc, marina_.ID(), vessel_, NewID(), map, Day(4, 1), Day(4, 30), now_, now_});
  EquipmentBooking move = NewBooking();
  move.source = "move";
  move.allocation_id = alloc;
  InsertEquipmentBooking(ctx_, db(), marina_, move);
  // Cancelling leaves allocation_id in place, as it is not an editable column, so the cancelled
  // row goes on occupying the allocation's unique key.
  move.status = "cancelled";
  move.cancelled_at = now_;
  UpdateEquipmentBooking(ctx_, db(), marina_, move, 1, now_);
  // A different purpose shows that the key does not depend on it.
  EquipmentBooking again = NewBooking("launch");
  again.source = "move";
  again.allocation_id = alloc;
  // No slots are involved here; the helper recognises a unique violation of whatever key.
  EXPECT_TRUE(IsSlotCollision([&] { InsertEquipmentBooking(ctx_, db(), marina_, again); }))
      << "also after the first was cancelled";
}

}  // namespace
}  // namespace vorlo::store
