// The rental fleet: units (boats bound one to one to a registry vessel), skippers with their
// weekly hours, price formulas and extras. Nothing here is ever deleted: units retire through
// their status, the others switch off through their active flag. Rows are written whole as the
// caller gives them; empty optional ids and texts, zero dates and absent integers are NULL.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct RentalUnit {
  std::string id;
  std::string marina_id;
  std::string vessel_id;
  std::string code;
  std::string category;  // rib, open, cabin, sail, pedalo, sup
  int64_t seats = 0;
  std::string licence;    // never, always, threshold
  std::string fuel_type;  // petrol, diesel, electric, none
  int64_t tank_milli = 0;  // thousandths of a litre
  int64_t deposit_cents = 0;
  std::string status;  // available, maintenance, retired
  std::string home_berth_id;  // empty is NULL
  std::string item_id;        // the catalogue item that prices the unit's time
  std::string ownership;      // marina, third_party
  std::string owner_customer_id;  // empty is NULL
  int64_t engine_hours_milli = 0;  // only rises, at check-in
  std::string note;
  int64_t sort = 0;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RentalUnit&) const = default;
};

struct RentalSkipper {
  std::string id;
  std::string marina_id;
  std::string name;
  std::string contact_enc;  // sealed phone and e-mail; empty is NULL
  calendar::Date licence_expires_on;  // zero is NULL
  std::string user_id;                // empty is NULL
  bool active = true;
  int64_t sort = 0;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RentalSkipper&) const = default;
};

// One weekly working window of a skipper (ISO weekday, slots from inclusive to exclusive).
struct RentalSkipperHours {
  std::string skipper_id;
  int64_t weekday = 0;
  int64_t from_slot = 0;
  int64_t to_slot = 0;
  std::string marina_id;

  bool operator==(const RentalSkipperHours&) const = default;
};

struct RentalFormula {
  std::string id;
  std::string marina_id;
  std::string code;
  JSON name;         // {"it": ..., "en": ...}
  std::string kind;  // hourly, half_day, day, multi_day, week
  std::string band_code;  // half_day only; empty is NULL
  int64_t min_slots = 0;
  std::optional<int64_t> max_slots;  // absent: the whole opening window
  int64_t min_days = 0;
  int64_t max_days = 0;
  std::string skipper;  // none, optional, required
  std::string fuel;     // included, metered
  std::string fuel_item_id;  // metered only; empty is NULL
  std::string late_item_id;  // empty (NULL): no late fee
  int64_t grace_minutes = 0;
  int64_t late_step_minutes = 0;
  JSON categories;  // unit categories; [] for every one
  bool active = true;
  int64_t sort = 0;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RentalFormula&) const = default;
};

struct RentalExtra {
  std::string id;
  std::string marina_id;
  std::string item_id;
  std::string charge_mode;  // per_rental, per_day
  int64_t default_qty_milli = 0;
  int64_t max_qty_milli = 0;
  JSON categories;
  bool active = true;
  int64_t sort = 0;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RentalExtra&) const = default;
};

// An extra with the code and name of its catalogue item (empty when the item is missing).
struct RentalExtraRow : RentalExtra {
  std::string item_code;
  JSON item_name;

  bool operator==(const RentalExtraRow&) const = default;
};

// What the unit views show beside a page of units, keyed by vessel or berth id.
struct RentalUnitRefs {
  std::map<std::string, std::string> vessel_names;
  std::map<std::string, JSON> vessel_engines;
  std::map<std::string, std::string> berth_codes;
};

// Single rows by id (kErrNotFound for a malformed id, without a statement, or none in the
// marina). The Lock forms hold the row until the transaction ends on PostgreSQL: bookings and
// blocks of one unit or skipper are prepared under that lock.
RentalUnit GetRentalUnit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id);
RentalUnit LockRentalUnit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id);
RentalSkipper GetRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
RentalSkipper LockRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id);
RentalFormula GetRentalFormula(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
RentalExtra GetRentalExtra(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);

// Inserts the whole row with the scope's marina, version 1 and UTC instants. Unique keys (a
// unit's code or vessel, a formula's code, an extra's item, a skipper's user) and checks fail
// with the database's error, unchanged.
void InsertRentalUnit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      RentalUnit& u);
void InsertRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalSkipper& s);
void InsertRentalFormula(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalFormula& f);
void InsertRentalExtra(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       RentalExtra& e);

// Rewrite the editable columns when the row is at `expected` and set the row's version to
// expected + 1; kErrVersionMismatch for a stale version, kErrNotFound for no row in the
// marina. Never changed: a unit's vessel and engine hours, a formula's kind, an extra's item,
// and created_at.
void UpdateRentalUnit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      RentalUnit& u, int64_t expected, Time now);
void UpdateRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalSkipper& s, int64_t expected, Time now);
void UpdateRentalFormula(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalFormula& f, int64_t expected, Time now);
void UpdateRentalExtra(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       RentalExtra& e, int64_t expected, Time now);
// Raises the skipper's version alone, under the same check: the guard under which its hours
// are replaced in the same transaction.
void TouchRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        int64_t expected, std::string_view id, Time now);

// Keyset pages in id (creation) order; limit clamped to 1..200 (50 when not positive); empty
// filters match everything. kErrInvalidCursor before any statement.
Page<RentalUnit> ListRentalUnits(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 int64_t limit, std::string_view status,
                                 std::string_view category, std::string_view cursor);
Page<RentalSkipper> ListRentalSkippers(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::optional<bool> active,
                                       std::string_view cursor, int64_t limit);
// Every unit of the marina, retired ones too, by sort then code.
std::vector<RentalUnit> AllRentalUnits(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope);
// The vessel names and engine lists and the berth codes of `units`, in at most two statements
// (none without units). A failing statement throws its error.
RentalUnitRefs LoadRentalUnitRefs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  const std::vector<RentalUnit>& units);
// The total power of a vessel's engine list in thousandths of a kW: the sum of the positive
// integer "power_kw" members; 0 for anything that is not such an array.
int64_t EngineKWMilli(const JSON& engines);
// The code of the item's revenue class; kErrNotFound for a malformed id (no statement) or no
// item in the marina.
std::string ItemRevenueClassCode(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view item_id);

// Hours of several skippers in one statement, each list by weekday then from_slot; skippers
// without hours have no entry.
std::map<std::string, std::vector<RentalSkipperHours>> RentalSkipperHoursOf(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& skipper_ids);
std::vector<RentalSkipperHours> ListRentalSkipperHours(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       std::string_view skipper_id);
// Deletes the skipper's windows and inserts `hours` (their marina and skipper overwritten) in
// one statement. Atomic only inside the caller's transaction, after TouchRentalSkipper.
void ReplaceRentalSkipperHours(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view skipper_id,
                               std::vector<RentalSkipperHours> hours);

// By sort then code; by sort then id for extras, which come with their items' code and name.
std::vector<RentalFormula> ListRentalFormulas(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              std::optional<bool> active);
std::vector<RentalExtraRow> ListRentalExtras(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope,
                                             std::optional<bool> active);
RentalExtraRow RentalExtraByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
// The marina's extras of those ids, by id, in one statement; malformed or unknown ids are left
// out, and no ids well formed means no statement.
std::vector<RentalExtra> RentalExtrasByIDs(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& ids);
// The same for units and for formulas.
std::vector<RentalUnit> RentalUnitsByIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& ids);
std::vector<RentalFormula> RentalFormulasByIDs(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids);

// Column lists and scans for the other rental store files.
extern const Columns kRentalUnitColumns;
extern const Columns kRentalSkipperColumns;
extern const Columns kRentalFormulaColumns;
RentalUnit ScanRentalUnit(const Row& r);
RentalSkipper ScanRentalSkipper(const Row& r);
RentalFormula ScanRentalFormula(const Row& r);

}  // namespace vorlo::store
