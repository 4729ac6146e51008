/*
 * Turns the finished results of five money reports into export tables. Each report function fills
 * a Spec with two lists, the record columns and the named totals, and hands it to Build with the
 * result and the language. The lists meet by key: a column whose third field names a total shows
 * that figure in the total row, and one with an empty third field shows no figure there. Figures
 * are read from the result's own totals, so nothing here adds up records. No state is kept between
 * calls.
 */
#include "exporting/money.h"

#include <string>

namespace vorlo::exporting {
namespace {

using report::calc::ChargesRecord;
using report::calc::ChargesTotals;
using report::calc::PaymentsRecord;
using report::calc::PaymentsTotals;
using report::calc::ReceivablesRecord;
using report::calc::ReceivablesTotals;
using report::calc::RevenueClassesTotals;

// Serves the totals lists as CentsOf serves the record columns. T is deduced from the member
// pointer, so &T::net of ChargesTotals yields a getter that reads a ChargesTotals.
template <class T>
auto TotalCents(money::Cents T::*f) {
  return CentsOf(f);
}

}  // namespace

// The order of the push_back calls is the order of the columns in the sheet. A column with a code
// label takes two places in the finished table, so the 19 columns become 23 and the 15 of the
// revenue layout become 16. Positions in the total row shift accordingly.
std::vector<Col<ChargesRecord>> ChargeCols(bool revenue_layout, std::string_view net_total) {
  using R = ChargesRecord;
  std::vector<Col<R>> cols;
  if (revenue_layout) cols.push_back({"month", Type::kMonth, "", TextOf(&R::month)});
  cols.push_back({"issued_on", Type::kDate, "", DayOf(&R::issued_on)});
  cols.push_back({"number", Type::kText, "", TextOf(&R::number)});
  cols.push_back({"seq", Type::kInteger, "", [](const R& r) { return Int(r.seq); }});
  cols.push_back({"due_on", Type::kDate, "", DayOf(&R::due_on)});
  // The fifth field is what splits a column in two: the translated name under "origin_type_label",
  // then the raw code under "origin_type", for instance "Manuale" beside "manual".
  cols.push_back(
      {"origin_type", Type::kText, "", TextOf(&R::origin_type), codes::kLabelChargeOrigin});
  cols.push_back({"customer_name", Type::kText, "", TextOf(&R::customer_name)});
  cols.push_back({"item_code", Type::kText, "", TextOf(&R::item_code)});
  cols.push_back({"description", Type::kText, "", TextOf(&R::description)});
  cols.push_back({"revenue_class", Type::kText, "", TextOf(&R::revenue_class)});
  // The rate goes out as stored, in basis points, where 2200 means 22%; the column type tells the
  // writer how to read the integer.
  cols.push_back({"vat_rate_bp", Type::kBP, "", [](const R& r) { return Int(r.vat_rate_bp); }});
  cols.push_back({"vat_nature", Type::kText, "", TextOf(&R::vat_nature)});
  cols.push_back({"service_from", Type::kDate, "", DayOf(&R::service_from)});
  cols.push_back({"service_to", Type::kDate, "", DayOf(&R::service_to)});
  // The key is copied into a string, so the column does not depend on the caller's view staying
  // alive. It has to match an entry in the caller's totals list; both callers here pass
  // "net_cents".
  cols.push_back({"net_cents", Type::kCents, std::string(net_total), CentsOf(&R::net)});
  // The columns below name the totals "vat_cents" and "gross_cents", which the totals list of
  // RevenueClasses does not have, so its layout has to end before them.
  if (revenue_layout) return cols;
  cols.push_back({"vat_cents", Type::kCents, "vat_cents", CentsOf(&R::vat)});
  cols.push_back({"gross_cents", Type::kCents, "gross_cents", CentsOf(&R::gross)});
  cols.push_back({"payment_status", Type::kText, "", TextOf(&R::payment_status),
                  codes::kLabelChargePaymentStatus});
  cols.push_back({"invoicing_status", Type::kText, "", TextOf(&R::invoicing_status),
                  codes::kLabelInvoicingStatus});
  cols.push_back(
      {"fiscal_mode", Type::kText, "", TextOf(&R::fiscal_mode), codes::kLabelFiscalMode});
  return cols;
}

Table Charges(const report::calc::ChargesResult& res, std::string_view lang) {
  using T = ChargesTotals;
  Spec<ChargesRecord, T> spec;
  spec.cols = ChargeCols(false, "net_cents");
  // Only net, VAT and gross are named by a column and reach the total row. All six entries become
  // columns of the group sheet, after its leading column, which makes seven.
  spec.totals = {
      {"charges", Type::kInteger, [](const T& t) { return Int(t.charges); }},
      {"lines", Type::kInteger, [](const T& t) { return Int(t.lines); }},
      {"net_cents", Type::kCents, TotalCents(&T::net)},
      {"vat_cents", Type::kCents, TotalCents(&T::vat)},
      {"gross_cents", Type::kCents, TotalCents(&T::gross)},
      {"charged_cents", Type::kCents, TotalCents(&T::charged)},
  };
  return Build<T, ChargesRecord>(res, lang, spec);
}

Table RevenueClasses(const report::calc::RevenueClassesResult& res, std::string_view lang) {
  using T = RevenueClassesTotals;
  Spec<ChargesRecord, T> spec;
  spec.cols = ChargeCols(true, "net_cents");
  spec.totals = {
      {"lines", Type::kInteger, [](const T& t) { return Int(t.lines); }},
      {"net_cents", Type::kCents, TotalCents(&T::net)},
      {"unclassified_cents", Type::kCents, TotalCents(&T::unclassified)},
  };
  // Build receives a plain result with the same envelope, totals and records. The records are
  // copied, and the classes stay behind in res, where the loop below reads them.
  report::calc::Result<T, ChargesRecord> generic;
  generic.envelope = res.envelope;
  generic.totals = res.totals;
  generic.records = res.records;
  Table t = Build(generic, lang, spec);

  // The sheet names are fixed and stay Italian in an English export, while Columns puts the
  // headers in the requested language. The cells pushed below must keep the order of these
  // columns.
  Sheet summary{"Riepilogo",
                Columns({{"revenue_class", "", Type::kText},
                         {"class_label", "", Type::kText},
                         {"parent_key", "", Type::kText},
                         {"net_cents", "", Type::kCents},
                         {"share_bp", "", Type::kBP}},
                        lang),
                {}};
  Sheet months{"Mesi",
               Columns({{"revenue_class", "", Type::kText},
                        {"month", "", Type::kMonth},
                        {"net_cents", "", Type::kCents}},
                       lang),
               {}};
  // One pass fills both sheets in the order of res.classes. A class with three months gives one
  // summary row and three month rows; a class with none still gets its summary row.
  for (const auto& c : res.classes) {
    // The share carries its own ok flag. When it is not set the cell stays empty, so a share that
    // could not be computed is not mistaken for a real 0%.
    summary.rows.push_back({Text(c.key), Text(c.label), Text(c.parent_key), Int(c.net.value()),
                            BP(Optional{c.share_bp.value, c.share_bp.ok})});
    for (const auto& m : c.months) {
      months.rows.push_back({Text(c.key), Text(m.month), Int(m.net.value())});
    }
  }
  // Build has already put its group sheet here, so clearing must come after Build and before the
  // two pushes; otherwise that sheet would stand ahead of "Riepilogo".
  t.summaries.clear();
  t.summaries.push_back(std::move(summary));
  t.summaries.push_back(std::move(months));
  return t;
}

Table Payments(const report::calc::PaymentsResult& res, std::string_view lang) {
  using R = PaymentsRecord;
  using T = PaymentsTotals;
  // Any section other than payouts counts as collections. The flag changes no column, only which
  // totals stand below amount and fee: payouts_cents and nothing, or collected_cents and
  // fees_cents.
  bool payouts = res.envelope.section == report::calc::kPaymentsPayouts;
  Spec<R, T> spec;
  spec.cols = {
      {"date", Type::kDate, "", DayOf(&R::date)},
      {"kind", Type::kText, "", TextOf(&R::kind), codes::kLabelPaymentKind},
      {"number", Type::kText, "", TextOf(&R::number)},
      {"method", Type::kText, "", TextOf(&R::method), codes::kLabelPaymentMethod},
      {"source", Type::kText, "", TextOf(&R::source), codes::kLabelPaymentSource},
      {"provider_code", Type::kText, "", TextOf(&R::provider_code)},
      {"customer_name", Type::kText, "", TextOf(&R::customer_name)},
      {"amount_cents", Type::kCents, payouts ? "payouts_cents" : "collected_cents",
       CentsOf(&R::amount)},
      {"fee_cents", Type::kCents, payouts ? "" : "fees_cents", CentsOf(&R::fee)},
  };
  // The list is the same for both kinds of section, so either key chosen for the amount column
  // finds its entry here.
  spec.totals = {
      {"count", Type::kInteger, [](const T& t) { return Int(t.count); }},
      {"collected_cents", Type::kCents, TotalCents(&T::collected)},
      {"payments_cents", Type::kCents, TotalCents(&T::payments)},
      {"refunds_cents", Type::kCents, TotalCents(&T::refunds)},
      {"fees_cents", Type::kCents, TotalCents(&T::fees)},
      {"payouts_cents", Type::kCents, TotalCents(&T::payouts)},
  };
  return Build(res, lang, spec);
}

Table Receivables(const report::calc::ReceivablesResult& res, std::string_view lang) {
  using R = ReceivablesRecord;
  using T = ReceivablesTotals;
  const std::string& section = res.envelope.section;
  Spec<R, T> spec;
  // The section picks the columns only; the records are not filtered by it, so the result must
  // already hold the rows of that section.
  if (section == report::calc::kReceivablesFuture) {
    spec.cols = {
        {"kind", Type::kText, "", TextOf(&R::kind), codes::kLabelReceivableKind},
        {"number", Type::kText, "", TextOf(&R::number)},
        {"customer_name", Type::kText, "", TextOf(&R::customer_name)},
        {"due_on", Type::kDate, "", DayOf(&R::due_on)},
        {"residual_cents", Type::kCents, "future_cents", CentsOf(&R::residual)},
    };
  } else if (section == report::calc::kReceivablesReminders) {
    // No column here names a total, so the total row carries its label and no figures.
    spec.cols = {
        {"sent_on", Type::kDate, "", DayOf(&R::sent_on)},
        {"number", Type::kText, "", TextOf(&R::number)},
        {"customer_name", Type::kText, "", TextOf(&R::customer_name)},
        {"reminder_level", Type::kText, "", TextOf(&R::reminder_level)},
    };
  } else {
    // Every other section value lands here, not just the open one. Of the four money columns only
    // the residual has a total, open_cents; total, paid and credited show none. Overdue is written
    // as 1 or 0.
    spec.cols = {
        {"number", Type::kText, "", TextOf(&R::number)},
        {"customer_name", Type::kText, "", TextOf(&R::customer_name)},
        {"origin_type", Type::kText, "", TextOf(&R::origin_type), codes::kLabelChargeOrigin},
        {"issued_on", Type::kDate, "", DayOf(&R::issued_on)},
        {"due_on", Type::kDate, "", DayOf(&R::due_on)},
        {"total_cents", Type::kCents, "", CentsOf(&R::total)},
        {"paid_cents", Type::kCents, "", CentsOf(&R::paid)},
        {"credited_cents", Type::kCents, "", CentsOf(&R::credited)},
        {"residual_cents", Type::kCents, "open_cents", CentsOf(&R::residual)},
        {"overdue", Type::kInteger, "", [](const R& r) { return Int(r.overdue ? 1 : 0); }},
        {"bucket", Type::kText, "", TextOf(&R::bucket)},
    };
  }
  // The ageing amounts sit one level down, in t.buckets, out of reach of TotalCents. The returned
  // getter captures the member pointer by value because it outlives this call.
  auto bucket = [](money::Cents report::calc::AgeingAmounts::*f) {
    return [f](const T& t) { return Int((t.buckets.*f).value()); };
  };
  using A = report::calc::AgeingAmounts;
  spec.totals = {
      {"as_of", Type::kDate, [](const T& t) { return Day(t.as_of); }},
      {"count", Type::kInteger, [](const T& t) { return Int(t.count); }},
      {"open_cents", Type::kCents, TotalCents(&T::open)},
      {"overdue_cents", Type::kCents, TotalCents(&T::overdue)},
      {"not_due_cents", Type::kCents, bucket(&A::not_due)},
      {"d0_30_cents", Type::kCents, bucket(&A::d0_30)},
      {"d31_60_cents", Type::kCents, bucket(&A::d31_60)},
      {"d61_90_cents", Type::kCents, bucket(&A::d61_90)},
      {"d90_plus_cents", Type::kCents, bucket(&A::d90_plus)},
      {"future_cents", Type::kCents, TotalCents(&T::future)},
      {"reminders_sent", Type::kInteger, [](const T& t) { return Int(t.reminders_sent); }},
  };
  return Build(res, lang, spec);
}

Table Rights(const report::calc::RightsResult& res, std::string_view lang) {
  using R = report::calc::RightsRecord;
  using T = report::calc::RightsTotals;
  const std::string& section = res.envelope.section;
  Spec<R, T> spec;
  // These four columns recur in several sections, so they are defined once and copied into the
  // lists below. The amount names no total, hence allotments and mandates show no sum under it.
  Col<R> right{"right_number", Type::kText, "", TextOf(&R::right_number)};
  Col<R> holder{"holder_name", Type::kText, "", TextOf(&R::holder_name)};
  Col<R> date{"date", Type::kDate, "", DayOf(&R::date)};
  Col<R> amount{"amount_cents", Type::kCents, "", CentsOf(&R::amount)};
  if (section == report::calc::kRightsCharges) {
    // The only rights section with figures in its total row. Column and total keys differ here:
    // paid_cents, for instance, takes its figure from charges_collected_cents, so renaming one
    // side means checking the other.
    spec.cols = {{"issued_on", Type::kDate, "", DayOf(&R::issued_on)},
                 {"number", Type::kText, "", TextOf(&R::number)},
                 right,
                 holder,
                 {"issued_cents", Type::kCents, "charges_issued_cents", CentsOf(&R::issued)},
                 {"paid_cents", Type::kCents, "charges_collected_cents", CentsOf(&R::paid)},
                 {"residual_cents", Type::kCents, "charges_residual_cents",
                  CentsOf(&R::residual)}};
  } else if (section == report::calc::kRightsAllotments) {
    spec.cols = {date,
                 {"run_kind", Type::kText, "", TextOf(&R::run_kind), codes::kLabelCommonRunKind},
                 {"item_code", Type::kText, "", TextOf(&R::item_code)},
                 right,
                 holder,
                 amount};
  } else if (section == report::calc::kRightsMandates) {
    spec.cols = {date,
                 {"kind", Type::kText, "", TextOf(&R::kind), codes::kLabelMandateMove},
                 {"number", Type::kText, "", TextOf(&R::number)},
                 right,
                 holder,
                 amount};
  } else {
    // The fallback for any section not matched above. The share is passed on as whole thousandths,
    // so 250 stands for a quarter.
    spec.cols = {right,
                 {"berth_code", Type::kText, "", TextOf(&R::berth_code)},
                 holder,
                 {"share_millis", Type::kMilli, "", [](const R& r) { return Int(r.share_millis); }}};
  }
  // Builds getters for the plain integer counters, as TotalCents does for money; the member
  // pointer is again captured by value.
  auto count = [](int64_t T::*f) { return [f](const T& t) { return Int(t.*f); }; };
  spec.totals = {
      {"rights", Type::kInteger, count(&T::rights)},
      {"holders", Type::kInteger, count(&T::holders)},
      {"berths", Type::kInteger, count(&T::berths)},
      {"charges_issued_cents", Type::kCents, TotalCents(&T::charges_issued)},
      {"charges_collected_cents", Type::kCents, TotalCents(&T::charges_collected)},
      {"charges_residual_cents", Type::kCents, TotalCents(&T::charges_residual)},
      {"advance_cents", Type::kCents, TotalCents(&T::advance)},
      {"balance_cents", Type::kCents, TotalCents(&T::balance)},
      {"marina_share_cents", Type::kCents, TotalCents(&T::marina_share)},
      {"mandate_revenue_cents", Type::kCents, TotalCents(&T::mandate_revenue)},
      {"mandate_payout_cents", Type::kCents, TotalCents(&T::mandate_payout)},
  };
  return Build(res, lang, spec);
}

}  // namespace vorlo::exporting
