/*
 * Gathers what a marina's public page shows of its berths through independent reads that the
 * caller joins by berth id. Only the berth list filters on active, so the occupancy and group
 * reads may name berths that the list leaves out. The photo check stands apart and relies on the
 * audit log.
 */
#include "store/public_profile.h"

#include "store/identity_sql.h"

namespace vorlo::store {

std::vector<PublicBerthRow> PublicActiveBerths(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope) {
  // The cast makes '' a legal fallback for structure_id even where the column is not text.
  Statement s(
      "SELECT id, map_id, online_sellable, attributes, "
      "COALESCE(CAST(structure_id AS TEXT), '') AS structure_id, "
      "COALESCE(price_class, '') AS price_class FROM berths");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("active = ?", {true});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    PublicBerthRow b;
    b.id = r.Text(0);
    b.map_id = r.Text(1);
    b.online_sellable = r.Bool(2);
    b.attributes = r.StringsAt(3);
    b.structure_id = r.Text(4);
    b.price_class = r.Text(5);
    return b;
  });
}

// The expiry comparison is strict: a hold that expires at 12:00 no longer counts when now is
// 12:00. The set keeps a berth once, however many rows it has for the night.
std::set<std::string> PublicOccupiedBerths(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, calendar::Date night,
                                           Time now) {
  std::set<std::string> out;
  Statement s("SELECT berth_id FROM berth_occupancies");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("night = ?", {night});
  // A hold whose expiry has passed no longer takes the berth, even before it is reclaimed.
  s.Where("(expires_at IS NULL OR expires_at > ?)", {UTC(now)});
  runner.QueryEach(ctx, s, [&](const Row& r) { out.insert(r.Text(0)); });
  return out;
}

// Turns the membership rows around, from group and berth to berth and groups. The statement sets
// no order, so the groups of a berth come in no promised sequence.
std::map<std::string, std::vector<std::string>> PublicBerthGroups(const Context& ctx,
                                                                  Runner& runner,
                                                                  const MarinaScope& scope) {
  std::map<std::string, std::vector<std::string>> out;
  Statement s("SELECT group_id, resource_id FROM berth_group_members");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("resource_type = 'berth'");
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(1)].push_back(r.Text(0)); });
  return out;
}

// One matching audit entry is enough, so the query selects a constant and stops at the first row.
bool ProfilePhotoUploaded(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view file_id) {
  if (!ValidID(file_id)) return false;
  Statement s("SELECT 1 FROM audit_log");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("action = 'marina_profile.photo_upload'");
  s.Where("entity_type = 'profile_photo'");
  s.Where("entity_id = ?", {file_id});
  s.Add(" LIMIT 1");
  return runner.QueryRow(ctx, s).has_value();
}

}  // namespace vorlo::store
