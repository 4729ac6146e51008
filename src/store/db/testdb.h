// Test support for every store test: the engines to run on, and a fresh empty database of
// either engine. Store tests instantiate their fixtures over TestKinds():
//
//   class CustomerStoreTest : public ::testing::TestWithParam<store::Kind> { ... };
//   INSTANTIATE_TEST_SUITE_P(Engines, CustomerStoreTest, ::testing::ValuesIn(store::TestKinds()),
//                            store::KindNamer());
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/db/db.h"

namespace vorlo::store {

// Names parameterised tests by engine: ".../sqlite", ".../postgres".
struct KindNamer {
  template <class ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return std::string(KindName(info.param));
  }
};

// SQLite always; PostgreSQL too when VORLO_TEST_DATABASE_URL names a database.
std::vector<Kind> TestKinds();

// What makes a test database ready before a test uses it (every migration applied, say), and
// the name under which a test server keeps the result as a template database. Preparing a
// PostgreSQL schema of several hundred objects costs seconds; copying a template costs a
// fraction of that, so each test server prepares once and every test gets a copy. The name
// must change whenever `prepare` would build something else (a hash of its input in it).
// With `sqlite_file` set, SQLite keeps its prepared database in that file for every test
// program of the run, so that it too is prepared once (an expensive template, such as a whole
// seeded marina); without it each SQLite TestDB prepares its own.
struct TestTemplate {
  std::string name;
  std::function<void(DB&)> prepare;
  std::string sqlite_file;
};

// Forgets a template, so that the next TestDB made from it prepares it anew: the PostgreSQL
// template database is dropped, SQLite's kept file removed.
void DropTemplate(Kind kind, const TestTemplate& from);

// A fresh database: SQLite in memory (or in a file of a temporary directory when `file` is
// set), PostgreSQL in a schema of its own on the test
// server, or, when made from a template, in a database of its own copied from it. Everything is removed when the TestDB is destroyed.
class TestDB {
 public:
  explicit TestDB(Kind kind, bool file = false);
  TestDB(Kind kind, const TestTemplate& from, bool file = false);
  ~TestDB();
  TestDB(const TestDB&) = delete;
  TestDB& operator=(const TestDB&) = delete;

  DB& db() { return *db_; }
  // The URL (PostgreSQL) or file path (SQLite file) the handle was opened with, for tests that
  // open a second handle on the same database.
  const std::string& url() const { return url_; }
  const std::string& path() const { return path_; }

 private:
  void OpenEmpty(Kind kind, bool file);

  std::unique_ptr<DB> db_;
  std::string url_;
  std::string path_;
  std::string dir_;
  std::string schema_;
  std::string database_;  // a copy of a template (PostgreSQL)
  std::string admin_url_;
};

}  // namespace vorlo::store
