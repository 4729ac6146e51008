// The preparation context that every operation ending in a save or a validation shares: the
// map's rows, the marina's groups, the background lookup and the harbour settings.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "domain/harbor/prepare.h"
#include "domain/harbor/settings.h"
#include "geo/validate.h"
#include "store/db/db.h"

namespace vorlo::harbor::core {

struct DocContext {
  store::MapElements rows;
  std::set<std::string> groups;
  BackgroundLookup background;
};

struct PreparedIn {
  DocContext dc;
  Prepared prepared;
  Settings settings;
};

// The context of the map `map_id` (no rows when empty). The background lookup refers to the
// arguments, which must outlive it.
DocContext LoadDocContext(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope, std::string_view map_id);
// Prepares `req` against the map's context as a save does; throws the validation error.
PreparedIn PrepareIn(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                     std::string_view map_id, const SaveRequest& req);
// The layout validation exactly as a save runs it.
geo::Report Validate(const PreparedIn& in);

}  // namespace vorlo::harbor::core
