// The renewal operations of the admin API: the desk renewal of a contract, renewal campaigns
// (list, creation, reading, change, preview, launch, close, discard and their proposals, as
// JSON pages or "rinnovi.csv") and the desk actions on one proposal. The contract service holds
// every rule; these handlers convert and forward.
#include "domain/contract/service.h"
#include "http/admin/contract_handlers.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/renewals.h"
#include "http/view/view.h"

namespace vorlo::http::admin {

namespace {

using server::Request;
using server::ResponseWriter;

// The version and the body come from the same proposal, so they cannot disagree. The status is a
// parameter because renewContract answers 201 and the other proposal operations 200.
void WriteProposal(ResponseWriter& w, const contract::Proposal& p, int status) {
  WriteVersioned(w, status, p.row.version, view::RenewalProposal(p));
}

// Creation passes 201, the other campaign operations that use this pass 200. The preview writes
// its own response, because there the campaign is only one part of the body.
void WriteCampaign(ResponseWriter& w, const contract::Campaign& c, int status) {
  WriteVersioned(w, status, c.row.version, view::RenewalCampaign(c));
}

// A date of a request body: none for an absent or empty text; false in `ok` when malformed.
std::optional<calendar::Date> BodyDate(const std::optional<std::string>& text, bool& ok) {
  // Empty text leaves ok untouched, so a caller of this function cannot tell it from an absent
  // field.
  if (!text || text->empty()) return std::nullopt;
  try {
    // The operations call this before they enter Answer, so a parse error is caught here and
    // turned into a flag instead of escaping from the operation.
    return calendar::Parse(*text);
  } catch (const Error&) {
    // The flag is only ever lowered, so one variable can pass through several conversions and be
    // tested once: a malformed starts_on followed by a valid deadline_on still ends as false.
    ok = false;
    return std::nullopt;
  }
}

}  // namespace

// The changing operations keep one order: If-Match, then the body if there is one, then
// conversion, and only then the service call inside Answer. Keep that order when adding one, so
// that a request refused early never reaches the service.
void AddRenewalOperations(const Handler& handler, OperationTable& ops) {
  // Without a contract service none of these operations is registered; the lambdas use h.contracts
  // without testing it again.
  if (handler.contracts == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["renewContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::RenewContractParams>(a).if_match);
    // IfMatch was given the writer, so an empty result means the request is finished and nothing
    // more may be written. The same holds for the other operations with this check.
    if (!version) return;
    api::RenewInput body;
    // An empty body is accepted here. The optional fields then stay unset, giving no dates, an
    // empty price list id and send as false.
    if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
    bool ok = true;
    contract::RenewInput in;
    in.starts_on = BodyDate(body.starts_on, ok);
    in.deadline_on = BodyDate(body.deadline_on, ok);
    in.price_list_id = body.price_list_id.value_or("");
    in.send = body.send.value_or(false);
    // A malformed date comes back from BodyDate as none, just like an absent one. Without this
    // test the renewal would go ahead as if the date had not been given.
    if (!ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"));
    Answer(ctx, w, req, [&] {
      // The input is captured by reference and moved from, so this callback is good for one run
      // only.
      WriteProposal(w,
                    h.contracts->RenewContract(ctx, &Caller(ctx), p.Get("marinaId"),
                                               p.Get("contractId"), *version, std::move(in)),
                    201);
    });
  };
  ops["listRenewalCampaigns"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    const auto& params = api::ParamsOf<api::ListRenewalCampaignsParams>(a);
    Answer(ctx, w, req, [&] {
      // An absent limit goes in as 0 and an absent cursor as empty text. The status stands before
      // the limit here, whereas ListCampaignProposals takes the limit first.
      contract::CampaignPage page = h.contracts->ListRenewalCampaigns(
          ctx, &Caller(ctx), p.Get("marinaId"), EnumText(params.status),
          params.limit.value_or(0), params.cursor.value_or(""));
      api::RenewalCampaignPage out;
      for (const contract::Campaign& c : page.items) out.items.push_back(view::RenewalCampaign(c));
      out.next_cursor = view::NextCursor(page.next_cursor);
      WriteRecord(w, 200, out);
    });
  };
  ops["createRenewalCampaign"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::RenewalCampaignInput body;
    // Unlike renewContract, this call does not ask for an empty body to be allowed.
    if (!DecodeBody(w, ctx, req, body)) return;
    bool ok = true;
    contract::CampaignInput in;
    in.name = body.name;
    // The filter is converted only when sent; otherwise the input keeps its default filter. The
    // conversion shares ok with the dates.
    if (body.filter) in.filter = view::CampaignFilterIn(*body.filter, ok);
    in.deadline_on = BodyDate(body.deadline_on, ok);
    in.price_list_id = body.price_list_id.value_or("");
    in.target_starts_rule = EnumText(body.target_starts_rule);
    in.target_starts_on = BodyDate(body.target_starts_on, ok);
    in.message = body.message.value_or("");
    // One test covers the filter and both dates, so no campaign is created when just one of them
    // failed to convert.
    if (!ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"));
    Answer(ctx, w, req, [&] {
      WriteCampaign(
          w, h.contracts->CreateRenewalCampaign(ctx, &Caller(ctx), p.Get("marinaId"), in), 201);
    });
  };
  ops["getRenewalCampaign"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    Answer(ctx, w, req, [&] {
      WriteCampaign(w,
                    h.contracts->GetRenewalCampaign(ctx, &Caller(ctx), p.Get("marinaId"),
                                                    p.Get("campaignId")),
                    200);
    });
  };
  // Only the name, filter, deadline, price list and message can be changed here; the target start
  // rule and date taken at creation are not part of the patch.
  ops["updateRenewalCampaign"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version = respond::IfMatch(w, ctx, req,
                                    api::ParamsOf<api::UpdateRenewalCampaignParams>(a).if_match);
    if (!version) return;
    api::RenewalCampaignPatch body;
    if (!DecodeBody(w, ctx, req, body)) return;
    bool ok = true;
    contract::CampaignPatch patch;
    // Name, price list and message are copied without a fallback, so a field left out is not
    // turned into empty text as it is at creation.
    patch.name = body.name;
    if (body.filter) patch.filter = view::CampaignFilterIn(*body.filter, ok);
    // An empty deadline text leaves the patch field unset, the same as no deadline in the body.
    patch.deadline_on = BodyDate(body.deadline_on, ok);
    patch.price_list_id = body.price_list_id;
    patch.message = body.message;
    if (!ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"));
    Answer(ctx, w, req, [&] {
      WriteCampaign(w,
                    h.contracts->UpdateRenewalCampaign(ctx, &Caller(ctx), p.Get("marinaId"),
                                                       p.Get("campaignId"), *version,
                                                       std::move(patch)),
                    200);
    });
  };
  // Three service calls make up one answer. The preview comes first because it checks the version,
  // and the campaign it returns supplies the id for both proposal reads and the version of the
  // response.
  ops["previewRenewalCampaign"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version = respond::IfMatch(w, ctx, req,
                                    api::ParamsOf<api::PreviewRenewalCampaignParams>(a).if_match);
    if (!version) return;
    Answer(ctx, w, req, [&] {
      const auth::Principal& caller = Caller(ctx);
      contract::Campaign c = h.contracts->PreviewRenewalCampaign(
          ctx, &caller, p.Get("marinaId"), p.Get("campaignId"), *version);
      // This fetches the first page only: limit 0, no status and no cursor. Its next_cursor goes
      // into the answer for reading on.
      contract::ProposalPage page = h.contracts->ListCampaignProposals(
          ctx, &caller, p.Get("marinaId"), c.row.id, 0, "", "");
      api::RenewalCampaignPreview out;
      // The totals run over the full list and not over the page above, so they cover the whole
      // campaign even when the answer shows only part of its proposals.
      for (const contract::Proposal& pr :
           h.contracts->AllCampaignProposals(ctx, &caller, p.Get("marinaId"), c.row.id, "")) {
        // Excluded proposals are left out of the sums only. The page was read without a status
        // filter, so this line does not remove them from the listed items.
        if (pr.row.status == contract::kProposalExcluded) continue;
        out.old_total_cents += pr.row.old_total_cents;
        // A proposal without a new total still adds its old one. With 100000 to 110000 cents and a
        // second of 50000 with no new total, the old sum grows by 150000 and the new by 110000.
        out.new_total_cents += pr.row.new_total_cents.value_or(0);
      }
      out.campaign = view::RenewalCampaign(c);
      out.counts = c.counts;
      out.proposals.items = view::RenewalProposals(page.items);
      out.proposals.next_cursor = view::NextCursor(page.next_cursor);
      WriteVersioned(w, 200, c.row.version, out);
    });
  };
  // Pairs an operation name with the service method behind it. The method must be const and take a
  // campaign id and a version; an action that needs more input has to be registered on its own.
  struct CampaignAction {
    const char* op;
    contract::Campaign (contract::Service::*fn)(const Context&, const auth::Principal*,
                                                std::string_view, std::string_view,
                                                int64_t) const;
  };
  for (const CampaignAction& act :
       {CampaignAction{"launchRenewalCampaign", &contract::Service::LaunchRenewalCampaign},
        CampaignAction{"closeRenewalCampaign", &contract::Service::CloseRenewalCampaign},
        CampaignAction{"discardRenewalCampaign", &contract::Service::DiscardRenewalCampaign}}) {
    // The method pointer is copied into the lambda because act and its list are gone once the loop
    // ends, while the table entry lives on.
    ops[act.op] = [fn = act.fn](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
      // The three share one parameter record shape: Idempotency-Key and If-Match.
      std::optional<std::string> if_match;
      // The pointer form of any_cast gives null on another type instead of throwing, so the record
      // types can be tried in turn. If none fits, if_match stays empty and IfMatch is called
      // without a value.
      if (const auto* l = std::any_cast<api::LaunchRenewalCampaignParams>(&a)) {
        if_match = l->if_match;
      } else if (const auto* c = std::any_cast<api::CloseRenewalCampaignParams>(&a)) {
        if_match = c->if_match;
      } else if (const auto* d = std::any_cast<api::DiscardRenewalCampaignParams>(&a)) {
        if_match = d->if_match;
      }
      auto version = respond::IfMatch(w, ctx, req, if_match);
      if (!version) return;
      Answer(ctx, w, req, [&] {
        // The parentheses around the member pointer expression are required, since a call binds
        // tighter than the ->* operator.
        WriteCampaign(w,
                      (h.contracts->*fn)(ctx, &Caller(ctx), p.Get("marinaId"),
                                         p.Get("campaignId"), *version),
                      200);
      });
    };
  }
  ops["listCampaignProposals"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    const auto& params = api::ParamsOf<api::ListCampaignProposalsParams>(a);
    Answer(ctx, w, req, [&] {
      // The CSV form takes the full list, so limit and cursor have no effect on it, while the
      // status filter still applies. The return leaves the callback before a JSON page is written.
      if (EnumText(params.format) == "csv") {
        WriteCSV(w, "rinnovi.csv",
                 contract::ProposalsCSV(h.contracts->AllCampaignProposals(
                     ctx, &Caller(ctx), p.Get("marinaId"), p.Get("campaignId"),
                     EnumText(params.status))));
        return;
      }
      // Here the limit comes before the status and the cursor is last; two of these are texts, so
      // swapping them would still compile.
      contract::ProposalPage page = h.contracts->ListCampaignProposals(
          ctx, &Caller(ctx), p.Get("marinaId"), p.Get("campaignId"), params.limit.value_or(0),
          EnumText(params.status), params.cursor.value_or(""));
      api::RenewalProposalPage out;
      out.items = view::RenewalProposals(page.items);
      out.next_cursor = view::NextCursor(page.next_cursor);
      WriteRecord(w, 200, out);
    });
  };
  // A plain read with no If-Match; the version in the answer is what the actions below expect
  // back.
  ops["getRenewalProposal"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    Answer(ctx, w, req, [&] {
      WriteProposal(w,
                    h.contracts->GetRenewalProposal(ctx, &Caller(ctx), p.Get("marinaId"),
                                                    p.Get("proposalId")),
                    200);
    });
  };
  // Sending takes no body; the proposal id and the version are all the service gets besides caller
  // and marina.
  ops["sendRenewalProposal"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version = respond::IfMatch(w, ctx, req,
                                    api::ParamsOf<api::SendRenewalProposalParams>(a).if_match);
    if (!version) return;
    Answer(ctx, w, req, [&] {
      WriteProposal(w,
                    h.contracts->SendRenewalProposal(ctx, &Caller(ctx), p.Get("marinaId"),
                                                     p.Get("proposalId"), *version),
                    200);
    });
  };
  ops["acceptRenewalProposal"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version = respond::IfMatch(w, ctx, req,
                                    api::ParamsOf<api::AcceptRenewalProposalParams>(a).if_match);
    if (!version) return;
    api::RenewalAccept body;
    // The body may be empty; the plan is then whatever EnumText gives for an unset value, and the
    // service has to settle it.
    if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
    Answer(ctx, w, req, [&] {
      WriteProposal(w,
                    h.contracts->AcceptRenewalProposal(ctx, &Caller(ctx), p.Get("marinaId"),
                                                       p.Get("proposalId"), *version,
                                                       EnumText(body.plan)),
                    200);
    });
  };
  ops["declineRenewalProposal"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version = respond::IfMatch(w, ctx, req,
                                    api::ParamsOf<api::DeclineRenewalProposalParams>(a).if_match);
    if (!version) return;
    api::ReasonInput body;
    // A reason is optional when declining: with an empty body or no reason, the service receives
    // empty text.
    if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
    Answer(ctx, w, req, [&] {
      WriteProposal(w,
                    h.contracts->DeclineRenewalProposal(ctx, &Caller(ctx), p.Get("marinaId"),
                                                        p.Get("proposalId"), *version,
                                                        body.reason.value_or("")),
                    200);
    });
  };
  ops["includeRenewalProposal"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version = respond::IfMatch(w, ctx, req,
                                    api::ParamsOf<api::IncludeRenewalProposalParams>(a).if_match);
    if (!version) return;
    api::ReasonRequired body;
    // Including a proposal asks for a reason, so the body is not marked as allowed to be empty and
    // the text is passed on without a fallback, in contrast to declining.
    if (!DecodeBody(w, ctx, req, body)) return;
    Answer(ctx, w, req, [&] {
      WriteProposal(w,
                    h.contracts->IncludeRenewalProposal(ctx, &Caller(ctx), p.Get("marinaId"),
                                                        p.Get("proposalId"), *version,
                                                        body.reason),
                    200);
    });
  };
}

}  // namespace vorlo::http::admin
