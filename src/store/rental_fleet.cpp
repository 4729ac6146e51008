/*
 * Reads and writes the rental fleet of one marina: units, skippers with their hours, formulas and
 * extras. Rows travel by position: a column array sets the select and insert order, and a Scan
 * function reads the fields by index in that same order. Inserts stamp marina, version 1 and UTC
 * times into the caller's record; updates pass the version the caller expects to
 * YardVersionedUpdate and then move the record on to the next one. The statements built here
 * filter on the scope's marina. No function here begins a transaction, so callers that lock a row
 * or combine several writes have to provide one.
 */
#include "store/rental_fleet.h"

#include <nlohmann/json.hpp>

#include "store/catalog.h"
#include "store/db/errors.h"
#include "store/db/value.h"
#include "store/identity_sql.h"
#include "store/rental_settings.h"
#include "store/yard_common.h"

namespace vorlo::store {
namespace {

// ScanRentalUnit and the value list in InsertRentalUnit depend on this order. A name added in the
// middle shifts the later indexes in both.
constexpr std::string_view kRentalUnitColumnNames[] = {
    "id", "marina_id", "vessel_id", "code", "category", "seats", "licence", "fuel_type",
    "tank_milli", "deposit_cents", "status", "home_berth_id", "item_id", "ownership",
    "owner_customer_id", "engine_hours_milli", "note", "sort", "version", "created_at",
    "updated_at"};
// The columns UpdateRentalUnit writes, in the order of its values. vessel_id and
// engine_hours_milli are absent, so a change to them in the record is not stored by that update.
constexpr std::string_view kRentalUnitEditable[] = {
    "code", "category", "seats", "licence", "fuel_type", "tank_milli", "deposit_cents", "status",
    "home_berth_id", "item_id", "ownership", "owner_customer_id", "note", "sort", "updated_at"};

constexpr std::string_view kRentalSkipperColumnNames[] = {
    "id", "marina_id", "name", "contact_enc", "licence_expires_on", "user_id", "active", "sort",
    "version", "created_at", "updated_at"};
// version is absent because the updates hand the expected version to YardVersionedUpdate as an
// argument of its own.
constexpr std::string_view kRentalSkipperEditable[] = {
    "name", "contact_enc", "licence_expires_on", "user_id", "active", "sort", "updated_at"};

constexpr std::string_view kRentalFormulaColumnNames[] = {
    "id", "marina_id", "code", "name", "kind", "band_code", "min_slots", "max_slots", "min_days",
    "max_days", "skipper", "fuel", "fuel_item_id", "late_item_id", "grace_minutes",
    "late_step_minutes", "categories", "active", "sort", "version", "created_at", "updated_at"};
// kind is absent, so a formula keeps the kind it was inserted with when UpdateRentalFormula runs,
// while its band and its slot and day limits may change.
constexpr std::string_view kRentalFormulaEditable[] = {
    "code", "name", "band_code", "min_slots", "max_slots", "min_days", "max_days", "skipper",
    "fuel", "fuel_item_id", "late_item_id", "grace_minutes", "late_step_minutes", "categories",
    "active", "sort", "updated_at"};

constexpr std::string_view kRentalExtraColumnNames[] = {
    "id", "marina_id", "item_id", "charge_mode", "default_qty_milli", "max_qty_milli", "categories",
    "active", "sort", "version", "created_at", "updated_at"};
// item_id is absent: UpdateRentalExtra leaves the extra on its catalogue item.
constexpr std::string_view kRentalExtraEditable[] = {
    "charge_mode", "default_qty_milli", "max_qty_milli", "categories", "active", "sort",
    "updated_at"};

// ReplaceRentalSkipperHours spells out the same order in its SQL text. The rows have neither an id
// nor a version of their own and are replaced as a set per skipper.
constexpr std::string_view kRentalSkipperHoursColumns[] = {
    "skipper_id", "weekday", "from_slot", "to_slot", "marina_id"};

RentalExtra ScanRentalExtra(const Row& r) {
  RentalExtra e;
  e.id = r.Text(0);
  e.marina_id = r.Text(1);
  e.item_id = r.Text(2);
  e.charge_mode = r.Text(3);
  e.default_qty_milli = r.Int(4);
  e.max_qty_milli = r.Int(5);
  e.categories = r.JsonAt(6);
  e.active = r.Bool(7);
  e.sort = r.Int(8);
  e.version = r.Int(9);
  e.created_at = r.TimeAt(10);
  e.updated_at = r.TimeAt(11);
  return e;
}

// The braced list fills the struct by position. The weekday and both slots are integers, so
// swapping two of them would still compile.
RentalSkipperHours ScanRentalSkipperHours(const Row& r) {
  return {r.Text(0), r.Int(1), r.Int(2), r.Int(3), r.Text(4)};
}

// Joins the extras to their catalogue items in memory, with one ItemsByIDs call for the whole list
// instead of one per extra. The result has one row per extra, in the order of `extras`; two extras
// on the same item share one map entry.
std::vector<RentalExtraRow> WithRentalExtraItems(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 const std::vector<RentalExtra>& extras) {
  std::vector<RentalExtraRow> out;
  if (extras.empty()) return out;
  std::vector<std::string> ids;
  ids.reserve(extras.size());
  for (const RentalExtra& e : extras) ids.push_back(e.item_id);
  std::map<std::string, Item> items;
  // The key is copied from it.id before the item is moved, because a pair initialises its first
  // member first.
  for (Item& it : ItemsByIDs(ctx, runner, scope, ids)) items.emplace(it.id, std::move(it));
  out.reserve(extras.size());
  for (const RentalExtra& e : extras) {
    RentalExtraRow row;
    // Assigns only the base part of the row, which holds the stored columns; the item's code and
    // name come from the lookup below.
    static_cast<RentalExtra&>(row) = e;
    // An item that was not returned leaves code and name at their defaults, and the extra is still
    // listed.
    if (auto it = items.find(e.item_id); it != items.end()) {
      row.item_code = it->second.code;
      row.item_name = it->second.name;
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

const Columns kRentalUnitColumns = kRentalUnitColumnNames;
const Columns kRentalSkipperColumns = kRentalSkipperColumnNames;
const Columns kRentalFormulaColumns = kRentalFormulaColumnNames;

// Expects a row selected with kRentalUnitColumns. The indexes are positions in that list, so 17 is
// sort and 18 is version; a select with other columns needs its own scanner.
RentalUnit ScanRentalUnit(const Row& r) {
  RentalUnit u;
  u.id = r.Text(0);
  u.marina_id = r.Text(1);
  u.vessel_id = r.Text(2);
  u.code = r.Text(3);
  u.category = r.Text(4);
  u.seats = r.Int(5);
  u.licence = r.Text(6);
  u.fuel_type = r.Text(7);
  u.tank_milli = r.Int(8);
  u.deposit_cents = r.Int(9);
  u.status = r.Text(10);
  u.home_berth_id = r.Text(11);
  u.item_id = r.Text(12);
  u.ownership = r.Text(13);
  u.owner_customer_id = r.Text(14);
  u.engine_hours_milli = r.Int(15);
  u.note = r.Text(16);
  u.sort = r.Int(17);
  u.version = r.Int(18);
  u.created_at = r.TimeAt(19);
  u.updated_at = r.TimeAt(20);
  return u;
}

// Expects a row in the order of kRentalSkipperColumns. contact_enc is passed on just as it is
// stored, with no decoding here.
RentalSkipper ScanRentalSkipper(const Row& r) {
  RentalSkipper s;
  s.id = r.Text(0);
  s.marina_id = r.Text(1);
  s.name = r.Text(2);
  s.contact_enc = r.Text(3);
  s.licence_expires_on = r.DateAt(4);
  s.user_id = r.Text(5);
  s.active = r.Bool(6);
  s.sort = r.Int(7);
  s.version = r.Int(8);
  s.created_at = r.TimeAt(9);
  s.updated_at = r.TimeAt(10);
  return s;
}

RentalFormula ScanRentalFormula(const Row& r) {
  RentalFormula f;
  f.id = r.Text(0);
  f.marina_id = r.Text(1);
  f.code = r.Text(2);
  f.name = r.JsonAt(3);
  f.kind = r.Text(4);
  f.band_code = r.Text(5);
  f.min_slots = r.Int(6);
  // Read as an optional, so that a formula with no value here stays distinct from one with 0.
  f.max_slots = r.OptInt(7);
  f.min_days = r.Int(8);
  f.max_days = r.Int(9);
  f.skipper = r.Text(10);
  f.fuel = r.Text(11);
  f.fuel_item_id = r.Text(12);
  f.late_item_id = r.Text(13);
  f.grace_minutes = r.Int(14);
  f.late_step_minutes = r.Int(15);
  f.categories = r.JsonAt(16);
  f.active = r.Bool(17);
  f.sort = r.Int(18);
  f.version = r.Int(19);
  f.created_at = r.TimeAt(20);
  f.updated_at = r.TimeAt(21);
  return f;
}

RentalUnit GetRentalUnit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id) {
  return ScanRentalUnit(
      internal::MarinaRowByID(ctx, runner, scope, "rental_units", kRentalUnitColumns, id, false));
}

// Differs from GetRentalUnit only in the final `true`, which asks for the row lock. A row lock
// lasts no longer than its transaction, so the read and the write it protects have to share one.
RentalUnit LockRentalUnit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id) {
  return ScanRentalUnit(
      internal::MarinaRowByID(ctx, runner, scope, "rental_units", kRentalUnitColumns, id, true));
}

RentalSkipper GetRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  return ScanRentalSkipper(
      internal::MarinaRowByID(ctx, runner, scope, "rental_skippers", kRentalSkipperColumns,
                              id, false));
}

RentalSkipper LockRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id) {
  return ScanRentalSkipper(
      internal::MarinaRowByID(ctx, runner, scope, "rental_skippers", kRentalSkipperColumns,
                              id, true));
}

// Formulas and extras have no locking read here; their updates rely on the expected version.
RentalFormula GetRentalFormula(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  return ScanRentalFormula(
      internal::MarinaRowByID(ctx, runner, scope, "rental_formulas", kRentalFormulaColumns,
                              id, false));
}

// Returns the bare extra. RentalExtraByID builds on it and adds the item's code and name.
RentalExtra GetRentalExtra(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  return ScanRentalExtra(
      internal::MarinaRowByID(ctx, runner, scope, "rental_extras", kRentalExtraColumnNames,
                              id, false));
}

// Changes `u` as well as storing it: the marina and version it came with are overwritten, so the
// scope alone decides which marina owns the row. The id and both times must be set by the caller.
void InsertRentalUnit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      RentalUnit& u) {
  u.marina_id = scope.ID();
  u.version = 1;
  u.created_at = UTC(u.created_at);
  u.updated_at = UTC(u.updated_at);
  // The values stand in the order of kRentalUnitColumns. The berth and the owner are optional and
  // become NULL when empty, while vessel_id and item_id are sent as they are.
  runner.Exec(ctx, Insert("rental_units", kRentalUnitColumns,
                          {u.id, u.marina_id, u.vessel_id, u.code, u.category, u.seats,
                           u.licence, u.fuel_type, u.tank_milli, u.deposit_cents, u.status,
                           Value::OrNull(u.home_berth_id), u.item_id, u.ownership,
                           Value::OrNull(u.owner_customer_id), u.engine_hours_milli, u.note,
                           u.sort, u.version, u.created_at, u.updated_at}));
}

// The record is stamped before the statement runs, so it keeps the new marina and version 1 even
// if the insert throws.
void InsertRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalSkipper& s) {
  s.marina_id = scope.ID();
  s.version = 1;
  s.created_at = UTC(s.created_at);
  s.updated_at = UTC(s.updated_at);
  runner.Exec(ctx, Insert("rental_skippers", kRentalSkipperColumns,
                          {s.id, s.marina_id, s.name, Value::OrNull(s.contact_enc),
                           s.licence_expires_on, Value::OrNull(s.user_id), s.active, s.sort,
                           s.version, s.created_at, s.updated_at}));
}

void InsertRentalFormula(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalFormula& f) {
  f.marina_id = scope.ID();
  f.version = 1;
  f.created_at = UTC(f.created_at);
  f.updated_at = UTC(f.updated_at);
  // max_slots is passed as the optional it is; the band and the two item references become NULL
  // when empty.
  runner.Exec(ctx, Insert("rental_formulas", kRentalFormulaColumns,
                          {f.id, f.marina_id, f.code, f.name, f.kind, Value::OrNull(f.band_code),
                           f.min_slots, f.max_slots, f.min_days, f.max_days, f.skipper, f.fuel,
                           Value::OrNull(f.fuel_item_id), Value::OrNull(f.late_item_id),
                           f.grace_minutes, f.late_step_minutes, f.categories, f.active, f.sort,
                           f.version, f.created_at, f.updated_at}));
}

// Stores the item by id only. Its code and name are looked up on reading by WithRentalExtraItems,
// so a renamed item shows its new name.
void InsertRentalExtra(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       RentalExtra& e) {
  e.marina_id = scope.ID();
  e.version = 1;
  e.created_at = UTC(e.created_at);
  e.updated_at = UTC(e.updated_at);
  runner.Exec(ctx, Insert("rental_extras", kRentalExtraColumnNames,
                          {e.id, e.marina_id, e.item_id, e.charge_mode, e.default_qty_milli,
                           e.max_qty_milli, e.categories, e.active, e.sort, e.version,
                           e.created_at, e.updated_at}));
}

// Writes the editable columns of `u` against the version `expected`. u.version is not consulted,
// so the caller must pass the version it read.
void UpdateRentalUnit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      RentalUnit& u, int64_t expected, Time now) {
  // An ID of the wrong form cannot name a row, so it is reported as not found before any SQL runs.
  if (!ValidID(u.id)) throw Error(kErrNotFound);
  u.updated_at = UTC(now);
  // The values line up one by one with kRentalUnitEditable; a column added there needs its value
  // at the same place here.
  internal::YardVersionedUpdate(
      ctx, runner, scope, expected, "rental_units", "id", u.id, kRentalUnitEditable,
      {u.code, u.category, u.seats, u.licence, u.fuel_type, u.tank_milli, u.deposit_cents,
       u.status, Value::OrNull(u.home_berth_id), u.item_id, u.ownership,
       Value::OrNull(u.owner_customer_id), u.note, u.sort, u.updated_at});
  // Reached only when the update has not thrown, so `u` can be the base of a further update:
  // expected 4 leaves version 5. After a throw, updated_at has already changed but version has
  // not.
  u.version = expected + 1;
}

// Leaves the skipper's hours alone; they live in their own table and are written by
// ReplaceRentalSkipperHours.
void UpdateRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalSkipper& s, int64_t expected, Time now) {
  if (!ValidID(s.id)) throw Error(kErrNotFound);
  s.updated_at = UTC(now);
  internal::YardVersionedUpdate(ctx, runner, scope, expected, "rental_skippers", "id", s.id,
                                kRentalSkipperEditable,
                                {s.name, Value::OrNull(s.contact_enc), s.licence_expires_on,
                                 Value::OrNull(s.user_id), s.active, s.sort, s.updated_at});
  s.version = expected + 1;
}

void UpdateRentalFormula(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalFormula& f, int64_t expected, Time now) {
  if (!ValidID(f.id)) throw Error(kErrNotFound);
  f.updated_at = UTC(now);
  internal::YardVersionedUpdate(
      ctx, runner, scope, expected, "rental_formulas", "id", f.id, kRentalFormulaEditable,
      {f.code, f.name, Value::OrNull(f.band_code), f.min_slots, f.max_slots, f.min_days,
       f.max_days, f.skipper, f.fuel, Value::OrNull(f.fuel_item_id),
       Value::OrNull(f.late_item_id), f.grace_minutes, f.late_step_minutes, f.categories,
       f.active, f.sort, f.updated_at});
  f.version = expected + 1;
}

void UpdateRentalExtra(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       RentalExtra& e, int64_t expected, Time now) {
  if (!ValidID(e.id)) throw Error(kErrNotFound);
  e.updated_at = UTC(now);
  internal::YardVersionedUpdate(ctx, runner, scope, expected, "rental_extras", "id", e.id,
                                kRentalExtraEditable,
                                {e.charge_mode, e.default_qty_milli, e.max_qty_milli,
                                 e.categories, e.active, e.sort, e.updated_at});
  e.version = expected + 1;
}

// Writes nothing but updated_at, so its use lies in the version check that goes with it: a caller
// changing rows that belong to the skipper, such as the hours, can tie that change to the
// skipper's version. No record is passed in, so the caller has to keep its own copy in step.
void TouchRentalSkipper(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        int64_t expected, std::string_view id, Time now) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  constexpr std::string_view kTouched[] = {
    "updated_at"};
  internal::YardVersionedUpdate(ctx, runner, scope, expected, "rental_skippers", "id", id,
                                kTouched, {UTC(now)});
}

// Pages by key, not by offset: the cursor decodes to the last id of the previous page and the
// query goes on after it, so rows added or removed in between do not shift the page. The cursor is
// made from the id alone, so the status and category filters must be passed again with each page.
Page<RentalUnit> ListRentalUnits(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 int64_t limit, std::string_view status,
                                 std::string_view category, std::string_view cursor) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = Select(kRentalUnitColumns, "rental_units");
  s.Where("marina_id = ?", {scope.ID()});
  if (!status.empty()) s.Where("status = ?", {status});
  if (!category.empty()) s.Where("category = ?", {category});
  if (!after.empty()) s.Where("id > ?", {after});
  // The `id > ?` condition works only with this order. One row more than the page is asked for, so
  // that PageOf can tell whether another page follows: a page of 50 asks for 51.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanRentalUnit), n,
                [](const RentalUnit& u) { return u.id; });
}

Page<RentalSkipper> ListRentalSkippers(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::optional<bool> active,
                                       std::string_view cursor, int64_t limit) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = Select(kRentalSkipperColumns, "rental_skippers");
  s.Where("marina_id = ?", {scope.ID()});
  // Tests whether a filter was given at all; *active is then the value wanted. False lists the
  // inactive skippers and nullopt lists both.
  if (active) s.Where("active = ?", {*active});
  if (!after.empty()) s.Where("id > ?", {after});
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanRentalSkipper), n,
                [](const RentalSkipper& r) { return r.id; });
}

// Returns the whole fleet without a limit, by sort and then code; the paged list cannot use this
// order because its cursor is an id.
std::vector<RentalUnit> AllRentalUnits(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope) {
  Statement s = Select(kRentalUnitColumns, "rental_units");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY sort, code");
  return internal::QueryAll(ctx, runner, s, ScanRentalUnit);
}

// Gathers vessel names, engines and berth codes for many units in at most two statements. A vessel
// or berth not found in the marina gets no map entry, so a lookup has to allow for a missing key.
RentalUnitRefs LoadRentalUnitRefs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  const std::vector<RentalUnit>& units) {
  RentalUnitRefs refs;
  std::vector<std::string> vessels;
  std::vector<std::string> berths;
  for (const RentalUnit& u : units) {
    vessels.push_back(u.vessel_id);
    // A unit without a home berth adds an empty string; ValidIDs filters the list before it
    // reaches the SQL.
    berths.push_back(u.home_berth_id);
  }
  vessels = ValidIDs(vessels);
  berths = ValidIDs(berths);
  if (!vessels.empty()) {
    Statement s("SELECT id, name, engines FROM vessels");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("id IN (?)", {internal::IDList(vessels)});
    runner.QueryEach(ctx, s, [&](const Row& r) {
      refs.vessel_names[r.Text(0)] = r.Text(1);
      refs.vessel_engines[r.Text(0)] = r.JsonAt(2);
    });
  }
  if (!berths.empty()) {
    Statement s("SELECT id, code FROM berths");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("id IN (?)", {internal::IDList(berths)});
    runner.QueryEach(ctx, s, [&](const Row& r) { refs.berth_codes[r.Text(0)] = r.Text(1); });
  }
  return refs;
}

// Sums the power_kw values of a JSON list in thousandths: powers of 74, null and 30 give 104000.
// Empty text, text that does not parse and anything but an array give 0.
int64_t EngineKWMilli(const JSON& engines) {
  if (engines.empty()) return 0;
  // The final `false` turns parse exceptions off; bad text then gives a discarded value, which the
  // next line tests.
  nlohmann::json doc = nlohmann::json::parse(engines.bytes(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return 0;
  int64_t total = 0;
  for (const auto& engine : doc) {
    // An entry that is not an object makes the whole result 0, even when earlier engines were
    // already added.
    if (!engine.is_object()) return 0;
    auto it = engine.find("power_kw");
    // A missing or null power skips only this engine; the rest still count.
    if (it == engine.end() || it->is_null()) continue;
    // With 30 already added, a power of 74.0 or "74" returns 0 and not 30000, since the parser
    // keeps 74.0 as a floating point number.
    if (!it->is_number_integer()) return 0;  // a power that is not an integer spoils the list
    int64_t kw = it->get<int64_t>();
    // Zero and negative powers are passed over without spoiling the sum.
    if (kw > 0) total += kw * 1000;
  }
  return total;
}

std::string ItemRevenueClassCode(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view item_id) {
  if (!ValidID(item_id)) throw Error(kErrNotFound);
  // The join compares the marinas too, so a class of another marina does not match even if the
  // item holds its id. As an inner join it gives no row for an item without a class, just as for
  // an unknown item.
  Statement s(
      "SELECT rc.code FROM items i JOIN revenue_classes rc ON rc.id = i.revenue_class_id "
      "AND rc.marina_id = i.marina_id");
  s.Where("i.marina_id = ?", {scope.ID()});
  s.Where("i.id = ?", {item_id});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

// Loads the hours of several skippers at once, grouped by skipper. Only skippers with at least one
// stored row get an entry, so a missing key means no hours.
std::map<std::string, std::vector<RentalSkipperHours>> RentalSkipperHoursOf(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& skipper_ids) {
  std::map<std::string, std::vector<RentalSkipperHours>> out;
  std::vector<std::string> valid = ValidIDs(skipper_ids);
  if (valid.empty()) return out;
  Statement s = Select(kRentalSkipperHoursColumns, "rental_skipper_hours");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("skipper_id IN (?)", {internal::IDList(valid)});
  // push_back keeps this order, so each skipper's list runs by weekday and then by starting slot.
  s.Add(" ORDER BY skipper_id, weekday, from_slot");
  runner.QueryEach(ctx, s, [&](const Row& r) {
    RentalSkipperHours h = ScanRentalSkipperHours(r);
    // The map key is read before push_back moves `h`, so skipper_id is still intact when it is
    // used.
    out[h.skipper_id].push_back(std::move(h));
  });
  return out;
}

std::vector<RentalSkipperHours> ListRentalSkipperHours(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       std::string_view skipper_id) {
  // A malformed id gives an empty list, the same answer as for a skipper without hours, whereas
  // ReplaceRentalSkipperHours throws for it.
  if (!ValidID(skipper_id)) return {};
  Statement s = Select(kRentalSkipperHoursColumns, "rental_skipper_hours");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("skipper_id = ?", {skipper_id});
  s.Add(" ORDER BY weekday, from_slot");
  return internal::QueryAll(ctx, runner, s, ScanRentalSkipperHours);
}

// Deletes the skipper's whole set and writes `hours` in its place. Both statements belong in one
// transaction: otherwise a failed insert leaves the skipper with no hours, and a reader between
// the two sees none.
void ReplaceRentalSkipperHours(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view skipper_id,
                               std::vector<RentalSkipperHours> hours) {
  if (!ValidID(skipper_id)) throw Error(kErrNotFound);
  runner.Exec(ctx, "DELETE FROM rental_skipper_hours WHERE marina_id = ? AND skipper_id = ?",
              {scope.ID(), skipper_id});
  // An empty list means clearing the hours. It must stop here, because VALUES with no tuple after
  // it is not valid SQL.
  if (hours.empty()) return;
  Statement s(
      "INSERT INTO rental_skipper_hours (skipper_id, weekday, from_slot, to_slot, marina_id) "
      "VALUES ");
  for (size_t i = 0; i < hours.size(); ++i) {
    RentalSkipperHours& h = hours[i];
    // Whatever skipper and marina the entry carried is overwritten, so the rows belong to the
    // skipper whose hours were just deleted.
    h.skipper_id = skipper_id;
    h.marina_id = scope.ID();
    // Grows one multi-row INSERT: two entries give two groups of five placeholders, parted by a
    // comma, with ten bound values in the same order.
    s.Add(i == 0 ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)",
          {h.skipper_id, h.weekday, h.from_slot, h.to_slot, h.marina_id});
  }
  runner.Exec(ctx, s);
}

std::vector<RentalFormula> ListRentalFormulas(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              std::optional<bool> active) {
  Statement s = Select(kRentalFormulaColumns, "rental_formulas");
  s.Where("marina_id = ?", {scope.ID()});
  if (active) s.Where("active = ?", {*active});
  s.Add(" ORDER BY sort, code");
  return internal::QueryAll(ctx, runner, s, ScanRentalFormula);
}

std::vector<RentalExtraRow> ListRentalExtras(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope,
                                             std::optional<bool> active) {
  Statement s = Select(kRentalExtraColumnNames, "rental_extras");
  s.Where("marina_id = ?", {scope.ID()});
  if (active) s.Where("active = ?", {*active});
  // Extras have no code column, so equal sort values are settled by id, where units and formulas
  // use the code.
  s.Add(" ORDER BY sort, id");
  return WithRentalExtraItems(ctx, runner, scope, internal::QueryAll(ctx, runner, s,
                                                                      ScanRentalExtra));
}

// One extra in gives one row out even when its item is not found, so front() has an element to
// return.
RentalExtraRow RentalExtraByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  return WithRentalExtraItems(ctx, runner, scope, {GetRentalExtra(ctx, runner, scope, id)})
      .front();
}

// Returns bare extras, without the item's code and name. Ids that match no row of the marina are
// left out without an error, so the result can be shorter than `ids`, and it does not follow their
// order.
std::vector<RentalExtra> RentalExtrasByIDs(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kRentalExtraColumnNames, "rental_extras");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY id");
        return s;
      },
      ScanRentalExtra);
}

namespace {

// The rows of `table` with those ids in the scope's marina, by id, scanned by `scan`.
template <class Scan>
auto RowsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
               std::string_view table, Columns columns, const std::vector<std::string>& ids,
               Scan&& scan) {
  std::vector<std::string> valid = ValidIDs(ids);
  using Record = decltype(scan(std::declval<const Row&>()));
  // Record is whatever `scan` returns, which gives this early return the same vector type as the
  // query below; an `auto` function needs both to agree.
  if (valid.empty()) return std::vector<Record>{};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(columns, table);
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY id");
        return s;
      },
      scan);
}

}  // namespace

// Ids that are malformed, unknown or of another marina are simply absent from the result. Callers
// have to match by unit id, not by position in `ids`.
std::vector<RentalUnit> RentalUnitsByIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& ids) {
  return RowsByIDs(ctx, runner, scope, "rental_units", kRentalUnitColumns, ids,
                   [](const Row& r) { return ScanRentalUnit(r); });
}

// Applies no filter on `active`, so the formula of an existing booking is still found after it has
// been switched off.
std::vector<RentalFormula> RentalFormulasByIDs(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids) {
  return RowsByIDs(ctx, runner, scope, "rental_formulas", kRentalFormulaColumns, ids,
                   [](const Row& r) { return ScanRentalFormula(r); });
}

}  // namespace vorlo::store
