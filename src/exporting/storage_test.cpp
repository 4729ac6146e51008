/*
 * Checks the storage table against a golden English CSV, the summary's headings and the workbook's
 * main sheet, then repeats the Italian export with production withheld. Both tests start from the
 * same hand-filled result, and the second clears the money before exporting. Together they
 * separate a production of zero, printed as 0,00, from a missing one, printed as an empty cell.
 */
#include "exporting/storage.h"

#include <gtest/gtest.h>

#include "xlsx/reader.h"

namespace vorlo::exporting {
namespace {

using report::calc::StorageRecord;
using report::calc::StorageResult;

// A boat with a blocked exit and production, and one without contract or exit day.
StorageResult StorageFixture() {
  StorageResult r;
  r.envelope.report = "storage";
  r.envelope.from = calendar::Parse("2026-05-01");
  r.envelope.to = calendar::Parse("2026-05-02");
  StorageRecord stored;
  stored.area_code = "S1";
  stored.map_kind = "yard";
  stored.contract_code = "RIM-2026-0001";
  stored.contract_kind = "storage";
  stored.loa = 1000;
  stored.beam = 400;
  stored.nights = 1;
  // 1000 cm by 400 cm for one night.
  stored.hull_cm2_nights = 400000;
  stored.footprint_cm2_nights = 500000;
  stored.exit_on = calendar::Parse("2026-05-02");
  stored.exit_blocked = true;
  stored.production = report::calc::OptCents::Of(Cents(9000));
  StorageRecord owner;
  owner.area_code = "S1";
  owner.map_kind = "yard";
  owner.loa = 755;
  owner.beam = 250;
  owner.nights = 2;
  // 755 × 250 = 188750 cm², times two nights. With the first boat's 400000 this gives the 777500
  // set in the totals below.
  owner.hull_cm2_nights = 377500;
  owner.footprint_cm2_nights = 250000;
  owner.production = report::calc::OptCents::Of(Cents(0));
  r.records = {stored, owner};
  r.totals.available_cm2_nights = 1250000;
  r.totals.occupied_cm2_nights = 750000;
  r.totals.hull_cm2_nights = 777500;
  // 60.00 percent: 750000 occupied of 1250000 available.
  r.totals.occupancy_bp = report::calc::BP::Of(6000);
  r.totals.boats = 2;
  r.totals.exits_blocked = 1;
  r.totals.production = report::calc::OptCents::Of(Cents(9000));
  r.groups = {{"a1", "S1", r.totals}};
  return r;
}

TEST(StorageExport, RowsTotalRowAndSummary) {
  Table t = Storage(StorageFixture(), "en");
  // The byte-order mark is a separate literal because a hex escape takes every hex digit that
  // follows, and the A of Area would be read as part of it. In the total row the hull shows 777500
  // / 100 = 7775 hundredths, so 77,75.
  EXPECT_EQ(CSVBytes(t),
            "\xEF\xBB\xBF" "Area;Map kind;Map kind (code);Contract;Contract kind;"
            "Contract kind (code);LOA (m);Beam (m);Nights;Hull m² × nights;"
            "Footprint m² × nights;Exit;Exit blocked;Production\r\n"
            "S1;Yard;yard;RIM-2026-0001;Storage;storage;10,00;4,00;1;40,00;50,00;02/05/2026;Yes;"
            "90,00\r\n"
            "S1;Yard;yard;;;;7,55;2,50;2;37,75;25,00;;No;0,00\r\n"
            "Total;;;;;;;;;77,75;75,00;;;90,00\r\n");
  ASSERT_EQ(t.summaries.size(), 1u);
  std::vector<std::string> head;
  for (const Column& col : t.summaries[0].columns) head.push_back(col.label);
  EXPECT_EQ(head, (std::vector<std::string>{"Group", "Available m² × nights",
                                            "Occupied m² × nights", "Hull m² × nights",
                                            "Occupancy %", "Boats", "Blocked exits",
                                            "Production"}));
  auto sheet = xlsx::ReadFirstSheet(XLSXBytes(t), xlsx::Limits{1 << 24, 0, 0, 0});
  ASSERT_GE(sheet.size(), 3u);
  // The header must have a cell for each column, including the two code columns; index 3 below is
  // the contract code, after the area and the map kind's name and code.
  EXPECT_EQ(sheet[0].size(), t.columns.size());
  EXPECT_EQ(sheet[1][3], "RIM-2026-0001");
}

TEST(StorageExport, WithheldProductionLeavesItsCellsEmpty) {
  StorageResult r = StorageFixture();
  // Production has to be cleared in the records, the totals and the group, since each feeds a
  // different place: the rows, the total row and the summary.
  for (StorageRecord& rec : r.records) rec.production = {};
  r.totals.production = {};
  r.groups[0].totals.production = {};
  Table t = Storage(r, "it");
  std::string csv = CSVBytes(t);
  // The separator after Sì shows that the production column is still there, with nothing in it.
  EXPECT_NE(csv.find("S1;Piazzale;yard;RIM-2026-0001;Rimessaggio;storage;10,00;4,00;1;40,00;"
                     "50,00;02/05/2026;Sì;\r\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("Totale;;;;;;;;;77,75;75,00;;;\r\n"), std::string::npos) << csv;
  EXPECT_TRUE(t.summaries[0].rows[0].back().IsNull());
}

}  // namespace
}  // namespace vorlo::exporting
