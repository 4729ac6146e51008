/*
 * Builds and runs the SQL for the office's berth list, the groups with their memberships, and the
 * harbour settings. Rows are scanned by position, so the column arrays, the scan functions and the
 * insert value lists must keep one common order. Updates and deletes carry the expected version in
 * their WHERE clause; when no row matches, a second read tells a missing row from a changed one.
 * Work that takes several statements depends on the caller's transaction to succeed or fail as a
 * whole.
 */
#include "store/berth_groups.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/map_rows.h"
#include "store/search.h"

namespace vorlo::store {
namespace {

// A new column needs a place here, in ScanBerthGroup and in the values of InsertBerthGroup. For
// example, online_quota_kind is at index 6 here and is read with r.Text(6).
constexpr std::string_view kBerthGroupColumns[] = {
    "id",         "marina_id",         "code",               "name",
    "kind",       "sort_order",        "online_quota_kind",  "online_quota_value",
    "version",    "created_at",        "updated_at"};

// The seven names match the seven placeholders and values per row in ReplaceGroupMembers.
constexpr std::string_view kGroupMemberColumns[] = {"id",           "marina_id",     "group_id",
                                                    "map_id",       "resource_type", "resource_id",
                                                    "created_at"};

// Used for reading and inserting; UpdateHarborSettings spells out its own columns, so a new
// editable one must be added there too.
constexpr std::string_view kHarborSettingsColumns[] = {
    "id",      "marina_id",  "price_class_rule", "loa_tolerance_cm", "default_grid_cm",
    "version", "created_at", "updated_at"};

// With seven parameters a row, a full slice binds 700 values, which stays under the 999 that older
// SQLite builds allow by default.
constexpr size_t kMemberSlice = 100;

BerthGroup ScanBerthGroup(const Row& r) {
  BerthGroup g;
  g.id = r.Text(0);
  g.marina_id = r.Text(1);
  g.code = r.Text(2);
  g.name = r.JsonAt(3);
  g.kind = r.Text(4);
  g.sort_order = r.Int(5);
  g.online_quota_kind = r.Text(6);
  g.online_quota_value = r.Int(7);
  g.version = r.Int(8);
  g.created_at = r.TimeAt(9);
  g.updated_at = r.TimeAt(10);
  return g;
}

BerthGroupMember ScanGroupMember(const Row& r) {
  BerthGroupMember m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.group_id = r.Text(2);
  m.map_id = r.Text(3);
  m.resource_type = r.Text(4);
  m.resource_id = r.Text(5);
  m.created_at = r.TimeAt(6);
  return m;
}

HarborSettings ScanHarborSettings(const Row& r) {
  HarborSettings s;
  s.id = r.Text(0);
  s.marina_id = r.Text(1);
  s.price_class_rule = r.JsonAt(2);
  s.loa_tolerance_cm = r.Int(3);
  s.default_grid_cm = r.Int(4);
  s.version = r.Int(5);
  s.created_at = r.TimeAt(6);
  s.updated_at = r.TimeAt(7);
  return s;
}

}  // namespace

// Pages by key, not by offset: each page takes the ids after the one in the cursor, so berths
// added or removed on earlier pages do not shift the later ones.
Page<BerthListRow> ListBerths(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              int64_t limit, std::string_view map_id, std::string_view group_id,
                              std::string_view code_text, std::string_view cursor) {
  using Berths = internal::ElementFamily<Berth>;
  // Decoded ahead of the id checks, so a bad cursor throws even when a malformed filter would give
  // an empty page.
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  // Filters that name no well-formed id match nothing.
  if ((!map_id.empty() && !ValidID(map_id)) || (!group_id.empty() && !ValidID(group_id))) {
    return {};
  }
  // The left join keeps berths that have no structure; an inner join would drop them from the
  // list.
  Statement s(fmt::format("SELECT {}, hs.code AS structure_code FROM berths AS berth "
                          "LEFT JOIN harbor_structures AS hs ON hs.id = berth.structure_id",
                          ColumnList(Berths::kColumns, "berth")));
  s.Where("berth.marina_id = ?", {scope.ID()});
  if (!map_id.empty()) s.Where("berth.map_id = ?", {map_id});
  if (!group_id.empty()) {
    // The type has to be tested too, because ids of other resource types share the resource_id
    // column. Being a subquery, it cannot repeat a berth in the result.
    s.Where("berth.id IN (SELECT resource_id FROM berth_group_members WHERE marina_id = ? "
            "AND group_id = ? AND resource_type = 'berth')",
            {scope.ID(), group_id});
  }
  // An empty pattern means no filter on the code. The ESCAPE character must agree with the one
  // SearchPattern puts before literal wildcards.
  if (std::string p = SearchPattern(code_text); !p.empty()) {
    s.Where("berth.search_text LIKE ? ESCAPE '!'", {p});
  }
  if (!after.empty()) s.Where("berth.id > ?", {after});
  // The extra row shows whether another page follows: for a limit of 50, 51 rows are requested,
  // and a 51st means there is more.
  s.Add(" ORDER BY berth.id LIMIT ?", {n + 1});
  auto rows = internal::QueryAll(ctx, runner, s, [](const Row& r) {
    BerthListRow row;
    row.berth = Berths::Scan(r);
    // The structure code is selected right after the berth columns, so its index equals their
    // number.
    row.structure_code = r.Text(Berths::kColumns.size());
    return row;
  });
  return PageOf(std::move(rows), n, [](const BerthListRow& r) { return r.berth.id; });
}

std::vector<BerthGroupMember> GroupMembersOfMap(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view map_id) {
  // A malformed map id reads as a map without members, while ReplaceGroupMembers throws for it.
  if (!ValidID(map_id)) return {};
  Statement s = Select(kGroupMemberColumns, "berth_group_members");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("map_id = ?", {map_id});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanGroupMember);
}

void ReplaceGroupMembers(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view map_id, std::vector<BerthGroupMember>& members) {
  if (!ValidID(map_id)) throw Error(kErrNotFound);
  // Deleting first lets memberships that stay come back with the same id or resource without a
  // unique conflict. With an empty member list this is the only statement, and it clears the map.
  runner.Exec(ctx, "DELETE FROM berth_group_members WHERE marina_id = ? AND map_id = ?",
              {scope.ID(), map_id});
  // Overwrites whatever the caller had in these fields, so the new rows belong to the map just
  // cleared.
  for (BerthGroupMember& m : members) {
    m.marina_id = scope.ID();
    m.map_id = std::string(map_id);
  }
  // For 231 members, at takes the values 0, 100 and 200, giving inserts of 100, 100 and 31 rows.
  for (size_t at = 0; at < members.size(); at += kMemberSlice) {
    size_t end = std::min(members.size(), at + kMemberSlice);
    Statement s(fmt::format("INSERT INTO berth_group_members ({}) VALUES ",
                            ColumnList(kGroupMemberColumns)));
    for (size_t i = at; i < end; ++i) {
      const BerthGroupMember& m = members[i];
      s.Add(i == at ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)",
            {m.id, m.marina_id, m.group_id, m.map_id, m.resource_type, m.resource_id,
             m.created_at});
    }
    try {
      // A failure here comes after the delete and after any earlier slices, so the caller must
      // roll back to get the old memberships back.
      runner.Exec(ctx, s);
    } catch (const Error& e) {
      if (IsUniqueViolation(e)) throw Error(kErrConflict);
      if (IsForeignKeyViolation(e)) throw Error(kErrNotFound);
      throw;
    }
  }
}

std::vector<BerthGroup> ListBerthGroups(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope) {
  Statement s = Select(kBerthGroupColumns, "berth_groups");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY sort_order, code");
  return internal::QueryAll(ctx, runner, s, ScanBerthGroup);
}

// Also the probe of UpdateBerthGroup and DeleteBerthGroup, which count on it to throw when the
// group does not exist.
BerthGroup GetBerthGroup(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kBerthGroupColumns, "berth_groups");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanBerthGroup);
}

void InsertBerthGroup(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      BerthGroup& g) {
  g.marina_id = scope.ID();
  // Set on g itself, so the caller's copy agrees with the stored row.
  if (g.online_quota_kind.empty()) g.online_quota_kind = "none";
  internal::InsertUnique(
      ctx, runner,
      Insert("berth_groups", kBerthGroupColumns,
             {g.id, g.marina_id, g.code, g.name, g.kind, g.sort_order, g.online_quota_kind,
              g.online_quota_value, g.version, g.created_at, g.updated_at}));
}

void UpdateBerthGroup(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      BerthGroup& g, int64_t expected_version) {
  if (!ValidID(g.id)) throw Error(kErrNotFound);
  // Quota values changed in g are not written, so after an update g may differ from the row in
  // those fields.
  constexpr std::string_view kEditable[] = {"code", "name", "kind", "sort_order", "updated_at"};
  Statement s = Update("berth_groups", kEditable, {g.code, g.name, g.kind, g.sort_order,
                                                   g.updated_at});
  // Continues the SET list, so it must be added before the first Where.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {g.id});
  // Test and raise are one statement: of two writers that both read version 3, the first moves the
  // row to 4 and the second matches nothing.
  s.Where("version = ?", {expected_version});
  ExecResult r;
  try {
    r = runner.Exec(ctx, s);
  } catch (const Error& e) {
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
  if (r.rows_affected == 0) {
    // The result is dropped. If this returns, the group exists, so the version was what failed to
    // match.
    GetBerthGroup(ctx, runner, scope, g.id);
    throw Error(kErrVersionMismatch);
  }
  // Reached only when the row matched expected_version, so the new value is known without reading
  // it back.
  g.version = expected_version + 1;
}

void DeleteBerthGroup(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t expected_version, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  auto r = runner.Exec(ctx,
                       "DELETE FROM berth_groups WHERE marina_id = ? AND id = ? AND version = ?",
                       {scope.ID(), id, expected_version});
  // Zero rows has two causes, told apart in the same way as in UpdateBerthGroup.
  if (r.rows_affected == 0) {
    GetBerthGroup(ctx, runner, scope, id);
    throw Error(kErrVersionMismatch);
  }
}

GroupMemberCountMap GroupMemberCounts(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope) {
  GroupMemberCountMap out;
  runner.QueryEach(ctx,
                   Statement("SELECT group_id, resource_type, COUNT(*) AS n "
                             "FROM berth_group_members WHERE marina_id = ? "
                             "GROUP BY group_id, resource_type",
                             {scope.ID()}),
                   [&](const Row& r) { out[r.Text(0)][r.Text(1)] = r.Int(2); });
  return out;
}

HarborSettings GetHarborSettings(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s = Select(kHarborSettingsColumns, "harbor_settings");
  s.Where("marina_id = ?", {scope.ID()});
  return internal::QueryOne(ctx, runner, s, ScanHarborSettings);
}

void InsertHarborSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          HarborSettings& st) {
  st.marina_id = scope.ID();
  internal::InsertUnique(ctx, runner,
                         Insert("harbor_settings", kHarborSettingsColumns,
                                {st.id, st.marina_id, st.price_class_rule, st.loa_tolerance_cm,
                                 st.default_grid_cm, st.version, st.created_at, st.updated_at}));
}

// No range is checked here. A value such as a tolerance of 501 is left for the database to refuse,
// and its error reaches the caller untranslated.
void UpdateHarborSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          HarborSettings& st, int64_t expected_version) {
  auto r = runner.Exec(ctx,
                       "UPDATE harbor_settings SET price_class_rule = ?, loa_tolerance_cm = ?, "
                       "default_grid_cm = ?, updated_at = ?, version = version + 1 "
                       "WHERE marina_id = ? AND version = ?",
                       {st.price_class_rule, st.loa_tolerance_cm, st.default_grid_cm,
                        st.updated_at, scope.ID(), expected_version});
  if (r.rows_affected == 0) {
    // Throws when the marina has no settings row; otherwise the version is what differed.
    GetHarborSettings(ctx, runner, scope);
    throw Error(kErrVersionMismatch);
  }
  st.version = expected_version + 1;
}

}  // namespace vorlo::store
