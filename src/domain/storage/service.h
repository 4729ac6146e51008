// The dry-storage service: boats kept ashore on the surface areas of yard and shed maps. It
// reads an area with the boats and obstacles of a window of nights (the snapshot), judges
// layouts (who can leave and arrive, overlaps, free floor), runs the optimiser on the real state
// or a draft without saving, and creates storage contracts at a free position. Reads need
// "storage.read", changes "storage.manage". Keeps no state after wiring; shared by every thread.
#pragma once

#include <chrono>
#include <functional>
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
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/inputs.h"
#include "domain/contract/records.h"
#include "domain/contract/storage.h"
#include "domain/occupancy/search.h"
#include "domain/optimizer/optimizer.h"
#include "domain/storage/errors.h"
#include "geo/area.h"
#include "geo/fit.h"
#include "store/allocations.h"
#include "store/db/db.h"
#include "store/scenarios.h"
#include "store/storage_movements.h"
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
struct MovePrice;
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


// ---- Scenarios ----

// One item of a scenario with the allocation it stands for as the current snapshot shows it.
struct ScenarioItemView {
  store::ScenarioItem item;
  std::optional<SnapshotItem> snapshot;  // none when the allocation is gone
  int64_t base_version = 0;              // the version seen when the item was loaded
  int64_t current_version = 0;           // 0 when the allocation is gone
};

// What every operation on one scenario answers.
struct ScenarioDetail {
  store::StorageScenario scenario;
  Indicators indicators;  // computed in this call, stale flag included
  std::vector<ScenarioItemView> items;
  std::vector<store::ScenarioMove> moves;
  std::vector<ItemIssue> issues;  // the evaluation's, then one "stale" per stale allocation
  std::vector<Access> access;
  std::optional<ArrangeResult> run;  // only from an optimiser run of this very call
};

struct ScenarioSummary {
  store::StorageScenario scenario;
  std::optional<Indicators> indicators;  // as stored at the last change
};

struct ScenarioInput {
  std::string area_id;
  std::string name;
  Date from;
  Date to;
};

struct ScenarioPatch {
  std::optional<std::string> name;
  std::optional<Date> from;
  std::optional<Date> to;
};

struct ScenarioFilter {
  std::string area_id;
  std::string status;
  std::string cursor;
  int64_t limit = 0;
};

struct ScenarioPage {
  std::vector<ScenarioSummary> items;
  std::string next_cursor;  // empty on the last page
};

struct TrayCandidate {
  store::Allocation allocation;
  std::string resource_code;
  std::optional<store::Vessel> vessel;
};

// One end of a position: a resource and, on a surface area, the placement.
struct MoveEnd {
  std::string resource_type;
  std::string resource_id;
  std::optional<geo::Placement> at;
};

struct PositionDiff {
  std::string allocation_id;
  std::string vessel_id;  // empty when the scenario's snapshot does not hold the allocation
  std::optional<MoveEnd> left;
  std::optional<MoveEnd> right;
};

struct Comparison {
  std::string scenario_id;
  std::string with;  // the other scenario's id, or "real"
  Date date;
  Indicators left;
  Indicators right;
  std::vector<PositionDiff> diffs;
};


// ---- Storage movements ----

struct MovementView {
  store::StorageMovement movement;
  std::optional<store::Vessel> vessel;
};

struct MovementFilter {
  std::optional<Date> date;  // none: the marina's today
  std::string area_id;
  std::string status;
};

struct MovementList {
  Date date;
  std::vector<MovementView> items;
  std::vector<Access> warnings;  // the exits of the day whose boat cannot leave
};

struct ApplyResult {
  store::StorageScenario scenario;
  std::vector<MovementView> movements;
  std::optional<occupancy::PriceEffect> price_effect;  // none when nothing was priced
};

struct ScenarioState;

// ---- The pure steps of the evaluation, exposed for their tests ----

// Whether two ascending cell lists share a cell; stops at the first shared one.
bool ShareCell(const std::vector<int64_t>& a, const std::vector<int64_t>& b);
// Whether two ranges of nights share a night.
bool NightsOverlap(Date a_first, Date a_last, Date b_first, Date b_last);
// The night window: from defaults to today, to to from + 30; refused as CheckWindow refuses.
std::pair<Date, Date> Window(Date today, std::optional<Date> from, std::optional<Date> to);
// A window of nights: both days set, the last not before the first, at most 400 nights (a
// span under 400 days); otherwise kErrScenarioWindowInvalid.
void CheckWindow(Date from, Date to);
// A scenario name: trimmed, 1 to 80 code points; else adds ("name", "invalid") to `v`.
std::string CheckName(auth::ValidationError& v, std::string_view name);
// FNV-1a 64 of the bytes.
uint64_t SeedOf(std::string_view text);
std::vector<EvalItem> RealLayout(const Snapshot& s);
Snapshot WithFixed(const Snapshot& s, const std::vector<EvalItem>& entries);
// A boat that stays where it stands, as an obstacle of its cells and nights.
Obstacle AsObstacle(const SnapshotItem& it);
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


  // ---- Scenarios ----
  ScenarioPage ListScenarios(const Context& ctx, const Principal& p, std::string_view marina_id,
                             const ScenarioFilter& f) const;
  ScenarioDetail CreateScenario(const Context& ctx, const Principal& p,
                                std::string_view marina_id, const ScenarioInput& in) const;
  ScenarioDetail GetScenario(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view scenario_id) const;
  // expected_version 0 accepts any version (here and below).
  ScenarioDetail UpdateScenario(const Context& ctx, const Principal& p,
                                std::string_view marina_id, std::string_view scenario_id,
                                int64_t expected_version, const ScenarioPatch& patch) const;
  void DiscardScenario(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view scenario_id, int64_t expected_version) const;
  ScenarioDetail SaveItems(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view scenario_id, int64_t expected_version,
                           const std::vector<LayoutItem>& items) const;
  ScenarioDetail AddTrayItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view scenario_id, int64_t expected_version,
                             std::string_view allocation_id) const;
  ScenarioDetail RemoveTrayItem(const Context& ctx, const Principal& p,
                                std::string_view marina_id, std::string_view scenario_id,
                                int64_t expected_version, std::string_view allocation_id) const;
  // Runs the optimiser outside any transaction, then saves its proposal as an edit under the
  // version read before the run.
  ScenarioDetail Optimize(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view scenario_id, int64_t expected_version,
                          std::optional<uint64_t> seed, int max_iter) const;
  // `with`: another scenario id, or "real" (also when empty).
  Comparison Compare(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view scenario_id, std::string_view with,
                     std::optional<Date> date) const;
  std::vector<TrayCandidate> TrayCandidates(const Context& ctx, const Principal& p,
                                            std::string_view marina_id,
                                            std::string_view scenario_id) const;
  // Re-validates the scenario on the current state and lays the area out anew in one
  // transaction, writing the planned moves as pending movements; ConflictsError when the
  // scenario no longer holds.
  ApplyResult Apply(const Context& ctx, const Principal& p, std::string_view marina_id,
                    std::string_view scenario_id, int64_t expected_version) const;

  // ---- Storage movements ----
  MovementList ListMovements(const Context& ctx, const Principal& p, std::string_view marina_id,
                             const MovementFilter& f) const;
  MovementView CompleteMovement(const Context& ctx, const Principal& p,
                                std::string_view marina_id, std::string_view movement_id,
                                int64_t expected_version) const;

  // The working state of a scenario read through `r`.
  ScenarioState LoadScenario(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                             const store::StorageScenario& row) const;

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
  using EditStep = std::function<void(const Context&, store::Tx&, const store::MarinaScope&,
                                       ScenarioState&)>;
  ScenarioDetail view(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      const ScenarioState& st) const;
  void refresh(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
               ScenarioState& st, Date today) const;
  ScenarioState draftTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                        std::string_view scenario_id, int64_t expected_version) const;
  ScenarioDetail mutate(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view scenario_id, int64_t expected_version,
                        const EditStep& step) const;
  ApplyResult applyTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                      const Principal& p, std::string_view scenario_id, int64_t expected_version,
                      int64_t priced_version, const std::optional<occupancy::MovePrice>& price) const;
  std::vector<MovementView> movementViews(const Context& ctx, store::Runner& r,
                                          const store::MarinaScope& scope,
                                          std::vector<store::StorageMovement> rows) const;

  Deps d_;
};

std::unique_ptr<Service> NewService(Deps deps);

}  // namespace vorlo::storage
