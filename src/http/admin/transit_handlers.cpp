// The desk's transit operations of the admin API: the list, creation, the QR pass, the edit,
// confirmation (with or without a desk payment), cancellation, no-show and the change of stay.
// The contract service holds every rule; these handlers convert, call and answer.
#include "domain/contract/service.h"
#include "domain/contract/transit.h"
#include "domain/marina/service.h"
#include "http/admin/contract_handlers.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"
#include "http/view/contracts.h"
#include "http/view/contracts_m4.h"
#include "http/view/occupancy_moves.h"
#include "qrsvg/qrsvg.h"

namespace vorlo::http::admin {

namespace {

using server::Request;
using server::ResponseWriter;

using P = const api::PathValues&;
using A = const std::any&;
using H = const Handler&;
using C = const Context&;

// Turns the query parameters into a contract::ListFilter and answers one page of contract
// summaries. Date problems are settled before Answer, so the contract service is not called with a
// filter that failed to parse.
void TrnList(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
             const api::ListTransitsParams& params) {
  contract::ListFilter f;
  f.status = EnumText(params.status);
  f.search = params.q.value_or("");
  // One CtrDates takes all three parses and its ok flag is read only after the last, so a single
  // check covers every date of the query. A parameter that was not sent is parsed as "", which has
  // to leave ok set, or a list without date filters would be turned down.
  CtrDates dates;
  f.arrival_from = dates.Parse(params.arrival_from.value_or(""), "arrival_from");
  f.arrival_to = dates.Parse(params.arrival_to.value_or(""), "arrival_to");
  f.active_on = dates.Parse(params.on.value_or(""), "on");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    // An absent cursor goes on as "" and an absent limit as 0. No page size is chosen here, so a
    // default or an upper bound has to come from the service.
    contract::SummaryPage page = h.contracts->ListTransits(
        ctx, &Caller(ctx), marina_id, params.cursor.value_or(""), params.limit.value_or(0), f);
    api::ContractPage out{.items = view::ContractSummaries(page.items)};
    // The field stays unset when the service returns an empty cursor, so a client sees the end of
    // the list as a missing next_cursor and not as an empty string.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

// Shared by TrnCreate and TrnConfirm. It reads only the reference and the pay-at-departure flag
// and drops a payment in the same body without a word, so a caller that supports payments must
// look at in.payment first, as TrnConfirm does.
contract::ManualConfirmation TrnConfirmation(const api::ManualConfirmation& in) {
  return contract::ManualConfirmation{in.reference.value_or(""),
                                      in.pay_at_departure.value_or(false)};
}

// Fills one TransitInput from the body, with dates and placements parsed through a single
// CtrDates, then leaves by one of three ways: the date answer, the refusal of a bare solution key,
// or the call to CreateTransit.
void TrnCreate(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id) {
  api::TransitCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  contract::TransitInput in;
  in.vessel_id = body.vessel_id.value_or("");
  // The vessel id and the new vessel are both passed on when both are sent; no choice between them
  // is made here. Sizes left out become 0, so the service sees no difference between a missing
  // size and an explicit 0.
  if (body.new_vessel) {
    const api::TransitCreateNewVessel& nv = *body.new_vessel;
    in.new_vessel = contract::NewVesselInput{.name = nv.name.value_or(""),
                                             .loa_cm = nv.loa_cm.value_or(0),
                                             .beam_cm = nv.beam_cm.value_or(0),
                                             .hull_type = nv.hull_type.value_or(""),
                                             .draft_cm = nv.draft_cm.value_or(0)};
  }
  in.customer_id = body.customer_id.value_or("");
  // TransitInput holds plain dates, so a date that is missing or unreadable becomes a default
  // Date. The unreadable one is stopped by the dates.ok check further down, while a missing one
  // travels on for the service to judge.
  in.arrival = dates.Parse(body.arrival.value_or(""), "arrival").value_or(calendar::Date());
  in.departure = dates.Parse(body.departure.value_or(""), "departure").value_or(calendar::Date());
  // The placements share the same CtrDates, so this has to run before dates.ok is read, or a bad
  // date inside a segment would go unnoticed.
  if (body.placements) in.placements = CtrSegments(dates, *body.placements);
  in.channel = EnumText(body.channel);
  in.expected_arrival_time = body.expected_arrival_time.value_or("");
  in.notes = body.notes.value_or("");
  if (body.services) {
    for (const api::ServiceInput& s : *body.services) {
      // Quantities are in thousandths: a service sent without one counts as 1000, that is 1 unit,
      // and 2500 would be two and a half. An explicit 0 is passed as 0, because value_or fills in
      // only for an absent value.
      in.services.push_back({s.item_id.value_or(""), s.qty_milli.value_or(1000)});
    }
  }
  if (body.fit_override) in.fit_override = contract::FitOverrideInput{body.fit_override->reason};
  // A payment sent beside the confirmation is not taken here: the transit is confirmed with
  // the manual source only.
  if (body.confirm) in.confirm = TrnConfirmation(*body.confirm);
  in.inquiry_id = body.inquiry_id.value_or("");
  // Comes ahead of the solution key check, so a request with both a bad date and a solution key is
  // answered for the date.
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  // Tests whether the placements field was sent, not whether it holds anything: an empty list goes
  // on to CreateTransit. So does a body with neither placements nor a solution key.
  if (!body.placements && body.solution_key) {
    // A transit is never made from a search solution here: the desk names its placements.
    Answer(ctx, w, req, [&] {
      // Called only for what it may throw; the result is dropped. Running it first lets a failed
      // marina lookup decide the answer before the validation error does.
      if (h.marinas != nullptr) h.marinas->GetMarina(ctx, Principal(ctx), marina_id);
      throw auth::MakeValidationError("placements", "required");
    });
    return;
  }
  Answer(ctx, w, req, [&] {
    // Moving the input out is fine because nothing reads it after this call.
    WriteContract(w, h.contracts->CreateTransit(ctx, &Caller(ctx), marina_id, std::move(in)),
                  201);
  });
}

// Answers with the SVG image itself instead of a JSON record, so it sets the headers and writes
// the body by hand.
void TrnQr(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
           std::string_view contract_id) {
  Answer(ctx, w, req, [&] {
    // The payload is fetched and the image rendered before any header is touched. If either
    // throws, Answer can still write a problem without image headers left on the response.
    std::string svg =
        qrsvg::Render(h.contracts->TransitQrPayload(ctx, &Caller(ctx), marina_id, contract_id));
    server::Headers& hd = w.headers();
    hd.Set("Content-Type", "image/svg+xml");
    // Keeps the pass out of shared caches and out of the browser's own cache.
    hd.Set("Cache-Control", "private, no-store");
    hd.Set("Content-Length", std::to_string(svg.size()));
    // Headers must be complete by this point, since the status line and headers go out before the
    // body.
    w.WriteHeader(200);
    w.Write(svg);
  });
}

// Reads the expected version before the body, so a request wrong in both is answered for its
// If-Match.
void TrnUpdate(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
               std::string_view contract_id, const api::UpdateTransitParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::TransitPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  contract::TransitPatch patch;
  // The fields are copied as they came, without value_or, so that nothing here turns an omitted
  // field into an empty one. Adding a default would make a change of notes also blank the customer
  // or the times.
  patch.customer_id = body.customer_id;
  patch.notes = body.notes;
  patch.expected_arrival_time = body.expected_arrival_time;
  patch.expected_departure_time = body.expected_departure_time;
  Answer(ctx, w, req, [&] {
    WriteContract(w,
                  h.contracts->UpdateTransit(ctx, &Caller(ctx), marina_id, contract_id, *version,
                                             std::move(patch)),
                  200);
  });
}

// Takes one of two ways by whether the body has a payment: through the transit payment service, or
// through ConfirmTransit with the manual reference alone.
void TrnConfirm(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                std::string_view contract_id, const api::ConfirmTransitParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ManualConfirmation body;
  // A confirmation may come without a body. It then carries the reference "" and pay_at_departure
  // false.
  if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
  if (body.payment) {
    // A payment that cannot be taken ends the request here; falling through would confirm the
    // transit and silently leave the payment out.
    if (h.transit_payments == nullptr) {
      problem::Write(w, ctx, &req, "not_implemented");
      return;
    }
    contract::TransitPayment pay;
    pay.method = std::string(body.payment->method.value());
    // An absent amount is passed as 0, and pay_at_departure is not passed on this path at all.
    pay.amount_cents = body.payment->amount_cents.value_or(0);
    pay.register_id = body.payment->register_id.value_or("");
    pay.reference = body.reference.value_or("");
    // The key comes from the operation's parameters, while the reference next to it comes from the
    // body.
    pay.idempotency_key = params.idempotency_key.value_or("");
    Answer(ctx, w, req, [&] {
      // The contract is read again after the payment call, so the answer shows the state and
      // version that the confirmation left behind.
      h.transit_payments->ConfirmTransitWithPayment(ctx, &Caller(ctx), marina_id, contract_id,
                                                    *version, pay);
      WriteContract(w, h.contracts->GetContract(ctx, &Caller(ctx), marina_id, contract_id), 200);
    });
    return;
  }
  contract::ManualConfirmation m = TrnConfirmation(body);
  Answer(ctx, w, req, [&] {
    WriteContract(w,
                  h.contracts->ConfirmTransit(ctx, &Caller(ctx), marina_id, contract_id, *version,
                                              m.reference, m.pay_at_departure),
                  200);
  });
}

// The reason is optional twice over: with no body, or a body without a reason, the service
// receives "".
void TrnCancel(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
               std::string_view contract_id, const api::CancelTransitParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ReasonInput body;
  if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
  Answer(ctx, w, req, [&] {
    WriteContract(w,
                  h.contracts->CancelTransit(ctx, &Caller(ctx), marina_id, contract_id, *version,
                                             body.reason.value_or("")),
                  200);
  });
}

// Has no body to decode; the version alone guards the change.
void TrnNoShow(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
               std::string_view contract_id, const api::MarkTransitNoShowParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteContract(
        w, h.contracts->MarkNoShow(ctx, &Caller(ctx), marina_id, contract_id, *version), 200);
  });
}

// Answers with the changed contract and the effect on its price together, so it cannot use
// WriteContract as the other changes do.
void TrnStay(H h, C ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
             std::string_view contract_id, const api::ChangeTransitStayParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::StayChange body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  contract::StayChange change;
  // Unlike in TrnCreate, the dates stay optional. A side of the stay that was not sent reaches the
  // service as empty and not as a default Date.
  change.arrival = dates.Parse(body.arrival.value_or(""), "arrival");
  change.departure = dates.Parse(body.departure.value_or(""), "departure");
  if (body.fit_override) {
    change.fit_override = contract::FitOverrideInput{body.fit_override->reason};
  }
  // The target gives only a berth or other resource and a position on it; the segment's dates are
  // not filled in here.
  if (body.extension_target) {
    const api::StayExtensionTarget& t = *body.extension_target;
    contract::Segment seg;
    seg.resource_type = std::string(t.resource_type.value());
    seg.resource_id = t.resource_id;
    seg.x = t.x_cm;
    seg.y = t.y_cm;
    seg.rotation_dd = t.rotation_dd;
    change.extension_target = std::move(seg);
  }
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    contract::StayResult r = h.contracts->ChangeStay(ctx, &Caller(ctx), marina_id, contract_id,
                                                     *version, std::move(change));
    api::StayChangeResult out{.contract = view::ContractM4(r.detail),
                              .price_effect = view::PriceEffect(r.price_effect)};
    // The version is taken from the contract inside the result, because the wrapping record has
    // none of its own.
    WriteVersioned(w, 200, r.detail.row.version, out);
  });
}

}  // namespace

void AddTransitOperations(const Handler& handler, OperationTable& ops) {
  if (handler.contracts == nullptr) return;
  // The lambdas capture nothing and receive the handler on each call. The type given to ParamsOf
  // has to be the one stored in the std::any for this operation, so key and type must be changed
  // together.
  ops["listTransits"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TrnList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListTransitsParams>(a));
  };
  ops["createTransit"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TrnCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  // The std::any is left unnamed where a handler takes nothing beyond the path values.
  ops["getTransitQr"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TrnQr(h, ctx, w, req, p.Get("marinaId"), p.Get("contractId"));
  };
  ops["updateTransit"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TrnUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("contractId"),
              api::ParamsOf<api::UpdateTransitParams>(a));
  };
  ops["confirmTransit"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TrnConfirm(h, ctx, w, req, p.Get("marinaId"), p.Get("contractId"),
               api::ParamsOf<api::ConfirmTransitParams>(a));
  };
  ops["cancelTransit"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TrnCancel(h, ctx, w, req, p.Get("marinaId"), p.Get("contractId"),
              api::ParamsOf<api::CancelTransitParams>(a));
  };
  ops["markTransitNoShow"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TrnNoShow(h, ctx, w, req, p.Get("marinaId"), p.Get("contractId"),
              api::ParamsOf<api::MarkTransitNoShowParams>(a));
  };
  ops["changeTransitStay"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TrnStay(h, ctx, w, req, p.Get("marinaId"), p.Get("contractId"),
            api::ParamsOf<api::ChangeTransitStayParams>(a));
  };
}

}  // namespace vorlo::http::admin
