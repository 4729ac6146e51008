// The reads behind a marina's public page: its active berths, their groups and which berths
// are taken on a night. They carry no customer or vessel data.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// An active berth as the public page needs it.
struct PublicBerthRow {
  std::string id;
  std::string map_id;
  std::string structure_id;  // empty outside any structure
  std::string price_class;   // empty without one
  bool online_sellable = false;
  Strings attributes;
};

// The marina's active berths by id.
std::vector<PublicBerthRow> PublicActiveBerths(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope);
// The berths with a nightly row on the night that has no expiry or expires after `now`.
std::set<std::string> PublicOccupiedBerths(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, calendar::Date night,
                                           Time now);
// Berth id → the groups it belongs to; berths in no group are absent.
std::map<std::string, std::vector<std::string>> PublicBerthGroups(const Context& ctx,
                                                                  Runner& runner,
                                                                  const MarinaScope& scope);
// Whether the stored file was uploaded as a photo of this marina's profile (its audit entry
// says so). False for a malformed id, without a statement.
bool ProfilePhotoUploaded(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view file_id);

}  // namespace vorlo::store
