#include "store/db/testdb.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "store/db/types.h"

namespace vorlo::store {
namespace {

std::string PostgresURL() {
  const char* url = std::getenv("VORLO_TEST_DATABASE_URL");
  return url != nullptr ? url : "";
}

// Benchmarks keep their fixtures for the life of the process and never destroy them; the
// directories of their database files (gigabytes for the large ones) go when the process exits
// all the same.
class LeftoverDirs {
 public:
  static LeftoverDirs& Get() {
    static LeftoverDirs* dirs = [] {
      auto* d = new LeftoverDirs;
      std::atexit([] { Get().RemoveAll(); });
      return d;
    }();
    return *dirs;
  }

  void Add(const std::string& dir) {
    std::lock_guard lock(mu_);
    dirs_.insert(dir);
  }

  void Remove(const std::string& dir) {
    {
      std::lock_guard lock(mu_);
      dirs_.erase(dir);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

 private:
  void RemoveAll() {
    std::lock_guard lock(mu_);
    for (const std::string& dir : dirs_) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
    dirs_.clear();
  }

  std::mutex mu_;
  std::set<std::string> dirs_;
};

}  // namespace

std::vector<Kind> TestKinds() {
  std::vector<Kind> kinds = {Kind::kSQLite};
  if (!PostgresURL().empty()) kinds.push_back(Kind::kPostgres);
  return kinds;
}

TestDB::TestDB(Kind kind, bool file) {
  Context ctx;
  if (kind == Kind::kPostgres) {
    admin_url_ = PostgresURL();
    if (admin_url_.empty()) throw Error("store: VORLO_TEST_DATABASE_URL is not set");
    std::string id = NewID();
    schema_ = "t_" + id.substr(24);  // the random tail of the id
    {
      DB admin = DB::Open(ctx, admin_url_, "", false);
      admin.Exec(ctx, "CREATE SCHEMA " + schema_);
    }
    url_ = admin_url_ + (admin_url_.find('?') == std::string::npos ? "?" : "&") +
           "options=-csearch_path%3D" + schema_;
    db_ = std::make_unique<DB>(DB::Open(ctx, url_, "", false));
    return;
  }
  if (file) {
    dir_ = std::filesystem::temp_directory_path() / ("vorlo-test-" + NewID());
    LeftoverDirs::Get().Add(dir_);
    path_ = dir_ + "/data/vorlo.db";
    db_ = std::make_unique<DB>(DB::Open(ctx, "", path_, false));
  } else {
    db_ = std::make_unique<DB>(DB::Open(ctx, "", "", true));
  }
}

TestDB::~TestDB() {
  db_.reset();
  if (!schema_.empty()) {
    try {
      Context ctx;
      DB admin = DB::Open(ctx, admin_url_, "", false);
      admin.Exec(ctx, "DROP SCHEMA " + schema_ + " CASCADE");
    } catch (...) {
      // The throw-away cluster goes away with the test run anyway.
    }
  }
  if (!dir_.empty()) LeftoverDirs::Get().Remove(dir_);
}

}  // namespace vorlo::store
