// The dry-storage service: boats kept ashore on the surface areas of yard and shed maps. It
// reads an area with the boats and obstacles of a window of nights (the snapshot), judges
// layouts (who can leave and arrive, overlaps, free floor), runs the optimiser on the real state
// or a draft without saving, and creates storage contracts at a free position. Reads need
// "storage.read", changes "storage.manage". Keeps no state after wiring; shared by every thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/principal.h"
#include "domain/contract/inputs.h"
#include "domain/contract/records.h"
#include "domain/contract/storage.h"
#include "domain/optimizer/optimizer.h"
#include "domain/storage/errors.h"
#include "geo/area.h"
#include "geo/fit.h"
#include "store/allocations.h"
#include "store/db/db.h"
#include "store/storage.h"
#include "store/vessels.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::occupancy {
class Service;
}  // namespace vorlo::occupancy
namespace vorlo::contract {
class Service;
}  // namespace vorlo::contract
namespace vorlo::pricelist {
class Service;
}  // namespace vorlo::pricelist

namespace vorlo::storage {

using Principal = auth::Principal;
using calendar::Date;

inline constexpr std::chrono::milliseconds kDefaultOptimizeBudget{2500};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
  occupancy::Service* occupancy = nullptr;
  const contract::Service* contracts = nullptr;
  pricelist::Service* prices = nullptr;
  std::chrono::nanoseconds optimize_budget{0};  // ≤ 0: kDefaultOptimizeBudget
};

// A loaded storage area: the row, its surface, its optimiser grid with the gate faults, the fit
// target and the marina's fit rules.
struct LoadedArea {
  store::StorageArea row;
  geo::Area la;
  optimizer::Grid grid;
  std::vector<optimizer::GateIssue> gates;
  geo::fit::Target target;
  std::optional<int64_t> weight_per_cell;
  geo::fit::Rules rules;
};

struct SnapshotItem {
  store::Allocation allocation;
  std::string contract_id;
  std::string contract_kind;
  std::string contract_code;
  std::string contract_status;
  std::string contract_term;
  store::Vessel vessel;
  geo::fit::Vessel fit;
  std::string support;
  std::optional<int64_t> displacement;
  Date arrival_on;
  Date exit_on;
  std::vector<int64_t> cells;
  bool on_area = false;
  bool fit_override = false;

  // The current position: only on the area and with both coordinates.
  std::optional<geo::Placement> Placement() const;
};

struct Obstacle : optimizer::Obstacle {
  std::string kind;
};

struct Snapshot {
  std::string area_id;
  store::StorageArea area;
  Date from;
  Date to;
  optimizer::Grid grid;
  std::vector<optimizer::GateIssue> gates;
  std::vector<SnapshotItem> items;  // by allocation id
  std::vector<Obstacle> obstacles;

  // The obstacles clipped to the window; those outside it are left out.
  std::vector<optimizer::Obstacle> Obstacles() const;
};

// One entry of a draft layout sent by a client.
struct LayoutItem {
  std::string allocation_id;
  std::optional<geo::Placement> at;
  bool pinned = false;
};

// One entry of a layout.
struct EvalItem {
  SnapshotItem it;
  std::optional<geo::Placement> at;
  bool pinned = false;
};

struct ItemIssue {
  std::string allocation_id;
  std::string reason;  // "unplaced", "outside", "blocked_cell", "fit" or "overlap"
  std::vector<std::string> fit_codes;
  std::vector<std::string> with_allocation_id;
};

struct DateBlocked {
  Date date;
  int64_t exits_blocked = 0;
  int64_t arrivals_blocked = 0;
};

struct Indicators {
  int64_t usable_cm2 = 0;
  int64_t used_hull_cm2 = 0;
  int64_t used_footprint_cm2 = 0;
  int64_t moves = 0;
  int64_t unplaced = 0;
  int64_t overlaps = 0;
  int64_t exits_blocked = 0;
  int64_t arrivals_blocked = 0;
  int64_t largest_free_rect_cm2 = 0;
  std::vector<DateBlocked> blocked_by_date;
  bool stale = false;
};

struct Access : optimizer::Access {
  std::string vessel_id;
};

struct EvalResult {
  Indicators ind;
  std::vector<Access> access;
  std::vector<ItemIssue> issues;
  std::map<std::string, std::vector<int64_t>> cells;
};

struct Evaluation {
  Indicators indicators;
  std::vector<Access> access;
  std::vector<ItemIssue> issues;
};

struct AreaSummary {
  store::DynamicArea area;
  std::string map_kind;
  int64_t cell_cm = 0;
  int64_t cols = 0;
  int64_t rows = 0;
  int64_t usable_cells = 0;
  int64_t usable_cm2 = 0;
  int64_t occupied_cells_today = 0;
  int64_t boats_today = 0;
  int64_t exits_blocked_next30 = 0;
  int64_t draft_scenarios = 0;
  bool gates_valid = false;
};

struct PlanView {
  AreaSummary summary;
  Snapshot snapshot;
  std::vector<Access> access;
};

struct AccessView {
  std::string area_id;
  Date date;
  std::vector<Access> entries;
  std::vector<std::string> extraction_order;
};

struct ArrangeInput {
  std::optional<Date> from;
  std::optional<Date> to;
  std::optional<std::vector<LayoutItem>> draft;
  std::optional<uint64_t> seed;
  int max_iter = 0;
};

struct ArrangeResult {
  std::vector<optimizer::ItemResult> items;
  Indicators indicators;
  std::vector<Access> access;
  uint64_t seed = 0;
  int iterations = 0;
  std::string stopped_by;
};

struct ContractInput {
  std::string term;
  std::string customer_id;
  std::string billing_customer_id;
  std::string vessel_id;
  Date starts_on;
  std::optional<Date> ends_on;
  std::string area_id;
  std::string trailer_spot_id;
  std::optional<geo::Placement> placement;
  std::string cradle_resource_id;
  contract::StorageDetailsInput details;
  std::vector<contract::ServiceRequest> services;
  std::optional<contract::PolicyInput> policy;
  std::string notes;
  bool activate = false;
  std::optional<contract::FitOverrideInput> fit_override;
};

struct ContractView {
  contract::Detail contract;
  store::StorageContractDetails details;
  Date exit_on;
  Date arrival_on;
  std::optional<store::Allocation> placement;
  std::optional<store::Allocation> cradle;
  std::optional<geo::fit::Result> fit;
};

// ---- The pure steps of the evaluation, exposed for their tests ----

// Whether two ranges of nights share a night.
bool NightsOverlap(Date a_first, Date a_last, Date b_first, Date b_last);
// The night window: from defaults to today, to to from + 30; reversed or 400 days and more
// throws kErrScenarioWindowInvalid.
std::pair<Date, Date> Window(Date today, std::optional<Date> from, std::optional<Date> to);
// FNV-1a 64 of the bytes.
uint64_t SeedOf(std::string_view text);
std::vector<EvalItem> RealLayout(const Snapshot& s);
Snapshot WithFixed(const Snapshot& s, const std::vector<EvalItem>& entries);
// Throws a ValidationError ("items.allocation_id", "invalid") per unknown or repeated entry.
std::vector<EvalItem> DraftLayout(const Snapshot& s, const std::vector<LayoutItem>& draft);
geo::fit::Vessel VesselFit(const store::Vessel& v);
// The fit of the boat on the area for the night.
geo::fit::Result CheckFit(const LoadedArea& a, const SnapshotItem& it, Date night);
EvalResult Evaluate(const LoadedArea& a, const Snapshot& s, const std::vector<EvalItem>& entries);
// The clipped nights and whether they still form a range.
std::tuple<Date, Date, bool> Clip(Date first, Date last, Date from, Date to);
optimizer::Item OptItem(const SnapshotItem& it, Date from, Date to,
                        std::optional<geo::Placement> at, bool pinned);

class Service {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // ---- Storage contracts ----
  ContractView CreateContract(const Context& ctx, const Principal& p, std::string_view marina_id,
                              const ContractInput& in) const;
  ContractView GetContract(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view contract_id) const;
  ContractView UpdateContract(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view contract_id, int64_t expected_version,
                              const contract::StorageDetailsPatch& patch) const;

  // ---- Areas, plans and arrangement views ----
  std::vector<AreaSummary> ListAreas(const Context& ctx, const Principal& p,
                                     std::string_view marina_id) const;
  PlanView Plan(const Context& ctx, const Principal& p, std::string_view marina_id,
                std::string_view area_id, std::optional<Date> from, std::optional<Date> to) const;
  Snapshot AreaSnapshot(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view area_id, std::optional<Date> from,
                        std::optional<Date> to) const;
  AccessView Accessibility(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view area_id, std::optional<Date> date) const;
  ArrangeResult Arrange(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view area_id, const ArrangeInput& in) const;
  Evaluation EvaluateLayout(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view area_id, std::optional<Date> from,
                            std::optional<Date> to, const std::vector<LayoutItem>& items) const;

  // ---- Frame ----
  Time Now() const;
  Date Today(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const;
  LoadedArea LoadArea(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view area_id) const;
  Snapshot ReadSnapshot(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        const LoadedArea& a, Date from, Date to,
                        const std::vector<std::string>& further) const;
  // Runs the optimiser over the layout; maps its errors to this package's.
  optimizer::Result RunArrange(const Context& ctx, const LoadedArea& a, const Snapshot& s,
                               const std::vector<EvalItem>& entries, uint64_t seed,
                               int max_iter) const;
  void WriteAudit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const Principal* p, std::string_view action, std::string_view entity_type,
                  std::string_view entity_id, std::string diff) const;

 private:
  store::MarinaScope read(const Context& ctx, const Principal& p, std::string_view marina_id) const;
  store::MarinaScope manage(const Context& ctx, const Principal& p,
                            std::string_view marina_id) const;
  geo::fit::Rules fitRules(const Context& ctx, store::Runner& r,
                           const store::MarinaScope& scope) const;
  geo::Placement placeNew(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const LoadedArea& a, const ContractInput& in, const store::Vessel& v,
                          Date ends_on) const;
  ContractView contractView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            const Principal& p, std::string_view contract_id) const;
  AreaSummary summary(const LoadedArea& a, const Snapshot& s, Date ref) const;

  Deps d_;
};

std::unique_ptr<Service> NewService(Deps deps);

}  // namespace vorlo::storage
