/*
 * Turns a cash report result into its export table. The section picks the record columns, Build
 * makes the rows, the total row and the first summary sheet, and two more sheets are then filled
 * straight from the result's totals.
 */
#include "exporting/cash.h"

#include "exporting/build.h"

namespace vorlo::exporting {

using report::calc::CashRecord;
using report::calc::CashTotals;

Table Cash(const report::calc::CashResult& res, std::string_view lang) {
  Spec<CashRecord, CashTotals> spec;
  // Captures the member pointer by value, so the getter stays valid after this lambda has
  // returned.
  auto cents = [](money::Cents CashRecord::*f) {
    return [f](const CashRecord& r) { return Int((r.*f).value()); };
  };
  auto text = [](std::string CashRecord::*f) {
    return [f](const CashRecord& r) { return Text(r.*f); };
  };
  spec.cols.push_back({"business_date", Type::kDate, "",
                       [](const CashRecord& r) { return Day(r.business_date); }});
  // Any section other than "fiscal" gets the session columns. The date column above is common to
  // both and has no total, so Build puts the total row's label there.
  if (res.envelope.section == "fiscal") {
    spec.cols.push_back({"number", Type::kText, "", text(&CashRecord::number)});
    spec.cols.push_back(
        {"method", Type::kText, "", text(&CashRecord::method), codes::kLabelPaymentMethod});
    spec.cols.push_back({"total_cents", Type::kCents, "fiscal_total_cents",
                         cents(&CashRecord::total)});
    spec.cols.push_back({"void_cents", Type::kCents, "fiscal_void_cents",
                         cents(&CashRecord::void_cents)});
  } else {
    spec.cols.push_back({"register_code", Type::kText, "", text(&CashRecord::register_code)});
    spec.cols.push_back(
        {"status", Type::kText, "", text(&CashRecord::status), codes::kLabelCashSessionStatus});
    spec.cols.push_back({"float_cents", Type::kCents, "", cents(&CashRecord::float_cents)});
    spec.cols.push_back({"expected_cents", Type::kCents, "", cents(&CashRecord::expected)});
    spec.cols.push_back({"counted_cents", Type::kCents, "", cents(&CashRecord::counted)});
    // The one session column with a total; float, expected and counted stay blank in the total
    // row.
    spec.cols.push_back({"difference_cents", Type::kCents, "difference_cents",
                         cents(&CashRecord::difference)});
  }
  // The same list serves both sections, so the group sheet shows session and fiscal figures side
  // by side. A key here must equal the total named by a column, or that cell of the total row
  // stays empty.
  spec.totals = {
      {"sessions", Type::kInteger, [](const CashTotals& t) { return Int(t.sessions); }},
      {"difference_cents", Type::kCents,
       [](const CashTotals& t) { return Int(t.difference.value()); }},
      {"documents", Type::kInteger, [](const CashTotals& t) { return Int(t.documents); }},
      {"fiscal_total_cents", Type::kCents,
       [](const CashTotals& t) { return Int(t.fiscal_total.value()); }},
      {"fiscal_void_cents", Type::kCents,
       [](const CashTotals& t) { return Int(t.fiscal_void.value()); }},
  };
  Table t = Build(res, lang, spec);

  Sheet vat{"IVA",
            Columns({{"vat_rate_bp", "", Type::kBP},
                     {"vat_nature", "", Type::kText},
                     {"net_cents", "", Type::kCents},
                     {"vat_cents", "", Type::kCents},
                     {"gross_cents", "", Type::kCents}},
                    lang),
            {}};
  for (const auto& v : res.totals.vat) {
    vat.rows.push_back(
        {Int(v.rate_bp), Text(v.nature), Int(v.net.value()), Int(v.vat.value()),
         Int(v.gross.value())});
  }
  // Built by hand because the code column takes its label from CodeColumnLabel.
  Sheet methods{"Metodi",
                {Column{"method_label", Label("method", lang), Type::kText},
                 Column{"method", CodeColumnLabel("method", lang), Type::kText},
                 Column{"total_cents", Label("total_cents", lang), Type::kCents}},
                {}};
  // An empty method has no name to look up, so its name cell is left null; its amount is still
  // listed.
  for (const auto& m : res.totals.methods) {
    Value name = m.method.empty()
                     ? Value()
                     : Text(codes::Label(codes::kLabelPaymentMethod, m.method, lang));
    methods.rows.push_back({std::move(name), Text(m.method), Int(m.total.value())});
  }
  // Build has already added the group sheet, so the order is "Riepilogo", "IVA", "Metodi".
  t.summaries.push_back(std::move(vat));
  t.summaries.push_back(std::move(methods));
  return t;
}

}  // namespace vorlo::exporting
