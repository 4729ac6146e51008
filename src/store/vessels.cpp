/*
 * Reads and writes the vessel and vessel party rows of a marina. Column arrays fix an order that
 * the SELECTs, the INSERTs and the row scanners share, so a column change has to touch them
 * together. Reads, updates and deletes take the marina from the scope, while inserts take it from
 * the record. Vessel edits go through a version test, but the party functions leave the vessel's
 * version alone, so a caller pairs them with UpdateVessel or BumpVesselVersion in one transaction.
 */
#include "store/vessels.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/search.h"

namespace vorlo::store {
namespace {

// ScanVessel reads these by position and InsertVessel supplies its values in the same order. A new
// column therefore shifts the index of everything after it, in ScanVessel too.
constexpr std::string_view kVesselColumns[] = {
    "id",                  "marina_id",         "name",
    "registration",        "registry_office",   "flag",
    "home_port",           "hull_type",         "model",
    "builder",             "year_built",        "hull_color",
    "hull_material",       "loa_cm",            "lwl_cm",
    "beam_cm",             "draft_cm",          "air_draft_cm",
    "displacement_kg",     "measured_loa_cm",   "measured_beam_cm",
    "measured_draft_cm",   "measured_air_draft_cm", "measured_at",
    "measured_by_user_id", "dimensions_source", "engines",
    "fuel",                "power_required_a",  "notes",
    "search_text",         "archived_at",       "version",
    "created_at",          "updated_at"};

// The columns UpdateVessel writes, in this order: every column between id/marina_id and
// version, then updated_at.
constexpr std::string_view kVesselEditable[] = {
    "name",              "registration",      "registry_office",   "flag",
    "home_port",         "hull_type",         "model",             "builder",
    "year_built",        "hull_color",        "hull_material",     "loa_cm",
    "lwl_cm",            "beam_cm",           "draft_cm",          "air_draft_cm",
    "displacement_kg",   "measured_loa_cm",   "measured_beam_cm",  "measured_draft_cm",
    "measured_air_draft_cm", "measured_at",   "measured_by_user_id", "dimensions_source",
    "engines",           "fuel",              "power_required_a",  "notes",
    "search_text",       "archived_at",       "updated_at"};

// Used by the SELECT in PartiesWhere and the INSERT in ReplaceVesselParties. The latter spells out
// eight placeholders per row by hand, so they have to grow with this list.
constexpr std::string_view kVesselPartyColumns[] = {
    "id", "marina_id", "vessel_id", "customer_id", "role", "share_millis", "created_at",
    "updated_at"};

// 0 is the empty value of the optional integer columns.
Value VesselIntOrNull(int64_t v) { return v == 0 ? Value() : Value(v); }

// The indexes are positions in kVesselColumns, counted from 0: loa_cm is the 14th name and so
// index 13. Two neighbouring integers swapped here would still compile and quietly exchange their
// values.
Vessel ScanVessel(const Row& r) {
  Vessel v;
  v.id = r.Text(0);
  v.marina_id = r.Text(1);
  v.name = r.Text(2);
  v.registration = r.Text(3);
  v.registry_office = r.Text(4);
  v.flag = r.Text(5);
  v.home_port = r.Text(6);
  v.hull_type = r.Text(7);
  v.model = r.Text(8);
  v.builder = r.Text(9);
  v.year_built = r.Int(10);
  v.hull_color = r.Text(11);
  v.hull_material = r.Text(12);
  v.loa_cm = r.Int(13);
  v.lwl_cm = r.Int(14);
  v.beam_cm = r.Int(15);
  v.draft_cm = r.Int(16);
  v.air_draft_cm = r.Int(17);
  v.displacement_kg = r.Int(18);
  v.measured_loa_cm = r.Int(19);
  v.measured_beam_cm = r.Int(20);
  v.measured_draft_cm = r.Int(21);
  v.measured_air_draft_cm = r.Int(22);
  v.measured_at = r.TimeAt(23);
  v.measured_by_user_id = r.Text(24);
  v.dimensions_source = r.Text(25);
  v.engines = r.JsonAt(26);
  v.fuel = r.Text(27);
  v.power_required_a = r.Int(28);
  v.notes = r.Text(29);
  v.search_text = r.Text(30);
  v.archived_at = r.TimeAt(31);
  v.version = r.Int(32);
  v.created_at = r.TimeAt(33);
  v.updated_at = r.TimeAt(34);
  return v;
}

// The indexes follow kVesselPartyColumns. A NULL share comes back as 0, the same value that
// ReplaceVesselParties turns into NULL.
VesselParty ScanVesselParty(const Row& r) {
  VesselParty p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.vessel_id = r.Text(2);
  p.customer_id = r.Text(3);
  p.role = r.Text(4);
  p.share_millis = r.Int(5);
  p.created_at = r.TimeAt(6);
  p.updated_at = r.TimeAt(7);
  return p;
}

// Values line up one to one with kVesselEditable. Columns without an OrNull wrapper, such as
// loa_cm, beam_cm and engines, are written as held, so a zero length is stored as 0 and not as
// NULL. updated_at has to stay last because InsertVessel cuts off the final element.
std::vector<Value> VesselEditableValues(const Vessel& v) {
  return {v.name,
          Value::OrNull(v.registration),
          Value::OrNull(v.registry_office),
          Value::OrNull(v.flag),
          Value::OrNull(v.home_port),
          v.hull_type,
          Value::OrNull(v.model),
          Value::OrNull(v.builder),
          VesselIntOrNull(v.year_built),
          Value::OrNull(v.hull_color),
          Value::OrNull(v.hull_material),
          v.loa_cm,
          VesselIntOrNull(v.lwl_cm),
          v.beam_cm,
          VesselIntOrNull(v.draft_cm),
          VesselIntOrNull(v.air_draft_cm),
          VesselIntOrNull(v.displacement_kg),
          VesselIntOrNull(v.measured_loa_cm),
          VesselIntOrNull(v.measured_beam_cm),
          VesselIntOrNull(v.measured_draft_cm),
          VesselIntOrNull(v.measured_air_draft_cm),
          Value::OrNull(v.measured_at),
          Value::OrNull(v.measured_by_user_id),
          v.dimensions_source,
          v.engines,
          Value::OrNull(v.fuel),
          VesselIntOrNull(v.power_required_a),
          v.notes,
          v.search_text,
          Value::OrNull(v.archived_at),
          v.updated_at};
}

// Both conditions must contain exactly one placeholder: the marina id goes into the first, the id
// list into the second. `order` is appended as raw SQL and brings its own leading space. Malformed
// ids are dropped first, and if none remain the result is empty without a query.
std::vector<VesselParty> PartiesWhere(const Context& ctx, Runner& runner,
                                      std::string_view marina_cond, const MarinaScope& scope,
                                      std::string_view cond, std::string_view order,
                                      const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  Statement s = Select(kVesselPartyColumns, "vessel_parties");
  s.Where(marina_cond, {scope.ID()});
  s.Where(cond, {internal::IDList(valid)});
  s.Add(order);
  return internal::QueryAll(ctx, runner, s, ScanVesselParty);
}

}  // namespace

// Builds the row from 2 leading ids, 30 of the 31 editable values and 3 closing ones, which makes
// the 35 of kVesselColumns. The marina comes from v.marina_id, as there is no scope here to check
// it against.
void InsertVessel(const Context& ctx, Runner& runner, const Vessel& v) {
  std::vector<Value> row{v.id, v.marina_id};
  std::vector<Value> editable = VesselEditableValues(v);
  row.insert(row.end(), editable.begin(), editable.end() - 1);  // all but updated_at
  // In the table version and created_at stand between archived_at and updated_at, which is why
  // updated_at was held back above.
  row.insert(row.end(), {Value(v.version), Value(v.created_at), Value(v.updated_at)});
  runner.Exec(ctx, Insert("vessels", kVesselColumns, std::move(row)));
}

// A malformed id, an unknown id and a vessel of another marina all give the same kErrNotFound, so
// the caller can't tell them apart.
Vessel GetVessel(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kVesselColumns, "vessels");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanVessel);
}

// Unknown ids and those of other marinas are simply absent, so the result can be shorter than
// `ids`. Match the rows by id, not by position.
std::vector<Vessel> VesselsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  // The helper takes a function that builds the statement, not a finished one, and the list to
  // bind is the one it passes in.
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kVesselColumns, "vessels");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY id");
        return s;
      },
      ScanVessel);
}

// Optimistic locking: the version test sits in the WHERE clause, so test and write are one
// statement. With a stored version of 1, a call expecting 1 writes 2, and a second call expecting
// 1 matches no row. The test uses expected_version and ignores v.version. The caller sets
// v.updated_at beforehand, since it is written as held.
void UpdateVessel(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  int64_t expected_version, Vessel& v) {
  if (!ValidID(v.id)) throw Error(kErrNotFound);
  Statement s = Update("vessels", kVesselEditable, VesselEditableValues(v));
  // Extends the SET list, so it has to come before the first Where. The database computes the new
  // version itself.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {v.id});
  s.Where("version = ?", {expected_version});
  // No row matched, either because the vessel is missing from this marina or because its version
  // moved on. The read tells the two apart.
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // Called only for its exception; the vessel it returns is dropped.
    GetVessel(ctx, runner, scope, v.id);  // kErrNotFound when the row is gone
    throw Error(kErrVersionMismatch);
  }
  // Reached only after a successful write, so a failed call leaves `v` as it was.
  v.version = expected_version + 1;
}

// Pages by id rather than by offset, so rows added or archived between two calls don't shift the
// next page. "Newest first" rests on later vessels having greater ids.
Page<Vessel> ListVessels(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const VesselFilter& filter, int64_t limit, std::string_view cursor) {
  int n = ClampLimit(limit);
  // Decoded before the customer check, so a malformed cursor is reported even when the customer
  // filter would give an empty page.
  std::string after = DecodeCursor(cursor);
  if (!filter.customer_id.empty() && !ValidID(filter.customer_id)) return {};
  Statement s = Select(kVesselColumns, "vessels");
  // Pages walk the primary key backwards and stop after limit + 1 rows; the unary plus keeps
  // SQLite off the marina indexes, which would make it sort the whole marina first.
  s.Where(IsPostgres(runner) ? "marina_id = ?" : "+marina_id = ?", {scope.ID()});
  s.Where(filter.archived ? "archived_at IS NOT NULL" : "archived_at IS NULL");
  if (!filter.hull_type.empty()) s.Where("hull_type = ?", {filter.hull_type});
  if (!filter.search.empty()) {
    // The character after ESCAPE has to be the one LikePattern puts before literal wildcards;
    // change both together.
    s.Where("search_text LIKE ? ESCAPE '!'", {LikePattern(filter.search)});
  }
  if (!filter.customer_id.empty()) {
    // EXISTS keeps one row per vessel. A join would return a vessel twice when the customer is
    // both its owner and its skipper.
    s.Where(
        "EXISTS (SELECT 1 FROM vessel_parties AS vp WHERE vp.vessel_id = vessels.id "
        "AND vp.marina_id = ? AND vp.customer_id = ?)",
        {scope.ID(), filter.customer_id});
  }
  if (!after.empty()) s.Where("id < ?", {after});
  // The extra row shows whether another page follows. With n = 1 and two matches, both are
  // fetched, one is returned and a cursor is set; on the next page a single row comes back and the
  // cursor stays empty.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanVessel), n, &Vessel::id);
}

// The rows of one vessel stand together, but the vessels follow their ids and not the order of
// vessel_ids. Roles sort as text, so "owner" comes before "skipper".
std::vector<VesselParty> PartiesOfVessels(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& vessel_ids) {
  // SQLite would rather walk the marina's (marina, customer) index over every party of the
  // marina than seek the vessels in the unique index; the unary plus keeps it off the former.
  return PartiesWhere(ctx, runner, IsPostgres(runner) ? "marina_id = ?" : "+marina_id = ?", scope,
                      "vessel_id IN (?)", " ORDER BY vessel_id, role, id", vessel_ids);
}

// Here the (marina, customer) index is the wanted one, so the marina condition goes without the
// unary plus.
std::vector<VesselParty> PartiesOfCustomers(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            const std::vector<std::string>& customer_ids) {
  return PartiesWhere(ctx, runner, "marina_id = ?", scope, "customer_id IN (?)",
                      " ORDER BY customer_id, vessel_id, role", customer_ids);
}

// vessel_id steers only the delete. The new rows carry their own vessel_id and marina_id, which
// the caller must make agree with the arguments. Without a surrounding transaction, a failed
// insert would leave the vessel with no parties.
void ReplaceVesselParties(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view vessel_id, const std::vector<VesselParty>& parties) {
  Statement del = Delete("vessel_parties");
  del.Where("marina_id = ?", {scope.ID()});
  del.Where("vessel_id = ?", {vessel_id});
  // Has to run before the insert, or a party kept from the old list would collide with its own
  // earlier row.
  runner.Exec(ctx, del);
  // An empty list means "remove all parties"; it stops here because VALUES needs at least one row.
  if (parties.empty()) return;
  // A vessel holds at most a handful of parties (the service caps them at 20), so one
  // statement carries them all.
  Statement ins("INSERT INTO vessel_parties (");
  ins.Add(ColumnList(kVesselPartyColumns));
  ins.Add(") VALUES ");
  for (size_t i = 0; i < parties.size(); ++i) {
    const VesselParty& p = parties[i];
    // Every row after the first brings its own leading comma. The values follow
    // kVesselPartyColumns, and a share of 0 becomes NULL.
    ins.Add(i == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?)",
            {p.id, p.marina_id, p.vessel_id, p.customer_id, p.role,
             VesselIntOrNull(p.share_millis), p.created_at, p.updated_at});
  }
  // One duplicate rejects the whole statement, so no part of the new list is stored.
  internal::InsertUnique(ctx, runner, ins);
}

void DeleteVesselParty(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view party_id) {
  Statement s = Delete("vessel_parties");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {party_id});
  ExpectOne(runner.Exec(ctx, s));
}

// Vessel, role and created_at stay as they are. party_id and customer_id have the same type and
// stand side by side, so swapping them compiles without a warning.
void UpdateVesselParty(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       int64_t share_millis, std::string_view party_id,
                       std::string_view customer_id, Time now) {
  // A negative share becomes NULL as well, unlike in VesselIntOrNull, which maps only 0.
  Statement s("UPDATE vessel_parties SET customer_id = ?, share_millis = ?, updated_at = ?",
              {customer_id, share_millis > 0 ? Value(share_millis) : Value(), now});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {party_id});
  ExpectOne(runner.Exec(ctx, s));
}

// The affected vessels can't be found through these rows afterwards, so a caller that must raise
// their versions reads them with PartiesOfCustomers first.
void DeletePartiesOfCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view customer_id) {
  Statement s = Delete("vessel_parties");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("customer_id = ?", {customer_id});
  runner.Exec(ctx, s);
}

// Makes open edits stale after a change to the parties: with version 1 raised to 2, an
// UpdateVessel that still expects 1 fails with kErrVersionMismatch.
void BumpVesselVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view vessel_id, Time now) {
  Statement s("UPDATE vessels SET version = version + 1, updated_at = ?", {now});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {vessel_id});
  ExpectOne(runner.Exec(ctx, s));
}

// Only the column is upper-cased in the query. A stored "rm 1234" is found by "RM 1234", but a
// lower-case entry in `values` finds nothing.
std::map<std::string, std::string> VesselIDsByRegistration(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   const std::vector<std::string>& values) {
  std::map<std::string, std::string> out;
  if (values.empty()) return out;
  std::vector<Value> list(values.begin(), values.end());
  Statement s("SELECT id, UPPER(registration) FROM vessels");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("UPPER(registration) IN (?)", {Value::List(std::move(list))});
  s.Add(" ORDER BY id");
  // emplace keeps the first entry for a key. Together with ORDER BY id that gives a shared
  // registration to the smallest id, so the sort is part of the result.
  runner.QueryEach(ctx, s, [&](const Row& r) { out.emplace(r.Text(1), r.Text(0)); });
  return out;
}

// Complements VesselIDsByRegistration, which names one vessel even when several share the
// registration. "rm 1234" and "RM 1234" on two vessels form one group with a count of 2 and are
// reported.
std::set<std::string> SharedRegistrations(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<std::string>& values) {
  std::set<std::string> out;
  if (values.empty()) return out;
  std::vector<Value> list(values.begin(), values.end());
  Statement s("SELECT UPPER(registration) FROM vessels");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("UPPER(registration) IN (?)", {Value::List(std::move(list))});
  s.Add(" GROUP BY UPPER(registration) HAVING COUNT(*) > 1");
  runner.QueryEach(ctx, s, [&](const Row& r) { out.insert(r.Text(0)); });
  return out;
}

}  // namespace vorlo::store
