// The report table builder: one generic step that turns any report result into its export
// table. A report's export builder describes its report once as a Spec — the record columns
// with the getter of each cell and the total column whose value stands under it in the total
// row, and the total columns with their getters — and Build makes the labelled columns, one
// row per record, the total row and the summary sheet "Riepilogo" of the result's groups.
//
//   Spec<CashRecord, CashTotals> spec{
//       .cols = {{"business_date", Type::kDate, "", [](const CashRecord& r) { return Day(...); }}},
//       .totals = {{"sessions", Type::kInteger, [](const CashTotals& t) { return Int(t.sessions); }}}};
//   Table t = Build(result, lang, spec);
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "codes/labels.h"
#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"
#include "exporting/labels.h"
#include "exporting/table.h"

namespace vorlo::exporting {

template <class R>
struct Col {
  std::string key;
  Type type = Type::kText;
  std::string total;  // the total column shown under this one; empty: none
  std::function<Value(const R&)> get;
  // For a column of codes, the group of codes::Label: the column is printed twice, the code's
  // name in the export's language under the column's label, and the code itself beside it
  // (labelled "… (codice)"), for a machine that reads the file.
  std::string_view codes = {};
};

template <class T>
struct TCol {
  std::string key;
  Type type = Type::kText;
  std::function<Value(const T&)> get;
};

// Getters of one field, for the columns of a Spec: a text, an integer, an amount, a day, or an
// amount that may be withheld.
template <class R>
auto TextOf(std::string R::*f) {
  return [f](const R& r) { return Text(r.*f); };
}
template <class R>
auto IntOf(int64_t R::*f) {
  return [f](const R& r) { return Int(r.*f); };
}
template <class R>
auto CentsOf(money::Cents R::*f) {
  return [f](const R& r) { return Int((r.*f).value()); };
}
template <class R>
auto DayOf(calendar::Date R::*f) {
  return [f](const R& r) { return Day(r.*f); };
}
template <class R>
auto OptCentsOf(report::calc::OptCents R::*f) {
  return [f](const R& r) { return Opt(Optional{(r.*f).value.value(), (r.*f).ok}); };
}

template <class R, class T>
struct Spec {
  std::vector<Col<R>> cols;
  std::vector<TCol<T>> totals;
};

// The summary sheet: a "group" column (the group's label, else its key) and one column per
// total column, one row per group in the result's order.
template <class T>
Sheet GroupSheet(std::string_view lang, const std::vector<TCol<T>>& totals,
                 const std::vector<report::calc::Group<T>>& groups) {
  Sheet s;
  s.name = "Riepilogo";
  s.columns.push_back(Column{"group", Label("group", lang), Type::kText});
  for (const TCol<T>& c : totals) s.columns.push_back(Column{c.key, Label(c.key, lang), c.type});
  s.rows.reserve(groups.size());
  for (const auto& g : groups) {
    Row row;
    row.reserve(s.columns.size());
    row.push_back(Text(g.label.empty() ? g.key : g.label));
    for (const TCol<T>& c : totals) row.push_back(c.get(g.totals));
    s.rows.push_back(std::move(row));
  }
  return s;
}

template <class T, class R>
Table Build(const report::calc::Result<T, R>& res, std::string_view lang, const Spec<R, T>& spec) {
  Table t;
  t.report = res.envelope.report;
  t.from = res.envelope.from;
  t.to = res.envelope.to;
  t.section = res.envelope.section;
  // Where each record column lands: a column of codes takes two.
  std::vector<size_t> at;
  at.reserve(spec.cols.size());
  for (const Col<R>& c : spec.cols) {
    at.push_back(t.columns.size());
    if (c.codes.empty()) {
      t.columns.push_back(Column{c.key, Label(c.key, lang), c.type});
      continue;
    }
    t.columns.push_back(Column{c.key + "_label", Label(c.key, lang), Type::kText});
    t.columns.push_back(Column{c.key, CodeColumnLabel(c.key, lang), c.type});
  }
  t.rows.reserve(res.records.size());
  for (const R& r : res.records) {
    Row row;
    row.reserve(t.columns.size());
    for (const Col<R>& c : spec.cols) {
      Value v = c.get(r);
      if (!c.codes.empty()) {
        row.push_back(v.IsNull() ? Value() : Text(codes::Label(c.codes, v.text(), lang)));
      }
      row.push_back(std::move(v));
    }
    t.rows.push_back(std::move(row));
  }
  // Each total getter runs once, however many columns show its value.
  std::map<std::string, Value, std::less<>> totals;
  for (const TCol<T>& c : spec.totals) totals[c.key] = c.get(res.totals);
  t.total.assign(t.columns.size(), Value());
  for (size_t j = 0; j < spec.cols.size(); ++j) {
    if (spec.cols[j].total.empty()) continue;
    auto it = totals.find(spec.cols[j].total);
    if (it != totals.end()) t.total[at[j]] = it->second;
  }
  if (!t.total.empty() && t.total[0].IsNull()) t.total[0] = Text(Label("total_row", lang));
  t.summaries.push_back(GroupSheet(lang, spec.totals, res.groups));
  return t;
}

}  // namespace vorlo::exporting
