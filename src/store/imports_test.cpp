/*
 * Checks how import runs are stored, listed, marked undone and deleted, and how their items are
 * read back for an undo. The tests build most rows through Run, which inserts a run and returns
 * the record as written, so that later reads can be compared with it. The rows belong to marina_,
 * while other_ is a second marina that must not reach them. MarkImportUndone and DeleteRow both
 * take an expected version, and 0 turns that check off.
 */
#include "store/imports.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/db/errors.h"
#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

class ImportsTest : public StoreTest {
 protected:
  // Only an "applied" run gets applied_at; for the other statuses it keeps its default. The
  // version is left at the record's default too, which the tests read back as 1.
  ImportRun Run(std::string entity, std::string status) {
    ImportRun r;
    r.id = NewID();
    r.marina_id = marina_.ID();
    r.entity = std::move(entity);
    r.status = std::move(status);
    r.mapping = JSON(R"({"A":"name"})");
    r.report = JSON(R"({"rows":[2,3]})");
    r.file_sha256 = std::string(64, 'f');
    r.row_count = 2;
    r.created_by_user_id = user_id_;
    r.created_at = now_;
    r.updated_at = now_;
    if (r.status == "applied") r.applied_at = now_;
    InsertImportRun(ctx_, db(), r);
    return r;
  }
};
VORLO_STORE_SUITE(ImportsTest);

TEST_P(ImportsTest, InsertGetAndList) {
  ImportRun a = Run("customers_vessels", "applied");
  ImportRun dry = Run("deadlines", "dry_run");
  ImportRun b = Run("customers_vessels", "dry_run");
  ImportRun c = Run("customers_vessels", "failed");

  ImportRun got = GetImportRun(ctx_, db(), marina_, a.id);
  EXPECT_EQ(got.entity, "customers_vessels");
  // The stored document is compacted first, so white space added by the database cannot fail the
  // comparison.
  EXPECT_EQ(got.mapping.Compact(), a.mapping);
  EXPECT_EQ(got.report.Compact(), a.report);
  EXPECT_EQ(got.applied_at, now_);
  EXPECT_EQ(got.undone_at, Time{});
  EXPECT_EQ(got.version, 1);
  EXPECT_EQ(got.created_by_user_id, user_id_);
  // The malformed id is looked up in its own marina and the valid id in the other one. Both must
  // end in the same kErrNotFound, so a caller cannot tell a foreign run from a missing one.
  for (std::string_view id : {std::string_view("nope"), std::string_view(a.id)}) {
    try {
      GetImportRun(ctx_, db(), id == a.id ? other_ : marina_, id);
      ADD_FAILURE() << id << " found";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrNotFound)) << e.what();
    }
  }

  // Three of the four runs match the entity: a, b and c. With a limit of 1 the first page holds c
  // and the cursor leads on to b. All runs share created_at, so that time cannot be what orders
  // them.
  Page<ImportRun> page = ListImportRuns(ctx_, db(), marina_, "customers_vessels", "", 1);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].id, c.id) << "newest first";
  ASSERT_FALSE(page.next_cursor.empty());
  page = ListImportRuns(ctx_, db(), marina_, "customers_vessels", page.next_cursor, 1);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].id, b.id);
  // An empty entity adds no filter and a limit of 0 still returns rows, so all four runs come
  // back, dry included.
  EXPECT_EQ(ListImportRuns(ctx_, db(), marina_, "", "", 0).items.size(), 4u);
  EXPECT_TRUE(ListImportRuns(ctx_, db(), other_, "", "", 0).items.empty());
  EXPECT_THROW(ListImportRuns(ctx_, db(), marina_, "", "c1:bad", 1), Error);
  (void)dry;
}

TEST_P(ImportsTest, EmptyDocumentsTakeTheDefault) {
  // The mapping, the report and the creator are left unset on purpose.
  ImportRun r;
  r.id = NewID();
  r.marina_id = marina_.ID();
  r.entity = "rights";
  r.status = "dry_run";
  r.file_sha256 = "x";
  r.created_at = now_;
  r.updated_at = now_;
  InsertImportRun(ctx_, db(), r);
  ImportRun got = GetImportRun(ctx_, db(), marina_, r.id);
  EXPECT_EQ(got.mapping, JSON("{}"));
  EXPECT_EQ(got.report, JSON("{}"));
  EXPECT_TRUE(got.created_by_user_id.empty());
}

TEST_P(ImportsTest, MarkUndone) {
  ImportRun applied = Run("customers_vessels", "applied");
  ImportRun dry = Run("customers_vessels", "dry_run");
  struct Case {
    std::string name;
    const MarinaScope* scope;
    int64_t version;
    std::string id;
    bool want;
  };
  // The order matters. The first five calls must change nothing, so that the applied run is still
  // at version 1 when the sixth succeeds; the seventh then finds it already undone.
  const Case cases[] = {
      {"dry run", &marina_, 0, dry.id, false},
      {"version moved on", &marina_, 2, applied.id, false},
      {"other marina", &other_, 0, applied.id, false},
      {"missing", &marina_, 0, NewID(), false},
      {"malformed", &marina_, 0, "x", false},
      {"version 0 ignores the version", &marina_, 0, applied.id, true},
      {"already undone", &marina_, 0, applied.id, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkImportUndone(ctx_, db(), *c.scope, c.version, c.id, now_ + 1h), c.want)
        << c.name;
  }
  ImportRun got = GetImportRun(ctx_, db(), marina_, applied.id);
  EXPECT_EQ(got.status, "undone");
  // Seven calls were made but only one wrote, so the version went from 1 to 2.
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.undone_at, now_ + 1h);
  EXPECT_EQ(got.updated_at, now_ + 1h);
  EXPECT_EQ(GetImportRun(ctx_, db(), marina_, dry.id).version, 1) << "unchanged";

  // The table above succeeds only with version 0, so a fresh run at version 1 covers the matching
  // version.
  ImportRun again = Run("contracts", "applied");
  EXPECT_TRUE(MarkImportUndone(ctx_, db(), marina_, 1, again.id, now_)) << "current version";
}

TEST_P(ImportsTest, ItemsForUndo) {
  ImportRun run = Run("customers_vessels", "applied");
  CountingRunner counting(db());
  InsertImportRunItems(ctx_, counting, {});
  EXPECT_EQ(counting.statements, 0) << "no items, no statement";

  std::vector<ImportRunItem> items;
  // The repeated "customer" shows that one run may hold several items of the same type.
  for (std::string type : {"customer", "vessel", "customer"}) {
    items.push_back({NewID(), marina_.ID(), run.id, type, NewID(), now_});
  }
  InsertImportRunItems(ctx_, counting, items);
  EXPECT_EQ(counting.statements, 1) << "one multi-row insert";

  std::vector<ImportRunItem> got = ImportRunItems(ctx_, db(), marina_, run.id);
  ASSERT_EQ(got.size(), 3u);
  // The items share created_at, yet they must come back in the order they were inserted.
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, items[i].id);
    EXPECT_EQ(got[i].entity_type, items[i].entity_type);
    EXPECT_EQ(got[i].entity_id, items[i].entity_id);
    EXPECT_EQ(got[i].created_at, now_);
  }
  EXPECT_TRUE(ImportRunItems(ctx_, db(), other_, run.id).empty());

  // An item must belong to a run of its own marina.
  EXPECT_THROW(InsertImportRunItems(ctx_, db(), {{NewID(), other_.ID(), run.id, "x", NewID(),
                                                  now_}}),
               Error);
}

TEST_P(ImportsTest, DeleteRowOnlyWhenUnchanged) {
  // Any marina-owned versioned table serves; undo passes customers, vessels and deadlines.
  ImportRun changed = Run("contracts", "applied");
  ImportRun unchanged = Run("contracts", "dry_run");
  ASSERT_TRUE(MarkImportUndone(ctx_, db(), marina_, 0, changed.id, now_));  // now version 2

  // The refused deletes run first: a stale version (the row is at 2), another marina and a
  // malformed id. The unchanged run must survive them for the next delete to return true, and a
  // repeat then finds no row.
  EXPECT_FALSE(DeleteRow(ctx_, db(), marina_, 1, "import_runs", changed.id));
  EXPECT_FALSE(DeleteRow(ctx_, db(), other_, 1, "import_runs", unchanged.id));
  EXPECT_FALSE(DeleteRow(ctx_, db(), marina_, 1, "import_runs", "x"));
  EXPECT_TRUE(DeleteRow(ctx_, db(), marina_, 1, "import_runs", unchanged.id));
  EXPECT_FALSE(DeleteRow(ctx_, db(), marina_, 1, "import_runs", unchanged.id));
  EXPECT_TRUE(DeleteRow(ctx_, db(), marina_, 0, "import_runs", changed.id))
      << "version 0 ignores the version";
  // The id is well formed, so it is the table name that is refused, with a Panic and not the false
  // of a missing row.
  EXPECT_THROW(DeleteRow(ctx_, db(), marina_, 1, "import_runs; DROP TABLE marinas", NewID()),
               Panic);
}

}  // namespace
}  // namespace vorlo::store
