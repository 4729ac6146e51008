/*
 * Maps customer and consent records to rows and back, and builds the SQL for listing, searching,
 * matching and counting them. Column lists, value lists and scan functions are tied together by
 * position alone, so a column added, removed or moved in one has to change in the others too.
 * Reads and the update are limited to the scope's marina, while the inserts take marina_id from
 * the record as given. No state is kept between calls; what guards against lost updates is the
 * version column, which UpdateCustomer tests and raises.
 */
#include "store/customers.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/search.h"

namespace vorlo::store {
namespace {

// ScanCustomer reads these by index, 0 for id up to 27 for updated_at, and InsertCustomer builds
// its values in the same order. A swap of two text columns here would still run and would silently
// exchange their contents.
constexpr std::string_view kCustomerColumns[] = {
    "id",           "marina_id",      "kind",          "first_name",  "last_name",
    "company_name", "fiscal_code",    "vat_number",    "sdi_code",    "pec",
    "billing_address", "nationality", "locale",        "emails",      "phones",
    "category",     "tags",           "payment_terms", "iban_enc",    "iban_last4",
    "notes",        "search_text",    "merged_into_id", "anonymized_at", "archived_at",
    "version",      "created_at",     "updated_at"};

// The columns UpdateCustomer writes, in this order.
constexpr std::string_view kCustomerEditable[] = {
    "kind",          "first_name",  "last_name",     "company_name", "fiscal_code",
    "vat_number",    "sdi_code",    "pec",           "billing_address", "nationality",
    "locale",        "emails",      "phones",        "category",     "tags",
    "payment_terms", "iban_enc",    "iban_last4",    "notes",        "search_text",
    "merged_into_id", "anonymized_at", "archived_at", "updated_at"};

// The table's column order; the record keeps text_sha256 before created_at.
constexpr std::string_view kConsentColumns[] = {
    "id",          "marina_id",           "customer_id", "kind",       "policy_version",
    "granted",     "source",              "recorded_by_user_id", "recorded_at", "created_at",
    "text_sha256"};

// When more customers match, those with the greatest ids are left out, since the query sorts by
// ascending id.
constexpr size_t kDuplicateCap = 50;

// Fits only rows selected with kCustomerColumns; CustomerNamesByIDs selects fewer columns and
// therefore has a scan of its own.
Customer ScanCustomer(const Row& r) {
  Customer c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.kind = r.Text(2);
  c.first_name = r.Text(3);
  c.last_name = r.Text(4);
  c.company_name = r.Text(5);
  c.fiscal_code = r.Text(6);
  c.vat_number = r.Text(7);
  c.sdi_code = r.Text(8);
  c.pec = r.Text(9);
  c.billing_address = r.JsonAt(10);
  c.nationality = r.Text(11);
  c.locale = r.Text(12);
  c.emails = r.JsonAt(13);
  c.phones = r.JsonAt(14);
  c.category = r.Text(15);
  c.tags = r.StringsAt(16);
  c.payment_terms = r.JsonAt(17);
  c.iban_enc = r.Text(18);
  c.iban_last4 = r.Text(19);
  c.notes = r.Text(20);
  c.search_text = r.Text(21);
  c.merged_into_id = r.Text(22);
  c.anonymized_at = r.TimeAt(23);
  c.archived_at = r.TimeAt(24);
  c.version = r.Int(25);
  c.created_at = r.TimeAt(26);
  c.updated_at = r.TimeAt(27);
  return c;
}

// The indexes follow kConsentColumns, not the struct: text_sha256 is read last, at 10, though the
// record declares it before created_at.
Consent ScanConsent(const Row& r) {
  Consent c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.customer_id = r.Text(2);
  c.kind = r.Text(3);
  c.policy_version = r.Text(4);
  c.granted = r.Bool(5);
  c.source = r.Text(6);
  c.recorded_by_user_id = r.Text(7);
  c.recorded_at = r.TimeAt(8);
  c.created_at = r.TimeAt(9);
  c.text_sha256 = r.Text(10);
  return c;
}

// The values must stay in the order of kCustomerEditable, and updated_at must stay last because
// InsertCustomer cuts off the final element. OrNull marks the optional columns; an empty last_name
// or notes, by contrast, is passed as it is.
std::vector<Value> CustomerEditableValues(const Customer& c) {
  return {c.kind,
          c.first_name,
          c.last_name,
          c.company_name,
          Value::OrNull(c.fiscal_code),
          Value::OrNull(c.vat_number),
          Value::OrNull(c.sdi_code),
          Value::OrNull(c.pec),
          c.billing_address,
          Value::OrNull(c.nationality),
          c.locale,
          c.emails,
          c.phones,
          Value::OrNull(c.category),
          c.tags,
          c.payment_terms,
          Value::OrNull(c.iban_enc),
          Value::OrNull(c.iban_last4),
          c.notes,
          c.search_text,
          Value::OrNull(c.merged_into_id),
          Value::OrNull(c.anonymized_at),
          Value::OrNull(c.archived_at),
          c.updated_at};
}

}  // namespace

void InsertCustomer(const Context& ctx, Runner& runner, const Customer& c) {
  std::vector<Value> row{c.id, c.marina_id};
  std::vector<Value> editable = CustomerEditableValues(c);
  // Insert and update share one value list, but in the table version and created_at stand before
  // updated_at. So 2 leading values, 23 of the 24 editable ones and the 3 added below make up the
  // 28 of kCustomerColumns.
  row.insert(row.end(), editable.begin(), editable.end() - 1);  // all but updated_at
  row.insert(row.end(), {Value(c.version), Value(c.created_at), Value(c.updated_at)});
  runner.Exec(ctx, Insert("customers", kCustomerColumns, std::move(row)));
}

Customer GetCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  // A malformed id gets the same answer as an unknown one, without a query.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kCustomerColumns, "customers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanCustomer);
}

std::vector<Customer> CustomersByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     const std::vector<std::string>& ids) {
  // The result follows the order of the ids in the database, not that of the argument, and may be
  // shorter; callers have to match rows by id rather than by position.
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kCustomerColumns, "customers");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY id");
        return s;
      },
      ScanCustomer);
}

std::vector<Customer> CustomerNamesByIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        // Records from this query must not be handed to UpdateCustomer: it writes all the editable
        // columns, so the fields left unread here would replace stored data with defaults.
        Statement s(
            "SELECT id, marina_id, kind, first_name, last_name, company_name, anonymized_at "
            "FROM customers");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY id");
        return s;
      },
      [](const Row& r) {
        // Positions in the short list above, so anonymized_at is 6 here and not 23 as in
        // ScanCustomer.
        Customer c;
        c.id = r.Text(0);
        c.marina_id = r.Text(1);
        c.kind = r.Text(2);
        c.first_name = r.Text(3);
        c.last_name = r.Text(4);
        c.company_name = r.Text(5);
        c.anonymized_at = r.TimeAt(6);
        return c;
      });
}

void UpdateCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected_version, Customer& c) {
  if (!ValidID(c.id)) throw Error(kErrNotFound);
  Statement s = Update("customers", kCustomerEditable, CustomerEditableValues(c));
  // Extends the SET list, so it has to come before the first Where. The database does the
  // increment, in the same statement that tests the old version, so of two writers that both read
  // version 3 only one matches the row.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {c.id});
  s.Where("version = ?", {expected_version});
  // No matching row means either a missing customer or a stale version. With expected_version 3
  // and a stored 4, GetCustomer finds the row and the mismatch is thrown; c.version is left as it
  // was.
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetCustomer(ctx, runner, scope, c.id);  // kErrNotFound when the row is gone
    throw Error(kErrVersionMismatch);
  }
  c.version = expected_version + 1;
}

Page<Customer> ListCustomers(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const CustomerFilter& filter, int64_t limit,
                             std::string_view cursor) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kCustomerColumns, "customers");
  // Pages walk the primary key backwards and stop after limit + 1 rows. SQLite would rather
  // take a marina index and sort every customer of the marina first, which a search makes
  // slow; the unary plus keeps it off those indexes.
  s.Where(IsPostgres(runner) ? "marina_id = ?" : "+marina_id = ?", {scope.ID()});
  // Merged customers appear in the archived list, since MarkCustomerMerged sets archived_at as
  // well.
  s.Where(filter.archived ? "archived_at IS NOT NULL" : "archived_at IS NULL");
  if (!filter.category.empty()) s.Where("category = ?", {filter.category});
  if (!filter.tag.empty()) {
    // A whole element, never a prefix: both forms compare the decoded array elements.
    if (IsPostgres(runner)) {
      // The function form of the jsonb ? operator, which would clash with the ? that marks a
      // parameter here.
      s.Where("jsonb_exists(tags, ?)", {filter.tag});
    } else {
      s.Where("EXISTS (SELECT 1 FROM json_each(customers.tags) AS t WHERE t.value = ?)",
              {filter.tag});
    }
  }
  if (!filter.search.empty()) {
    // The one pattern serves both the customer's and the vessels' text. The three arguments below
    // follow the placeholders: pattern, marina, pattern.
    std::string p = LikePattern(filter.search);
    // The vessels' side is one uncorrelated set, built once per statement rather than once
    // per customer row.
    s.Where(
        "(search_text LIKE ? ESCAPE '!' OR id IN (SELECT vp.customer_id FROM vessel_parties AS vp "
        "JOIN vessels AS v ON v.id = vp.vessel_id WHERE vp.marina_id = ? "
        "AND v.search_text LIKE ? ESCAPE '!'))",
        {p, scope.ID(), p});
  }
  // Ids run downwards, so the next page holds strictly smaller ids than the cursor's, and
  // customers added meanwhile with greater ids don't shift it.
  if (!after.empty()) s.Where("id < ?", {after});
  // For a page of 20 this asks for 21 rows; PageOf gets the rows together with n.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanCustomer), n, &Customer::id);
}

std::vector<Customer> CustomerDuplicateCandidates(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view exclude_id,
                                                  std::string_view fiscal_code,
                                                  std::string_view vat_number,
                                                  const std::vector<std::string>& texts) {
  // The condition text and its arguments grow in step, one ? per argument. A fiscal code and two
  // non-empty texts give three alternatives joined by OR, and three arguments.
  std::string any;
  std::vector<Value> args;
  auto alternative = [&](std::string_view cond, Value v) {
    if (!any.empty()) any += " OR ";
    any += cond;
    args.push_back(std::move(v));
  };
  if (!fiscal_code.empty()) alternative("fiscal_code = ?", fiscal_code);
  if (!vat_number.empty()) alternative("vat_number = ?", vat_number);
  for (const std::string& t : texts) {
    // An empty text is skipped because its pattern would match any search text.
    if (!t.empty()) alternative("search_text LIKE ? ESCAPE '!'", LikePattern(t));
  }
  if (any.empty()) return {};
  Statement s = Select(kCustomerColumns, "customers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("merged_into_id IS NULL AND anonymized_at IS NULL");
  // The parentheses are needed because AND binds tighter than OR: without them the marina and
  // merge conditions would hold for the first alternative only, and customers of other marinas
  // could match.
  s.Where("(" + any + ")");
  // Has to come before the exclude_id condition, so that the arguments stay in the order of their
  // placeholders.
  s.AddArgs(args);
  if (!exclude_id.empty()) s.Where("id <> ?", {exclude_id});
  s.Add(" ORDER BY id LIMIT ?", {static_cast<int64_t>(kDuplicateCap)});
  return internal::QueryAll(ctx, runner, s, ScanCustomer);
}

std::map<std::string, int64_t> VesselCountsOfCustomers(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  std::map<std::string, int64_t> counts;
  if (valid.empty()) return counts;
  Statement s;
  // DISTINCT because a customer can hold several roles on one vessel: two roles on one and one on
  // another count as 2, not 3.
  s.Add("SELECT customer_id, COUNT(DISTINCT vessel_id) FROM vessel_parties");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("customer_id IN (?)", {internal::IDList(valid)});
  s.Add(" GROUP BY customer_id");
  runner.QueryEach(ctx, s, [&](const Row& r) { counts[r.Text(0)] = r.Int(1); });
  return counts;
}

int64_t CountCustomers(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s;
  s.Add("SELECT COUNT(*) FROM customers");
  s.Where("marina_id = ?", {scope.ID()});
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Int(0) : 0;
}

std::string FirstCustomerID(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s;
  s.Add("SELECT id FROM customers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY id LIMIT 1");
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Text(0) : std::string();
}

void InsertConsent(const Context& ctx, Runner& runner, const Consent& c) {
  // Values in the order of kConsentColumns, with text_sha256 after created_at.
  runner.Exec(ctx, Insert("consents", kConsentColumns,
                          {c.id, c.marina_id, c.customer_id, c.kind, c.policy_version, c.granted,
                           c.source, Value::OrNull(c.recorded_by_user_id), c.recorded_at,
                           c.created_at, Value::OrNull(c.text_sha256)}));
}

std::vector<Consent> ListConsents(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view customer_id) {
  if (!ValidID(customer_id)) return {};
  Statement s = Select(kConsentColumns, "consents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("customer_id = ?", {customer_id});
  // The id settles equal times, so the order, and with it the consent in force, is the same on
  // each read.
  s.Add(" ORDER BY recorded_at DESC, id DESC");
  return internal::QueryAll(ctx, runner, s, ScanConsent);
}

std::map<std::string, std::string> CustomerIDsByFiscalCode(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   const std::vector<std::string>& values) {
  std::map<std::string, std::string> out;
  if (values.empty()) return out;
  std::vector<Value> list(values.begin(), values.end());
  Statement s("SELECT id, UPPER(fiscal_code) FROM customers");
  s.Where("marina_id = ?", {scope.ID()});
  // Only the column is upper-cased, so a value passed in lower case finds nothing. The upper-cased
  // column is also what becomes the map's key.
  s.Where("UPPER(fiscal_code) IN (?)", {Value::List(std::move(list))});
  s.Add(" ORDER BY id");
  // emplace keeps the first entry of a key, and rows arrive by ascending id; if ids 'a1' and 'b2'
  // share a code, the map holds 'a1'. Assigning with [] would keep the last one instead.
  runner.QueryEach(ctx, s, [&](const Row& r) { out.emplace(r.Text(1), r.Text(0)); });
  return out;
}

std::set<std::string> SharedFiscalCodes(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<std::string>& values) {
  std::set<std::string> out;
  if (values.empty()) return out;
  std::vector<Value> list(values.begin(), values.end());
  Statement s("SELECT UPPER(fiscal_code) FROM customers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("UPPER(fiscal_code) IN (?)", {Value::List(std::move(list))});
  // Grouping by the upper-cased code counts 'ab1' and 'AB1' as one code held twice.
  // CustomerIDsByFiscalCode gives a single id for such a code without saying so; this set tells
  // which of its answers are ambiguous.
  s.Add(" GROUP BY UPPER(fiscal_code) HAVING COUNT(*) > 1");
  runner.QueryEach(ctx, s, [&](const Row& r) { out.insert(r.Text(0)); });
  return out;
}

}  // namespace vorlo::store
