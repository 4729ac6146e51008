// The equipment register: lifting machines, vehicles and plants, and the employees enabled to
// operate each machine. Equipment is never deleted, only made inactive.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct Equipment {
  std::string id;
  std::string marina_id;
  std::string code;
  std::string name;
  std::string kind;  // travel_lift, crane, forklift, trailer, vehicle, plant, other
  std::string map_id;  // empty when the machine is not drawn on a map
  std::optional<int64_t> x_cm;
  std::optional<int64_t> y_cm;
  std::optional<int64_t> capacity_kg;
  bool active = true;
  bool bookable = false;
  int64_t default_minutes = 30;  // 15 to 1440
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const Equipment&) const = default;
};

// Sets the scope's marina, version 1 when 0, default_minutes 30 when 0 and the instants
// through UTC, then inserts the whole row. A taken code or a broken check is the database's
// error, unchanged.
void InsertEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     Equipment& e);
// kErrNotFound for a malformed id or no row of the marina.
Equipment GetEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id);
// As GetEquipment, and locks the machine until the transaction ends (PostgreSQL): the lock
// that orders bookings and operator changes of one machine.
Equipment LockEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id);
// Rewrites the editable columns when the row is at `expected`; kErrNotFound or
// kErrVersionMismatch otherwise. On success e.version is expected + 1.
void UpdateEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     Equipment& e, int64_t expected, Time now);
// One page of equipment, oldest first. A malformed cursor is kErrInvalidCursor; a present but
// empty id list is an empty page.
Page<Equipment> ListEquipment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view kind, std::optional<bool> active,
                              const std::optional<std::vector<std::string>>& ids,
                              std::string_view cursor, int64_t limit);
// The active bookable machines, by code then id.
std::vector<Equipment> BookableEquipment(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope);
// Operator employee ids per machine, ascending; machines without operators are absent.
std::map<std::string, std::vector<std::string>> EquipmentOperatorIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& equipment_ids);
// Deletes the machine's operators and inserts the distinct given employees in one statement.
// An employee of another marina fails on its foreign key; the caller rolls back.
void ReplaceEquipmentOperators(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view equipment_id,
                               const std::vector<std::string>& employee_ids);
// Whether the employee is enabled on the machine; false for malformed ids, without a statement.
bool IsEquipmentOperator(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view equipment_id, std::string_view employee_id);

}  // namespace vorlo::store
