// The errors of the harbour map service. The error map recognises each sentinel by identity
// through wrapping; the two payloads carry what the answer shows besides the slug.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "geo/validate.h"

namespace vorlo::harbor {

inline constexpr Sentinel kErrMapNotEmpty{"harbor: map not empty"};
inline constexpr Sentinel kErrMapNotGeoreferenced{"harbor: map not georeferenced"};
inline constexpr Sentinel kErrVersionMismatch{"harbor: version mismatch"};
inline constexpr Sentinel kErrCSVInvalid{"harbor: csv invalid"};
inline constexpr Sentinel kErrInvalidFile{"harbor: invalid file"};
inline constexpr Sentinel kErrFileTooLarge{"harbor: file too large"};
inline constexpr Sentinel kErrUnsupportedMediaType{"harbor: unsupported media type"};
inline constexpr Sentinel kErrNoPolygon{"harbor: no polygon in GeoJSON"};
// Every MapInvalidError is this sentinel.
inline constexpr Sentinel kErrMapInvalid{"harbor: map invalid"};
// Every ElementInUseError is this sentinel.
inline constexpr Sentinel kErrElementInUse{"harbor: element in use"};

// The layout validation found at least one error; the report holds errors and warnings.
struct MapInvalidError : ErrorPayload {
  geo::Report report;
};

// Elements that a save would change or remove are still used; `references` names what blocks.
struct ElementInUseError : ErrorPayload {
  std::vector<std::string> references;
};

// kErrMapInvalid carrying the report.
Error MakeMapInvalidError(geo::Report report);
// kErrElementInUse carrying the references.
Error MakeElementInUseError(std::vector<std::string> references);

}  // namespace vorlo::harbor
