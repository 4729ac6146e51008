/*
 * Converts the money side of the ledger into API records: payments, refunds, fiscal documents,
 * charges, receivables, ageing, statements and the customer dashboard. Payments in every form go
 * through Base, and PaymentFull alone adds matches, refunds and fiscal documents to it. Amounts
 * stay in integer cents, and totals and balances are taken from the domain rather than added up
 * here. Dates follow two rules: some members are plain strings that become empty for a zero date,
 * others are optional and go through OptionalDate.
 */
#include "http/view/payment.h"

#include "http/view/view.h"

namespace vorlo::http::view {

api::Refund PaymentRefund(const store::Refund& r) {
  api::Refund a;
  a.amount_cents = r.amount_cents;
  // The member is a plain string and cannot be absent, so a refund without a business date gets an
  // empty one.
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

namespace {

api::CustomerBrief Brief(const std::string& id, const std::string& name) {
  return api::CustomerBrief{.display_name = OptionalText(name), .id = id};
}

// Keeps the buckets in their given order, one for each rate and nature as the domain split them;
// value() unwraps the amounts to plain cents.
std::vector<api::VatBucket> Buckets(const std::vector<payment::VATBucket>& in) {
  std::vector<api::VatBucket> out;
  out.reserve(in.size());
  for (const payment::VATBucket& b : in) {
    out.push_back(api::VatBucket{.gross_cents = b.gross.value(),
                                 .net_cents = b.net.value(),
                                 .vat_cents = b.vat.value(),
                                 .vat_nature = OptionalText(b.nature),
                                 .vat_rate_bp = b.rate_bp});
  }
  return out;
}

// The members shared by every form of a payment. Matches, refunds and fiscal documents are left
// unset, which marks the short form. The split is passed in because some callers hold it decoded
// and others only as stored bytes.
api::Payment Base(const store::Payment& p, const std::string& customer_name,
                  const std::vector<payment::VATBucket>& split) {
  api::Payment a;
  a.allocated_cents = p.allocated_cents;
  a.amount_cents = p.amount_cents;
  a.cash_session_id = OptionalText(p.cash_session_id);
  a.created_at = OptionalTime(p.created_at);
  a.currency = p.currency;
  // Without a customer id there is no customer in the answer, and the name passed in is ignored.
  if (!p.customer_id.empty()) a.customer = Brief(p.customer_id, customer_name);
  a.fee_cents = p.fee_cents;
  // Says only whether a reference is stored; its content stays out of the record.
  a.has_reference = !p.reference_enc.empty();
  a.id = p.id;
  a.kind = api::PaymentKind(p.kind);
  a.method = api::PaymentMethod(p.method);
  a.notes = OptionalText(p.notes);
  a.number = p.number;
  a.provider_code = OptionalText(p.provider_code);
  a.received_on = p.received_on.IsZero() ? std::string() : p.received_on.String();
  a.refunded_cents = p.refunded_cents;
  a.source = api::PaymentSource(p.source);
  a.unallocated_cents = p.UnallocatedCents();
  a.vat_split = Buckets(split);
  a.version = p.version;
  return a;
}

}  // namespace

api::Payment PaymentListForm(const store::Payment& p, const std::string& customer_name) {
  // A listed row still has its split as stored bytes, so it is decoded here; a Detail brings it
  // decoded already.
  return Base(p, customer_name, payment::DecodeSplit(p.vat_split.bytes()));
}

api::CreditRow CreditRow(const payment::CreditRow& r) {
  return api::CreditRow{.credit_cents = r.credit,
                        .customer = Brief(r.customer_id, r.customer_name),
                        .deposits_cents = r.deposits};
}

api::CustomerCredit CustomerCredit(const payment::CustomerCreditView& v) {
  api::CustomerCredit a{.credit_cents = v.row.credit,
                        .customer = Brief(v.row.customer_id, v.row.customer_name),
                        .deposits_cents = v.row.deposits};
  // The payment rows hold only the customer's id, so the name is taken from the credit row for
  // each of them.
  for (const store::Payment& p : v.unallocated_payments) {
    a.payments.push_back(
        Base(p, v.row.customer_name, payment::DecodeSplit(p.vat_split.bytes())));
  }
  return a;
}

api::Payment PaymentFull(const payment::Detail& d) {
  api::Payment a = Base(d.payment, d.customer_name, d.vat_split);
  // These lists are optional. Creating them up front makes the full form answer with an empty list
  // when there is nothing, where the short form leaves the member out.
  a.fiscal_documents.emplace();
  a.matches.emplace();
  for (const store::PaymentMatch& m : d.matches) {
    auto number = d.charge_numbers.find(m.charge_id);
    a.matches->push_back(api::PaymentMatch{
        .amount_cents = m.amount_cents,
        .charge_id = m.charge_id,
        .charge_number = number == d.charge_numbers.end() ? std::string() : number->second,
        .created_at = m.created_at,
        .id = m.id,
        .reversed = m.amount_cents > 0 && m.reversed_cents >= m.amount_cents,
        .reversed_cents = m.reversed_cents,
        .reverses_match_id = OptionalText(m.reverses_match_id)});
  }
  a.refunds.emplace();
  for (const store::Refund& r : d.refunds) a.refunds->push_back(PaymentRefund(r));
  for (const store::FiscalDocument& f : d.fiscal_documents) {
    a.fiscal_documents->push_back(PaymentFiscalDocument(f));
  }
  return a;
}

// Takes full details but answers with the short form, so the matches, refunds and fiscal documents
// they hold are not sent.
std::vector<api::Payment> Payments(const std::vector<payment::Detail>& details) {
  std::vector<api::Payment> out;
  out.reserve(details.size());
  for (const payment::Detail& d : details) {
    out.push_back(Base(d.payment, d.customer_name, d.vat_split));
  }
  return out;
}

// Also used by PaymentFull. The VAT is stored as an encoded split like a payment's, so it is
// decoded and bucketed in the same way.
api::FiscalDocument PaymentFiscalDocument(const store::FiscalDocument& d) {
  api::FiscalDocument a;
  a.business_date = d.business_date.IsZero() ? std::string() : d.business_date.String();
  a.charge_id = d.charge_id;
  a.created_at = d.created_at;
  a.driver = d.driver;
  a.error_code = OptionalText(d.error_code);
  a.external_ref = OptionalText(d.external_ref);
  a.id = d.id;
  a.issued_at = OptionalTime(d.issued_at);
  a.number = d.number;
  a.payment_id = d.payment_id;
  a.status = api::FiscalDocumentStatus(d.status);
  a.total_cents = d.total_cents;
  a.vat = Buckets(payment::DecodeSplit(d.vat.bytes()));
  a.version = d.version;
  a.voided_at = OptionalTime(d.voided_at);
  return a;
}

api::Charge LedgerCharge(const store::Charge& c, const std::string& customer_name) {
  api::Charge a;
  a.contract_id = OptionalText(c.contract_id);
  a.created_at = OptionalTime(c.created_at);
  a.credited_cents = c.credited_cents;
  if (!c.customer_id.empty()) a.customer = Brief(c.customer_id, customer_name);
  a.description = c.description;
  // The due and issue dates are plain strings, empty when zero, while the service dates further
  // down are optional members.
  a.due_on = c.due_on.IsZero() ? std::string() : c.due_on.String();
  a.fiscal_mode = api::FiscalMode(c.fiscal_mode);
  a.id = c.id;
  a.invoicing_status = api::ChargeInvoicingStatus(c.invoicing_status);
  a.issued_on = c.issued_on.IsZero() ? std::string() : c.issued_on.String();
  a.net_cents = c.net_cents;
  a.number = c.number;
  a.origin_id = c.origin_id;
  a.origin_type = api::ChargeOriginType(c.origin_type);
  a.paid_amount_cents = c.paid_amount_cents;
  a.payment_status = api::ChargePaymentStatus(c.payment_status);
  // Computed by the row, not stored with it, so the residual follows the charge's other amounts.
  a.residual_cents = c.ResidualCents();
  a.right_id = OptionalText(c.right_id);
  a.service_from = OptionalDate(c.service_from);
  a.service_to = OptionalDate(c.service_to);
  a.total_cents = c.total_cents;
  a.vat_cents = c.vat_cents;
  a.version = c.version;
  a.vessel_id = OptionalText(c.vessel_id);
  return a;
}

api::Receivable Receivable(const payment::Receivable& r) {
  api::Receivable out;
  out.id = r.Row.id;
  out.kind = api::ReceivableKind(r.Row.kind);
  out.number = OptionalText(r.Row.number);
  if (!r.Row.customer_id.empty()) {
    // The optional must hold a value before its members are written through ->, which is undefined
    // on an empty one.
    out.customer = api::CustomerBrief{};
    out.customer->id = r.Row.customer_id;
    out.customer->display_name = OptionalText(r.CustomerName);
  }
  out.contract_id = OptionalText(r.Row.contract_id);
  out.contract_code = OptionalText(r.ContractCode);
  // Not every receivable has an origin; an empty one leaves the member unset instead of being
  // wrapped as a ChargeOriginType.
  if (!r.Row.origin_type.empty()) out.origin_type = api::ChargeOriginType(r.Row.origin_type);
  out.description = OptionalText(r.Row.description);
  out.due_on = r.Row.due_on.String();
  out.amount_cents = r.Row.amount_cents;
  out.residual_cents = r.Row.residual_cents;
  out.bucket = api::AgeingBucket(r.Bucket);
  if (!r.LastReminderLevel.empty()) {
    out.last_reminder_level = api::ReminderLevel(r.LastReminderLevel);
  }
  // Written only when true, so the member's absence means the receivable is not excluded.
  if (r.Excluded) out.excluded = true;
  return out;
}

api::AgeingAmounts AgeingAmounts(const payment::Ageing& a) {
  api::AgeingAmounts out;
  out.not_due_cents = a.NotDue;
  out.d0_30_cents = a.D0To30;
  out.d31_60_cents = a.D31To60;
  out.d61_90_cents = a.D61To90;
  out.d90_plus_cents = a.D90Plus;
  // Copied, not summed from the five amounts above, so the domain has to keep them in agreement.
  out.total_cents = a.Total;
  return out;
}

api::AgeingReport AgeingReport(const payment::AgeingReport& r) {
  api::AgeingReport out;
  for (const payment::AgeingRow& row : r.Rows) {
    api::AgeingRow x;
    x.customer.id = row.CustomerID;
    x.customer.display_name = OptionalText(row.CustomerName);
    x.amounts = AgeingAmounts(row.Amounts);
    x.credit_cents = row.Credit;
    out.rows.push_back(std::move(x));
  }
  // The report's totals also come ready from the domain; dropping or adding rows in the loop above
  // would not change them.
  out.totals = AgeingAmounts(r.Totals);
  return out;
}

api::MapPaymentStatus MapPaymentStatus(const payment::MapPaymentStatus& m) {
  api::MapPaymentStatus out;
  out.date = m.Date.String();
  for (const payment::LensResource& r : m.Resources) {
    api::MapPaymentResource x;
    x.resource_type = api::ResourceType(r.ResourceType);
    x.resource_id = r.ResourceID;
    x.contract_id = OptionalText(r.ContractID);
    x.state = api::LensState(r.State);
    // Written for every resource, true or false, unlike a receivable's `excluded`.
    x.suspended = r.Suspended;
    x.residual_cents = r.Residual;
    out.resources.push_back(std::move(x));
  }
  return out;
}

api::CustomerDashboard Dashboard(const payment::Dashboard& d) {
  api::CustomerDashboard out;
  out.customer.id = d.CustomerID;
  out.customer.display_name = OptionalText(d.CustomerName);
  for (const auto& v : d.Vessels) out.vessels.push_back(api::VesselRef{.id = v.ID, .name = v.Name});
  for (const auto& c : d.Contracts) {
    api::DashboardContract x;
    x.id = c.ID;
    x.code = c.Code;
    // Kind and status are passed on as the domain's own text here, not as the enumerations used in
    // the contract briefs.
    x.kind = c.Kind;
    x.status = c.Status;
    x.starts_on = c.StartsOn.String();
    x.ends_on = c.EndsOn.String();
    x.total_cents = c.Total;
    out.contracts.push_back(std::move(x));
  }
  for (const auto& b : d.BerthsToday) {
    out.berths_today.push_back(api::ResourceRef{.resource_id = b.ResourceID,
                                                .resource_type = api::ResourceType(b.ResourceType)});
  }
  for (const auto& doc : d.Documents) {
    api::DashboardDocument x;
    x.id = doc.ID;
    x.type = doc.Type;
    x.expires_on = doc.ExpiresOn.String();
    out.documents_expiring.push_back(std::move(x));
  }
  for (const auto& m : d.Communications) {
    api::DashboardMessage x;
    x.id = m.ID;
    // The trailing underscore is needed because `template` is a C++ keyword.
    x.template_ = m.Template;
    x.status = m.Status;
    x.created_at = m.CreatedAt;
    out.communications.push_back(std::move(x));
  }
  out.notes = d.Notes;
  // Gates all the money on the dashboard. Without Billing, the arrears, balance, credit,
  // installments and payments stay unset even if the domain record holds values, so a new money
  // member belongs inside this block.
  if (d.Billing) {
    out.arrears = AgeingAmounts(d.Arrears);
    out.balance_cents = d.Balance;
    out.credit_cents = d.Credit;
    // Created before the loop so that a customer with no installments gets an empty list, distinct
    // from the absent list of a dashboard without billing.
    out.future_installments.emplace();
    for (const auto& r : d.FutureInstallments) out.future_installments->push_back(Receivable(r));
    // The short form: split included, matches and refunds left out.
    out.recent_payments = Payments(d.RecentPayments);
  }
  return out;
}

api::Statement Statement(const payment::Statement& s) {
  api::Statement out;
  out.customer.id = s.CustomerID;
  out.customer.display_name = OptionalText(s.CustomerName);
  out.from = s.From.String();
  out.to = s.To.String();
  out.opening_cents = s.Opening;
  out.closing_cents = s.Closing;
  out.rows.reserve(s.Rows.size());
  // Rows are neither sorted nor recomputed. Each carries the running balance worked out by the
  // domain, which makes sense only in the order given, so this loop must keep it.
  for (const payment::StatementRow& r : s.Rows) {
    api::StatementRow row;
    row.date = r.Entry.Date.String();
    row.kind = api::StatementRowKind(r.Entry.Kind);
    row.id = OptionalText(r.Entry.ID);
    row.number = r.Entry.Number;
    row.description = r.Entry.Description;
    row.due_on = OptionalDate(r.Entry.DueOn);
    row.debit_cents = r.Debit;
    row.credit_cents = r.Credit;
    row.balance_cents = r.Balance;
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace vorlo::http::view
