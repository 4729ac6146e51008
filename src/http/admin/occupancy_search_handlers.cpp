// The placement search and the placement check of the admin API. The search prices every
// solution through the price lists, one after the other; a pricing failure is reported on its
// solution and never fails the search.
#include "domain/pricelist/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/errormap.h"
#include "http/view/occupancy_moves.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// Turns placement searches, placement checks and compaction requests into calls on the occupancy
// service and its results into answer records. Each handler decodes the body, collects date errors
// in one ValidationError and calls the service only if none were found. A search then converts the
// solutions in the order the service gave them and has PriceSolution fill in a price or a pricing
// error. Errors thrown by the service are answered through respond::Error. The handlers use the
// occupancy pointer without testing it, so they depend on the null check made when the operations
// are registered.
constexpr int64_t kOneUnitMilli = 1000;

api::OccupancySolution SolutionOf(const occupancy::Solution& s) {
  api::OccupancySolution out;
  out.key = s.key;
  out.score = s.score;
  out.fit = view::FitResultOf(s.fit);
  for (const occupancy::SolutionSegment& seg : s.segments) {
    api::SolutionSegment x;
    x.resource_type = api::ResourceType(seg.resource_type);
    x.resource_id = seg.resource_id;
    x.code = seg.code;
    x.map_id = seg.map_id;
    // A segment without a placement leaves x_cm, y_cm and rotation_dd unset rather than zero, so a
    // real position at 0 can be told from no position.
    if (seg.placement) {
      x.x_cm = seg.placement->x;
      x.y_cm = seg.placement->y;
      x.rotation_dd = seg.placement->rotation;
    }
    x.first_night = seg.first.String();
    x.last_night = seg.last.String();
    out.segments.push_back(std::move(x));
  }
  if (s.requires_release) {
    out.requires_release = api::OccupancySolutionRequiresRelease{
        .allocation_id = s.requires_release->allocation_id,
        .contract_id = s.requires_release->contract_id};
  }
  return out;
}

api::PlacementCheck PlacementCheckOf(const occupancy::CheckResult& r) {
  api::PlacementCheck out;
  out.ok = r.ok;
  out.fit = view::FitResultOf(r.fit);
  // Empty strings are how the service says "none"; they are left out of the answer, so a client
  // can test whether the field is present.
  if (!r.placement_error.empty()) out.placement_error = r.placement_error;
  if (!r.closure_id.empty()) out.closure_id = r.closure_id;
  for (const occupancy::Conflict& c : r.conflicts) {
    api::ConflictDetail d;
    d.resource_type = api::ResourceType(c.resource_type);
    d.resource_id = c.resource_id;
    d.from = c.from.String();
    d.to = c.to.String();
    if (!c.cells.empty()) d.cells = c.cells;
    // The record takes a list, but a conflict names one allocation. Two conflicts on the same
    // resource therefore stay two entries with one id each; nothing is merged here.
    d.allocation_ids = {c.allocation_id};
    if (!c.vessel_id.empty()) d.vessel_id = c.vessel_id;
    out.conflicts.push_back(std::move(d));
  }
  if (r.price_effect) out.price_effect = view::PriceEffect(*r.price_effect);
  return out;
}

// The contract type a solution is priced as: transits, and contract searches without a term,
// as a transit; an unknown term as monthly.
std::string QuoteContractType(const api::OccupancySearchRequest& body) {
  // The purpose wins over a term that was sent: transit with the term "annual" still prices as
  // transit. Testing the term here also makes the dereference below valid.
  if (body.purpose.value() == "transit" || !body.term) return "transit";
  const std::string& term = body.term->value();
  if (term == "annual" || term == "seasonal") return term;
  return "monthly";
}

}  // namespace

// Quotes a solution once for the whole stay, on the resource of its first segment, and writes the
// outcome into out. With no price-list service or no segments, neither pricing nor pricing_error
// is set, so a client must expect both to be absent.
void Handler::PriceSolution(const Context& ctx, std::string_view marina_id,
                            api::OccupancySolution& out, const occupancy::Solution& s,
                            const api::OccupancySearchRequest& body,
                            const occupancy::SearchResult& result) const {
  if (price_lists == nullptr || s.segments.empty()) return;
  const occupancy::SolutionSegment& seg = s.segments.front();
  pricelist::QuoteRequest q;
  q.contract_type = QuoteContractType(body);
  q.arrival = seg.first;
  // Segments end on their last occupied night, while a quote wants the day of departure. A stay on
  // the nights of 16 and 17 June is quoted with arrival 16 and departure 18.
  q.departure = s.segments.back().last.AddDays(1);
  q.resource = pricelist::ResourceRef{seg.resource_type, seg.resource_id};
  q.customer_id = body.customer_id.value_or("");
  // Only an explicit "api" is quoted as such; an absent channel or any other value counts as the
  // desk.
  q.channel = body.channel && body.channel->value() == "api" ? "api" : "desk";
  if (body.services) {
    for (const api::ServiceRequest& r : *body.services) {
      // Quantities are in thousandths: 2500 means two and a half units, and a service sent without
      // a quantity counts as one unit, 1000.
      q.services.push_back({r.item_id, qty::Milli(r.qty_milli.value_or(kOneUnitMilli))});
    }
  }
  std::string vessel_id = body.vessel_id.value_or("");
  if (!vessel_id.empty()) {
    // A known vessel is quoted by its id. Otherwise the measurements come from the search result,
    // so the quote uses the vessel the search worked with.
    q.vessel_id = vessel_id;
  } else {
    q.vessel = pricing::Vessel{result.vessel.loa, result.vessel.beam, result.vessel.hull};
  }
  try {
    pricelist::QuoteResult r = price_lists->Quote(ctx, Caller(ctx), marina_id, std::move(q));
    out.pricing = api::PriceSummary{.deposit_cents = r.breakdown.deposit.value(),
                                    .engine_version = r.breakdown.engine_version,
                                    .price_list_id = r.resolved.price_list_id,
                                    .total_cents = r.breakdown.total.value()};
  } catch (const Error& e) {
    // A cancelled request says nothing about the price lists, so it is not recorded as a pricing
    // error on the solution.
    if (errors::Is(e, kErrCanceled)) return;
    std::optional<problem::Mapping> m = respond::MapError(e);
    // An error without a mapping still has to be visible on the solution, hence the fallback type.
    out.pricing_error = api::OccupancySolutionPricingError{.type = m ? m->type : "no_price"};
  }
}

void Handler::SearchOccupancy(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id) const {
  api::OccupancySearchRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  occupancy::SearchInput in;
  // Both dates are read before errs is looked at, so one answer can name both: "2025-02-30" and
  // "soon" give an error on arrival and another on departure.
  in.arrival = ReqDate(errs, "arrival", body.arrival);
  in.departure = ReqDate(errs, "departure", body.departure);
  in.purpose = body.purpose.value();
  in.vessel_id = body.vessel_id.value_or("");
  in.term = body.term ? body.term->value() : "";
  if (body.resource_types) {
    for (const api::ResourceType& t : *body.resource_types) in.resource_types.push_back(t.value());
  }
  in.consider_out = body.consider_out.value_or(false);
  in.max_segments = body.max_segments;
  // An absent limit becomes 0, so the service cannot tell it from a 0 that was sent; max_segments
  // above stays optional and keeps that difference.
  in.limit = body.limit.value_or(0);
  in.channel = body.channel ? body.channel->value() : "";
  if (body.prefs) {
    in.prefs.group_ids = body.prefs->group_ids.value_or(std::vector<std::string>{});
    in.prefs.structure_ids = body.prefs->structure_ids.value_or(std::vector<std::string>{});
    in.prefs.power_a = body.prefs->power_a;
    in.prefs.water = body.prefs->water.value_or(false);
  }
  // A vessel id takes precedence and measurements sent beside it are ignored. With neither,
  // in.vessel stays unset and the service has to refuse the search.
  if (body.vessel && in.vessel_id.empty()) {
    geo::fit::Vessel v;
    v.loa = body.vessel->loa_cm;
    v.beam = body.vessel->beam_cm;
    v.hull = body.vessel->hull_type.value_or("");
    v.draft = body.vessel->draft_cm;
    v.air_draft = body.vessel->air_draft_cm;
    in.vessel = v;
  }
  // Invalid is given the marina as well, because a caller from outside it must not be told which
  // fields were wrong.
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  occupancy::SearchResult result;
  try {
    result = occupancy->Search(ctx, Caller(ctx), marina_id, in);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  api::OccupancySearchResult out;
  out.considered = result.considered;
  for (const occupancy::Solution& s : result.solutions) {
    api::OccupancySolution x = SolutionOf(s);
    PriceSolution(ctx, marina_id, x, s, body, result);
    out.solutions.push_back(std::move(x));
  }
  WriteRecord(w, 200, out);
}

void Handler::CheckPlacement(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const {
  api::PlacementCheckRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  occupancy::CheckInput in;
  in.resource_type = body.target.resource_type.value();
  in.resource_id = body.target.resource_id;
  // x_cm alone decides whether a placement is checked. Sent as 0 without the others it gives the
  // placement 0, 0 with rotation 0; y_cm or rotation_dd without it are ignored.
  if (body.target.x_cm) {
    in.placement = geo::Placement{*body.target.x_cm, body.target.y_cm.value_or(0),
                                  static_cast<geo::Angle>(body.target.rotation_dd.value_or(0))};
  }
  auth::ValidationError errs;
  in.from = ReqDate(errs, "from_night", body.from_night);
  in.to = ReqDate(errs, "to_night", body.to_night);
  in.allocation_id = body.allocation_id.value_or("");
  in.vessel_id = body.vessel_id.value_or("");
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  try {
    // A placement that does not fit is still a 200 with ok false and its findings; only a thrown
    // error becomes an error answer.
    WriteRecord(w, 200, PlacementCheckOf(occupancy->Check(ctx, Caller(ctx), marina_id, in)));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::ProposeCompaction(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view area_id) const {
  api::CompactionRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  calendar::Date from = ReqDate(errs, "from", body.from);
  calendar::Date to = ReqDate(errs, "to", body.to);
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  try {
    occupancy::Compaction c =
        occupancy->ProposeCompaction(ctx, Caller(ctx), marina_id, area_id, from, to);
    api::CompactionProposal out;
    out.freed_cm = c.freed_cm;
    // Each placement is passed on as an allocation id and its x alone; the versions that go with
    // the proposal travel separately in base.
    for (const occupancy::engine::Proposal& p : c.placements) {
      out.placements.push_back({.allocation_id = p.allocation_id, .x_cm = p.x});
    }
    for (const occupancy::BaseVersion& b : c.base) {
      out.base.push_back({.allocation_id = b.allocation_id, .version = b.version});
    }
    WriteRecord(w, 200, out);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void AddOccupancySearchOperations(const Handler& h, OperationTable& ops) {
  // Without the service none of the three names enters the table.
  if (h.occupancy == nullptr) return;
  // The lambdas capture nothing and receive the handler with each call, so the table keeps no
  // reference to h.
  ops["searchOccupancy"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                              Request& req, const PathValues& p, const std::any&) {
    hh.SearchOccupancy(ctx, w, req, p.Get("marinaId"));
  };
  ops["checkPlacement"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any&) {
    hh.CheckPlacement(ctx, w, req, p.Get("marinaId"));
  };
  ops["proposeCompaction"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any&) {
    hh.ProposeCompaction(ctx, w, req, p.Get("marinaId"), p.Get("areaId"));
  };
}

}  // namespace vorlo::http::admin
