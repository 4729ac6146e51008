#include <gtest/gtest.h>

#include <chrono>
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

// A data directory started from the built schema is fully migrated, and its version rows carry
// the time it was created rather than the time of the build.
TEST(BuiltSchema, StartsAnEmptyDatabaseDatedNow) {
  Context ctx;
  std::string started = store::FormatTime(
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
  started.resize(19);
  started[10] = 'T';
  store::TestDB tdb(store::Kind::kSQLite, true);
  std::vector<int64_t> applied = Migrator(tdb.db()).Up(ctx);
  EXPECT_EQ(applied.size(), FS("sqlite").size());
  EXPECT_TRUE(Migrator(tdb.db()).Aligned(ctx));
  for (const migrations::Status& s : Migrator(tdb.db()).Status(ctx)) {
    EXPECT_TRUE(s.applied) << s.name;
    EXPECT_GE(s.applied_at, started + "Z") << s.name;
  }
}

}  // namespace
}  // namespace vorlo::migrations
