// The database handle against the raw engine APIs: one-row insert transactions through
// RunInTx against prepared inserts each in its own transaction, and keyed point reads through
// the handle against a raw prepared read. SQLite on a file (WAL, synchronous NORMAL);
// PostgreSQL when VORLO_TEST_DATABASE_URL names a database.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/db/db.h"
#include "store/db/types.h"

namespace {

using vorlo::Context;
using vorlo::store::DB;
using vorlo::store::Tx;

// Times four pairs of loops over one two-column table: in each pair one loop calls the engine's C
// API and the other does the same job through DB, so the gap between them is what the handle
// costs. RunInTxInsert and PointRead hold the handle side and work on any open DB;
// WithSQLiteHandle and HandlePostgres open it for them. Setup and preloading stay ahead of the
// state loop, because only the loop is timed. SQLite runs get a fresh directory, while PostgreSQL
// runs share the table bench and drop it first. Without a database URL the PostgreSQL benchmarks
// report an error and return before their loop.
const char* PostgresURL() { return std::getenv("VORLO_TEST_DATABASE_URL"); }

// Makes a directory of its own for the database, because WAL mode puts a -wal and a -shm file
// beside it and all of them must go together.
std::string TempFile() {
  auto dir = std::filesystem::temp_directory_path() / ("vorlo-bench-" + vorlo::store::NewID());
  std::filesystem::create_directories(dir);
  return (dir / "bench.db").string();
}

// Deletes the parent directory, not just the file, so pass only a path from TempFile, and only
// after the connection is closed.
void RemoveFile(const std::string& path) {
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// The text key has an index of its own beside the table, so one insert changes two B-trees.
constexpr const char* kCreate = "CREATE TABLE IF NOT EXISTS bench (id TEXT PRIMARY KEY, n BIGINT)";
// Must stay above zero: the read loops take an index modulo the number of ids.
constexpr int kPreloaded = 1000;

// --- SQLite ---------------------------------------------------------------------------------

// A raw connection with the handle's journal settings and the bench table.
sqlite3* OpenRawSQLite(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // WAL mode is stored in the file, but synchronous belongs to the connection and has to be set on
  // each open. With NORMAL a WAL commit does not wait for a sync.
  sqlite3_exec(db, "PRAGMA journal_mode(WAL); PRAGMA synchronous(NORMAL);", nullptr, nullptr,
               nullptr);
  sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
  return db;
}

void BM_SQLiteRawInsertTx(benchmark::State& state) {
  std::string path = TempFile();
  sqlite3* db = OpenRawSQLite(path);
  sqlite3_stmt *begin, *insert, *commit;
  // IMMEDIATE takes the write lock here instead of at the insert.
  sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO bench (id, n) VALUES (?, ?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  int64_t n = 0;
  for (auto _ : state) {
    std::string id = vorlo::store::NewID();
    sqlite3_step(begin);
    sqlite3_reset(begin);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so id must live until the
    // insert has been stepped.
    sqlite3_bind_text(insert, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, ++n);
    if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
    // Binding to a statement that has been stepped but not reset is a misuse error, so the next
    // iteration depends on this reset.
    sqlite3_reset(insert);
    sqlite3_step(commit);
    sqlite3_reset(commit);
  }
  // sqlite3_close refuses to close while prepared statements remain, so they are finalized first.
  sqlite3_finalize(begin);
  sqlite3_finalize(insert);
  sqlite3_finalize(commit);
  sqlite3_close(db);
  RemoveFile(path);
}
BENCHMARK(BM_SQLiteRawInsertTx);

void RunInTxInsert(benchmark::State& state, DB& db) {
  Context ctx;
  db.Exec(ctx, kCreate);
  int64_t n = 0;
  // Shared by the timed loop and the page count below, so the counted commits have the same shape
  // as the timed ones.
  auto insert = [&] {
    db.RunInTx(ctx, [&](const Context& c, Tx& tx) {
      tx.Exec(c, "INSERT INTO bench (id, n) VALUES (?, ?)", {vorlo::store::NewID(), ++n});
    });
  };
  for (auto _ : state) insert();
  if (db.kind() == vorlo::store::Kind::kSQLite) {
    // The log frames (pages) a commit writes, over ten commits on an emptied log.
    constexpr int kCommits = 10;
    // TRUNCATE moves the log into the database and cuts it to zero length; otherwise frames from
    // the timed loop would be counted too.
    db.Exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
    for (int k = 0; k < kCommits; ++k) insert();
    auto row = db.QueryRow(ctx, "PRAGMA wal_checkpoint(PASSIVE)");
    if (row) state.counters["pages"] = static_cast<double>(row->Int(1)) / kCommits;
  }
}

void PointRead(benchmark::State& state, DB& db) {
  Context ctx;
  db.Exec(ctx, kCreate);
  std::vector<std::string> ids;
  // One transaction for the whole preload means one commit instead of a thousand.
  db.RunInTx(ctx, [&](const Context& c, Tx& tx) {
    for (int i = 0; i < kPreloaded; ++i) {
      ids.push_back(vorlo::store::NewID());
      tx.Exec(c, "INSERT INTO bench (id, n) VALUES (?, ?)", {ids.back(), i});
    }
  });
  size_t i = 0;
  for (auto _ : state) {
    // Walks the ids in insertion order and wraps: read 1000 uses index 0 again.
    auto row = db.QueryRow(ctx, "SELECT n FROM bench WHERE id = ?", {ids[i++ % ids.size()]});
    benchmark::DoNotOptimize(row->Int(0));
  }
}

// Runs `body` on a handle over a fresh SQLite file.
template <class Body>
void WithSQLiteHandle(benchmark::State& state, Body body) {
  std::string path = TempFile();
  {
    // The inner block destroys the handle before RemoveFile deletes the directory under it.
    DB db = DB::Open(Context(), "", path, false);
    body(state, db);
  }
  RemoveFile(path);
}

void BM_SQLiteRunInTxInsert(benchmark::State& state) { WithSQLiteHandle(state, RunInTxInsert); }
BENCHMARK(BM_SQLiteRunInTxInsert);

void BM_SQLiteRawPointRead(benchmark::State& state) {
  std::string path = TempFile();
  sqlite3* db = OpenRawSQLite(path);
  std::vector<std::string> ids;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert;
  sqlite3_prepare_v2(db, "INSERT INTO bench (id, n) VALUES (?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < kPreloaded; ++i) {
    ids.push_back(vorlo::store::NewID());
    // The pointer is used by the step below before the next push_back can move the strings.
    sqlite3_bind_text(insert, 1, ids.back().c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, i);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* read;
  sqlite3_prepare_v2(db, "SELECT n FROM bench WHERE id = ?", -1, &read, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& id = ids[i++ % ids.size()];
    sqlite3_bind_text(read, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_STATIC);
    if (sqlite3_step(read) != SQLITE_ROW) state.SkipWithError("no row");
    benchmark::DoNotOptimize(sqlite3_column_int64(read, 0));
    // Also ends the implicit read transaction, so each iteration pays for opening and closing one.
    sqlite3_reset(read);
  }
  sqlite3_finalize(read);
  sqlite3_close(db);
  RemoveFile(path);
}
BENCHMARK(BM_SQLiteRawPointRead);

void BM_SQLiteHandlePointRead(benchmark::State& state) { WithSQLiteHandle(state, PointRead); }
BENCHMARK(BM_SQLiteHandlePointRead);

// --- PostgreSQL -----------------------------------------------------------------------------

PGconn* RawPostgres(benchmark::State& state) {
  // A null return means the error is already reported and the caller must just return; otherwise
  // the caller owns the connection and calls PQfinish.
  if (PostgresURL() == nullptr) {
    state.SkipWithError("VORLO_TEST_DATABASE_URL is not set");
    return nullptr;
  }
  PGconn* conn = PQconnectdb(PostgresURL());
  // The library may call a benchmark several times while it settles the iteration count, so rows
  // of the previous call are dropped.
  PQclear(PQexec(conn, "DROP TABLE IF EXISTS bench"));
  PQclear(PQexec(conn, kCreate));
  return conn;
}

std::optional<DB> HandlePostgres(benchmark::State& state) {
  if (PostgresURL() == nullptr) {
    state.SkipWithError("VORLO_TEST_DATABASE_URL is not set");
    return std::nullopt;
  }
  DB db = DB::Open(Context(), PostgresURL(), "", false);
  // Only drops the table; RunInTxInsert and PointRead create it themselves.
  db.Exec(Context(), "DROP TABLE IF EXISTS bench");
  return db;
}

void BM_PostgresRawInsertTx(benchmark::State& state) {
  PGconn* conn = RawPostgres(state);
  if (conn == nullptr) return;
  PQclear(PQprepare(conn, "ins", "INSERT INTO bench (id, n) VALUES ($1, $2)", 2, nullptr));
  int64_t n = 0;
  for (auto _ : state) {
    std::string id = vorlo::store::NewID();
    std::string num = std::to_string(++n);
    const char* values[] = {id.c_str(), num.c_str()};
    // BEGIN, the insert and COMMIT are separate calls, so an iteration makes three round trips to
    // the server.
    PQclear(PQexec(conn, "BEGIN"));
    PGresult* res = PQexecPrepared(conn, "ins", 2, values, nullptr, nullptr, 0);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) state.SkipWithError("insert failed");
    PQclear(res);
    PQclear(PQexec(conn, "COMMIT"));
  }
  PQfinish(conn);
}
BENCHMARK(BM_PostgresRawInsertTx);

void BM_PostgresRunInTxInsert(benchmark::State& state) {
  auto db = HandlePostgres(state);
  if (db) RunInTxInsert(state, *db);
}
BENCHMARK(BM_PostgresRunInTxInsert);

void BM_PostgresRawPointRead(benchmark::State& state) {
  PGconn* conn = RawPostgres(state);
  if (conn == nullptr) return;
  std::vector<std::string> ids;
  PQclear(PQexec(conn, "BEGIN"));
  for (int i = 0; i < kPreloaded; ++i) {
    ids.push_back(vorlo::store::NewID());
    std::string num = std::to_string(i);
    const char* values[] = {ids.back().c_str(), num.c_str()};
    // Parsed anew for each row, which does not matter here because the preload is not timed.
    PQclear(PQexecParams(conn, "INSERT INTO bench (id, n) VALUES ($1, $2)", 2, nullptr, values,
                         nullptr, nullptr, 0));
  }
  PQclear(PQexec(conn, "COMMIT"));
  PQclear(PQprepare(conn, "read", "SELECT n FROM bench WHERE id = $1", 1, nullptr));
  size_t i = 0;
  for (auto _ : state) {
    const char* values[] = {ids[i++ % ids.size()].c_str()};
    PGresult* res = PQexecPrepared(conn, "read", 1, values, nullptr, nullptr, 0);
    if (PQntuples(res) != 1) state.SkipWithError("no row");
    // Results arrive as text, so parsing the number is part of the raw read's time.
    benchmark::DoNotOptimize(std::atoll(PQgetvalue(res, 0, 0)));
    PQclear(res);
  }
  PQfinish(conn);
}
BENCHMARK(BM_PostgresRawPointRead);

void BM_PostgresHandlePointRead(benchmark::State& state) {
  auto db = HandlePostgres(state);
  if (db) PointRead(state, *db);
}
BENCHMARK(BM_PostgresHandlePointRead);

}  // namespace
