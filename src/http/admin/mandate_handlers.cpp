// Management mandates over the admin API: the rights service keeps them, accrues their revenue
// and builds their statements; the payments service settles what the owners are owed. These
// handlers convert the requests (malformed dates collected into one validation problem) and
// shape the answers, the statement also as CSV or PDF.
#include "domain/docs/fields.h"
#include "domain/payment/service.h"
#include "domain/rights/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/rights_handlers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/rights.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// Dereferences without a check. That holds because AddMandateOperations registers the operations
// that call it only when `h.rights` is set; a new caller needs the same condition.
const rights::Service& MandateRights(const Handler& h) { return *h.rights; }

// Filters and paging values that are absent go on as empty text or 0, so what they default to is
// decided by the service and not here.
void ListMandatesOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ListMandatesParams>(a);
  Answer(ctx, w, req, [&] {
    rights::MandatePage page = MandateRights(h).ListMandates(
        ctx, Caller(ctx), p.Get("marinaId"), params.cursor.value_or(""),
        params.limit.value_or(0), params.right_id.value_or(""),
        params.status ? params.status->value() : "");
    WriteRecord(w, 200, view::MandatePage(page.Items, page.NextCursor));
  });
}

// Works in three stages: decode the body, convert it while collecting date errors, then call the
// service inside Answer. Nothing is stored until the first two have succeeded.
void CreateMandateOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     const PathValues& p, const std::any&) {
  api::MandateInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::MandateInput in;
  in.RightID = body.right_id;
  // RcDate notes a bad date in `errs` and lets the code go on, so a request with both dates
  // malformed gets both fields in one answer. The dates mean nothing until `errs` has been checked
  // below.
  in.FromOn = RcDate(errs, "from_on", body.from_on);
  in.ToOn = RcDate(errs, "to_on", body.to_on);
  in.OwnerShareBP = body.owner_share_bp;
  // A missing guarantee and an explicit 0 look the same to the service.
  in.MinGuaranteedCents = body.min_guaranteed_cents.value_or(0);
  // A missing channel list and an empty one both leave `in.Channels` empty, so the service can't
  // tell them apart.
  if (body.channels) {
    for (const auto& c : *body.channels) in.Channels.emplace_back(c.value());
  }
  in.Settlement = std::string(body.settlement.value());
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  // `in` is moved from inside this function, so it must not be read after Answer.
  Answer(ctx, w, req, [&] {
    rights::Mandate m =
        MandateRights(h).CreateMandate(ctx, Caller(ctx), p.Get("marinaId"), std::move(in));
    // The row version goes out with the record; ending or cancelling the mandate later requires it
    // back in If-Match.
    WriteVersioned(w, 201, m.Row.version, view::Mandate(m));
  });
}

void GetMandateOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    rights::Mandate m =
        MandateRights(h).GetMandate(ctx, Caller(ctx), p.Get("marinaId"), p.Get("mandateId"));
    WriteVersioned(w, 200, m.Row.version, view::Mandate(m));
  });
}

// Checks run in a fixed order: the If-Match version, the body, the date, then the service. A
// request without a usable version therefore stops before its body is read.
void EndMandateOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::EndMandateParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::MandateEndInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  const calendar::Date on = RcDate(errs, "on", body.on);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  Answer(ctx, w, req, [&] {
    // The version is passed down for the service to compare with the stored one; the handler
    // itself reads no mandate first.
    rights::Mandate m = MandateRights(h).EndMandate(ctx, Caller(ctx), p.Get("marinaId"),
                                                    p.Get("mandateId"), *version, on,
                                                    body.reason.value_or(""));
    WriteVersioned(w, 200, m.Row.version, view::Mandate(m));
  });
}

void CancelMandateOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::CancelMandateParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ReasonInput body;
  // The last argument accepts a request without a body, which then counts as a cancellation with
  // an empty reason.
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    rights::Mandate m = MandateRights(h).CancelMandate(ctx, Caller(ctx), p.Get("marinaId"),
                                                       p.Get("mandateId"), *version,
                                                       body.reason.value_or(""));
    WriteVersioned(w, 200, m.Row.version, view::Mandate(m));
  });
}

// Answers one statement in three forms. JSON and CSV are written inside a single Answer call; PDF
// takes a different service call and is rendered after Answer has returned.
void GetMandateStatementOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                           Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::GetMandateStatementParams>(a);
  const std::string marina(p.Get("marinaId"));
  const std::string id(p.Get("mandateId"));
  auth::ValidationError errs;
  // A bound that is not given stays a default-constructed date and reaches the service as such; no
  // default period is chosen here.
  calendar::Date from, to;
  // An empty `from=` in the query counts as absent rather than as a malformed date; the same goes
  // for `to`.
  if (params.from && !params.from->empty()) from = RcDate(errs, "from", *params.from);
  if (params.to && !params.to->empty()) to = RcDate(errs, "to", *params.to);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, marina, errs);
  const std::string format(params.format ? params.format->value() : "");
  if (format == "pdf") {
    docs::View v;
    // Set only once the service call has returned. If the call throws, it stays false and the
    // handler leaves without starting a PDF on top of the error answer.
    bool ok = false;
    Answer(ctx, w, req, [&] {
      v = MandateRights(h).MandateStatementView(ctx, Caller(ctx), marina, id, from, to);
      ok = true;
    });
    if (!ok) return;
    return RcPDF(h, w, ctx, req, marina, "mandate-statement.pdf", "mandate_statement", v);
  }
  Answer(ctx, w, req, [&] {
    rights::Statement s =
        MandateRights(h).MandateStatement(ctx, Caller(ctx), marina, id, from, to);
    // JSON is the fallback for a format that is absent or neither pdf nor csv.
    if (format != "csv") return WriteRecord(w, 200, view::MandateStatement(s));
    std::vector<std::vector<std::string>> rows;
    for (const rights::StatementLine& l : s.Lines) {
      rows.push_back({l.ContractCode, l.FirstNight.String(), l.LastNight.String(),
                      std::to_string(l.Nights), RcCents(l.RevenueCents),
                      RcCents(l.OwnerShareCents)});
    }
    // The top-up row is added even when the amount is 0 or there are no lines. Its label sits in
    // the contract column and its amount under owner_share, with four empty cells between to keep
    // the six columns of the header.
    rows.push_back({"top_up", "", "", "", "", RcCents(s.GuaranteedTopUpCents)});
    RcCSV(w, "mandate-statement.csv",
          {"contract", "first_night", "last_night", "nights", "revenue", "owner_share"}, rows);
  });
}

void AccrueMandatesOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    api::AccrueResult out;
    // The service's return value is the whole result: the answer carries it as `rows`, with no
    // record version.
    out.rows = MandateRights(h).AccrueMandates(ctx, Caller(ctx), p.Get("marinaId"));
    WriteRecord(w, 200, out);
  });
}

// Goes to the payments service instead of the rights service, so it can be available when the
// other mandate operations are not, and the reverse.
void SettleMandateOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     const PathValues& p, const std::any&) {
  const std::string marina(p.Get("marinaId"));
  api::SettleMandateInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  // An absent date is parsed as empty text. `dates.ok` tells a malformed date from a missing one,
  // so it has to be checked before `through` is used.
  const std::optional<calendar::Date> through = dates.Parse(body.through.value_or(""), "through");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina, dates);
  Answer(ctx, w, req, [&] {
    // Without a `through` date the service receives the default date and has to give it its
    // meaning.
    payment::SettleMandateResult r = h.payments->SettleMandate(
        ctx, Caller(ctx), marina, p.Get("mandateId"), through.value_or(calendar::Date{}),
        body.mode.value());
    api::SettleMandateResult out;
    out.credited_cents = r.credited;
    out.paid_out_cents = r.paid_out;
    WriteRecord(w, 200, out);
  });
}

}  // namespace

// Registers handlers under operation names, by service: the seven rights operations need
// `h.rights`, settlement needs `h.payments`. The handlers use these pointers unchecked and rely on
// this test.
void AddMandateOperations(const Handler& h, OperationTable& ops) {
  if (h.rights != nullptr) {
    ops["listMandates"] = ListMandatesOp;
    ops["createMandate"] = CreateMandateOp;
    ops["getMandate"] = GetMandateOp;
    ops["endMandate"] = EndMandateOp;
    ops["cancelMandate"] = CancelMandateOp;
    ops["getMandateStatement"] = GetMandateStatementOp;
    ops["accrueMandates"] = AccrueMandatesOp;
  }
  if (h.payments != nullptr) ops["settleMandate"] = SettleMandateOp;
}

}  // namespace vorlo::http::admin
