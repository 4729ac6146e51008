/*
 * Turns catalogue records into SQL statements and rows back into records by position, so the
 * column arrays, the value lists and the Scan functions have to stay in the same order. A
 * versioned write puts the expected version in its WHERE; when it touches no row, a read by the
 * matching Get function separates a missing row from a stale version. After a successful update
 * the caller's record carries the new version, ready for the next write. The functions keep no
 * state between calls: all data passes through the runner, and the scope supplies the marina.
 */
#include "store/catalog.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/search.h"

namespace vorlo::store {
namespace {

// Both the SELECT list and the INSERT list of this table. ScanPricingSettings reads by index and
// EnsurePricingSettings lists its values in this order, so a column moved here must move in both.
constexpr std::string_view kPricingSettingsColumns[] = {
    "id",         "marina_id", "default_vat_rate_bp", "default_price_includes_vat",
    "activation_seq", "version", "created_at",       "updated_at"};

constexpr std::string_view kRevenueClassColumns[] = {
    "id",          "marina_id", "code",       "name",      "parent_id",
    "sort_order",  "archived_at", "version",  "created_at", "updated_at"};
// The columns an update may set, in the order of RevenueClassEditableValues. The id, marina_id and
// created_at are left out, so an update cannot change them; version is raised by a separate
// clause.
constexpr std::string_view kRevenueClassEditable[] = {"code",       "name",        "parent_id",
                                                      "sort_order", "archived_at", "updated_at"};

// The columns every item read selects, in ScanItem's order. The search_text column is absent
// because it serves only as a search condition and has no field in Item.
constexpr std::string_view kItemColumns[] = {
    "id",          "marina_id",     "code",           "name",       "description",
    "item_type",   "unit",          "vat_rate_bp",    "vat_nature", "price_includes_vat",
    "revenue_class_id", "external_code", "active",    "online_visible", "sort_order",
    "version",     "created_at",    "updated_at"};
// The columns an insert writes: the record's, with the folded search text before version.
constexpr std::string_view kItemInsertColumns[] = {
    "id",          "marina_id",     "code",           "name",       "description",
    "item_type",   "unit",          "vat_rate_bp",    "vat_nature", "price_includes_vat",
    "revenue_class_id", "external_code", "active",    "online_visible", "sort_order",
    "search_text", "version",       "created_at",     "updated_at"};
// Paired one to one with ItemEditableValues. InsertItem reuses those values as the middle of its
// row, so the run from code to search_text must also match kItemInsertColumns, with updated_at
// staying last.
constexpr std::string_view kItemEditable[] = {
    "code",          "name",          "description", "item_type",      "unit",
    "vat_rate_bp",   "vat_nature",    "price_includes_vat", "revenue_class_id",
    "external_code", "active",        "online_visible", "sort_order", "search_text",
    "updated_at"};

constexpr std::string_view kBerthCategoryColumns[] = {
    "id",         "marina_id",   "code",    "name",       "applies_to",
    "sort_order", "archived_at", "version", "created_at", "updated_at"};
// The code is not among these, so a category keeps the code it was inserted with.
constexpr std::string_view kBerthCategoryEditable[] = {"name", "applies_to", "sort_order",
                                                       "archived_at", "updated_at"};

// The three element tables that carry a price class, by resource type.
struct ClassTable {
  // Becomes the outer key of the maps that PriceClassCounts and ElementsWithoutPriceClass return.
  std::string_view type;
  // Concatenated into the SQL text, since a table name cannot be a bound parameter; it must stay a
  // constant from this file and never come from input.
  std::string_view table;
};
// Holds the same types in the same order as kPriceClassTargets in the header; a type added to one
// list has to be added to the other.
constexpr ClassTable kClassTables[] = {
    {"berth", "berths"}, {"dynamic_area", "dynamic_areas"}, {"land_resource", "land_resources"}};

// The indexes are positions in kPricingSettingsColumns: 4, for example, is activation_seq. A
// shifted column would fill the wrong field rather than fail to compile.
PricingSettings ScanPricingSettings(const Row& r) {
  PricingSettings s;
  s.id = r.Text(0);
  s.marina_id = r.Text(1);
  s.default_vat_rate_bp = r.Int(2);
  s.default_price_includes_vat = r.Bool(3);
  s.activation_seq = r.Int(4);
  s.version = r.Int(5);
  s.created_at = r.TimeAt(6);
  s.updated_at = r.TimeAt(7);
  return s;
}

RevenueClass ScanRevenueClass(const Row& r) {
  RevenueClass c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.code = r.Text(2);
  c.name = r.JsonAt(3);
  c.parent_id = r.Text(4);
  c.sort_order = r.Int(5);
  c.archived_at = r.TimeAt(6);
  c.version = r.Int(7);
  c.created_at = r.TimeAt(8);
  c.updated_at = r.TimeAt(9);
  return c;
}

BerthCategory ScanBerthCategory(const Row& r) {
  BerthCategory c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.code = r.Text(2);
  c.name = r.JsonAt(3);
  c.applies_to = r.StringsAt(4);
  c.sort_order = r.Int(5);
  c.archived_at = r.TimeAt(6);
  c.version = r.Int(7);
  c.created_at = r.TimeAt(8);
  c.updated_at = r.TimeAt(9);
  return c;
}

// An empty parent and a zero archive time go through OrNull because other queries depend on a real
// NULL: ListRevenueClasses finds the live classes by archived_at IS NULL.
std::vector<Value> RevenueClassEditableValues(const RevenueClass& c) {
  return {c.code, c.name, Value::OrNull(c.parent_id), c.sort_order, Value::OrNull(c.archived_at),
          c.updated_at};
}

// What the item searches match: the code and the name in each of its languages, folded (the
// name's texts, never its keys or the writer's escapes). Written with every insert and update
// of the row, so it never lags behind them.
std::string ItemSearchText(const Item& i) {
  std::string text = FoldText(i.code);
  // With exceptions turned off, a name that does not parse gives a discarded value, which is not
  // an object, so the item is then searchable by its code alone.
  nlohmann::json name = nlohmann::json::parse(i.name.bytes(), nullptr, false);
  if (!name.is_object()) return text;
  // Iterating a JSON object yields its values without the keys. A name with an "en" and an "it"
  // text gives three lines: the code, the English text, the Italian text.
  for (const auto& value : name) {
    // The get_ref call below throws for a value that is not a string, so this test has to come
    // first.
    if (!value.is_string()) continue;
    std::string folded = FoldText(value.get_ref<const std::string&>());
    if (folded.empty()) continue;
    // The line break keeps a search from matching the end of one text joined to the start of the
    // next.
    text += '\n';
    text += folded;
  }
  return text;
}

// The search text is computed here, from the same record as the code and name beside it, so no
// caller can write one without the other. InsertItem drops the last value, which must therefore
// remain updated_at.
std::vector<Value> ItemEditableValues(const Item& i) {
  return {i.code,         i.name,           i.description, i.item_type,
          i.unit,         i.vat_rate_bp,    Value::OrNull(i.vat_nature), i.price_includes_vat,
          i.revenue_class_id, i.external_code, i.active,  i.online_visible,
          i.sort_order,   ItemSearchText(i), i.updated_at};
}

std::vector<Value> BerthCategoryEditableValues(const BerthCategory& c) {
  return {c.name, c.applies_to, c.sort_order, Value::OrNull(c.archived_at), c.updated_at};
}

// Runs an update or insert whose unique violations mean a code taken.
void ExecUnique(const Context& ctx, Runner& runner, const Statement& s, int64_t* affected) {
  try {
    int64_t n = runner.Exec(ctx, s).rows_affected;
    // Inserts pass a null pointer because they have no version to check; updates need the count to
    // notice that no row matched.
    if (affected != nullptr) *affected = n;
  } catch (const Error& e) {
    // Only a unique violation is translated. The bare throw below passes every other error on
    // unchanged, so callers can still tell a reference failure from a taken code.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
}

int64_t CountOf(const Context& ctx, Runner& runner, const Statement& s) {
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Int(0) : 0;
}

// The WHERE of a write to one versioned row of the marina; a write that then touches no row
// met either a missing row or a stale version.
void WhereCatalogVersion(Statement& s, const MarinaScope& scope, std::string_view id,
                         int64_t expected_version) {
  // The version test makes the write a compare-and-set. If two callers both read version 4, the
  // first write raises the row to 5, and the second then finds no row with version 4 and changes
  // nothing.
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Where("version = ?", {expected_version});
}

}  // namespace

// Gives the file-local array a name other files can link to; the extern declaration in the header
// is what lifts the internal linkage a const would otherwise have.
const Columns kItemRecordColumns = kItemColumns;

// Expects the row to begin with kItemColumns in order. The insert list would not do: its position
// 15 is search_text, where this scan reads the version.
Item ScanItem(const Row& r) {
  Item i;
  i.id = r.Text(0);
  i.marina_id = r.Text(1);
  i.code = r.Text(2);
  i.name = r.JsonAt(3);
  i.description = r.JsonAt(4);
  i.item_type = r.Text(5);
  i.unit = r.Text(6);
  i.vat_rate_bp = r.Int(7);
  i.vat_nature = r.Text(8);
  i.price_includes_vat = r.Bool(9);
  i.revenue_class_id = r.Text(10);
  i.external_code = r.Text(11);
  i.active = r.Bool(12);
  i.online_visible = r.Bool(13);
  i.sort_order = r.Int(14);
  i.version = r.Int(15);
  i.created_at = r.TimeAt(16);
  i.updated_at = r.TimeAt(17);
  return i;
}

// Pricing settings.

PricingSettings GetPricingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s = Select(kPricingSettingsColumns, "pricing_settings");
  s.Where("marina_id = ?", {scope.ID()});
  return internal::QueryOne(ctx, runner, s, ScanPricingSettings);
}

PricingSettings EnsurePricingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                      PricingSettings s) {
  // The scope decides the marina, whatever the caller put in the record.
  s.marina_id = scope.ID();
  Statement ins = Insert("pricing_settings", kPricingSettingsColumns,
                         {s.id, s.marina_id, s.default_vat_rate_bp, s.default_price_includes_vat,
                          s.activation_seq, s.version, s.created_at, s.updated_at});
  // Lets two callers create the row at once without either failing on the marina's uniqueness. The
  // conflict target covers marina_id only, so a clash on another unique column still raises an
  // error.
  ins.Add(" ON CONFLICT (marina_id) DO NOTHING");
  runner.Exec(ctx, ins);
  // The row is read back because the insert may have been skipped: if the stored rate is 1000 and
  // `s` carries 2200, the answer is 1000.
  return GetPricingSettings(ctx, runner, scope);
}

void UpdatePricingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           PricingSettings& s, int64_t expected_version) {
  // activation_seq is not written, so a settings edit cannot put back an older value held in `s`
  // over a bump made since it was read.
  Statement u("UPDATE pricing_settings SET default_vat_rate_bp = ?, "
              "default_price_includes_vat = ?, updated_at = ?, version = version + 1",
              {s.default_vat_rate_bp, s.default_price_includes_vat, s.updated_at});
  u.Where("marina_id = ?", {scope.ID()});
  u.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, u).rows_affected == 0) {
    GetPricingSettings(ctx, runner, scope);  // kErrNotFound without a row
    throw Error(kErrVersionMismatch);
  }
  // The WHERE matched only a row at expected_version, so the SQL increment gives exactly this
  // number and no second read is needed.
  s.version = expected_version + 1;
}

// The increment happens inside the statement, so no bump is lost to a value read earlier. The
// version stays as it is, so a settings edit prepared before the bump is not refused as stale.
void BumpActivationSeq(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement u("UPDATE pricing_settings SET activation_seq = activation_seq + 1");
  u.Where("marina_id = ?", {scope.ID()});
  if (runner.Exec(ctx, u).rows_affected != 1) throw Error(kErrNotFound);
}

// Revenue classes.

std::vector<RevenueClass> ListRevenueClasses(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, bool include_archived) {
  Statement s = Select(kRevenueClassColumns, "revenue_classes");
  s.Where("marina_id = ?", {scope.ID()});
  if (!include_archived) s.Where("archived_at IS NULL");
  // Classes may share a sort_order; the code, unique within the marina, then settles their order,
  // so repeated reads list them alike.
  s.Add(" ORDER BY sort_order, code");
  return internal::QueryAll(ctx, runner, s, ScanRevenueClass);
}

int64_t CountRevenueClasses(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s("SELECT COUNT(*) FROM revenue_classes");
  s.Where("marina_id = ?", {scope.ID()});
  return CountOf(ctx, runner, s);
}

RevenueClass GetRevenueClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  // A malformed id cannot name a row, so it gets the same answer as an unknown one without a
  // query. A class of another marina also ends as kErrNotFound, through the marina condition
  // below.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kRevenueClassColumns, "revenue_classes");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanRevenueClass);
}

void InsertRevenueClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        RevenueClass& c) {
  // Set on the caller's record as well as in the row, so both name the same marina after the call.
  c.marina_id = scope.ID();
  ExecUnique(ctx, runner,
             Insert("revenue_classes", kRevenueClassColumns,
                    {c.id, c.marina_id, c.code, c.name, Value::OrNull(c.parent_id), c.sort_order,
                     Value::OrNull(c.archived_at), c.version, c.created_at, c.updated_at}),
             nullptr);
}

void UpdateRevenueClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        RevenueClass& c, int64_t expected_version) {
  if (!ValidID(c.id)) throw Error(kErrNotFound);
  Statement s = Update("revenue_classes", kRevenueClassEditable, RevenueClassEditableValues(c));
  // Add appends raw text, so this must come after the SET list and before the WHERE; later, it
  // would land inside the condition.
  s.Add(", version = version + 1");
  WhereCatalogVersion(s, scope, c.id, expected_version);
  int64_t n = 0;
  ExecUnique(ctx, runner, s, &n);
  if (n == 0) {
    GetRevenueClass(ctx, runner, scope, c.id);  // throws when the row is gone
    throw Error(kErrVersionMismatch);
  }
  c.version = expected_version + 1;
}

void DeleteRevenueClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id, int64_t expected_version) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Delete("revenue_classes");
  // A delete checks the version too, so a class edited since the caller read it is not removed.
  WhereCatalogVersion(s, scope, id, expected_version);
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetRevenueClass(ctx, runner, scope, id);  // throws when the row is gone
    throw Error(kErrVersionMismatch);
  }
}

std::map<std::string, int64_t> RevenueClassItemCounts(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope) {
  Statement s("SELECT revenue_class_id, COUNT(*) AS n FROM items");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" GROUP BY revenue_class_id");
  std::map<std::string, int64_t> out;
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)] = r.Int(1); });
  return out;
}

int64_t CountRevenueClassChildren(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id) {
  // No class can have a malformed id as its parent, so the count is zero rather than an error.
  if (!ValidID(id)) return 0;
  Statement s("SELECT COUNT(*) FROM revenue_classes");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("parent_id = ?", {id});
  return CountOf(ctx, runner, s);
}

// Items.

Page<Item> ListItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     int64_t limit, const ItemFilter& filter, std::string_view cursor) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = Select(kItemColumns, "items");
  s.Where("marina_id = ?", {scope.ID()});
  if (!filter.item_type.empty()) s.Where("item_type = ?", {filter.item_type});
  // The outer test asks whether the filter is set, not whether it is true: unset lists both kinds,
  // while a set false lists only inactive items.
  if (filter.active) s.Where("active = ?", {*filter.active});
  // A search that yields no pattern adds no condition. The escape character named in the SQL must
  // be the one SearchPattern uses, or a literal % or _ in the search would act as a wildcard.
  if (std::string p = SearchPattern(filter.search); !p.empty()) {
    s.Where("search_text LIKE ? ESCAPE '!'", {p});
  }
  // The cursor carries only an id, so the position comes from the item's current row, even if it
  // no longer matches the filter. After an item at (10, "B"), the page may start with (10, "C") or
  // (11, "A"), but not with (10, "B") again.
  if (!after.empty()) {
    Item last;
    try {
      last = GetItem(ctx, runner, scope, after);
    } catch (const Error&) {
      throw Error(kErrInvalidCursor);
    }
    // A row comparison, so both engines seek the sort index instead of filtering every
    // earlier item of the marina again on each page.
    s.Where("(sort_order, code) > (?, ?)", {last.sort_order, last.code});
  }
  // One row beyond the page shows whether another page follows: for a page of 20 the query asks
  // for 21.
  s.Add(" ORDER BY sort_order, code LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanItem), n, &Item::id);
}

Item GetItem(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kItemColumns, "items");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanItem);
}

// The code is plain text rather than an id, so there is no format check. Codes are unique within a
// marina, so at most one row matches.
Item ItemByCode(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view code) {
  Statement s = Select(kItemColumns, "items");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("code = ?", {code});
  return internal::QueryOne(ctx, runner, s, ScanItem);
}

std::vector<Item> ItemsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const std::vector<std::string>& ids) {
  // If no valid id is left, the loop below does not run and the result is empty without a query,
  // which also avoids an empty IN list.
  std::vector<std::string> valid = ValidIDs(ids);
  std::vector<Item> out;
  // Long lists go in chunks, so no statement outgrows the engines' parameter limits.
  constexpr size_t kChunk = 500;
  // With 1200 ids the chunks start at 0, 500 and 1000; the min below cuts the last one to 200 so
  // the iterator stays within the list.
  for (size_t at = 0; at < valid.size(); at += kChunk) {
    std::vector<std::string> part(valid.begin() + static_cast<std::ptrdiff_t>(at),
                                  valid.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(valid.size(), at + kChunk)));
    Statement s = Select(kItemColumns, "items");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("id IN (?)", {internal::IDList(part)});
    for (Item& i : internal::QueryAll(ctx, runner, s, ScanItem)) out.push_back(std::move(i));
  }
  // Sorted here because separate queries give no common order. The comparison is by bytes, which
  // may differ from the database's ORDER BY where a collation applies.
  std::sort(out.begin(), out.end(), [](const Item& a, const Item& b) { return a.code < b.code; });
  return out;
}

void InsertItem(const Context& ctx, Runner& runner, const MarinaScope& scope, Item& item) {
  item.marina_id = scope.ID();
  // The row is built in the order of kItemInsertColumns: two identity values, fourteen editable
  // ones from code to search_text, then version and the two times, nineteen in all.
  std::vector<Value> row{item.id, item.marina_id};
  std::vector<Value> editable = ItemEditableValues(item);
  row.insert(row.end(), editable.begin(), editable.end() - 1);  // all but updated_at
  row.insert(row.end(), {Value(item.version), Value(item.created_at), Value(item.updated_at)});
  ExecUnique(ctx, runner, Insert("items", kItemInsertColumns, std::move(row)), nullptr);
}

void UpdateItem(const Context& ctx, Runner& runner, const MarinaScope& scope, Item& item,
                int64_t expected_version) {
  if (!ValidID(item.id)) throw Error(kErrNotFound);
  // Every editable column is written, not just the changed ones, so the caller must pass a
  // complete item; a field left at its default would overwrite the stored value.
  Statement s = Update("items", kItemEditable, ItemEditableValues(item));
  s.Add(", version = version + 1");
  WhereCatalogVersion(s, scope, item.id, expected_version);
  int64_t n = 0;
  ExecUnique(ctx, runner, s, &n);
  if (n == 0) {
    GetItem(ctx, runner, scope, item.id);  // throws when the row is gone
    throw Error(kErrVersionMismatch);
  }
  item.version = expected_version + 1;
}

void DeleteItem(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id,
                int64_t expected_version) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Delete("items");
  WhereCatalogVersion(s, scope, id, expected_version);
  int64_t n = 0;
  try {
    n = runner.Exec(ctx, s).rows_affected;
  } catch (const Error& e) {
    // Unlike the other deletes here, this one reports a reference as a conflict. It catches only a
    // violation raised by the statement itself; a constraint deferred to the commit would surface
    // there instead.
    if (IsForeignKeyViolation(e)) throw Error(kErrConflict);
    throw;
  }
  if (n == 0) {
    GetItem(ctx, runner, scope, id);  // throws when the row is gone
    throw Error(kErrVersionMismatch);
  }
}

// Berth categories.

std::vector<BerthCategory> ListBerthCategories(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, bool include_archived) {
  Statement s = Select(kBerthCategoryColumns, "berth_categories");
  s.Where("marina_id = ?", {scope.ID()});
  if (!include_archived) s.Where("archived_at IS NULL");
  s.Add(" ORDER BY sort_order, code");
  return internal::QueryAll(ctx, runner, s, ScanBerthCategory);
}

BerthCategory GetBerthCategory(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kBerthCategoryColumns, "berth_categories");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanBerthCategory);
}

void InsertBerthCategory(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         BerthCategory& c) {
  c.marina_id = scope.ID();
  ExecUnique(ctx, runner,
             Insert("berth_categories", kBerthCategoryColumns,
                    {c.id, c.marina_id, c.code, c.name, c.applies_to, c.sort_order,
                     Value::OrNull(c.archived_at), c.version, c.created_at, c.updated_at}),
             nullptr);
}

void UpdateBerthCategory(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         BerthCategory& c, int64_t expected_version) {
  if (!ValidID(c.id)) throw Error(kErrNotFound);
  Statement s = Update("berth_categories", kBerthCategoryEditable, BerthCategoryEditableValues(c));
  s.Add(", version = version + 1");
  WhereCatalogVersion(s, scope, c.id, expected_version);
  // Runs without ExecUnique because the code is not written. A code changed in `c` therefore stays
  // in the caller's record and does not reach the row.
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetBerthCategory(ctx, runner, scope, c.id);  // throws when the row is gone
    throw Error(kErrVersionMismatch);
  }
  c.version = expected_version + 1;
}

void DeleteBerthCategory(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, int64_t expected_version) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Delete("berth_categories");
  WhereCatalogVersion(s, scope, id, expected_version);
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetBerthCategory(ctx, runner, scope, id);  // throws when the row is gone
    throw Error(kErrVersionMismatch);
  }
}

std::map<std::string, std::map<std::string, int64_t>> PriceClassCounts(const Context& ctx,
                                                                       Runner& runner,
                                                                       const MarinaScope& scope) {
  std::map<std::string, std::map<std::string, int64_t>> out;
  for (const ClassTable& t : kClassTables) {
    // Creating the entry before the query is what keeps a type with no classes in the result. The
    // reference stays valid while later types are added, since a std::map does not move its nodes.
    auto& counts = out[std::string(t.type)];
    Statement s("SELECT price_class, COUNT(*) AS n FROM " + std::string(t.table));
    s.Where("marina_id = ?", {scope.ID()});
    // Without this, elements lacking a class would form groups of their own and appear as a price
    // class with an empty name.
    s.Where("price_class IS NOT NULL AND price_class <> ''");
    s.Add(" GROUP BY price_class");
    runner.QueryEach(ctx, s, [&](const Row& r) { counts[r.Text(0)] = r.Int(1); });
  }
  return out;
}

std::map<std::string, int64_t> ElementsWithoutPriceClass(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope) {
  std::map<std::string, int64_t> out;
  for (const ClassTable& t : kClassTables) {
    Statement s("SELECT COUNT(*) FROM " + std::string(t.table));
    s.Where("marina_id = ?", {scope.ID()});
    // Only active elements are counted here, while PriceClassCounts takes both kinds. An inactive
    // berth without a class therefore appears in neither result, and the two do not add up to the
    // table's row count.
    s.Where("active = ?", {true});
    // The parentheses hold the OR together when the conditions are joined: AND binds tighter, so a
    // bare OR would also count elements of other marinas with an empty class.
    s.Where("(price_class IS NULL OR price_class = '')");
    // Stored even when the count is zero, so each resource type has an entry.
    out[std::string(t.type)] = CountOf(ctx, runner, s);
  }
  return out;
}

}  // namespace vorlo::store
