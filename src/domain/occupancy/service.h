// The occupancy ledger: allocations over inclusive ranges of nights, written as an allocation
// row and a night plan whose primary keys refuse double occupancy; blocks, releases for resale,
// closures of arrivals and the per-marina occupancy settings. Office operations authorise,
// then run one transaction with the change, its audit entry and its event; the `Tx` operations
// run inside the caller's transaction and leave authorisation, audit and events to it.
// Stateless; safe for concurrent use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/principal.h"
#include "domain/harbor/maps.h"
#include "domain/occupancy/day_view.h"
#include "domain/occupancy/engine/anomalies.h"
#include "domain/occupancy/engine/plan.h"
#include "domain/occupancy/resources.h"
#include "domain/occupancy/search.h"
#include "store/allocations.h"
#include "store/closures.h"
#include "store/db/db.h"
#include "store/occupancy_rows.h"
#include "store/occupancy_settings.h"
#include "store/releases.h"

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

// The per-marina tuning values; the defaults until the marina saves its own.
struct Settings {
  int64_t safety_clearance_cm = 30;
  int64_t waste_threshold_bp = 6000;
  int64_t draft_hold_days = 7;
  int64_t desk_hold_hours = 24;
  int64_t quote_validity_days = 7;
  int64_t max_segments = 1;
  int64_t absent_days_threshold = 7;
  int64_t arrival_grace_minutes = 120;
  std::string default_arrival_time = "14:00";
  std::string default_departure_time = "11:00";
  bool reprice_on_move = false;
  std::string release_policy = "with_consent";
  int64_t version = 1;
};

// Minutes after midnight of "HH:MM" (00:00..23:59), or -1.
int ParseMinutes(std::string_view text);

// The override a principal gives for a misfit.
struct FitOverride {
  std::string user_id;
  std::string api_key_id;
  std::string reason;
  std::vector<std::string> codes;
};

// The input of AllocateTx.
struct NewAllocation {
  std::string contract_line_id;
  std::string vessel_id;  // required but for blocks and vessel-less maintenance
  std::string kind;
  engine::AllocSpec spec;
  Time expires_at{};  // holds
  std::optional<FitOverride> fit_override;
  std::string block_reason;
  std::optional<geo::Vessel> block_size;  // the footprint a block reserves in an area
  std::string moved_from_id;
  std::string user_id;
  bool arrival = false;  // only then is the first night checked against closures
};

// An allocation as readers and the API see it.
struct AllocationView {
  store::Allocation row;
  std::string contract_id;
  std::string resource_code;
  std::vector<engine::NightRange> released;
};

// A block request.
struct BlockInput {
  std::string resource_type;
  std::string resource_id;
  std::optional<geo::Placement> placement;
  calendar::Date from;
  calendar::Date to;
  std::string reason;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
};

// A release as the API sees it.
struct ReleaseView {
  store::Release row;
  std::string resource_code;
  bool show_notes = false;
};

struct RevokeResult {
  ReleaseView release;
  int64_t restored_nights = 0;
  std::optional<ReleaseView> remaining;
};

struct ReleasePage {
  std::vector<ReleaseView> items;
  std::string next_cursor;
};

struct ClosureInput {
  std::string scope_type;
  std::string scope_id;
  std::string resource_type;
  calendar::Date from;
  calendar::Date to;
  std::string reason;
};

// The input of AllocateOwnerTx: a berth right's use of one berth.
struct OwnerAllocation {
  std::string berth_id;
  std::string vessel_id;  // empty: no vessel and no fit check
  calendar::Date first;
  calendar::Date last;
  std::optional<FitOverride> fit_override;
  std::string user_id;  // empty for the system
};

// --- Moves, swaps, area re-layouts and their undo: the records they exchange.

// Where an allocation goes; a placement only on a dynamic area.
struct Target {
  std::string resource_type;  // "berth", "dynamic_area" or "land_resource"
  std::string resource_id;
  std::optional<geo::Placement> placement;
};

// One contract-bound stretch of nights that changes resource.
struct MoveLeg {
  std::string allocation_id;
  std::string contract_line_id;
  std::string resource_type;  // where it lies now
  std::string resource_id;
  Target target;
  calendar::Date from;
  calendar::Date to;
};

// The pricer's answer for one operation. `apply_tx` is set only when the change is to be
// applied; it then runs once inside the operation's transaction, and `undo` (encoded JSON,
// opaque to the ledger) is what the undo hands back to the pricer.
struct MovePrice {
  std::optional<PriceEffect> effect;
  std::function<void(const Context&, store::Runner&, const store::MarinaScope&, Time)> apply_tx;
  std::string undo;
};

// Prices moves for the ledger; the contracts implement it. Called from request threads at once.
class MovePricer {
 public:
  virtual ~MovePricer() = default;
  // The effect of moving the legs, on committed data; writes nothing. No price means nothing
  // concerns a priced contract. `reprice`, when given, decides for every contract concerned.
  virtual std::optional<MovePrice> PriceMove(const Context& ctx, const auth::Principal& p,
                                             std::string_view marina_id,
                                             const std::vector<MoveLeg>& legs,
                                             std::optional<bool> reprice) const = 0;
  // Reverts, inside the caller's transaction, what the apply step that produced `undo` did.
  virtual void UndoMovePriceTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const auth::Principal& p,
                               Time now, std::string_view undo) const = 0;
};

// The quote placements that hold allocations for an open quote; the sales store implements it.
class QuotePlacements {
 public:
  virtual ~QuotePlacements() = default;
  // The quote whose placement holds the allocation; empty when none does.
  virtual std::string QuoteOfAllocation(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope,
                                        std::string_view allocation_id) const = 0;
  // Points the placement that holds `from_allocation_id` at `to`: its id, resource, position
  // and nights.
  virtual void RelinkQuotePlacement(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const store::Allocation& to,
                                    std::string_view from_allocation_id, Time now) const = 0;
};

// The quote placements of the sales store (quote_option_placements).
const QuotePlacements& StoredQuotePlacements();

// The input of MoveTx.
struct MoveSpec {
  std::string allocation_id;
  int64_t expected_version = 0;
  Target target;
  std::optional<calendar::Date> from_night;  // default: today, or the first night when later
  std::optional<calendar::Date> to_night;    // default: the last night
  std::optional<FitOverride> fit_override;   // filled with who asks and why
  std::string user_id;
};

// The office's move: as MoveSpec, with the override's reason and the reprice choice.
struct MoveInput {
  std::string allocation_id;
  int64_t version = 0;
  Target target;
  std::optional<calendar::Date> from_night;
  std::optional<calendar::Date> to_night;
  std::optional<std::string> fit_override;  // the reason; present asks for an override
  std::optional<bool> reprice;
};

// An allocation as the client last saw it: BaseVersion (search.h), which compaction proposals
// also carry.

struct SwapInput {
  BaseVersion a;
  BaseVersion b;
  std::optional<calendar::Date> from_night;
  std::optional<std::string> fit_override;  // the reason, for both allocations
};

// One position of an area re-layout.
struct LayoutOp {
  std::string allocation_id;
  geo::Placement placement;
  std::optional<FitOverride> fit_override;
};

// The office's re-layout of a dynamic area.
struct LayoutInput {
  std::string area_id;
  calendar::Date date;  // the day shown when the layout was made
  std::optional<calendar::Date> from_night;
  std::vector<BaseVersion> base;
  std::vector<LayoutOp> placements;
  std::map<std::string, std::string> fit_overrides;  // allocation id → reason
};

struct LayoutSpec {
  std::string area_id;
  calendar::Date date;
  std::optional<calendar::Date> from_night;
  std::vector<BaseVersion> base;
  std::vector<LayoutOp> ops;
  std::string user_id;
};

// What a move, swap or re-layout returns: the allocations it created, then those it changed.
struct MoveResult {
  std::vector<AllocationView> allocations;
  std::string undo_id;
  Time undo_until{};
  std::optional<PriceEffect> price_effect;
};

// One allocation of a map over a range of nights, with the cells it takes on a dynamic area.
struct MapAllocation {
  AllocationView allocation;
  bool linear = false;
  std::vector<int64_t> cells;  // dynamic areas only, ascending
  std::optional<VesselBrief> vessel;
  std::optional<ContractBrief> contract;
};

struct MapOccupancy {
  calendar::Date from;
  calendar::Date to;
  std::vector<MapAllocation> allocations;
};

// One allocation with its contract, every release it had and the allocations it was moved
// from, nearest first.
struct AllocationDetail {
  AllocationView allocation;
  std::optional<ContractBrief> contract;
  std::vector<ReleaseView> releases;
  std::vector<std::string> moved_from_ids;
};

// What the berth sensors say about the resources of one map on one day, for its anomalies.
struct SensorFacts {
  std::map<std::string, engine::SensorFact> by_resource;
  int64_t unexpected_after_minutes = 0;
};

// The source of the sensor facts of the day view; the wiring installs at most one.
class SensorReader {
 public:
  virtual ~SensorReader() = default;
  virtual SensorFacts Facts(const Context& ctx, store::Runner& runner,
                            const store::MarinaScope& scope, std::string_view map_id,
                            calendar::Date day, Time now) const = 0;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
};

class Service {
 public:
  explicit Service(Deps deps);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Installs the reader of the day views' sensor facts; set once by the wiring before the
  // service serves. Without one the day views carry no sensor anomaly.
  void SetSensorReader(const SensorReader* reader) { sensor_reader_ = reader; }

  // Permission map.view; the stored settings or the defaults (version 1), writing nothing.
  Settings GetSettings(const Context& ctx, const auth::Principal& p, std::string_view marina_id);
  // Permission harbor.configure; replaces the twelve values under `expected_version`.
  Settings UpdateSettings(const Context& ctx, const auth::Principal& p,
                          std::string_view marina_id, int64_t expected_version,
                          const Settings& s);

  // Permission map.view; closures overlapping the range (zero dates leave a side open).
  std::vector<store::Closure> ListClosures(const Context& ctx, const auth::Principal& p,
                                           std::string_view marina_id, calendar::Date from,
                                           calendar::Date to);
  // Permission harbor.configure.
  store::Closure CreateClosure(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, ClosureInput in);
  // Permission harbor.configure.
  void DeleteClosure(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                     std::string_view closure_id, int64_t expected_version);

  // Permission occupancy.move.
  AllocationView CreateBlock(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, BlockInput in);
  // Permission occupancy.move.
  void DeleteBlock(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                   std::string_view allocation_id, int64_t expected_version);

  // Permission occupancy.move.
  ReleaseView CreateRelease(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view allocation_id,
                            calendar::Date from, calendar::Date to, std::string_view source,
                            std::string_view notes);
  // Permission occupancy.move. Without dates the nights from today (or the release's first
  // night when later) through its last night are revoked.
  RevokeResult RevokeRelease(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, std::string_view release_id,
                             int64_t expected_version, std::optional<calendar::Date> from,
                             std::optional<calendar::Date> to);
  // Permission contracts.read; notes only for customers.read.
  ReleasePage ListReleases(const Context& ctx, const auth::Principal& p,
                           std::string_view marina_id, std::string_view cursor, int64_t limit,
                           calendar::Date from, calendar::Date to, std::string_view resource_id,
                           std::string_view status);

  // Allocates inside the caller's transaction; on any error the caller rolls back.
  store::Allocation AllocateTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, Time now, NewAllocation in) const;
  // Ends the allocation with `status` and frees all its nights.
  void CancelTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                store::Allocation& a, std::string_view status, Time now) const;
  // Shortens the allocation to end the night before `night` (cancelled when nothing remains).
  void TruncateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  store::Allocation& a, calendar::Date night, Time now) const;

  // --- Allocation changes, owner nights and the map-edit guard. Each `Tx` operation runs in
  // the caller's transaction, checks no permission and writes no audit entry or event (but
  // for resale records); on any error the caller rolls back.

  // Converts the allocations (locked in ascending id order) to `kind` with `expires_at` (zero
  // for none). kErrHoldExpired for an expired or lapsed hold, kErrAllocationNotActive for
  // another status; a hold needs an expiry ("expires_at" / "required"). A hold that becomes
  // firm records the resale of released nights it covers.
  void ConvertTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                 Time now, std::vector<std::string> ids, std::string_view kind,
                 Time expires_at) const;
  // Gives up the nights from `from` on: the allocation ends the night before, or is cancelled
  // when nothing would remain; its releases are clipped or revoked.
  void TruncateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view allocation_id, calendar::Date from) const;
  // Ends the active allocation with `status` ("cancelled", "expired", "superseded"), freeing
  // every night; its releases are left as they are.
  void CancelTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                std::string_view allocation_id, std::string_view status) const;
  // Moves the allocation's range to first..last: nights outside are freed, added nights planned
  // (a ConflictError when taken) and resales recorded. Refuses an overlap with its own contract
  // line or move chain and a break of the chain's order.
  void ResizeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope, Time now,
                std::string_view allocation_id, calendar::Date first,
                calendar::Date last) const;
  // Expires up to 500 lapsed holds of the marina (smallest ids first) and frees their nights.
  std::vector<store::Allocation> ExpireHoldsTx(const Context& ctx, store::Runner& tx,
                                               const store::MarinaScope& scope, Time now) const;
  // A berth right's nights on one berth: no closure check, a fit check only with a vessel.
  store::Allocation AllocateOwnerTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, Time now,
                                    const OwnerAllocation& in) const;
  // Frees the owner allocation's nights from..to; the nights after `to` go to a new owner
  // allocation, which is returned.
  std::optional<store::Allocation> RemoveOwnerNightsTx(const Context& ctx, store::Runner& tx,
                                                       const store::MarinaScope& scope, Time now,
                                                       std::string_view allocation_id,
                                                       calendar::Date from,
                                                       calendar::Date to) const;
  // The guard the harbour asks before a map save removes or reshapes elements; valid while
  // the service lives.
  const harbor::OccupancyGuard& Guard() const;

  // The `AllocSpec` a stored allocation amounts to: its resource, placement, nights and, as
  // left-out ranges, its active releases among `releases`.
  static engine::AllocSpec SpecOf(const store::Allocation& a,
                                  const std::vector<store::Release>& releases);
  // The cells a dynamic-area allocation covers (the vessel's current footprint, or the stored
  // rows' cells without a vessel); empty for other resources.
  std::vector<int64_t> CellsOf(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const store::Allocation& a) const;

  // The marina's settings or the defaults, inside the caller's runner.
  static Settings LoadSettings(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope, Time now);

  // --- Search and check: read-only, each in one read transaction.

  // Permission transits.desk, and contracts.write for a contract search (checked before the
  // request is validated).
  SearchResult Search(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                      SearchInput in) const;
  // The common search, without permission checks or validation; `in` needs a vessel id or
  // measurements.
  SearchResult SearchIn(const Context& ctx, const store::MarinaScope& scope,
                        const SearchInput& in) const;
  // The search of the public booking for a stay sold on `in.channel` "online" or "external"
  // (any other channel is the caller's mistake: a plain error). An empty purpose is "transit",
  // the only one allowed; the purpose, the nights (at most 400) and the vessel are validated
  // together. Offers berths and dynamic areas sellable online outside full quota groups, never
  // a place whose holder is away and never a split stay. One read transaction.
  SearchResult SearchScoped(const Context& ctx, const store::MarinaScope& scope,
                            SearchInput in) const;

  // --- Online and external quotas (quota.cpp). Each runs in the caller's transaction and
  // checks no permission; on any error the caller rolls back, taking back every unit this call
  // took. Called by the contracts and the online booking when they create, change or cancel a
  // stay sold on those channels.

  // Takes one unit of every quota group of the resource for each night first..last of the
  // contract's stay. Nothing on a channel other than "online" or "external", or with last
  // before first. kErrOnlineQuotaExhausted on the first full night; a second claim of the same
  // contract, group and night fails with the store's unique violation (give back first);
  // "store: not found" for a malformed contract id, before any statement.
  void ClaimQuotaTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    std::string_view contract_id, std::string_view resource_type,
                    std::string_view resource_id, calendar::Date first, calendar::Date last,
                    std::string_view channel) const;
  // Gives back the contract's units of the nights from `from` on, or all without it.
  void ReleaseQuotaTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      std::string_view contract_id,
                      std::optional<calendar::Date> from = std::nullopt) const;
  // Gives back the contract's units of the nights before `night`; those from it on remain.
  void ReleaseQuotaNightsTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, std::string_view contract_id,
                            calendar::Date night) const;
  // Up to five placements for the vessel over first..last (inclusive); empty on any refusal
  // or failure, so the caller keeps the error it already has.
  std::vector<Solution> Alternatives(const Context& ctx, const auth::Principal& p,
                                     std::string_view marina_id, std::string_view vessel_id,
                                     calendar::Date first, calendar::Date last) const;
  // Permission map.view; every finding about the target is part of the result.
  CheckResult Check(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                    const CheckInput& in) const;
  // Permission occupancy.move; how the vessels of a linear area over first..last could lie
  // closer to its start. Writes nothing.
  Compaction ProposeCompaction(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, std::string_view area_id,
                               calendar::Date first, calendar::Date last) const;

  // --- Views of a map and an allocation: permission map.view, one read transaction each.

  // Every resource of the map on the date (today in the marina's zone when absent); customer
  // names only for customers.read. The number of statements does not grow with the map.
  DayView GetDay(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                 std::string_view map_id, std::optional<calendar::Date> date) const;
  // The day view inside the caller's runner, for `map` on `day` at `now`, with the sensor
  // facts of `sensors` when given.
  static DayView BuildDay(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope, const store::Map& map,
                          calendar::Date day, Time now, const calendar::Location& loc,
                          bool names, const SensorReader* sensors = nullptr);
  // The allocations of the map meeting from..to (today and 30 days on by default; at most 400
  // nights), of the listed resources when a list is given.
  MapOccupancy GetMapOccupancy(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, std::string_view map_id,
                               std::optional<calendar::Date> from,
                               std::optional<calendar::Date> to,
                               const std::optional<std::vector<std::string>>& resource_ids) const;
  // The allocation with its contract, releases (notes only for customers.read) and the chain
  // of up to 50 allocations it was moved from.
  AllocationDetail GetAllocation(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id,
                                 std::string_view allocation_id) const;

 private:
  // --- Shared steps of the allocation changes.
  store::Allocation LockActive(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, std::string_view id) const;
  // The resource and footprint to re-plan `a` with.
  struct SpecInputs {
    Resource resource;
    geo::Vessel footprint;
  };
  SpecInputs SpecInputsOf(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const store::Allocation& a) const;
  void MarkResold(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  Time now, const store::Allocation& a, const std::vector<store::OccRow>& rows,
                  std::string_view user_id) const;
  void TruncateLocked(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      store::Allocation& a, Time now, calendar::Date from) const;
  void CancelLocked(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    Time now, store::Allocation& a, std::string_view status) const;
  static void ClipReleases(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, Time now,
                           std::string_view allocation_id, calendar::Date first,
                           calendar::Date last);
  static void CheckChainOrder(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const store::Allocation& a,
                              calendar::Date first, calendar::Date last);
  Time NowUTC() const;
  // The revocation's transaction; `vessel_id` receives the holder's vessel once it is known.
  RevokeResult RevokeReleaseTx(const Context& ctx, const store::MarinaScope& scope,
                               std::string_view release_id, int64_t expected_version,
                               std::optional<calendar::Date> from_in,
                               std::optional<calendar::Date> to_in, bool show_notes,
                               const auth::Principal& p, std::string& vessel_id);
  std::unique_ptr<harbor::OccupancyGuard> guard_;

  // The calendar day of `now` in the marina's time zone.
  calendar::Date Today(const Context& ctx, store::Runner& runner,
                       const store::MarinaScope& scope, Time now) const;
  void InsertPlan(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const store::Allocation& a, Time now,
                  const std::vector<store::OccRow>& rows) const;
  std::vector<store::OccRow> PlanOf(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const store::Allocation& a,
                                    calendar::Date first, calendar::Date last) const;

  Deps d_;
  const SensorReader* sensor_reader_ = nullptr;

  // --- Moves, swaps, area re-layouts and their undo (move.cpp, swap.cpp, layout.cpp,
  // undo.cpp, move_pricing.cpp). Each office operation runs in one transaction that writes the
  // change, an undo record valid 24 hours, audit entries and one "occupancy.moved" event.
 public:
  // Set once by the wiring before requests are served; none leaves moves unpriced.
  void SetMovePricer(const MovePricer* pricer);
  // Set once by the wiring; by default no allocation is held by a quote.
  void SetQuotePlacements(const QuotePlacements* quotes);

  // Permission occupancy.move (occupancy.override_fit for an override, contracts.write for a
  // reprice choice). Moves the allocation from a night onward, or for an interval.
  MoveResult Move(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                  const MoveInput& in);
  // Permission occupancy.move; exchanges the places of two allocations from a common night.
  MoveResult Swap(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                  const SwapInput& in);
  // Permission occupancy.move; places every boat of the area anew, all or none.
  MoveResult SaveLayout(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                        const LayoutInput& in);
  // Permission occupancy.move; takes back the operation of the undo record. The allocations it
  // had created (now superseded) come first, then those it restored.
  std::vector<AllocationView> Undo(const Context& ctx, const auth::Principal& p,
                                   std::string_view marina_id, std::string_view undo_id);

  // A single move inside the caller's transaction, unpriced, recorded as the system's.
  MoveResult MoveTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    Time now, const MoveSpec& spec) const;
  // The price of a layout, outside any transaction.
  std::optional<MovePrice> PriceLayout(const Context& ctx, const auth::Principal& p,
                                       const store::MarinaScope& scope,
                                       const LayoutSpec& spec) const;
  // A layout inside the caller's transaction with a price from PriceLayout.
  MoveResult LayoutPricedTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, Time now, const LayoutSpec& spec,
                            const auth::Principal& p, const std::optional<MovePrice>& price) const;
  // A layout inside the caller's transaction, unpriced, recorded as the system's.
  MoveResult LayoutTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      Time now, const LayoutSpec& spec) const;

  // The same resource and the same placement (both absent, or equal x, y and rotation).
  static bool SameTarget(const store::Allocation& a, const Target& t);
  // The first night of a move: the given one, else the later of the first night and today;
  // refused before today ("from_night" in_the_past) or outside the allocation.
  static calendar::Date FromNight(const store::Allocation& a,
                                  std::optional<calendar::Date> night, calendar::Date today);
  // Non-empty texts, sorted and distinct.
  static std::vector<std::string> Uniq(std::vector<std::string> texts);
  // The priced leg of moving `a` from `from`, or none (no contract line, not active, another
  // version, same resource, or no night to move).
  static std::optional<MoveLeg> LegOf(const store::Allocation& a, int64_t version,
                                      const Target& target, std::optional<calendar::Date> to,
                                      calendar::Date from);
  // The pricer's answer for the legs; none without a pricer or legs.
  std::optional<MovePrice> PriceLegs(const Context& ctx, const auth::Principal& p,
                                     std::string_view marina_id, const std::vector<MoveLeg>& legs,
                                     std::optional<bool> reprice) const;

 private:
  struct MoveOp;
  struct MoveRun;
  MoveResult MoveLocked(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        Time now, const MoveSpec& spec, const auth::Principal* p,
                        const std::optional<MovePrice>& price) const;
  MoveResult LayoutWith(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        Time now, const LayoutSpec& spec, const auth::Principal* p,
                        const std::optional<MovePrice>& price) const;
  void RunMoves(const Context& ctx, MoveRun& run, std::vector<MoveOp>& ops) const;
  std::vector<store::Release> Detach(const Context& ctx, MoveRun& run, MoveOp& op) const;
  store::Allocation Place(const Context& ctx, MoveRun& run, const store::Allocation& src,
                          const Target& target, calendar::Date first, calendar::Date last,
                          const std::string& moved_from,
                          const std::optional<FitOverride>& override_in, bool keep,
                          const std::vector<store::Release>& releases,
                          const std::string& vessel_ref) const;
  MoveResult Finish(const Context& ctx, MoveRun& run, const auth::Principal* p,
                    std::string_view operation, calendar::Date from, calendar::Date to) const;
  void Replan(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope, Time now,
              const store::Allocation& a) const;
  std::optional<MovePrice> PriceMove(const Context& ctx, const auth::Principal& p,
                                     const store::MarinaScope& scope, const MoveInput& in) const;
  std::optional<MovePrice> PriceSwap(const Context& ctx, const auth::Principal& p,
                                     const store::MarinaScope& scope, const SwapInput& in) const;
  const MovePricer* pricer_ = nullptr;
  const QuotePlacements* quotes_ = nullptr;  // none: no allocation is held by a quote
};

// Every finding of the night plans of the marina against its allocations: rows of inactive
// allocations, active allocations whose rows differ from their plan, rows outside their
// allocation's range or on released nights. A pure reader.
std::vector<store::Violation> CheckPlans(const Context& ctx, store::Runner& runner,
                                         const std::string& marina_id, Time now);

}  // namespace vorlo::occupancy
