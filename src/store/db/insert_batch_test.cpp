/*
 * Checks InsertBatch and BatchedInserts on each engine kind that TestKinds returns, using two
 * tables of the same shape. Rows generates values by a fixed pattern, Expected renders the same
 * pattern as text, and Read renders what the database holds, so comparing the two checks content
 * and order together. Read sorts by id, which relies on NewID giving ascending identifiers.
 * Counting wraps a runner to show how the rows were divided into statements.
 */
#include "store/db/insert_batch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/db/testdb.h"
#include "store/db/types.h"

namespace vorlo::store {
namespace {

// Counts the statements run through it and passes them on.
class Counting final : public Runner {
 public:
  explicit Counting(Runner& inner) : inner_(inner) {}
  Kind kind() const override { return inner_.kind(); }
  // With four columns per row, an entry of 64 means a statement of 16 rows.
  std::vector<size_t> args;  // the number of bound values of each statement

 protected:
  ExecResult DoExec(const Context& ctx, std::string_view sql,
                    std::span<const Value> a) override {
    args.push_back(a.size());
    return inner_.Exec(ctx, sql, a);
  }
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> a,
               const RowFunc& fn) override {
    args.push_back(a.size());
    inner_.QueryEach(ctx, sql, a, fn);
  }

 private:
  Runner& inner_;
};

// InsertBatchTest::Rows lays out its values in this order, and the tests use the array's size as
// the stride from one row to the next.
constexpr std::string_view kNoteColumns[] = {"id", "seq", "body", "extra"};

class InsertBatchTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<TestDB>(GetParam());
    for (std::string_view table : {"notes", "marks"}) {
      db().Exec(ctx_, fmt::format("CREATE TABLE {} (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, "
                                  "body TEXT, extra TEXT)",
                                  table));
    }
  }
  DB& db() { return tdb_->db(); }

  // `n` rows of notes: ids in creation order, the seq 0..n-1, every third body NULL.
  static std::vector<Value> Rows(int n, std::vector<std::string>* ids = nullptr) {
    std::vector<Value> out;
    for (int i = 0; i < n; ++i) {
      std::string id = NewID();
      if (ids != nullptr) ids->push_back(id);
      // Row 3 gets a NULL body and "xxx", row 5 gets "b5" and "xxxxx". Every seventh row has an
      // empty extra, so empty strings are covered as well as NULLs.
      out.insert(out.end(), {id, i, i % 3 == 0 ? Value() : Value("b" + std::to_string(i)),
                             std::string(i % 7, 'x')});
    }
    return out;
  }

  // The rows of `table` in id order as "seq/body/extra".
  std::vector<std::string> Read(std::string_view table) {
    std::vector<std::string> out;
    db().QueryEach(ctx_, fmt::format("SELECT seq, body, extra FROM {} ORDER BY id", table), {},
                   [&](const Row& r) {
                     out.push_back(fmt::format("{}/{}/{}", r.Int(0),
                                               r.IsNull(1) ? "NULL" : r.Text(1), r.Text(2)));
                   });
    return out;
  }

  // Must follow the same pattern as Rows: Expected(2) is "0/NULL/" and "1/b1/x". A change to one
  // needs the same change in the other.
  static std::vector<std::string> Expected(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(fmt::format("{}/{}/{}", i, i % 3 == 0 ? "NULL" : "b" + std::to_string(i),
                                std::string(i % 7, 'x')));
    }
    return out;
  }

  Context ctx_;
  std::unique_ptr<TestDB> tdb_;
};

TEST_P(InsertBatchTest, WritesEveryRowInOrderInTheFixedStatementSizes) {
  struct Case {
    int rows;
    std::vector<size_t> statements;  // rows per statement
  };
  // The row counts sit at the edges of the block sizes. 255 is the longest split below 256, three
  // blocks each of 64, 16, 4 and 1, and 600 repeats the largest block: 2 * 256 + 64 + 16 + 2 * 4.
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {3, {1, 1, 1}},
      {4, {4}},
      {21, {16, 4, 1}},
      {255, {64, 64, 64, 16, 16, 16, 4, 4, 4, 1, 1, 1}},
      {256, {256}},
      {600, {256, 256, 64, 16, 4, 4}},
  };
  for (const Case& c : cases) {
    // Read returns the whole table, so rows of the previous case have to go first.
    db().Exec(ctx_, "DELETE FROM notes");
    // No statement runs through this one; it carries the counts out of the transaction.
    Counting counting(db());
    std::vector<Value> rows = Rows(c.rows);
    db().RunInTx(ctx_, [&](const Context& tc, Tx& tx) {
      Counting in_tx(tx);
      InsertBatch(tc, in_tx, "notes", kNoteColumns, rows);
      // Assigned rather than appended, so if RunInTx runs the function again, only the last run's
      // statements are compared.
      counting.args = in_tx.args;
    });
    std::vector<size_t> want;
    // Turns rows into bound values: the case of 21 rows expects 64, 16 and 4.
    for (size_t n : c.statements) want.push_back(n * std::size(kNoteColumns));
    EXPECT_EQ(counting.args, want) << c.rows;
    EXPECT_EQ(Read("notes"), Expected(c.rows)) << c.rows;
  }
  std::vector<Value> short_row = Rows(2);
  // Seven values cannot be split into rows of four, so the call must panic.
  short_row.pop_back();
  EXPECT_THROW(InsertBatch(ctx_, db(), "notes", kNoteColumns, short_row), Panic);
}

// A tail follows every statement's rows; the count is of the rows written.
TEST_P(InsertBatchTest, TailOfEachStatementAndTheRowsWritten) {
  std::vector<Value> first = Rows(20);
  EXPECT_EQ(InsertBatch(ctx_, db(), "notes", kNoteColumns, first), 20);
  // 21 rows (16, 4, 1) of which 5 take ids already written, one in each statement.
  std::vector<Value> mixed = Rows(21);
  // Pairs of a row in mixed and the row of first whose id it takes. Rows 0, 9 and 15 fall in the
  // statement of 16, row 16 opens the statement of 4, and row 20 is the last one alone. It borrows
  // from row 1 because first ends at row 19.
  const std::pair<size_t, size_t> taken[] = {{0, 0}, {9, 9}, {15, 15}, {16, 16}, {20, 1}};
  for (auto [row, from] : taken) {
    mixed[row * std::size(kNoteColumns)] = first[from * std::size(kNoteColumns)];
  }
  // Row 0 is a duplicate, so the first statement fails as a whole and none of mixed is stored. The
  // next call therefore still finds just the five taken ids, writes 21 - 5 = 16 rows and brings
  // the table to 20 + 16 = 36.
  EXPECT_THROW(InsertBatch(ctx_, db(), "notes", kNoteColumns, mixed), Error);
  EXPECT_EQ(InsertBatch(ctx_, db(), "notes", kNoteColumns, mixed, " ON CONFLICT DO NOTHING"),
            16);
  EXPECT_EQ(Read("notes").size(), 36u);
  EXPECT_EQ(InsertBatch(ctx_, db(), "notes", kNoteColumns, {}, " ON CONFLICT DO NOTHING"), 0);
}

TEST_P(InsertBatchTest, BatchCollectsUntilFlushAndKeepsEachTablesOrder) {
  std::vector<std::string> ids;
  const std::vector<Value> notes = Rows(300, &ids);
  const std::vector<Value> marks = Rows(5);
  db().RunInTx(ctx_, [&](const Context& tc, Tx& tx) {
    BatchedInserts batch(tx, {"notes", "marks"});
    Counting counting(tx);
    // Interleaved as a change writes its audit rows and events.
    for (size_t i = 0; i < 300; ++i) {
      const size_t w = std::size(kNoteColumns);
      batch.Exec(tc, Insert("notes", kNoteColumns,
                            std::vector<Value>(notes.begin() + i * w, notes.begin() + (i + 1) * w)));
      // Holds for i = 0, 60, 120, 180 and 240, which uses up the five marks and makes 305 pending
      // rows with the 300 notes.
      if (i % 60 == 0) {
        const size_t k = i / 60;
        batch.Exec(tc, Insert("marks", kNoteColumns,
                              std::vector<Value>(marks.begin() + k * w,
                                                 marks.begin() + (k + 1) * w)));
      }
    }
    EXPECT_EQ(batch.pending(), 305u);
    // Read on the same transaction, so a row written early would be visible here.
    EXPECT_EQ(tx.QueryRow(tc, "SELECT COUNT(*) FROM notes")->Int(0), 0);
    // A second batch over the counting runner, flushed before the first. Its four marks are stored
    // ahead of the other five, yet their ids were created later, so Read lists them last.
    BatchedInserts through(counting, {"notes", "marks"});
    for (size_t i = 0; i < 4; ++i) {
      through.Exec(tc, Insert("marks", kNoteColumns, {NewID(), 100 + static_cast<int>(i),
                                                      Value(), std::string()}));
    }
    through.Flush(tc);
    EXPECT_EQ(counting.args.size(), 1u) << "four rows in one statement";
    batch.Flush(tc);
    EXPECT_EQ(batch.pending(), 0u);
    batch.Flush(tc);  // nothing left: no statement, no error
  });
  EXPECT_EQ(Read("notes"), Expected(300));
  std::vector<std::string> want_marks = Expected(5);
  for (int i = 0; i < 4; ++i) want_marks.push_back(fmt::format("{}/NULL/", 100 + i));
  EXPECT_EQ(Read("marks"), want_marks);
  std::vector<std::string> stored;
  // Sorting by seq instead of id checks that each identifier stayed with its own row.
  db().QueryEach(ctx_, "SELECT id FROM notes ORDER BY seq", {},
                 [&](const Row& r) { stored.push_back(r.Text(0)); });
  EXPECT_EQ(stored, ids) << "the identifiers as written, in the order written";
}

TEST_P(InsertBatchTest, OtherStatementsPanicAndFailedFlushRollsBack) {
  BatchedInserts batch(db(), {"notes"});
  // The first three lack the prefix "INSERT INTO notes (". The fourth has it but contains no ")
  // VALUES (", so it is refused while being parsed.
  const std::vector<std::string> refused = {
      "SELECT 1",
      "UPDATE notes SET seq = 1",
      "INSERT INTO marks (id, seq, body, extra) VALUES (?, ?, ?, ?)",
      "INSERT INTO notes (id, seq, body, extra) SELECT ?, ?, ?, ?",
  };
  for (const std::string& sql : refused) {
    EXPECT_THROW(batch.Exec(ctx_, sql, {NewID(), 1, "a", "b"}), Panic) << sql;
  }
  EXPECT_THROW(batch.Query(ctx_, "SELECT id FROM notes"), Panic);
  batch.Exec(ctx_, Insert("notes", kNoteColumns, {NewID(), 1, "a", "b"}));
  // A second statement of the same table with other columns is not the writer's row.
  EXPECT_THROW(batch.Exec(ctx_, "INSERT INTO notes (id, seq) VALUES (?, ?)", {NewID(), 2}), Panic);
  // The refused statement added nothing. This batch is not flushed, so its one row does not count
  // in the final query either.
  EXPECT_EQ(batch.pending(), 1u);

  // A duplicate identifier fails the flush as the single insert would, and the transaction's
  // rows go with it.
  const std::string id = NewID();
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& tc, Tx& tx) {
                              BatchedInserts in_tx(tx, {"notes"});
                              // Five rows and the duplicate below make six, flushed as statements
                              // of 4, 1 and 1. The id of row 3 goes in with the first statement
                              // and its duplicate fails in the last, so five rows are already
                              // written when the error comes and the rollback has something to
                              // undo.
                              for (int i = 0; i < 5; ++i) {
                                in_tx.Exec(tc, Insert("notes", kNoteColumns,
                                                      {i == 3 ? id : NewID(), i, "a", "b"}));
                              }
                              in_tx.Exec(tc, Insert("notes", kNoteColumns, {id, 9, "a", "b"}));
                              in_tx.Flush(tc);
                            }),
               Error);
  // Zero shows that the rows of the statements that succeeded were rolled back too.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM notes")->Int(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, InsertBatchTest, ::testing::ValuesIn(TestKinds()), KindNamer());

}  // namespace
}  // namespace vorlo::store
