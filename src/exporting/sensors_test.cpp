/*
 * Checks the sensors table through both writers and directly. One fixture of two contrasting
 * records feeds the golden CSV comparison in Italian and English and the workbook test, which
 * reads the main sheet back and looks into the raw archive for the summary. A last test uses an
 * empty result, where the headers and the total label must still appear.
 */
#include "exporting/sensors.h"

#include <gtest/gtest.h>

#include "xlsx/reader.h"
#include "xlsx/zip.h"

namespace vorlo::exporting {
namespace {

using CalcOpt = report::calc::Opt;
using report::calc::SensorsRecord;
using report::calc::SensorsResult;
using report::calc::SensorsTotals;

// Builds a result whose totals and group are set by hand, not calculated, so the tests here depend
// on the export code and not on the report's arithmetic.
SensorsResult SensorsFixture() {
  SensorsResult r;
  r.envelope.report = "sensors";
  r.envelope.from = calendar::Parse("2026-06-01");
  r.envelope.to = calendar::Parse("2026-06-05");
  SensorsRecord berth;  // a berth device: no stretch, no alert
  berth.night = calendar::Parse("2026-06-02");
  berth.map_name = "Darsena";
  berth.resource_type = "berth";
  berth.resource_code = "B1";
  berth.contractual = "contract";
  berth.presence = "in_port";
  berth.physical = "free";
  berth.kind = "absent";
  // Leaving map_name and presence unset makes the golden rows show empty cells; for presence both
  // the name and the code column stay empty.
  SensorsRecord area;  // a stretch of a linear area on an unnamed map, two alerts
  area.night = calendar::Parse("2026-06-03");
  area.resource_type = "dynamic_area";
  area.resource_code = "L1";
  area.from_cm = 1250;
  area.to_cm = 2500;
  area.contractual = "free";
  area.physical = "occupied";
  area.kind = "occupied_unexpected";
  // The column shows how many ids there are, here 2; the berth above has none and prints 0, not an
  // empty cell.
  area.alert_ids = {"al-1", "al-2"};
  r.records = {berth, area};
  r.totals = SensorsTotals{2,
                           CalcOpt::Of(1),
                           CalcOpt::Of(1),
                           CalcOpt::Of(2),
                           CalcOpt::Of(10),
                           CalcOpt::Of(8000)};
  // The two trailing {} are missing figures, which must reach the summary as null cells and not as
  // 0.
  SensorsTotals group{1, CalcOpt::Of(0), CalcOpt::Of(1), CalcOpt::Of(1), {}, {}};
  r.groups = {{"absent", "absent", group}};
  return r;
}

// Returns the unpacked bytes of the named archive entry, or an empty string when there is none. A
// search in that empty string finds nothing, so a missing part fails the checks below instead of
// passing unnoticed.
std::string ZipPart(const std::string& archive, std::string_view name) {
  xlsx::zip::Reader r(archive);
  for (size_t i = 0; i < r.entries().size(); ++i) {
    if (r.entries()[i].name == name) return r.Read(i, 1 << 24);
  }
  return {};
}

TEST(SensorsExport, GoldenFiles) {
  struct Case {
    std::string lang, csv;
  };
  // Only labels change with the language: codes, dates, the decimal comma and the separators are
  // the same in both files. The total line is the label followed by fifteen separators, one fewer
  // than the 16 columns.
  const Case cases[] = {
      {"it",
       "\xEF\xBB\xBF" "Notte;Mappa;Risorsa;Tipo risorsa;Tipo risorsa (codice);Da (m);A (m);"
       "Stato contrattuale;Stato contrattuale (codice);Presenza alle 02:00;"
       "Presenza alle 02:00 (codice);Stato fisico;Stato fisico (codice);Discrepanza;"
       "Discrepanza (codice);Avvisi\r\n"
       "02/06/2026;Darsena;B1;Posto barca;berth;;;Contratto;contract;In porto;in_port;Libero;free;"
       "Assente;absent;0\r\n"
       "03/06/2026;;L1;Area dinamica;dynamic_area;12,50;25,00;Libero;free;;;Occupato;occupied;"
       "Occupato senza titolo;occupied_unexpected;2\r\n"
       "Totale;;;;;;;;;;;;;;;\r\n"},
      {"en",
       "\xEF\xBB\xBF" "Night;Map;Resource;Resource type;Resource type (code);From (m);To (m);"
       "Contractual status;Contractual status (code);Presence at 02:00;"
       "Presence at 02:00 (code);Physical state;Physical state (code);Discrepancy;"
       "Discrepancy (code);Alerts\r\n"
       "02/06/2026;Darsena;B1;Berth;berth;;;Contract;contract;In port;in_port;Free;free;Absent;"
       "absent;0\r\n"
       "03/06/2026;;L1;Dynamic area;dynamic_area;12,50;25,00;Free;free;;;Occupied;occupied;"
       "Occupied unexpectedly;occupied_unexpected;2\r\n"
       "Total;;;;;;;;;;;;;;;\r\n"},
  };
  for (const Case& c : cases) {
    Table t = Sensors(SensorsFixture(), c.lang);
    EXPECT_EQ(CSVBytes(t), c.csv) << c.lang;
  }
}

TEST(SensorsExport, WorkbookSummaryLeavesTheComparedFiguresEmpty) {
  Table t = Sensors(SensorsFixture(), "en");
  std::string book = XLSXBytes(t);
  // Reads back the main sheet: the header, two records and the total row make the four rows
  // asserted next.
  auto sheet = xlsx::ReadFirstSheet(book, xlsx::Limits{1 << 24, 0, 0, 0});
  ASSERT_EQ(sheet.size(), 4u);
  EXPECT_EQ(sheet[0].front(), "Night");
  EXPECT_EQ(sheet[0].back(), "Alerts");
  EXPECT_EQ(sheet[2][2], "L1");
  EXPECT_EQ(sheet[3][0], "Total");

  EXPECT_NE(ZipPart(book, "xl/workbook.xml").find(R"(<sheet name="Riepilogo")"),
            std::string::npos);
  // The summary follows the main sheet in the workbook, so it is the second worksheet part;
  // ReadFirstSheet does not reach it.
  std::string summary = ZipPart(book, "xl/worksheets/sheet2.xml");
  EXPECT_NE(summary.find("Resources with discrepancies"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Coverage %"), std::string::npos) << summary;
  ASSERT_EQ(t.summaries.size(), 1u);
  // Seven cells: the group, then the six totals in the order of the spec. Indexes 5 and 6 are
  // nights_compared and coverage_bp.
  const Row& row = t.summaries[0].rows.at(0);
  ASSERT_EQ(row.size(), 7u);
  EXPECT_EQ(row[0], Text("absent"));
  EXPECT_EQ(row[1], Int(1));
  EXPECT_TRUE(row[5].IsNull());
  EXPECT_TRUE(row[6].IsNull());
}

// The total row keeps its full width without records, so its label is followed by 15 null cells.
TEST(SensorsExport, NoRecordsGiveTheHeadersAndTheTotalLabel) {
  for (std::string lang : {"it", "en"}) {
    Table t = Sensors(SensorsResult{}, lang);
    EXPECT_EQ(t.columns.size(), 16u);  // four columns of codes, each by name and by code
    EXPECT_TRUE(t.rows.empty());
    ASSERT_EQ(t.total.size(), 16u);
    EXPECT_EQ(t.total[0], Text(lang == "en" ? "Total" : "Totale"));
    for (size_t i = 1; i < t.total.size(); ++i) EXPECT_TRUE(t.total[i].IsNull()) << i;
  }
  // An absent length is null, but a stretch starting at 0 cm is a real value and must stay an
  // integer cell.
  EXPECT_EQ(CmOpt(std::nullopt), Value());
  EXPECT_EQ(CmOpt(0), Int(0));
}

}  // namespace
}  // namespace vorlo::exporting
