/*
 * Reads and writes price lists with their rate periods, bands, rules and item rows, and finds the
 * base price of an item on a day. Each table has a column array that its select, scan function and
 * insert values follow by position. Changes to a list's header or status, and its deletion, go
 * through only at the expected version, and database errors are turned into store errors on the
 * way out. No function opens a transaction, so those that send several statements are atomic only
 * inside the caller's.
 */
#include "store/price_lists.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanPriceList reads by index and PriceListValues lists the values in
// the same sequence. Change all three together. ListPriceLists also puts its rule count right
// behind these 18 columns.
constexpr std::string_view kPriceListColumns[] = {
    "id",           "marina_id",      "code",           "name",
    "status",       "valid_from",     "valid_to",       "contract_types",
    "settings",     "source_price_list_id", "content_sha256", "activated_at",
    "activated_by_user_id", "archived_at", "next_rule_seq", "version",
    "created_at",   "updated_at"};
// What UpdatePriceListHeader may change. The version is absent because UpdatePriceListColumns
// raises it in SQL, and naming it here would assign it twice.
constexpr std::string_view kPriceListHeaderColumns[] = {
    "code", "name", "valid_from", "valid_to", "contract_types", "settings", "next_rule_seq",
    "updated_at"};
// What a status change writes. The validity dates are in the header set too, so either kind of
// update can move them.
constexpr std::string_view kPriceListStatusColumns[] = {
    "status",       "valid_from",           "valid_to",    "content_sha256",
    "activated_at", "activated_by_user_id", "archived_at", "updated_at"};

// Read by position in ScanRatePeriod and written in the same order by RatePeriodValues.
constexpr std::string_view kRatePeriodColumns[] = {
    "id",     "marina_id",  "price_list_id", "code",       "name",      "kind",
    "color",  "ranges",     "sort_order",    "created_at", "updated_at"};
// A kept period never changes its id, marina, list or creation time, so those are left out. The
// values for this set are written out in ReplacePriceListChildren and must keep this order.
constexpr std::string_view kRatePeriodEditable[] = {"code",   "name",       "kind",     "color",
                                                    "ranges", "sort_order", "updated_at"};

// Bands have no editable set because ReplacePriceListChildren deletes and inserts them anew.
constexpr std::string_view kBandColumns[] = {"id",           "marina_id",     "price_list_id",
                                             "code",         "max_cm",        "category_code",
                                             "sort_order",   "created_at",    "updated_at"};

// Shared by three selects, two of which join price_lists and append columns or conditions of their
// own, so ScanRule must stay in step with it.
constexpr std::string_view kRuleColumns[] = {
    "id",       "marina_id", "price_list_id", "seq",  "stage",      "name",      "item_id",
    "priority", "stackable", "active",        "body", "created_at", "updated_at"};
// Goes with RuleEditableValues, position by position.
constexpr std::string_view kRuleEditable[] = {"seq",       "stage",  "name", "item_id",
                                              "priority",  "stackable", "active", "body",
                                              "updated_at"};

// InsertPriceListItems spells out one placeholder for each of these 14 columns, so a new column
// needs a change in its two placeholder strings, its value list and ScanListItem.
constexpr std::string_view kListItemColumns[] = {
    "id",          "marina_id",         "price_list_id", "item_id",       "code",
    "item_type",   "unit",              "vat_rate_bp",   "vat_nature",    "price_includes_vat",
    "revenue_class", "external_code",   "active",        "created_at"};

// Chunk of rows per multi-row insert, inside both engines' parameter limits.
constexpr size_t kListItemChunk = 500;

PriceList ScanPriceList(const Row& r) {
  PriceList l;
  l.id = r.Text(0);
  l.marina_id = r.Text(1);
  l.code = r.Text(2);
  l.name = r.JsonAt(3);
  l.status = r.Text(4);
  l.valid_from = r.DateAt(5);
  l.valid_to = r.DateAt(6);
  l.contract_types = r.StringsAt(7);
  l.settings = r.JsonAt(8);
  l.source_price_list_id = r.Text(9);
  l.content_sha256 = r.Text(10);
  l.activated_at = r.TimeAt(11);
  l.activated_by_user_id = r.Text(12);
  l.archived_at = r.TimeAt(13);
  l.next_rule_seq = r.Int(14);
  l.version = r.Int(15);
  l.created_at = r.TimeAt(16);
  l.updated_at = r.TimeAt(17);
  return l;
}

// Fills the inherited part with the plain scan, then reads the count at index 18, the first one
// after the list's own columns.
PriceListRow ScanPriceListRow(const Row& r) {
  PriceListRow row;
  static_cast<PriceList&>(row) = ScanPriceList(r);
  row.rule_count = r.Int(std::size(kPriceListColumns));
  return row;
}

RatePeriod ScanRatePeriod(const Row& r) {
  RatePeriod p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.price_list_id = r.Text(2);
  p.code = r.Text(3);
  p.name = r.JsonAt(4);
  p.kind = r.Text(5);
  p.color = r.Text(6);
  p.ranges = r.JsonAt(7);
  p.sort_order = r.Int(8);
  p.created_at = r.TimeAt(9);
  p.updated_at = r.TimeAt(10);
  return p;
}

PriceListBand ScanBand(const Row& r) {
  PriceListBand b;
  b.id = r.Text(0);
  b.marina_id = r.Text(1);
  b.price_list_id = r.Text(2);
  b.code = r.Text(3);
  b.max_cm = r.Int(4);
  b.category_code = r.Text(5);
  b.sort_order = r.Int(6);
  b.created_at = r.TimeAt(7);
  b.updated_at = r.TimeAt(8);
  return b;
}

PriceRule ScanRule(const Row& r) {
  PriceRule p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.price_list_id = r.Text(2);
  p.seq = r.Int(3);
  p.stage = r.Text(4);
  p.name = r.Text(5);
  p.item_id = r.Text(6);
  p.priority = r.Int(7);
  p.stackable = r.Bool(8);
  p.active = r.Bool(9);
  p.body = r.JsonAt(10);
  p.created_at = r.TimeAt(11);
  p.updated_at = r.TimeAt(12);
  return p;
}

PriceListItem ScanListItem(const Row& r) {
  PriceListItem i;
  i.id = r.Text(0);
  i.marina_id = r.Text(1);
  i.price_list_id = r.Text(2);
  i.item_id = r.Text(3);
  i.code = r.Text(4);
  i.item_type = r.Text(5);
  i.unit = r.Text(6);
  i.vat_rate_bp = r.Int(7);
  i.vat_nature = r.Text(8);
  i.price_includes_vat = r.Bool(9);
  i.revenue_class = r.Text(10);
  i.external_code = r.Text(11);
  i.active = r.Bool(12);
  i.created_at = r.TimeAt(13);
  return i;
}

// Follows kPriceListColumns. The five columns that may be unset, from the source list to the
// archive time, go through OrNull so that NULL is stored in place of an empty value.
std::vector<Value> PriceListValues(const PriceList& l) {
  return {l.id,
          l.marina_id,
          l.code,
          l.name,
          l.status,
          l.valid_from,
          l.valid_to,
          l.contract_types,
          l.settings,
          Value::OrNull(l.source_price_list_id),
          Value::OrNull(l.content_sha256),
          Value::OrNull(l.activated_at),
          Value::OrNull(l.activated_by_user_id),
          Value::OrNull(l.archived_at),
          l.next_rule_seq,
          l.version,
          l.created_at,
          l.updated_at};
}

std::vector<Value> RatePeriodValues(const RatePeriod& p) {
  return {p.id,     p.marina_id,  p.price_list_id, p.code,       p.name,      p.kind,
          p.color,  p.ranges,     p.sort_order,    p.created_at, p.updated_at};
}

// A max_cm of 0 is stored as NULL, so zero cannot be kept as a limit of its own; an empty category
// code is stored as NULL too.
std::vector<Value> BandValues(const PriceListBand& b) {
  return {b.id,
          b.marina_id,
          b.price_list_id,
          b.code,
          b.max_cm == 0 ? Value() : Value(b.max_cm),
          Value::OrNull(b.category_code),
          b.sort_order,
          b.created_at,
          b.updated_at};
}

// Order of kRuleEditable, without the id, marina, list and creation time that an update leaves
// alone.
std::vector<Value> RuleEditableValues(const PriceRule& p) {
  return {p.seq,      p.stage,     p.name,   Value::OrNull(p.item_id), p.priority,
          p.stackable, p.active,   p.body,   p.updated_at};
}

std::vector<Value> RuleValues(const PriceRule& p) {
  return {p.id,       p.marina_id, p.price_list_id,           p.seq,      p.stage,
          p.name,     Value::OrNull(p.item_id), p.priority,   p.stackable, p.active,
          p.body,     p.created_at, p.updated_at};
}

// The mapping of child writes: a duplicate is a conflict, a missing list or item is not found,
// and the guard of a published list is immutable.
Error MapChildErr(const Error& e) {
  if (IsUniqueViolation(e)) return Error(kErrConflict);
  if (IsForeignKeyViolation(e)) return Error(kErrNotFound);
  return MapImmutable(e);
}

// For inserts and updates of child rows, where a broken unique or foreign key comes from the
// values being written and can be told to the caller as such.
void ExecChild(const Context& ctx, Runner& runner, const Statement& s) {
  try {
    runner.Exec(ctx, s);
  } catch (const Error& e) {
    throw MapChildErr(e);
  }
}

// For deletes, where the child mapping would mislead: a foreign key violation there would not mean
// that something is missing.
void ExecGuarded(const Context& ctx, Runner& runner, const Statement& s) {
  try {
    runner.Exec(ctx, s);
  } catch (const Error& e) {
    throw MapImmutable(e);
  }
}

// Common path of the versioned updates. The row changes only while it still has expected_version,
// and l.version is set after success, so on a throw l keeps its old version. The values must match
// the columns in number and order.
void UpdatePriceListColumns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            PriceList& l, int64_t expected_version, Columns columns,
                            std::vector<Value> values) {
  if (!ValidID(l.id)) throw Error(kErrNotFound);
  Statement s = Update("price_lists", columns, std::move(values));
  // Still part of the SET list, so it has to be added before the first Where. With expected
  // version 3, the row goes to 4 and so does l.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {l.id});
  s.Where("version = ?", {expected_version});
  int64_t n = 0;
  try {
    n = runner.Exec(ctx, s).rows_affected;
  } catch (const Error& e) {
    // A unique violation means that another list already holds a value that must be unique.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw MapImmutable(e);
  }
  // No row changed for one of two reasons, and the read tells them apart: it throws kErrNotFound
  // for a missing list, and if it returns, the version must have moved on.
  if (n == 0) {
    GetPriceList(ctx, runner, scope, l.id);  // throws when the row is gone
    throw Error(kErrVersionMismatch);
  }
  l.version = expected_version + 1;
}

// The needle that finds `text` as a JSON string inside a stored JSON text.
std::string QuotedNeedle(std::string_view text) {
  // The quotes tie the match to the whole string: the needle for DAY is "DAY" with its quotes,
  // which does not occur in "DAYS" or "MIDDAY".
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

// "position of the needle in the column's JSON text is positive", compared byte for byte in
// both engines (LIKE would ignore ASCII case on SQLite).
std::string ContainsSQL(const Runner& runner, std::string_view column) {
  // The column name becomes part of the SQL text, so it must be a name fixed in the code. The text
  // searched for stays a bound parameter, and each condition returned needs exactly one.
  if (IsPostgres(runner)) return fmt::format("strpos(CAST({} AS TEXT), ?) > 0", column);
  return fmt::format("instr(CAST({} AS TEXT), ?) > 0", column);
}

}  // namespace

// An empty status, an empty contract type and a zero date each leave their filter out. Newest
// validity comes first, then the code.
std::vector<PriceListRow> ListPriceLists(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view status,
                                         std::string_view contract_type, calendar::Date on) {
  // The alias lets the subquery refer to the outer row. Counting there, and not through a join,
  // keeps one row per list and gives 0 for a list without rules.
  Statement s("SELECT " + ColumnList(kPriceListColumns, "price_list") +
              ", (SELECT COUNT(*) FROM price_rules AS pr WHERE pr.price_list_id = "
              "price_list.id) AS rule_count FROM price_lists AS price_list");
  s.Where("price_list.marina_id = ?", {scope.ID()});
  if (!status.empty()) s.Where("price_list.status = ?", {status});
  // Both ends are inclusive: a list valid from the 1st to the 31st is found on either day.
  if (on != calendar::Date{}) {
    s.Where("price_list.valid_from <= ?", {on});
    s.Where("price_list.valid_to >= ?", {on});
  }
  s.Add(" ORDER BY price_list.valid_from DESC, price_list.code");
  std::vector<PriceListRow> rows = internal::QueryAll(ctx, runner, s, ScanPriceListRow);
  // Contract types are compared after the read, on the decoded list. A price list that names no
  // contract type is dropped whenever this filter is set.
  if (!contract_type.empty()) {
    std::erase_if(rows, [&](const PriceListRow& r) {
      return std::find(r.contract_types.begin(), r.contract_types.end(), contract_type) ==
             r.contract_types.end();
    });
  }
  return rows;
}

int64_t CountPriceLists(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s("SELECT COUNT(*) FROM price_lists");
  s.Where("marina_id = ?", {scope.ID()});
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Int(0) : 0;
}

// A malformed id, an unknown one and a list of another marina all end in kErrNotFound. The
// versioned update and the delete rely on that throw to tell a missing list from a changed one.
PriceList GetPriceList(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kPriceListColumns, "price_lists");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanPriceList);
}

// The id breaks ties between lists that start on the same day, so the order is stable.
std::vector<PriceList> ActivePriceLists(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope) {
  Statement s = Select(kPriceListColumns, "price_lists");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = 'active'");
  s.Add(" ORDER BY valid_from, id");
  return internal::QueryAll(ctx, runner, s, ScanPriceList);
}

// The scope decides the marina, whatever the record held before. The id is used as it stands, so
// the caller must have set it.
void InsertPriceList(const Context& ctx, Runner& runner, const MarinaScope& scope, PriceList& l) {
  l.marina_id = scope.ID();
  internal::InsertUnique(ctx, runner, Insert("price_lists", kPriceListColumns, PriceListValues(l)));
}

// Leaves the status alone. next_rule_seq is saved here, so a caller that has handed out new rule
// numbers must write the header as well.
void UpdatePriceListHeader(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           PriceList& l, int64_t expected_version) {
  UpdatePriceListColumns(ctx, runner, scope, l, expected_version, kPriceListHeaderColumns,
                         {l.code, l.name, l.valid_from, l.valid_to, l.contract_types, l.settings,
                          l.next_rule_seq, l.updated_at});
}

// Writes the status with its dates, hash and stamps in one statement, so no reader sees the new
// status without them. The values follow kPriceListStatusColumns.
void UpdatePriceListStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           PriceList& l, int64_t expected_version) {
  UpdatePriceListColumns(ctx, runner, scope, l, expected_version, kPriceListStatusColumns,
                         {l.status, l.valid_from, l.valid_to, Value::OrNull(l.content_sha256),
                          Value::OrNull(l.activated_at), Value::OrNull(l.activated_by_user_id),
                          Value::OrNull(l.archived_at), l.updated_at});
}

// Shortens the validity without asking for an expected version. The version still rises, so an
// editor who read version 4 before this call gets kErrVersionMismatch from a later header update.
void TruncatePriceList(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id, calendar::Date valid_to, Time updated_at) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s("UPDATE price_lists SET valid_to = ?, updated_at = ?, version = version + 1",
              {valid_to, updated_at});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  ExecResult r;
  try {
    r = runner.Exec(ctx, s);
  } catch (const Error& e) {
    throw MapImmutable(e);
  }
  ExpectOne(r);
}

// Deletes at the expected version only. Note the argument order: the version comes before the id.
void DeletePriceList(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     int64_t expected_version, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Delete("price_lists");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Where("version = ?", {expected_version});
  int64_t n = 0;
  try {
    n = runner.Exec(ctx, s).rows_affected;
  } catch (const Error& e) {
    // On a delete, a foreign key violation means that other rows still refer to the list. That is
    // a conflict, whereas for a child write it is a missing parent.
    if (IsForeignKeyViolation(e)) throw Error(kErrConflict);
    throw MapImmutable(e);
  }
  if (n == 0) {
    GetPriceList(ctx, runner, scope, id);  // throws when the row is gone
    throw Error(kErrVersionMismatch);
  }
}

// Makes drafts forget the list they were copied from; lists in another status keep the reference.
// Version and updated_at do not change, so an open edit of such a draft still saves. A malformed
// id cannot be referenced, so there is nothing to do.
void ClearPriceListSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id) {
  if (!ValidID(id)) return;
  Statement s("UPDATE price_lists SET source_price_list_id = NULL");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("source_price_list_id = ?", {id});
  s.Where("status = 'draft'");
  runner.Exec(ctx, s);
}

// Three separate reads. A malformed or unknown list id gives empty children and no error, so a
// caller who must know that the list exists has to ask GetPriceList.
PriceListChildren LoadPriceListChildren(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view list_id) {
  PriceListChildren out;
  if (!ValidID(list_id)) return out;
  Statement p = Select(kRatePeriodColumns, "rate_periods");
  p.Where("marina_id = ?", {scope.ID()});
  p.Where("price_list_id = ?", {list_id});
  p.Add(" ORDER BY sort_order, code");
  out.periods = internal::QueryAll(ctx, runner, p, ScanRatePeriod);
  Statement b = Select(kBandColumns, "price_list_bands");
  b.Where("marina_id = ?", {scope.ID()});
  b.Where("price_list_id = ?", {list_id});
  b.Add(" ORDER BY sort_order");
  out.bands = internal::QueryAll(ctx, runner, b, ScanBand);
  Statement r = Select(kRuleColumns, "price_rules");
  r.Where("marina_id = ?", {scope.ID()});
  r.Where("price_list_id = ?", {list_id});
  // The rank puts base rules first, modifiers second and any other stage last; seq orders the
  // rules within a stage.
  r.Add(" ORDER BY CASE stage WHEN 'base' THEN 0 WHEN 'modifier' THEN 1 ELSE 2 END, seq");
  out.rules = internal::QueryAll(ctx, runner, r, ScanRule);
  return out;
}

// Brings the stored children from prev to next, matching periods and rules by id. With A and B in
// prev and B and C in next, A is deleted, B updated and C inserted. prev must be what the database
// holds, because it alone decides between update and insert. The records in next are stamped with
// the marina and the list.
void ReplacePriceListChildren(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              PriceListChildren& next, std::string_view list_id,
                              const PriceListChildren& prev) {
  std::unordered_set<std::string> next_periods, next_rules, prev_periods, prev_rules;
  for (const RatePeriod& p : next.periods) next_periods.insert(p.id);
  for (const PriceRule& r : next.rules) next_rules.insert(r.id);
  for (const RatePeriod& p : prev.periods) prev_periods.insert(p.id);
  for (const PriceRule& r : prev.rules) prev_rules.insert(r.id);

  auto delete_row = [&](std::string_view table, const std::string& id) {
    Statement s = Delete(table);
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("id = ?", {id});
    ExecGuarded(ctx, runner, s);
  };
  // Deletions come before the writes, so that a new rule can take the sequence number of a removed
  // one without meeting the unique index.
  for (const RatePeriod& p : prev.periods) {
    if (!next_periods.contains(p.id)) delete_row("rate_periods", p.id);
  }
  for (const PriceRule& r : prev.rules) {
    if (!next_rules.contains(r.id)) delete_row("price_rules", r.id);
  }
  // Bands are not compared by id: the stored ones all go, and next.bands is inserted afresh below.
  Statement bands = Delete("price_list_bands");
  bands.Where("marina_id = ?", {scope.ID()});
  bands.Where("price_list_id = ?", {list_id});
  ExecGuarded(ctx, runner, bands);

  for (RatePeriod& p : next.periods) {
    p.marina_id = scope.ID();
    p.price_list_id = std::string(list_id);
    // The editable columns leave created_at as stored, so the value in the passed record does not
    // matter for a kept period.
    if (prev_periods.contains(p.id)) {
      Statement s = Update("rate_periods", kRatePeriodEditable,
                           {p.code, p.name, p.kind, p.color, p.ranges, p.sort_order, p.updated_at});
      s.Where("marina_id = ?", {scope.ID()});
      s.Where("id = ?", {p.id});
      ExecChild(ctx, runner, s);
    } else {
      ExecChild(ctx, runner, Insert("rate_periods", kRatePeriodColumns, RatePeriodValues(p)));
    }
  }
  for (PriceListBand& b : next.bands) {
    b.marina_id = scope.ID();
    b.price_list_id = std::string(list_id);
    ExecChild(ctx, runner, Insert("price_list_bands", kBandColumns, BandValues(b)));
  }
  // Kept rules first step aside to negative numbers, so that two of them may exchange their
  // sequence numbers without meeting the unique index halfway.
  for (const PriceRule& r : next.rules) {
    if (!prev_rules.contains(r.id)) continue;
    // Two kept rules with numbers 1 and 2 that swap are first set to -2 and -1, then to 2 and 1.
    // The parking number is the negated new one, so distinct new numbers stay distinct; they have
    // to be positive for the step to clear the way.
    Statement s("UPDATE price_rules SET seq = ?", {-r.seq});
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("id = ?", {r.id});
    ExecChild(ctx, runner, s);
  }
  // By now no kept rule holds a positive number, so the order of next does not matter: if a kept
  // rule moves from 3 to 4, a new rule can take 3 even when it is written first.
  for (PriceRule& r : next.rules) {
    r.marina_id = scope.ID();
    r.price_list_id = std::string(list_id);
    if (prev_rules.contains(r.id)) {
      Statement s = Update("price_rules", kRuleEditable, RuleEditableValues(r));
      s.Where("marina_id = ?", {scope.ID()});
      s.Where("id = ?", {r.id});
      ExecChild(ctx, runner, s);
    } else {
      ExecChild(ctx, runner, Insert("price_rules", kRuleColumns, RuleValues(r)));
    }
  }
}

// With nothing in prev, no period or rule is deleted and each one is inserted. The delete of the
// list's bands still runs.
void InsertPriceListChildren(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             PriceListChildren& children, std::string_view list_id) {
  ReplacePriceListChildren(ctx, runner, scope, children, list_id, PriceListChildren{});
}

// Stamps and inserts the items in chunks; an empty vector sends nothing. When a later chunk fails,
// the earlier ones stay unless the caller's transaction rolls back.
void InsertPriceListItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view list_id, std::vector<PriceListItem>& items) {
  // 1200 items make three statements of 500, 500 and 200 rows. A full chunk binds 500 times 14, or
  // 7000 parameters, and each added column costs 500 more.
  for (size_t at = 0; at < items.size(); at += kListItemChunk) {
    size_t end = std::min(items.size(), at + kListItemChunk);
    Statement s("INSERT INTO price_list_items (" + ColumnList(kListItemColumns) + ") VALUES ");
    for (size_t i = at; i < end; ++i) {
      PriceListItem& it = items[i];
      it.marina_id = scope.ID();
      it.price_list_id = std::string(list_id);
      // A given id is kept. A new one is written into the caller's item, so it is known after the
      // call.
      if (it.id.empty()) it.id = NewID();
      std::vector<Value> v{it.id,
                           it.marina_id,
                           it.price_list_id,
                           it.item_id,
                           it.code,
                           it.item_type,
                           it.unit,
                           it.vat_rate_bp,
                           Value::OrNull(it.vat_nature),
                           it.price_includes_vat,
                           it.revenue_class,
                           it.external_code,
                           it.active,
                           it.created_at};
      // Only the first row of a chunk goes without the leading comma, hence the comparison with at
      // and not with 0.
      s.Add(i == at ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                    : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      s.AddArgs(v);
    }
    // The chunk is one statement, so a single duplicate or missing reference refuses all of its
    // rows.
    ExecChild(ctx, runner, s);
  }
}

std::vector<PriceListItem> PriceListItems(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view list_id) {
  if (!ValidID(list_id)) return {};
  Statement s = Select(kListItemColumns, "price_list_items");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("price_list_id = ?", {list_id});
  s.Add(" ORDER BY code");
  return internal::QueryAll(ctx, runner, s, ScanListItem);
}

// Ids of the lists that mention the item: in their settings, as the item of a rule, or inside a
// rule's body. The subquery yields ids for IN, so a list with several such rules is returned once.
std::vector<std::string> ItemPriceListRefs(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view item_id) {
  if (!ValidID(item_id)) return {};
  std::string needle = QuotedNeedle(item_id);
  Statement s("SELECT id FROM price_lists");
  s.Where("marina_id = ?", {scope.ID()});
  // The outer parentheses keep the marina condition in force for both sides of the OR. The
  // arguments follow the question marks from left to right: settings needle, marina, item id, body
  // needle.
  s.Add(" AND (" + ContainsSQL(runner, "settings") +
            " OR id IN (SELECT price_list_id FROM price_rules WHERE marina_id = ? AND "
            "(item_id = ? OR " + ContainsSQL(runner, "body") + ")))",
        {needle, scope.ID(), item_id, needle});
  s.Add(" ORDER BY id");
  std::vector<std::string> out;
  runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

// Adds the rules whose body mentions the code to the bands that carry it. A rule counts once
// however often the code occurs in it, and the result is a number of rows, not of price lists.
int64_t CategoryRuleRefs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view code) {
  Statement rules("SELECT COUNT(*) FROM price_rules");
  rules.Where("marina_id = ?", {scope.ID()});
  // The text search sees any JSON string equal to the code, whatever key it stands under, so the
  // count can include a rule that uses the same text for something else.
  rules.Where(ContainsSQL(runner, "body"), {QuotedNeedle(code)});
  auto r = runner.QueryRow(ctx, rules);
  Statement bands("SELECT COUNT(*) FROM price_list_bands");
  bands.Where("marina_id = ?", {scope.ID()});
  bands.Where("category_code = ?", {code});
  auto b = runner.QueryRow(ctx, bands);
  return (r ? r->Int(0) : 0) + (b ? b->Int(0) : 0);
}

// Base rules in force for the item on the day: the rule must be active and its list active and
// valid, both end days included. The best comes first: priority 10 with seq 4, then priority 10
// with seq 2, then priority 5 with seq 9.
std::vector<PriceRule> ActiveBaseRulesOfItem(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, std::string_view item_id,
                                             calendar::Date day) {
  if (!ValidID(item_id)) return {};
  Statement s(fmt::format(
      "SELECT {} FROM price_rules AS r JOIN price_lists AS l ON l.id = r.price_list_id "
      "WHERE r.marina_id = ? AND r.item_id = ? AND r.stage = 'base' AND r.active = ? "
      "AND l.status = 'active' AND l.valid_from <= ? AND l.valid_to >= ? "
      "ORDER BY r.priority DESC, r.seq DESC",
      ColumnList(kRuleColumns, "r")),
      {scope.ID(), item_id, true, day, day});
  return internal::QueryAll(ctx, runner, s, ScanRule);
}

namespace {

// The "unit_cents", else the "amount_cents", of a rule whose body is an object holding one as
// an integer.
std::optional<int64_t> BaseRuleBodyPrice(const PriceRule& rule) {
  // The third argument turns parse exceptions off. Text that is not JSON gives a discarded value,
  // which is no object, so a malformed body means no price instead of an error.
  const nlohmann::json body = nlohmann::json::parse(rule.body.bytes(), nullptr, false);
  if (!body.is_object()) return std::nullopt;
  // The order of the keys is the precedence. A value that is not an integer is passed over, so a
  // unit_cents of 12.5 beside an amount_cents of 900 gives 900.
  for (const char* key : {"unit_cents", "amount_cents"}) {
    auto it = body.find(key);
    if (it != body.end() && it->is_number_integer()) return it->get<int64_t>();
  }
  return std::nullopt;
}

}  // namespace

// Takes the first rule, in the order of ActiveBaseRulesOfItem, whose body holds a price. A higher
// rule without one does not end the search; the next rule is tried.
std::optional<int64_t> BaseRulePrice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view item_id, calendar::Date day) {
  for (const PriceRule& rule : ActiveBaseRulesOfItem(ctx, runner, scope, item_id, day)) {
    if (std::optional<int64_t> price = BaseRuleBodyPrice(rule)) return price;
  }
  return std::nullopt;
}

// Loads the rules of many items for a span of days in one read, each with the validity of its
// list, so that BaseRulePriceOn can then price single days without the database.
std::vector<DatedBaseRule> ActiveBaseRulesOfItems(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& item_ids,
                                                  calendar::Date from, calendar::Date to) {
  std::vector<std::string> ids;
  for (const std::string& id : item_ids) {
    if (ValidID(id)) ids.push_back(id);
  }
  // With every id dropped as malformed, the read is skipped and the answer is empty.
  if (ids.empty()) return {};
  // Two spans overlap when each starts no later than the other ends, which is why the last two
  // arguments are to and then from. For the 10th to the 20th, a list valid from the 1st to the
  // 10th still counts, and one that starts on the 21st does not.
  Statement s(fmt::format(
      "SELECT {}, l.valid_from, l.valid_to FROM price_rules AS r "
      "JOIN price_lists AS l ON l.id = r.price_list_id "
      "WHERE r.marina_id = ? AND r.item_id IN (?) AND r.stage = 'base' AND r.active = ? "
      "AND l.status = 'active' AND l.valid_from <= ? AND l.valid_to >= ? "
      "ORDER BY r.item_id, r.priority DESC, r.seq DESC",
      ColumnList(kRuleColumns, "r")),
      {scope.ID(), internal::IDList(ids), true, to, from});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // The two dates follow the 13 rule columns, at indexes 13 and 14.
    constexpr size_t n = std::size(kRuleColumns);
    return DatedBaseRule{ScanRule(r), r.DateAt(n), r.DateAt(n + 1)};
  });
}

// Expects the rules of one item in the order ActiveBaseRulesOfItems returned them, since the first
// match wins. The pointers must not be null, and the rules must outlive the call.
std::optional<int64_t> BaseRulePriceOn(const std::vector<const DatedBaseRule*>& rules,
                                       calendar::Date day) {
  for (const DatedBaseRule* r : rules) {
    // Rules loaded for a span need not hold on each of its days. With lists valid from the 1st to
    // the 10th and from the 11th to the 20th, day 11 skips the first list's rules even when their
    // priority is higher.
    if (day.Before(r->valid_from) || day.After(r->valid_to)) continue;
    if (std::optional<int64_t> price = BaseRuleBodyPrice(r->rule)) return price;
  }
  return std::nullopt;
}

}  // namespace vorlo::store
