/*
 * Checks the rental report's queries for slot days, charge lines, damages and deposits by writing
 * rows and reading them back through the report functions. The fixture supplies the marina, unit,
 * formula and bookings, and the helpers here hang slots, blocks and damages on them. Each test
 * puts rows on both sides of a filter, so a wrong bound or a lost condition shows first in the row
 * count. The size is asserted before rows are indexed, because a short result would otherwise be
 * read past its end.
 */
#include "store/report_rental.h"

#include <gtest/gtest.h>

#include "store/charges.h"
#include "store/rental_grid_fixture_test.h"

namespace vorlo::store {
namespace {

class ReportRentalTest : public RentalGridStoreTest {
 protected:
  // Slots run from `from` up to but not including `to`, so 14 to 21 must insert 7 rows. The helper
  // returns void because ASSERT_EQ needs that, and a failure leaves only the helper, not the
  // calling test.
  void AddSlots(const std::string& booking, calendar::Date day, int64_t from, int64_t to,
                std::string_view kind = "booked") {
    // Only a hold is given a time, one hour after now_; the other kinds pass the zero Time.
    ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, GridRows(booking, day, from, to, kind,
                                                               kind == "hold"
                                                                   ? now_ + std::chrono::hours(1)
                                                                   : Time{})),
              to - from);
  }
  // The block is stored before its slots because each slot row then carries the block's id. The
  // booking stays empty, as a block belongs to none.
  void AddBlock(calendar::Date day, int64_t from, int64_t to) {
    RentalBlock b = NewGridBlock(unit_, "", day, from, day, to, "maintenance");
    InsertRentalBlock(ctx_, db(), marina_, b);
    auto rows = GridRows("", day, from, to, "block");
    for (RentalSlot& r : rows) r.block_id = b.id;
    ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, rows), to - from);
  }
  // Writes the row directly so that the test picks the creation instant, which is what the damage
  // window filters on. The estimate of 9000 and the retained 2000 are fixed here and checked by
  // the test.
  std::string AddDamage(std::string_view booking, Time at, std::string_view status) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO rental_damages (id, marina_id, booking_id, description, "
              "estimate_cents, status, retained_cents, created_at, updated_at) "
              "VALUES (?, ?, ?, 'Elica', 9000, ?, 2000, ?, ?)",
              {id, marina_.ID(), booking, status, at, at});
    return id;
  }
};
VORLO_STORE_SUITE(ReportRentalTest);

// The daily window takes slots 16 to 37 and the period takes days 0 to 4. Each day holds a
// different case, so a wrongly counted kind or booking status changes a known row.
TEST_P(ReportRentalTest, SlotDaysCountInsideTheWindow) {
  std::string a = AddGridBooking("confirmed", GridDay(0));
  AddSlots(a, GridDay(0), 14, 21);  // 14..20: 16..20 inside the window
  AddSlots(a, GridDay(0), 38, 40);  // slot 38 is outside
  std::string gone = AddGridBooking("no_show", GridDay(1));
  AddSlots(gone, GridDay(1), 20, 22);
  AddBlock(GridDay(1), 16, 19);
  std::string held = AddGridBooking("held", GridDay(2));
  AddSlots(held, GridDay(2), 20, 22, "hold");
  AddSlots(held, GridDay(2), 22, 23, "buffer");
  std::string cancelled = AddGridBooking("cancelled", GridDay(3));
  AddSlots(cancelled, GridDay(3), 20, 22);
  AddSlots(AddGridBooking("confirmed", GridDay(5)), GridDay(5), 20, 22);  // after the period

  auto rows = ReportRentalSlotDays(ctx_, db(), marina_, GridDay(0), GridDay(4), 16, 38);
  // Days 2 and 3 hold only a hold, a buffer and a cancelled booking's slots, so they give no row
  // at all rather than a row of zeros.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].unit_id, unit_);
  EXPECT_EQ(rows[0].date, GridDay(0));
  // Slots 14 and 15 fall before the window, which leaves 21 - 16 = 5; slots 38 and 39 add nothing
  // because the upper bound is excluded.
  EXPECT_EQ(rows[0].rented, 5);
  EXPECT_EQ(rows[0].blocked, 0);
  EXPECT_EQ(rows[1].date, GridDay(1));
  // The no-show's two slots do not count as rented, but the block over slots 16, 17 and 18 still
  // gives the day a row with 3 blocked.
  EXPECT_EQ(rows[1].rented, 0);
  EXPECT_EQ(rows[1].blocked, 3);
  EXPECT_TRUE(ReportRentalSlotDays(ctx_, db(), other_, GridDay(0), GridDay(4), 16, 38).empty());
}

// Covers a linked main charge with two lines, an unlinked correction, a cancelled charge and a
// charge of another origin, all issued inside the two-day period.
TEST_P(ReportRentalTest, ChargeLinesOfRentalCharges) {
  std::string booking = AddGridBooking("confirmed", GridDay(0));
  Charge main = NewCharge(12200, "rental", booking);
  main.issued_on = GridDay(0);
  ChargeLine hire = NewChargeLine(main, 1, 10000);
  hire.item_id = rental_item_;
  hire.plan_key = "unit";
  // The second line sets neither item nor plan key; the two lines together make up the charge's
  // 12200.
  ChargeLine bare = NewChargeLine(main, 2, 2200);
  InsertCharge(ctx_, db(), main, {hire, bare});
  // This link row is where the expected link kind "main" comes from. The correction below gets no
  // such row and must still be listed, with an empty link kind.
  db().Exec(ctx_,
            "INSERT INTO rental_booking_charges (booking_id, charge_id, marina_id, kind, "
            "created_at) VALUES (?, ?, ?, 'main', ?)",
            {booking, main.id, marina_.ID(), now_});
  Charge fix = NewCharge(1220, "rental", booking);
  fix.issued_on = GridDay(1);
  fix.corrects_charge_id = main.id;
  fix.correction_kind = "delta";
  AddCharge(fix);
  Charge gone = NewCharge(500, "rental", booking);
  gone.issued_on = GridDay(1);
  AddCharge(gone);
  // Its origin and issue day would both qualify, so the cancellation alone keeps it out.
  SetChargeColumns(gone, "payment_status = 'cancelled', cancelled_at = created_at");
  Charge other = NewCharge(900);  // not a rental charge
  other.issued_on = GridDay(1);
  AddCharge(other);

  auto lines = ReportRentalChargeLines(ctx_, db(), marina_, GridDay(0), GridDay(1));
  // Two lines of the main charge come first, then the single line of the correction issued a day
  // later.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].charge_id, main.id);
  EXPECT_EQ(lines[0].link_kind, "main");
  EXPECT_EQ(lines[0].item_id, rental_item_);
  EXPECT_EQ(lines[0].unit_item_id, rental_item_);
  EXPECT_EQ(lines[0].plan_key, "unit");
  EXPECT_EQ(lines[0].booking_id, booking);
  EXPECT_EQ(lines[0].booking_year, 2026);
  EXPECT_EQ(lines[0].unit_code, "U1");
  EXPECT_EQ(lines[0].category, "rib");
  EXPECT_EQ(lines[0].formula_id, formula_);
  EXPECT_EQ(lines[0].formula_code, "DAY");
  EXPECT_EQ(lines[0].fuel_item_id, "");
  EXPECT_EQ(lines[0].net_cents, hire.net_cents);
  EXPECT_EQ(lines[1].item_id, "");
  EXPECT_EQ(lines[1].gross_cents, 2200);
  EXPECT_EQ(lines[2].charge_id, fix.id);
  EXPECT_EQ(lines[2].link_kind, "");
  EXPECT_EQ(lines[2].corrects_id, main.id);
  // Both ends of the period are included, so a period of one day still finds the correction, while
  // the main charge of day 0 drops out.
  EXPECT_EQ(ReportRentalChargeLines(ctx_, db(), marina_, GridDay(1), GridDay(1)).size(), 1u);
}

// Damages are chosen by creation instant in a half-open window, deposits by the booking's start
// day with both ends included.
TEST_P(ReportRentalTest, DamagesInTheWindowAndDepositsOfThePeriod) {
  std::string booking = AddGridBooking("returned", GridDay(0));
  Time from = GridDay(0).Time(nullptr), to = GridDay(1).Time(nullptr);
  std::string first = AddDamage(booking, from, "open");
  AddDamage(booking, to, "charged");  // the window's end is excluded
  // One microsecond before the end is the last instant that still belongs to the window.
  std::string waived = AddDamage(booking, to - std::chrono::microseconds(1), "waived");
  auto damages = ReportRentalDamages(ctx_, db(), marina_, from, to);
  // An open and a waived damage are both returned, so the status does not filter; the charged one
  // is missing only because of its instant.
  ASSERT_EQ(damages.size(), 2u);
  EXPECT_EQ(damages[0].id, first);
  EXPECT_EQ(damages[0].created_at, from);
  EXPECT_EQ(damages[0].estimate_cents, 9000);
  EXPECT_EQ(damages[0].retained_cents, 2000);
  EXPECT_EQ(damages[0].booking_id, booking);
  EXPECT_EQ(damages[0].unit_code, "U1");
  EXPECT_EQ(damages[1].id, waived);
  EXPECT_EQ(damages[1].status, "waived");

  SetGridBooking(booking, "deposit_status = ?", "held");
  SetGridBooking(booking, "deposit_cents = ?", 20000);
  // A cancelled booking still counts when its deposit has a status other than "none", and day 3 is
  // the last day of the period.
  std::string last = AddGridBooking("cancelled", GridDay(3));
  SetGridBooking(last, "deposit_mode = ?", "cash");
  SetGridBooking(last, "deposit_cents = ?", 15000);
  SetGridBooking(last, "deposit_status = ?", "partially_retained");
  SetGridBooking(last, "deposit_retained_cents = ?", 5000);
  AddGridBooking("confirmed", GridDay(2));  // deposit status "none"
  // Its deposit is held like the first one, so only the start on day 4 excludes it.
  std::string later = AddGridBooking("confirmed", GridDay(4));
  SetGridBooking(later, "deposit_status = ?", "held");

  auto deposits = ReportRentalDeposits(ctx_, db(), marina_, GridDay(0), GridDay(3));
  ASSERT_EQ(deposits.size(), 2u);
  EXPECT_EQ(deposits[0].booking_id, booking);
  // No mode was set on this booking, and the row reports that as empty text.
  EXPECT_EQ(deposits[0].mode, "");
  EXPECT_EQ(deposits[0].status, "held");
  EXPECT_EQ(deposits[0].deposit_cents, 20000);
  EXPECT_EQ(deposits[0].starts_on, GridDay(0));
  EXPECT_EQ(deposits[1].booking_id, last);
  EXPECT_EQ(deposits[1].mode, "cash");
  EXPECT_EQ(deposits[1].retained_cents, 5000);
  EXPECT_EQ(deposits[1].formula_code, "DAY");
  EXPECT_EQ(deposits[1].booking_number, 2);
}

}  // namespace
}  // namespace vorlo::store
