/*
 * Tests how rental bookings are stored and read back: inserts and their checks, versioned state
 * writes, lost slots, filtered and paged lists, expired holds, extras, linked charges and number
 * drawing. The fixture puts one unit and one formula into marina_, and tests build their bookings
 * from these. Reads and writes are repeated through other_ in several tests to show that one
 * marina's rows stay out of another's reach. Where whole structs are compared, a column dropped on
 * the way in or out fails the test. The threaded tests join their threads before they look at the
 * results.
 */
#include "store/rental_bookings.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "store/charges.h"
#include "store/db/errors.h"
#include "store/identity_test.h"
#include "store/numbering.h"
#include "store/rental_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class RentalBookingsStoreTest : public RentalStoreTest {
 protected:
  // The base set-up has to run first, because the unit and the formula are added to its marina_.
  void SetUp() override {
    RentalStoreTest::SetUp();
    unit_ = AddRentalUnit(marina_, "R1");
    formula_ = AddRentalFormula(marina_, "DAY");
  }
  // Returns the struct as it stands after the insert, so tests can compare it directly with the
  // stored row or use it as the copy at version 1. The number must still be free in marina_, since
  // a taken one is refused.
  RentalBooking AddBooking(int64_t number) {
    RentalBooking b = NewRentalBooking(unit_, formula_, number);
    InsertRentalBooking(ctx_, db(), marina_, b);
    return b;
  }
  RentalUnit unit_;
  RentalFormula formula_;
};
VORLO_STORE_SUITE(RentalBookingsStoreTest);

// The same struct is checked after the insert and then compared with the row, so a default that
// reached the row but not the caller's copy would fail here.
TEST_P(RentalBookingsStoreTest, InsertFillsDefaultsAndReadsBackWhole) {
  RentalBooking b = NewRentalBooking(unit_, formula_, 1);
  b.status = "held";
  // A held booking is refused without an expiry, so status and expiry are set together.
  b.hold_expires_at = now_ + std::chrono::hours(1);
  b.party_size = 4;
  b.renter_enc = "sealed";
  InsertRentalBooking(ctx_, db(), marina_, b);
  EXPECT_EQ(b.version, 1);
  EXPECT_EQ(b.price_snapshot.bytes(), "{}");
  EXPECT_EQ(b.deposit_status, "none");
  EXPECT_EQ(GetRentalBooking(ctx_, db(), marina_, b.id), b);
  EXPECT_EQ(LockRentalBooking(ctx_, db(), marina_, b.id), b);
  ExpectErr([&] { GetRentalBooking(ctx_, db(), other_, b.id); }, kErrNotFound);
  // The query has no WHERE and reads one row, so it has to run while this is the sole booking. It
  // looks at the raw columns because comparing structs need not tell an empty value from NULL.
  auto nulls = db().QueryRow(ctx_,
                             "SELECT skipper_id, customer_id, deposit_mode, checked_out_at, "
                             "deposit_decision_cents FROM rental_bookings");
  for (size_t i = 0; i < nulls->size(); ++i) EXPECT_TRUE(nulls->IsNull(i)) << i;

  // An end slot of 2 below a start slot of 40 is valid here, because the booking ends on 2 June, a
  // day after it starts. Day and slot are ordered together, not slot by slot.
  RentalBooking overnight = NewRentalBooking(unit_, formula_, 2);
  overnight.start_slot = 40;
  overnight.ends_on = RentalDay(6, 2);
  overnight.end_slot = 2;
  InsertRentalBooking(ctx_, db(), marina_, overnight);
}

// Each case takes a booking that would be accepted and spoils it, and the insert must then throw.
// Booking 1 is stored beforehand so that the case with a taken number has something to collide
// with.
TEST_P(RentalBookingsStoreTest, ChecksRefuseBadBookings) {
  std::string customer = AddCustomer(marina_);
  AddBooking(1);
  RentalUnit foreign_unit = AddRentalUnit(other_, "X1");
  struct Case {
    const char* what;
    std::function<void(RentalBooking&)> change;
  };
  // Several cases lie just past a limit: retaining 101 cents of a 100 cent deposit is one cent too
  // many, and an end on 31 May is one day before the start on 1 June. Equal start and end slots on
  // one day cover nothing, so the end slot is exclusive.
  const Case cases[] = {
      {"empty range", [](RentalBooking& b) { b.end_slot = b.start_slot; }},
      {"inverted range", [](RentalBooking& b) { b.ends_on = RentalDay(5, 31); }},
      {"held without expiry", [](RentalBooking& b) { b.status = "held"; }},
      {"confirmed with expiry", [&](RentalBooking& b) { b.hold_expires_at = now_; }},
      {"retention above deposit",
       [](RentalBooking& b) { b.deposit_cents = 100; b.deposit_retained_cents = 101; }},
      {"invoice without customer", [](RentalBooking& b) { b.invoice_requested = true; }},
      {"number taken", [](RentalBooking& b) { b.number = 1; }},
      {"unit of another marina", [&](RentalBooking& b) { b.unit_id = foreign_unit.id; }},
      {"party of 100", [](RentalBooking& b) { b.party_size = 100; }},
      {"slot 48 start", [](RentalBooking& b) { b.start_slot = 48; b.end_slot = 48; }},
  };
  for (const Case& c : cases) {
    // A fresh booking per case keeps one change from leaking into the next. Number 2 is still free
    // each time because a refused insert leaves no row.
    RentalBooking b = NewRentalBooking(unit_, formula_, 2);
    c.change(b);
    EXPECT_THROW(InsertRentalBooking(ctx_, db(), marina_, b), Error) << c.what;
  }
  // The one row is booking 1, so none of the refused inserts left anything behind.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM rental_bookings")->Int(0), 1);
  // The counterpart of the refused invoice case: the same request passes once a customer is set.
  RentalBooking invoiced = NewRentalBooking(unit_, formula_, 2);
  invoiced.invoice_requested = true;
  invoiced.customer_id = customer;
  InsertRentalBooking(ctx_, db(), marina_, invoiced);
}

TEST_P(RentalBookingsStoreTest, StateWritesAreVersioned) {
  RentalBooking b = AddBooking(1);
  // Sets the deposit behind the store's back without raising the version. The row now holds 500
  // while b, and the copy made from it, still hold the old amount at version 1.
  db().Exec(ctx_, "UPDATE rental_bookings SET deposit_cents = 500, deposit_status = 'held'");
  RentalBooking w = b;
  w.status = "checked_out";
  w.checked_out_at = now_ + std::chrono::minutes(10);
  w.note = "fuel full";
  // The number 77 and the deposit of 0 are bait: the state write has to leave both columns alone,
  // so the row must keep 1 and 500.
  w.number = 77;
  w.deposit_cents = 0;
  Time later = now_ + std::chrono::hours(1);
  WriteRentalBookingState(ctx_, db(), marina_, w, 1, later);
  // The write raises the version in the caller's struct too, so w can go straight into a further
  // write that expects 2.
  EXPECT_EQ(w.version, 2);
  RentalBooking stored = GetRentalBooking(ctx_, db(), marina_, b.id);
  EXPECT_EQ(stored.status, "checked_out");
  EXPECT_EQ(stored.checked_out_at, w.checked_out_at);
  EXPECT_EQ(stored.note, "fuel full");
  EXPECT_EQ(stored.updated_at, later);
  EXPECT_EQ(stored.number, 1) << "the number is never rewritten";
  EXPECT_EQ(stored.deposit_cents, 500) << "deposit columns have their own write";
  EXPECT_EQ(stored.created_at, b.created_at);

  // This copy still expects version 1 while the row is at 2. The refused write must not touch the
  // struct's version, or the stale copy would look current.
  RentalBooking stale = b;
  stale.note = "lost";
  ExpectErr([&] { WriteRentalBookingState(ctx_, db(), marina_, stale, 1, now_); },
            kErrVersionMismatch);
  EXPECT_EQ(stale.version, 1);
  // A booking that was never inserted must be told apart from one that has moved on: not found
  // here, version mismatch above.
  RentalBooking missing = NewRentalBooking(unit_, formula_, 9);
  ExpectErr([&] { WriteRentalBookingState(ctx_, db(), marina_, missing, 1, now_); },
            kErrNotFound);
  // Version 2 is the right one, so the marina alone makes this write fail.
  ExpectErr([&] { WriteRentalBookingState(ctx_, db(), other_, w, 2, now_); }, kErrNotFound);
  RentalBooking held = w;
  // The version matches again, so what stops this write is the missing expiry of w, which was
  // never a hold.
  held.status = "held";
  EXPECT_THROW(WriteRentalBookingState(ctx_, db(), marina_, held, 2, now_), Error)
      << "a hold needs its expiry";
}

// Four writers all expect version 1. The first to succeed raises the row to 2, so the other three
// must meet a version mismatch instead of overwriting its note.
TEST_P(RentalBookingsStoreTest, ConcurrentStateWritesOneWins) {
  RentalBooking b = AddBooking(1);
  std::atomic<int> won{0}, stale{0};
  {
    // A jthread joins when it is destroyed, so the end of this block waits for all four writers.
    // The counters are read after that.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      // The index is captured by value because the loop changes it while the threads run. What is
      // captured by reference outlives the threads.
      threads.emplace_back([&, i] {
        try {
          db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
            // Each writer changes its own copy: the write updates the struct it is given, so
            // sharing b would be a data race.
            RentalBooking w = b;
            w.note = "writer " + std::to_string(i);
            WriteRentalBookingState(c, tx, marina_, w, 1, now_);
          });
          // Counted after RunInTx has returned, so a transaction that fails at its end is not
          // taken for a win.
          ++won;
        } catch (const Error& e) {
          if (errors::Is(e, kErrVersionMismatch)) {
            ++stale;
          } else {
            // Any other database error is reported as a failure, not counted as a lost race.
            // Leaving it uncaught in the thread would end the whole process.
            ADD_FAILURE() << e.what();
          }
        }
      });
    }
  }
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(stale.load(), 3);
  // Version 2 confirms a single successful write; four would have brought it to 5.
  EXPECT_EQ(GetRentalBooking(ctx_, db(), marina_, b.id).version, 2);
}

TEST_P(RentalBookingsStoreTest, SlotLossMarksOnlyHeldBookings) {
  RentalBooking held = NewRentalBooking(unit_, formula_, 1);
  held.status = "held";
  held.hold_expires_at = now_;
  InsertRentalBooking(ctx_, db(), marina_, held);
  RentalBooking confirmed = AddBooking(2);
  CountingRunner counting(db());
  // An empty id list must return before any statement is sent, which the counting runner makes
  // visible.
  MarkRentalSlotsLost(ctx_, counting, marina_, {}, now_);
  EXPECT_EQ(counting.statements, 0);
  Time later = now_ + std::chrono::minutes(5);
  // The id is right but the scope is not, so the call changes nothing and the mark stays zero.
  MarkRentalSlotsLost(ctx_, db(), other_, {held.id}, later);
  EXPECT_TRUE(IsZero(GetRentalBooking(ctx_, db(), marina_, held.id).slots_lost_at));
  // The list mixes a held booking, a confirmed one and a malformed id. The last two are passed
  // over and do not make the call fail.
  MarkRentalSlotsLost(ctx_, db(), marina_, {held.id, confirmed.id, "junk"}, later);
  RentalBooking h = GetRentalBooking(ctx_, db(), marina_, held.id);
  EXPECT_EQ(h.slots_lost_at, later);
  // Losing the slots is a mark, not a state write: version and updated_at stay, so a caller that
  // read version 1 can still write with it.
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.updated_at, held.updated_at);
  EXPECT_EQ(GetRentalBooking(ctx_, db(), marina_, confirmed.id), confirmed);
}

// Three bookings around 1 June are listed through one filter at a time, then page by page.
// Comparing id lists checks the selection and the order at once.
TEST_P(RentalBookingsStoreTest, ListFiltersPagesAndOrders) {
  std::string customer = AddCustomer(marina_);
  RentalBooking a = NewRentalBooking(unit_, formula_, 1);  // 1 June, slot 20
  a.start_slot = 30;
  a.end_slot = 34;
  InsertRentalBooking(ctx_, db(), marina_, a);
  RentalBooking b = NewRentalBooking(unit_, formula_, 2);  // 31 May – 2 June
  b.starts_on = RentalDay(5, 31);
  b.ends_on = RentalDay(6, 2);
  b.status = "checked_out";
  b.customer_id = customer;
  InsertRentalBooking(ctx_, db(), marina_, b);
  RentalBooking c = NewRentalBooking(unit_, formula_, 3);  // 3 June
  c.starts_on = c.ends_on = RentalDay(6, 3);
  InsertRentalBooking(ctx_, db(), marina_, c);
  RentalUnit foreign_unit = AddRentalUnit(other_, "X1");
  RentalFormula foreign_formula = AddRentalFormula(other_, "DAY");
  // Number 1 is used in marina_ as well, which is accepted because numbers are unique within a
  // marina. This booking must not appear in the lists below.
  RentalBooking elsewhere = NewRentalBooking(foreign_unit, foreign_formula, 1);
  InsertRentalBooking(ctx_, db(), other_, elsewhere);

  auto ids_of = [](const std::vector<RentalBooking>& rows) {
    std::vector<std::string> out;
    for (const RentalBooking& r : rows) out.push_back(r.id);
    return out;
  };
  using Ids = std::vector<std::string>;
  struct Case {
    const char* what;
    RentalBookingFilter filter;
    Ids want;
  };
  // One day as a range finds bookings that overlap it: a lies on 1 June, b runs from 31 May to 2
  // June, and c on 3 June is left out.
  RentalBookingFilter one_day;
  one_day.from = one_day.to = RentalDay(6, 1);
  RentalBookingFilter by_status;
  by_status.statuses = {"checked_out", "cancelled"};
  RentalBookingFilter by_customer;
  by_customer.customer_id = customer;
  RentalBookingFilter bad_unit;
  bad_unit.unit_id = "nope";
  // An id list that is set but empty asks for no bookings, unlike a filter without an id list,
  // which does not restrict by id.
  RentalBookingFilter no_ids;
  no_ids.ids = std::vector<std::string>{};
  // The result comes in listing order, so c precedes a although a is named first. The malformed id
  // is skipped.
  RentalBookingFilter some_ids;
  some_ids.ids = std::vector<std::string>{a.id, c.id, "junk"};
  RentalBookingFilter starts;
  starts.starts_on = RentalDay(6, 3);
  starts.unit_id = unit_.id;
  // By start, b (31 May) comes before a (1 June), and the limit of 2 cuts off c. This order does
  // not page: the cursor passed in is not read, and none is returned although c remains.
  RentalBookingFilter by_start;
  by_start.by_start = true;
  by_start.limit = 2;
  by_start.cursor = "ignored";
  const Case cases[] = {
      {"all, newest first", {}, {c.id, b.id, a.id}},
      {"overlapping one day", one_day, {b.id, a.id}},
      {"statuses", by_status, {b.id}},
      {"customer", by_customer, {b.id}},
      {"malformed unit", bad_unit, {}},
      {"empty id list", no_ids, {}},
      {"id list", some_ids, {c.id, a.id}},
      {"start day and unit", starts, {c.id}},
      {"by start", by_start, {b.id, a.id}},
  };
  for (const Case& tc : cases) {
    auto [rows, next] = ListRentalBookings(ctx_, db(), marina_, tc.filter);
    EXPECT_EQ(ids_of(rows), tc.want) << tc.what;
    EXPECT_TRUE(next.empty()) << tc.what;
  }

  RentalBookingFilter page;
  page.limit = 2;
  // Three bookings at two per page give c and b with a cursor, then a with an empty cursor, which
  // marks the end.
  auto [first, cursor] = ListRentalBookings(ctx_, db(), marina_, page);
  EXPECT_EQ(ids_of(first), (Ids{c.id, b.id}));
  // Going on with an empty cursor would not test a second page, so the test stops here if none
  // came back.
  ASSERT_FALSE(cursor.empty());
  page.cursor = cursor;
  auto [second, end] = ListRentalBookings(ctx_, db(), marina_, page);
  EXPECT_EQ(ids_of(second), (Ids{a.id}));
  EXPECT_TRUE(end.empty());
  // Outside the by-start order the cursor is read, so one that cannot be understood throws instead
  // of restarting from the top.
  page.cursor = "bogus";
  ExpectErr([&] { ListRentalBookings(ctx_, db(), marina_, page); }, kErrInvalidCursor);
}

TEST_P(RentalBookingsStoreTest, ExpiredHoldsSpanMarinasOldestFirst) {
  // Takes the marina along with its unit and formula because the holds must lie in two marinas. It
  // returns the id, which is what the expiry reads are compared by.
  auto add_hold = [&](const MarinaScope& scope, const RentalUnit& unit,
                      const RentalFormula& formula, int64_t number, Time expires) {
    RentalBooking b = NewRentalBooking(unit, formula, number);
    b.status = "held";
    b.hold_expires_at = expires;
    InsertRentalBooking(ctx_, db(), scope, b);
    return b.id;
  };
  RentalUnit foreign_unit = AddRentalUnit(other_, "X1");
  RentalFormula foreign_formula = AddRentalFormula(other_, "DAY");
  std::string late = add_hold(marina_, unit_, formula_, 1, now_ - std::chrono::minutes(1));
  std::string early =
      add_hold(other_, foreign_unit, foreign_formula, 1, now_ - std::chrono::minutes(30));
  add_hold(marina_, unit_, formula_, 2, now_);  // expires exactly now: not yet
  add_hold(marina_, unit_, formula_, 3, now_ + std::chrono::minutes(1));
  AddBooking(4);
  // The read takes no marina scope, so each result carries the id of its marina. The hold that
  // expired 30 minutes ago comes before the one from a minute ago, whichever marina they belong
  // to.
  std::vector<ExpiredRentalHold> got = ExpiredRentalHolds(ctx_, db(), now_, 10);
  EXPECT_EQ(got, (std::vector<ExpiredRentalHold>{{early, other_.ID()}, {late, marina_.ID()}}));
  EXPECT_EQ(ExpiredRentalHolds(ctx_, db(), now_, 1).size(), 1u);

  // Reading on after a hold: its expiry first, then the id among equal expiries.
  std::string twin = add_hold(marina_, unit_, formula_, 5, now_ - std::chrono::minutes(1));
  // A zero time with an empty id starts at the oldest hold.
  std::vector<ExpiredRentalHoldAt> all = ExpiredRentalHoldsAfter(ctx_, db(), now_, 10, {}, "");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].hold.id, early);
  EXPECT_EQ(all[0].expires_at, UTC(now_ - std::chrono::minutes(30)));
  // The position is exclusive: reading on after the first of three holds gives the other two.
  std::vector<ExpiredRentalHoldAt> rest =
      ExpiredRentalHoldsAfter(ctx_, db(), now_, 10, all[0].expires_at, all[0].hold.id);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].hold.id, all[1].hold.id);
  // The second and third holds share their expiry. Comparing by expiry alone would skip the third,
  // so the id has to be part of the position.
  EXPECT_EQ(ExpiredRentalHoldsAfter(ctx_, db(), now_, 10, all[1].expires_at, all[1].hold.id)
                .front()
                .hold.id,
            all[2].hold.id);
  EXPECT_TRUE(
      ExpiredRentalHoldsAfter(ctx_, db(), now_, 10, all[2].expires_at, all[2].hold.id).empty());
  EXPECT_NE(twin, late);
}

TEST_P(RentalBookingsStoreTest, ExtrasAreReplacedPerSource) {
  RentalBooking b = AddBooking(1);
  RentalBooking other_booking = AddBooking(2);
  RentalExtra life = AddRentalExtra(marina_, "LIFE");
  RentalExtra fuel = AddRentalExtra(marina_, "FUEL");
  // The blank leading fields are filled in by the call. The two sources are written separately,
  // and fuel may appear under both.
  ReplaceRentalBookingExtras(ctx_, db(), marina_, b.id, "booking",
                             {{"", "", "", life.id, 2000, "", {}}, {"", "", "", fuel.id, 1000, "", {}}},
                             now_);
  // The row deliberately names another marina, another booking and another source. The arguments
  // of the call must win over all three.
  ReplaceRentalBookingExtras(ctx_, db(), marina_, b.id, "return",
                             {{"", other_.ID(), other_booking.id, fuel.id, 500, "booking", {}}},
                             now_);
  ReplaceRentalBookingExtras(ctx_, db(), marina_, other_booking.id, "booking",
                             {{"", "", "", life.id, 1000, "", {}}}, now_);
  std::vector<RentalBookingExtra> rows =
      ListRentalBookingExtras(ctx_, db(), marina_, {b.id, "junk"});
  // Two booked extras and one from the return make three. The other booking's row stays out, and
  // the malformed id adds nothing.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].source, "return");
  EXPECT_EQ(rows[2].booking_id, b.id) << "booking and source are the call's";
  EXPECT_EQ(rows[2].marina_id, marina_.ID());
  EXPECT_EQ(rows[2].created_at, now_);
  // The id was passed in blank, so these 36 characters were generated by the call.
  EXPECT_EQ(rows[2].id.size(), 36u);

  // An empty list clears the rows of that source and leaves the booking's other source as it was.
  ReplaceRentalBookingExtras(ctx_, db(), marina_, b.id, "return", {}, now_);
  rows = ListRentalBookingExtras(ctx_, db(), marina_, {b.id});
  ASSERT_EQ(rows.size(), 2u) << "the booked extras stay";
  EXPECT_EQ(rows[0].source, "booking");
  EXPECT_THROW(ReplaceRentalBookingExtras(ctx_, db(), marina_, b.id, "booking",
                                          {{"", "", "", life.id, 1000, "", {}},
                                           {"", "", "", life.id, 2000, "", {}}},
                                          now_),
               Error)
      << "one extra once per source";
  CountingRunner counting(db());
  EXPECT_TRUE(ListRentalBookingExtras(ctx_, counting, marina_, {}).empty());
  EXPECT_TRUE(ListRentalChargeRows(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 0);
  // There is nothing to insert here, yet a malformed booking id is still reported and not taken
  // for an empty replacement.
  ExpectErr([&] { ReplaceRentalBookingExtras(ctx_, db(), marina_, "junk", "booking", {}, now_); },
            kErrNotFound);
}

TEST_P(RentalBookingsStoreTest, SmallReadsAroundABooking) {
  std::string customer = AddCustomer(marina_);
  std::string intent = NewID();
  // The intent is written without a checkout URL, which the read must return as an empty string
  // and not as an error.
  db().Exec(ctx_,
            "INSERT INTO payment_intents (id, marina_id, customer_id, provider_code, purpose, "
            "amount_cents, idempotency_key, expires_at, created_at, updated_at) "
            "VALUES (?, ?, ?, 'stripe', 'payment_request', 1000, 'k1', ?, ?, ?)",
            {intent, marina_.ID(), customer, now_ + std::chrono::hours(1), now_, now_});
  auto [url, expires] = RentalIntentCheckout(ctx_, db(), marina_, intent);
  EXPECT_EQ(url, "");
  EXPECT_EQ(expires, now_ + std::chrono::hours(1));
  // No WHERE is needed, as this test stores a single intent.
  db().Exec(ctx_, "UPDATE payment_intents SET checkout_url = 'https://pay.example/x'");
  EXPECT_EQ(RentalIntentCheckout(ctx_, db(), marina_, intent).first, "https://pay.example/x");
  ExpectErr([&] { RentalIntentCheckout(ctx_, db(), other_, intent); }, kErrNotFound);
  ExpectErr([&] { RentalIntentCheckout(ctx_, db(), marina_, "x"); }, kErrNotFound);

  EXPECT_FALSE(RentalMarinaName(ctx_, db(), marina_).empty());
  // The scope is built for a fresh id that has no marina row. The name then comes back empty
  // instead of throwing.
  EXPECT_EQ(RentalMarinaName(ctx_, db(), MarinaScope::Unchecked(NewID(), org_id_)), "");
}

TEST_P(RentalBookingsStoreTest, ChargeRowsOfLinkedCharges) {
  // The query is a probe for the link table: when it throws, the test is skipped instead of
  // failing.
  try {
    db().QueryRow(ctx_, "SELECT COUNT(*) FROM rental_booking_charges");
  } catch (const Error&) {
    GTEST_SKIP() << "the charge link table comes with the slot and link migration";
  }
  std::string customer = AddCustomer(marina_);
  // Amounts grow with n so that rows can be told apart: charge 2 has 20000 net and 4400 VAT, 24400
  // in total. The single line repeats the charge's amounts, so line and charge agree.
  auto add_charge = [&](int n, std::string_view invoicing) {
    Charge c;
    c.id = NewID();
    c.marina_id = marina_.ID();
    c.number = "A2026-00000" + std::to_string(n);
    c.customer_id = customer;
    c.origin_type = "manual";
    c.origin_id = c.id;
    c.issued_on = c.due_on = RentalDay(6, 1);
    c.total_cents = 12200 * n;
    c.net_cents = 10000 * n;
    c.vat_cents = 2200 * n;
    c.created_at = c.updated_at = now_;
    ChargeLine l;
    l.id = NewID();
    l.marina_id = c.marina_id;
    l.charge_id = c.id;
    l.seq = 1;
    l.description = "Noleggio";
    l.unit_cents = l.gross_cents = c.total_cents;
    l.net_cents = c.net_cents;
    l.vat_cents = c.vat_cents;
    l.vat_rate_bp = 2200;
    l.revenue_class_code = "RENTAL";
    l.created_at = l.updated_at = now_;
    InsertCharge(ctx_, db(), c, {l});
    // Set by plain SQL, so a charge can count as exported without an export being run.
    db().Exec(ctx_, "UPDATE charges SET invoicing_status = ? WHERE id = ?", {invoicing, c.id});
    return c.id;
  };
  RentalBooking a = AddBooking(1);
  RentalBooking b = AddBooking(2);
  std::string main = add_charge(1, "to_invoice");
  std::string replaced = add_charge(2, "exported");
  std::string other = add_charge(3, "to_invoice");
  // The minute sets when the link was made, independently of when the charge was added.
  auto link = [&](const std::string& booking, const std::string& charge, std::string_view kind,
                  int minute) {
    db().Exec(ctx_,
              "INSERT INTO rental_booking_charges (booking_id, charge_id, marina_id, kind, "
              "created_at) VALUES (?, ?, ?, ?, ?)",
              {booking, charge, marina_.ID(), kind, now_ + std::chrono::minutes(minute)});
  };
  // The replaced link is the older one, so its row is expected first although the main charge was
  // added before it.
  link(a.id, replaced, "replaced", 1);
  link(a.id, main, "main", 2);
  link(b.id, other, "main", 1);
  std::vector<RentalChargeRow> rows = ListRentalChargeRows(ctx_, db(), marina_, {a.id});
  ASSERT_EQ(rows.size(), 2u);
  // The amount 24400 is the total of charge 2, twice 12200, which shows that the row joins the
  // link to the right charge.
  EXPECT_EQ(rows[0], (RentalChargeRow{a.id, replaced, "replaced", "open", "exported", 24400, 0, 0,
                                      "invoice"}));
  EXPECT_EQ(rows[1].charge_id, main);
  EXPECT_EQ(ListRentalChargeRows(ctx_, db(), marina_, {a.id, b.id}).size(), 3u);
  EXPECT_TRUE(ListRentalChargeRows(ctx_, db(), other_, {a.id}).empty());
  // The main charge of a is still to be invoiced, so the answer rests on the replaced one alone.
  EXPECT_TRUE(RentalBookingHasExportedCharge(ctx_, db(), marina_, a.id))
      << "a replaced link counts too";
  EXPECT_FALSE(RentalBookingHasExportedCharge(ctx_, db(), marina_, b.id));
  EXPECT_FALSE(RentalBookingHasExportedCharge(ctx_, db(), other_, a.id));
}

// Sixteen threads draw three numbers each from one sequence and store a booking with each. The
// numbers must come out as 1 to 48 without a gap or a repeat.
TEST_P(RentalBookingsStoreTest, BookingNumbersFromParallelDraws) {
  constexpr int kThreads = 16;
  constexpr int kDraws = 3;
  std::mutex mu;
  std::vector<int64_t> got;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kDraws; ++i) {
          try {
            // The number is drawn and used in the same transaction, so number and booking are
            // committed or dropped together.
            int64_t n = db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
              RentalBooking b = NewRentalBooking(unit_, formula_, 0);
              b.number = NextNumber(c, tx, marina_, 2026, "rental");
              InsertRentalBooking(c, tx, marina_, b);
              return b.number;
            });
            // The lock is taken after the transaction has ended, so the threads do not queue on
            // the mutex during database work.
            std::lock_guard lock(mu);
            got.push_back(n);
          } catch (const Error& e) {
            ADD_FAILURE() << e.what();
          }
        }
      });
    }
  }
  // Threads finish in no fixed order, so the numbers are sorted before position i is compared with
  // i + 1.
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kDraws));
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int64_t>(i + 1));
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(DISTINCT number) FROM rental_bookings")->Int(0),
            kThreads * kDraws);
}

}  // namespace
}  // namespace vorlo::store
