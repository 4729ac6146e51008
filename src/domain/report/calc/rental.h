// The rental report: for each rental unit and day the half-hour slots rented against those
// available in the daily open window ("utilisation"), the lines of the rental charges by line
// kind ("revenue"), the damages recorded on bookings ("damages") and the deposits of the
// bookings that start in the period ("deposits"). BuildRental makes the records of the asked
// view, sorts them, folds the totals and the subtotal groups and gives the daily facts of
// "rental_utilisation" and "rental_revenue".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"
#include "money/cents.h"

namespace vorlo::report::calc {

struct RentalUnitInfo {
  std::string id;
  std::string code;
  std::string category;
  std::string vessel_id;
  bool retired = false;
  Date created_on;  // the zero date when unknown
};

struct RentalSlotDay {
  std::string unit_id;
  Date date;
  int64_t rented = 0;
  int64_t blocked = 0;
};

struct RentalChargeLine {
  std::string charge_id;
  Date issued_on;
  std::string booking_id;
  std::string booking_number;
  std::string unit_id;
  std::string unit_code;
  std::string category;
  std::string vessel_id;
  std::string formula_id;
  std::string formula_code;
  std::string line_kind;
  Cents net;
  Cents vat;
  Cents gross;
};

struct RentalDamageRow {
  std::string id;
  Date date;  // the day the damage was recorded
  std::string booking_id;
  std::string booking_number;
  std::string unit_id;
  std::string unit_code;
  std::string category;
  std::string vessel_id;
  std::string status;
  Cents estimate;
  Cents retained;
};

struct RentalDepositRow {
  std::string booking_id;
  std::string booking_number;
  Date date;  // the booking's first day
  std::string unit_id;
  std::string unit_code;
  std::string category;
  std::string vessel_id;
  std::string formula_id;
  std::string formula_code;
  std::string mode;
  std::string status;
  Cents deposit;
  Cents retained;
};

struct RentalInput {
  Date from;
  Date to;
  std::string view;  // empty: "utilisation"
  std::string group_by;
  std::string unit_id;
  std::string category;
  std::string formula_id;
  int64_t slots_per_day = 0;
  std::vector<RentalUnitInfo> units;
  std::vector<RentalSlotDay> slot_days;
  std::vector<RentalChargeLine> lines;
  std::vector<RentalDamageRow> damages;
  std::vector<RentalDepositRow> deposits;

  // Whether a row of this unit, category and formula passes every filter that is set.
  bool keep(std::string_view unit, std::string_view category, std::string_view formula) const;
};

struct RentalRecord {
  Date date;
  std::string unit_id;
  std::string unit_code;
  std::string category;
  std::string formula_id;
  std::string formula_code;
  std::string booking_id;
  std::string booking_number;
  std::string line_kind;
  std::string charge_id;
  Opt available_slots;
  Opt rented_slots;
  BP utilisation_bp;
  OptCents net;
  OptCents vat;
  OptCents gross;
  std::string damage_id;
  std::string damage_status;
  OptCents estimate;
  OptCents retained;
  std::string deposit_mode;
  std::string deposit_status;
  OptCents deposit;
  OptCents released;
  OptCents outstanding;
  Ref ref;
};

struct RentalTotals {
  int64_t records = 0;
  Opt available_slots;
  Opt rented_slots;
  BP utilisation_bp;
  OptCents net;
  OptCents vat;
  OptCents gross;
  OptCents estimate;
  OptCents retained;
  OptCents deposit;
  OptCents released;
  OptCents outstanding;
};

using RentalResult = Result<RentalTotals, RentalRecord>;

struct RentalBuilt {
  RentalResult result;
  Facts facts;
};

RentalBuilt BuildRental(const RentalInput& in);
RentalTotals FoldRental(std::string_view view, const std::vector<const RentalRecord*>& records);
// Whether `group_by` is empty or one of the groupings the view allows; an unknown view allows
// none.
bool RentalGroupAllowed(std::string_view view, std::string_view group_by);
// The group key of a record under `group_by`; empty values give "none".
std::vector<std::string> RentalKeys(std::string_view group_by, const RentalRecord& r);

}  // namespace vorlo::report::calc
