/*
 * Runs the deadline import handler against a test database. One test feeds bad rows to a dry run
 * and compares the rejections as one string; the other applies good rows, changes one of them and
 * expects the undo to fail as a whole. Both rely on the vessel that SetUp inserts with
 * registration GE 1.
 */
#include "domain/deadline/import.h"

#include <gtest/gtest.h>

#include <memory>

#include "domain/event/testing_test.h"
#include "store/deadlines.h"
#include "store/vessels.h"

namespace vorlo::deadline {
namespace {

// Rows of kind, due_on, customer_fiscal_code, vessel_registration and note, from line 2.
std::vector<csvimport::Row> DeadlineImportRows(
    const std::vector<std::vector<std::string>>& values) {
  auto mapping = std::make_shared<csvimport::Mapping>(csvimport::Mapping{
      {"kind", 0}, {"due_on", 1}, {"customer_fiscal_code", 2}, {"vessel_registration", 3},
      {"note", 4}});
  std::vector<csvimport::Row> rows;
  int64_t line = 2;
  for (const auto& v : values) rows.emplace_back(line++, v, mapping);
  return rows;
}

// Joins the issues in report order, so a comparison also checks their order. An issue reads
// line:code/field, with =ref added only when there is one, as in
// 2:vessel_unknown/vessel_registration=XX 9.
std::string DeadlineImportIssues(const std::vector<csvimport::Issue>& issues) {
  std::string out;
  for (const csvimport::Issue& i : issues) {
    if (!out.empty()) out += " ";
    out += std::to_string(i.row) + ":" + i.code + "/" + i.field;
    if (!i.ref.empty()) out += "=" + i.ref;
  }
  return out;
}

// The letter takes two bytes in UTF-8, so 1000 of them make 2000 bytes: a limit counted in bytes
// would wrongly reject the longest allowed note.
std::string DeadlineNote(size_t chars) {
  std::string out;
  for (size_t i = 0; i < chars; ++i) out += "è";
  return out;
}

class DeadlineImportTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    handler_ = ImportHandler(clock_);
    store::Vessel v;
    v.id = vessel_id_ = store::NewID();
    v.marina_id = marina_.ID();
    v.name = "Aurora";
    v.registration = "GE 1";
    v.hull_type = "other";
    v.loa_cm = 900;
    v.beam_cm = 300;
    v.dimensions_source = "declared";
    v.engines = store::JSON("[]");
    v.created_at = v.updated_at = now_;
    store::InsertVessel(ctx_, db(), v);
  }

  std::shared_ptr<csvimport::EntityHandler> handler_;
  std::string vessel_id_;
};
VORLO_DB_SUITE(DeadlineImportTest);

TEST_P(DeadlineImportTest, EveryFailingCheckOfARowIsReported) {
  csvimport::Report r;
  handler_->DryRun(ctx_, db(), marina_,
                   DeadlineImportRows({{"Insurance", "2025-02-30", "", "xx 9", ""},
                                       {"insurance", "2025-09-01", "RSSMRA85T10A562S", "ge 1",
                                        DeadlineNote(1001)},
                                       {"insurance", "2025-09-01", "", "ge 1", DeadlineNote(1000)}}),
                   r);
  EXPECT_EQ(DeadlineImportIssues(r.rejected),
            "2:kind_invalid/kind 2:date_invalid/due_on 2:vessel_unknown/vessel_registration=XX 9 "
            "3:customer_unknown/customer_fiscal_code 3:too_long/note");
}

TEST_P(DeadlineImportTest, ApplyWritesOpenImportRowsAndUndoNeedsThemUntouched) {
  std::vector<csvimport::Created> created;
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    csvimport::Report r;
    created = handler_->Apply(c, tx, marina_,
                              DeadlineImportRows({{"insurance", "2025-09-01", "", "GE 1", "x"},
                                                  {"other_document", "2025-10-01", "", "", ""}}),
                              r);
  });
  ASSERT_EQ(created.size(), 2u);
  store::Deadline d = store::GetDeadline(ctx_, db(), marina_, created[0].entity_id);
  EXPECT_EQ(d.source_type, "import");
  EXPECT_EQ(d.source_id, d.id);
  EXPECT_EQ(d.vessel_id, vessel_id_);
  EXPECT_EQ(d.status, "open");
  EXPECT_EQ(d.note, "x");

  // Stands in for a later edit: Undo deletes only rows still at version 1. The second row is
  // changed, so the first has already been deleted when the undo throws.
  db().Exec(ctx_, "UPDATE deadlines SET version = 2 WHERE id = ?", {created[1].entity_id});
  EXPECT_THROW(db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
                 handler_->Undo(c, tx, marina_, created);
               }),
               Error);
  // Still two rows: the transaction's rollback brought the first one back.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM deadlines")->Int(0), 2);
}

}  // namespace
}  // namespace vorlo::deadline
