// Preparing a map document for validation and storage: every field checked against the
// document's limits (all field errors gathered in one validation error), every element given
// its identity (a saved element's id, or a new identifier for a new element's key), the
// derived values filled in, and the layout model built for the map validation. A prepared
// document then becomes the rows of the element tables. Nothing here reads the database.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/auth/errors.h"
#include "domain/harbor/document.h"
#include "geo/georef.h"
#include "geo/validate.h"
#include "store/berth_groups.h"
#include "store/maps.h"

namespace vorlo::harbor {

// The largest number of elements one document may hold.
inline constexpr int64_t kMaxElements = 20000;

// From the id of every element saved in the map to its type word: "structure", "pedestal",
// "berth", "dynamic_area", "land_resource" or "decoration".
using Existing = std::map<std::string, std::string>;

// A stored file of the marina that may serve as background: content type and pixel size.
struct BackgroundFile {
  std::string content_type;
  int64_t width_px = 0;
  int64_t height_px = 0;
};
// Finds a map background file of the marina by id; nullopt when there is none.
using BackgroundLookup = std::function<std::optional<BackgroundFile>(std::string_view)>;

struct Prepared {
  SaveRequest req;   // with the derived values written in
  geo::Map layout;   // elements carry the request's identities (ids, or keys of new elements)
  std::map<std::string, std::string> ids;     // every identity to its final identifier
  std::map<std::string, std::string> id_map;  // each new element's key to its new identifier
};

// The element rows of a prepared document and the group memberships of its elements.
struct Rows {
  store::MapElements elements;
  std::vector<store::BerthGroupMember> members;
};

// Appends the field errors of a localised name: `field`.it required, each text at most 200
// characters of valid UTF-8 without control characters other than the line feed.
void CheckName(auth::ValidationError& ve, const std::string& field, const I18nText& name);

// Appends the field errors of a map's meta.
void CheckMeta(auth::ValidationError& ve, const Meta& meta);

// The affine georeference of the first three control points; throws the layout's collinear
// error when they define none. The georeference must hold at least three points.
geo::Georef GeorefOf(const Georef& g);

// The existing-elements map of a map's rows.
Existing ExistingOf(const store::MapElements& rows);

// Checks and completes the request; throws the validation error with every field error.
Prepared Prepare(SaveRequest req, const Existing& existing, const std::set<std::string>& groups,
                 const BackgroundLookup& background);

// The rows of a prepared document, stamped with `now`; throws "harbor: area %d: ..." when a
// dynamic area's grid cannot be computed (which the map validation reports first).
Rows RowsOf(const Prepared& p, Time now);

}  // namespace vorlo::harbor
