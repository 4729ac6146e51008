// The group building blocks that the map import shares with the group operations.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/time.h"
#include "domain/auth/errors.h"
#include "domain/harbor/maps.h"
#include "store/berth_groups.h"

namespace vorlo::harbor::groups {

// Adds the field errors of a group's code, name and kind; true when none was added.
bool CheckGroup(auth::ValidationError& ve, std::string_view code, const I18nText& name,
                std::string_view kind);
// Inserts a group after the marina's last one; unchecked. A taken code is kErrConflict.
store::BerthGroup InsertGroup(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, std::string_view code,
                              const I18nText& name, std::string_view kind, Time now);
// The group record with the given member counts (all three types present).
Group GroupOf(const store::BerthGroup& row, const std::map<std::string, int64_t>* counts);

}  // namespace vorlo::harbor::groups
