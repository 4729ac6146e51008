#include "store/db/testdb.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The templates this process made or found.
struct ReadyTemplates {
  std::mutex mu;
  std::set<std::string> names;
};

ReadyTemplates& Ready() {
  static ReadyTemplates ready;
  return ready;
}

// Makes the template database once per test server: prepared under a name of its own, then
// renamed, so that no test copies a half-prepared template. Test programs that race to make it
// each prepare one; the first rename wins and the others drop theirs.
void EnsureTemplate(const Context& ctx, DB& admin, const std::string& admin_url,
                    const TestTemplate& from) {
  std::lock_guard lock(Ready().mu);
  std::set<std::string>& ready = Ready().names;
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

// An exclusive lock on a file beside the kept template, held across test programs (flock).
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR, 0600)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw Error("store: cannot lock " + path);
  }
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// Makes SQLite's kept template file once: prepared in memory, its image written out whole under
// a name of its own, then renamed, so that no test copies a half-written file.
void EnsureSQLiteTemplate(const Context& ctx, const TestTemplate& from) {
  namespace fs = std::filesystem;
  const fs::path file(from.sqlite_file);
  fs::create_directories(file.parent_path());
  FileLock lock(from.sqlite_file + ".lock");
  if (fs::exists(file)) return;
  const std::string draft = from.sqlite_file + "." + RandomTail();
  {
    DB db = DB::Open(ctx, "", "", true);
    from.prepare(db);
    const std::string image = db.SQLiteImage(ctx);
    std::ofstream out(draft, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) throw Error("store: cannot write " + draft);
  }
  fs::rename(draft, file);
}

}  // namespace

void DropTemplate(Kind kind, const TestTemplate& from) {
  Context ctx;
  if (kind == Kind::kPostgres) {
    const std::string admin_url = PostgresURL();
    if (admin_url.empty()) throw Error("store: VORLO_TEST_DATABASE_URL is not set");
    std::lock_guard lock(Ready().mu);
    DB admin = DB::Open(ctx, admin_url, "", false);
    admin.Exec(ctx, "DROP DATABASE IF EXISTS " + from.name + " WITH (FORCE)");
    Ready().names.erase(from.name);
    return;
  }
  if (from.sqlite_file.empty()) return;
  std::filesystem::create_directories(std::filesystem::path(from.sqlite_file).parent_path());
  FileLock lock(from.sqlite_file + ".lock");
  std::filesystem::remove(from.sqlite_file);
}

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
  if (kind != Kind::kPostgres && !from.sqlite_file.empty()) {
    EnsureSQLiteTemplate(ctx, from);
    std::string image(std::filesystem::file_size(from.sqlite_file), '\0');
    std::ifstream in(from.sqlite_file, std::ios::binary);
    in.read(image.data(), static_cast<std::streamsize>(image.size()));
    if (!in) throw Error("store: cannot read " + from.sqlite_file);
    OpenEmpty(kind, file);
    db_->LoadSQLiteImage(ctx, image);
    return;
  }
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
