// The error map: the one place where the HTTP surface learns what a domain or store error
// means to a client. MapError first runs a fixed sequence of checks for structured error
// records (which bring their data into the document) and for a few sentinels that need
// options, then walks one ordered table of sentinels; the first match wins. Errors it does
// not recognise are left to problem::WriteError, which logs them and answers internal_error.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/problem/problem.h"

namespace vorlo::http::respond {

// Returns the problem slug and options for `err`, or nullopt when it is not recognised. Pure;
// safe on any number of threads.
std::optional<problem::Mapping> MapError(const vorlo::Error& err);

// One row of the ordered sentinel table.
struct SentinelRow {
  std::string_view package;  // the package that declares the sentinel
  std::string_view text;     // the sentinel's text (its beginning, for stage-marked rows)
  std::string_view slug;
  // The sentinel itself; null until its package exists, and then the row matches nothing.
  const Sentinel* sentinel;
  // The text is followed by a stage mark (" (…)") that differs between sentinels.
  bool stage_marked = false;
};

// The table in order, 320 rows.
const std::vector<SentinelRow>& SentinelTable();

// One of the checks that run before the table, in their fixed order.
struct Check {
  std::string_view name;  // the record type or sentinel it looks for
  // Null until the package that declares the record exists.
  std::optional<problem::Mapping> (*map)(const vorlo::Error&);
};

const std::vector<Check>& Checks();

}  // namespace vorlo::http::respond
