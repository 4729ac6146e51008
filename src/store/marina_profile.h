// The public profile of a marina: one row per marina, saved whole under a version check. The
// JSON documents are the profile service's; the store keeps them unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "marina_profiles". Every JSON field holds a document ("[]" or "{}" at least): an
// empty one is NULL, which the columns refuse.
struct MarinaProfile {
  std::string marina_id;
  bool published = false;
  std::optional<Time> published_at;
  JSON locales;
  std::optional<int64_t> entrance_lat_e7;  // degrees × 10^7
  std::optional<int64_t> entrance_lon_e7;
  JSON address;
  std::string phone;
  std::string email;
  std::string website;
  JSON vhf_channels;
  JSON office_hours;
  JSON dock_hours;
  JSON hours_note;
  std::optional<int64_t> berths_total_override;
  std::optional<int64_t> transit_berths_override;
  std::optional<int64_t> max_loa_cm;
  std::optional<int64_t> depth_entrance_cm;
  std::optional<int64_t> depth_quay_cm;
  std::optional<int64_t> depth_min_cm;
  std::optional<int64_t> depth_max_cm;
  std::string seabed;  // empty is NULL
  JSON shelter;
  JSON access_notes;
  JSON access_images;
  JSON lights;
  JSON services;
  JSON photos;
  bool show_map = false;
  std::string map_id;  // empty is NULL
  bool show_prices = false;
  bool show_occupancy = false;
  JSON occupancy_categories;
  JSON poi;
  JSON description;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};
};

// Saves the profile of the scope's marina: expected version 0 inserts it with version 1, any
// other version updates it under the version test. kErrConflict when neither happens (another
// first save won, a stale version, no row to update). `now` becomes the update time (and the
// creation time of a first save) as given.
void SaveMarinaProfile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       int64_t expected, MarinaProfile& p, Time now);
// The marina's profile; kErrNotFound when it never saved one.
MarinaProfile GetMarinaProfile(const Context& ctx, Runner& runner, const MarinaScope& scope);
// As GetMarinaProfile, locking the row on PostgreSQL.
MarinaProfile LockMarinaProfile(const Context& ctx, Runner& runner, const MarinaScope& scope);

}  // namespace vorlo::store
