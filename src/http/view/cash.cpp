/*
 * Copies cash desk and fiscal domain results into the API records sent to clients. Larger records
 * are built from smaller ones: CashSessionPage calls CashSession, which calls CashMovement and
 * CashSummary, and the summary turns its amounts per method into lists through MethodAmounts.
 * Optional texts and codes that are empty become absent fields, while lists are present even when
 * empty, except for a session's movements, which the caller has to ask for. The functions share no
 * state, so they can be called in any order.
 */
#include "http/view/cash.h"

#include "http/view/payment.h"
#include "http/view/view.h"

namespace vorlo::http::view {
namespace {

// Keeps the order of the input, so the order chosen by the summary reaches the client. An empty
// input gives an empty list.
std::vector<api::MethodAmount> MethodAmounts(const std::vector<cash::summary::MethodAmount>& in) {
  std::vector<api::MethodAmount> out;
  out.reserve(in.size());
  for (const cash::summary::MethodAmount& m : in) {
    // Designated initialisers must follow the declaration order of the record's fields, so
    // amount_cents has to stay before method.
    out.push_back({.amount_cents = m.amount.value(), .method = api::PaymentMethod(m.method)});
  }
  return out;
}

}  // namespace

api::CashRegister CashRegister(const cash::Register& r) {
  api::CashRegister a;
  a.active = r.reg.active;
  a.code = r.reg.code;
  a.id = r.reg.id;
  a.is_default = r.reg.is_default;
  a.name = r.reg.name;
  a.open_session_id = OptionalText(r.open_session_id);
  a.version = r.reg.version;
  return a;
}

// Passes on figures that are already computed. The difference is not derived again from the
// counted and expected lists, and it can be negative: with 6600 expected and nothing counted it is
// -6600.
api::CashSummary CashSummary(const cash::summary::Result& s) {
  api::CashSummary a;
  a.counted = MethodAmounts(s.counted);
  a.difference_cents = s.difference.value();
  a.expected = MethodAmounts(s.expected);
  a.movements_in_cents = s.movements_in.value();
  a.movements_out_cents = s.movements_out.value();
  a.payments_cents = s.payments.value();
  a.refunds_cents = s.refunds.value();
  return a;
}

// The amount goes out as stored, with no sign applied for the kind, so a reader needs both fields
// to know the effect on the cash.
api::CashMovement CashMovement(const store::CashMovement& m) {
  api::CashMovement a;
  a.amount_cents = m.amount_cents;
  a.created_at = m.created_at;
  a.created_by_user_id = OptionalText(m.created_by_user_id);
  a.id = m.id;
  a.kind = api::CashMovementKind(m.kind);
  // Sent even when empty, unlike the user id above, which is left out.
  a.reason = m.reason;
  return a;
}

api::CashSession CashSession(const cash::Session& s, bool with_movements) {
  const store::CashSession& c = s.session;
  api::CashSession a;
  // The record holds this date as a plain text, so a zero date is sent as an empty string and not
  // as an absent field.
  a.business_date = c.business_date.IsZero() ? std::string() : c.business_date.String();
  a.closed_at = OptionalTime(c.closed_at);
  a.closed_by_user_id = OptionalText(c.closed_by_user_id);
  a.float_cents = c.float_cents;
  a.id = c.id;
  if (with_movements) {
    // Creating the list before filling it makes a session without movements show an empty list. An
    // absent list means that movements were not asked for.
    a.movements.emplace();
    a.movements->reserve(s.movements.size());
    for (const store::CashMovement& m : s.movements) a.movements->push_back(CashMovement(m));
  }
  a.notes = OptionalText(c.notes);
  a.opened_at = c.opened_at;
  a.opened_by_user_id = OptionalText(c.opened_by_user_id);
  a.register_code = OptionalText(s.register_code);
  a.register_id = c.register_id;
  a.status = api::CashSessionStatus(c.status);
  // The summary comes from the computed result beside the stored row. The row's own
  // difference_cents is not read here.
  a.summary = CashSummary(s.summary);
  a.version = c.version;
  return a;
}

api::CashSessionPage CashSessionPage(const std::vector<cash::Session>& sessions,
                                     const std::string& next_cursor) {
  api::CashSessionPage a;
  a.items.reserve(sessions.size());
  // Rows of a page leave their movements out; a client sees them in the view of one session.
  for (const cash::Session& s : sessions) a.items.push_back(CashSession(s, false));
  // An empty cursor is sent as null, which marks the last page.
  a.next_cursor = NextCursor(next_cursor);
  return a;
}

api::FiscalDocumentPage FiscalDocuments(const std::vector<store::FiscalDocument>& docs,
                                        const std::string& next_cursor) {
  api::FiscalDocumentPage a;
  a.items.reserve(docs.size());
  for (const store::FiscalDocument& d : docs) a.items.push_back(PaymentFiscalDocument(d));
  a.next_cursor = NextCursor(next_cursor);
  return a;
}

api::FiscalDailyTotals FiscalTotals(const fiscal::Totals& t) {
  api::FiscalDailyTotals a;
  a.from = t.from.IsZero() ? std::string() : t.from.String();
  a.group = api::FiscalDailyTotalsGroup(t.group);
  a.rows.reserve(t.rows.size());
  for (const fiscal::TotalRow& r : t.rows) {
    api::FiscalTotalRow row;
    row.documents = r.documents;
    row.gross_cents = r.gross;
    row.method = api::PaymentMethod(r.method);
    row.net_cents = r.net;
    row.period = r.period;
    row.vat_cents = r.vat;
    // Left unset when empty, so that no empty code is sent as a nature.
    if (!r.nature.empty()) row.vat_nature = api::VatNature(r.nature);
    row.vat_rate_bp = r.rate_bp;
    a.rows.push_back(std::move(row));
  }
  a.to = t.to.IsZero() ? std::string() : t.to.String();
  // Taken from the totals as given and not added up from the rows here.
  a.total_cents = t.total;
  return a;
}

api::FiscalClaimDocument FiscalClaimDocument(const fiscal::BridgeClaim& c) {
  const store::FiscalDocument& d = c.document;
  api::FiscalClaimDocument a;
  a.business_date = d.business_date.IsZero() ? std::string() : d.business_date.String();
  a.claim_id = c.claim_id;
  a.claim_until = c.claim_until;
  a.document_id = d.id;
  a.lines.reserve(c.lines.size());
  for (const fiscal::Line& l : c.lines) {
    a.lines.push_back({.description = l.description,
                       .gross_cents = l.gross_cents,
                       .qty_milli = l.qty_milli,
                       .vat_rate_bp = l.vat_rate_bp});
  }
  // The method is read from the claim, whereas the number, date and total come from the document.
  a.method = api::PaymentMethod(c.method);
  a.number = d.number;
  // A document counts as a refund exactly when it carries a refund id.
  a.refund = !d.refund_id.empty();
  a.total_cents = d.total_cents;
  a.vat.reserve(c.vat.size());
  for (const fiscal::Bucket& b : c.vat) {
    api::ReceiptDataVat v;
    v.gross_cents = b.gross_cents;
    v.net_cents = b.net_cents;
    v.vat_cents = b.vat_cents;
    if (!b.vat_nature.empty()) v.vat_nature = api::VatNature(b.vat_nature);
    v.vat_rate_bp = b.vat_rate_bp;
    a.vat.push_back(std::move(v));
  }
  return a;
}

api::CounterSaleResult CounterSale(const cash::CounterSaleResult& r,
                                   const std::string& customer_name,
                                   const std::string& receipt_url) {
  api::CounterSaleResult a;
  a.charge = LedgerCharge(r.charge, customer_name);
  if (r.fiscal_document) a.fiscal_document = PaymentFiscalDocument(*r.fiscal_document);
  a.payment = PaymentListForm(r.payment, customer_name);
  // Must follow the assignment above, which would overwrite it. The flag is forced to false even
  // when the stored payment holds a reference.
  a.payment.has_reference = false;
  a.receipt_url = receipt_url;
  return a;
}

}  // namespace vorlo::http::view
