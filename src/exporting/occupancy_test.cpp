/*
 * Checks the occupancy-side tables mostly through their CSV text, which covers column order,
 * labels, number scaling and the total row in one comparison. Each test builds a small result by
 * hand, leaves the other fields at their defaults, and then looks at the table's summaries for
 * what the CSV does not carry.
 */
#include "exporting/occupancy.h"

#include <gtest/gtest.h>

namespace vorlo::exporting {
namespace {

namespace calc = report::calc;
using money::Cents;

// The data lines of the CSV (after the byte-order mark), the header first.
std::vector<std::string> OccLines(const Table& t) {
  // Skips the three bytes of the UTF-8 byte-order mark.
  std::string csv = CSVBytes(t).substr(3);
  std::vector<std::string> out;
  size_t at = 0;
  // Relies on every line ending in CR LF. The last pair moves the position exactly to the end of
  // the text, so no empty extra line is added.
  while (at < csv.size()) {
    size_t end = csv.find("\r\n", at);
    out.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// The record and the totals get the same available units; the other unit figures stay 0 and must
// print as zeros in the unit's format.
calc::OccupancyResult OccFixture(std::string unit, int64_t units) {
  calc::OccupancyResult r;
  r.envelope.report = "occupancy";
  calc::OccupancyRecord den;
  den.role = "denominator";
  den.resource_code = "Q1";
  den.resource_type = "dynamic_area";
  den.available_units = units;
  r.records = {den};
  r.totals.unit = std::move(unit);
  r.totals.available_units = units;
  return r;
}

TEST(OccupancyExport, UnitColumnsFollowTheResultUnit) {
  struct Case {
    const char* unit;
    int64_t units;
    const char* cell;
    Type type;
    const char* zero;
  };
  // 12345 cm nights are 123,45 metre nights, and 1234567 cm² nights are 123.4567 m² nights,
  // rounded to 123,46. The last two cases show that a unit in other letter case, or an empty one,
  // falls back to integers.
  for (const Case& c : {Case{"cm_night", 12345, "123,45", Type::kCM, "0,00"},
                        Case{"cm2_night", 1234567, "123,46", Type::kCM2, "0,00"},
                        Case{"berth_night", 19, "19", Type::kInteger, "0"},
                        Case{"CM_NIGHT", 19, "19", Type::kInteger, "0"},
                        Case{"", 19, "19", Type::kInteger, "0"}}) {
    Table t = Occupancy(OccFixture(c.unit, c.units), "en");
    auto lines = OccLines(t);
    // Header, one record and the total row.
    ASSERT_EQ(lines.size(), 3u) << c.unit;
    EXPECT_EQ(lines[0],
              "Role;Role (code);Resource;Resource type;Resource type (code);Category;Kind;"
              "Kind (code);Contract;Occupied;Available;Closed;Out of service")
        << c.unit;
    std::string z = c.zero;
    EXPECT_EQ(lines[1],
              "Capacity;denominator;Q1;Dynamic area;dynamic_area;;;;;" + z + ";" + c.cell + ";" + z +
                  ";" + z)
        << c.unit;
    EXPECT_EQ(lines[2], "Total;;;;;;;;;" + z + ";" + c.cell + ";" + z + ";" + z) << c.unit;
    // Index 10 is available_units: role, resource type and kind each take two columns, label and
    // code.
    EXPECT_EQ(t.columns[10].type, c.type) << c.unit;
    ASSERT_EQ(t.summaries.size(), 1u);
    EXPECT_EQ(t.summaries[0].columns.size(), 7u);  // group + six totals
    EXPECT_EQ(t.summaries[0].columns[6].key, "occupancy_bp");
  }
}

TEST(OccupancyExport, EfficiencyKeepsANotComputableRatioEmpty) {
  calc::EfficiencyResult r;
  calc::EfficiencyRecord rec;
  rec.resource_code = "B1";
  rec.kind = "transit";
  rec.loa = 1250;
  rec.nights = 2;
  r.records = {rec};
  r.totals.unit = "cm2_night";
  r.totals.nights = 2;
  r.groups = {{"g", "", r.totals}};
  Table t = Efficiency(r, "it");
  auto lines = OccLines(t);
  ASSERT_EQ(lines.size(), 3u);
  // The default ratio is not ok, so the line ends in an empty field, while the unset sizes and
  // units print as 0,00.
  EXPECT_EQ(lines[1], "B1;;;Transito;transit;;;12,50;0,00;2;0,00;0,00;");
  EXPECT_EQ(lines[2], "Totale;;;;;;;;;2;0,00;0,00;");
  EXPECT_TRUE(t.summaries[0].rows[0].back().IsNull());
}

TEST(OccupancyExport, WasteAddsTheSuggestionsSheet) {
  calc::WasteResult r;
  calc::WasteRecord rec;
  rec.berth_code = "B1";
  rec.kind = "transit";
  rec.waste_bp = 2708;
  rec.nights_in_period = 3;
  rec.applied = calc::OptCents::Of(Cents(30000));
  r.records = {rec};
  r.totals.count = 1;
  r.totals.nights = 3;
  Table empty = Waste(r, "en");
  ASSERT_EQ(empty.summaries.size(), 2u);
  EXPECT_EQ(empty.summaries[0].name, "Riepilogo");
  EXPECT_EQ(empty.summaries[1].name, "Suggerimenti");
  EXPECT_EQ(empty.summaries[1].columns.size(), 7u);
  EXPECT_EQ(empty.summaries[1].columns[6].label, "Gain (m² nights)");
  EXPECT_TRUE(empty.summaries[1].rows.empty());
  auto lines = OccLines(empty);
  // 2708 basis points print as 27,08 and 30000 cents as 300,00; the unset list and lost amounts
  // stay empty.
  EXPECT_EQ(lines[1], "B1;;Transit;transit;;;0,00;0,00;0,00;0,00;0,00;27,08;3;300,00;;");
  EXPECT_EQ(lines[2], "Total;;;;;;;;;;;;3;;;");  // totals withheld: empty amounts

  // The second suggestion has empty lists, to show that its joined cells become null.
  r.suggestions = {calc::WasteSuggestion{"swap", {"a1", "a2"}, {{"b1", "A1"}, {"b2", "B2"}},
                                         {{"b2", "B2"}, {"b1", "A1"}}, 1250, 0, 250000},
                   calc::WasteSuggestion{"move", {}, {}, {}, 0, 0, 0}};
  Table t = Waste(r, "it");
  const Sheet& s = t.summaries[1];
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.columns[0].label, "Suggerimento");
  // Cells hold raw integers; scaling happens only when a file is written.
  EXPECT_EQ(s.rows[0], (Row{Text("swap"), Text("a1, a2"), Text("A1, B2"), Text("B2, A1"),
                            Int(1250), Int(0), Int(250000)}));
  EXPECT_TRUE(s.rows[1][1].IsNull());
  // 10000 cm² make one square metre, so 250000 give 25,00.
  EXPECT_EQ(internal::Decimal(250000, Type::kCM2, ','), "25,00");
  // A workbook is a zip archive, which starts with these two letters.
  EXPECT_EQ(XLSXBytes(t).substr(0, 2), "PK");
}

TEST(OccupancyExport, VesselsAndBerthRevenueTotals) {
  calc::VesselsResult v;
  Table vt = Vessels(v, "en");
  auto lines = OccLines(vt);
  // Without records the table still has its header and a total row of zeros.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Vessel;Nights;LOA (m);Beam (m);Hull;Flag;Length band;Kind;Kind (code)");
  EXPECT_EQ(lines[1], "Total;0;0,00;;;;;;");

  calc::BerthRevenueResult b;
  calc::BerthRevenueRecord rec;
  rec.berth_code = "B0";
  // A length of 0 comes with real revenue here, and the revenue per metre is left unset: the
  // amount prints and the ratio stays empty.
  rec.length = 0;
  rec.revenue = Cents(500);
  b.records = {rec};
  b.totals.berths = 1;
  b.totals.revenue = Cents(500);
  auto rl = OccLines(BerthRevenue(b, "it"));
  EXPECT_EQ(rl[0], "Posto;Categoria;Lunghezza (m);Notti occupate;Ricavo;Ricavo per metro");
  EXPECT_EQ(rl[1], "B0;;0,00;0;5,00;");
  EXPECT_EQ(rl[2], "Totale;;0,00;;5,00;");
}

}  // namespace
}  // namespace vorlo::exporting
