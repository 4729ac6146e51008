// The move operations of the admin API: a move, a swap, the re-layout of a dynamic area and
// the undo of any of them. The versions of the allocations travel in the bodies; the ledger
// authorises and runs each in one transaction. Malformed dates are collected and answered at
// once, after the caller's access to the marina has been confirmed.
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/occupancy.h"
#include "http/view/occupancy_moves.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// Strips spaces, tabs and line breaks from both ends and keeps those inside: "  storm damage \n"
// becomes "storm damage". A blank string comes back empty, since the first loop has already moved
// b up to e.
std::string TrimReason(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  // The e > b test comes first, so s[e - 1] is not read once nothing is left.
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) {
    --e;
  }
  return std::string(s.substr(b, e - b));
}

// The target of a move: a placement only when x is given; y and the rotation default to 0.
occupancy::Target TargetOf(const api::PlacementInput& in) {
  // With x 500 alone the placement is (500, 0) at rotation 0. Without x the placement stays unset,
  // and a y or rotation sent by itself has no effect.
  occupancy::Target t;
  t.resource_type = in.resource_type.value();
  t.resource_id = in.resource_id;
  if (in.x_cm) {
    t.placement = geo::Placement{*in.x_cm, in.y_cm.value_or(0),
                                 static_cast<geo::Angle>(in.rotation_dd.value_or(0))};
  }
  return t;
}

// Keeps "no override" apart from "override with a blank reason": the first gives nullopt, the
// second an empty string, so the service can tell them apart.
std::optional<std::string> ReasonOf(const std::optional<api::FitOverrideInput>& in) {
  if (!in) return std::nullopt;
  return TrimReason(in->reason);
}

}  // namespace

// Turns the body into the ledger's input, then runs the move. Both dates are parsed before the
// errors are looked at, so two bad dates come back in one answer. The record is written after Move
// returns, so a throw from it leaves no 200 behind.
void Handler::MoveAllocation(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const {
  api::MoveRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  occupancy::MoveInput in;
  in.allocation_id = body.allocation_id;
  in.version = body.version;
  in.target = TargetOf(body.target);
  auth::ValidationError errs;
  in.from_night = ParseDate(errs, "from_night", body.from_night);
  in.to_night = ParseDate(errs, "to_night", body.to_night);
  in.fit_override = ReasonOf(body.fit_override);
  in.reprice = body.reprice;
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    occupancy::MoveResult r = occupancy->Move(ctx, Caller(ctx), marina_id, in);
    WriteRecord(w, 200, view::MoveResult(r));
  });
}

// Each side carries its own allocation id and version, because a swap changes two allocations that
// may have been edited separately. There is a from_night but no to_night in this input.
void Handler::SwapAllocations(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id) const {
  api::SwapRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  occupancy::SwapInput in;
  in.a = {body.a.allocation_id, body.a.version};
  in.b = {body.b.allocation_id, body.b.version};
  auth::ValidationError errs;
  in.from_night = ParseDate(errs, "from_night", body.from_night);
  in.fit_override = ReasonOf(body.fit_override);
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    occupancy::MoveResult r = occupancy->Swap(ctx, Caller(ctx), marina_id, in);
    WriteRecord(w, 200, view::MoveResult(r));
  });
}

// Gathers a whole area layout into one call. The date goes through ReqDate, from_night through
// ParseDate, and both report into the same errors.
void Handler::SaveAreaLayout(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view area_id) const {
  api::AreaLayoutSave body;
  if (!DecodeBody(w, ctx, req, body)) return;
  occupancy::LayoutInput in;
  in.area_id = std::string(area_id);
  auth::ValidationError errs;
  in.date = ReqDate(errs, "date", body.date);
  in.from_night = ParseDate(errs, "from_night", body.from_night);
  // The versions the caller started from form a list of their own, apart from the placements, so
  // an allocation can be listed here without being placed anew.
  for (const api::BaseVersion& b : body.base) in.base.push_back({b.allocation_id, b.version});
  for (const api::LayoutPlacement& p : body.placements) {
    in.placements.push_back(occupancy::LayoutOp{
        p.allocation_id,
        geo::Placement{p.x_cm, p.y_cm.value_or(0),
                       static_cast<geo::Angle>(p.rotation_dd.value_or(0))},
        std::nullopt});
  }
  if (body.fit_overrides) {
    // A later entry for the same allocation replaces an earlier one.
    for (const api::LayoutFitOverride& f : *body.fit_overrides) {
      in.fit_overrides[f.allocation_id] = TrimReason(f.reason);
    }
  }
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    occupancy::MoveResult r = occupancy->SaveLayout(ctx, Caller(ctx), marina_id, in);
    WriteRecord(w, 200, view::MoveResult(r));
  });
}

// Needs no body: the path's undo id says what to reverse. It answers with the list of allocations
// Undo returns, where the other three operations answer with a move result.
void Handler::UndoMove(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view undo_id) const {
  Answer(ctx, w, req, [&] {
    auto views = occupancy->Undo(ctx, Caller(ctx), marina_id, undo_id);
    WriteRecord(w, 200, api::AllocationList{.allocations = view::Allocations(views)});
  });
}

// Registers the four operations under their ids, which map to the methods above. The lambdas
// capture nothing and use the handler passed at call time, so the table keeps no reference to the
// one given here.
void AddOccupancyMoveOperations(const Handler& handler, OperationTable& ops) {
  // Without an occupancy service the operations stay out of the table, because the methods call
  // through this pointer without checking it. A handler passed in at call time must have it set as
  // well.
  if (handler.occupancy == nullptr) return;
  ops["moveAllocation"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any&) {
    h.MoveAllocation(ctx, w, req, p.Get("marinaId"));
  };
  ops["swapAllocations"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                              Request& req, const PathValues& p, const std::any&) {
    h.SwapAllocations(ctx, w, req, p.Get("marinaId"));
  };
  ops["saveAreaLayout"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any&) {
    h.SaveAreaLayout(ctx, w, req, p.Get("marinaId"), p.Get("areaId"));
  };
  ops["undoMove"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       const PathValues& p, const std::any&) {
    h.UndoMove(ctx, w, req, p.Get("marinaId"), p.Get("undoId"));
  };
}

}  // namespace vorlo::http::admin
