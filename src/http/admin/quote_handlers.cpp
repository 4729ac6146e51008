// The quote operations of the admin API: the list, creation, reading, the update of a draft as a
// whole, sending (by mail or only marked), acceptance into a contract and the decline. The
// contract service holds every rule; these handlers convert and forward.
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
#include "http/view/quotes.h"

namespace vorlo::http::admin {

using server::Request;
using server::ResponseWriter;

// The shared ending of create, read, update and decline. The version of the quote row goes out
// with the record, and a client needs it because the operations that change an existing quote ask
// for a version through If-Match. Send and accept don't end here, since their answers wrap the
// quote in a larger record.
void WriteQuote(ResponseWriter& w, const contract::QuoteDetail& d, int status) {
  WriteVersioned(w, status, d.row.version, view::Quote(d));
}

// Converts the body shared by create and update, without stopping at a bad date: the failure is
// kept in `dates`, so the caller has to test `dates.ok` before it uses the result. Absent text
// fields become empty strings. An update therefore doesn't hand the service a difference between a
// field left out and one sent empty.
contract::QuoteInput CtrQuoteInput(CtrDates& dates, const api::QuoteInput& in) {
  contract::QuoteInput out;
  out.kind = EnumText(in.kind);
  out.term = EnumText(in.term);
  out.customer_id = in.customer_id.value_or("");
  out.vessel_id = in.vessel_id.value_or("");
  // When Parse yields no value, a default Date stands in so that the remaining fields are still
  // converted. The result alone doesn't show that a date was refused; `dates` does.
  out.starts_on = dates.Parse(in.starts_on.value_or(""), "starts_on").value_or(calendar::Date());
  out.ends_on = dates.Parse(in.ends_on.value_or(""), "ends_on").value_or(calendar::Date());
  // Absent and empty both leave the optional unset, so only text that is really there reaches
  // Parse.
  if (in.valid_until && !in.valid_until->empty()) out.valid_until = dates.Parse(*in.valid_until, "valid_until");
  out.channel = EnumText(in.channel);
  out.policy = CtrPolicyIn(in.policy);
  out.notes = in.notes.value_or("");
  out.inquiry_id = in.inquiry_id.value_or("");
  if (in.options) {
    for (const api::QuoteOptionInput& o : *in.options) {
      contract::QuoteOptionInput opt;
      opt.label = o.label.value_or("");
      opt.hold = o.hold.value_or(false);
      if (o.placements) opt.placements = CtrSegments(dates, *o.placements);
      if (o.services) {
        for (const api::ServiceInput& s : *o.services) {
          // A service without a quantity counts as 1000 thousandths, one whole unit. An explicit 0
          // is passed on as 0, since value_or replaces only an absent value.
          opt.services.push_back({s.item_id.value_or(""), s.qty_milli.value_or(1000)});
        }
      }
      // The override stays unset unless the request carries one, so the service can tell "none
      // asked for" from an override whose reason is empty.
      if (o.fit_override) opt.fit_override = contract::FitOverrideInput{o.fit_override->reason};
      out.options.push_back(std::move(opt));
    }
  }
  return out;
}

void AddQuoteOperations(const Handler& handler, OperationTable& ops) {
  // Without a contract service none of these operations enter the table. The handlers below rely
  // on that and use `h.contracts` without a null check.
  if (handler.contracts == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listQuotes"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    const auto& params = api::ParamsOf<api::ListQuotesParams>(a);
    contract::QuoteListFilter f;
    f.status = EnumText(params.status);
    f.kind = EnumText(params.kind);
    f.customer_id = params.customer_id.value_or("");
    f.search = params.q.value_or("");
    Answer(ctx, w, req, [&] {
      // An absent cursor goes on as an empty string and an absent limit as 0, so the service has
      // to read those two as "first page" and "no limit given".
      contract::QuoteSummaryPage page =
          h.contracts->ListQuotes(ctx, &Caller(ctx), p.Get("marinaId"),
                                  params.cursor.value_or(""), params.limit.value_or(0), f);
      api::QuotePage out;
      out.items = view::QuoteSummaries(page.items);
      // The cursor is set only when the service returned one; a page without it is the last.
      if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
      WriteRecord(w, 200, out);
    });
  };
  ops["createQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::QuoteInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    contract::QuoteInput in = CtrQuoteInput(dates, body);
    // Tested after the whole body is converted, so one answer can cover several bad dates, and
    // before the service is called, so nothing is created from default dates.
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    // The callback moves `in` into the service, so it can do its work only once.
    Answer(ctx, w, req, [&] {
      WriteQuote(w, h.contracts->CreateQuote(ctx, &Caller(ctx), p.Get("marinaId"), std::move(in)),
                 201);
    });
  };
  ops["getQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    Answer(ctx, w, req, [&] {
      WriteQuote(w, h.contracts->GetQuote(ctx, &Caller(ctx), p.Get("marinaId"), p.Get("quoteId")),
                 200);
    });
  };
  ops["updateQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    // The version is read before the body: a request without a usable If-Match ends here, with the
    // body not decoded.
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::UpdateQuoteParams>(a).if_match);
    if (!version) return;
    api::QuoteInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    contract::QuoteInput in = CtrQuoteInput(dates, body);
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    Answer(ctx, w, req, [&] {
      WriteQuote(w,
                 h.contracts->UpdateQuote(ctx, &Caller(ctx), p.Get("marinaId"), p.Get("quoteId"),
                                          *version, std::move(in)),
                 200);
    });
  };
  ops["sendQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    const auto& params = api::ParamsOf<api::SendQuoteParams>(a);
    auto version = respond::IfMatch(w, ctx, req, params.if_match);
    if (!version) return;
    Answer(ctx, w, req, [&] {
      contract::SendResult r =
          h.contracts->SendQuote(ctx, &Caller(ctx), p.Get("marinaId"), p.Get("quoteId"), *version,
                                 params.manual.value_or(false));
      api::QuoteSendResult out;
      out.quote = view::Quote(r.quote);
      // Empty ids are left out of the answer instead of being sent as empty strings.
      if (!r.document_id.empty()) out.document_id = r.document_id;
      if (!r.message_id.empty()) out.message_id = r.message_id;
      // The version comes from the quote that the service returned, not from the one in If-Match,
      // so the client can use it for its next change.
      WriteVersioned(w, 200, r.quote.row.version, out);
    });
  };
  ops["acceptQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::AcceptQuoteParams>(a).if_match);
    if (!version) return;
    api::QuoteAccept body;
    if (!DecodeBody(w, ctx, req, body)) return;
    contract::AcceptInput in;
    in.option_id = body.option_id.value_or("");
    in.activate = body.activate.value_or(false);
    in.plan = EnumText(body.plan);
    // Set only when the body has a confirmation, which keeps "no confirmation" apart from one with
    // an empty reference and pay_at_departure false.
    if (body.confirm) {
      in.confirm = contract::ManualConfirmation{body.confirm->reference.value_or(""),
                                                body.confirm->pay_at_departure.value_or(false)};
    }
    if (body.signers) {
      for (const api::SignerInput& s : *body.signers) {
        // A signer without a role gets an empty one here; judging it is left to the service.
        in.signers.push_back({s.role ? std::string(s.role->value()) : "",
                              s.customer_id.value_or(""), s.user_id.value_or("")});
      }
    }
    Answer(ctx, w, req, [&] {
      contract::AcceptResult r = h.contracts->AcceptQuoteM4(
          ctx, &Caller(ctx), p.Get("marinaId"), p.Get("quoteId"), *version, std::move(in));
      api::QuoteAcceptResult out;
      out.contract = view::ContractM4(r.contract);
      out.quote = view::Quote(r.quote);
      if (!r.signature_request_id.empty()) out.signature_request_id = r.signature_request_id;
      if (!r.document_id.empty()) out.document_id = r.document_id;
      if (!r.warnings.empty()) out.warnings = r.warnings;
      // The body holds both the contract and the quote, but the version sent with it is the
      // quote's. It can't be used as the version of the contract.
      WriteVersioned(w, 200, r.quote.row.version, out);
    });
  };
  ops["declineQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::DeclineQuoteParams>(a).if_match);
    if (!version) return;
    api::ReasonInput body;
    // A decline needs no body. The reason then stays unset and goes to the service as an empty
    // string.
    if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
    Answer(ctx, w, req, [&] {
      WriteQuote(w,
                 h.contracts->DeclineQuote(ctx, &Caller(ctx), p.Get("marinaId"), p.Get("quoteId"),
                                           *version, body.reason.value_or("")),
                 200);
    });
  };
}

}  // namespace vorlo::http::admin
