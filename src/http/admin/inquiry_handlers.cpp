// The inquiry and waiting-list operations of the admin API: inquiries listed by outcome and
// arrival, created and updated with If-Match; waiting-list entries listed a keyset page at a
// time, created, updated with If-Match and turned into a quote. The contract service holds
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
#include "http/view/sales.h"

namespace vorlo::http::admin {

namespace {

using server::Request;
using server::ResponseWriter;

// The ETag of the row's version, then the inquiry.
void WriteInquiry(ResponseWriter& w, const contract::InquiryView& v, int status) {
  // The version is read from the inner row while the view gets the whole InquiryView. A client
  // sends this number back as If-Match to updateInquiry, so both the create and the update answer
  // go through here.
  WriteVersioned(w, status, v.row.version, view::Inquiry(v));
}

// The ETag of the entry's version, then the entry.
void WriteWaitlist(ResponseWriter& w, const contract::WaitlistRow& r, int status) {
  // The version belongs to the entry inside the row, and updateWaitlistEntry expects it back in
  // If-Match.
  WriteVersioned(w, status, r.entry.version, view::WaitlistEntry(r));
}

}  // namespace

// Fills the table with one function per operation name. The lambdas capture nothing and receive
// their Handler when called, so the table keeps no reference to `handler`. Their bodies use
// h.contracts without a test and rely on being called with a handler that has the contract
// service, as the one checked here does.
void AddInquiryOperations(const Handler& handler, OperationTable& ops) {
  // Without a contract service the table is left as it was, so none of the names below is added.
  if (handler.contracts == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // Both dates are converted before Answer, so a range that does not parse never reaches the
  // service.
  ops["listInquiries"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    const auto& params = api::ParamsOf<api::ListInquiriesParams>(a);
    contract::InquiryFilter f;
    f.outcome = EnumText(params.outcome);
    // One CtrDates serves both ends of the range, so the single test of dates.ok below catches a
    // failure in either.
    CtrDates dates;
    // An absent bound is parsed as empty text, which gives no date and is not an error; the range
    // may be open at either end.
    f.from = dates.Parse(params.from.value_or(""), "from");
    f.to = dates.Parse(params.to.value_or(""), "to");
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    // The lambda borrows the filter, the parameters and the path values by reference, so it has to
    // run before this handler returns.
    Answer(ctx, w, req, [&] {
      contract::InquiryPage page =
          h.contracts->ListInquiries(ctx, &Caller(ctx), p.Get("marinaId"), f,
                                     params.cursor.value_or(""), params.limit.value_or(0));
      api::InquiryPage out;
      out.items.reserve(page.items.size());
      for (const contract::InquiryView& v : page.items) out.items.push_back(view::Inquiry(v));
      // An empty cursor means there is no further page. The field is then left unset, so a client
      // can stop on its absence instead of comparing with empty text.
      if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
      WriteRecord(w, 200, out);
    });
  };
  // Absent optional fields become plain defaults here, because contract::InquiryInput takes
  // values: a missing loa_cm and a sent 0 both arrive as 0, and a missing customer_id arrives as
  // empty text.
  ops["createInquiry"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::InquiryCreate body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    contract::InquiryInput in;
    in.purpose = EnumText(body.purpose);
    in.term = EnumText(body.term);
    in.source = EnumText(body.source);
    in.channel = EnumText(body.channel);
    in.vessel_id = body.vessel_id.value_or("");
    in.loa_cm = body.loa_cm.value_or(0);
    in.beam_cm = body.beam_cm.value_or(0);
    in.draft_cm = body.draft_cm.value_or(0);
    // A missing arrival becomes a default Date. A text that does not parse has no usable date
    // either, and only dates.ok tells the two apart, which is why it is tested before the service
    // is called.
    in.arrival = dates.Parse(body.arrival.value_or(""), "arrival").value_or(calendar::Date());
    in.departure = dates.Parse(body.departure.value_or(""), "departure").value_or(calendar::Date());
    in.customer_id = body.customer_id.value_or("");
    in.outcome = EnumText(body.outcome);
    in.notes = body.notes.value_or("");
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    Answer(ctx, w, req, [&] {
      WriteInquiry(w, h.contracts->CreateInquiry(ctx, &Caller(ctx), p.Get("marinaId"), in), 201);
    });
  };
  // The version is settled before the body is read, so a request that fails on both is answered
  // for its If-Match.
  ops["updateInquiry"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::UpdateInquiryParams>(a).if_match);
    if (!version) return;
    api::InquiryPatch body;
    if (!DecodeBody(w, ctx, req, body)) return;
    contract::InquiryPatch patch;
    // The patch keeps its fields optional, with no value_or as in createInquiry: a field that was
    // not sent has to stay distinguishable from one sent empty, or an update of the notes alone
    // would also touch the outcome.
    patch.outcome = OptionalEnumText(body.outcome);
    patch.quote_id = body.quote_id;
    patch.contract_id = body.contract_id;
    patch.notes = body.notes;
    // The patch is moved out of the enclosing scope, so this lambda can run only once; a second
    // run would send an emptied patch.
    Answer(ctx, w, req, [&] {
      WriteInquiry(w,
                   h.contracts->UpdateInquiry(ctx, &Caller(ctx), p.Get("marinaId"),
                                              p.Get("inquiryId"), *version, std::move(patch)),
                   200);
    });
  };
  // Nothing here can fail to convert, so the whole work sits inside Answer. An absent limit is
  // passed as 0, which leaves the page size to the service.
  ops["listWaitlist"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    const auto& params = api::ParamsOf<api::ListWaitlistParams>(a);
    Answer(ctx, w, req, [&] {
      // The cursor goes to the keyset read, so entries beyond the first page stay reachable.
      contract::WaitlistPage page = h.contracts->ListWaitlist(
          ctx, &Caller(ctx), p.Get("marinaId"), EnumText(params.status), EnumText(params.term),
          params.cursor.value_or(""), params.limit.value_or(0));
      api::WaitlistPage out;
      out.items.reserve(page.items.size());
      for (const contract::WaitlistRow& r : page.items) out.items.push_back(view::WaitlistEntry(r));
      if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
      WriteRecord(w, 200, out);
    });
  };
  ops["createWaitlistEntry"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::WaitlistInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    contract::WaitlistInput in;
    in.customer_id = body.customer_id.value_or("");
    in.vessel_id = body.vessel_id.value_or("");
    in.loa_cm = body.loa_cm.value_or(0);
    in.beam_cm = body.beam_cm.value_or(0);
    in.draft_cm = body.draft_cm.value_or(0);
    in.term = EnumText(body.term);
    in.group_ids = body.group_ids;
    // Handled like the arrival of an inquiry: no date sent gives a default Date, and a bad one is
    // caught by dates.ok below.
    in.requested_from =
        dates.Parse(body.requested_from.value_or(""), "requested_from").value_or(calendar::Date());
    in.priority = body.priority.value_or(0);
    in.notes = body.notes.value_or("");
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    // The input is moved into the service call, so the lambda is good for one run.
    Answer(ctx, w, req, [&] {
      WriteWaitlist(
          w, h.contracts->CreateWaitlistEntry(ctx, &Caller(ctx), p.Get("marinaId"), std::move(in)),
          201);
    });
  };
  // Same order as updateInquiry: version, then body, then service. The fields are copied without
  // defaults, so no value is made up for something the client left out.
  ops["updateWaitlistEntry"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::UpdateWaitlistEntryParams>(a).if_match);
    if (!version) return;
    api::WaitlistPatch body;
    if (!DecodeBody(w, ctx, req, body)) return;
    contract::WaitlistPatch patch;
    patch.group_ids = body.group_ids;
    patch.notes = body.notes;
    patch.priority = body.priority;
    patch.status = OptionalEnumText(body.status);
    Answer(ctx, w, req, [&] {
      WriteWaitlist(w,
                    h.contracts->UpdateWaitlistEntry(ctx, &Caller(ctx), p.Get("marinaId"),
                                                     p.Get("waitlistId"), *version,
                                                     std::move(patch)),
                    200);
    });
  };
  ops["quoteFromWaitlist"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::QuoteInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    // CtrQuoteInput reports a bad date through `dates` and still returns a value, so dates.ok has
    // to be tested before `in` is used.
    contract::QuoteInput in = CtrQuoteInput(dates, body);
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    // What is created is a quote, so the answer is written by WriteQuote with 201, and the
    // waiting-list entry is not part of it.
    Answer(ctx, w, req, [&] {
      // Version 0: the operation takes no If-Match.
      WriteQuote(w,
                 h.contracts->QuoteFromWaitlist(ctx, &Caller(ctx), p.Get("marinaId"),
                                                p.Get("waitlistId"), 0, std::move(in)),
                 201);
    });
  };
}

}  // namespace vorlo::http::admin
