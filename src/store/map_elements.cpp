/*
 * Brings one map's element tables in line with a wanted set of rows. Each family is compared by id
 * into a plan of deletes, inserts, updates and code changes, and shared templates run the plans,
 * taking table, columns and values from ElementFamily. The plans hold pointers into the wanted
 * rows, so those vectors must neither change nor go away before the last statement has run.
 * Stamping comes before comparing, and deleting and parking before writing. Nothing here begins or
 * ends a transaction; failures leave as exceptions.
 */
#include "store/map_elements.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/map_rows.h"

namespace vorlo::store {
namespace {

using internal::ElementFamily;

// Rows per multi-row statement: keeps a statement's parameters well inside both engines' limits.
constexpr size_t kSaveSlice = 100;

// The JSON columns of the element families; every other column compares by value.
bool IsJSONColumn(std::string_view column) {
  // Looked up by column name alone, whatever the family. A JSON column missing here would be
  // compared as raw text, so a mere reordering by jsonb would count as a change and cost an
  // UPDATE.
  static const std::set<std::string_view> kMapJSONColumns = {
      "geometry", "attributes",    "sockets",       "meters", "outline",
      "supports", "depth_profile", "blocked_cells", "exits",  "label"};
  return kMapJSONColumns.contains(column);
}

bool SameJSON(const Value& a, const Value& b) {
  // SQL NULL equals only SQL NULL; the JSON text null is a value and differs from it.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  if (a.text() == b.text()) return true;
  if (JSON(a.text()).Compact() == JSON(b.text()).Compact()) return true;
  // PostgreSQL's jsonb hands objects back in an order of its own; the content is what counts.
  auto pa = nlohmann::json::parse(a.text(), nullptr, false);
  auto pb = nlohmann::json::parse(b.text(), nullptr, false);
  if (pa.is_discarded() || pb.is_discarded()) return false;
  // Objects compare by member, so {"a":1,"b":2} equals {"b":2,"a":1}; arrays compare in order, so
  // [1,2] differs from [2,1].
  return pa == pb;
}

bool SameValue(const Value& a, const Value& b) {
  // The type decides first: integer 1 differs from true, and NULL differs from 0.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::kNull:
      return true;
    case Value::Type::kInt:
    case Value::Type::kBool:
      return a.int_value() == b.int_value();
    case Value::Type::kDouble:
      return a.double_value() == b.double_value();
    default:
      return a.text() == b.text();
  }
}

template <class T>
bool SameRowOf(const T& a, const T& b) {
  using F = ElementFamily<T>;
  std::vector<Value> va = F::Values(a);
  std::vector<Value> vb = F::Values(b);
  // Names and values are paired by position, so Values must return one entry per name in kColumns,
  // in the same order.
  for (size_t i = 0; i < F::kColumns.size(); ++i) {
    std::string_view col = F::kColumns[i];
    // Without this a fresh updated_at on a wanted row would cause an UPDATE for an element nobody
    // changed.
    if (col == "created_at" || col == "updated_at") continue;
    bool same = IsJSONColumn(col) ? SameJSON(va[i], vb[i]) : SameValue(va[i], vb[i]);
    if (!same) return false;
  }
  return true;
}

// Every row in code_changes is also in updates, so a parked row gets its final code when
// UpdateRows runs.
template <class T>
struct FamilyPlan {
  std::vector<std::string> deletes;
  std::vector<const T*> inserts;
  std::vector<const T*> updates;
  std::vector<const T*> code_changes;
};

template <class T>
FamilyPlan<T> Diff(const std::vector<T>& stored, const std::vector<T>& wanted) {
  FamilyPlan<T> plan;
  std::unordered_map<std::string_view, const T*> index;
  index.reserve(wanted.size());
  for (const T& w : wanted) index.emplace(w.id, &w);
  for (const T& s : stored) {
    auto it = index.find(s.id);
    if (it == index.end()) {
      plan.deletes.push_back(s.id);
      continue;
    }
    const T* w = it->second;
    if (!SameRowOf(s, *w)) {
      plan.updates.push_back(w);
      if (RowCode(s) != RowCode(*w)) plan.code_changes.push_back(w);
    }
    // A matched id leaves the index, so after the loop it holds just the wanted ids with no stored
    // row. Stored a, b against wanted b, c gives: delete a, compare b, insert c.
    index.erase(it);
  }
  // Walks the vector, not the index, because hash order would lose the parent-before-child order
  // of structures. Deletes and updates follow the order of the stored rows instead.
  for (const T& w : wanted) {
    if (index.contains(w.id)) plan.inserts.push_back(&w);
  }
  return plan;
}

template <class T>
void DeleteRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view map_id, const std::vector<std::string>& ids) {
  using F = ElementFamily<T>;
  for (size_t at = 0; at < ids.size(); at += kSaveSlice) {
    // For 250 ids the slices start at 0, 100 and 200; the min ends the last one at 250.
    std::vector<std::string> slice(ids.begin() + at,
                                   ids.begin() + std::min(ids.size(), at + kSaveSlice));
    Statement s = Delete(F::kTable);
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("map_id = ?", {map_id});
    s.Where("id IN (?)", {internal::IDList(slice)});
    runner.Exec(ctx, s);
  }
}

template <class T>
void InsertRows(const Context& ctx, Runner& runner, const std::vector<const T*>& rows) {
  using F = ElementFamily<T>;
  std::string one_row = "(";
  for (size_t i = 0; i < F::kColumns.size(); ++i) one_row += i == 0 ? "?" : ", ?";
  one_row += ")";
  for (size_t at = 0; at < rows.size(); at += kSaveSlice) {
    size_t end = std::min(rows.size(), at + kSaveSlice);
    Statement s(fmt::format("INSERT INTO {} ({}) VALUES ", F::kTable, ColumnList(F::kColumns)));
    for (size_t i = at; i < end; ++i) {
      // Placeholders and arguments must grow in step: a full slice of berths, with 33 columns,
      // binds 3300 values.
      s.Add(i == at ? one_row : ", " + one_row);
      std::vector<Value> values = F::Values(*rows[i]);
      s.AddArgs(values);
    }
    try {
      runner.Exec(ctx, s);
    } catch (const Error& e) {
      if (IsUniqueViolation(e)) throw Error(kErrConflict);
      throw;
    }
  }
}

template <class T>
void UpdateRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view map_id, const std::vector<const T*>& rows) {
  using F = ElementFamily<T>;
  // Every column but the row's identity and its creation time.
  std::vector<std::string_view> columns;
  // Indexes into the full Values list, parallel to columns. For a structure they are 3 to 9 and
  // 11: 0, 1 and 2 are the ids and 10 is created_at.
  std::vector<size_t> positions;
  for (size_t i = 0; i < F::kColumns.size(); ++i) {
    std::string_view c = F::kColumns[i];
    if (c == "id" || c == "marina_id" || c == "map_id" || c == "created_at") continue;
    columns.push_back(c);
    positions.push_back(i);
  }
  for (const T* row : rows) {
    std::vector<Value> all = F::Values(*row);
    std::vector<Value> values;
    values.reserve(positions.size());
    for (size_t p : positions) values.push_back(all[p]);
    Statement s = Update(F::kTable, columns, std::move(values));
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("map_id = ?", {map_id});
    s.Where("id = ?", {row->id});
    ExecResult r;
    try {
      r = runner.Exec(ctx, s);
    } catch (const Error& e) {
      if (IsUniqueViolation(e)) throw Error(kErrConflict);
      throw;
    }
    // Rows go one per statement so that this count can show that a stored row has vanished.
    if (r.rows_affected != 1) throw Error(kErrNotFound);
  }
}

template <class T>
void ParkCodes(const Context& ctx, Runner& runner, const MarinaScope& scope,
               const std::vector<const T*>& rows) {
  using F = ElementFamily<T>;
  // If two rows swap codes A1 and A2, the first UPDATE would clash while A2 is still taken;
  // parking frees both. A row that is not found goes unnoticed here, but UpdateRows checks the
  // same row later.
  for (const T* row : rows) {
    runner.Exec(ctx, fmt::format("UPDATE {} SET code = ? WHERE marina_id = ? AND id = ?", F::kTable),
                {TempCode(row->id), scope.ID(), row->id});
  }
}

template <class T>
void Stamp(std::vector<T>& rows, const MarinaScope& scope, std::string_view map_id) {
  for (T& r : rows) {
    r.marina_id = scope.ID();
    r.map_id = std::string(map_id);
  }
}

// Any kind other than these two ranks 0 and so is written first.
int StructureRank(const HarborStructure& s) {
  if (s.kind == "pier") return 1;
  if (s.kind == "finger") return 2;
  return 0;
}

}  // namespace

std::string TempCode(std::string_view id) {
  // Cuts from the front: a 36-character id loses its first 5 characters.
  if (id.size() > 31) id = id.substr(id.size() - 31);
  return "~" + std::string(id);
}

bool SameRow(const HarborStructure& a, const HarborStructure& b) { return SameRowOf(a, b); }
bool SameRow(const Pedestal& a, const Pedestal& b) { return SameRowOf(a, b); }
bool SameRow(const Berth& a, const Berth& b) { return SameRowOf(a, b); }
bool SameRow(const DynamicArea& a, const DynamicArea& b) { return SameRowOf(a, b); }
bool SameRow(const LandResource& a, const LandResource& b) { return SameRowOf(a, b); }
bool SameRow(const MapDecoration& a, const MapDecoration& b) { return SameRowOf(a, b); }

MapSaveCounts SaveMapElements(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view map_id, const MapElements& stored,
                              MapElements& wanted) {
  // Must precede Diff, which compares marina_id and map_id like other columns; unstamped rows
  // would all look changed.
  Stamp(wanted.structures, scope, map_id);
  Stamp(wanted.pedestals, scope, map_id);
  Stamp(wanted.berths, scope, map_id);
  Stamp(wanted.areas, scope, map_id);
  Stamp(wanted.land_resources, scope, map_id);
  Stamp(wanted.decorations, scope, map_id);

  // Parents before children: quays and the like, then piers, then the fingers on them.
  std::vector<HarborStructure> structures = wanted.structures;
  // Works on a copy, so the caller's order stays. Equal ranks keep their given order: finger,
  // pier, quay becomes quay, pier, finger.
  std::stable_sort(structures.begin(), structures.end(),
                   [](const HarborStructure& a, const HarborStructure& b) {
                     return StructureRank(a) < StructureRank(b);
                   });

  auto p_structures = Diff(stored.structures, structures);
  auto p_pedestals = Diff(stored.pedestals, wanted.pedestals);
  auto p_berths = Diff(stored.berths, wanted.berths);
  auto p_areas = Diff(stored.areas, wanted.areas);
  auto p_land = Diff(stored.land_resources, wanted.land_resources);
  auto p_decorations = Diff(stored.decorations, wanted.decorations);

  MapSaveCounts counts;
  auto removed = [&]<class T>(const FamilyPlan<T>& plan) {
    DeleteRows<T>(ctx, runner, scope, map_id, plan.deletes);
    if (!plan.deletes.empty()) {
      counts.removed[std::string(ElementFamily<T>::kKey)] =
          static_cast<int64_t>(plan.deletes.size());
    }
  };
  // Dependent families first, so a removed structure or pedestal is no longer named by the time
  // the deferred references are checked.
  removed(p_decorations);
  removed(p_land);
  removed(p_areas);
  removed(p_berths);
  removed(p_pedestals);
  removed(p_structures);

  // After the deletes and before any insert, so a new element can take a code that a kept one
  // gives up in this save. Decorations have no code column and need no parking.
  ParkCodes(ctx, runner, scope, p_structures.code_changes);
  ParkCodes(ctx, runner, scope, p_pedestals.code_changes);
  ParkCodes(ctx, runner, scope, p_berths.code_changes);
  ParkCodes(ctx, runner, scope, p_areas.code_changes);
  ParkCodes(ctx, runner, scope, p_land.code_changes);

  auto written = [&]<class T>(const FamilyPlan<T>& plan) {
    std::string key(ElementFamily<T>::kKey);
    if (!plan.inserts.empty()) {
      InsertRows(ctx, runner, plan.inserts);
      counts.added[key] = static_cast<int64_t>(plan.inserts.size());
    }
    // Follows the inserts of its family, so a kept structure can be moved under a parent added in
    // the same save.
    UpdateRows(ctx, runner, scope, map_id, plan.updates);
    if (!plan.updates.empty()) counts.updated[key] = static_cast<int64_t>(plan.updates.size());
  };
  written(p_structures);
  written(p_pedestals);
  written(p_berths);
  written(p_areas);
  written(p_land);
  written(p_decorations);
  return counts;
}

}  // namespace vorlo::store
