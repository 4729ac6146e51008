// The cash desk and the fiscal documents of the admin API: registers, sessions, movements and
// closing, the fiscal document list with retry and void, and the takings totals as JSON, CSV or
// XLSX. The cash and fiscal services authorise the caller and hold every rule; these handlers
// convert the records and write the answers.
#include <string>

#include "domain/cash/service.h"
#include "domain/collect/service.h"
#include "domain/fiscal/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/cash.h"
#include "http/view/payment.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;
using server::Request;
using server::ResponseWriter;

// A file of the cash desk, downloaded whole: unlike WriteDownload it states its length and
// forbids type sniffing. The names are built from dates only.
void CashDownload(ResponseWriter& w, std::string_view content_type, std::string_view file_name,
                  std::string_view bytes) {
  // Headers go in before WriteHeader, which fixes the status, and the body comes last; a header
  // set after that point would come too late for the answer.
  server::Headers& h = w.headers();
  h.Set("Content-Type", content_type);
  // The length is the byte count of the view, not a character count, so it stays right for
  // multi-byte UTF-8 text in a CSV and for the binary XLSX. It has to describe exactly the bytes
  // handed to Write below.
  h.Set("Content-Length", std::to_string(bytes.size()));
  h.Set("Content-Disposition", "attachment; filename=\"" + std::string(file_name) + "\"");
  h.Set("Cache-Control", "no-store");
  // With nosniff a browser keeps to the declared type instead of guessing one from the content.
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(200);
  w.Write(bytes);
}

// A print-ready document of the cash desk, shown inline: never stored, never sniffed, and a
// PDF sandboxed.
void CashPrint(ResponseWriter& w, std::string_view content_type, std::string_view bytes) {
  // The same order as in CashDownload, headers, then status, then bytes, but with no
  // Content-Disposition, so a browser displays the document rather than saving it.
  server::Headers& h = w.headers();
  h.Set("Content-Type", content_type);
  h.Set("Content-Length", std::to_string(bytes.size()));
  h.Set("Cache-Control", "no-store");
  h.Set("X-Content-Type-Options", "nosniff");
  // The policy is picked by an exact match on the type: "application/pdf" gets the sandbox, while
  // "text/html; charset=utf-8" gets the second policy. A PDF type with a parameter appended would
  // also fall into the second one. There, default-src 'none' blocks scripts, images and fonts, and
  // style-src lets the inline styles through, without which the page would print unstyled. A
  // document that starts to use an image or a font needs a wider policy here.
  h.Set("Content-Security-Policy", content_type == "application/pdf"
                                       ? "sandbox; default-src 'none'"
                                       : "default-src 'none'; style-src 'unsafe-inline'");
  w.WriteHeader(200);
  w.Write(bytes);
}

// The one way a full session is answered, shared by open, current, get and close. It passes the
// version of the inner session record along with the view; CloseCashSession takes such a version
// back through If-Match.
void WriteSession(ResponseWriter& w, int status, const cash::Session& s) {
  WriteVersioned(w, status, s.session.version, view::CashSession(s, true));
}

// Used by create and update alike, so both answers carry the version of the register as it stands
// after the write, ready for the If-Match of the next update.
void WriteRegister(ResponseWriter& w, int status, const cash::Register& r) {
  WriteVersioned(w, status, r.reg.version, view::CashRegister(r));
}

void ListCashRegisters(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) {
  // The lambda captures by reference, including the string views of the path values, so it is
  // meant to run before Answer returns and must not be kept for later. The other handlers follow
  // the same pattern.
  Answer(ctx, w, req, [&] {
    api::CashRegisterList out;
    // The list is answered whole, with no cursor or limit. No registers gives an empty items array
    // rather than an error.
    for (const cash::Register& r : h.cash->ListRegisters(ctx, Caller(ctx), marina_id)) {
      out.items.push_back(view::CashRegister(r));
    }
    // WriteRecord and not WriteVersioned: a list has no single version that a client could send
    // back.
    WriteRecord(w, 200, out);
  });
}

void CreateCashRegister(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id) {
  api::CashRegisterInput body;
  // A failed decode ends the handler before the service is called. Nothing more is written here,
  // since DecodeBody holds the response writer and reports the failure itself.
  if (!DecodeBody(w, ctx, req, body)) return;
  // A new register is active unless the body says otherwise: leaving out active gives true, and an
  // explicit false is kept.
  cash::RegisterInput in{.code = body.code, .name = body.name, .active = body.active.value_or(true)};
  Answer(ctx, w, req, [&] {
    // The input is moved into the service, so this lambda is good for one run; a second run would
    // send emptied strings.
    WriteRegister(w, 201, h.cash->CreateRegister(ctx, Caller(ctx), marina_id, std::move(in)));
  });
}

void UpdateCashRegister(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view register_id,
                        const api::UpdateCashRegisterParams& params) {
  // The version is read before the body, so a request without a usable If-Match stops here and its
  // body is never decoded. The number goes to the service unchanged, which has to compare it with
  // the stored one.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::CashRegisterPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The members stay optional on their way to the service. A body with just name leaves active and
  // is_default absent, which is different from false; filling in defaults here, as the create
  // does, would turn a rename into a change of the other two.
  cash::RegisterPatch patch{.name = body.name, .active = body.active,
                            .is_default = body.is_default};
  Answer(ctx, w, req, [&] {
    WriteRegister(w, 200, h.cash->UpdateRegister(ctx, Caller(ctx), marina_id, register_id,
                                                 *version, patch));
  });
}

void ListCashSessions(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, const api::ListCashSessionsParams& params) {
  // The filter is filled outside Answer because this is plain conversion. An absent register
  // becomes an empty string, so the service can't tell it from an empty one sent by the client.
  cash::SessionFilter filter;
  filter.register_id = params.register_id.value_or("");
  filter.status = EnumText(params.status);
  Answer(ctx, w, req, [&] {
    // A missing cursor and a missing limit travel as an empty string and 0. The page size for 0 is
    // therefore the service's decision, and no maximum is applied at this level.
    store::Page<cash::Session> page =
        h.cash->ListSessions(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                             params.limit.value_or(0), filter);
    // The next cursor comes from the same page as the items and has to be passed on with them, or
    // the client could not continue the list.
    WriteRecord(w, 200, view::CashSessionPage(page.items, page.next_cursor));
  });
}

void OpenCashSession(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id) {
  api::OpenCashSessionInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Both members may be left out: the register then goes as an empty string and the opening
    // float as 0 cents. A float of 50.00 is sent as 5000; no scaling happens here.
    WriteSession(w, 201, h.cash->OpenSession(ctx, Caller(ctx), marina_id,
                                             body.register_id.value_or(""),
                                             body.float_cents.value_or(0)));
  });
}

void GetCurrentCashSession(const Handler& h, const Context& ctx, ResponseWriter& w,
                           Request& req, std::string_view marina_id,
                           const api::GetCurrentCashSessionParams& params) {
  Answer(ctx, w, req, [&] {
    // This finds the session by register instead of by session id, and the absent register is
    // passed in the same way as in OpenCashSession, so both calls leave the choice of register to
    // the service.
    WriteSession(w, 200, h.cash->CurrentSession(ctx, Caller(ctx), marina_id,
                                                params.register_id.value_or("")));
  });
}

void GetCashSession(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view session_id) {
  Answer(ctx, w, req, [&] {
    WriteSession(w, 200, h.cash->GetSession(ctx, Caller(ctx), marina_id, session_id));
  });
}

void AddCashMovement(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view session_id) {
  api::CashMovementInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // A missing amount becomes 0 and a missing reason an empty string instead of failing here.
    // Whether such a movement is acceptable, and which sign an amount may have for its kind, is
    // left to the service.
    store::CashMovement m = h.cash->AddMovement(ctx, Caller(ctx), marina_id, session_id,
                                                EnumText(body.kind), body.amount_cents.value_or(0),
                                                body.reason.value_or(""));
    // The answer is the movement alone, without the session and without a version for If-Match.
    WriteRecord(w, 201, view::CashMovement(m));
  });
}

void CloseCashSession(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view session_id,
                      const api::CloseCashSessionParams& params) {
  // Closing needs the version of the session the client last saw, as opposed to adding a movement,
  // which asks for none.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::CloseCashSessionInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // An absent counted member and an empty list both end as an empty vector, so the service sees no
  // difference between them. Order and repeated methods are kept as sent: two entries for one
  // method stay two entries and are not summed here.
  std::vector<cash::CountedInput> counted;
  if (body.counted) {
    for (const api::CountedInput& c : *body.counted) {
      counted.push_back({std::string(c.method.value()), c.amount_cents});
    }
  }
  Answer(ctx, w, req, [&] {
    // The result is the session after closing, so the answer carries its new state and version in
    // the same form as GetCashSession.
    WriteSession(w, 200, h.cash->CloseSession(ctx, Caller(ctx), marina_id, session_id, *version,
                                              counted, body.notes.value_or("")));
  });
}

void CreateCounterSale(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, const api::CreateCounterSaleParams& params) {
  api::CounterSaleInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The request is flattened into one input before Answer: the members of the nested payment
  // object land beside the customer, the vessel and the lines.
  cash::CounterSaleInput in;
  in.customer_id = body.customer_id.value_or("");
  in.vessel_id = body.vessel_id.value_or("");
  for (const api::CounterSaleLineInput& l : body.lines) {
    // Amounts and quantities stay the integers that were sent; no line total is computed here. A
    // line without a discount gets 0, so the service can subtract it without a check for absence.
    in.lines.push_back({.item_id = l.item_id,
                        .qty_milli = l.qty_milli,
                        .unit = l.unit_cents,
                        .discount = l.discount_cents.value_or(0)});
  }
  in.method = std::string(body.payment.method.value());
  in.amount = body.payment.amount_cents;
  in.register_id = body.payment.register_id.value_or("");
  // A fiscal document has to be asked for: leaving the member out means false.
  in.fiscal_document = body.fiscal_document.value_or(false);
  in.receipt = EnumText(body.receipt);
  // The key comes from the request parameters and not from the body. It must reach the service
  // together with the sale, as this handler does nothing of its own to recognise a repeated
  // request.
  in.idempotency_key = params.idempotency_key.value_or("");
  Answer(ctx, w, req, [&] {
    const auth::Principal& p = Caller(ctx);
    // The sale is made first and the customer's name is looked up afterwards, so a failed sale
    // never reaches the lookup.
    cash::CounterSaleResult sale = h.cash->CounterSale(ctx, p, marina_id, std::move(in));
    std::string name;
    // The customer is taken from the resulting charge and not from the request. The check on
    // collect is needed because AddCashOperations registers this handler when cash is present,
    // without looking at collect; in that case the name stays empty.
    if (!sale.charge.customer_id.empty() && h.collect != nullptr) {
      // This inner catch keeps a failed lookup from reaching Answer: the sale has already gone
      // through, and an error answer would tell the client otherwise. It covers Error and types
      // derived from it; other exceptions still leave the lambda.
      try {
        auto names = h.collect->CustomerNames(ctx, p, marina_id, {sale.charge.customer_id});
        if (auto it = names.find(sale.charge.customer_id); it != names.end()) name = it->second;
      } catch (const Error&) {
        // The name is decoration: the sale stands without it.
      }
    }
    // For marina m1 and payment p7 this gives
    // /api/admin/v1/marinas/m1/payments/p7/receipt?format=80. The path is written out by hand and
    // not taken from the operation table, so a change to the route of getPaymentReceipt has to be
    // repeated here.
    const std::string receipt = "/api/admin/v1/marinas/" + std::string(marina_id) +
                                "/payments/" + sale.payment.id + "/receipt?format=80";
    WriteRecord(w, 201, view::CounterSale(sale, name, receipt));
  });
}

void GetZReport(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view session_id,
                const api::GetZReportParams& params) {
  Answer(ctx, w, req, [&] {
    // The report is fetched before the format is looked at, so a failure to get it ends both
    // variants in the same way.
    cash::ZReport z = h.cash->ZReportOf(ctx, Caller(ctx), marina_id, session_id);
    // HTML is the fallback: whatever is not exactly "pdf", an absent format included, takes the
    // second branch. CashPrint gets a view of the rendered bytes, which live until the call is
    // over even if the renderer returns them by value.
    if (EnumText(params.format) == "pdf") {
      CashPrint(w, "application/pdf", z.PDF());
    } else {
      CashPrint(w, "text/html; charset=utf-8", z.HTML());
    }
  });
}

void GetPaymentReceipt(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view payment_id,
                       const api::GetPaymentReceiptParams& params) {
  Answer(ctx, w, req, [&] {
    // The service chooses the content type along with the bytes. CashPrint derives its security
    // policy from that type, so the two must be passed on as the pair they came in.
    auto [bytes, type] =
        h.cash->Receipt(ctx, Caller(ctx), marina_id, payment_id, EnumText(params.format));
    CashPrint(w, type, bytes);
  });
}

void GetFiscalDailyTotals(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id,
                          const api::GetFiscalDailyTotalsParams& params) {
  // An empty optional alone can't tell a date that was left out from one that failed to parse; ok
  // makes that difference. It is tested after each call, so a bad "from" returns before "to" is
  // read and just one parameter is reported.
  bool ok = true;
  std::optional<calendar::Date> from = DateParam(w, ctx, req, params.from, ok, "from");
  if (!ok) return;
  std::optional<calendar::Date> to = DateParam(w, ctx, req, params.to, ok, "to");
  if (!ok) return;
  Answer(ctx, w, req, [&] {
    // A missing bound is passed as a default-constructed date, which the service has to recognise
    // as no bound given.
    fiscal::Totals t = h.fiscal->DailyTotals(ctx, Caller(ctx), marina_id,
                                             from.value_or(calendar::Date{}),
                                             to.value_or(calendar::Date{}), EnumText(params.group));
    // The file name uses the range in the result and not the one in the request, so it still names
    // real dates when the client left a bound out.
    std::string name = "corrispettivi_" + t.from.String() + "_" + t.to.String();
    std::string format = EnumText(params.format);
    // The three formats are built from the same totals, so they can't disagree about the figures.
    // Any format other than csv and xlsx, including none, is answered as JSON.
    if (format == "csv") {
      CashDownload(w, "text/csv; charset=utf-8", name + ".csv", fiscal::Service::TotalsCSV(t));
    } else if (format == "xlsx") {
      CashDownload(w, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                   name + ".xlsx", fiscal::Service::TotalsXLSX(t));
    } else {
      WriteRecord(w, 200, view::FiscalTotals(t));
    }
  });
}

void ListFiscalDocuments(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id,
                         const api::ListFiscalDocumentsParams& params) {
  // The same two-step date check as in GetFiscalDailyTotals: absent dates pass, a malformed one
  // ends the request.
  bool ok = true;
  std::optional<calendar::Date> from = DateParam(w, ctx, req, params.from, ok, "from");
  if (!ok) return;
  std::optional<calendar::Date> to = DateParam(w, ctx, req, params.to, ok, "to");
  if (!ok) return;
  Answer(ctx, w, req, [&] {
    // The date range and the status narrow the list while cursor and limit page through it; a
    // client has to repeat the same filters with each cursor, because they are read afresh from
    // every request.
    store::Page<store::FiscalDocument> page = h.fiscal->List(
        ctx, Caller(ctx), marina_id, params.cursor.value_or(""), params.limit.value_or(0),
        from.value_or(calendar::Date{}), to.value_or(calendar::Date{}), EnumText(params.status));
    WriteRecord(w, 200, view::FiscalDocuments(page.items, page.next_cursor));
  });
}

void RetryFiscalDocument(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view id) {
  Answer(ctx, w, req, [&] {
    // Retry reads no body and no If-Match version, so the service alone decides whether the
    // document's state allows it. The answer is the document the service returns, in its payment
    // form.
    WriteRecord(w, 200,
                view::PaymentFiscalDocument(h.fiscal->Retry(ctx, Caller(ctx), marina_id, id)));
  });
}

void VoidFiscalDocument(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view id) {
  Answer(ctx, w, req, [&] {
    // As with retry, the document comes back with 200 instead of an empty 204, so the client sees
    // the state that voiding left behind.
    WriteRecord(w, 200,
                view::PaymentFiscalDocument(h.fiscal->Void(ctx, Caller(ctx), marina_id, id)));
  });
}

}  // namespace

// The handler given here is used for the null checks alone. The lambdas capture nothing and work
// on the handler they receive with each request, so that one must have the same services set as
// this one.
void AddCashOperations(const Handler& handler, OperationTable& ops) {
  // Without a cash service none of these names enters the table, which is why the handlers use
  // h.cash without a check. A new handler that calls it belongs inside this block.
  if (handler.cash != nullptr) {
    ops["listCashRegisters"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any&) {
      ListCashRegisters(h, ctx, w, req, p.Get("marinaId"));
    };
    ops["createCashRegister"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                   Request& req, const PathValues& p, const std::any&) {
      CreateCashRegister(h, ctx, w, req, p.Get("marinaId"));
    };
    // The path names given to Get must match the placeholders of the route, and the type given to
    // ParamsOf must be the one bound for this operation. The last argument stays unnamed where an
    // operation has no parameter record.
    ops["updateCashRegister"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                   Request& req, const PathValues& p, const std::any& a) {
      UpdateCashRegister(h, ctx, w, req, p.Get("marinaId"), p.Get("registerId"),
                         api::ParamsOf<api::UpdateCashRegisterParams>(a));
    };
    ops["listCashSessions"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                 Request& req, const PathValues& p, const std::any& a) {
      ListCashSessions(h, ctx, w, req, p.Get("marinaId"),
                       api::ParamsOf<api::ListCashSessionsParams>(a));
    };
    ops["openCashSession"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any&) {
      OpenCashSession(h, ctx, w, req, p.Get("marinaId"));
    };
    ops["getCurrentCashSession"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                      Request& req, const PathValues& p, const std::any& a) {
      GetCurrentCashSession(h, ctx, w, req, p.Get("marinaId"),
                            api::ParamsOf<api::GetCurrentCashSessionParams>(a));
    };
    ops["getCashSession"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                               Request& req, const PathValues& p, const std::any&) {
      GetCashSession(h, ctx, w, req, p.Get("marinaId"), p.Get("sessionId"));
    };
    ops["addCashMovement"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any&) {
      AddCashMovement(h, ctx, w, req, p.Get("marinaId"), p.Get("sessionId"));
    };
    ops["createCounterSale"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any& a) {
      CreateCounterSale(h, ctx, w, req, p.Get("marinaId"),
                        api::ParamsOf<api::CreateCounterSaleParams>(a));
    };
    // Receipts belong to this block and not to the fiscal one, as the cash service produces them;
    // they are found by payment and not by session.
    ops["getPaymentReceipt"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any& a) {
      GetPaymentReceipt(h, ctx, w, req, p.Get("marinaId"), p.Get("paymentId"),
                        api::ParamsOf<api::GetPaymentReceiptParams>(a));
    };
    ops["getZReport"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                           const PathValues& p, const std::any& a) {
      GetZReport(h, ctx, w, req, p.Get("marinaId"), p.Get("sessionId"),
                 api::ParamsOf<api::GetZReportParams>(a));
    };
    ops["closeCashSession"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                 Request& req, const PathValues& p, const std::any& a) {
      CloseCashSession(h, ctx, w, req, p.Get("marinaId"), p.Get("sessionId"),
                       api::ParamsOf<api::CloseCashSessionParams>(a));
    };
  }
  // Tested separately from cash, so either service can be present without the other and its
  // operations still work.
  if (handler.fiscal != nullptr) {
    ops["getFiscalDailyTotals"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                     Request& req, const PathValues& p, const std::any& a) {
      GetFiscalDailyTotals(h, ctx, w, req, p.Get("marinaId"),
                           api::ParamsOf<api::GetFiscalDailyTotalsParams>(a));
    };
    ops["listFiscalDocuments"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                    Request& req, const PathValues& p, const std::any& a) {
      ListFiscalDocuments(h, ctx, w, req, p.Get("marinaId"),
                          api::ParamsOf<api::ListFiscalDocumentsParams>(a));
    };
    // The route calls this value fiscalDocumentId while the handler names its parameter id; the
    // text here has to follow the route.
    ops["retryFiscalDocument"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                    Request& req, const PathValues& p, const std::any&) {
      RetryFiscalDocument(h, ctx, w, req, p.Get("marinaId"), p.Get("fiscalDocumentId"));
    };
    ops["voidFiscalDocument"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                   Request& req, const PathValues& p, const std::any&) {
      VoidFiscalDocument(h, ctx, w, req, p.Get("marinaId"), p.Get("fiscalDocumentId"));
    };
  }
}

}  // namespace vorlo::http::admin
