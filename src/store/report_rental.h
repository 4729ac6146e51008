// The read-only rows behind the rental report: the rented and blocked slots of each unit and
// day inside the daily open window, the lines of the charges raised for rental bookings, the
// damages recorded on bookings and the deposits of the bookings that start in a period. Run
// inside the report's read transaction; every statement filters by the marina first and is
// the same text on both engines. A NULL read into a text gives the empty text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct ReportRentalSlotDay {
  std::string unit_id;
  calendar::Date date;
  int64_t rented = 0;   // booked slots of bookings neither cancelled nor no-show
  int64_t blocked = 0;  // block slots
};

struct ReportRentalChargeLine {
  std::string charge_id;
  calendar::Date issued_on;
  std::string link_kind;    // main, return, adjustment, replaced; empty when not linked
  std::string corrects_id;  // the charge this one corrects; empty when none
  std::string booking_id;
  int64_t booking_year = 0;
  int64_t booking_number = 0;
  std::string unit_id;
  std::string unit_code;
  std::string category;
  std::string vessel_id;
  std::string unit_item_id;
  std::string formula_id;
  std::string formula_code;
  std::string fuel_item_id;  // empty when the formula has none
  std::string late_item_id;  // empty when the formula has none
  std::string item_id;       // the line's item; empty when none
  std::string plan_key;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;
};

struct ReportRentalDamage {
  std::string id;
  Time created_at{};
  std::string status;  // open, charged, waived
  int64_t estimate_cents = 0;
  int64_t retained_cents = 0;
  std::string booking_id;
  int64_t booking_year = 0;
  int64_t booking_number = 0;
  std::string unit_id;
  std::string unit_code;
  std::string category;
  std::string vessel_id;
};

struct ReportRentalDeposit {
  std::string booking_id;
  int64_t booking_year = 0;
  int64_t booking_number = 0;
  calendar::Date starts_on;
  std::string mode;  // cash, card_pos, preauth, waived; empty when none was chosen
  std::string status;
  int64_t deposit_cents = 0;
  int64_t retained_cents = 0;
  std::string unit_id;
  std::string unit_code;
  std::string category;
  std::string vessel_id;
  std::string formula_id;
  std::string formula_code;
};

// One row per unit and day of from..to with a counted slot in [first_slot, end_slot), by unit
// and day. Hold and buffer slots never count; a booked slot counts only while its booking
// exists and is neither cancelled nor a no-show.
std::vector<ReportRentalSlotDay> ReportRentalSlotDays(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      calendar::Date from, calendar::Date to,
                                                      int64_t first_slot, int64_t end_slot);
// The lines of the rental charges issued from..to and not cancelled, by issue day, charge and
// line sequence.
std::vector<ReportRentalChargeLine> ReportRentalChargeLines(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope,
                                                            calendar::Date from,
                                                            calendar::Date to);
// The damages of every status created in [from, to), by creation instant and id.
std::vector<ReportRentalDamage> ReportRentalDamages(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope, Time from, Time to);
// The bookings that start from..to with a deposit status other than "none", whatever the
// booking's own status, by start day, year and number.
std::vector<ReportRentalDeposit> ReportRentalDeposits(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      calendar::Date from, calendar::Date to);

}  // namespace vorlo::store
