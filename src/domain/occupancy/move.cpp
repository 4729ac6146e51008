// The move engine: one or more active allocations leave their place from a night onward and
// continue, as new allocations, on a target. All sources are detached before any is placed, so
// a swap or a re-layout can hand nights from one boat to another within one operation. The
// engine records what it did for the undo, applies the price prepared before the transaction,
// and writes the audit entries and the one "occupancy.moved" event.
#include <algorithm>
#include <chrono>

#include "base/json.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/allocation_views.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/move_run.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Added to the time of the operation in Finish, which stores the result as the undo's expiry and
// returns it as undo_until.
constexpr auto kUndoWindow = std::chrono::hours(24);

// The stored placement of an allocation as a target placement; a missing y or rotation is 0.
std::optional<geo::Placement> StoredPlacement(const store::Allocation& a) {
  // Only x decides whether there is a placement at all; a y or rotation without an x is ignored.
  if (!a.x_cm) return std::nullopt;
  return geo::Placement{*a.x_cm, a.y_cm.value_or(0),
                        static_cast<geo::Angle>(a.rotation_dd.value_or(0))};
}

// The sentinel lets callers recognise the kind of error, and the payload tells them which
// allocation and vessel of a larger operation failed. The reason is copied into the payload, not
// moved, because the message needs it again.
Error MovePlacementError(std::string reason, std::string allocation_id, std::string vessel_id) {
  PlacementError p;
  p.reason = reason;
  p.allocation_id = std::move(allocation_id);
  p.vessel_id = std::move(vessel_id);
  return Error(std::string(kErrPlacementInvalid.text()) + ": " + reason)
      .WithSentinel(kErrPlacementInvalid)
      .WithPayload(std::make_shared<PlacementError>(std::move(p)));
}

}  // namespace

// The pointer is kept without ownership, so the pricer must outlive its use here. Null switches
// pricing off and moves go through without a price.
void Service::SetMovePricer(const MovePricer* pricer) { pricer_ = pricer; }

// Not owned either. With null, RunMoves neither refuses partial moves of quoted allocations nor
// relinks quotes.
void Service::SetQuotePlacements(const QuotePlacements* quotes) { quotes_ = quotes; }

// Coordinates and rotation must match exactly, and a placement on one side only counts as a
// difference. On the same resource, x 500, y 0 against x 500, y 10 is therefore a real move.
bool Service::SameTarget(const store::Allocation& a, const Target& t) {
  if (a.resource_type != t.resource_type || a.resource_id != t.resource_id) return false;
  std::optional<geo::Placement> at = StoredPlacement(a);
  if (at.has_value() != t.placement.has_value()) return false;
  if (!at) return true;
  return at->x == t.placement->x && at->y == t.placement->y &&
         at->rotation == t.placement->rotation;
}

// Without a given night the move starts today or on the first night, whichever is later. For a
// stay of 1 to 10 June with today 4 June that is 4 June; an explicit 3 June is in_the_past and 11
// June is outside_allocation. A stay that has already ended fails the second check even with the
// default.
Date Service::FromNight(const store::Allocation& a, std::optional<Date> night, Date today) {
  Date from = night ? *night : std::max(a.first_night, today);
  if (from < today) throw auth::MakeValidationError("from_night", "in_the_past");
  if (from < a.first_night || from > a.last_night) {
    throw auth::MakeValidationError("from_night", "outside_allocation");
  }
  return from;
}

// Returns the texts sorted, so the input order is lost; empty strings are dropped.
std::vector<std::string> Service::Uniq(std::vector<std::string> texts) {
  texts.erase(std::remove(texts.begin(), texts.end(), std::string()), texts.end());
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// For callers that already hold a transaction. It checks no permission, passes no principal, so
// the audit names the system, and passes no price, so contract totals are left alone.
MoveResult Service::MoveTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           Time now, const MoveSpec& spec) const {
  return MoveLocked(ctx, tx, scope, now, spec, nullptr, std::nullopt);
}

MoveResult Service::MoveLocked(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, Time now, const MoveSpec& spec,
                               const auth::Principal* p,
                               const std::optional<MovePrice>& price) const {
  // The row is locked before anything is judged, so status, version and nights are checked on the
  // state that the rest of the transaction works with.
  store::Allocation src = store::LockAllocations(ctx, tx, scope, {spec.allocation_id}).at(0);
  if (src.status != "active") throw Error(kErrAllocationNotActive);
  if (src.version != spec.expected_version) throw Error(kErrVersionMismatch);
  // Place loads the vessel for its dimensions, so an allocation without one cannot be moved.
  if (src.vessel_id.empty()) throw MakePlacementError("placement_not_allowed", src.id);
  Date today = MarinaToday(ctx, tx, scope, now);
  Date from = FromNight(src, spec.from_night, today);
  std::optional<Date> to;
  if (spec.to_night) {
    if (*spec.to_night < from || *spec.to_night > src.last_night) {
      throw auth::MakeValidationError("to_night", "outside_allocation");
    }
    // A to_night equal to the last night is left unset, since a set value marks a partial move to
    // RunMoves. For a stay of 1 to 10 June, 10 June means a move to the end, while 7 June means
    // that 8 to 10 June go back home.
    if (*spec.to_night < src.last_night) to = spec.to_night;
  }
  if (SameTarget(src, spec.target)) throw auth::MakeValidationError("target", "unchanged");
  MoveRun run{tx, scope, store::UTC(now), spec.user_id, price, {}, {}, {}, {}, {}, {}};
  std::vector<MoveOp> ops{MoveOp{src, spec.target, from, to, spec.fit_override, ""}};
  // ops holds its own copy of the source, so src still has the original last night whatever Detach
  // does to that copy.
  Date event_to = to ? *to : src.last_night;
  RunMoves(ctx, run, ops);
  return Finish(ctx, run, p, "move", from, event_to);
}

// Runs in three passes: check the quotes, detach every source, place every target. The run must
// arrive with no undo entries, because the placing pass finds the entry of an operation by its
// index in ops.
void Service::RunMoves(const Context& ctx, MoveRun& run, std::vector<MoveOp>& ops) const {
  std::vector<bool> quoted(ops.size(), false);
  if (quotes_ != nullptr) {
    for (size_t i = 0; i < ops.size(); ++i) {
      const MoveOp& op = ops[i];
      if (quotes_->QuoteOfAllocation(ctx, run.tx, run.scope, op.src.id).empty()) continue;
      // A quote offers the whole stay on one place; it cannot follow half of it.
      if (op.from != op.src.first_night || op.to) {
        // Raised before any operation has been detached. A quoted stay of 1 to 10 June can only
        // move from 1 June and without an end night, so once its first night has passed it is
        // refused here too.
        throw auth::MakeValidationError("from_night", "quote_hold_partial");
      }
      quoted[i] = true;
    }
  }
  std::vector<std::vector<store::Release>> kept;
  for (MoveOp& op : ops) kept.push_back(Detach(ctx, run, op));
  for (size_t i = 0; i < ops.size(); ++i) {
    MoveOp& op = ops[i];
    // Read from the undo entry because Detach has already shortened op.src. After a move of 1 to
    // 10 June from 4 June, op.src ends on 3 June while the entry still says 10 June.
    Date former_last = run.undo.entries.at(i).last_night;
    Date last = op.to ? *op.to : former_last;
    store::Allocation moved = Place(ctx, run, op.src, op.target, op.from, last, op.src.id,
                                    op.fit_override, false, kept[i], op.vessel_ref);
    if (quoted[i]) quotes_->RelinkQuotePlacement(ctx, run.tx, run.scope, moved, op.src.id, run.now);
    // The nights after op.to return to the old place as a third allocation. Moving 4 to 7 June out
    // of 1 to 10 June leaves 1 to 3 on the source, 4 to 7 on the target and 8 to 10 back home. The
    // last one names the moved part as its predecessor, so the chain stays in the order of the
    // nights.
    if (op.to && *op.to < former_last) {
      Target home{op.src.resource_type, op.src.resource_id, StoredPlacement(op.src)};
      Place(ctx, run, op.src, home, op.to->AddDays(1), former_last, moved.id, std::nullopt, true,
            kept[i], op.vessel_ref);
    }
  }
}

// Takes the nights from op.from onward away from the source, changing op.src in place. It returns
// the affected releases with the ranges they had before, from which Place builds their successors.
std::vector<store::Release> Service::Detach(const Context& ctx, MoveRun& run, MoveOp& op) const {
  store::Allocation& src = op.src;
  // Records the state before any change. The final 0 is filled in with the new version after the
  // update below.
  run.undo.entries.push_back(
      UndoEntry{src.id, src.status, src.first_night, src.last_night, src.version, 0});
  store::DeleteAllocationRows(ctx, run.tx, run.scope, src, op.from, {});
  std::vector<store::Release> kept;
  for (store::Release& r : store::ActiveReleasesOf(ctx, run.tx, run.scope, {src.id})) {
    // A release that ends before the move starts concerns only nights the source keeps, so it is
    // neither changed nor copied.
    if (r.to_night < op.from) continue;
    run.undo.releases.push_back(UndoRelease{r.id, r.from_night, r.to_night, r.status, false});
    // The copy must be taken before the trimming below. With a release of 2 to 8 June and a move
    // from 5 June, the source's release shrinks to 2 to 4 June, but Place still sees 2 to 8 June.
    kept.push_back(r);
    if (r.from_night < op.from) {
      r.to_night = op.from.AddDays(-1);
    } else {
      r.status = "revoked";
      r.revoked_at = run.now;
    }
    store::UpdateRelease(ctx, run.tx, run.scope, r, r.version, run.now);
  }
  // With nights left before the move, the source stays active and just ends earlier. With none
  // left, it is superseded and keeps its old dates.
  if (op.from > src.first_night) {
    src.last_night = op.from.AddDays(-1);
  } else {
    src.status = "superseded";
  }
  store::UpdateAllocation(ctx, run.tx, run.scope, src, src.version, run.now);
  // Must follow UpdateAllocation, so that the undo entry holds the version as it stands after the
  // move.
  run.undo.entries.back().after_version = src.version;
  run.changed.push_back(src);
  run.from_res.push_back(src.resource_id);
  return kept;
}

// Creates one new allocation for the nights first to last and everything that hangs on it:
// occupancy rows, releases and undo records. RunMoves calls it for the moved nights with keep
// false and for the nights that return home with keep true.
store::Allocation Service::Place(const Context& ctx, MoveRun& run, const store::Allocation& src,
                                 const Target& target, Date first, Date last,
                                 const std::string& moved_from,
                                 const std::optional<FitOverride>& override_in, bool keep,
                                 const std::vector<store::Release>& releases,
                                 const std::string& vessel_ref) const {
  std::vector<engine::NightRange> released;
  for (const store::Release& r : releases) {
    // Cuts each release down to the nights being placed. A release of 2 to 8 June gives 5 to 7
    // June for a placement of 5 to 7 June and 8 June alone for one of 8 to 10 June; one that
    // misses the nights altogether ends up with from after to and is dropped.
    engine::NightRange n{std::max(r.from_night, first), std::min(r.to_night, last)};
    if (n.from <= n.to) released.push_back(n);
  }
  std::string key = target.resource_type + "/" + target.resource_id;
  // Resources are cached for the run, so several placements on the same one load it once.
  auto cached = run.reads.resources.find(key);
  if (cached == run.reads.resources.end()) {
    cached = run.reads.resources
                 .emplace(std::move(key), LoadResource(ctx, run.tx, run.scope,
                                                       target.resource_type, target.resource_id))
                 .first;
  }
  const Resource& res = cached->second;
  if (!res.active) throw MakePlacementError("placement_not_allowed", src.id);
  VesselInfo v = LoadVessel(ctx, run.tx, run.scope, src.vessel_id);
  std::optional<FitOverride> accepted;
  if (keep) {
    // Nights returning home go back to a place the vessel already held, so the fit is not judged
    // again and an override given earlier carries over.
    accepted = FitOverrideOf(src.fit_override);
  } else {
    // Loaded at the first placement that needs a fit check and then shared by the whole run.
    if (!run.reads.fit) run.reads.fit = LoadFitSettings(ctx, run.tx, run.scope, run.now);
    CheckFit(v, res, target.placement, last, override_in, run.reads.fit->rules, &accepted);
  }
  engine::AllocSpec spec;
  spec.resource_type = target.resource_type;
  spec.resource_id = target.resource_id;
  spec.placement = target.placement;
  spec.first = first;
  spec.last = last;
  spec.released = released;
  std::vector<store::OccRow> rows;
  try {
    rows = engine::Plan(res.area ? &*res.area : nullptr, v.layout.loa, v.layout.beam, spec);
  } catch (const Error& e) {
    // An error with a placement reason is rebuilt with the source allocation and vessel reference,
    // so that a run with several boats shows which one did not get its place. Other errors pass
    // through unchanged.
    std::string reason = PlacementReasonOf(e);
    if (reason.empty()) throw;
    throw MovePlacementError(reason, src.id, vessel_ref);
  }
  store::Allocation a;
  a.id = store::NewID();
  a.contract_line_id = src.contract_line_id;
  a.vessel_id = src.vessel_id;
  a.kind = src.kind;
  // The expiry is carried over, so moving an allocation does not extend it.
  a.expires_at = src.expires_at;
  a.resource_type = target.resource_type;
  a.resource_id = target.resource_id;
  // Taken from the target resource, not the source, since the two may lie on different maps.
  a.map_id = res.map_id;
  a.first_night = first;
  a.last_night = last;
  a.status = "active";
  a.moved_from_id = moved_from;
  a.created_by_user_id = run.user_id;
  a.version = 1;
  a.created_at = a.updated_at = run.now;
  if (accepted) a.fit_override = store::JSON(EncodeFitOverride(*accepted));
  if (target.placement) {
    a.x_cm = target.placement->x;
    a.y_cm = target.placement->y;
    a.rotation_dd = target.placement->rotation;
  }
  // Only overrides accepted in this run are queued for an audit entry; one carried home with keep
  // is not reported again.
  if (accepted && !keep) run.overrides.push_back(a.id);
  // The allocation goes in before its rows and release copies, which refer to it by id.
  store::InsertAllocation(ctx, run.tx, run.scope, a);
  InsertPlan(ctx, run.tx, run.scope, a, run.now, rows);
  MarkResold(ctx, run.tx, run.scope, run.now, a, rows, run.user_id);
  for (const engine::NightRange& n : released) {
    const store::Release* from = nullptr;
    for (const store::Release& r : releases) {
      // Looks for a release that covers the whole clipped range; if several do, the last one
      // supplies the contract, source and notes.
      if (r.from_night <= n.from && r.to_night >= n.to) from = &r;
    }
    if (from == nullptr) continue;  // cannot happen: every range was clipped from one of them
    store::Release copy;
    copy.id = store::NewID();
    copy.allocation_id = a.id;
    copy.contract_id = from->contract_id;
    copy.resource_type = a.resource_type;
    copy.resource_id = a.resource_id;
    copy.from_night = n.from;
    copy.to_night = n.to;
    copy.status = "active";
    copy.source = from->source;
    copy.notes = from->notes;
    copy.created_by_user_id = run.user_id;
    copy.created_at = copy.updated_at = run.now;
    store::InsertRelease(ctx, run.tx, run.scope, copy);
    // The final true marks a release made by this run, in contrast to those Detach changed, which
    // are recorded with false.
    run.undo.releases.push_back(UndoRelease{copy.id, n.from, n.to, "active", true});
  }
  run.created.push_back(a);
  run.undo.created.push_back(UndoCreated{a.id, first, last});
  return a;
}

// Needs the lists that RunMoves filled. The price, undo record, audit entries and event are all
// written through the run's transaction, so they stand or fall with the move.
MoveResult Service::Finish(const Context& ctx, MoveRun& run, const auth::Principal* p,
                           std::string_view operation, Date from, Date to) const {
  std::optional<PriceEffect> effect;
  if (run.price) {
    // A price without apply_tx changes nothing in the store but its effect is still reported. When
    // it is applied without undo data, the text "null" is recorded.
    if (run.price->apply_tx) {
      run.price->apply_tx(ctx, run.tx, run.scope, run.now);
      run.undo.price = run.price->undo.empty() ? std::string("null") : run.price->undo;
    }
    effect = run.price->effect;
  }
  store::MoveUndo u;
  u.id = store::NewID();
  u.user_id = run.user_id;
  u.operation = std::string(operation);
  // Encoded only here because the price step above still adds to run.undo.
  u.payload = store::JSON(EncodeUndoPayload(run.undo));
  u.expires_at = run.now + kUndoWindow;
  u.created_at = u.updated_at = run.now;
  store::InsertMoveUndo(ctx, run.tx, run.scope, u);

  std::vector<std::string> ids, resources, maps;
  for (const store::Allocation& a : run.created) {
    ids.push_back(a.id);
    resources.push_back(a.resource_id);
    maps.push_back(a.map_id);
  }
  // Changed sources contribute ids and maps but no resources: the places they left are already in
  // run.from_res and go out separately from the new ones.
  for (const store::Allocation& a : run.changed) {
    ids.push_back(a.id);
    maps.push_back(a.map_id);
  }
  std::vector<std::string> touched = Uniq(ids);
  // A principal-less caller (a job, another service's transaction) is the system.
  audit::Actor actor = auth::ActorOf(p);
  std::string action = "allocation." + std::string(operation);
  // Every entry lists all touched allocations: encoded once, not once per entry.
  json::Writer created;
  created.BeginArray();
  for (const std::string& id : touched) created.String(id);
  created.EndArray();
  // One entry per source. New allocations show up through the shared id list, not through entries
  // of their own under this action.
  for (const store::Allocation& a : run.changed) {
    json::Writer diff;
    diff.BeginObject()
        .Key("status").String(a.status)
        .Key("last_night").String(a.last_night.String())
        .Key("created").Raw(created.str())
        .Key("from_night").String(from.String());
    // These figures cover the whole operation, so with several sources each entry repeats the same
    // totals; adding them up across entries would count them more than once.
    if (effect) {
      diff.Key("price_delta_cents").Int(effect->delta_cents)
          .Key("old_total_cents").Int(effect->old_total_cents)
          .Key("new_total_cents").Int(effect->new_total_cents)
          .Key("repriced").Bool(effect->applied);
    }
    diff.EndObject();
    audit::Entry e;
    e.organization_id = run.scope.OrgID();
    e.marina_id = run.scope.ID();
    e.actor = actor;
    e.action = action;
    e.entity_type = "allocation";
    e.entity_id = a.id;
    e.diff = diff.Take();
    d_.audit->Write(ctx, run.tx, e);
  }
  // These entries name the new allocation, since that is the one carrying the override.
  for (const std::string& id : run.overrides) {
    audit::Entry e;
    e.organization_id = run.scope.OrgID();
    e.marina_id = run.scope.ID();
    e.actor = actor;
    e.action = "allocation.fit_override";
    e.entity_type = "allocation";
    e.entity_id = id;
    d_.audit->Write(ctx, run.tx, e);
  }
  event::OccupancyMovedData data;
  data.allocation_ids = touched;
  data.from_resource_ids = Uniq(run.from_res);
  data.resource_ids = Uniq(resources);
  data.map_ids = Uniq(maps);
  // Holds just the map of the first allocation created; map_ids covers the others and the maps
  // that were left.
  data.map_id = run.created.empty() ? "" : run.created.front().map_id;
  data.from = from;
  data.to = to;
  data.operation = std::string(operation);
  d_.outbox->Write(ctx, run.tx, run.scope, "occupancy.moved", data);

  // New allocations come first in the result, followed by the shortened or superseded sources.
  std::vector<store::Allocation> rows = run.created;
  rows.insert(rows.end(), run.changed.begin(), run.changed.end());
  MoveResult out;
  out.allocations = AllocationsOf(ctx, run.tx, run.scope, rows);
  out.undo_id = u.id;
  out.undo_until = u.expires_at;
  out.price_effect = effect;
  return out;
}

// Checks permissions, prices the move, and only then opens the transaction in which MoveLocked
// repeats the checks on the locked row.
MoveResult Service::Move(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                         const MoveInput& in) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  std::optional<FitOverride> override_rec;
  if (in.fit_override) {
    // Asking for an override needs its own permission, even if the vessel turns out to fit without
    // one.
    if (!p.Can(scope.OrgID(), scope.ID(), auth::Permission::kOccupancyOverrideFit)) {
      throw Error(kErrFitOverrideForbidden);
    }
    override_rec = FitOverride{p.user_id, p.kind == auth::kKindAPIKey ? p.api_key_id : "",
                               *in.fit_override, {}};
  }
  if (in.reprice && !p.Can(scope.OrgID(), scope.ID(), auth::Permission::kContractsWrite)) {
    throw Error(kErrRepriceForbidden);
  }
  // The price comes from an unlocked read, but LegOf and MoveLocked compare against the same
  // in.version. If the allocation changes in between, the move fails with a version mismatch and
  // the prepared price is not applied.
  std::optional<MovePrice> price = PriceMove(ctx, p, scope, in);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    MoveSpec spec;
    spec.allocation_id = in.allocation_id;
    spec.expected_version = in.version;
    spec.target = in.target;
    spec.from_night = in.from_night;
    spec.to_night = in.to_night;
    spec.fit_override = override_rec;
    spec.user_id = p.user_id;
    return MoveLocked(c, tx, scope, NowUTC(), spec, &p, price);
  });
}

}  // namespace vorlo::occupancy
