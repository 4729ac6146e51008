/*
 * Runs the lifting service on a database prepared for each test and checks it from three sides:
 * the view a call returns, the refusal it throws, and the rows left in the booking, slot, audit
 * and outbox tables. The fixture creates one marina's machines, boats, customer and employees, and
 * the tests then book, move, complete and cancel as a yard manager. States that depend on past
 * days or finished work are written straight with SQL. The later tests cover the two ways in from
 * other domains: a cancelled work order and an event about moved allocations.
 */
#include "domain/lifting/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "store/employees.h"

namespace vorlo::lifting {
namespace {

using calendar::Date;

// Today in Rome is Sunday 15 June 2025.
Date June(int day) { return Date::FromCivil(2025, 6, day); }

// The fixture's machines, boats and employees come in pairs that differ in one property, so a test
// can pick the one that passes a check or the one that fails it.
class LiftingTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // The base goes first, because everything below uses its database, clock, marina and current
    // time.
    DBTest::SetUp();
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    const std::string user = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) "
              "VALUES (?, 'm@porto.it', 'U', ?, ?)",
              {user, now_, now_});
    // The one grant ties the manager to this organization and marina with the yard manager role.
    manager_ = auth::Principal{
        .kind = "user", .user_id = user, .grants = {{org_id_, marina_.ID(), auth::Role::kYardMgr}}};
    // The lift's capacity equals the weight of the heavy boat, which puts that pair exactly on the
    // limit. The crane has no capacity and the light boat no recorded weight, for the cases where
    // there is nothing to compare.
    lift_ = AddMachine("TL1", 20000);
    crane_ = AddMachine("GR1", std::nullopt);
    heavy_ = AddVessel("Grecale", 20000);
    light_ = AddVessel("Scirocco", 0);
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
              "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    // Both employees hold one qualification; what sets them apart is its lift_operator flag, true
    // for the first and false for the second.
    mario_ = AddEmployee("MR", true);
    luca_ = AddEmployee("LB", false);
  }

  // Adds a bookable machine; a capacity of nullopt means none is recorded. No job length is set
  // here, and the rescheduling test counts on the resulting 30 minutes.
  std::string AddMachine(std::string code, std::optional<int64_t> capacity) {
    store::Equipment e;
    e.id = store::NewID();
    e.code = std::move(code);
    e.name = "Travel lift";
    e.kind = "travel_lift";
    e.capacity_kg = capacity;
    e.bookable = true;
    e.created_at = e.updated_at = now_;
    store::InsertEquipment(ctx_, db(), marina_, e);
    return e.id;
  }

  // A weight of 0 or less is stored as NULL, so 0 stands for a boat whose weight is not known.
  std::string AddVessel(std::string_view name, int64_t kg) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, displacement_kg, "
              "created_at, updated_at) VALUES (?, ?, ?, 1000, 350, ?, ?, ?)",
              {id, marina_.ID(), name, kg > 0 ? store::Value(kg) : store::Value(), now_, now_});
    return id;
  }

  // Numbers come from a counter, 1 for the first order, so two orders of one test never share a
  // number within the year. A cancelled order also gets its cancelled_at, which keeps status and
  // timestamp in step.
  std::string AddOrder(std::string_view vessel, std::string_view status = "planned") {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
              "status, cancelled_at, created_at, updated_at) VALUES (?, ?, ?, 2025, ?, ?, ?, ?, "
              "?, ?)",
              {id, marina_.ID(), ++orders_, customer_, vessel, status,
               status == "cancelled" ? store::Value(now_) : store::Value(), now_, now_});
    return id;
  }

  // Builds the chain an operator check has to follow: revenue class, labour item, qualification,
  // employee. Each row refers to the id of the one before, so the order of the inserts matters.
  // The prefixes keep codes apart between employees: "MR" gives RCMR, LMR and QMR.
  std::string AddEmployee(std::string code, bool lift_operator) {
    const std::string rc = store::NewID(), item = store::NewID(), qual = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\": \"Cantiere\"}', ?, ?)",
              {rc, marina_.ID(), "RC" + code, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\": \"Manodopera\"}', 'labour', 'hour', 2200, ?, ?, ?)",
              {item, marina_.ID(), "L" + code, rc, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO yard_qualifications (id, marina_id, code, name, labour_item_id, "
              "lift_operator, created_at, updated_at) VALUES (?, ?, ?, '{\"it\": \"Q\"}', ?, ?, "
              "?, ?)",
              {qual, marina_.ID(), "Q" + code, item, lift_operator, now_, now_});
    store::Employee e;
    e.id = store::NewID();
    // The code is moved from only here, after the three codes above were built from it.
    e.code = std::move(code);
    e.first_name = "Ada";
    e.last_name = "Neri";
    e.created_at = e.updated_at = now_;
    store::InsertEmployee(ctx_, db(), marina_, e);
    store::ReplaceEmployeeQualifications(ctx_, db(), marina_, e.id, {qual});
    return e.id;
  }

  // Input for a haul-out on slots from..to, the last one excluded. An empty vessel means the light
  // boat, so capacity plays no part unless a test names another boat.
  BookingInput Slots(std::string equipment, Date day, int64_t from, int64_t to,
                     std::string vessel = "") {
    return BookingInput{.equipment_id = std::move(equipment),
                        .date = day,
                        .from_slot = from,
                        .to_slot = to,
                        .purpose = "haul_out",
                        .vessel_id = vessel.empty() ? light_ : vessel};
  }
  store::BookingView Create(const BookingInput& in) {
    return svc_->CreateBooking(ctx_, manager_, marina_.ID(), in);
  }
  int64_t Count(std::string_view sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, std::move(args))->Int(0);
  }
  // Packs four row counts into one number, so a single comparison shows whether a call wrote to
  // one of these tables. One booking of four slots with one audit row and one event gives 1040101.
  // The digits stay apart while slots, audit rows and events each number below 100.
  int64_t Rows() {
    return Count("SELECT COUNT(*) FROM equipment_bookings") * 1000000 +
           Count("SELECT COUNT(*) FROM equipment_slots") * 10000 +
           Count("SELECT COUNT(*) FROM audit_log") * 100 + Count("SELECT COUNT(*) FROM outbox_events");
  }

  // The error text, the field issues of a validation error, or "ok".
  template <class F>
  std::string Refusal(F f) {
    try {
      f();
    } catch (const Error& err) {
      // Each field issue is written as "field:code" with a space after it, which is why the
      // expected texts end in a space. Several issues follow one another in the order the service
      // reported them.
      if (const auto* v = errors::As<auth::ValidationError>(err)) {
        std::string out;
        for (const auto& fe : v->fields) out += fe.field + ":" + fe.code + " ";
        return out;
      }
      return err.message();
    }
    return "ok";
  }

  // The service holds raw pointers to these two, so they are declared before it and are destroyed
  // after it.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal manager_;
  std::string lift_, crane_, heavy_, light_, customer_, mario_, luca_;
  // The number of the last order added.
  int64_t orders_ = 0;
};
VORLO_DB_SUITE(LiftingTest);

TEST_P(LiftingTest, BookedStraightAwayOrAsARequest) {
  store::BookingView b = Create(Slots(lift_, June(16), 28, 32));
  EXPECT_EQ(b.status, "booked");
  // A booking made straight away comes back at version 2, a bare request at version 1; a later
  // update has to pass the version it was given.
  EXPECT_EQ(b.version, 2);
  EXPECT_EQ(b.source, "office");
  EXPECT_EQ(b.vessel_name, "Scirocco");
  // The range 28 to 32 excludes its end, so it holds slots 28, 29, 30 and 31.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM equipment_slots WHERE booking_id = ?", {b.id}), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'equipment_booking.create'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'equipment.booking_changed'"),
            1);

  // Without machine, date and slots the input becomes a request. The spaces around the note check
  // that it is trimmed before it is stored.
  BookingInput req{.purpose = "launch", .vessel_id = heavy_, .note = "  dopo le 10  "};
  store::BookingView r = Create(req);
  EXPECT_EQ(r.status, "requested");
  EXPECT_EQ(r.version, 1);
  EXPECT_EQ(r.note, "dopo le 10");
  EXPECT_FALSE(r.from_slot);

  // Today at any hour is fine; the board lists the day's booking and every request.
  EXPECT_EQ(Create(Slots(crane_, June(15), 40, 42)).status, "booked");
  // The marina has no yard settings, so the board shows the default window. The crane's booking is
  // for the day before and must not be listed, while the request has no date and is listed all the
  // same.
  DayView day = svc_->ListDay(ctx_, manager_, marina_.ID(), DayFilter{.date = June(16)});
  EXPECT_EQ(day.window, (slots::Window{28, 76}));
  // Both machines appear, although only the lift is booked on this day.
  ASSERT_EQ(day.equipment.size(), 2u);
  ASSERT_EQ(day.bookings.size(), 1u);
  EXPECT_EQ(day.bookings[0].id, b.id);
  ASSERT_EQ(day.requests.size(), 1u);
  EXPECT_EQ(day.requests[0].id, r.id);
  EXPECT_EQ(Refusal([&] { svc_->ListDay(ctx_, manager_, marina_.ID(), {.status = "gone"}); }),
            "status:invalid ");
}

TEST_P(LiftingTest, ASharedQuarterHourNamesItsSlotAndHolder) {
  store::BookingView first = Create(Slots(lift_, June(16), 28, 32));
  // Taken after the first booking, so the comparison below covers the refused attempt alone.
  const int64_t before = Rows();
  try {
    // Slots 31, 32 and 33 against the first booking's 28 to 31: they meet in slot 31 alone, and
    // that is the one the error has to name.
    Create(Slots(lift_, June(16), 31, 34));
    // Reached only if no error was thrown; it ends the test as failed.
    FAIL() << "booked twice";
  } catch (const Error& err) {
    ASSERT_TRUE(errors::Is(err, kErrSlotTaken)) << err.message();
    const auto* taken = errors::As<SlotTakenError>(err);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->equipment_id, lift_);
    EXPECT_EQ(taken->slots, std::vector<int64_t>{31});
    EXPECT_EQ(taken->booking_ids, std::vector<std::string>{first.id});
  }
  EXPECT_EQ(Rows(), before) << "a refused booking writes nothing";
  // The first booking ends before slot 32, so the two may touch. Slots 32 and 33 were also part of
  // the refused attempt, so this shows that it did not keep them.
  EXPECT_EQ(Create(Slots(lift_, June(16), 32, 34)).status, "booked") << "half-open ranges";
}

// The slot keys are the only guard: of two bookings racing for one quarter hour, one commits.
TEST_P(LiftingTest, RacingBookingsOneCommits) {
  // Both threads write these counters, hence the atomics.
  std::atomic<int> booked{0}, taken{0};
  auto race = [&](int64_t from) {
    // The error has to be caught inside the thread, since an exception leaving a thread function
    // ends the whole program. An Error of another kind is not counted, and the totals below then
    // fall short.
    try {
      Create(Slots(lift_, June(16), from, from + 4));
      ++booked;
    } catch (const Error& err) {
      if (errors::Is(err, kErrSlotTaken)) ++taken;
    }
  };
  // The ranges are 30 to 34 and 33 to 37, which share slot 33 only, so neither thread can win
  // without shutting out the other.
  std::thread a(race, 30), b(race, 33);
  // Both threads must have finished before the counters and the table are read.
  a.join();
  b.join();
  EXPECT_EQ(booked.load(), 1);
  EXPECT_EQ(taken.load(), 1);
  // Each range is four slots long, so the count is 4 whichever thread wins, and more would mean
  // that the loser left slots behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM equipment_slots"), 4);
}

TEST_P(LiftingTest, BookingChecks) {
  const std::string order = AddOrder(heavy_);
  const std::string closed = AddOrder(heavy_, "cancelled");
  // A window of the whole day touches the fixed band, so it gives way to the default one. The
  // first case shows it: 20 to 24 lies within 0 to 96 and clear of the band, yet it is refused.
  db().Exec(ctx_,
            "INSERT INTO yard_settings (marina_id, lift_from_slot, lift_to_slot, created_at, "
            "updated_at) VALUES (?, 0, 96, ?, ?)",
            {marina_.ID(), now_, now_});
  struct Case {
    std::string name;
    BookingInput in;
    std::string want;
  };
  // The next two inputs differ only in purpose: a launch needs a boat, other work does not.
  BookingInput no_vessel{.purpose = "launch"};
  BookingInput other{.purpose = "other"};
  // The order belongs to the heavy boat and the input names the light one.
  BookingInput wrong_boat{.purpose = "haul_out", .vessel_id = light_, .work_order_id = order};
  BookingInput bad_purpose{.purpose = "lift", .vessel_id = light_};
  // A note may have 500 characters; 501 is the first length refused.
  BookingInput long_note{.purpose = "launch", .note = std::string(501, 'x')};
  BookingInput full_note{.purpose = "launch", .vessel_id = light_, .note = std::string(500, 'x')};
  // Two unknown ids in one input: the refusal must list both, not stop at the first.
  BookingInput missing{.purpose = "other", .vessel_id = store::NewID(),
                       .storage_movement_id = store::NewID()};
  BookingInput closed_order{.purpose = "haul_out", .work_order_id = closed};
  // The slots are valid here, so the missing date is the one thing at fault.
  BookingInput no_date = Slots(lift_, Date{}, 30, 32);
  // This employee is qualified to operate a lift, but nobody has been put on this machine's list
  // yet, and being qualified is not enough.
  BookingInput operator_off = Slots(lift_, June(16), 40, 42);
  operator_off.operator_employee_id = mario_;
  // The cases run in order on one database, and those expecting "ok" leave their booking behind,
  // so a new case must avoid their slots: 32 to 34 on the lift and 30 to 32 on the crane. A range
  // that is no valid range, such as one from -1 or to 97, is reported on to_slot; a valid one
  // outside the window gets an error of its own.
  const Case cases[] = {
      {"window 0..96 is held to 28..76", Slots(lift_, June(16), 20, 24), "lifting: outside lift window"},
      {"fixed band", Slots(lift_, June(16), 8, 10), "lifting: outside lift window"},
      {"past", Slots(lift_, June(14), 30, 32), "date:in_the_past "},
      {"to 97", Slots(lift_, June(16), 30, 97), "to_slot:invalid "},
      {"from -1", Slots(lift_, June(16), -1, 30), "to_slot:invalid "},
      {"no date", no_date, "date:required "},
      {"no machine", Slots(store::NewID(), June(16), 30, 32), "equipment_id:not_found "},
      {"heavier than the lift", Slots(lift_, June(16), 30, 32, AddVessel("Maestrale", 20001)),
       "lifting: equipment capacity exceeded"},
      {"as heavy as the lift", Slots(lift_, June(16), 32, 34, heavy_), "ok"},
      {"no capacity on the crane", Slots(crane_, June(16), 30, 32, AddVessel("Bora", 90000)),
       "ok"},
      {"operator not on the list", operator_off, "lifting: operator not enabled"},
      {"launch without a boat", no_vessel, "vessel_id:required "},
      {"other without a boat", other, "ok"},
      {"boat of another order", wrong_boat, "vessel_id:not_of_work_order "},
      {"purpose", bad_purpose, "purpose:invalid "},
      {"note 501", long_note, "note:too_long "},
      {"note 500", full_note, "ok"},
      {"missing references", missing, "vessel_id:not_found storage_movement_id:not_found "},
      {"closed order", closed_order, "lifting: work order closed"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal([&] { Create(c.in); }), c.want) << c.name;

  // An order's request takes the order's boat and source.
  store::BookingView r = Create(BookingInput{.purpose = "haul_out", .work_order_id = order});
  // The input named no boat, so this one can only have come from the order.
  EXPECT_EQ(r.vessel_id, heavy_);
  EXPECT_EQ(r.source, "work_order");
}

// Follows one booking through its versions: 1 as a request, 2 once booked, 3 after the move. Each
// change must pass the version left by the one before.
TEST_P(LiftingTest, RequestsAreBookedAndRescheduled) {
  store::BookingView r = Create(BookingInput{.purpose = "launch", .vessel_id = light_});
  // Only a start: the end follows from the machine's 30 minutes.
  store::BookingView b = svc_->UpdateBooking(
      ctx_, manager_, marina_.ID(), r.id, 1,
      BookingPatch{.equipment_id = lift_, .date = June(16), .from_slot = 40});
  EXPECT_EQ(b.status, "booked");
  // 30 minutes are two quarter hours, so a start at 40 gives an end at 42.
  EXPECT_EQ(b.to_slot, 42);
  EXPECT_EQ(b.version, 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'equipment_booking.book'"), 1);
  // Version 1 was current before the booking was made, so a caller still holding it is refused
  // instead of overwriting the change.
  EXPECT_EQ(Refusal([&] {
              svc_->UpdateBooking(ctx_, manager_, marina_.ID(), r.id, 1, {.from_slot = 41});
            }),
            "lifting: version mismatch");
  // Onto a range overlapping its own.
  b = svc_->UpdateBooking(ctx_, manager_, marina_.ID(), r.id, 2,
                          BookingPatch{.from_slot = 41, .to_slot = 44});
  // The booking moves from 40..42 to 41..44 and already holds slot 41 itself, which must not count
  // as taken. Three slots from 41 up and three in total mean that slot 40 was given back.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM equipment_slots WHERE booking_id = ? AND slot >= 41",
                  {r.id}),
            3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM equipment_slots WHERE booking_id = ?", {r.id}), 3);

  store::BookingView done = svc_->CompleteBooking(ctx_, manager_, marina_.ID(), r.id, 3);
  EXPECT_EQ(done.status, "done");
  // Completing keeps the slots, so the time worked stays occupied on the machine.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM equipment_slots WHERE booking_id = ?", {r.id}), 3);
  // A finished booking can no longer be cancelled.
  EXPECT_EQ(Refusal([&] { svc_->CancelBooking(ctx_, manager_, marina_.ID(), r.id, 4, ""); }),
            "lifting: invalid transition");

  store::BookingView other = Create(BookingInput{.purpose = "launch", .vessel_id = light_,
                                                 .note = "vecchia"});
  // A request has to be booked before it can be completed.
  EXPECT_EQ(Refusal([&] { svc_->CompleteBooking(ctx_, manager_, marina_.ID(), other.id, 1); }),
            "lifting: invalid transition");
  // The refused calls change nothing, so the cancellation that succeeds below still passes version
  // 1.
  EXPECT_EQ(Refusal([&] {
              svc_->CancelBooking(ctx_, manager_, marina_.ID(), other.id, 1, std::string(501, 'x'));
            }),
            "reason:too_long ");
  // An empty reason leaves the existing note in place.
  EXPECT_EQ(svc_->CancelBooking(ctx_, manager_, marina_.ID(), other.id, 1, "").note, "vecchia");
}

TEST_P(LiftingTest, OperatorsAndTheirSlots) {
  EXPECT_TRUE(svc_->ListOperators(ctx_, manager_, marina_.ID(), lift_).empty());
  // This employee's qualification lacks the lift operator flag, so the list is refused.
  EXPECT_EQ(Refusal([&] { svc_->PutOperators(ctx_, manager_, marina_.ID(), lift_, {luca_}); }),
            "lifting: operator not enabled");
  // One unknown id refuses the list, even though the other employee on it is acceptable.
  EXPECT_EQ(Refusal([&] {
              svc_->PutOperators(ctx_, manager_, marina_.ID(), lift_, {mario_, "nope"});
            }),
            "employee_ids:not_found ");
  EXPECT_EQ(Refusal([&] { svc_->ListOperators(ctx_, manager_, marina_.ID(), store::NewID()); }),
            "auth: not found");
  // An employee named twice is put on the list once.
  EXPECT_EQ(svc_->PutOperators(ctx_, manager_, marina_.ID(), lift_, {mario_, mario_}),
            std::vector<std::string>{mario_});
  // Read before the crane's list is put, as that adds a second row with the same action and the
  // query does not say which one it wants.
  const std::string diff =
      db().QueryRow(ctx_,
                    "SELECT diff FROM audit_log WHERE action = 'equipment.operators'")->Text(0);
  EXPECT_EQ(nlohmann::json::parse(diff)["employee_ids"].size(), 2u) << "as the caller sent it";
  // The same employee must be on both machines' lists; otherwise the booking below would be
  // refused for that and not for the clash.
  svc_->PutOperators(ctx_, manager_, marina_.ID(), crane_, {mario_});

  BookingInput a = Slots(lift_, June(16), 40, 44);
  a.operator_employee_id = mario_;
  store::BookingView first = Create(a);
  // Slots 43 to 45 on the crane against 40 to 43 on the lift. The machines differ, so only the
  // operator's slot 43 can clash.
  BookingInput b = Slots(crane_, June(16), 43, 46);
  b.operator_employee_id = mario_;
  try {
    Create(b);
    FAIL() << "one operator on two machines";
  } catch (const Error& err) {
    const auto* busy = errors::As<OperatorBusyError>(err);
    ASSERT_NE(busy, nullptr) << err.message();
    EXPECT_EQ(busy->employee_id, mario_);
    EXPECT_EQ(busy->slots, std::vector<int64_t>{43});
    EXPECT_EQ(busy->booking_ids, std::vector<std::string>{first.id});
  }
  // Putting an empty list clears the machine's operators.
  EXPECT_TRUE(svc_->PutOperators(ctx_, manager_, marina_.ID(), crane_, {}).empty());
}

TEST_P(LiftingTest, ACancelledOrderCancelsItsOpenBookings) {
  const std::string order = AddOrder(light_);
  // Inserts a booking row directly, since the service refuses a past date. With slots false it has
  // no machine and no range, as a request does. No equipment_slots rows are written, which lets
  // two of the bookings below share a machine, day and range.
  auto add = [&](Date day, std::string_view status, bool slots) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO equipment_bookings (id, marina_id, equipment_id, date, from_slot, "
              "to_slot, purpose, vessel_id, work_order_id, status, source, version, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?, ?, 'haul_out', ?, ?, ?, 'work_order', 1, ?, ?)",
              {id, marina_.ID(), slots ? store::Value(lift_) : store::Value(), day,
               slots ? store::Value(int64_t{30}) : store::Value(),
               slots ? store::Value(int64_t{32}) : store::Value(), light_, order, status, now_,
               now_});
    return id;
  };
  // The request's day is already past, to show that the cutoff day does not spare requests.
  const std::string request = add(June(8), "requested", false);
  const std::string yesterday = add(June(14), "booked", true);
  const std::string today = add(June(15), "booked", true);
  const std::string done = add(June(15), "done", true);
  // The cancellation runs inside the caller's transaction. The last argument is the first day
  // affected: a booking for that day is cancelled, one for the day before is left alone.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    svc_->CancelForWorkOrderTx(c, tx, marina_, audit::SystemActor(), order, June(15));
  });
  auto status = [&](const std::string& id) {
    return db().QueryRow(ctx_, "SELECT status FROM equipment_bookings WHERE id = ?", {id})->Text(0);
  };
  EXPECT_EQ(status(request), "cancelled");
  EXPECT_EQ(status(today), "cancelled");
  EXPECT_EQ(status(yesterday), "booked");
  EXPECT_EQ(status(done), "done");
  // One entry for each booking cancelled, none for the two left as they were.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'equipment_booking.cancel'"), 2);
}

TEST_P(LiftingTest, MovesBetweenWaterAndLandRaiseOneRequest) {
  auto map = [&](std::string_view kind) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, '\"M\"', 10000, 10000, ?, ?)",
              {id, marina_.ID(), kind, now_, now_});
    return id;
  };
  // Inserts an allocation on the map `on`. An empty vessel makes it a block, which carries a
  // reason instead of a boat; `from` is the allocation it was moved from, empty for none. The
  // resource type is the same even on the water map, so here only the kind of map tells water from
  // land.
  auto allocation = [&](const std::string& on, const std::string& vessel,
                        const std::string& from) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
              "map_id, first_night, last_night, kind, block_reason, moved_from_id, created_at, "
              "updated_at) VALUES (?, ?, ?, 'land_resource', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), store::Value::OrNull(vessel), store::NewID(), on, June(20),
               June(30), vessel.empty() ? "block" : "owner",
               vessel.empty() ? store::Value("lavori") : store::Value(),
               store::Value::OrNull(from), now_, now_});
    return id;
  };
  const std::string water = map("water"), yard = map("yard"), shed = map("shed");
  // Four moves: water to yard is a haul-out and shed to water a launch; yard to shed stays on
  // land, and the block has no boat to lift. Two requests should come of them.
  const std::string in_water = allocation(water, light_, "");
  const std::string ashore = allocation(yard, light_, in_water);
  const std::string launched = allocation(water, heavy_, allocation(shed, heavy_, ""));
  const std::string sideways = allocation(shed, heavy_, allocation(yard, heavy_, ""));
  const std::string block = allocation(yard, "", allocation(water, "", ""));
  // Each call makes a new event id, so sending the same moves twice looks like two separate
  // events.
  auto event = [&](const std::vector<std::string>& ids, bool undo) {
    nlohmann::json data = {{"allocation_ids", ids}};
    if (undo) data["undo"] = true;
    return ext::Event{.id = store::NewID(),
                      .type = "occupancy.moved",
                      .version = 1,
                      .organization_id = org_id_,
                      .marina_id = marina_.ID(),
                      .occurred_at = now_,
                      .data = data.dump()};
  };
  const std::vector<std::string> all = {ashore, launched, sideways, block};
  auto requests = [&] {
    return Count("SELECT COUNT(*) FROM equipment_bookings WHERE source = 'move'");
  };
  svc_->Handle(ctx_, event(all, false));
  EXPECT_EQ(requests(), 0) << "requests on moves are off without settings";
  db().Exec(ctx_,
            "INSERT INTO yard_settings (marina_id, lift_request_on_move, created_at, updated_at) "
            "VALUES (?, ?, ?, ?)",
            {marina_.ID(), true, now_, now_});
  // Requests are switched on from here, so the undo flag alone must keep this event from raising
  // them.
  svc_->Handle(ctx_, event(all, true));
  // The payload is valid JSON but holds a number where the list of ids belongs. The handler has to
  // ignore it without throwing, as an exception would fail the test.
  svc_->Handle(ctx_, ext::Event{.type = "occupancy.moved", .marina_id = marina_.ID(),
                                .data = "{\"allocation_ids\": 7}"});
  svc_->Handle(ctx_, ext::Event{.type = "occupancy.moved", .marina_id = store::NewID(),
                                .data = event(all, false).data});
  EXPECT_EQ(requests(), 0) << "undo, undecodable payloads and unknown marinas write nothing";
  // The second event repeats the moves under a new id, so the count of two shows that a move
  // already turned into a request is recognized by something other than the event id.
  svc_->Handle(ctx_, event(all, false));
  svc_->Handle(ctx_, event(all, false));
  EXPECT_EQ(requests(), 2);
  auto purpose = [&](const std::string& alloc) {
    return db().QueryRow(ctx_,
                         "SELECT purpose || ' ' || status || ' ' || date FROM equipment_bookings "
                         "WHERE allocation_id = ?",
                         {alloc})->Text(0);
  };
  // The request takes its date from the first night of the new allocation.
  EXPECT_EQ(purpose(ashore), "haul_out requested 2025-06-20");
  EXPECT_EQ(purpose(launched), "launch requested 2025-06-20");
}

}  // namespace
}  // namespace vorlo::lifting
