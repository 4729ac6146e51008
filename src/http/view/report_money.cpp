/*
 * Converts the results of the money reports into the records the API encodes. Each report function
 * copies the envelope, converts the totals, passes the same totals converter to GroupsJSON where
 * groups carry full totals, and then appends the records in the order of the result. Amounts leave
 * as integer cents, and empty texts become empty optionals. Receivables and rights records are
 * filled by section, so a field set in the calculation but foreign to the section is dropped.
 * Nothing is shared between calls; each function works only on its argument and its local output.
 */
#include "http/view/report_money.h"

#include "http/view/report.h"

namespace vorlo::http::view {
namespace {

using report::calc::ChargesTotals;
using report::calc::PaymentsTotals;
using report::calc::ReceivablesTotals;

// Turns an empty text into an empty optional, so that "not set" is not sent as a real but blank
// value. Fields assigned directly, without this helper, are passed on even when blank.
std::optional<std::string> TextOrNone(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// Serves both the report totals and each group's totals, so the two cannot drift apart. Designated
// initializers must follow the declaration order of the API struct; reordering its fields breaks
// the build here.
api::ChargesTotals ChargesTotalsJSON(const ChargesTotals& t) {
  return api::ChargesTotals{.charged_cents = t.charged.value(),
                            .charges = t.charges,
                            .gross_cents = t.gross.value(),
                            .lines = t.lines,
                            .net_cents = t.net.value(),
                            .vat_cents = t.vat.value()};
}

api::PaymentsTotals PaymentsTotalsJSON(const PaymentsTotals& t) {
  return api::PaymentsTotals{.collected_cents = t.collected.value(),
                             .count = t.count,
                             .fees_cents = t.fees.value(),
                             .payments_cents = t.payments.value(),
                             .payouts_cents = t.payouts.value(),
                             .refunds_cents = t.refunds.value()};
}

// The ageing buckets are copied as calculated, including their own total; nothing is summed again
// here. A bucket without receivables is written as 0, not left out.
api::ReceivablesTotals ReceivablesTotalsJSON(const ReceivablesTotals& t) {
  const auto& b = t.buckets;
  return api::ReceivablesTotals{
      .as_of = t.as_of.String(),
      .buckets = api::AgeingAmounts{.d0_30_cents = b.d0_30.value(),
                                    .d31_60_cents = b.d31_60.value(),
                                    .d61_90_cents = b.d61_90.value(),
                                    .d90_plus_cents = b.d90_plus.value(),
                                    .not_due_cents = b.not_due.value(),
                                    .total_cents = b.total.value()},
      .count = t.count,
      .future_cents = t.future.value(),
      .open_cents = t.open.value(),
      .overdue_cents = t.overdue.value(),
      .reminders_sent = t.reminders_sent};
}

// Berths, holders and rights are plain counts, while the other fields are money and are unwrapped
// to cents.
api::RightsTotals RightsTotalsJSON(const report::calc::RightsTotals& t) {
  return api::RightsTotals{.advance_cents = t.advance.value(),
                           .balance_cents = t.balance.value(),
                           .berths = t.berths,
                           .charges_collected_cents = t.charges_collected.value(),
                           .charges_issued_cents = t.charges_issued.value(),
                           .charges_residual_cents = t.charges_residual.value(),
                           .holders = t.holders,
                           .mandate_payout_cents = t.mandate_payout.value(),
                           .mandate_revenue_cents = t.mandate_revenue.value(),
                           .marina_share_cents = t.marina_share.value(),
                           .rights = t.rights};
}

// Groups in the result's order, each through the totals conversion of its report.
}  // namespace

// Shared by the charges report and the revenue classes report, so a change to a line's keys
// reaches both.
api::ChargesRecord ChargesRecordJSON(const report::calc::ChargesRecord& r) {
  api::ChargesRecord out;
  out.charge_id = r.charge_id;
  out.number = r.number;
  out.seq = r.seq;
  // The issue date is always written as text, while the due date and the service dates go through
  // RpD, which lets an unset date drop its key.
  out.issued_on = r.issued_on.String();
  out.due_on = RpD(r.due_on);
  out.month = TextOrNone(r.month);
  out.origin_type = r.origin_type;
  out.customer_id = TextOrNone(r.customer_id);
  out.customer_name = TextOrNone(r.customer_name);
  out.item_id = TextOrNone(r.item_id);
  out.item_code = TextOrNone(r.item_code);
  out.description = TextOrNone(r.description);
  out.revenue_class = TextOrNone(r.revenue_class);
  // An exempt line names its nature instead of a rate of 0.
  if (r.vat_rate_bp != 0 || r.vat_nature.empty()) out.vat_rate_bp = r.vat_rate_bp;
  // Traced through the condition above: rate 2200 without a nature writes the rate; rate 0 without
  // a nature still writes 0; rate 0 with nature "N4" writes only the nature. A non-zero rate with
  // a nature would write both.
  out.vat_nature = TextOrNone(r.vat_nature);
  out.service_from = RpD(r.service_from);
  out.service_to = RpD(r.service_to);
  out.net_cents = r.net.value();
  out.vat_cents = r.vat.value();
  out.gross_cents = r.gross.value();
  out.payment_status = r.payment_status;
  out.invoicing_status = r.invoicing_status;
  out.fiscal_mode = TextOrNone(r.fiscal_mode);
  out.ref = RefJSON(r.ref);
  return out;
}

api::ChargesReport ChargesReportJSON(const report::calc::ChargesResult& res) {
  api::ChargesReport out;
  PutEnvelope(res.envelope, out);
  out.basis = res.basis;
  out.totals = ChargesTotalsJSON(res.totals);
  // ChargesTotalsJSON is passed as the converter, so group totals have the same shape as the
  // report totals.
  out.groups = GroupsJSON<api::ChargesGroup>(res.groups, ChargesTotalsJSON);
  for (const auto& r : res.records) out.records.push_back(ChargesRecordJSON(r));
  return out;
}

// Builds its groups by hand instead of through GroupsJSON, because a class carries a parent, a
// share and a series of months in place of the report totals.
api::RevenueClassesReport RevenueClassesJSON(const report::calc::RevenueClassesResult& res) {
  api::RevenueClassesReport out;
  PutEnvelope(res.envelope, out);
  out.basis = res.basis;
  out.totals = api::RevenueClassesTotals{.lines = res.totals.lines,
                                         .net_cents = res.totals.net.value(),
                                         .unclassified_cents = res.totals.unclassified.value()};
  for (const auto& c : res.classes) {
    api::RevenueClassGroup g;
    g.key = c.key;
    g.label = c.label;
    // A class without a parent leaves the key out, so a reader can recognise a top-level class by
    // the missing key.
    g.parent_key = TextOrNone(c.parent_key);
    g.net_cents = c.net.value();
    // The share stays empty when it could not be computed and is then written as null. Replacing
    // it with 0 would claim a real share of nothing.
    g.share_bp = c.share_bp.Ptr();
    // Months keep the order of the calculation, and a class without months yields an empty array.
    for (const auto& m : c.months) {
      g.months.push_back(api::RevenueClassMonth{.month = m.month, .net_cents = m.net.value()});
    }
    // g is not used after this point, so its strings and months can be moved instead of copied.
    out.groups.push_back(std::move(g));
  }
  for (const auto& r : res.records) out.records.push_back(ChargesRecordJSON(r));
  return out;
}

// Payments records have one shape for every section: section and kind are copied as they are and
// do not decide which keys are filled.
api::PaymentsReport PaymentsReportJSON(const report::calc::PaymentsResult& res) {
  api::PaymentsReport out;
  PutEnvelope(res.envelope, out);
  out.totals = PaymentsTotalsJSON(res.totals);
  out.groups = GroupsJSON<api::PaymentsGroup>(res.groups, PaymentsTotalsJSON);
  for (const auto& r : res.records) {
    api::PaymentsRecord rec;
    rec.section = r.section;
    rec.kind = r.kind;
    rec.id = r.id;
    rec.number = r.number;
    rec.date = r.date.String();
    rec.method = r.method;
    rec.source = TextOrNone(r.source);
    rec.provider_code = TextOrNone(r.provider_code);
    rec.customer_id = TextOrNone(r.customer_id);
    rec.customer_name = TextOrNone(r.customer_name);
    rec.amount_cents = r.amount.value();
    // Written without a condition, so a payment without a fee shows 0 instead of losing the key.
    rec.fee_cents = r.fee.value();
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

// Fills the fields common to all sections first, then the ones that depend on the section. An
// unfilled optional field is what keeps a foreign key out of the record.
api::ReceivablesReport ReceivablesReportJSON(const report::calc::ReceivablesResult& res) {
  api::ReceivablesReport out;
  PutEnvelope(res.envelope, out);
  out.totals = ReceivablesTotalsJSON(res.totals);
  out.groups = GroupsJSON<api::ReceivablesGroup>(res.groups, ReceivablesTotalsJSON);
  for (const auto& r : res.records) {
    api::ReceivablesRecord rec;
    rec.section = r.section;
    rec.kind = r.kind;
    rec.id = r.id;
    rec.number = TextOrNone(r.number);
    rec.customer_id = TextOrNone(r.customer_id);
    rec.customer_name = TextOrNone(r.customer_name);
    rec.due_on = RpD(r.due_on);
    rec.ref = RefJSON(r.ref);
    // Future items show only total and residual. With total 700, residual 700 and paid 5, the 5 is
    // not written.
    if (r.section == report::calc::kReceivablesFuture) {
      rec.total_cents = r.total.value();
      rec.residual_cents = r.residual.value();
    } else if (r.section == report::calc::kReceivablesReminders) {
      rec.reminder_level = TextOrNone(r.reminder_level);
      rec.sent_on = RpD(r.sent_on);
    } else {
      // This branch takes every section other than future and reminders, so a new section would
      // receive the full set of open-item keys unless it gets a branch of its own.
      rec.origin_type = TextOrNone(r.origin_type);
      rec.issued_on = RpD(r.issued_on);
      rec.total_cents = r.total.value();
      rec.paid_cents = r.paid.value();
      rec.credited_cents = r.credited.value();
      rec.residual_cents = r.residual.value();
      // Assigned even when false, so the key stays present on items that are not overdue.
      rec.overdue = r.overdue;
      rec.bucket = TextOrNone(r.bucket);
    }
    out.records.push_back(std::move(rec));
  }
  return out;
}

// Same scheme as the receivables: right, berth and holder identify the record in every section,
// and the branches add the rest.
api::RightsReport RightsReportJSON(const report::calc::RightsResult& res) {
  namespace calc = report::calc;
  api::RightsReport out;
  PutEnvelope(res.envelope, out);
  out.totals = RightsTotalsJSON(res.totals);
  out.groups = GroupsJSON<api::RightsGroup>(res.groups, RightsTotalsJSON);
  for (const auto& r : res.records) {
    api::RightsRecord rec;
    rec.section = r.section;
    rec.right_id = TextOrNone(r.right_id);
    rec.right_number = TextOrNone(r.right_number);
    rec.berth_id = TextOrNone(r.berth_id);
    rec.berth_code = TextOrNone(r.berth_code);
    rec.holder_id = TextOrNone(r.holder_id);
    rec.holder_name = TextOrNone(r.holder_name);
    rec.ref = RefJSON(r.ref);
    if (r.section == calc::kRightsCharges) {
      rec.charge_id = TextOrNone(r.charge_id);
      rec.number = TextOrNone(r.number);
      rec.issued_on = RpD(r.issued_on);
      rec.issued_cents = r.issued.value();
      rec.paid_cents = r.paid.value();
      rec.residual_cents = r.residual.value();
    } else if (r.section == calc::kRightsMandates) {
      rec.mandate_id = TextOrNone(r.mandate_id);
      rec.kind = TextOrNone(r.kind);
      rec.number = TextOrNone(r.number);
      rec.date = RpD(r.date);
      // Mandates and allotments both write their money under amount_cents; the section tells a
      // reader which kind of amount it is.
      rec.amount_cents = r.amount.value();
    } else if (r.section == calc::kRightsAllotments) {
      rec.run_id = TextOrNone(r.run_id);
      rec.run_kind = TextOrNone(r.run_kind);
      rec.item_code = TextOrNone(r.item_code);
      rec.date = RpD(r.date);
      rec.amount_cents = r.amount.value();
    } else {
      // The share is written only for sections not matched above, so charges, mandates and
      // allotments never carry it, even when the calculation has set one.
      rec.share_millis = r.share_millis;
    }
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
