// The charter operations of the admin API: fleets (list, creation, read, update with If-Match),
// charter contracts and the rotation of fleet vessels over a contract's lines. The contract
// service holds every rule; these handlers convert and forward.
#include "domain/contract/service.h"
#include "http/admin/contract_handlers.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/sales.h"

namespace vorlo::http::admin {

namespace {

using server::Request;
using server::ResponseWriter;

// The ETag of the fleet's version, then the fleet.
void WriteFleet(ResponseWriter& w, const contract::Fleet& f, int status) {
  WriteVersioned(w, status, f.row.version, view::CharterFleet(f));
}

// The charter request; a malformed date turns `dates.ok` false. A placement's nights are left
// to the service, which spans every placement over the whole stay.
contract::CharterInput CharterIn(CtrDates& dates, const api::CharterCreate& body) {
  // The conversion never stops early: a date that fails to parse is replaced by a default Date and
  // a missing text by an empty string. The result is therefore only fit for the service once the
  // caller has seen `dates.ok` still true after the whole body was converted.
  contract::CharterInput in;
  in.fleet_id = body.fleet_id.value_or("");
  in.starts_on = dates.Parse(body.starts_on.value_or(""), "starts_on").value_or(calendar::Date());
  in.ends_on = dates.Parse(body.ends_on.value_or(""), "ends_on").value_or(calendar::Date());
  if (body.placements) {
    for (const api::CharterPlacementInput& pl : *body.placements) {
      contract::CharterPlacementInput out;
      // A placement sent without a target still goes to the service, with the target as
      // CharterPlacementInput initialises it.
      if (pl.target) {
        out.target.resource_type = EnumText(pl.target->resource_type);
        out.target.resource_id = pl.target->resource_id.value_or("");
        // The numbers are copied without scaling, so the service's x and y are in the unit of x_cm
        // and y_cm; an x_cm of 250 arrives as x = 250.
        out.target.x = pl.target->x_cm;
        out.target.y = pl.target->y_cm;
        out.target.rotation_dd = pl.target->rotation_dd;
      }
      out.vessel_id = pl.vessel_id.value_or("");
      in.placements.push_back(std::move(out));
    }
  }
  in.pricing_mode = EnumText(body.pricing_mode);
  in.flat_cents = body.flat_cents;
  in.flat_reason = body.flat_reason.value_or("");
  // An omitted weekday and an explicit 0 look the same to the service.
  in.changeover_weekday = body.changeover_weekday.value_or(0);
  if (body.out_nights) {
    for (const api::OutNightInput& n : *body.out_nights) {
      // These dates go through the same `dates` as the stay, so one malformed out-night rejects
      // the request just as a malformed starts_on does.
      in.out_nights.push_back(
          {dates.Parse(n.from.value_or(""), "from").value_or(calendar::Date()),
           dates.Parse(n.to.value_or(""), "to").value_or(calendar::Date()), n.berth_id.value_or("")});
    }
  }
  if (body.services) {
    for (const api::ServiceInput& s : *body.services) {
      // The quantity counts thousandths: an omitted one becomes 1000, a single whole unit, and two
      // and a half units are sent as 2500. An explicit 0 is not replaced and goes on as 0.
      in.services.push_back({s.item_id.value_or(""), s.qty_milli.value_or(1000)});
    }
  }
  in.policy = CtrPolicyIn(body.policy);
  in.activate = body.activate.value_or(false);
  // The override is set only when the client sent the object, so its mere presence reaches the
  // service, along with whatever reason it held.
  if (body.fit_override) in.fit_override = contract::FitOverrideInput{body.fit_override->reason};
  return in;
}

}  // namespace

// Adds the charter entries to the operation table. The lambdas capture nothing: each gets the
// handler again as `h` when it is called, and uses h.contracts without a null check. That holds
// because a handler without the contract service returns below before anything is registered.
void AddCharterOperations(const Handler& handler, OperationTable& ops) {
  if (handler.contracts == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listCharterFleets"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    const auto& params = api::ParamsOf<api::ListCharterFleetsParams>(a);
    // The closure captures locals by reference, here and in the operations below, so it must run
    // before the enclosing lambda returns.
    Answer(ctx, w, req, [&] {
      api::CharterFleetList out;
      // Without a customer_id in the query the service gets an empty string as the customer
      // filter.
      for (const contract::Fleet& f : h.contracts->ListCharterFleets(
               ctx, &Caller(ctx), p.Get("marinaId"), params.customer_id.value_or(""))) {
        out.items.push_back(view::CharterFleet(f));
      }
      WriteRecord(w, 200, out);
    });
  };
  ops["createCharterFleet"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::CharterFleetInput body;
    // Decoding stands before Answer: a body that cannot be decoded ends the operation here and the
    // service is not called.
    if (!DecodeBody(w, ctx, req, body)) return;
    Answer(ctx, w, req, [&] {
      WriteFleet(w,
                 h.contracts->CreateCharterFleet(ctx, &Caller(ctx), p.Get("marinaId"),
                                                 body.customer_id.value_or(""),
                                                 body.name.value_or(""),
                                                 body.vessel_ids.value_or(std::vector<std::string>{})),
                 201);
    });
  };
  ops["getCharterFleet"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    Answer(ctx, w, req, [&] {
      WriteFleet(w, h.contracts->GetCharterFleet(ctx, &Caller(ctx), p.Get("marinaId"), p.Get("fleetId")),
                 200);
    });
  };
  ops["updateCharterFleet"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    // The version is settled before the body is read, so a request without a usable If-Match ends
    // here whatever its body holds.
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::UpdateCharterFleetParams>(a).if_match);
    if (!version) return;
    api::CharterFleetPatch body;
    if (!DecodeBody(w, ctx, req, body)) return;
    // Both fields are copied as they came, without the value_or defaults of the creation, so that
    // a field left out is not turned into an empty name or an empty vessel list.
    contract::FleetPatch patch{.name = body.name, .vessel_ids = body.vessel_ids};
    Answer(ctx, w, req, [&] {
      // The patch is moved into the call, so the closure is good for one run only.
      WriteFleet(w,
                 h.contracts->UpdateCharterFleet(ctx, &Caller(ctx), p.Get("marinaId"),
                                                 p.Get("fleetId"), *version, std::move(patch)),
                 200);
    });
  };
  ops["createCharter"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::CharterCreate body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    contract::CharterInput in = CharterIn(dates, body);
    // The check has to come after CharterIn and before Answer; otherwise a default Date standing
    // in for a malformed one would reach CreateCharter as if the client had chosen it.
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    Answer(ctx, w, req, [&] {
      WriteContract(w, h.contracts->CreateCharter(ctx, &Caller(ctx), p.Get("marinaId"), std::move(in)),
                    201);
    });
  };
  ops["rotateCharter"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::RotateCharterParams>(a).if_match);
    if (!version) return;
    api::CharterRotate body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    calendar::Date from = dates.Parse(body.from_night.value_or(""), "from_night").value_or(calendar::Date());
    // As in the creation, a malformed date must stop the request before its placeholder gets to
    // the service.
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    // The rotation takes no fit override: one sent is accepted and not read.
    std::vector<contract::RotationAssignment> assignments;
    // With no assignments sent the service gets an empty list; otherwise it gets them in the order
    // sent, duplicates included, with an empty string for a missing id.
    if (body.assignments) {
      for (const api::RotationAssignment& as : *body.assignments) {
        assignments.push_back({as.line_id.value_or(""), as.vessel_id.value_or("")});
      }
    }
    Answer(ctx, w, req, [&] {
      WriteContract(w,
                    h.contracts->RotateCharter(ctx, &Caller(ctx), p.Get("marinaId"),
                                               p.Get("contractId"), *version, from, assignments),
                    200);
    });
  };
}

}  // namespace vorlo::http::admin
