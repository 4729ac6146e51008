/*
 * Answers the dashboard and the two-period comparison by running catalogue reports and reading
 * figures out of their results. DashboardOf drops the table entries the caller may not see and
 * turns the others into plans of exact report parameters. RunReport makes the runs, some in the
 * caller's read transaction and some on RunsBeside threads with their own. Those runs are merged
 * into one RunCache after the caller's transaction ends, and TileOf then finds each plan's run
 * there. Service::Compare does the same for one indicator. A lookup must use the parameters the
 * run was asked with, since the cache key is built from them.
 */
#include "domain/report/dashboard.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/url.h"
#include "domain/auth/errors.h"
#include "domain/report/align/align.h"
#include "domain/report/demand_run.h"
#include "domain/report/errors.h"
#include "domain/report/money_run.h"
#include "domain/report/occupancy_run.h"
#include "domain/report/storage_run.h"

namespace vorlo::report {
namespace {

using calendar::Date;

// The tile's fixed parameters, one function per distinct set.
Params NoParams() { return {}; }
Params IssuedBasis() {
  Params p;
  p.basis = "issued";
  return p;
}
// The drill carries this field as the query parameter `overdue`, while the tasks' field further
// down is written as `overdue_only`; the two are separate fields of Params.
Params OverdueReceivables() {
  Params p;
  p.overdue_only = true;
  return p;
}
// The map kind is a default: this tile takes dimension filters, so a request for "yard" replaces
// "water", while the variant and the family stay fixed.
Params WaterBerthsPhysical() {
  Params p;
  p.variant = "physical";
  p.family = "berth";
  p.dims.map_kind = "water";
  return p;
}
Params WaterBerths() {
  Params p;
  p.family = "berth";
  p.dims.map_kind = "water";
  return p;
}
Params WaterMaps() {
  Params p;
  p.dims.map_kind = "water";
  return p;
}
Params Transits() {
  Params p;
  p.kind = "transit";
  return p;
}
Params NewCustomers() {
  Params p;
  p.new_only = true;
  return p;
}
Params Renewals() {
  Params p;
  p.section = "renewals";
  return p;
}
Params BlockedExits() {
  Params p;
  p.exits_blocked_only = true;
  return p;
}
Params OverdueTasks() {
  Params p;
  p.task_overdue_only = true;
  return p;
}
Params PendingConsumptions() {
  Params p;
  p.status = "pending";
  return p;
}
Params OpenOrders() {
  Params p;
  p.view = "margins";
  p.open_only = true;
  return p;
}
Params YardHours() {
  Params p;
  p.view = "hours";
  return p;
}
Params InvoicedMargins() {
  Params p;
  p.view = "margins";
  p.invoiced_in_period = true;
  return p;
}
// A tile entry holds a plain function pointer without arguments, so each view needs a named
// wrapper of its own below.
Params TileRentalView(const char* view) {
  Params p;
  p.view = view;
  return p;
}
Params TileUtilisation() { return TileRentalView("utilisation"); }
Params TileRentalRevenue() { return TileRentalView("revenue"); }

template <class R>
const R* ResultAs(const TileRun& run) {
  // The pointer form of any_cast gives nullptr instead of throwing when the run holds another
  // type. R must be exactly the type that Made stored.
  return std::any_cast<R>(&run.res);
}

// Returns the nationality rows first and the channel rows after them in one list. A run of another
// report gives an empty list, not an error.
std::vector<calc::Breakdown> CustomerBreakdown(const TileRun& run) {
  const auto* res = ResultAs<calc::CustomersResult>(run);
  if (res == nullptr) return {};
  using Rec = calc::CustomersRecord;
  auto out = calc::BreakdownOf(
      res->records, "nationality", [](const Rec& r) { return calc::OrNone(r.nationality); }, 5);
  auto channels = calc::BreakdownOf(
      res->records, "channel", [](const Rec& r) { return calc::OrNone(r.acquisition_channel); }, 0);
  out.insert(out.end(), channels.begin(), channels.end());
  return out;
}

// Three groupings of the same records in one list, in the order hull type, length band, flag. As
// with the customers, a result of another type gives no rows.
std::vector<calc::Breakdown> VesselBreakdown(const TileRun& run) {
  const auto* res = ResultAs<calc::VesselsResult>(run);
  if (res == nullptr) return {};
  using Rec = calc::VesselsRecord;
  auto out = calc::BreakdownOf(
      res->records, "hull_type", [](const Rec& r) { return r.hull_type; }, 0);
  auto bands = calc::BreakdownOf(
      res->records, "length_band", [](const Rec& r) { return r.length_band; }, 0);
  auto flags = calc::BreakdownOf(
      res->records, "flag", [](const Rec& r) { return calc::OrNone(r.flag); }, 5);
  out.insert(out.end(), bands.begin(), bands.end());
  out.insert(out.end(), flags.begin(), flags.end());
  return out;
}

// The flags of an entry, in the table's words.
struct Flags {
  bool finance = false, yard = false, rental = false, dims = false, no_compare = false,
       no_series = false;
};

// Spells one table row out into a TileSpec. `reason` is not set here, so an entry built this way
// is available and its report is run; an entry without a period of its own gets an empty function,
// which PlanOf tests for.
TileSpec TileEntry(std::string key, std::string report, Params (*params)(), Flags f,
                   std::vector<calc::Breakdown> (*breakdown)(const TileRun&) = nullptr,
                   PeriodFn period = {}) {
  return TileSpec{.key = std::move(key),
                  .report = std::move(report),
                  .params = params,
                  .finance = f.finance,
                  .yard = f.yard,
                  .rental = f.rental,
                  .dims = f.dims,
                  .no_compare = f.no_compare,
                  .no_series = f.no_series,
                  .breakdown = breakdown,
                  .period = std::move(period)};
}

// A result and its facts as a tile run.
template <class R>
TileRun Made(R res, calc::Facts facts) {
  TileRun t;
  // The totals are copied out before the result is moved into the any; after the move `res` may no
  // longer hold them.
  t.totals = res.totals;
  t.res = std::move(res);
  t.facts = std::move(facts);
  return t;
}
template <class R>
TileRun FromPair(std::pair<R, calc::Facts> out) {
  return Made(std::move(out.first), std::move(out.second));
}
template <class O>
TileRun FromOutcome(O out) {
  return Made(std::move(out.result), std::move(out.facts));
}

using RunFn = TileRun (*)(Run&, const Params&);

// Maps a report key to a function that runs it and brings its return shape (a pair, an outcome, or
// a bare result without facts) to a TileRun. The map is built under the language's once-only
// initialisation, so threads arriving together share one, and it is never destroyed, so a thread
// cannot outlive it.
const std::map<std::string, RunFn, std::less<>>& Dispatch() {
  static const auto* const kRuns = new std::map<std::string, RunFn, std::less<>>{
      {"occupancy", [](Run& r, const Params& p) { return FromPair(RunOccupancy(r, p)); }},
      {"efficiency", [](Run& r, const Params& p) { return FromPair(RunEfficiency(r, p)); }},
      {"vessels", [](Run& r, const Params& p) { return Made(RunVessels(r, p), calc::Facts{}); }},
      {"berth-revenue", [](Run& r, const Params& p) { return FromPair(RunBerthRevenue(r, p)); }},
      {"lost-demand", [](Run& r, const Params& p) { return FromPair(RunLostDemand(r, p)); }},
      {"presences", [](Run& r, const Params& p) { return FromPair(RunPresences(r, p)); }},
      {"production", [](Run& r, const Params& p) { return FromPair(RunProduction(r, p)); }},
      {"customers", [](Run& r, const Params& p) { return FromPair(RunCustomers(r, p)); }},
      {"charges", [](Run& r, const Params& p) { return FromPair(RunCharges(r, p)); }},
      {"payments", [](Run& r, const Params& p) { return FromPair(RunPayments(r, p)); }},
      {"receivables",
       [](Run& r, const Params& p) { return Made(RunReceivables(r, p), calc::Facts{}); }},
      {"maintenance", [](Run& r, const Params& p) { return FromOutcome(RunMaintenance(r, p)); }},
      {"utilities", [](Run& r, const Params& p) { return FromOutcome(RunUtilities(r, p)); }},
      {"yard", [](Run& r, const Params& p) { return FromOutcome(RunYard(r, p)); }},
      {"storage", [](Run& r, const Params& p) { return FromOutcome(RunStorage(r, p)); }},
      {"rental", [](Run& r, const Params& p) { return FromOutcome(RunRental(r, p)); }},
  };
  return *kRuns;
}

// One string per distinct run: the transit tile over March 2025 gives
// "production?from=2025-03-01&kind=transit&to=2025-03-31". The ascending names make equal
// parameters give equal keys, and the escaping keeps an "&" or "=" inside a value from looking
// like a separator. The period is part of the key, so the current and previous runs of a tile stay
// apart.
std::string CacheKey(const Params& p) {
  std::string key = p.report + "?";
  bool first = true;
  for (const auto& [name, values] : p.Values()) {  // a std::map: names ascending
    for (const std::string& v : values) {
      if (!first) key += "&";
      first = false;
      key += QueryEscape(name);
      key += "=";
      key += QueryEscape(v);
    }
  }
  return key;
}

// Turns the parameters into a link to the report behind the figure. Repeated values become one, so
// "a" and "b" under a name are given as "a,b". Without the period the reader of the drill has to
// supply the dates.
calc::Drill DrillFrom(const Params& p, bool with_period) {
  calc::Drill d{.report = p.report};
  for (const auto& [name, values] : p.Values()) {
    if (!with_period && (name == "from" || name == "to")) continue;
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) joined += ",";
      joined += values[i];
    }
    d.params[name] = std::move(joined);
  }
  return d;
}

// The run's daily facts of `key`; none when the run has no such series.
const calc::Daily& FactsOf(const TileRun& run, std::string_view key) {
  // Static because the function returns a reference, and TileOf and Compare keep its address as a
  // pointer to the previous facts.
  static const calc::Daily kNone;
  auto it = run.facts.find(key);
  return it == run.facts.end() ? kNone : it->second;
}

// What one tile needs of its dashboard call.
struct TileArgs {
  const TileSpec& spec;
  const Dims& dims;
  Date from, to;
  bool compare = false;
  Date prev_from, prev_to;
  const std::string& align;
  const std::string& granularity;
};

// The reports one tile stands on: its period's, and the previous period's when it compares.
struct TilePlan {
  Params cur;
  std::optional<Params> prev;
  calc::Drill drill;
};

// Settles which runs a tile needs, without touching the database. The result's `cur` and `prev`
// are later used unchanged, first to make the runs and then to find them.
TilePlan PlanOf(const TileArgs& a, Date today) {
  Params p = ParamsOf(a.spec, a.dims);
  TilePlan plan{.drill = DrillOf(p)};
  Date from = a.from, to = a.to;
  bool compare = a.compare;
  // A tile with its own period ignores the dashboard's and is not compared, as the previous dates
  // belong to the dashboard's period. Its drill must carry the dates, since they differ from the
  // ones on the screen: with today 2025-06-15, NextDays(30) gives 2025-06-15 to 2025-07-14.
  if (a.spec.period) {
    std::tie(from, to) = a.spec.period(today);
    p.from = from;
    p.to = to;
    plan.drill = DrillWithPeriod(p);
    compare = false;
  }
  p.from = from;
  p.to = to;
  plan.cur = p;
  if (compare) {
    p.from = a.prev_from;
    p.to = a.prev_to;
    plan.prev = std::move(p);
  }
  return plan;
}

// The run of `p` in `cache`, which holds every run of the call once they are made.
const TileRun& RunOf(const RunCache& cache, const Params& p) {
  auto it = cache.find(CacheKey(p));
  // Each available entry's parameters were handed to a group or to the caller's own list, so a
  // miss is a programming mistake and not a matter of input.
  if (it == cache.end()) throw Panic("report: a tile's run was not made");
  return it->second;
}

// Reads one tile out of runs already made; nothing is queried here. Whether it compares is decided
// by `plan.prev` alone, not by the arguments' `compare`.
calc::Tile TileOf(const TilePlan& plan, const RunCache& cache, const TileArgs& a) {
  calc::Tile t{.key = a.spec.key,
               .unit = calc::IndicatorOf(a.spec.key).unit,
               .available = true,
               .trend = "none",
               .dims_applied = a.spec.dims,
               .drill = plan.drill};
  const TileRun& cur = RunOf(cache, plan.cur);
  t.current = calc::TileValueOf(a.spec.key, cur.totals);
  const TileRun* prev = nullptr;
  if (plan.prev) {
    prev = &RunOf(cache, *plan.prev);
    t.previous = calc::TileValueOf(a.spec.key, prev->totals);
  }
  // Without a previous value Delta gets a null pointer, which is different from a previous value
  // of zero.
  calc::Change ch = calc::Delta(t.current, t.previous ? &*t.previous : nullptr);
  t.delta = ch.delta;
  t.delta_bp = ch.delta_bp;
  t.trend = ch.trend;
  if (!a.spec.no_series) {
    // The dates come from the plan and not from the arguments, so they are those the facts were
    // read for. The 1 is the distance in years, the same one DashboardOf used for the previous
    // period.
    auto points = calc::Aligned(a.spec.key, FactsOf(cur, a.spec.key),
                                prev ? &FactsOf(*prev, a.spec.key) : nullptr, plan.cur.from, 1,
                                plan.cur.to, a.align, a.granularity, t.current.denominator,
                                t.previous ? t.previous->denominator : 0);
    t.series = calc::SeriesOf(points, prev != nullptr);
  }
  if (a.spec.breakdown != nullptr) t.breakdown = a.spec.breakdown(cur);
  return t;
}

// Reports run beside the caller's: on a thread of their own, in a read transaction of their
// own on another connection of the pool. A person waits on the wall time, and the dashboard's
// groups of runs (each period's money reports and its others) read nothing of each other. Each
// group reads one consistent view; a write committed between two groups' first reads shows in
// one of them only. The thread waits for its connection on its own, and the caller takes its
// runs only after ending its own transaction, so a full pool keeps no one waiting on a
// connection it holds.
class RunsBeside {
 public:
  // `ctx` is the caller's own, not its transaction's: the runs outlive that transaction.
  RunsBeside(const Service& s, const Context& ctx, const auth::Principal* principal,
             const Access& acc, Date today, std::vector<Params> params) {
    // The cancel function is kept so that the destructor can stop the thread's queries early. The
    // thread also holds `this`, the service and the principal by address, so the object must stay
    // where it was built and be joined before those two go.
    auto [c, cancel] = ctx.WithCancel();
    cancel_ = cancel;
    thread_ = std::jthread([this, &s, c = c, principal, acc, today,
                            params = std::move(params)]() mutable {
      try {
        s.deps().db->ReadTx(c, [&](const Context& tc, store::Tx& tx) {
          Run run(s, tc, tx, principal, acc, today);
          // RunReport takes the parameters by value and the thread owns this list, so each is
          // moved. The runs go into the object's own map; the caller's cache is not touched from
          // this thread.
          for (Params& p : params) RunReport(run, runs_, std::move(p));
        });
      } catch (...) {
        // An exception leaving a thread's function would end the process. It is kept here and
        // thrown again on the caller's thread by TakeInto.
        error_ = std::current_exception();
      }
    });
  }
  RunsBeside(const RunsBeside&) = delete;
  RunsBeside& operator=(const RunsBeside&) = delete;
  // An unfinished run is cancelled when the caller failed before taking it.
  ~RunsBeside() {
    // After TakeInto the thread is already joined and there is nothing to do. Otherwise cancelling
    // comes before joining, or the failing caller would first wait for the reports to run to their
    // end.
    if (thread_.joinable()) {
      cancel_();
      thread_.join();
    }
  }

  // Waits for the runs and moves them into `cache`; throws what the thread's runs threw.
  void TakeInto(RunCache& cache) {
    // The join must come first: once it returns, the thread's writes to `runs_` and `error_` are
    // visible here, which is why neither needs a lock.
    thread_.join();
    if (error_) std::rethrow_exception(error_);
    // Moves the map's nodes without copying the results. A key already in `cache` keeps the cached
    // run, and the other one stays behind in `runs_`.
    cache.merge(runs_);
  }

 private:
  CancelFunc cancel_;
  RunCache runs_;
  std::exception_ptr error_;
  std::jthread thread_;
};

// The reports of money, which read nothing the others read: the dashboard runs them beside.
bool MoneyReport(std::string_view report) {
  // This chooses the thread a run is made on, not who may see it. berth-revenue needs full access
  // too, yet runs with the others because it is not listed here.
  return report == "production" || report == "charges" || report == "payments" ||
         report == "receivables" || report == "customers";
}

}  // namespace

// Both ends count, hence n - 1: 30 days from 2027-02-15 end on 2027-03-16.
PeriodFn NextDays(int n) {
  return [n](Date today) { return std::pair{today, today.AddDays(n - 1)}; };
}

const std::vector<TileSpec>& TileSpecs() {
  // Never destroyed, so pointers to its entries, as TileSpecOf returns and the plans hold, stay
  // valid for the life of the process. vessels_hosted and vessels_avg_loa have the same report and
  // parameters and so share one run; production and transit_avg_night differ in `kind` and make
  // two.
  static const auto* const kTiles = new std::vector<TileSpec>{
      TileEntry("production", "production", &NoParams, {.finance = true}),
      TileEntry("charged", "charges", &IssuedBasis, {.finance = true}),
      TileEntry("collected", "payments", &NoParams, {.finance = true}),
      TileEntry("receivables_open", "receivables", &NoParams,
                {.finance = true, .no_compare = true, .no_series = true}),
      TileEntry("receivables_overdue", "receivables", &OverdueReceivables,
                {.finance = true, .no_compare = true, .no_series = true}),
      TileEntry("occupancy", "occupancy", &WaterBerthsPhysical, {.dims = true}),
      TileEntry("efficiency", "efficiency", &WaterBerths, {.dims = true}),
      TileEntry("berth_revenue_per_m", "berth-revenue", &WaterMaps,
                {.finance = true, .dims = true}),
      TileEntry("transit_avg_night", "production", &Transits, {.finance = true}),
      TileEntry("new_customers", "customers", &NewCustomers, {.finance = true}, &CustomerBreakdown),
      TileEntry("renewal_rate", "customers", &Renewals, {.finance = true}),
      TileEntry("vessels_hosted", "vessels", &NoParams, {.no_series = true}, &VesselBreakdown),
      TileEntry("vessels_avg_loa", "vessels", &NoParams, {.no_series = true}),
      TileEntry("storage_occupancy", "storage", &NoParams, {}),
      TileEntry("storage_exits_blocked", "storage", &BlockedExits,
                {.no_compare = true, .no_series = true}, nullptr, NextDays(30)),
      TileEntry("maintenance_overdue", "maintenance", &OverdueTasks,
                {.no_compare = true, .no_series = true}),
      TileEntry("utility_unbilled", "utilities", &PendingConsumptions,
                {.finance = true, .no_compare = true, .no_series = true}),
      TileEntry("yard_open_orders", "yard", &OpenOrders,
                {.yard = true, .no_compare = true, .no_series = true}),
      TileEntry("yard_hours", "yard", &YardHours, {.yard = true}),
      TileEntry("yard_margin", "yard", &InvoicedMargins, {.yard = true}),
      TileEntry("rental_utilisation", "rental", &TileUtilisation, {.rental = true}),
      TileEntry("rental_revenue", "rental", &TileRentalRevenue, {.rental = true}),
  };
  return *kTiles;
}

const std::vector<TileSpec>& ExtraIndicators() {
  static const auto* const kExtra = new std::vector<TileSpec>{
      TileEntry("arrivals", "presences", &NoParams, {}),
      TileEntry("departures", "presences", &NoParams, {}),
      TileEntry("lost_demand_count", "lost-demand", &NoParams, {}),
      TileEntry("lost_demand_value", "lost-demand", &NoParams, {.finance = true}),
  };
  return *kExtra;
}

const TileSpec* TileSpecOf(std::string_view key) {
  for (const auto* table : {&TileSpecs(), &ExtraIndicators()}) {
    for (const TileSpec& s : *table) {
      if (s.key == key && s.reason.empty()) return &s;
    }
  }
  return nullptr;
}

// For occupancy with a requested map kind "yard" this gives family berth, variant physical and map
// kind yard. An entry without `dims` drops the request's dimensions silently. The period is left
// for the caller to set.
Params ParamsOf(const TileSpec& spec, const Dims& dims) {
  Params p = spec.params != nullptr ? spec.params() : Params{};
  p.report = spec.report;
  if (spec.dims) {
    auto take = [](std::string& field, const std::string& given) {
      if (!given.empty()) field = given;
    };
    take(p.dims.map_id, dims.map_id);
    take(p.dims.map_kind, dims.map_kind);
    take(p.dims.structure_id, dims.structure_id);
    take(p.dims.group_id, dims.group_id);
    take(p.dims.category, dims.category);
  }
  return p;
}

calc::Drill DrillOf(const Params& p) { return DrillFrom(p, false); }
calc::Drill DrillWithPeriod(const Params& p) { return DrillFrom(p, true); }

std::map<std::string, std::string> DimFilters(const Dims& dims) {
  std::map<std::string, std::string> out;
  auto put = [&](const char* name, const std::string& v) {
    if (!v.empty()) out[name] = v;
  };
  put("map_id", dims.map_id);
  put("map_kind", dims.map_kind);
  put("structure_id", dims.structure_id);
  put("group_id", dims.group_id);
  put("category", dims.category);
  return out;
}

const TileRun& RunReport(Run& run, RunCache& cache, Params p) {
  // Taken before `as_of` is filled in below. The plans hold parameters without that date, and
  // RunOf must arrive at the same key from them.
  std::string key = CacheKey(p);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const auto& runs = Dispatch();
  auto fn = runs.find(p.report);
  if (fn == runs.end()) throw Error(kErrUnknownIndicator);
  if (p.report == "receivables" && p.as_of.IsZero()) p.as_of = run.today();
  TileRun made = fn->second(run, p);
  // A map does not move its nodes, so the returned reference stays valid while further runs are
  // added.
  return cache.emplace(std::move(key), std::move(made)).first->second;
}

calc::Dashboard DashboardOf(const Service& s, const Context& ctx, const auth::Principal* principal,
                            std::string_view marina_id, const DashboardParams& params,
                            const std::vector<TileSpec>& table) {
  // Access is settled before the period is looked at, so a caller without it learns nothing about
  // the request's validity. Money is not demanded here: the finance tiles are left out one by one
  // below.
  Access acc = s.Authorize(ctx, principal, marina_id, false);
  CheckPeriod(params.from, params.to);
  calc::Dashboard out;
  out.compare = params.compare.empty() ? "previous_year" : params.compare;
  out.align = params.align.empty() ? "date" : params.align;
  const std::string& marina = acc.scope.ID();
  const std::string& org = acc.scope.OrgID();
  // The tiles listed and the runs each stands on; a deque, since `here` below points into it.
  std::deque<std::pair<const TileSpec*, TilePlan>> plans;
  RunCache cache;
  std::vector<std::unique_ptr<RunsBeside>> beside;
  s.deps().db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    Run run(s, c, tx, principal, acc);
    Date from = params.from, to = params.to;
    // The previous period, the default granularity and the plans are worked out from the dates as
    // they stand after this call.
    run.Period(from, to);
    out.from = from;
    out.to = to;
    out.today = run.today();
    out.granularity = std::string(align::DefaultGranularity(from, to));
    out.filters = DimFilters(params.dims);
    const bool compare = out.compare != "none";
    // For 2025-03-01 the alignment "date" gives 2024-03-01, while "weekday" goes back 364 days, to
    // 2024-03-02. With "none" the previous dates keep their defaults and no plan has a `prev`.
    if (compare) std::tie(out.prev_from, out.prev_to) = align::Previous(from, to, 1, out.align);
    // The runs beside this transaction's: the current period's money reports, the previous
    // period's money reports and its others. This one runs the current period's others.
    enum Group { kCurrentMoney, kPreviousMoney, kPreviousOther, kGroups };
    std::vector<Params> groups[kGroups];
    std::vector<const Params*> here;
    for (const TileSpec& spec : table) {
      // An unavailable entry keeps its place in the order with an empty plan, which is never
      // looked up.
      if (!spec.reason.empty()) {
        plans.emplace_back(&spec, TilePlan{});
        continue;
      }
      if (spec.finance && !acc.full) continue;
      if (spec.yard && !HasYard(principal, marina, org)) continue;
      if (spec.rental && !HasRental(principal, marina, org)) continue;
      TilePlan plan = PlanOf(TileArgs{.spec = spec,
                                      .dims = params.dims,
                                      .from = from,
                                      .to = to,
                                      .compare = compare && !spec.no_compare,
                                      .prev_from = out.prev_from,
                                      .prev_to = out.prev_to,
                                      .align = out.align,
                                      .granularity = out.granularity},
                             run.today());
      const bool money = MoneyReport(spec.report);
      if (money) groups[kCurrentMoney].push_back(plan.cur);
      if (plan.prev) groups[money ? kPreviousMoney : kPreviousOther].push_back(*plan.prev);
      // The plan is moved only after its parameters were copied into the groups, and `here` takes
      // the address of the element in the deque, not of the local that was moved from.
      plans.emplace_back(&spec, std::move(plan));
      if (!money) here.push_back(&plans.back().second.cur);
    }
    // Started before this transaction's own runs so that they overlap. With full access and a
    // comparison that makes three threads, four read transactions with the caller's; an empty
    // group starts none. All get the same `today`, so their dates agree even when midnight passes
    // meanwhile.
    for (std::vector<Params>& group : groups) {
      if (group.empty()) continue;
      beside.push_back(
          std::make_unique<RunsBeside>(s, ctx, principal, acc, run.today(), std::move(group)));
    }
    // Parameters that occur twice in `here` are run once; the second ask is answered from the
    // cache.
    for (const Params* p : here) RunReport(run, cache, *p);
  });
  // Each group has to be merged before the first tile is read, since a tile may need a run from
  // two of them. If one throws, the destructors cancel and join those not yet taken.
  for (const auto& b : beside) b->TakeInto(cache);
  for (const auto& [spec, plan] : plans) {
    if (!spec->reason.empty()) {
      out.tiles.push_back(calc::Tile{.key = spec->key,
                                     .unit = calc::IndicatorOf(spec->key).unit,
                                     .available = false,
                                     .reason = spec->reason,
                                     .trend = "none"});
      continue;
    }
    out.tiles.push_back(TileOf(plan, cache,
                               TileArgs{.spec = *spec,
                                        .dims = params.dims,
                                        .from = out.from,
                                        .to = out.to,
                                        .prev_from = out.prev_from,
                                        .prev_to = out.prev_to,
                                        .align = out.align,
                                        .granularity = out.granularity}));
  }
  return out;
}

calc::Dashboard Service::Dashboard(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, DashboardParams params) const {
  return DashboardOf(*this, ctx, p, marina_id, params, TileSpecs());
}

calc::Comparison Service::Compare(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, ComparisonParams params) const {
  (void)Authorize(ctx, p, marina_id, false);
  const TileSpec* spec = TileSpecOf(params.indicator);
  // Refusing entries without a series also rules out the one tile with a period of its own, so the
  // requested period can be used as it is below.
  if (spec == nullptr || spec->no_series) throw Error(kErrUnknownIndicator);
  // Asked again now that the entry is known, this time demanding money access when its figures are
  // money. The comparison throws where the dashboard would leave the tile out.
  Access acc = Authorize(ctx, p, marina_id, spec->finance);
  if ((spec->yard && !HasYard(p, acc.scope.ID(), acc.scope.OrgID())) ||
      (spec->rental && !HasRental(p, acc.scope.ID(), acc.scope.OrgID()))) {
    throw Error(auth::kErrForbidden);
  }
  CheckPeriod(params.from, params.to);
  // The parser refuses a given 0; a caller that leaves the years out, or passes none, compares
  // with one year back.
  int64_t years = params.years_back.value_or(0);
  if (years <= 0) years = 1;
  if (years > 5) throw MakeFilterError("years_back");
  calc::Comparison out{.indicator = params.indicator,
                       .unit = calc::IndicatorOf(params.indicator).unit,
                       .align = params.align.empty() ? "date" : params.align,
                       .granularity = params.granularity,
                       .years_back = years};
  // Kept outside the transaction because both are needed after it, to find the runs in the cache
  // and to report the two periods.
  Params cur_params, prev_params;
  RunCache cache;
  std::optional<RunsBeside> beside;
  d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    Run run(*this, c, tx, p, acc);
    Date from = params.from, to = params.to;
    run.Period(from, to);
    if (out.granularity.empty()) out.granularity = std::string(align::DefaultGranularity(from, to));
    Params q = ParamsOf(*spec, params.dims);
    // Taken from the drill rather than from the request, so the tile's fixed parameters are shown
    // as well: occupancy reports family, map_kind and variant even when no dimension was asked
    // for.
    out.filters = DrillOf(q).params;
    q.from = from;
    q.to = to;
    cur_params = q;
    auto [pfrom, pto] = align::Previous(from, to, static_cast<int>(years), out.align);
    q.from = pfrom;
    q.to = pto;
    prev_params = q;
    // The previous period is started first and runs while this transaction reads the current one.
    // Should the current run throw, `beside` is destroyed on the way out, which cancels and joins
    // the thread.
    beside.emplace(*this, ctx, p, acc, run.today(), std::vector<Params>{prev_params});
    RunReport(run, cache, cur_params);
  });
  beside->TakeInto(cache);
  const TileRun& cur = RunOf(cache, cur_params);
  const TileRun& prev = RunOf(cache, prev_params);
  calc::TileValue cv = calc::TileValueOf(params.indicator, cur.totals);
  calc::TileValue pv = calc::TileValueOf(params.indicator, prev.totals);
  auto side = [](const Params& q, const calc::TileValue& v) {
    return calc::ComparisonPeriod{q.from,       q.to,          v.value,
                                  v.numerator,  v.denominator, v.has_fraction};
  };
  out.current = side(cur_params, cv);
  out.previous = side(prev_params, pv);
  calc::Change ch = calc::Delta(cv, &pv);
  out.delta = ch.delta;
  out.delta_bp = ch.delta_bp;
  // Unlike a tile, a comparison always has both sides, so both facts and both denominators are
  // passed. The cast cannot lose anything, as `years` is between 1 and 5 here.
  out.series = calc::Aligned(params.indicator, FactsOf(cur, params.indicator),
                             &FactsOf(prev, params.indicator), cur_params.from,
                             static_cast<int>(years), cur_params.to, out.align, out.granularity,
                             cv.denominator, pv.denominator);
  return out;
}

}  // namespace vorlo::report
