/*
 * Reads and writes a marina's equipment and the employees allowed to operate it. Rows are mapped
 * by position between the column list, the scan function and the insert, so these three have to
 * change together. Edits compare the version the caller last saw and raise it by one. The operator
 * list lives in its own table and is replaced by a delete and an insert, which need a transaction
 * around them to take effect as one change.
 */
#include "store/equipment.h"

#include "store/db/errors.h"
#include "store/employees.h"
#include "store/identity_sql.h"
#include "store/yard_common.h"
#include "store/yard_work_sql.h"

namespace vorlo::store {
namespace {

// ScanEquipment and InsertEquipment follow this order by position; x_cm, for example, is the
// seventh name and is read as column 6.
constexpr std::string_view kEquipmentColumns[] = {
    "id",          "marina_id", "code",   "name",     "kind",            "map_id",
    "x_cm",        "y_cm",      "capacity_kg", "active", "bookable", "default_minutes",
    "version",     "created_at", "updated_at"};
// The value list in UpdateEquipment has to keep this order. The version is missing because the
// versioned update raises it itself.
constexpr std::string_view kEquipmentEditable[] = {
    "code",   "name",     "kind",            "map_id",    "x_cm", "y_cm", "capacity_kg",
    "active", "bookable", "default_minutes", "updated_at"};

Equipment ScanEquipment(const Row& r) {
  Equipment e;
  e.id = r.Text(0);
  e.marina_id = r.Text(1);
  e.code = r.Text(2);
  e.name = r.Text(3);
  e.kind = r.Text(4);
  e.map_id = r.Text(5);
  // The position and the capacity are optional, so a NULL stays distinct from a real 0.
  e.x_cm = r.OptInt(6);
  e.y_cm = r.OptInt(7);
  e.capacity_kg = r.OptInt(8);
  e.active = r.Bool(9);
  e.bookable = r.Bool(10);
  e.default_minutes = r.Int(11);
  e.version = r.Int(12);
  e.created_at = r.TimeAt(13);
  e.updated_at = r.TimeAt(14);
  return e;
}

Equipment ReadEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id, bool lock) {
  // Malformed, missing and foreign ids all end in the same error; this one does so without a
  // statement.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kEquipmentColumns, "equipment");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  if (lock) s.Add(internal::YardLockClause(runner));
  return internal::QueryOne(ctx, runner, s, ScanEquipment);
}

}  // namespace

void InsertEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     Equipment& e) {
  e.marina_id = scope.ID();
  if (e.version == 0) e.version = 1;
  // Zero is taken as "not set" and becomes 30, so an insert cannot store a default of 0 minutes.
  // UpdateEquipment makes no such replacement and passes the value on as it is.
  if (e.default_minutes == 0) e.default_minutes = 30;
  e.created_at = UTC(e.created_at);
  e.updated_at = UTC(e.updated_at);
  // An empty map_id is written as NULL rather than as an empty text.
  runner.Exec(ctx, Insert("equipment", kEquipmentColumns,
                          {e.id, e.marina_id, e.code, e.name, e.kind, Value::OrNull(e.map_id),
                           e.x_cm, e.y_cm, e.capacity_kg, e.active, e.bookable,
                           e.default_minutes, e.version, e.created_at, e.updated_at}));
}

Equipment GetEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id) {
  return ReadEquipment(ctx, runner, scope, id, false);
}

Equipment LockEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id) {
  return ReadEquipment(ctx, runner, scope, id, true);
}

void UpdateEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     Equipment& e, int64_t expected, Time now) {
  if (!ValidID(e.id)) throw Error(kErrNotFound);
  e.updated_at = UTC(now);
  internal::YardVersionedUpdate(ctx, runner, scope, expected, "equipment", "id", e.id,
                                kEquipmentEditable,
                                {e.code, e.name, e.kind, Value::OrNull(e.map_id), e.x_cm, e.y_cm,
                                 e.capacity_kg, e.active, e.bookable, e.default_minutes,
                                 e.updated_at});
  // Set only after the update succeeded, so a mismatch leaves the caller's version as it was,
  // although updated_at has already changed.
  e.version = expected + 1;
}

Page<Equipment> ListEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view kind, std::optional<bool> active,
                              const std::optional<std::vector<std::string>>& ids,
                              std::string_view cursor, int64_t limit) {
  // Decoding comes first, so a malformed cursor is an error even when the empty id list would end
  // the call.
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  if (ids && ids->empty()) return {};
  Statement s = Select(kEquipmentColumns, "equipment");
  s.Where("marina_id = ?", {scope.ID()});
  if (!kind.empty()) s.Where("kind = ?", {kind});
  if (active) s.Where("active = ?", {*active});
  if (ids) s.Where("id IN (?)", {internal::IDList(*ids)});
  // Pages run in id order, so the id in the cursor is enough to continue. Sorting by code instead
  // would need the two-part condition used in ListEmployees.
  if (!after.empty()) s.Where("id > ?", {after});
  // The extra row only tells PageOf that more follow: with n = 20, 21 rows are requested and at
  // most 20 returned.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanEquipment), n,
                [](const Equipment& e) { return e.id; });
}

std::vector<Equipment> BookableEquipment(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope) {
  Statement s = Select(kEquipmentColumns, "equipment");
  // Equipment must be both active and bookable. The result is not paged, so it holds every match
  // in the marina.
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("active = ?", {true});
  s.Where("bookable = ?", {true});
  s.Add(" ORDER BY code, id");
  return internal::QueryAll(ctx, runner, s, ScanEquipment);
}

std::map<std::string, std::vector<std::string>> EquipmentOperatorIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& equipment_ids) {
  std::map<std::string, std::vector<std::string>> out;
  // An absent list reads the operators of the whole marina, while an empty one asks for nothing
  // and skips the statement.
  if (equipment_ids && equipment_ids->empty()) return out;
  Statement s("SELECT equipment_id, employee_id FROM equipment_operators");
  s.Where("marina_id = ?", {scope.ID()});
  if (equipment_ids) s.Where("equipment_id IN (?)", {internal::IDList(*equipment_ids)});
  s.Add(" ORDER BY equipment_id, employee_id");
  // Rows arrive sorted by employee_id, so each list is ascending. Equipment without operators gets
  // no key.
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)].push_back(r.Text(1)); });
  return out;
}

void ReplaceEquipmentOperators(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view equipment_id,
                               const std::vector<std::string>& employee_ids) {
  // Comes before the empty check, so passing no employees clears the operators. When the insert
  // fails, a rollback is needed to restore these rows.
  runner.Exec(ctx, "DELETE FROM equipment_operators WHERE marina_id = ? AND equipment_id = ?",
              {scope.ID(), equipment_id});
  // Distinct ids keep the insert from holding the same equipment and employee pair twice.
  std::vector<std::string> ids = PlanUniqSorted(employee_ids);
  if (ids.empty()) return;
  Statement s("INSERT INTO equipment_operators (equipment_id, employee_id, marina_id) VALUES ");
  for (size_t i = 0; i < ids.size(); ++i) {
    // Each employee adds one group of three arguments, and the comma goes in front of every group
    // but the first.
    s.Add(i == 0 ? "(?, ?, ?)" : ", (?, ?, ?)", {equipment_id, ids[i], scope.ID()});
  }
  runner.Exec(ctx, s);
}

bool IsEquipmentOperator(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view equipment_id, std::string_view employee_id) {
  // A malformed id cannot match a row, so the answer is a plain false instead of an error.
  if (!ValidID(equipment_id) || !ValidID(employee_id)) return false;
  auto row = runner.QueryRow(ctx,
                             "SELECT COUNT(*) FROM equipment_operators WHERE marina_id = ? AND "
                             "equipment_id = ? AND employee_id = ?",
                             {scope.ID(), equipment_id, employee_id});
  // Equipment with no operators listed therefore gives false for every employee; a caller that
  // reads an empty list as "anyone" has to handle that itself.
  return row && row->Int(0) > 0;
}

}  // namespace vorlo::store
