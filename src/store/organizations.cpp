/*
 * Stores organizations and their marinas. Editable columns have a list and a value builder of
 * their own: updates use them directly, and inserts wrap them with the fixed columns through
 * RowValues. Updates succeed just at the expected version; when no row matches, a second read
 * tells a missing row from a stale version. Archived marinas stay in the table, hidden from the
 * lists and the slug lookup, while GetMarina still finds them by id. The timestamps come from the
 * caller's records.
 */
#include "store/organizations.h"

#include <algorithm>
#include <tuple>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// Read by index in ScanOrganization and filled by InsertOrganization, whose row is the id, six
// editable values, version, created_at and updated_at: ten in all.
constexpr std::string_view kOrganizationColumns[] = {
    "id",       "name", "vat_number", "fiscal_code", "billing_address",
    "sdi_code", "pec",  "version",    "created_at",  "updated_at"};

// The insert fills these 23 columns as 3 fixed, 16 editable, then version, archived_at, created_at
// and updated_at. The scan relies on the same positions, so an editable column added here shifts
// the indexes after it.
constexpr std::string_view kMarinaColumns[] = {
    "id", "organization_id", "slug", "name", "kind", "timezone", "currency", "default_locale",
    "locales", "contacts", "address", "geo", "concession_ref", "concession_expires_on", "settings",
    "settings_version", "theme", "booking_enabled", "allowed_embed_origins", "version",
    "archived_at", "created_at", "updated_at"};

// The columns UpdateMarina writes, in this order.
constexpr std::string_view kMarinaEditable[] = {
    "name", "kind", "timezone", "currency", "default_locale", "locales", "contacts", "address",
    "geo", "concession_ref", "concession_expires_on", "settings", "settings_version", "theme",
    "booking_enabled", "allowed_embed_origins", "updated_at"};

// Must match OrganizationEditableValues one for one. version is absent because the update raises
// it in SQL.
constexpr std::string_view kOrganizationEditable[] = {
    "name", "vat_number", "fiscal_code", "billing_address", "sdi_code", "pec", "updated_at"};

Organization ScanOrganization(const Row& r) {
  Organization o;
  o.id = r.Text(0);
  o.name = r.Text(1);
  o.vat_number = r.Text(2);
  o.fiscal_code = r.Text(3);
  o.billing_address = r.JsonAt(4);
  o.sdi_code = r.Text(5);
  o.pec = r.Text(6);
  o.version = r.Int(7);
  o.created_at = r.TimeAt(8);
  o.updated_at = r.TimeAt(9);
  return o;
}

Marina ScanMarina(const Row& r) {
  Marina m;
  m.id = r.Text(0);
  m.organization_id = r.Text(1);
  m.slug = r.Text(2);
  m.name = r.Text(3);
  m.kind = r.Text(4);
  m.timezone = r.Text(5);
  m.currency = r.Text(6);
  m.default_locale = r.Text(7);
  m.locales = r.StringsAt(8);
  m.contacts = r.JsonAt(9);
  m.address = r.JsonAt(10);
  m.geo = r.JsonAt(11);
  m.concession_ref = r.Text(12);
  m.concession_expires_on = r.DateAt(13);
  m.settings = r.JsonAt(14);
  m.settings_version = r.Int(15);
  m.theme = r.JsonAt(16);
  m.booking_enabled = r.Bool(17);
  m.allowed_embed_origins = r.StringsAt(18);
  m.version = r.Int(19);
  m.archived_at = r.TimeAt(20);
  m.created_at = r.TimeAt(21);
  m.updated_at = r.TimeAt(22);
  return m;
}

// Empty optional texts are stored as NULL, so the table holds one form of "not given". updated_at
// has to be last, since RowValues takes it from the end.
std::vector<Value> OrganizationEditableValues(const Organization& o) {
  return {o.name, Value::OrNull(o.vat_number), Value::OrNull(o.fiscal_code), o.billing_address,
          Value::OrNull(o.sdi_code), Value::OrNull(o.pec), o.updated_at};
}

// Pairs with kMarinaEditable by position. The slug and the organization are in neither, so
// UpdateMarina ignores changes to them.
std::vector<Value> MarinaEditableValues(const Marina& m) {
  return {m.name, m.kind, m.timezone, m.currency, m.default_locale, m.locales, m.contacts,
          m.address, m.geo, Value::OrNull(m.concession_ref), m.concession_expires_on, m.settings,
          m.settings_version, m.theme, m.booking_enabled, m.allowed_embed_origins, m.updated_at};
}

// A whole row: the fixed columns around the editable ones, whose last (updated_at) closes it.
std::vector<Value> RowValues(std::initializer_list<Value> head, std::vector<Value> editable,
                             std::initializer_list<Value> tail) {
  std::vector<Value> row(head);
  // Requires a non-empty list, as back and pop_back are undefined on an empty one. For an
  // organization the pieces are 1 + 6 + 2, and this value closes the row as the tenth.
  Value updated_at = std::move(editable.back());
  editable.pop_back();
  row.insert(row.end(), std::make_move_iterator(editable.begin()),
             std::make_move_iterator(editable.end()));
  row.insert(row.end(), tail);
  row.push_back(std::move(updated_at));
  return row;
}

// Live marinas, ordered as every marina list is.
std::vector<Marina> QueryMarinas(const Context& ctx, Runner& runner, Statement s) {
  // The filter is added to the caller's conditions and the order follows it, so callers must pass
  // a statement that has no ORDER BY yet.
  s.Where("archived_at IS NULL");
  s.Add(" ORDER BY name, id");
  return internal::QueryAll(ctx, runner, s, ScanMarina);
}

}  // namespace

void InsertOrganization(const Context& ctx, Runner& runner, const Organization& o) {
  runner.Exec(ctx, Insert("organizations", kOrganizationColumns,
                          RowValues({o.id}, OrganizationEditableValues(o),
                                    {o.version, o.created_at})));
}

Organization GetOrganization(const Context& ctx, Runner& runner, std::string_view id) {
  // A malformed id cannot name a row, so it gets the same answer as an unknown one without a
  // query.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kOrganizationColumns, "organizations");
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanOrganization);
}

std::vector<Organization> OrganizationsByIDs(const Context& ctx, Runner& runner,
                                             const std::vector<std::string>& ids) {
  // Malformed ids are dropped rather than reported, and ids without a row are simply absent, so
  // the result can be shorter than the input.
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  // The lambda builds one statement for each batch of ids, and the rows of the batches are
  // appended in turn.
  std::vector<Organization> out = internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kOrganizationColumns, "organizations");
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY name, id");
        return s;
      },
      ScanOrganization);
  // Beyond one batch the batches' orders are joined here.
  if (valid.size() > internal::kIDBatch) {
    // Each batch is sorted only within itself: batches giving A, C and then B need this to become
    // A, B, C. The keys are those of the ORDER BY, with the id deciding between equal names.
    std::stable_sort(out.begin(), out.end(), [](const Organization& a, const Organization& b) {
      return std::tie(a.name, a.id) < std::tie(b.name, b.id);
    });
  }
  return out;
}

void UpdateOrganization(const Context& ctx, Runner& runner, std::string_view id,
                        int64_t expected_version, Organization& org) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Update("organizations", kOrganizationEditable, OrganizationEditableValues(org));
  // Has to precede the conditions, as it continues the SET list.
  s.Add(", version = version + 1");
  s.Where("id = ?", {id});
  s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetOrganization(ctx, runner, id);  // kErrNotFound when the row is gone
    throw Error(kErrVersionMismatch);
  }
  org.version = expected_version + 1;
}

void InsertMarina(const Context& ctx, Runner& runner, const Marina& m) {
  // Goes through InsertUnique, so a clash with an existing marina is reported as kErrConflict
  // instead of a raw database error.
  internal::InsertUnique(
      ctx, runner,
      Insert("marinas", kMarinaColumns,
             RowValues({m.id, m.organization_id, m.slug}, MarinaEditableValues(m),
                       {m.version, Value::OrNull(m.archived_at), m.created_at})));
}

// Archived marinas are returned too; callers that need a live one must look at archived_at.
Marina GetMarina(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  if (!ValidID(scope.ID())) throw Error(kErrNotFound);
  Statement s = Select(kMarinaColumns, "marinas");
  s.Where("id = ?", {scope.ID()});
  return internal::QueryOne(ctx, runner, s, ScanMarina);
}

std::vector<Marina> ListMarinas(const Context& ctx, Runner& runner, std::string_view org_id,
                                const std::optional<std::vector<std::string>>& ids) {
  if (!ValidID(org_id)) return {};
  Statement s = Select(kMarinaColumns, "marinas");
  s.Where("organization_id = ?", {org_id});
  // No list and an empty list mean different things: without one all live marinas of the
  // organization are returned, while an empty or wholly malformed one returns none.
  if (ids) {
    std::vector<std::string> valid = ValidIDs(*ids);
    if (valid.empty()) return {};
    s.Where("id IN (?)", {internal::IDList(valid)});
  }
  return QueryMarinas(ctx, runner, std::move(s));
}

std::vector<Marina> ActiveMarinasByIDs(const Context& ctx, Runner& runner,
                                       const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  std::vector<Marina> out;
  // Long id lists are split over several statements, each of which filters and sorts for itself.
  for (const Value& list : internal::IDBatches(valid)) {
    Statement s = Select(kMarinaColumns, "marinas");
    s.Where("id IN (?)", {list});
    for (Marina& m : QueryMarinas(ctx, runner, std::move(s))) out.push_back(std::move(m));
  }
  // Beyond one batch the batches' orders are joined here.
  if (valid.size() > internal::kIDBatch) {
    std::stable_sort(out.begin(), out.end(), [](const Marina& a, const Marina& b) {
      return std::tie(a.name, a.id) < std::tie(b.name, b.id);
    });
  }
  return out;
}

std::vector<Marina> ActiveMarinasOfOrganizations(const Context& ctx, Runner& runner,
                                                 const std::vector<std::string>& org_ids) {
  std::vector<std::string> valid = ValidIDs(org_ids);
  if (valid.empty()) return {};
  Statement s = Select(kMarinaColumns, "marinas");
  // The marinas of all the organizations come back in one list by name, not grouped by
  // organization.
  s.Where("organization_id IN (?)", {internal::IDList(valid)});
  return QueryMarinas(ctx, runner, std::move(s));
}

Marina MarinaBySlug(const Context& ctx, Runner& runner, std::string_view slug) {
  Statement s = Select(kMarinaColumns, "marinas");
  s.Where("slug = ?", {slug});
  // Set here because this lookup does not pass through QueryMarinas. A slug held by an archived
  // marina is therefore not found.
  s.Where("archived_at IS NULL");
  return internal::QueryOne(ctx, runner, s, ScanMarina);
}

void UpdateMarina(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  int64_t expected_version, Marina& marina) {
  if (!ValidID(scope.ID())) throw Error(kErrNotFound);
  Statement s = Update("marinas", kMarinaEditable, MarinaEditableValues(marina));
  s.Add(", version = version + 1");
  s.Where("id = ?", {scope.ID()});
  s.Where("version = ?", {expected_version});
  // Stops an edit of a marina archived in the meantime, even if the caller's version is right.
  s.Where("archived_at IS NULL");
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // GetMarina also finds archived rows, so updating an archived marina ends as a version
    // mismatch and not as kErrNotFound.
    GetMarina(ctx, runner, scope);  // kErrNotFound when the row is gone
    throw Error(kErrVersionMismatch);
  }
  marina.version = expected_version + 1;
}

void ArchiveMarina(const Context& ctx, Runner& runner, const MarinaScope& scope, Time at) {
  if (!ValidID(scope.ID())) throw Error(kErrConflict);
  // The archive time is written once, since a second call no longer matches. Raising the version
  // makes an edit begun before fail: an editor holding version 4 meets a row at 5.
  auto r = runner.Exec(ctx,
                       "UPDATE marinas SET archived_at = ?, updated_at = ?, version = version + 1 "
                       "WHERE id = ? AND archived_at IS NULL",
                       {at, at, scope.ID()});
  // A missing marina and one already archived are not told apart; both are a conflict, as is a
  // malformed id above.
  if (r.rows_affected == 0) throw Error(kErrConflict);
}

}  // namespace vorlo::store
