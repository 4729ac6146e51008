#include "store/db/sqlite_vfs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test_dir.h"

namespace vorlo::store::internal {
namespace {

// A database in the test's own directory, opened through the log-batching layer or, as a
// witness of what is really on disk, through the platform's own.
class LogLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorlo::TestDir("vorlo-vfs");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "db.sqlite").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  sqlite3* Open(bool layered) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             layered ? SQLiteFileLayer() : nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << (db != nullptr ? sqlite3_errmsg(db) : "");
    Exec(db, "PRAGMA journal_mode(WAL)");
    Exec(db, "PRAGMA synchronous(NORMAL)");
    Exec(db, "PRAGMA busy_timeout(5000)");
    return db;
  }
  static void Exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << sql << ": " << (err != nullptr ? err : "");
  }
  static std::string One(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(st);
    return out;
  }

  std::filesystem::path dir_;
  std::string path_;
};

// A blob large enough that a few rows fill many pages.
constexpr const char* kInsertRows =
    "WITH RECURSIVE s (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < {n}) "
    "INSERT INTO t (v) SELECT randomblob(3000) FROM s";

std::string Rows(int n) {
  std::string sql = kInsertRows;
  sql.replace(sql.find("{n}"), 3, std::to_string(n));
  return sql;
}

TEST_F(LogLayerTest, CommitsAreOnDiskForOtherConnectionsAtOnce) {
  sqlite3* writer = Open(true);
  sqlite3* witness = Open(false);
  Exec(writer, "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)");
  // Small commits, one a log-buffer's worth and one past it (written in several pieces).
  for (int n : {1, 3, 700}) {
    Exec(writer, "BEGIN; " + Rows(n) + "; COMMIT");
    EXPECT_EQ(One(witness, "SELECT count(*) FROM t"), One(writer, "SELECT count(*) FROM t"));
  }
  EXPECT_EQ(One(witness, "SELECT count(*) FROM t"), "704");
  EXPECT_EQ(One(witness, "PRAGMA integrity_check"), "ok");
  sqlite3_close(writer);
  sqlite3_close(witness);
}

TEST_F(LogLayerTest, RolledBackSpillNeverLandsOverTheNextWritersFrames) {
  sqlite3* a = Open(true);
  sqlite3* b = Open(true);
  Exec(a, "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)");
  Exec(a, Rows(5));
  // A tiny cache makes the big transaction spill frames into the log before it rolls back.
  Exec(a, "PRAGMA cache_size(5)");
  Exec(a, "BEGIN; " + Rows(200) + "; ROLLBACK");
  // The next writer reuses the log space the rolled-back frames took.
  Exec(b, "BEGIN; " + Rows(20) + "; COMMIT");
  Exec(a, "BEGIN; " + Rows(3) + "; COMMIT");
  sqlite3_close(a);
  sqlite3_close(b);

  sqlite3* witness = Open(false);
  EXPECT_EQ(One(witness, "SELECT count(*) FROM t"), "28");
  EXPECT_EQ(One(witness, "PRAGMA integrity_check"), "ok");
  sqlite3_close(witness);
}

TEST_F(LogLayerTest, CheckpointAndLogRestartKeepEveryCommit) {
  sqlite3* db = Open(true);
  Exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)");
  for (int round = 0; round < 3; ++round) {
    Exec(db, Rows(100));
    Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    Exec(db, Rows(2));  // restarts the log from its header
  }
  sqlite3_close(db);
  sqlite3* witness = Open(false);
  EXPECT_EQ(One(witness, "SELECT count(*) FROM t"), "306");
  EXPECT_EQ(One(witness, "PRAGMA integrity_check"), "ok");
  sqlite3_close(witness);
}

// A statement journal that spills from memory writes its whole buffer (megabytes, a multiple
// of 128 KiB) in one call to a temporary file: every byte lands.
TEST(FileLayerTest, ALargeWriteToATemporaryFileLandsWhole) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(SQLiteFileLayer());
  ASSERT_NE(vfs, nullptr);
  std::vector<char> space(static_cast<size_t>(vfs->szOsFile));
  auto* file = reinterpret_cast<sqlite3_file*>(space.data());
  int out = 0;
  ASSERT_EQ(vfs->xOpen(vfs, nullptr, file,
                       SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                           SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE,
                       &out),
            SQLITE_OK);
  std::string data(8 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  EXPECT_EQ(file->pMethods->xWrite(file, data.data(), static_cast<int>(data.size()), 4096),
            SQLITE_OK);
  sqlite3_int64 size = 0;
  EXPECT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
  EXPECT_EQ(size, static_cast<sqlite3_int64>(data.size()) + 4096);
  std::string back(data.size(), '\0');
  EXPECT_EQ(file->pMethods->xRead(file, back.data(), static_cast<int>(back.size()), 4096),
            SQLITE_OK);
  EXPECT_TRUE(back == data);
  file->pMethods->xClose(file);
}

}  // namespace
}  // namespace vorlo::store::internal
