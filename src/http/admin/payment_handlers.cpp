// The payments ledger's operations of the admin API: the payment and refund lists, recording a
// payment by hand, reading it, matching it to charges, reversing a match, refunding, keeping
// part of a deposit, and the customers' credits. The payment service decides every
// rule; these handlers convert the records, parse the receipt date and answer. None of them
// takes If-Match: no client holds a version that they change.
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/payment.h"
#include "http/view/view.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;
using server::Request;
using server::ResponseWriter;

// Copies each entry in request order and neither merges nor checks them: two entries for the same
// charge, 3000 and 2000 cents, stay two entries and do not become one of 5000. RecordPayment and
// MatchPayment share it, so both hand the service lists of the same shape.
std::vector<payment::MatchInput> MatchesIn(const std::vector<api::MatchInput>& in) {
  std::vector<payment::MatchInput> out;
  out.reserve(in.size());
  for (const api::MatchInput& m : in) out.push_back({m.charge_id, m.amount_cents});
  return out;
}

// The version travels beside the body, taken from the payment inside the detail. The caller picks
// the status: 201 where a payment comes into being (recording, granting a credit), 200 for
// reading, matching and reversing a match.
void WritePayment(ResponseWriter& w, int status, const payment::Detail& d) {
  WriteVersioned(w, status, d.payment.version, view::PaymentFull(d));
}

// Builds the whole service input before Answer runs, so a body that does not decode or a bad date
// ends the request without touching the ledger. Optional text fields that are absent reach the
// service as empty strings and an absent send_receipt as false.
void RecordPayment(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, const api::RecordPaymentParams& params) {
  api::RecordPayment body;
  if (!DecodeBody(w, ctx, req, body)) return;
  payment::RecordInput in;
  in.customer_id = body.customer_id.value_or("");
  // Kind and method are read without a fallback, unlike the value_or fields around them.
  in.kind = std::string(body.kind.value());
  in.method = std::string(body.method.value());
  in.amount = body.amount_cents;
  // The parser object keeps the outcome of its parses in ok, so a failure on received_on is not
  // acted on here but at the check below, once the rest of the input is filled.
  CtrDates dates;
  in.received_on = dates.Parse(body.received_on.value_or(""), "received_on");
  in.reference = body.reference.value_or("");
  in.notes = body.notes.value_or("");
  // An absent list and an empty one both leave in.matches empty, so the service cannot tell them
  // apart.
  if (body.matches) in.matches = MatchesIn(*body.matches);
  in.auto_match = EnumText(body.auto_match);
  in.cash_register_id = body.cash_register_id.value_or("");
  in.send_receipt = body.send_receipt.value_or(false);
  // The idempotency key comes from the request's parameters, not from the body, and travels inside
  // the input record. Without one the service receives an empty string.
  in.idempotency_key = params.idempotency_key.value_or("");
  if (!dates.ok) {
    BadPricingBody(h, w, ctx, req, marina_id, dates);
    return;
  }
  auto info = reqctx::From(ctx);
  // True only when request information exists and carries a queue time other than the default
  // Time{}. The null test has to come first, because the context may hold no such information.
  bool offline = info != nullptr && info->offline_queued_at != Time{};
  // The lambda captures locals by reference and moves the input out, so it has to run before this
  // function returns, and at most once: a second run would pass on an emptied record.
  Answer(ctx, w, req, [&] {
    WritePayment(w, 201,
                 h.payments->Record(ctx, Caller(ctx), marina_id, std::move(in), offline));
  });
}

// Answers with the same versioned detail that the match and reversal handlers return, so a client
// can treat all three responses alike.
void GetPayment(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view payment_id) {
  Answer(ctx, w, req, [&] {
    WritePayment(w, 200, h.payments->Get(ctx, Caller(ctx), marina_id, payment_id));
  });
}

// The payment comes from the path and the charges with their amounts from the body. The answer is
// the detail that Match returns, so no second read is needed to show the new state.
void MatchPayment(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view payment_id) {
  api::MatchPaymentInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    WritePayment(w, 200, h.payments->Match(ctx, Caller(ctx), marina_id, payment_id,
                                           MatchesIn(body.matches)));
  });
}

// Needs no body: the path names both the payment and the match, and the service gets both ids. The
// answer is the payment's detail, not the match.
void ReverseMatch(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view payment_id,
                  std::string_view match_id) {
  Answer(ctx, w, req, [&] {
    WritePayment(w, 200,
                 h.payments->ReverseMatch(ctx, Caller(ctx), marina_id, payment_id, match_id));
  });
}

// Unlike the match handlers it answers with the refund record rather than the payment, with status
// 201 and no version. A client that also shows the payment has to read it again.
void RefundPayment(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view payment_id,
                   const api::RefundPaymentParams& params) {
  api::RefundInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  payment::RefundInput in;
  in.amount = body.amount_cents;
  in.via_provider = body.via_provider.value_or(false);
  // The method is optional here, whereas RecordPayment reads its method without a fallback.
  in.method = EnumText(body.method);
  in.reason = body.reason;
  // Lists the matches to be undone along with the refund. Leaving the list out has the same effect
  // as sending an empty one.
  if (body.unmatch) {
    for (const api::UnmatchInput& u : *body.unmatch) {
      // A missing amount becomes 0, so {m1, no amount} and {m1, 0} look the same to the service,
      // while {m1, 2500} passes 2500 cents.
      in.unmatch.push_back({u.match_id, u.amount_cents.value_or(0)});
    }
  }
  in.cash_register_id = body.cash_register_id.value_or("");
  in.idempotency_key = params.idempotency_key.value_or("");
  Answer(ctx, w, req, [&] {
    store::Refund r = h.payments->Refund(ctx, Caller(ctx), marina_id, payment_id, std::move(in));
    WriteRecord(w, 201, view::PaymentRefund(r));
  });
}

// Turns the query parameters into one store filter and returns a single page. Absent text
// parameters become empty strings in the filter, and an absent unallocated becomes false.
void ListPayments(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, const api::ListPaymentsParams& params) {
  store::PaymentFilter filter;
  filter.method = EnumText(params.method);
  filter.kind = EnumText(params.kind);
  filter.source = EnumText(params.source);
  filter.customer_id = params.customer_id.value_or("");
  filter.session_id = params.session_id.value_or("");
  filter.unallocated = params.unallocated.value_or(false);
  // One parser serves both dates, so a single test of ok after the second parse covers a failure
  // in either. The field names passed in tell the two apart.
  CtrDates dates;
  std::optional<calendar::Date> from = dates.Parse(params.from.value_or(""), "from");
  std::optional<calendar::Date> to = dates.Parse(params.to.value_or(""), "to");
  if (!dates.ok) {
    BadPricingBody(h, w, ctx, req, marina_id, dates);
    return;
  }
  // The bounds are assigned only when a date was parsed; otherwise the filter keeps its own
  // default for that side. A request with only from=2024-05-01 therefore sets the lower bound and
  // leaves the upper one alone.
  if (from) filter.from = *from;
  if (to) filter.to = *to;
  Answer(ctx, w, req, [&] {
    // A missing cursor is passed as an empty string and a missing limit as 0; no page size is
    // chosen here, so that is left to the service.
    payment::PaymentPage page =
        h.payments->List(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                         params.limit.value_or(0), filter);
    api::PaymentPage out;
    out.items = view::Payments(page.items);
    out.next_cursor = view::NextCursor(page.next_cursor);
    WriteRecord(w, 200, out);
  });
}

// Follows the same steps as ListPayments, with a filter on the payment and the refund's status.
// Both dates must pass the ok test before the service is called.
void ListRefunds(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, const api::ListRefundsParams& params) {
  store::RefundFilter filter;
  filter.payment_id = params.payment_id.value_or("");
  filter.status = EnumText(params.status);
  CtrDates dates;
  std::optional<calendar::Date> from = dates.Parse(params.from.value_or(""), "from");
  std::optional<calendar::Date> to = dates.Parse(params.to.value_or(""), "to");
  if (!dates.ok) {
    BadPricingBody(h, w, ctx, req, marina_id, dates);
    return;
  }
  if (from) filter.from = *from;
  if (to) filter.to = *to;
  Answer(ctx, w, req, [&] {
    payment::RefundPage page =
        h.payments->ListRefunds(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                                params.limit.value_or(0), filter);
    api::RefundPage out;
    // Uses the same conversion as RefundPayment, so a refund has the same shape in the list as in
    // the answer to its creation. The service's order is kept.
    for (const store::Refund& r : page.items) out.items.push_back(view::PaymentRefund(r));
    out.next_cursor = view::NextCursor(page.next_cursor);
    WriteRecord(w, 200, out);
  });
}

// Keeping part of a deposit yields a charge, and that is what the client gets: the version in the
// answer belongs to the charge, not to the payment named in the path.
void RetainDeposit(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view payment_id) {
  api::RetainInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Designated initialisers must follow the order in which the struct declares its fields, so
  // reordering payment::RetainInput breaks the build here. The credit input further down is filled
  // the same way.
  payment::RetainInput in{.amount = body.amount_cents,
                          .item_id = body.item_id.value_or(""),
                          .reason = body.reason};
  Answer(ctx, w, req, [&] {
    store::Charge c = h.payments->Retain(ctx, Caller(ctx), marina_id, payment_id, std::move(in));
    WriteVersioned(w, 201, c.version, view::LedgerCharge(c, ""));
  });
}

// Pages through the credits of the whole marina; apart from the cursor and limit no filter is
// passed. GetCustomerCredit is the way to ask about one customer.
void ListCredits(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, const api::ListCreditsParams& params) {
  Answer(ctx, w, req, [&] {
    payment::CreditPage page = h.payments->ListCredits(
        ctx, Caller(ctx), marina_id, params.cursor.value_or(""), params.limit.value_or(0));
    api::CreditPage out;
    for (const payment::CreditRow& r : page.rows) out.items.push_back(view::CreditRow(r));
    out.next_cursor = view::NextCursor(page.next_cursor);
    WriteRecord(w, 200, out);
  });
}

// The answer carries no version, unlike a payment's detail.
void GetCustomerCredit(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view customer_id) {
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200, view::CustomerCredit(
                            h.payments->CustomerCredit(ctx, Caller(ctx), marina_id, customer_id)));
  });
}

// The granted credit comes back as a payment detail, so it is written with WritePayment and has a
// payment version. That same detail can be read later through GetPayment's shape.
void GrantCustomerCredit(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view customer_id,
                         const api::GrantCustomerCreditParams& params) {
  api::CreditGrantInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  payment::CreditInput in{.amount = body.amount_cents,
                          .reason = body.reason,
                          .source = body.source,
                          .release_id = body.release_id.value_or("")};
  Answer(ctx, w, req, [&] {
    // Here the idempotency key is a separate argument, while for recording and refunding it is a
    // field of the input.
    WritePayment(w, 201, h.payments->GrantCredit(ctx, Caller(ctx), marina_id, customer_id, in,
                                                 params.idempotency_key.value_or("")));
  });
}

// Applies a customer's credit to charges and reports only the total matched, not the payments or
// charges involved.
void ApplyCustomerCredit(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view customer_id) {
  api::ApplyCreditInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  // An omitted charge_ids and an empty list reach the service as the same empty vector.
  std::vector<std::string> ids = body.charge_ids.value_or(std::vector<std::string>{});
  Answer(ctx, w, req, [&] {
    int64_t matched = h.payments->ApplyCredit(ctx, Caller(ctx), marina_id, customer_id, ids);
    // The service's figure is passed on unchanged: 4500 returned by ApplyCredit becomes
    // matched_cents 4500.
    WriteRecord(w, 200, api::ApplyCreditResult{.matched_cents = matched});
  });
}

// One endpoint with three output formats. The dates are parsed and checked before the format is
// looked at, so a bad date is refused in the same way for a PDF, a CSV or a record.
void GetCustomerStatement(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view customer_id,
                          const api::GetCustomerStatementParams& params) {
  CtrDates dates;
  // A side without a date becomes the default Date{}, which is how the service sees an open bound
  // here; the payment lists leave their filter field untouched instead.
  const calendar::Date from = dates.Parse(params.from.value_or(""), "from").value_or(calendar::Date{});
  const calendar::Date to = dates.Parse(params.to.value_or(""), "to").value_or(calendar::Date{});
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  const std::string format(params.format ? params.format->value() : "");
  Answer(ctx, w, req, [&] {
    // The PDF branch comes first because StatementPDF takes the customer and dates itself. Placed
    // after the next call, it would compute a statement that is then thrown away.
    if (format == "pdf") {
      return WriteAttachment(
          w, "application/pdf", "estratto-conto.pdf",
          h.payments->StatementPDF(ctx, Caller(ctx), marina_id, customer_id, from, to));
    }
    // CSV and the plain record are both rendered from this one statement, so their figures come
    // from the same read. An absent format falls through to the record.
    payment::Statement s =
        h.payments->CustomerStatement(ctx, Caller(ctx), marina_id, customer_id, from, to);
    if (format == "csv") return WriteCSV(w, "estratto-conto.csv", payment::StatementCSV(s));
    WriteRecord(w, 200, view::Statement(s));
  });
}

// The registered media type of .xlsx workbooks, shared by the receivables and ageing downloads.
constexpr std::string_view kXLSXType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The same filter feeds a paged JSON answer and the CSV and XLSX exports, so an export covers the
// rows that the list would page through.
void ListReceivables(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListReceivablesParams& params) {
  CtrDates dates;
  payment::ReceivableFilter f;
  f.DueFrom = dates.Parse(params.due_from.value_or(""), "due_from").value_or(calendar::Date{});
  f.DueTo = dates.Parse(params.due_to.value_or(""), "due_to").value_or(calendar::Date{});
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  // Absent choices leave the filter's own defaults in place, while the id filters below become
  // empty strings.
  if (params.bucket) f.Bucket = std::string(params.bucket->value());
  if (params.status) f.Status = std::string(params.status->value());
  f.CustomerID = params.customer_id.value_or("");
  f.ContractID = params.contract_id.value_or("");
  f.GroupID = params.group_id.value_or("");
  if (params.origin_type) f.OriginType = std::string(params.origin_type->value());
  // The default is spelled out as "json" because the branch below tests for that word. With an
  // empty default, as in the other handlers, a request without a format would end in the XLSX
  // export.
  const std::string format(params.format ? params.format->value() : "json");
  Answer(ctx, w, req, [&] {
    // Only this branch reads the cursor and limit. With limit=50 the JSON answer asks for a page
    // of 50, while a CSV or XLSX request ignores the 50 and fetches all matching rows.
    if (format == "json") {
      payment::ReceivablePage page =
          h.payments->ListReceivables(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                                      params.limit.value_or(0), f);
      api::ReceivablePage out;
      for (const payment::Receivable& r : page.Items) out.items.push_back(view::Receivable(r));
      out.next_cursor = view::NextCursor(page.NextCursor);
      // The totals come from the service's page and are not summed from the rows copied above.
      out.totals = view::AgeingAmounts(page.Totals);
      return WriteRecord(w, 200, out);
    }
    auto all = h.payments->AllReceivables(ctx, Caller(ctx), marina_id, f).first;
    if (format == "csv") return WriteCSV(w, "scadenzario.csv", payment::ReceivablesCSV(all));
    // Reached for whatever is neither json nor csv, so a new format needs its own branch before
    // this line.
    const std::string bytes = payment::ReceivablesXLSX(all);
    WriteAttachment(w, kXLSXType, "scadenzario.xlsx", bytes);
  });
}

// Takes no dates or filters, so nothing can be refused before the service is called. The report is
// built once and then rendered in the requested format; anything but csv or xlsx gets the JSON
// record.
void GetReceivablesAgeing(const Handler& h, const Context& ctx, ResponseWriter& w,
                          Request& req, std::string_view marina_id,
                          const api::GetReceivablesAgeingParams& params) {
  const std::string format(params.format ? params.format->value() : "");
  Answer(ctx, w, req, [&] {
    payment::AgeingReport r = h.payments->ReceivablesAgeing(ctx, Caller(ctx), marina_id);
    if (format == "csv") return WriteCSV(w, "sospesi.csv", payment::AgeingCSV(r));
    if (format == "xlsx") {
      const std::string bytes = payment::AgeingXLSX(r);
      return WriteAttachment(w, kXLSXType, "sospesi.xlsx", bytes);
    }
    WriteRecord(w, 200, view::AgeingReport(r));
  });
}

void ListCollectibles(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, const api::ListCollectiblesParams& params) {
  CtrDates dates;
  // The date stays optional down to the service, which can thus tell a missing date from a given
  // one. GetMapPaymentStatus replaces a missing date with Date{} instead.
  const std::optional<calendar::Date> date = dates.Parse(params.date.value_or(""), "date");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    payment::CollectiblePage page = h.payments->Collectibles(
        ctx, Caller(ctx), marina_id, date, params.cursor.value_or(""), params.limit.value_or(0));
    api::CollectiblePage out;
    for (const payment::Collectible& c : page.Items) {
      // The row is converted field by field here rather than by a view function, so a field added
      // to payment::Collectible does not reach clients until it is copied below.
      api::Collectible x;
      x.charge_id = c.ChargeID;
      x.number = c.Number;
      x.contract_id = c.ContractID;
      x.contract_code = c.ContractCode;
      x.vessel.id = c.VesselID;
      x.vessel.name = c.VesselName;
      x.customer_id = c.CustomerID;
      // The name goes through OptionalText, unlike the vessel name and the other texts, which are
      // assigned directly.
      x.customer_display_name = view::OptionalText(c.CustomerName);
      x.description = c.Description;
      x.due_on = c.DueOn.String();
      x.residual_cents = c.Residual;
      x.fiscal_mode = c.FiscalMode;
      out.items.push_back(std::move(x));
    }
    out.next_cursor = view::NextCursor(page.NextCursor);
    WriteRecord(w, 200, out);
  });
}

// The map comes from the path and the day from the query; a missing day is passed as the default
// Date{}.
void GetMapPaymentStatus(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view map_id,
                         const api::GetMapPaymentStatusParams& params) {
  CtrDates dates;
  const calendar::Date date = dates.Parse(params.date.value_or(""), "date").value_or(calendar::Date{});
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200, view::MapPaymentStatus(h.payments->MapPaymentStatus(
                            ctx, Caller(ctx), marina_id, map_id, date)));
  });
}

}  // namespace

// Without a payment service no name is added at all. The functions below use h.payments with no
// test of their own, so this check is what they rely on. They capture nothing: each works on the
// handler passed at call time, which must therefore have the service set too. Assigning through
// ops[] replaces an operation already bound to that name, and the keys are string literals, so the
// table's string views stay valid.
void AddPaymentOperations(const Handler& handler, OperationTable& ops) {
  if (handler.payments == nullptr) return;
  ops["recordPayment"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                            Request& req, const PathValues& p, const std::any& a) {
    RecordPayment(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::RecordPaymentParams>(a));
  };
  // Operations without a parameter record leave the std::any argument unnamed; those that have one
  // unpack it with ParamsOf and the record type their handler expects.
  ops["getPayment"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         const PathValues& p, const std::any&) {
    GetPayment(h, ctx, w, req, p.Get("marinaId"), p.Get("paymentId"));
  };
  ops["matchPayment"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                           Request& req, const PathValues& p, const std::any&) {
    MatchPayment(h, ctx, w, req, p.Get("marinaId"), p.Get("paymentId"));
  };
  ops["reverseMatch"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                           Request& req, const PathValues& p, const std::any&) {
    // The names given to Get have to match the path's placeholders, here three of them, and the
    // ids must be passed in the handler's order: all are string views, so the compiler would not
    // notice a swap.
    ReverseMatch(h, ctx, w, req, p.Get("marinaId"), p.Get("paymentId"), p.Get("matchId"));
  };
  ops["refundPayment"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                            Request& req, const PathValues& p, const std::any& a) {
    RefundPayment(h, ctx, w, req, p.Get("marinaId"), p.Get("paymentId"),
                  api::ParamsOf<api::RefundPaymentParams>(a));
  };
  ops["listPayments"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                           Request& req, const PathValues& p, const std::any& a) {
    ListPayments(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListPaymentsParams>(a));
  };
  ops["listRefunds"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any& a) {
    ListRefunds(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListRefundsParams>(a));
  };
  ops["retainDeposit"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                            Request& req, const PathValues& p, const std::any&) {
    RetainDeposit(h, ctx, w, req, p.Get("marinaId"), p.Get("paymentId"));
  };
  ops["listCredits"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any& a) {
    ListCredits(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListCreditsParams>(a));
  };
  ops["listReceivables"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                              Request& req, const PathValues& p, const std::any& a) {
    ListReceivables(h, ctx, w, req, p.Get("marinaId"),
                    api::ParamsOf<api::ListReceivablesParams>(a));
  };
  ops["getReceivablesAgeing"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                   Request& req, const PathValues& p, const std::any& a) {
    GetReceivablesAgeing(h, ctx, w, req, p.Get("marinaId"),
                         api::ParamsOf<api::GetReceivablesAgeingParams>(a));
  };
  ops["listCollectibles"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                               Request& req, const PathValues& p, const std::any& a) {
    ListCollectibles(h, ctx, w, req, p.Get("marinaId"),
                     api::ParamsOf<api::ListCollectiblesParams>(a));
  };
  ops["getMapPaymentStatus"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any& a) {
    GetMapPaymentStatus(h, ctx, w, req, p.Get("marinaId"), p.Get("mapId"),
                        api::ParamsOf<api::GetMapPaymentStatusParams>(a));
  };
  // Bound without a separate handler function: there is no body, date or parameter record to
  // prepare, so the path values go straight into the service call.
  ops["getCustomerDashboard"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                   Request& req, const PathValues& p, const std::any&) {
    Answer(ctx, w, req, [&] {
      WriteRecord(w, 200, view::Dashboard(h.payments->CustomerDashboard(
                              ctx, Caller(ctx), p.Get("marinaId"), p.Get("customerId"))));
    });
  };
  ops["getCustomerStatement"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                   Request& req, const PathValues& p, const std::any& a) {
    GetCustomerStatement(h, ctx, w, req, p.Get("marinaId"), p.Get("customerId"),
                         api::ParamsOf<api::GetCustomerStatementParams>(a));
  };
  ops["getCustomerCredit"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any&) {
    GetCustomerCredit(h, ctx, w, req, p.Get("marinaId"), p.Get("customerId"));
  };
  ops["grantCustomerCredit"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any& a) {
    GrantCustomerCredit(h, ctx, w, req, p.Get("marinaId"), p.Get("customerId"),
                        api::ParamsOf<api::GrantCustomerCreditParams>(a));
  };
  // No parameter record is unpacked, since the charge ids come from the body; unlike granting a
  // credit, this operation therefore passes no idempotency key.
  ops["applyCustomerCredit"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any&) {
    ApplyCustomerCredit(h, ctx, w, req, p.Get("marinaId"), p.Get("customerId"));
  };
}

}  // namespace vorlo::http::admin
