/*
 * Turns a comparison of two periods into an export table without going through Build, since there
 * is a single total row and no groups. The unit decides the type of the value cells. Header,
 * series rows and total row each add their four parts under the same fraction flag, so the three
 * keep equal widths: 3 cells, or 7 with the parts.
 */
#include "exporting/comparison.h"

#include "exporting/labels.h"

namespace vorlo::exporting {
namespace {

Value OptCell(const report::calc::Opt& v) { return Opt(Optional{v.value, v.ok}); }

}  // namespace

Table Comparison(const report::calc::Comparison& c, std::string_view lang) {
  const Type unit = UnitType(c.unit);
  // The parts columns follow either side: a previous period may be a ratio on its own.
  const bool fraction = c.current.has_fraction || c.previous.has_fraction;
  std::vector<Column> cols{
      {"bucket", "", Type::kDate}, {"current", "", unit}, {"previous", "", unit}};
  if (fraction) {
    for (const char* key : {"current_numerator", "current_denominator", "previous_numerator",
                            "previous_denominator"}) {
      cols.push_back(Column{key, "", Type::kInteger});
    }
  }
  Table t;
  t.report = "comparison";
  t.from = c.current.from;
  t.to = c.current.to;
  t.columns = Columns(std::move(cols), lang);
  t.rows.reserve(c.series.size());
  for (const auto& p : c.series) {
    Row row{Day(p.bucket), OptCell(p.current), OptCell(p.previous)};
    if (fraction) {
      row.insert(row.end(), {Int(p.current_numerator), Int(p.current_denominator),
                             Int(p.previous_numerator), Int(p.previous_denominator)});
    }
    t.rows.push_back(std::move(row));
  }
  // The label takes the date column's place, so this cell is text under a date type.
  t.total = {Text(Label("total_row", lang)), OptCell(c.current.value), OptCell(c.previous.value)};
  if (fraction) {
    t.total.insert(t.total.end(), {Int(c.current.numerator), Int(c.current.denominator),
                                   Int(c.previous.numerator), Int(c.previous.denominator)});
  }
  return t;
}

}  // namespace vorlo::exporting
