/*
 * Runs two single-statement counts within one marina, each giving 0 if no row comes back.
 */
#include "store/demo_seed_reads.h"

#include "calendar/date.h"
#include "store/db/runner.h"

namespace vorlo::store {

int64_t CountOnlineBookings(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  auto row = runner.QueryRow(ctx, "SELECT COUNT(*) FROM online_bookings WHERE marina_id = ?",
                             {scope.ID()});
  return row ? row->Int(0) : 0;
}

// Three separate ranges keep the winter nights between them out. For year 2026 they run from 1 May
// to 30 September of 2025, 2026 and 2027, and one statement adds them up.
int64_t CountBerthSummerNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view berth_id, int year) {
  using calendar::Date;
  Statement s(
      "SELECT COUNT(*) FROM berth_occupancies WHERE marina_id = ? AND berth_id = ? AND "
      "((night >= ? AND night <= ?) OR (night >= ? AND night <= ?) OR (night >= ? AND night <= ?))",
      {scope.ID(), std::string(berth_id), Date::FromCivil(year - 1, 5, 1),
       Date::FromCivil(year - 1, 9, 30), Date::FromCivil(year, 5, 1), Date::FromCivil(year, 9, 30),
       Date::FromCivil(year + 1, 5, 1), Date::FromCivil(year + 1, 9, 30)});
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Int(0) : 0;
}

}  // namespace vorlo::store
