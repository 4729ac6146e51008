/*
 * Reads, locks and saves a marina's row in marina_profiles, addressed by the scope's marina.
 * Values are matched to columns by position, so the two column lists, ScanProfile and
 * WrittenValues have to stay in step. A save inserts when the caller expects version 0 and
 * otherwise updates only the version the caller expects. Both paths take their values from
 * WrittenValues, and the insert rearranges them into table order.
 */
#include "store/marina_profile.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// Every column, in table order; the update writes kProfileWritten.
constexpr std::string_view kProfileColumns[] = {
    "marina_id",          "published",          "published_at",
    "locales",            "entrance_lat_e7",    "entrance_lon_e7",
    "address",            "phone",              "email",
    "website",            "vhf_channels",       "office_hours",
    "dock_hours",         "hours_note",         "berths_total_override",
    "transit_berths_override", "max_loa_cm",    "depth_entrance_cm",
    "depth_quay_cm",      "depth_min_cm",       "depth_max_cm",
    "seabed",             "shelter",            "access_notes",
    "access_images",      "lights",             "services",
    "photos",             "show_map",           "map_id",
    "show_prices",        "show_occupancy",     "occupancy_categories",
    "poi",                "description",        "version",
    "created_at",         "updated_at"};

// The first 32 entries follow the table order from locales to description, and the last three are
// moved to the end on purpose. The insert cuts off exactly those three, so a new editable column
// belongs before "published", at the same place as in kProfileColumns.
constexpr std::string_view kProfileWritten[] = {
    "locales",       "entrance_lat_e7",      "entrance_lon_e7",   "address",
    "phone",         "email",                "website",           "vhf_channels",
    "office_hours",  "dock_hours",           "hours_note",        "berths_total_override",
    "transit_berths_override", "max_loa_cm", "depth_entrance_cm", "depth_quay_cm",
    "depth_min_cm",  "depth_max_cm",         "seabed",            "shelter",
    "access_notes",  "access_images",        "lights",            "services",
    "photos",        "show_map",             "map_id",            "show_prices",
    "show_occupancy", "occupancy_categories", "poi",              "description",
    "published",     "published_at",         "updated_at"};

// Reads the columns by a running index, so the order of these statements is the order of
// kProfileColumns. Swapping two of the same type, such as depth_min_cm and depth_max_cm, would
// still compile and exchange their values.
MarinaProfile ScanProfile(const Row& r) {
  MarinaProfile p;
  size_t i = 0;
  p.marina_id = r.Text(i++);
  p.published = r.Bool(i++);
  p.published_at = r.OptTime(i++);
  p.locales = r.JsonAt(i++);
  p.entrance_lat_e7 = r.OptInt(i++);
  p.entrance_lon_e7 = r.OptInt(i++);
  p.address = r.JsonAt(i++);
  p.phone = r.Text(i++);
  p.email = r.Text(i++);
  p.website = r.Text(i++);
  p.vhf_channels = r.JsonAt(i++);
  p.office_hours = r.JsonAt(i++);
  p.dock_hours = r.JsonAt(i++);
  p.hours_note = r.JsonAt(i++);
  p.berths_total_override = r.OptInt(i++);
  p.transit_berths_override = r.OptInt(i++);
  p.max_loa_cm = r.OptInt(i++);
  p.depth_entrance_cm = r.OptInt(i++);
  p.depth_quay_cm = r.OptInt(i++);
  p.depth_min_cm = r.OptInt(i++);
  p.depth_max_cm = r.OptInt(i++);
  p.seabed = r.Text(i++);
  p.shelter = r.JsonAt(i++);
  p.access_notes = r.JsonAt(i++);
  p.access_images = r.JsonAt(i++);
  p.lights = r.JsonAt(i++);
  p.services = r.JsonAt(i++);
  p.photos = r.JsonAt(i++);
  p.show_map = r.Bool(i++);
  p.map_id = r.Text(i++);
  p.show_prices = r.Bool(i++);
  p.show_occupancy = r.Bool(i++);
  p.occupancy_categories = r.JsonAt(i++);
  p.poi = r.JsonAt(i++);
  p.description = r.JsonAt(i++);
  p.version = r.Int(i++);
  p.created_at = r.TimeAt(i++);
  p.updated_at = r.TimeAt(i++);
  return p;
}

// The values of kProfileWritten.
std::vector<Value> WrittenValues(const MarinaProfile& p) {
  // Only seabed and map_id turn an empty text into NULL; phone, email and website are passed as
  // they are. The version is absent because the update raises it in SQL and the insert adds it
  // separately.
  return {p.locales,       p.entrance_lat_e7,      p.entrance_lon_e7,   p.address,
          p.phone,         p.email,                p.website,           p.vhf_channels,
          p.office_hours,  p.dock_hours,           p.hours_note,        p.berths_total_override,
          p.transit_berths_override, p.max_loa_cm, p.depth_entrance_cm, p.depth_quay_cm,
          p.depth_min_cm,  p.depth_max_cm,         Value::OrNull(p.seabed), p.shelter,
          p.access_notes,  p.access_images,        p.lights,            p.services,
          p.photos,        p.show_map,             Value::OrNull(p.map_id), p.show_prices,
          p.show_occupancy, p.occupancy_categories, p.poi,              p.description,
          p.published,     p.published_at,         p.updated_at};
}

MarinaProfile ProfileRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         bool lock) {
  Statement s = Select(kProfileColumns, "marina_profiles");
  s.Where("marina_id = ?", {scope.ID()});
  // Added for PostgreSQL only, as SQLite does not know the clause; elsewhere the locking read
  // equals the plain one.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanProfile);
}

}  // namespace

// An expected version of 0 means that the marina has no profile yet. The record is stamped before
// the statement runs, so after an error it already carries the new updated_at, and on the insert
// path also version 1 and created_at.
void SaveMarinaProfile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       int64_t expected, MarinaProfile& p, Time now) {
  p.marina_id = scope.ID();
  p.updated_at = now;
  // Stored versions start at 1, so 0 is free to mean "not there yet".
  if (expected == 0) {
    p.version = 1;
    p.created_at = now;
    // The three columns that precede locales in the table.
    std::vector<Value> values = {p.marina_id, p.published, p.published_at};
    std::vector<Value> written = WrittenValues(p);
    // The written columns run in table order from locales to description, followed by
    // published, published_at and updated_at, which the insert takes from their own places.
    values.insert(values.end(), written.begin(), written.end() - 3);
    // Completes the row: 3 leading values, 32 written ones and these 3 make the 38 of
    // kProfileColumns.
    values.insert(values.end(), {p.version, p.created_at, p.updated_at});
    internal::InsertUnique(ctx, runner, Insert("marina_profiles", kProfileColumns, values));
    return;
  }
  Statement s = Update("marina_profiles", kProfileWritten, WrittenValues(p));
  // Belongs to the SET list and so precedes the conditions. The row's own version is raised in the
  // statement that checks it, so two saves expecting the same version cannot both succeed.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("version = ?", {expected});
  // A missing row and a stale version give the same error here, unlike in UpdateMap, which reads
  // again to tell them apart.
  if (runner.Exec(ctx, s).rows_affected == 0) throw Error(kErrConflict);
  // Brings the record level with the row, so the caller can save again without reloading:
  // expecting 3 leaves 4 in both.
  p.version = expected + 1;
}

MarinaProfile GetMarinaProfile(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  return ProfileRow(ctx, runner, scope, false);
}

// On PostgreSQL the row lock lasts until the transaction ends, so the call is of use only inside
// the transaction that also saves.
MarinaProfile LockMarinaProfile(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  return ProfileRow(ctx, runner, scope, true);
}

}  // namespace vorlo::store
