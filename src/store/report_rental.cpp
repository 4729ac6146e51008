/*
 * Reads the rental report's rows with four independent queries that share no state and can be
 * called in any order. Each function builds a statement, adds its conditions with their bound
 * values, appends grouping or order, and turns every result row into a struct. Columns are read by
 * position, so a select list and the code that reads it must change together. Date ranges include
 * both ends, while slot and instant ranges leave out the upper one.
 */
#include "store/report_rental.h"

#include "store/identity_sql.h"

namespace vorlo::store {

std::vector<ReportRentalSlotDay> ReportRentalSlotDays(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      calendar::Date from, calendar::Date to,
                                                      int64_t first_slot, int64_t end_slot) {
  // The two values bound here fill the placeholders of the select list, which precede those of the
  // conditions in the text. The left join keeps block slots that have no booking.
  Statement s(
      "SELECT rs.unit_id, rs.date,"
      " SUM(CASE WHEN rs.kind = ? THEN 1 ELSE 0 END) AS rented,"
      " SUM(CASE WHEN rs.kind = ? THEN 1 ELSE 0 END) AS blocked"
      " FROM rental_slots AS rs"
      " LEFT JOIN rental_bookings AS b ON b.id = rs.booking_id AND b.marina_id = rs.marina_id",
      {"booked", "block"});
  s.Where("rs.marina_id = ?", {scope.ID()});
  s.Where("rs.date >= ?", {from});
  s.Where("rs.date <= ?", {to});
  s.Where("rs.slot >= ?", {first_slot});
  // The end slot is left out: first 16 and end 20 count slots 16 to 19.
  s.Where("rs.slot < ?", {end_slot});
  // A booked slot whose booking is not found has a NULL status, for which NOT IN is not true, so
  // it is dropped. With two slots of a live booking, one of a cancelled booking and one block, the
  // day gives rented 2 and blocked 1.
  s.Where("(rs.kind = ? OR (rs.kind = ? AND b.status NOT IN (?)))",
          {"block", "booked", internal::IDList({"cancelled", "no_show"})});
  // Added after the conditions because grouping must follow WHERE. A unit and day with no slot
  // left gives no row instead of zeros.
  s.Add(" GROUP BY rs.unit_id, rs.date ORDER BY rs.unit_id, rs.date");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportRentalSlotDay{r.Text(0), r.DateAt(1), r.Int(2), r.Int(3)};
  });
}

std::vector<ReportRentalChargeLine> ReportRentalChargeLines(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope,
                                                            calendar::Date from,
                                                            calendar::Date to) {
  // Starts from the lines, so a charge gives one row for each line, with its booking, unit and
  // formula repeated. The link is a left join, so an unlinked charge stays with an empty kind.
  // Optional ids are cast to text before COALESCE because an id column of another type might not
  // accept an empty text as fallback.
  Statement s(
      "SELECT c.id AS charge_id, c.issued_on, COALESCE(bc.kind, '') AS link_kind,"
      " COALESCE(CAST(c.corrects_charge_id AS TEXT), '') AS corrects_charge_id,"
      " b.id AS booking_id, b.year AS booking_year, b.number AS booking_number,"
      " u.id AS unit_id, u.code AS unit_code, u.category, u.vessel_id,"
      " u.item_id AS unit_item_id, f.id AS formula_id, f.code AS formula_code,"
      " COALESCE(CAST(f.fuel_item_id AS TEXT), '') AS fuel_item_id,"
      " COALESCE(CAST(f.late_item_id AS TEXT), '') AS late_item_id,"
      " COALESCE(CAST(l.item_id AS TEXT), '') AS item_id, l.plan_key, l.net_cents,"
      " l.vat_cents, l.gross_cents"
      " FROM charge_lines AS l"
      " JOIN charges AS c ON c.id = l.charge_id AND c.marina_id = l.marina_id"
      " JOIN rental_bookings AS b ON b.id = c.origin_id AND b.marina_id = c.marina_id"
      " JOIN rental_units AS u ON u.id = b.unit_id AND u.marina_id = b.marina_id"
      " JOIN rental_formulas AS f ON f.id = b.formula_id AND f.marina_id = b.marina_id"
      " LEFT JOIN rental_booking_charges AS bc ON bc.charge_id = c.id"
      " AND bc.marina_id = c.marina_id");
  // Each join also matches marina_id, so this one condition confines all the joined tables to the
  // same marina.
  s.Where("l.marina_id = ?", {scope.ID()});
  // The booking join uses origin_id, which is meant as a booking id only for charges of this
  // origin.
  s.Where("c.origin_type = ?", {"rental"});
  s.Where("c.cancelled_at IS NULL");
  s.Where("c.issued_on >= ?", {from});
  s.Where("c.issued_on <= ?", {to});
  // The charge id separates charges issued on the same day and so keeps the lines of each
  // together.
  s.Add(" ORDER BY c.issued_on, c.id, l.seq");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // Positions 0 to 20 follow the select list; a column inserted in the middle shifts all the
    // later ones.
    ReportRentalChargeLine l;
    l.charge_id = r.Text(0);
    l.issued_on = r.DateAt(1);
    l.link_kind = r.Text(2);
    l.corrects_id = r.Text(3);
    l.booking_id = r.Text(4);
    l.booking_year = r.Int(5);
    l.booking_number = r.Int(6);
    l.unit_id = r.Text(7);
    l.unit_code = r.Text(8);
    l.category = r.Text(9);
    l.vessel_id = r.Text(10);
    l.unit_item_id = r.Text(11);
    l.formula_id = r.Text(12);
    l.formula_code = r.Text(13);
    l.fuel_item_id = r.Text(14);
    l.late_item_id = r.Text(15);
    l.item_id = r.Text(16);
    l.plan_key = r.Text(17);
    l.net_cents = r.Int(18);
    l.vat_cents = r.Int(19);
    l.gross_cents = r.Int(20);
    return l;
  });
}

std::vector<ReportRentalDamage> ReportRentalDamages(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope, Time from,
                                                    Time to) {
  Statement s(
      "SELECT d.id, d.created_at, d.status, d.estimate_cents, d.retained_cents,"
      " b.id AS booking_id, b.year AS booking_year, b.number AS booking_number,"
      " u.id AS unit_id, u.code AS unit_code, u.category, u.vessel_id"
      " FROM rental_damages AS d"
      " JOIN rental_bookings AS b ON b.id = d.booking_id AND b.marina_id = d.marina_id"
      " JOIN rental_units AS u ON u.id = b.unit_id AND u.marina_id = b.marina_id");
  s.Where("d.marina_id = ?", {scope.ID()});
  s.Where("d.created_at >= ?", {from});
  // The upper instant is excluded, so a damage created exactly where two adjoining periods meet is
  // counted in the later one only.
  s.Where("d.created_at < ?", {to});
  s.Add(" ORDER BY d.created_at, d.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // Filled by position: the select list must follow the struct's field order. Neighbouring
    // fields often share a type, so a swap would still compile.
    return ReportRentalDamage{r.Text(0), r.TimeAt(1), r.Text(2), r.Int(3),  r.Int(4),
                              r.Text(5), r.Int(6),    r.Int(7),  r.Text(8), r.Text(9),
                              r.Text(10), r.Text(11)};
  });
}

std::vector<ReportRentalDeposit> ReportRentalDeposits(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      calendar::Date from, calendar::Date to) {
  Statement s(
      "SELECT b.id AS booking_id, b.year AS booking_year, b.number AS booking_number,"
      " b.starts_on, COALESCE(b.deposit_mode, '') AS deposit_mode, b.deposit_status,"
      " b.deposit_cents, b.deposit_retained_cents, u.id AS unit_id, u.code AS unit_code,"
      " u.category, u.vessel_id, f.id AS formula_id, f.code AS formula_code"
      " FROM rental_bookings AS b"
      " JOIN rental_units AS u ON u.id = b.unit_id AND u.marina_id = b.marina_id"
      " JOIN rental_formulas AS f ON f.id = b.formula_id AND f.marina_id = b.marina_id");
  s.Where("b.marina_id = ?", {scope.ID()});
  // The booking's start day places a deposit in the period, not the day it was taken or returned.
  s.Where("b.starts_on >= ?", {from});
  s.Where("b.starts_on <= ?", {to});
  // A NULL status would be dropped as well, since the comparison is then not true.
  s.Where("b.deposit_status <> ?", {"none"});
  s.Add(" ORDER BY b.starts_on, b.year, b.number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // Positional again, with fourteen values in the struct's order; the mode is already an empty
    // text when the booking has none.
    return ReportRentalDeposit{r.Text(0),  r.Int(1),   r.Int(2),   r.DateAt(3), r.Text(4),
                               r.Text(5),  r.Int(6),   r.Int(7),   r.Text(8),   r.Text(9),
                               r.Text(10), r.Text(11), r.Text(12), r.Text(13)};
  });
}

}  // namespace vorlo::store
