#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "migrations/runner.h"
#include "store/db/testdb.h"
#include "store/db/value.h"

namespace vorlo::migrations {
namespace {

std::vector<std::string> SchemaOf(const Context& ctx, store::DB& db) {
  std::vector<std::string> out;
  for (const store::Row& row :
       db.Query(ctx, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master "
                     "ORDER BY type, name")) {
    out.push_back(row.Text(0) + " " + row.Text(1) + " " + row.Text(2) + "\n" + row.Text(3));
  }
  return out;
}

// The schema compiled into the executable is exactly what its migration files build one by one;
// a stale copy would give new data directories a schema that no file describes.
TEST(BuiltSchema, IsWhatTheFilesBuild) {
  Context ctx;
  store::TestDB from_files(store::Kind::kSQLite, true);
  Runner(from_files.db(), "sqlite").UpTo(ctx, Latest("sqlite"));
  store::TestDB copied(store::Kind::kSQLite, true);
  copied.db().LoadSQLiteImage(ctx, BuiltSchema());
  EXPECT_EQ(SchemaOf(ctx, copied.db()), SchemaOf(ctx, from_files.db()));
  EXPECT_TRUE(Runner(copied.db(), "sqlite").Aligned(ctx));
}

// "YYYY-MM-DDTHH:MM:SS" of now, as Status reports when a migration was applied.
std::string Now() {
  std::string now = store::FormatTime(
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
  now.resize(19);
  now[10] = 'T';
  return now;
}

// A data directory started from the built schema is fully migrated, and its version rows carry
// the time it was created rather than the time of the build.
TEST(BuiltSchema, StartsAnEmptyDatabaseDatedNow) {
  Context ctx;
  std::string started = Now();
  store::TestDB tdb(store::Kind::kSQLite, true);
  std::vector<int64_t> applied = Migrator(tdb.db()).Up(ctx);
  EXPECT_EQ(applied.size(), FS("sqlite").size());
  EXPECT_TRUE(Migrator(tdb.db()).Aligned(ctx));
  for (const migrations::Status& s : Migrator(tdb.db()).Status(ctx)) {
    EXPECT_TRUE(s.applied) << s.name;
    EXPECT_GE(s.applied_at, started + "Z") << s.name;
  }
}

class CreateSQLiteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-schema-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // The names in the directory of `path`, to show that nothing was left behind.
  std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  Context ctx_;
  std::filesystem::path root_;
};

// A new file holds the schema the files build, opens in WAL mode, is fully migrated and, once
// dated, carries the time it was created; missing directories are made and no temporary file
// stays behind.
TEST_F(CreateSQLiteFileTest, MakesAMigratedDatabase) {
  std::string started = Now();
  std::string path = (root_ / "data" / "dir" / "vorlo.db").string();
  ASSERT_TRUE(CreateSQLiteFile(path));
  EXPECT_EQ(Names(root_ / "data" / "dir"), std::vector<std::string>{"vorlo.db"});
  EXPECT_EQ(std::filesystem::status(root_ / "data").permissions(),
            std::filesystem::perms::owner_all);

  store::DB db = store::DB::Open(ctx_, "", path, false);
  EXPECT_EQ(db.QueryRow(ctx_, "PRAGMA journal_mode")->Text(0), "wal");
  EXPECT_EQ(db.QueryRow(ctx_, "PRAGMA integrity_check")->Text(0), "ok");
  store::TestDB from_files(store::Kind::kSQLite, true);
  Runner(from_files.db(), "sqlite").UpTo(ctx_, Latest("sqlite"));
  EXPECT_EQ(SchemaOf(ctx_, db), SchemaOf(ctx_, from_files.db()));
  DateBuiltSchema(ctx_, db);
  Runner runner = Migrator(db);
  EXPECT_TRUE(runner.Aligned(ctx_));
  EXPECT_TRUE(runner.Up(ctx_).empty());
  for (const migrations::Status& s : runner.Status(ctx_)) {
    EXPECT_GE(s.applied_at, started + "Z") << s.name;
  }
  // The database takes writes.
  db.Exec(ctx_, "CREATE TABLE t (x INTEGER)");
  db.Exec(ctx_, "INSERT INTO t VALUES (1)");
  EXPECT_EQ(db.QueryRow(ctx_, "SELECT count(*) FROM t")->Int(0), 1);
}

// Whatever is already there stays as it is and the caller migrates it as before: a database,
// an empty file, or a log without its database.
TEST_F(CreateSQLiteFileTest, LeavesWhatIsThere) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
  };
  const Case cases[] = {
      {"a database", {{"vorlo.db", "not really a database"}}},
      {"an empty file", {{"vorlo.db", ""}}},
      {"a log", {{"vorlo.db-wal", "frames"}}},
  };
  for (const Case& c : cases) {
    std::filesystem::path dir = root_ / c.name;
    std::filesystem::create_directories(dir);
    for (const auto& [name, content] : c.files) std::ofstream(dir / name) << content;
    std::vector<std::string> before = Names(dir);
    EXPECT_FALSE(CreateSQLiteFile((dir / "vorlo.db").string())) << c.name;
    EXPECT_EQ(Names(dir), before) << c.name;
    for (const auto& [name, content] : c.files) {
      std::ifstream in(dir / name);
      std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(got, content) << c.name << " " << name;
    }
  }
}

}  // namespace
}  // namespace vorlo::migrations
