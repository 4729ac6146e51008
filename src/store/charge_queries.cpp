// The reads of charges declared in store/charges.h.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "store/charges.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {

namespace {

// IN lists carry at most this many values.
constexpr size_t kChargeBatch = 500;

// Every read built on this statement is bound to one marina, so an id from another marina matches
// no row. The columns come in kChargeColumns order, which is what ScanCharge reads by position;
// callers add their own conditions and then any ORDER BY.
Statement SelectChargesOf(const MarinaScope& scope) {
  Statement s = Select(kChargeColumns, "charges");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

// The values cut into batches of kChargeBatch, each one List argument.
std::vector<Value> ChargeBatches(const std::vector<std::string>& values) {
  // With 1200 values this gives batches of 500, 500 and 200. No values give no batches, so callers
  // that loop over the result run no statement and never send an empty IN list.
  std::vector<Value> out;
  for (size_t at = 0; at < values.size(); at += kChargeBatch) {
    size_t end = std::min(values.size(), at + kChargeBatch);
    out.push_back(Value::List(std::vector<Value>(values.begin() + static_cast<std::ptrdiff_t>(at),
                                                 values.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  return out;
}

// Numbers are text and compare byte by byte, so "10" sorts before "9" unless the numbers are
// padded to one width. Charges with equal numbers keep their relative order.
void SortByNumber(std::vector<Charge>& charges) {
  std::stable_sort(charges.begin(), charges.end(),
                   [](const Charge& a, const Charge& b) { return a.number < b.number; });
}

// The customer's columns a list row carries after the charge's, and their join.
constexpr std::string_view kListCustomerColumns =
    ", cu.id, cu.kind, cu.first_name, cu.last_name, cu.company_name, cu.anonymized_at";
// The LEFT JOIN keeps charges that have no customer; an inner join would drop them from the list
// and from the page count. Matching marina_id as well keeps another marina's customer out of the
// row.
constexpr std::string_view kListCustomerJoin =
    " LEFT JOIN customers AS cu ON cu.id = c.customer_id AND cu.marina_id = c.marina_id";

// The filter's conditions on "charges AS c", in their fixed order; `with_customer` adds the
// customer's columns of a list row.
Statement FilteredCharges(const MarinaScope& scope, const ChargeFilter& f,
                          bool with_customer = false) {
  // The charge's columns come first in both forms, so ScanCharge reads from index 0 either way and
  // the customer's columns start right after them. The aliases c and cu are needed because both
  // tables have columns such as id and marina_id.
  Statement s = with_customer
                    ? Statement("SELECT " + ColumnList(kChargeColumns, "c") +
                                std::string(kListCustomerColumns) + " FROM charges AS c" +
                                std::string(kListCustomerJoin))
                    : Statement("SELECT " + ColumnList(kChargeColumns, "c") + " FROM charges AS c");
  s.Where("c.marina_id = ?", {scope.ID()});
  if (!f.payment_status.empty()) s.Where("c.payment_status = ?", {f.payment_status});
  if (!f.invoicing_status.empty()) s.Where("c.invoicing_status = ?", {f.invoicing_status});
  if (!f.origin_type.empty()) s.Where("c.origin_type = ?", {f.origin_type});
  if (!f.customer_id.empty()) s.Where("c.customer_id = ?", {f.customer_id});
  if (!f.contract_id.empty()) s.Where("c.contract_id = ?", {f.contract_id});
  // Both date ranges include their end days, and a zero date leaves that side open.
  if (!f.issued_from.IsZero()) s.Where("c.issued_on >= ?", {f.issued_from});
  if (!f.issued_to.IsZero()) s.Where("c.issued_on <= ?", {f.issued_to});
  if (!f.due_from.IsZero()) s.Where("c.due_on >= ?", {f.due_from});
  if (!f.due_to.IsZero()) s.Where("c.due_on <= ?", {f.due_to});
  // The due date must lie strictly before the given day: a charge due on the 10th is not overdue
  // on the 10th but is on the 11th. Charges with a zero or negative total are left out whatever
  // their due date.
  if (!f.overdue_on.IsZero()) {
    s.Where(
        "c.payment_status IN ('open', 'partially_paid') AND c.total_cents > 0 AND c.due_on < ?",
        {f.overdue_on});
  }
  // EXISTS keeps one row per charge. A join to charge_lines would repeat a charge that has two
  // lines of the class, which would upset the LIMIT of the paged reads.
  if (!f.revenue_class.empty()) {
    s.Where(
        "EXISTS (SELECT 1 FROM charge_lines AS l WHERE l.charge_id = c.id AND "
        "l.revenue_class_code = ?)",
        {f.revenue_class});
  }
  // LikePrefix trims and upper-cases the text, so this finds numbers that start with it. Text of
  // blanks alone becomes "%", which puts no limit on the number.
  if (!f.number.empty()) s.Where("c.number LIKE ?", {LikePrefix(f.number)});
  return s;
}

}  // namespace

Charge GetCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view id) {
  // A malformed id is reported as not found without running a query, while the list reads below
  // answer such an id with an empty list.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectChargesOf(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
}

std::vector<Charge> ChargesByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<std::string>& ids) {
  std::vector<Charge> out;
  // ValidIDs runs before the batching, so only its result reaches the IN lists; if nothing is
  // left, no query runs and the result is empty.
  for (const Value& batch : ChargeBatches(ValidIDs(ids))) {
    Statement s = SelectChargesOf(scope);
    s.Where("id IN (?)", {batch});
    runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(ScanCharge(r)); });
  }
  // The batches are separate statements without an ORDER BY, so only a sort over the whole result
  // gives one order across them.
  SortByNumber(out);
  return out;
}

std::vector<Charge> ChargesByNumbers(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope,
                                     const std::vector<std::string>& numbers) {
  std::vector<Charge> out;
  // Numbers are bound as given, without the ValidIDs step that the id reads use. The rows are not
  // sorted either, in SQL or here, so a caller that needs an order has to make its own.
  for (const Value& batch : ChargeBatches(numbers)) {
    Statement s = SelectChargesOf(scope);
    s.Where("number IN (?)", {batch});
    runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(ScanCharge(r)); });
  }
  return out;
}

std::vector<ChargeLine> ChargeLinesOf(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& charge_ids) {
  std::vector<ChargeLine> out;
  for (const Value& batch : ChargeBatches(ValidIDs(charge_ids))) {
    Statement s = Select(kChargeLineColumns, "charge_lines");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("charge_id IN (?)", {batch});
    // The order holds within one batch. Lines of a charge listed once still come together and in
    // seq order, because its id falls into a single batch, but charge ids are not sorted across
    // batches.
    s.Add(" ORDER BY charge_id, seq");
    runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(ScanChargeLine(r)); });
  }
  return out;
}

std::vector<ChargeLine> LiveChargeLinesOfContract(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view contract_id,
                                                  const std::vector<std::string>& origin_types) {
  // An empty list of origin types can match nothing, so it returns here instead of sending an
  // empty IN list.
  if (!ValidID(contract_id) || origin_types.empty()) return {};
  Statement s = Select(kChargeLineColumns, "charge_lines");
  s.Where("marina_id = ?", {scope.ID()});
  // Whether a charge is live is recorded on the charge, not on its lines, so the sub-select picks
  // the charges and the outer query takes their lines. The marina is bound in both, since each
  // table carries its own marina_id.
  s.Where("charge_id IN (SELECT id FROM charges WHERE marina_id = ? AND contract_id = ? AND "
          "payment_status <> 'cancelled' AND origin_type IN (?))",
          {scope.ID(), contract_id,
           Value::List(std::vector<Value>(origin_types.begin(), origin_types.end()))});
  s.Add(" ORDER BY charge_id, seq");
  std::vector<ChargeLine> out;
  runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(ScanChargeLine(r)); });
  return out;
}

Charge LivePrimaryCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view origin_type, std::string_view origin_id) {
  if (!ValidID(origin_id)) throw Error(kErrNotFound);
  Statement s = SelectChargesOf(scope);
  s.Where("origin_type = ?", {origin_type});
  s.Where("origin_id = ?", {origin_id});
  // Primary means the charge corrects no other. The IS NULL test relies on ChargeValues storing an
  // empty corrects_charge_id as NULL.
  s.Where("corrects_charge_id IS NULL AND payment_status <> 'cancelled'");
  // Should several charges qualify, the one with the highest number in text order is taken.
  s.Add(" ORDER BY number DESC LIMIT 1");
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
}

std::vector<Charge> ChargesOfContract(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view contract_id) {
  if (!ValidID(contract_id)) return {};
  Statement s = SelectChargesOf(scope);
  s.Where("contract_id = ?", {contract_id});
  s.Add(" ORDER BY number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
}

// Collects the charges of an origin, then follows adjustments level by level. If A belongs to the
// origin, B adjusts A and C adjusts B, the first round asks for adjustments of A and finds B, the
// second finds C, and the third finds nothing and ends the walk. With live_only a cancelled
// adjustment is neither returned nor followed, so adjustments reachable only through it are left
// out too.
std::vector<Charge> ChargesOfOrigin(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view origin_type, std::string_view origin_id,
                                    bool live_only) {
  if (!ValidID(origin_id)) return {};
  Statement s = SelectChargesOf(scope);
  s.Where("origin_type = ?", {origin_type});
  s.Where("origin_id = ?", {origin_id});
  if (live_only) s.Where("payment_status <> 'cancelled'");
  std::vector<Charge> out =
      internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
  std::set<std::string> seen;
  std::vector<std::string> frontier;
  // The direct charges count as seen from the start, so an adjustment that matched the origin
  // itself is not added a second time.
  for (const Charge& c : out) {
    seen.insert(c.id);
    frontier.push_back(c.id);
  }
  // Adjustments name the adjusted charge as their origin; the set of seen ids also ends the
  // walk should adjustments ever form a cycle.
  while (!frontier.empty()) {
    std::vector<std::string> next;
    for (const Value& batch : ChargeBatches(frontier)) {
      Statement a = SelectChargesOf(scope);
      a.Where("origin_type = 'adjustment'");
      a.Where("origin_id IN (?)", {batch});
      if (live_only) a.Where("payment_status <> 'cancelled'");
      runner.QueryEach(ctx, a, [&](const Row& r) {
        Charge c = ScanCharge(r);
        // A charge already seen is neither returned again nor put in the next round, so each
        // charge is expanded at most once.
        if (!seen.insert(c.id).second) return;
        // The id has to be copied before the next line moves the charge away.
        next.push_back(c.id);
        out.push_back(std::move(c));
      });
    }
    frontier = std::move(next);
  }
  // Charges were gathered level by level and in no set order within a level, so the number order
  // is made at the end.
  SortByNumber(out);
  return out;
}

std::vector<ChargeOffset> OffsetsOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    const std::vector<std::string>& charge_ids) {
  std::vector<std::string> valid = ValidIDs(charge_ids);
  if (valid.empty()) return {};
  // The ids go into one statement rather than batches. An offset whose two charges are both listed
  // matches the OR once and is returned once; in separate batches it could come back twice.
  Value ids = internal::IDList(valid);
  Statement s(
      "SELECT id, marina_id, negative_charge_id, target_charge_id, amount_cents, created_at "
      "FROM charge_offsets");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("(negative_charge_id IN (?) OR target_charge_id IN (?))", {ids, ids});
  s.Add(" ORDER BY created_at, id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // The fields are filled by position and have to follow the column order of the SELECT above.
    return ChargeOffset{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Int(4), r.TimeAt(5)};
  });
}

std::vector<Charge> CorrectionsOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view charge_id) {
  if (!ValidID(charge_id)) return {};
  Statement s = SelectChargesOf(scope);
  // No status condition is set, so cancelled corrections are returned too.
  s.Where("corrects_charge_id = ?", {charge_id});
  s.Add(" ORDER BY number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
}

std::vector<ChargeExportRefRow> ChargeExportRefs(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 std::string_view charge_id) {
  if (!ValidID(charge_id)) return {};
  Statement s(
      "SELECT i.export_id, e.number, i.is_first, e.created_at FROM charge_export_items AS i "
      "JOIN charge_exports AS e ON e.id = i.export_id");
  s.Where("i.marina_id = ?", {scope.ID()});
  s.Where("i.charge_id = ?", {charge_id});
  // Oldest export first; the number settles the order of exports created at the same time.
  s.Add(" ORDER BY e.created_at, e.number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ChargeExportRefRow{r.Text(0), r.Text(1), r.Bool(2), r.TimeAt(3)};
  });
}

namespace {

// The statement of a page after the cursor `after` (empty for the first page) of `n` rows.
Statement PageOfCharges(const MarinaScope& scope, const ChargeFilter& filter,
                        const std::string& after, int n, bool with_customer) {
  // The filter is applied again on every page, so a caller has to send the same filter with the
  // cursor for the pages to fit together.
  Statement s = FilteredCharges(scope, filter, with_customer);
  if (!after.empty()) {
    // The cursor holds a charge id, and the page continues below that charge's number, so charges
    // added with higher numbers between two calls do not shift it. If the id is not found in this
    // marina, the sub-select is NULL, the comparison is not true and the page is empty.
    s.Where("c.number < (SELECT number FROM charges WHERE marina_id = ? AND id = ?)",
            {scope.ID(), after});
  }
  // One row more than the page is read so that PageOf can tell whether more follow: for a page of
  // 50 up to 51 rows are fetched.
  s.Add(" ORDER BY c.number DESC LIMIT ?", {n + 1});
  return s;
}

}  // namespace

Page<Charge> ListCharges(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const ChargeFilter& filter, std::string_view cursor, int64_t limit) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = PageOfCharges(scope, filter, after, n, false);
  // The key given to PageOf must be the charge id, since PageOfCharges looks the decoded cursor up
  // by id.
  return PageOf(internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanCharge(r); }),
                n, [](const Charge& c) { return c.id; });
}

Page<ChargeListRow> ListChargeRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const ChargeFilter& filter, std::string_view cursor,
                                   int64_t limit) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = PageOfCharges(scope, filter, after, n, true);
  // The customer's columns start right after the charge's; with the 37 charge columns they are at
  // 37 to 42, in the order of kListCustomerColumns.
  const size_t at = kChargeColumns.size();
  // Each row is scanned where it stays: a row is two large records, and moving them as the
  // vector grows cost as much as scanning them.
  std::vector<ChargeListRow> rows;
  // The room matches the LIMIT of n + 1 in PageOfCharges, so emplace_back does not have to
  // reallocate and move rows already scanned.
  rows.reserve(static_cast<size_t>(n) + 1);
  runner.QueryEach(ctx, s, [&](const Row& r) {
    ChargeListRow& row = rows.emplace_back();
    row.charge = ScanCharge(r);
    Customer& cu = row.customer;
    cu.id = r.Text(at);
    // An empty id means that the join found no customer, and the row keeps a default Customer.
    if (cu.id.empty()) return;
    // The marina is not among the selected customer columns; the join condition makes it equal to
    // the charge's.
    cu.marina_id = row.charge.marina_id;
    cu.kind = r.Text(at + 1);
    cu.first_name = r.Text(at + 2);
    cu.last_name = r.Text(at + 3);
    cu.company_name = r.Text(at + 4);
    cu.anonymized_at = r.TimeAt(at + 5);
  });
  return PageOf(std::move(rows), n, [](const ChargeListRow& c) { return c.charge.id; });
}

// Returns the whole filtered set or fails, never a shortened one. One row past the limit is
// requested as a probe: with a limit of 1000, a result of 1001 rows raises kErrConflict, while
// exactly 1000 are returned.
std::vector<Charge> AllCharges(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t limit, const ChargeFilter& filter) {
  Statement s = FilteredCharges(scope, filter);
  s.Add(" ORDER BY c.number LIMIT ?", {limit + 1});
  std::vector<Charge> out =
      internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
  if (static_cast<int64_t>(out.size()) > limit) throw Error(kErrConflict);
  return out;
}

int64_t CountCharges(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  // Cancelled charges are counted too, as the marina is the only condition.
  auto row =
      runner.QueryRow(ctx, "SELECT COUNT(*) FROM charges WHERE marina_id = ?", {scope.ID()});
  return row ? row->Int(0) : 0;
}

// The only test is that the marina is not archived; charges and contracts are not looked at, so a
// marina with nothing to bill is listed as well.
std::vector<std::string> MarinasWithBillingWork(const Context& ctx, Runner& runner) {
  std::vector<std::string> out;
  runner.QueryEach(ctx, Statement("SELECT id FROM marinas WHERE archived_at IS NULL ORDER BY id"),
                   [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

}  // namespace vorlo::store
