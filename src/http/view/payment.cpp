#include "http/view/payment.h"

#include "http/view/view.h"

namespace vorlo::http::view {

api::Refund PaymentRefund(const store::Refund& r) {
  api::Refund a;
  a.amount_cents = r.amount_cents;
  a.business_date = r.business_date.IsZero() ? std::string() : r.business_date.String();
  a.created_at = r.created_at;
  a.failure_code = OptionalText(r.failure_code);
  a.id = r.id;
  a.kind = api::RefundKind(r.kind);
  a.method = api::PaymentMethod(r.method);
  a.number = r.number;
  a.payment_id = OptionalText(r.payment_id);
  a.provider_code = OptionalText(r.provider_code);
  a.reason = r.reason;
  a.source = api::RefundSource(r.source);
  a.status = api::RefundStatus(r.status);
  return a;
}

api::Payment PaymentFull(const payment::Detail& d) {
  const store::Payment& p = d.payment;
  api::Payment a;
  a.allocated_cents = p.allocated_cents;
  a.amount_cents = p.amount_cents;
  a.cash_session_id = OptionalText(p.cash_session_id);
  a.created_at = OptionalTime(p.created_at);
  a.currency = p.currency;
  if (!p.customer_id.empty()) {
    a.customer = api::CustomerBrief{.display_name = OptionalText(d.customer_name),
                                    .id = p.customer_id};
  }
  a.fee_cents = p.fee_cents;
  a.fiscal_documents.emplace();
  a.has_reference = !p.reference_enc.empty();
  a.id = p.id;
  a.kind = api::PaymentKind(p.kind);
  a.matches.emplace();
  for (const store::PaymentMatch& m : d.matches) {
    auto number = d.charge_numbers.find(m.charge_id);
    a.matches->push_back(api::PaymentMatch{
        .amount_cents = m.amount_cents,
        .charge_id = m.charge_id,
        .charge_number = number == d.charge_numbers.end() ? std::string() : number->second,
        .created_at = m.created_at,
        .id = m.id,
        .reversed = m.amount_cents > 0 && m.reversed_cents == m.amount_cents,
        .reversed_cents = m.reversed_cents,
        .reverses_match_id = OptionalText(m.reverses_match_id)});
  }
  a.method = api::PaymentMethod(p.method);
  a.notes = OptionalText(p.notes);
  a.number = p.number;
  a.provider_code = OptionalText(p.provider_code);
  a.received_on = p.received_on.IsZero() ? std::string() : p.received_on.String();
  a.refunded_cents = p.refunded_cents;
  a.refunds.emplace();
  for (const store::Refund& r : d.refunds) a.refunds->push_back(PaymentRefund(r));
  a.source = api::PaymentSource(p.source);
  a.unallocated_cents = p.UnallocatedCents();
  for (const payment::VATBucket& b : d.vat_split) {
    a.vat_split.push_back(api::VatBucket{.gross_cents = b.gross.value(),
                                         .net_cents = b.net.value(),
                                         .vat_cents = b.vat.value(),
                                         .vat_nature = OptionalText(b.nature),
                                         .vat_rate_bp = b.rate_bp});
  }
  a.version = p.version;
  return a;
}

}  // namespace vorlo::http::view
