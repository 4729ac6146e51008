/*
 * Runs the fee store functions against a real database, including the constraints and triggers
 * that they rely on. The fixture's helpers build records with fresh ids, and the three larger
 * tests take them through the life of a table, of a run and of a run's lines. The last test checks
 * that unrelated database errors pass through the mapping untouched.
 */
#include "store/management_fees.h"

#include "store/identity_test.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using V = std::vector<std::string>;

class FeesTest : public RightsStoreTest {
 protected:
  // The marina_id stays empty here; InsertFeeTable fills it in through the reference, which is why
  // the tests can compare t directly with what they read back.
  ManagementFeeTable NewFeeTable(int64_t year, std::string name) {
    ManagementFeeTable t;
    t.id = NewID();
    t.year = year;
    t.name = std::move(name);
    t.basis = "per_length_band";
    t.status = "draft";
    t.created_at = t.updated_at = now_;
    return t;
  }
  // The rate is never set, so passing no amount gives a row with neither price.
  ManagementFeeTableRow NewFeeRow(std::optional<int64_t> from, std::optional<int64_t> to,
                                  std::optional<int64_t> amount, int64_t sort = 0) {
    ManagementFeeTableRow r;
    r.id = NewID();
    r.from_cm = from;
    r.to_cm = to;
    r.amount_cents = amount;
    r.sort = sort;
    r.created_at = r.updated_at = now_;
    return r;
  }
  // The returned copy already has its marina_id and version 1, so it can go straight to an update
  // or a comparison.
  ManagementFeeRun AddFeeRun(const ManagementFeeTable& t, std::string status = "draft") {
    ManagementFeeRun run;
    run.id = NewID();
    run.year = t.year;
    run.table_id = t.id;
    run.status = std::move(status);
    run.plan = JSON("{}");
    run.totals = JSON("{}");
    run.created_at = run.updated_at = now_;
    InsertFeeRun(ctx_, db(), marina_, run);
    return run;
  }
  // All lines share one berth, but the right is the caller's choice because a run may list a right
  // only once.
  ManagementFeeLine NewFeeLine(const std::string& right) {
    ManagementFeeLine l;
    l.id = NewID();
    l.right_id = right;
    l.berth_id = berth_;
    l.amount_cents = 10000;
    l.holders = JSON("[]");
    l.created_at = l.updated_at = now_;
    return l;
  }
  // If the update throws, the caller's copy still says "issued" while the stored run is unchanged,
  // so read the run again after a failed call.
  void Issue(ManagementFeeRun& run) {
    run.status = "issued";
    run.issued_at = now_;
    UpdateFeeRun(ctx_, db(), marina_, run, run.version);
  }
};

TEST_P(FeesTest, TablesWithRowsListAndDelete) {
  ManagementFeeTable t = NewFeeTable(2025, "Tariffa B");
  // The rows are passed in the reverse of their sort values, so the later check on from_cm proves
  // the ordering.
  InsertFeeTable(ctx_, db(), marina_, t,
                 {NewFeeRow(1000, 1200, 50000, 2), NewFeeRow(0, 1000, 30000, 1)});
  ManagementFeeTable u = NewFeeTable(2025, "Tariffa A");
  InsertFeeTable(ctx_, db(), marina_, u, {});
  ManagementFeeTable w = NewFeeTable(2026, "Tariffa Z");
  InsertFeeTable(ctx_, db(), marina_, w, {});
  EXPECT_EQ(GetFeeTable(ctx_, db(), marina_, t.id), t);
  auto names = [](const std::vector<ManagementFeeTable>& ts) {
    V out;
    for (const auto& x : ts) out.push_back(x.name);
    return out;
  };
  EXPECT_EQ(names(ListFeeTables(ctx_, db(), marina_, 0)),
            (V{"Tariffa Z", "Tariffa A", "Tariffa B"}));
  EXPECT_EQ(names(ListFeeTables(ctx_, db(), marina_, 2025)), (V{"Tariffa A", "Tariffa B"}));
  // One id has rows, one has none and one is malformed; only the first yields an entry.
  auto rows = RowsOfFeeTables(ctx_, db(), marina_, {t.id, u.id, "bad"});
  ASSERT_EQ(rows.size(), 1u) << "a table without rows has no entry";
  ASSERT_EQ(rows[t.id].size(), 2u);
  EXPECT_EQ(rows[t.id][0].from_cm, 0) << "by sort";
  EXPECT_EQ(rows[t.id][0].rate_cents_per_m2, std::nullopt);
  EXPECT_TRUE(RowsOfFeeTables(ctx_, db(), marina_, {"bad"}).empty());

  // The checks of a row.
  EXPECT_THROW(ReplaceFeeTableRows(ctx_, db(), marina_, u.id, {NewFeeRow(0, 100, std::nullopt)}),
               Error)
      << "neither amount nor rate";
  // The upper bound is excluded, so a band from 100 to 100 holds no length at all.
  EXPECT_THROW(ReplaceFeeTableRows(ctx_, db(), marina_, u.id, {NewFeeRow(100, 100, 1)}), Error)
      << "an empty band";
  ManagementFeeTableRow foreign = NewFeeRow(std::nullopt, std::nullopt, 1);
  // A fresh id that no category has, so the row's reference cannot be satisfied.
  foreign.category_id = NewID();
  EXPECT_THROW(ReplaceFeeTableRows(ctx_, db(), marina_, u.id, {foreign}), Error);

  t.name = "Tariffa C";
  t.istat_bp = -120;
  t.status = "active";
  // This moves t from version 1 to 2 in the database and in memory, so repeating the call with 1
  // below is stale.
  UpdateFeeTable(ctx_, db(), marina_, t, 1);
  EXPECT_EQ(GetFeeTable(ctx_, db(), marina_, t.id), t);
  ExpectErr([&] { UpdateFeeTable(ctx_, db(), marina_, t, 1); }, kErrVersionMismatch, "stale");

  // A table used by any run, even a discarded one, stays.
  AddFeeRun(t, "discarded");
  // Version 2 is the current one, so the refusal can come only from the run that uses the table.
  ExpectErr([&] { DeleteFeeTable(ctx_, db(), marina_, 2, t.id); }, kErrConflict, "used");
  ExpectErr([&] { DeleteFeeTable(ctx_, db(), marina_, 7, u.id); }, kErrVersionMismatch, "stale");
  DeleteFeeTable(ctx_, db(), marina_, 1, u.id);
  ExpectErr([&] { DeleteFeeTable(ctx_, db(), marina_, 1, u.id); }, kErrNotFound, "gone");
  ExpectErr([&] { GetFeeTable(ctx_, db(), marina_, u.id.substr(0, 35)); }, kErrNotFound, "short");
}

TEST_P(FeesTest, OneIssuedRunPerYearAndTable) {
  ManagementFeeTable t = NewFeeTable(2025, "T");
  ManagementFeeTable t2 = NewFeeTable(2025, "T2");
  InsertFeeTable(ctx_, db(), marina_, t, {});
  InsertFeeTable(ctx_, db(), marina_, t2, {});
  ManagementFeeRun first = AddFeeRun(t), second = AddFeeRun(t), other = AddFeeRun(t2);
  AddFeeRun(t, "discarded");
  AddFeeRun(t, "simulated");
  ExpectErr([&] { LatestIssuedFeeRun(ctx_, db(), marina_, 2025); }, kErrNotFound, "none issued");
  Issue(first);
  // The comparison covers the whole record, including version 2 and the issued_at written by the
  // update.
  EXPECT_EQ(LockFeeRun(ctx_, db(), marina_, first.id), first);
  ExpectErr([&] { Issue(second); }, kErrConflict, "second issued run of the table");
  // Read from the database, because the failed call already changed the status of the local copy.
  EXPECT_EQ(GetFeeRun(ctx_, db(), marina_, second.id).status, "draft");
  other.status = "issued";
  // One second after the first run, so the issue time decides and not the tie-break on id.
  other.issued_at = now_ + std::chrono::seconds(1);
  UpdateFeeRun(ctx_, db(), marina_, other, 1);
  EXPECT_EQ(LatestIssuedFeeRun(ctx_, db(), marina_, 2025).id, other.id) << "issued last";
  ExpectErr([&] { LatestIssuedFeeRun(ctx_, db(), marina_, 2024); }, kErrNotFound, "2024");
  std::vector<ManagementFeeRun> runs = ListFeeRuns(ctx_, db(), marina_, 2025);
  // Two drafts and the run of t2 come from the first line of runs, and the discarded and simulated
  // ones make five.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_GT(runs[0].id, runs[1].id) << "newest first";
  ExpectErr([&] { LockFeeRun(ctx_, db(), other_, first.id); }, kErrNotFound, "other marina");
}

TEST_P(FeesTest, LinesAreReplacedInChunksUntilTheRunIsIssued) {
  ManagementFeeTable t = NewFeeTable(2025, "T");
  InsertFeeTable(ctx_, db(), marina_, t, {});
  ManagementFeeRun run = AddFeeRun(t);
  std::vector<std::string> rights;
  std::vector<std::vector<Value>> right_rows;
  // 1201 is two full chunks of 500 and a remainder of 201, which exercises both the full and the
  // partial insert.
  for (int i = 0; i < 1201; ++i) {
    rights.push_back(NewID());
    right_rows.push_back({rights.back(), marina_.ID(), berth_, "membership", RightsDay(1, 1),
                          RightsDay(12, 31), "{}", "active", now_, now_});
  }
  // The rights are inserted in parts of 500 too; the last part starts at 1000 and std::min ends it
  // at 1201.
  for (size_t at = 0; at < right_rows.size(); at += 500) {
    std::vector<std::vector<Value>> part(
        right_rows.begin() + static_cast<std::ptrdiff_t>(at),
        right_rows.begin() + static_cast<std::ptrdiff_t>(std::min(right_rows.size(), at + 500)));
    constexpr std::string_view kCols[] = {"id",    "marina_id", "berth_id", "kind",
                                          "from_on", "to_on",   "title",    "status",
                                          "created_at", "updated_at"};
    db().Exec(ctx_, internal::InsertRows("berth_rights", kCols, part));
  }
  std::vector<ManagementFeeLine> lines;
  for (const std::string& r : rights) lines.push_back(NewFeeLine(r));
  CountingRunner counting(db());
  ReplaceFeeLines(ctx_, counting, marina_, run.id, lines);
  EXPECT_EQ(counting.statements, 4) << "one delete and inserts of 500, 500 and 201";
  EXPECT_EQ(FeeLinesOfRun(ctx_, db(), marina_, run.id).size(), 1201u);
  ManagementFeeLine got = GetFeeLine(ctx_, db(), marina_, lines[7].id);
  // The database may return JSON with other spacing, so the text is compacted before the
  // comparison.
  got.holders = got.holders.Compact();
  // ReplaceFeeLines worked on its own copy of the list, so the expected line needs its marina and
  // run set by hand.
  lines[7].marina_id = marina_.ID();
  lines[7].run_id = run.id;
  EXPECT_EQ(got, lines[7]);

  // Pages of lines.
  Page<ManagementFeeLine> p = PageFeeLines(ctx_, db(), marina_, 0, run.id, "");
  // A limit of 0 gives the default page of 50, and the 1000 asked for next is cut to 200.
  EXPECT_EQ(p.items.size(), 50u);
  p = PageFeeLines(ctx_, db(), marina_, 1000, run.id, p.next_cursor);
  EXPECT_EQ(p.items.size(), 200u);
  // The first page held indexes 0 to 49, so the second must begin at index 50, with no line
  // skipped or repeated.
  EXPECT_EQ(p.items[0].id, FeeLinesOfRun(ctx_, db(), marina_, run.id)[50].id);
  ExpectErr([&] { PageFeeLines(ctx_, db(), marina_, 0, run.id, "YzE6eA"); }, kErrInvalidCursor,
            "cursor");

  // The same right twice: the unique index's own error.
  try {
    // The two lines have different ids and share only the right, so it is the index on rights that
    // fails.
    ReplaceFeeLines(ctx_, db(), marina_, run.id,
                    {NewFeeLine(rights[0]), NewFeeLine(rights[0])});
    ADD_FAILURE() << "a right twice";
  } catch (const Error& e) {
    EXPECT_FALSE(errors::Is(e, kErrConflict));
    EXPECT_TRUE(IsUniqueViolation(e));
  }
  ReplaceFeeLines(ctx_, db(), marina_, run.id, {NewFeeLine(rights[0]), NewFeeLine(rights[1])});
  Issue(run);
  // With an empty list there is nothing to insert, so the error must come from the delete.
  ExpectErr([&] { ReplaceFeeLines(ctx_, db(), marina_, run.id, {}); }, kErrImmutable,
            "issued with lines");
  EXPECT_EQ(FeeLinesOfRun(ctx_, db(), marina_, run.id).size(), 2u);

  // An issued run without lines: an empty replace passes, a line does not.
  ManagementFeeTable t2 = NewFeeTable(2025, "T2");
  InsertFeeTable(ctx_, db(), marina_, t2, {});
  ManagementFeeRun empty = AddFeeRun(t2);
  Issue(empty);
  ReplaceFeeLines(ctx_, db(), marina_, empty.id, {});
  try {
    // The delete finds no lines and passes, so this covers the other path, where the guard refuses
    // the insert and InsertChunked applies the mapper.
    ReplaceFeeLines(ctx_, db(), marina_, empty.id, {NewFeeLine(rights[0])});
    ADD_FAILURE() << "a line into an issued run";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrImmutable));
    EXPECT_EQ(std::string(e.what()), "store: immutable") << "nothing of the database's text";
  }
}

TEST_P(FeesTest, MapRightsImmutableTranslatesOnlyTheRightsGuards) {
  // A foreign-key error comes back as it was.
  try {
    // The table_id is a fresh id that names no table, which breaks the foreign key without
    // touching a rights guard.
    db().Exec(ctx_, "INSERT INTO millesimal_entries (id, marina_id, table_id, berth_id, millis, "
                    "created_at, updated_at) VALUES (?, ?, ?, ?, 1, ?, ?)",
              {NewID(), marina_.ID(), NewID(), berth_, now_, now_});
    ADD_FAILURE() << "entry of a missing table";
  } catch (const Error& e) {
    Error mapped = MapRightsImmutable(e);
    EXPECT_FALSE(errors::Is(mapped, kErrImmutable));
    EXPECT_EQ(std::string(mapped.what()), std::string(e.what()));
  }
}

VORLO_STORE_SUITE(FeesTest);

}  // namespace
}  // namespace vorlo::store
