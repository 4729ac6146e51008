// The yard schema's own guards: immutable package versions, the equipment back-fill of the
// slot migration and the checks that hold bad input out.
#include <gtest/gtest.h>

#include <string>

#include "migrations/runner.h"
#include "store/db/errors.h"
#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

// Writes raw SQL instead of calling the store functions, so that a refusal comes from the
// database's own guards and not from code in front of them.
class YardSchemaTest : public StoreTest {
 protected:
  // A work type and a package of `scope` with versions 1 and 2; returns the package id.
  std::string AddSchemaPackage(const MarinaScope& scope) {
    // Rows go in from parent to child: the package names the work type and the versions name the
    // package. The package's current_version of 2 matches the last version the loop writes.
    std::string type = NewID(), pkg = NewID();
    db().Exec(ctx_,
              "INSERT INTO work_types (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'ANTIF', '{\"it\":\"Antivegetativa\"}', ?, ?)",
              {type, scope.ID(), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO work_packages (id, marina_id, code, name, work_type_id, "
              "current_version, created_at, updated_at) VALUES (?, ?, 'P1', '{}', ?, 2, ?, ?)",
              {pkg, scope.ID(), type, now_, now_});
    for (int v = 1; v <= 2; ++v) {
      db().Exec(ctx_,
                "INSERT INTO work_package_versions (id, marina_id, package_id, version, "
                "created_at) VALUES (?, ?, ?, ?, ?)",
                {NewID(), scope.ID(), pkg, v, now_});
    }
    return pkg;
  }

  int64_t CountSchemaRows(std::string_view sql, const std::string& arg) {
    // Reads the first column of the first row, so it serves for plain integer columns as well as
    // counts. The statement takes exactly one placeholder and has to yield a row, as COUNT does
    // even when nothing matches.
    return db().QueryRow(ctx_, sql, {arg})->Int(0);
  }
};

TEST_P(YardSchemaTest, PackageVersionsChangeOnlyWithTheirPackage) {
  std::string pkg = AddSchemaPackage(marina_);
  // Setting created_by_user_id to NULL is refused too, although the insert never filled that
  // column.
  const char* statements[] = {
      "UPDATE work_package_versions SET lines = '[1]' WHERE package_id = ?",
      "UPDATE work_package_versions SET created_by_user_id = NULL WHERE package_id = ?",
      "DELETE FROM work_package_versions WHERE package_id = ?",
  };
  for (const char* sql : statements) {
    // A plain EXPECT_THROW would accept any Error. Catching it lets the test check that this very
    // guard spoke, and not, say, a syntax error. ADD_FAILURE does not throw, so the loop goes on
    // to the next statement.
    try {
      db().Exec(ctx_, sql, {pkg});
      ADD_FAILURE() << sql << " was allowed";
    } catch (const Error& err) {
      EXPECT_TRUE(IsGuardViolation(err, "work_package_version_immutable")) << sql << ": "
                                                                           << err.what();
    }
  }
  const char* count = "SELECT COUNT(*) FROM work_package_versions WHERE package_id = ?";
  // Both versions are still there after the three refused statements.
  EXPECT_EQ(CountSchemaRows(count, pkg), 2);

  // Deleting the package takes its versions along.
  db().Exec(ctx_, "DELETE FROM work_packages WHERE id = ?", {pkg});
  EXPECT_EQ(CountSchemaRows(count, pkg), 0);

  // So does deleting the marina with its whole yard.
  std::string other_pkg = AddSchemaPackage(other_);
  // The guard that stops a direct delete of versions must let them go when the marina above them
  // is deleted.
  db().Exec(ctx_, "DELETE FROM marinas WHERE id = ?", {other_.ID()});
  EXPECT_EQ(CountSchemaRows(count, other_pkg), 0);
}

TEST_P(YardSchemaTest, SlotMigrationMakesLiftingMachinesBookable) {
  migrations::Runner runner = migrations::Migrator(db());
  // The machines have to be in the table before the slot migration runs, so the schema is rebuilt
  // only up to 21 and Up brings in the rest after the inserts. Reset clears the data, hence the
  // new Seed.
  runner.Reset(ctx_);
  runner.UpTo(ctx_, 21);
  Seed();
  const char* kinds[] = {"travel_lift", "crane", "forklift", "trailer", "vehicle", "plant", "other"};
  // The kind doubles as code and name, which gives each machine its own code.
  for (const char* kind : kinds) {
    db().Exec(ctx_,
              "INSERT INTO equipment (id, marina_id, code, name, kind, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)",
              {NewID(), marina_.ID(), kind, kind, kind, now_, now_});
  }
  // Runs the remaining migrations over the seven rows; the back-fill they do is what the query
  // below reads.
  runner.Up(ctx_);
  Rows rows = db().Query(ctx_,
                         "SELECT kind, bookable, default_minutes FROM equipment "
                         "WHERE marina_id = ? ORDER BY code",
                         {marina_.ID()});
  ASSERT_EQ(rows.size(), 7u);
  for (const Row& r : rows) {
    std::string kind = r.Text(0);
    // Four of the seven kinds become bookable; vehicle, plant and other do not. The default of 30
    // minutes is given to all of them, bookable or not.
    bool lifts = kind == "travel_lift" || kind == "crane" || kind == "forklift" || kind == "trailer";
    EXPECT_EQ(r.Bool(1), lifts) << kind;
    EXPECT_EQ(r.Int(2), 30) << kind;
  }
}

TEST_P(YardSchemaTest, ChecksRefuseBadRows) {
  std::string id = NewID();
  db().Exec(ctx_,
            "INSERT INTO equipment (id, marina_id, code, name, kind, created_at, updated_at) "
            "VALUES (?, ?, 'TL1', 'Travel lift', 'travel_lift', ?, ?)",
            {id, marina_.ID(), now_, now_});
  // 14 and 1441 lie one step outside the accepted range of 15 to 1440 minutes, a quarter of an
  // hour to a full day.
  for (int minutes : {14, 1441, 0}) {
    EXPECT_THROW(db().Exec(ctx_, "UPDATE equipment SET default_minutes = ? WHERE id = ?",
                           {minutes, id}),
                 Error)
        << minutes;
  }
  for (int minutes : {15, 1440}) {
    db().Exec(ctx_, "UPDATE equipment SET default_minutes = ? WHERE id = ?", {minutes, id});
  }
  // The last accepted update wrote 1440, so the limit was stored as given and not cut down.
  EXPECT_EQ(CountSchemaRows("SELECT default_minutes FROM equipment WHERE id = ?", id), 1440);
}

VORLO_STORE_SUITE(YardSchemaTest);

}  // namespace
}  // namespace vorlo::store
