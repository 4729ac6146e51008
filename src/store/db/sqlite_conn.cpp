// SQLite connections: per-connection settings, a cache of prepared statements, and context
// cancellation through the progress and busy handlers.
#include <sqlite3.h>

#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "store/db/conn.h"
#include "store/db/sqlite_vfs.h"

namespace vorlo::store::internal {
namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr size_t kSQLiteStatementCacheSize = 128;
constexpr int kSQLiteStatementJournalSpill = 8 << 20;
// The page cache of each connection to a database file, in KiB. SQLite's default of 2 MiB
// (about 500 pages) is less than what one long stay's move or swap dirties: past it the
// transaction spills pages into the log before it commits, writes them again at the commit and
// reads them back to checksum them.
constexpr int kSQLiteCacheKiB = 8 << 10;

class SQLiteConn final : public Conn {
 public:
  explicit SQLiteConn(sqlite3* db) : db_(db) {
    sqlite3_progress_handler(db_, 1000, &SQLiteConn::OnProgress, this);
  }
  ~SQLiteConn() override {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }

  // Installed after the busy_timeout pragma and keeping its 10-second budget, but giving up
  // as soon as the statement's context ends, so a wait for another process's lock is
  // cancellable like any other wait.
  void InstallBusyHandler() { sqlite3_busy_handler(db_, &SQLiteConn::OnBusy, this); }

  bool Healthy() const override { return !broken_; }
  sqlite3* handle() const { return db_; }
  void SetQueryOnly(bool on) override { query_only_ = on; }

  ExecResult Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    CallScope scope(this, ctx);
    ExecResult result;
    std::string_view rest = sql;
    while (!rest.empty()) {
      std::string_view tail;
      Prepared p = Prepare(ctx, rest, &tail);
      if (p.stmt == nullptr) break;  // only blanks or comments left
      if (!tail.empty() && tail.find_first_not_of(" \t\r\n;") != std::string_view::npos &&
          !args.empty()) {
        throw Panic("store: several statements in one text with arguments");
      }
      if (query_only_) RefuseWrite(p.stmt);
      BindArgs(p.stmt, args);
      int rc;
      while ((rc = sqlite3_step(p.stmt)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) Fail(ctx);
      result.rows_affected = sqlite3_changes64(db_);
      rest = tail;
    }
    return result;
  }

  void Query(const Context& ctx, std::string_view sql, std::span<const Value> args,
             const RowFunc& fn) override {
    CallScope scope(this, ctx);
    std::string_view tail;
    Prepared p = Prepare(ctx, sql, &tail);
    if (p.stmt == nullptr) return;
    if (query_only_) RefuseWrite(p.stmt);
    BindArgs(p.stmt, args);
    if (!encoding_known_) CheckEncoding();
    const int n = sqlite3_column_count(p.stmt);
    std::shared_ptr<std::vector<std::string>> columns;
    // The fields of the current step, pointing into the statement's own copies of the values,
    // which stay put until the next step.
    std::vector<Field> fields(static_cast<size_t>(n));
    int rc;
    while ((rc = sqlite3_step(p.stmt)) == SQLITE_ROW) {
      if (!columns) {
        columns = std::make_shared<std::vector<std::string>>();
        for (int i = 0; i < n; ++i) columns->emplace_back(sqlite3_column_name(p.stmt, i));
      }
      for (int i = 0; i < n; ++i) {
        ReadField(p.stmt, i, fields[static_cast<size_t>(i)], utf8_);
      }
      fn(Row(columns, fields));
    }
    if (rc != SQLITE_DONE) Fail(ctx);
  }

 private:
  // A prepared statement for one call; reset and unbound when the call ends, finalised when it
  // is not in the cache.
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    bool cached = false;
    Prepared() = default;
    Prepared(sqlite3_stmt* s, bool c) : stmt(s), cached(c) {}
    Prepared(Prepared&& o) noexcept : stmt(o.stmt), cached(o.cached) { o.stmt = nullptr; }
    Prepared& operator=(Prepared&&) = delete;
    ~Prepared() {
      if (stmt == nullptr) return;
      if (cached) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
      } else {
        sqlite3_finalize(stmt);
      }
    }
  };

  // The context of the running call, read by the progress and busy handlers.
  struct CallScope {
    SQLiteConn* conn;
    CallScope(SQLiteConn* c, const Context& ctx) : conn(c) {
      conn->ctx_ = (ctx.StopToken().stop_possible() || ctx.Deadline()) ? &ctx : nullptr;
    }
    ~CallScope() { conn->ctx_ = nullptr; }
  };

  Prepared Prepare(const Context& ctx, std::string_view sql, std::string_view* tail) {
    std::string key(sql);
    auto it = cache_.find(key);
    // A statement still stepping (a row callback running the same text again) cannot be
    // reused; that call gets a statement of its own.
    if (it != cache_.end() && sqlite3_stmt_busy(it->second) == 0) {
      *tail = {};
      return Prepared(it->second, true);
    }
    sqlite3_stmt* stmt = nullptr;
    const char* end = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, &end);
    if (rc != SQLITE_OK) Fail(ctx);
    *tail = sql.substr(static_cast<size_t>(end - sql.data()));
    if (stmt == nullptr) return Prepared();
    // Only single statements are cached; scripts are prepared piece by piece each time.
    if (!tail->empty() && tail->find_first_not_of(" \t\r\n;") != std::string_view::npos) {
      return Prepared(stmt, false);
    }
    *tail = {};
    if (it != cache_.end()) return Prepared(stmt, false);
    if (cache_.size() >= kSQLiteStatementCacheSize) {
      std::erase_if(cache_, [](const auto& entry) {
        if (sqlite3_stmt_busy(entry.second) != 0) return false;  // an outer call still steps it
        sqlite3_finalize(entry.second);
        return true;
      });
    }
    cache_.emplace(std::move(key), stmt);
    return Prepared(stmt, true);
  }

  void BindArgs(sqlite3_stmt* stmt, std::span<const Value> args) {
    int want = sqlite3_bind_parameter_count(stmt);
    if (want != static_cast<int>(args.size())) {
      throw Panic(fmt::format("store: statement has {} placeholders for {} arguments: {}", want,
                              args.size(), sqlite3_sql(stmt)));
    }
    for (size_t k = 0; k < args.size(); ++k) {
      const Value& v = args[k];
      int i = static_cast<int>(k) + 1;
      switch (v.type()) {
        case Value::Type::kNull:
          sqlite3_bind_null(stmt, i);
          break;
        case Value::Type::kInt:
        case Value::Type::kBool:
          sqlite3_bind_int64(stmt, i, v.int_value());
          break;
        case Value::Type::kDouble:
          sqlite3_bind_double(stmt, i, v.double_value());
          break;
        case Value::Type::kText:
          // The arguments outlive the call, and the bindings are cleared when it ends.
          sqlite3_bind_text64(stmt, i, v.text().data(), v.text().size(), SQLITE_STATIC,
                              SQLITE_UTF8);
          break;
        case Value::Type::kBytes:
          sqlite3_bind_blob64(stmt, i, v.text().data(), v.text().size(), SQLITE_STATIC);
          break;
        case Value::Type::kList:
          throw Panic("store: list argument outside IN (?)");
      }
    }
  }

  // Whether the database stores its texts as UTF-8, SQLite's default and the only encoding
  // vorlo creates; a file in a UTF-16 encoding has its texts converted as they are read.
  void CheckEncoding() {
    encoding_known_ = true;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA encoding", -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      utf8_ = false;
      return;
    }
    utf8_ = sqlite3_step(stmt) == SQLITE_ROW &&
            std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) ==
                "UTF-8";
    sqlite3_finalize(stmt);
  }

  // One column of the current step, read through its value: each sqlite3_column_* call checks
  // the statement and the connection's allocation state again, the value's accessors do not.
  // The value is the statement's own (unprotected: this connection is used by one thread at a
  // time) and stays put until the next step.
  static void ReadField(sqlite3_stmt* stmt, int i, Field& field, bool utf8) {
    field = Field();
    sqlite3_value* v = sqlite3_column_value(stmt, i);
    switch (sqlite3_value_type(v)) {
      case SQLITE_INTEGER:
        field.type = Cell::Type::kInt;
        field.int_value = sqlite3_value_int64(v);
        break;
      case SQLITE_FLOAT:
        field.type = Cell::Type::kDouble;
        field.double_value = sqlite3_value_double(v);
        break;
      case SQLITE_TEXT: {
        field.type = Cell::Type::kText;
        // A text in a UTF-8 database read as a blob is the same bytes, left where the record
        // holds them: reading it as text would first copy it to add the terminating zero,
        // which the field does not need. The pointer first, then the length: the documented
        // order that converts nothing twice.
        const char* p = utf8 ? static_cast<const char*>(sqlite3_value_blob(v))
                             : reinterpret_cast<const char*>(sqlite3_value_text(v));
        size_t n = static_cast<size_t>(sqlite3_value_bytes(v));
        if (p != nullptr) field.text = std::string_view(p, n);
        break;
      }
      case SQLITE_BLOB: {
        field.type = Cell::Type::kBytes;
        const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
        size_t n = static_cast<size_t>(sqlite3_value_bytes(v));
        if (p != nullptr) field.text = std::string_view(p, n);
        break;
      }
      default:
        break;
    }
  }

  // The refusal of the query_only pragma, without the pragma: setting a flag pragma expires
  // every prepared statement of the connection, so each read-only transaction would have
  // them all compiled again on their next use.
  static void RefuseWrite(sqlite3_stmt* stmt) {
    if (sqlite3_stmt_readonly(stmt) != 0) return;
    DBError info;
    info.engine = DBError::Engine::kSQLite;
    info.sqlite_code = SQLITE_READONLY;
    info.message = "attempt to write a readonly database";
    throw EngineError(std::move(info));
  }

  [[noreturn]] void Fail(const Context& ctx) {
    int code = sqlite3_extended_errcode(db_);
    if ((code & 0xff) == SQLITE_INTERRUPT || ((code & 0xff) == SQLITE_BUSY && ctx.Done())) {
      ctx.ThrowIfDone();
    }
    DBError info;
    info.engine = DBError::Engine::kSQLite;
    info.sqlite_code = code;
    info.message = sqlite3_errmsg(db_);
    throw EngineError(std::move(info));
  }

  static int OnProgress(void* p) {
    auto* self = static_cast<SQLiteConn*>(p);
    return self->ctx_ != nullptr && self->ctx_->Done() ? 1 : 0;
  }

  static int OnBusy(void* p, int count) {
    auto* self = static_cast<SQLiteConn*>(p);
    auto now = std::chrono::steady_clock::now();
    if (count == 0) self->busy_since_ = now;
    if (self->ctx_ != nullptr && self->ctx_->Done()) return 0;
    auto waited = now - self->busy_since_;
    if (waited >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
    // Short sleeps first, as SQLite's own handler does, then 25 ms steps.
    static constexpr int kDelaysMs[] = {1, 2, 5, 10, 15, 20, 25};
    int delay = count < 7 ? kDelaysMs[count] : 25;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 1;
  }

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  bool query_only_ = false;
  const Context* ctx_ = nullptr;
  bool encoding_known_ = false;
  bool utf8_ = false;
  std::chrono::steady_clock::time_point busy_since_;
};

// The error of a failed call, with the connection's own message when there is one.
Error SQLiteError(sqlite3* db, int rc) {
  DBError info;
  info.engine = DBError::Engine::kSQLite;
  info.sqlite_code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  info.message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return EngineError(std::move(info));
}

}  // namespace

std::unique_ptr<Conn> OpenSQLite(const std::string& uri, bool file) {
  // No bulk page-cache block: SQLite would otherwise allocate and touch one for every page
  // cache it makes, and the ephemeral tables of ordinary statements make one each time.
  // Statement journals stay in memory up to kSQLiteStatementJournalSpill: a multi-row insert
  // (a night plan of a few hundred rows) keeps the prior image of every page it touches there,
  // and past SQLite's 64 KiB default each of those pages went to a temporary file first.
  static const bool configured = [] {
    bool cache = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
    bool spill =
        sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kSQLiteStatementJournalSpill) == SQLITE_OK;
    return cache && spill;
  }();
  (void)configured;
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(uri.c_str(), &db, flags, file ? SQLiteFileLayer() : nullptr);
  auto fail = [&]() -> Error {
    Error e = SQLiteError(db, rc);
    sqlite3_close_v2(db);
    return e;
  };
  if (rc != SQLITE_OK) throw fail();
  sqlite3_extended_result_codes(db, 1);
  std::vector<std::string> pragmas = {fmt::format("PRAGMA busy_timeout({})", kBusyTimeoutMs),
                                      "PRAGMA foreign_keys(1)"};
  if (file) {
    pragmas.emplace_back("PRAGMA journal_mode(WAL)");
    pragmas.emplace_back("PRAGMA synchronous(NORMAL)");
    pragmas.emplace_back(fmt::format("PRAGMA cache_size(-{})", kSQLiteCacheKiB));
  }
  for (const std::string& pragma : pragmas) {
    if (sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw fail();
  }
  auto conn = std::make_unique<SQLiteConn>(db);
  conn->InstallBusyHandler();
  return conn;
}

namespace {

sqlite3* HandleOf(Conn& conn) {
  auto* sqlite = dynamic_cast<SQLiteConn*>(&conn);
  if (sqlite == nullptr) throw Panic("store: an SQLite image of a connection that is not SQLite");
  return sqlite->handle();
}

}  // namespace

std::string SQLiteImage(Conn& conn) {
  sqlite3* db = HandleOf(conn);
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
  if (bytes == nullptr) throw SQLiteError(db, SQLITE_NOMEM);
  std::string image(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  sqlite3_free(bytes);
  // File format bytes 18 and 19: 2 marks a WAL database, which an in-memory database cannot
  // open; a WAL destination sets them again when the pages are copied in.
  if (image.size() >= 100) image[18] = image[19] = 1;
  return image;
}

void LoadSQLiteImage(Conn& conn, std::string_view image) {
  sqlite3* dest = HandleOf(conn);
  sqlite3* src = nullptr;
  int rc = sqlite3_open_v2(":memory:", &src, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
  if (rc != SQLITE_OK) {
    Error e = SQLiteError(src, rc);
    sqlite3_close_v2(src);
    throw e;
  }
  // Read-only and without a free on close, the source reads the caller's pages where they are:
  // copying megabytes first only costs page faults.
  auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(image.data()));
  rc = sqlite3_deserialize(src, "main", bytes, static_cast<sqlite3_int64>(image.size()),
                           static_cast<sqlite3_int64>(image.size()), SQLITE_DESERIALIZE_READONLY);
  if (rc != SQLITE_OK) {
    Error e = SQLiteError(src, rc);
    sqlite3_close_v2(src);
    throw e;
  }
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", src, "main");
  if (backup == nullptr) {
    Error e = SQLiteError(dest, SQLITE_ERROR);
    sqlite3_close_v2(src);
    throw e;
  }
  rc = sqlite3_backup_step(backup, -1);
  int finished = sqlite3_backup_finish(backup);
  sqlite3_close_v2(src);
  if (rc != SQLITE_DONE) throw SQLiteError(nullptr, rc);
  if (finished != SQLITE_OK) throw SQLiteError(dest, finished);
}

}  // namespace vorlo::store::internal
