// The marina-wide instalment operations of the admin API: issuing chosen instalments at once
// and reminding customers of issued ones.
#include "domain/contract/service.h"
#include "http/admin/contract_handlers.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/contracts_m4.h"
#include "http/view/installment_rows.h"

namespace vorlo::http::admin {

namespace {

// The settlement as entered: an absent or empty date leaves the marina's today to the service;
// a date that does not parse turns `dates.ok` false.
contract::SettleInput CtrSettleIn(CtrDates& dates, std::string_view method,
                                  const std::optional<std::string>& reference,
                                  const std::optional<std::string>& settled_on) {
  // Nothing is answered from here. The caller has to test dates.ok before it uses the result, as
  // settleInstallment and settleInstallments both do.
  contract::SettleInput out;
  out.method = std::string(method);
  // An absent reference and an empty one are the same to the service.
  out.reference = reference.value_or("");
  out.settled_on = dates.Parse(settled_on.value_or(""));
  return out;
}

}  // namespace

// Besides issuing and reminding, this registers the replanning of a contract, the list with its
// CSV form, and settlement. The version travels in two ways: as If-Match where one contract or
// instalment is named in the path, and inside the items where settleInstallments takes several.
void AddInstallmentOperations(const Handler& handler, OperationTable& ops) {
  // No contract service, no instalment operations; the functions below use h.contracts without
  // testing it again.
  if (handler.contracts == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  using server::Request;
  using server::ResponseWriter;
  // The If-Match version is passed on beside the contract id from the path, so it is the contract,
  // not a single instalment, that the client must have read before.
  ops["replanInstallments"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::ReplanInstallmentsParams>(a).if_match);
    if (!version) return;
    api::ReplanInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    contract::ReplanInput in;
    in.plan = std::string(body.plan.value());
    in.payment = CtrPaymentIn(body.payment);
    Answer(ctx, w, req, [&] {
      contract::PlanView v = h.contracts->ReplanInstallments(
          ctx, &Caller(ctx), p.Get("marinaId"), p.Get("contractId"), *version, in);
      // The contract id is taken from the path again, because the view needs it next to the plan
      // that came back.
      WriteRecord(w, 200, view::InstallmentPlan(p.Get("contractId"), v, ""));
    });
  };
  ops["listInstallments"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    const auto& q = api::ParamsOf<api::ListInstallmentsParams>(a);
    CtrDates dates;
    contract::InstallmentFilter f;
    f.from = dates.Parse(q.from.value_or(""), "from");
    f.to = dates.Parse(q.to.value_or(""), "to");
    // Tested before the format is looked at, so a bad date is refused in the same way for the CSV
    // and the JSON form.
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    f.status = EnumText(q.status);
    f.customer_id = q.customer_id.value_or("");
    f.contract_id = q.contract_id.value_or("");
    f.group_id = q.group_id.value_or("");
    // The export takes the same filter as the list but neither cursor nor limit, so a client that
    // sends limit=50 with format=csv does not get its rows cut to 50 by this handler.
    if (EnumText(q.format) == "csv") {
      Answer(ctx, w, req, [&] {
        WriteCSV(w, "scadenzario.csv",
                 h.contracts->InstallmentsCSV(ctx, &Caller(ctx), p.Get("marinaId"), f));
      });
      // Needed so that the JSON page is not written after the CSV.
      return;
    }
    // A missing format ends up here too, as does one other than csv.
    Answer(ctx, w, req, [&] {
      contract::InstallmentRowPage page = h.contracts->ListInstallments(
          ctx, &Caller(ctx), p.Get("marinaId"), q.cursor.value_or(""), q.limit.value_or(0), f);
      WriteRecord(w, 200, view::InstallmentPage(page.items, page.next_cursor));
    });
  };
  // The checks run in the order If-Match, body, date. A request without a usable version is
  // answered for that even when its settled_on is also wrong.
  ops["settleInstallment"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::SettleInstallmentParams>(a).if_match);
    if (!version) return;
    api::SettleInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    contract::SettleInput in = CtrSettleIn(dates, body.method.value(), body.reference,
                                           body.settled_on);
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    Answer(ctx, w, req, [&] {
      contract::InstallmentRow row = h.contracts->SettleInstallment(
          ctx, &Caller(ctx), p.Get("marinaId"), p.Get("installmentId"), *version, in);
      // The version comes from the row the service returned, not from the request, so the client
      // can use the new ETag for its next change.
      WriteVersioned(w, 200, row.installment.version, view::Installment(row));
    });
  };
  // One method, reference and date apply to the whole list; only the id and the version differ
  // from item to item.
  ops["settleInstallments"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::BulkSettleInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    contract::SettleInput in = CtrSettleIn(dates, body.method.value(), body.reference,
                                           body.settled_on);
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    std::vector<contract::SettleItem> items;
    items.reserve(body.items.size());
    // An item without a version is passed with 0. For example an item with id A and no version
    // becomes {A, 0}, and the service decides what that means.
    for (const api::SettleItem& it : body.items) items.push_back({it.id, it.version.value_or(0)});
    Answer(ctx, w, req, [&] {
      int64_t n =
          h.contracts->SettleInstallments(ctx, &Caller(ctx), p.Get("marinaId"), items, in);
      // The answer is the count alone. A client that needs the new versions has to read the
      // instalments again.
      WriteRecord(w, 200, api::BulkSettleResult{.settled = n});
    });
  };
  // The ids go to the service as sent, with no filtering of duplicates or of an empty list here.
  // The two counts let the client see that some were skipped, though not which.
  ops["issueInstallments"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::IdList body;
    if (!DecodeBody(w, ctx, req, body)) return;
    Answer(ctx, w, req, [&] {
      contract::IssueCounts n =
          h.contracts->IssueInstallments(ctx, &Caller(ctx), p.Get("marinaId"), body.ids);
      WriteRecord(w, 200, api::IssueResult{.issued = n.issued, .skipped = n.skipped});
    });
  };
  // Has the form of issueInstallments, but the skipped count is specific: it tells the client
  // about customers who have no email.
  ops["remindInstallments"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::IdList body;
    if (!DecodeBody(w, ctx, req, body)) return;
    Answer(ctx, w, req, [&] {
      contract::RemindCounts n =
          h.contracts->RemindInstallments(ctx, &Caller(ctx), p.Get("marinaId"), body.ids);
      WriteRecord(w, 200,
                  api::RemindResult{.queued = n.queued, .skipped_no_email = n.skipped_no_email});
    });
  };
}

}  // namespace vorlo::http::admin
