// The manager dashboard and the comparison report. A tile computes nothing of its own: each
// entry of the tile table names a catalogue report and its fixed parameters, and the tile takes
// one figure out of that report's totals and one series out of its daily facts, through the
// same run function that serves the report's own endpoint. The table is the single source of
// what the dashboard shows and to whom; the comparison report reuses it, with four more
// indicators of its own.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "domain/report/calc/tile.h"
#include "domain/report/calc/tile_value.h"
#include "domain/report/params.h"
#include "domain/report/run.h"
#include "domain/report/service.h"

namespace vorlo::report {

// One report run made for the dashboard: the result (the report's own result type), its totals
// and its daily facts.
struct TileRun {
  std::any res;
  calc::TileTotals totals;
  calc::Facts facts;
};

// The runs of one dashboard or comparison call, by report key and encoded parameters.
using RunCache = std::map<std::string, TileRun, std::less<>>;

using PeriodFn = std::function<std::pair<calendar::Date, calendar::Date>(calendar::Date today)>;

// One entry of the tile table.
struct TileSpec {
  std::string key;               // also the key of its indicator and of its daily facts
  std::string report;            // the catalogue report behind it
  Params (*params)() = nullptr;  // the fixed report parameters; every other field empty
  bool finance = false;          // listed only with reports.all
  bool yard = false;             // listed only when HasYard
  bool rental = false;           // listed only when HasRental
  bool dims = false;             // the request's dimension filters apply
  bool no_compare = false;       // never compared with the previous period
  bool no_series = false;        // no series; the comparison refuses the key
  std::string reason;            // not empty: listed as unavailable, nothing is run
  std::vector<calc::Breakdown> (*breakdown)(const TileRun&) = nullptr;
  PeriodFn period;  // the tile's own period instead of the dashboard's
};

// The 22 tiles in the order the dashboard lists them, and the four indicators only the
// comparison offers. Built once, on first use, and only read afterwards.
const std::vector<TileSpec>& TileSpecs();
const std::vector<TileSpec>& ExtraIndicators();

// The first entry of the tiles, then of the extra indicators, with the key and no reason;
// nullptr when there is none.
const TileSpec* TileSpecOf(std::string_view key);
// The tile's parameters: its own, its report, and each non-empty request dimension in place of
// the tile's when the entry takes dimension filters.
Params ParamsOf(const TileSpec& spec, const Dims& dims);
// The report and its query parameters (values joined by ","), without the period.
calc::Drill DrillOf(const Params& p);
// The same with the period.
calc::Drill DrillWithPeriod(const Params& p);
// The non-empty dimensions by query name.
std::map<std::string, std::string> DimFilters(const Dims& dims);
// today .. today + n − 1.
PeriodFn NextDays(int n);

// Runs `p`'s report over p.from..p.to once per call: a second ask with the same report and
// parameters answers from `cache`. "report: unknown indicator" for a report no tile stands on;
// a failing run throws its error and caches nothing.
const TileRun& RunReport(Run& run, RunCache& cache, Params p);

// The dashboard over the entries of `table`: Service::Dashboard with the tile table. For tests
// of entries the real table does not hold.
calc::Dashboard DashboardOf(const Service& s, const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, const DashboardParams& params,
                            const std::vector<TileSpec>& table);

}  // namespace vorlo::report
