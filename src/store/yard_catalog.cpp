/*
 * Reads and writes a marina's yard settings, work types, qualifications and yard data per item,
 * with every statement bound to the scope's marina. Selects, row scanners and inserts share one
 * column array per table and match it by position, so a column change has to reach all of them
 * together. Updates name the version the caller read and go through one versioned helper, after
 * which the record is set to that version plus one. The two kinds of settings have no separate
 * insert: saving them with expected version 0 creates the row.
 */
#include "store/yard_catalog.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/search.h"
#include "store/yard_common.h"

namespace vorlo::store {
namespace {

// The positions here are the indexes in ScanYardSettings and the order of the inserted values.
// Version and created_at must stay directly before updated_at, because the insert in
// SaveYardSettings slips them in at that place.
constexpr std::string_view kYardSettingsColumns[] = {
    "marina_id",          "test_vessel",          "quote_validity_days",
    "deposit_bp",         "advance_on_accept",    "external_markup_bp",
    "external_item_id",   "fixed_includes_external", "workers_issue_materials",
    "lift_from_slot",     "lift_to_slot",         "lift_request_on_move",
    "version",            "created_at",           "updated_at"};

constexpr std::string_view kWorkTypeColumns[] = {"id",     "marina_id",  "code",
                                                 "name",   "revenue_class_id", "active",
                                                 "sort_order", "version", "created_at",
                                                 "updated_at"};

constexpr std::string_view kQualificationColumns[] = {
    "id",     "marina_id",  "code",    "name",       "labour_item_id", "default_cost_cents",
    "lift_operator", "active", "sort_order", "version", "created_at", "updated_at"};

// The item id has to stay first: ListYardItems tests that position for null to tell whether an
// item has settings at all.
constexpr std::string_view kItemSettingsColumns[] = {
    "item_id",     "marina_id", "yard_enabled", "cost_cents", "qualification_id",
    "qty_formula", "price_formula", "category", "test_case",  "version",
    "created_at",  "updated_at"};

// Column numbers follow kYardSettingsColumns. A column added in the middle shifts every later
// index, and two neighbours of the same type could then swap without any error.
YardSettings ScanYardSettings(const Row& r) {
  YardSettings s;
  s.marina_id = r.Text(0);
  s.test_vessel = r.JsonAt(1);
  s.quote_validity_days = r.Int(2);
  s.deposit_bp = r.Int(3);
  s.advance_on_accept = r.Bool(4);
  s.external_markup_bp = r.Int(5);
  s.external_item_id = r.Text(6);
  s.fixed_includes_external = r.Bool(7);
  s.workers_issue_materials = r.Bool(8);
  s.lift_from_slot = r.Int(9);
  s.lift_to_slot = r.Int(10);
  s.lift_request_on_move = r.Bool(11);
  s.version = r.Int(12);
  s.created_at = r.TimeAt(13);
  s.updated_at = r.TimeAt(14);
  return s;
}

WorkType ScanWorkType(const Row& r) {
  WorkType t;
  t.id = r.Text(0);
  t.marina_id = r.Text(1);
  t.code = r.Text(2);
  t.name = r.JsonAt(3);
  t.revenue_class_id = r.Text(4);
  t.active = r.Bool(5);
  t.sort_order = r.Int(6);
  t.version = r.Int(7);
  t.created_at = r.TimeAt(8);
  t.updated_at = r.TimeAt(9);
  return t;
}

YardQualification ScanQualification(const Row& r) {
  YardQualification q;
  q.id = r.Text(0);
  q.marina_id = r.Text(1);
  q.code = r.Text(2);
  q.name = r.JsonAt(3);
  q.labour_item_id = r.Text(4);
  q.default_cost_cents = r.Int(5);
  q.lift_operator = r.Bool(6);
  q.active = r.Bool(7);
  q.sort_order = r.Int(8);
  q.version = r.Int(9);
  q.created_at = r.TimeAt(10);
  q.updated_at = r.TimeAt(11);
  return q;
}

// The settings' columns from `at` on: 0 when read alone, after the item's when joined.
YardItemSettings ScanItemSettings(const Row& r, size_t at = 0) {
  YardItemSettings s;
  s.item_id = r.Text(at + 0);
  s.marina_id = r.Text(at + 1);
  s.yard_enabled = r.Bool(at + 2);
  s.cost_cents = r.Int(at + 3);
  s.qualification_id = r.Text(at + 4);
  s.qty_formula = r.Text(at + 5);
  s.price_formula = r.Text(at + 6);
  s.category = r.Text(at + 7);
  s.test_case = r.JsonAt(at + 8);
  s.version = r.Int(at + 9);
  s.created_at = r.TimeAt(at + 10);
  s.updated_at = r.TimeAt(at + 11);
  return s;
}

// The editable values in the order of kEditable in SaveYardSettings, with updated_at last. The
// insert reuses them and adds the marina, version and created_at itself. An empty external item
// becomes NULL, so that it does not count as a reference.
std::vector<Value> YardSettingsValues(const YardSettings& s) {
  return {s.test_vessel,        s.quote_validity_days,     s.deposit_bp,
          s.advance_on_accept,  s.external_markup_bp,      Value::OrNull(s.external_item_id),
          s.fixed_includes_external, s.workers_issue_materials, s.lift_from_slot,
          s.lift_to_slot,       s.lift_request_on_move,    s.updated_at};
}

// Serves the update only and must follow the order of kEditable in SaveYardItemSettings. The
// insert there lists its own values, so a new column has to be added in both places.
std::vector<Value> ItemSettingsValues(const YardItemSettings& s) {
  return {s.yard_enabled,  s.cost_cents, Value::OrNull(s.qualification_id), s.qty_formula,
          s.price_formula, s.category,   s.test_case,                       s.updated_at};
}

}  // namespace

// The marina is itself the key of this table, so there is no id to check first.
YardSettings GetYardSettings(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s = Select(kYardSettingsColumns, "yard_settings");
  s.Where("marina_id = ?", {scope.ID()});
  return internal::QueryOne(ctx, runner, s, ScanYardSettings);
}

// Creates the settings when the expected version is 0 and otherwise updates the row at that
// version. The marina and updated_at are set on the record before the statement runs, so they are
// changed even when the save then fails.
void SaveYardSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      YardSettings& st, int64_t expected_version, Time now) {
  st.marina_id = scope.ID();
  st.updated_at = now;
  if (expected_version == 0) {
    st.version = 1;
    st.created_at = now;
    std::vector<Value> values = {st.marina_id};
    for (Value& v : YardSettingsValues(st)) values.push_back(std::move(v));
    // The values at this point are the marina, eleven settings and updated_at, thirteen in all.
    // Putting version and created_at before the last one gives the fifteen of kYardSettingsColumns
    // in their order.
    values.insert(values.end() - 1, {st.version, st.created_at});
    try {
      runner.Exec(ctx, Insert("yard_settings", kYardSettingsColumns, std::move(values)));
    } catch (const Error& e) {
      // Two callers can both find no settings and both try to create them. The second hits the
      // existing row and is told its version is stale, the same answer a late update gets. Other
      // errors pass unchanged.
      if (IsUniqueViolation(e)) throw Error(kErrVersionMismatch);
      throw;
    }
    return;
  }
  // The marina, version and created_at are left out: the first is the key, the second belongs to
  // the versioned helper, and the third must keep its value from creation.
  constexpr std::string_view kEditable[] = {
      "test_vessel",        "quote_validity_days",     "deposit_bp",
      "advance_on_accept",  "external_markup_bp",      "external_item_id",
      "fixed_includes_external", "workers_issue_materials", "lift_from_slot",
      "lift_to_slot",       "lift_request_on_move",    "updated_at"};
  internal::YardVersionedUpdate(ctx, runner, scope, expected_version, "yard_settings",
                                "marina_id", scope.ID(), kEditable, YardSettingsValues(st));
  // Reached only when the update went through, so the caller can save the same record again
  // without reading it first.
  st.version = expected_version + 1;
}

std::vector<WorkType> ListWorkTypes(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::optional<bool> active) {
  Statement s = Select(kWorkTypeColumns, "work_types");
  s.Where("marina_id = ?", {scope.ID()});
  // Without a value the filter is left out, so active and inactive types are both listed. The code
  // settles the order between types with the same sort_order.
  if (active) s.Where("active = ?", {*active});
  s.Add(" ORDER BY sort_order, code");
  return internal::QueryAll(ctx, runner, s, ScanWorkType);
}

WorkType GetWorkType(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  // Text that is not an id can match no row, so it gets the same answer as a missing one before a
  // statement is sent.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kWorkTypeColumns, "work_types");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanWorkType);
}

// The version always starts at 1, whatever the record held. The id and both times are stored as
// the caller set them, since no current time is passed in here.
void InsertWorkType(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkType& t) {
  t.marina_id = scope.ID();
  t.version = 1;
  runner.Exec(ctx, Insert("work_types", kWorkTypeColumns,
                          {t.id, t.marina_id, t.code, t.name, Value::OrNull(t.revenue_class_id),
                           t.active, t.sort_order, t.version, t.created_at, t.updated_at}));
}

// Writes every editable column from the record, not just the changed ones, so the caller has to
// start from a complete record. The expected version keeps it from overwriting an edit made since
// that record was read.
void UpdateWorkType(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkType& t,
                    int64_t expected_version, Time now) {
  if (!ValidID(t.id)) throw Error(kErrNotFound);
  t.updated_at = now;
  constexpr std::string_view kEditable[] = {"code",       "name",      "revenue_class_id",
                                            "active",     "sort_order", "updated_at"};
  internal::YardVersionedUpdate(ctx, runner, scope, expected_version, "work_types", "id", t.id,
                                kEditable,
                                {t.code, t.name, Value::OrNull(t.revenue_class_id), t.active,
                                 t.sort_order, t.updated_at});
  t.version = expected_version + 1;
}

std::vector<YardQualification> ListYardQualifications(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      std::optional<bool> active) {
  // As with work types, a missing filter lists active and inactive qualifications alike, ordered
  // by sort_order and then code.
  Statement s = Select(kQualificationColumns, "yard_qualifications");
  s.Where("marina_id = ?", {scope.ID()});
  if (active) s.Where("active = ?", {*active});
  s.Add(" ORDER BY sort_order, code");
  return internal::QueryAll(ctx, runner, s, ScanQualification);
}

YardQualification GetYardQualification(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kQualificationColumns, "yard_qualifications");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanQualification);
}

// The labour item is bound as given, without the empty-to-NULL step that a work type's revenue
// class gets, so the caller should have chosen one.
void InsertYardQualification(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             YardQualification& q) {
  q.marina_id = scope.ID();
  q.version = 1;
  runner.Exec(ctx, Insert("yard_qualifications", kQualificationColumns,
                          {q.id, q.marina_id, q.code, q.name, q.labour_item_id,
                           q.default_cost_cents, q.lift_operator, q.active, q.sort_order,
                           q.version, q.created_at, q.updated_at}));
}

void UpdateYardQualification(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             YardQualification& q, int64_t expected_version, Time now) {
  if (!ValidID(q.id)) throw Error(kErrNotFound);
  q.updated_at = now;
  constexpr std::string_view kEditable[] = {"code",          "name",   "labour_item_id",
                                            "default_cost_cents", "lift_operator", "active",
                                            "sort_order",    "updated_at"};
  // The values must stand in the same order as kEditable, because the two lists are paired by
  // position.
  internal::YardVersionedUpdate(ctx, runner, scope, expected_version, "yard_qualifications", "id",
                                q.id, kEditable,
                                {q.code, q.name, q.labour_item_id, q.default_cost_cents,
                                 q.lift_operator, q.active, q.sort_order, q.updated_at});
  q.version = expected_version + 1;
}

// Pages through the marina's items in code order. The cursor holds the last code of the previous
// page and the next page starts strictly after it, so items added or removed earlier in the list
// do not shift the pages.
Page<YardItemRow> ListYardItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                int64_t limit, const YardItemFilter& f) {
  std::string after = internal::DecodeCodeCursor(f.cursor);
  int lim = ClampLimit(limit);
  // One statement: the items of the page with their yard data beside them.
  Statement s;
  // The left join keeps items that have no yard settings. Their settings columns all come back
  // null.
  s.Add("SELECT ")
      .Add(ColumnList(kItemRecordColumns, "i"))
      .Add(", ")
      .Add(ColumnList(kItemSettingsColumns, "y"))
      .Add(" FROM items AS i LEFT JOIN yard_item_settings AS y"
           " ON y.item_id = i.id AND y.marina_id = i.marina_id");
  s.Where("i.marina_id = ?", {scope.ID()});
  // Both type filters may be given at once, and an item must then pass both: a single type outside
  // the list gives an empty page.
  if (!f.item_types.empty()) s.Where("i.item_type IN (?)", {internal::IDList(f.item_types)});
  if (!f.item_type.empty()) s.Where("i.item_type = ?", {f.item_type});
  if (std::string pattern = SearchPattern(f.search); !pattern.empty()) {
    s.Where("i.search_text LIKE ? ESCAPE '!'", {pattern});
  }
  // These two filters look at the joined settings, so an item without any drops out. Asking for
  // yard_enabled = false therefore finds items whose saved settings say false, not those never set
  // up.
  if (!f.category.empty()) s.Where("y.category = ?", {f.category});
  if (f.yard_enabled) s.Where("y.yard_enabled = ?", {*f.yard_enabled});
  // Also on the first page (every code is above the empty text): a range on the code leads
  // SQLite to walk the (marina, code) index in order instead of sorting every item of the
  // wanted types.
  s.Where("i.code > ?", {after});
  // One row more than the page is fetched to learn whether another page follows, without a
  // separate count. With lim = 50 the query asks for 51.
  s.Add(" ORDER BY i.code LIMIT ?", {lim + 1});
  const size_t settings_at = kItemRecordColumns.size();
  std::vector<YardItemRow> rows = internal::QueryAll(ctx, runner, s, [&](const Row& r) {
    YardItemRow row;
    row.item = ScanItem(r);
    // The column tested is the settings' item id, which a joined row must have since the join
    // compares it. Null there means no settings row, and row.settings is left unset.
    if (!r.IsNull(settings_at)) row.settings = ScanItemSettings(r, settings_at);
    return row;
  });

  Page<YardItemRow> page;
  // With lim = 50, a result of 51 rows is cut to 50 and the cursor takes the code of the 50th; 50
  // rows or fewer leave it empty, which marks the last page. The cut must come first: a cursor
  // taken from the extra row would make the next page skip it.
  if (rows.size() > static_cast<size_t>(lim)) {
    rows.resize(static_cast<size_t>(lim));
    page.next_cursor = internal::EncodeCodeCursor(rows.back().item.code);
  }
  page.items = std::move(rows);
  return page;
}

YardItemSettings GetYardItemSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view item_id) {
  if (!ValidID(item_id)) throw Error(kErrNotFound);
  Statement s = Select(kItemSettingsColumns, "yard_item_settings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("item_id = ?", {item_id});
  // The lambda is needed because the scanner's second parameter has a default, and a default
  // argument is lost when a function is passed by name.
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanItemSettings(r); });
}

// Returns the settings keyed by item id. Items without settings are simply absent, so callers must
// look an id up rather than expect an entry for each one asked for.
std::map<std::string, YardItemSettings> YardItemSettingsByIDs(const Context& ctx, Runner& runner,
                                                              const MarinaScope& scope,
                                                              const std::vector<std::string>& ids) {
  std::map<std::string, YardItemSettings> out;
  std::vector<std::string> valid = ValidIDs(ids);
  // With no usable id left there is nothing to ask the database, and the empty map is the answer.
  if (valid.empty()) return out;
  internal::QueryEachByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        // The statement has to be built from the list handed in, not from valid, because the
        // helper decides which ids go into it.
        Statement s = Select(kItemSettingsColumns, "yard_item_settings");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("item_id IN (?)", {list});
        return s;
      },
      [&](const Row& r) {
        YardItemSettings st = ScanItemSettings(r);
        // The entry's key is built before its value, so the item id is copied out before the rest
        // of the record is moved.
        out.emplace(st.item_id, std::move(st));
      });
  return out;
}

std::vector<YardItemSettings> AllYardItemSettings(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  Statement s = Select(kItemSettingsColumns, "yard_item_settings");
  s.Where("marina_id = ?", {scope.ID()});
  // Only settings with at least one formula are returned, in spite of the name: an item that has
  // just a cost or a category is left out. Sorting by item id makes the result repeatable.
  s.Where("(qty_formula <> '' OR price_formula <> '')");
  s.Add(" ORDER BY item_id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanItemSettings(r); });
}

// Works like SaveYardSettings but for one item: expected version 0 inserts, any other value
// updates the row at that version. The item id comes from the caller and is checked before the
// record is touched.
void SaveYardItemSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          YardItemSettings& st, int64_t expected_version, Time now) {
  if (!ValidID(st.item_id)) throw Error(kErrNotFound);
  st.marina_id = scope.ID();
  st.updated_at = now;
  if (expected_version == 0) {
    // The insert sets version 1 and gives created_at and updated_at the same time, so a row that
    // was never edited can be told by the two being equal.
    st.version = 1;
    st.created_at = now;
    runner.Exec(ctx, Insert("yard_item_settings", kItemSettingsColumns,
                            {st.item_id, st.marina_id, st.yard_enabled, st.cost_cents,
                             Value::OrNull(st.qualification_id), st.qty_formula,
                             st.price_formula, st.category, st.test_case, st.version,
                             st.created_at, st.updated_at}));
    return;
  }
  constexpr std::string_view kEditable[] = {"yard_enabled", "cost_cents",    "qualification_id",
                                            "qty_formula",  "price_formula", "category",
                                            "test_case",    "updated_at"};
  // The row is found by its item id within the marina, so neither can be changed by a save;
  // created_at is not in the list and keeps its first value.
  internal::YardVersionedUpdate(ctx, runner, scope, expected_version, "yard_item_settings",
                                "item_id", st.item_id, kEditable, ItemSettingsValues(st));
  st.version = expected_version + 1;
}

}  // namespace vorlo::store
