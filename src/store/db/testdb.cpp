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

// The test server's URL with another database in its path: "postgres://u@h/db?x" with `name`
// in place of "db".
std::string WithDatabase(const std::string& url, std::string_view name) {
  size_t authority = url.find("://");
  size_t path = url.find('/', authority == std::string::npos ? 0 : authority + 3);
  if (authority == std::string::npos || path == std::string::npos) {
    throw Error("store: VORLO_TEST_DATABASE_URL is not a postgres:// URL with a database");
  }
  size_t end = url.find('?', path);
  if (end == std::string::npos) end = url.size();
  return url.substr(0, path + 1) + std::string(name) + url.substr(end);
}

std::string RandomTail() { return NewID().substr(24); }  // the random tail of an id

bool DatabaseExists(const Context& ctx, DB& admin, const std::string& name) {
  return admin.QueryRow(ctx, "SELECT 1 FROM pg_database WHERE datname = ?", {name}).has_value();
}

// Makes the template database once per test server: prepared under a name of its own, then
// renamed, so that no test copies a half-prepared template. Test programs that race to make it
// each prepare one; the first rename wins and the others drop theirs.
void EnsureTemplate(const Context& ctx, DB& admin, const std::string& admin_url,
                    const TestTemplate& from) {
  static std::mutex mu;
  static std::set<std::string> ready;
  std::lock_guard lock(mu);
  if (ready.contains(from.name)) return;
  if (!DatabaseExists(ctx, admin, from.name)) {
    std::string draft = from.name + "_" + RandomTail();
    admin.Exec(ctx, "CREATE DATABASE " + draft);
    try {
      DB db = DB::Open(ctx, WithDatabase(admin_url, draft), "", false);
      from.prepare(db);
    } catch (...) {
      admin.Exec(ctx, "DROP DATABASE " + draft + " WITH (FORCE)");
      throw;
    }
    try {
      admin.Exec(ctx, "ALTER DATABASE " + draft + " RENAME TO " + from.name);
    } catch (const Error&) {
      admin.Exec(ctx, "DROP DATABASE " + draft + " WITH (FORCE)");
      if (!DatabaseExists(ctx, admin, from.name)) throw;
    }
  }
  ready.insert(from.name);
}

}  // namespace

std::vector<Kind> TestKinds() {
  std::vector<Kind> kinds = {Kind::kSQLite};
  if (!PostgresURL().empty()) kinds.push_back(Kind::kPostgres);
  return kinds;
}

TestDB::TestDB(Kind kind, bool file) { OpenEmpty(kind, file); }

void TestDB::OpenEmpty(Kind kind, bool file) {
  Context ctx;
  if (kind == Kind::kPostgres) {
    admin_url_ = PostgresURL();
    if (admin_url_.empty()) throw Error("store: VORLO_TEST_DATABASE_URL is not set");
    schema_ = "t_" + RandomTail();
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

TestDB::TestDB(Kind kind, const TestTemplate& from, bool file) {
  Context ctx;
  if (kind != Kind::kPostgres) {
    OpenEmpty(kind, file);
    from.prepare(*db_);
    return;
  }
  admin_url_ = PostgresURL();
  if (admin_url_.empty()) throw Error("store: VORLO_TEST_DATABASE_URL is not set");
  {
    DB admin = DB::Open(ctx, admin_url_, "", false);
    EnsureTemplate(ctx, admin, admin_url_, from);
    // A file copy is several times quicker than WAL-logging a small database block by block.
    bool file_copy =
        admin.QueryRow(ctx, "SELECT current_setting('server_version_num')::int >= 150000")
            ->Bool(0);
    database_ = "t_" + RandomTail();
    admin.Exec(ctx, "CREATE DATABASE " + database_ + " TEMPLATE " + from.name +
                        (file_copy ? " STRATEGY FILE_COPY" : ""));
  }
  url_ = WithDatabase(admin_url_, database_);
  db_ = std::make_unique<DB>(DB::Open(ctx, url_, "", false));
}

TestDB::~TestDB() {
  db_.reset();
  if (!schema_.empty() || !database_.empty()) {
    try {
      Context ctx;
      DB admin = DB::Open(ctx, admin_url_, "", false);
      admin.Exec(ctx, schema_.empty() ? "DROP DATABASE " + database_ + " WITH (FORCE)"
                                      : "DROP SCHEMA " + schema_ + " CASCADE");
    } catch (...) {
      // The throw-away cluster goes away with the test run anyway.
    }
  }
  if (!dir_.empty()) LeftoverDirs::Get().Remove(dir_);
}

}  // namespace vorlo::store
