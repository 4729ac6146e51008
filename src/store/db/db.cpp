#include "store/db/db.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "store/db/conn.h"
#include "store/db/sql.h"
#include "store/db/types.h"
#include "store/db/write_queue.h"

namespace vorlo::store {
namespace {

struct CommitHooks {
  std::vector<std::function<void()>> fns;
  bool closed = false;  // the attempt has ended; later registrations run at once
};

// Private to the database core: only RunInTx puts a hook list into a context.
inline constexpr ContextKey<std::shared_ptr<CommitHooks>> kCommitHooksKey{"commit_hooks"};

constexpr int kAttempts = 4;
constexpr int kPingAttempts = 5;

// Characters of the random base-32 alphabet, lower-cased, from the kernel's random source.
std::string RandomName(size_t n) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string bytes(n, '\0');
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw Error(fmt::format("store: random source: {}", std::strerror(errno)));
    }
    got += static_cast<size_t>(r);
  }
  for (char& c : bytes) c = kAlphabet[static_cast<unsigned char>(c) & 31];
  return bytes;
}

// Creates the directories of `dir` that are missing, each with mode 0700.
void MakeDirs(const std::string& dir) {
  if (dir.empty()) return;
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      throw Error(fmt::format("mkdir {}: {}", part, std::strerror(errno)));
    }
  }
}

// "file:" + path with the characters that a URI would read as query, fragment or escape
// percent-encoded, so that any file name opens that file.
std::string FileURI(std::string_view path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      uri += c;
    }
  }
  return uri;
}

void RollbackQuietly(internal::Conn& conn) {
  try {
    conn.Exec(Context(), "ROLLBACK", {});
  } catch (...) {
    // A connection whose transaction state is unknown must not be reused.
    conn.MarkBroken();
  }
}

}  // namespace

struct DB::Impl {
  Kind kind = Kind::kSQLite;
  std::unique_ptr<WriteQueue> queue;  // SQLite only
  std::unique_ptr<internal::Pool> pool;
};

DB::DB(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DB::DB(DB&&) noexcept = default;
DB& DB::operator=(DB&&) noexcept = default;
DB::~DB() = default;

Kind DB::kind() const { return impl_->kind; }

DB DB::Open(const Context& ctx, std::string_view database_url, std::string_view sqlite_path,
            bool in_memory) {
  auto impl = std::make_unique<Impl>();
  if (!database_url.empty()) {
    impl->kind = Kind::kPostgres;
    std::string url(database_url);
    internal::PoolLimits limits{25, 10, std::chrono::minutes(5)};
    impl->pool = std::make_unique<internal::Pool>([url] { return internal::OpenPostgres(url); },
                                                  limits);
    std::optional<Error> last;
    for (int n = 1; n <= kPingAttempts; ++n) {
      try {
        impl->pool->Get(ctx)->Exec(ctx, "SELECT 1", {});
        last.reset();
        break;
      } catch (const Error& e) {
        last = e;
      }
      if (!ctx.SleepFor(std::chrono::milliseconds(200 * n))) {
        last = *ctx.Err();
        break;
      }
    }
    if (last) throw errors::Wrap("store: connect to postgres", *last);
    return DB(std::move(impl));
  }

  std::string uri;
  bool file = !in_memory;
  if (in_memory) {
    // Under the memdb file system every connection of the process that opens this name sees
    // the same database; the random name keeps two handles apart.
    uri = "file:/vorlo-" + RandomName(16) + "?vfs=memdb";
  } else {
    if (sqlite_path.empty()) throw Error("store: no database configured");
    std::string path(sqlite_path);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      try {
        MakeDirs(path.substr(0, slash));
      } catch (const Error& e) {
        throw errors::Wrap("store: create data dir", e);
      }
    }
    uri = FileURI(path);
  }
  impl->kind = Kind::kSQLite;
  impl->queue = std::make_unique<WriteQueue>();
  // All connections are kept: an in-memory database lives only while one is open.
  internal::PoolLimits limits{8, 8, std::nullopt};
  impl->pool = std::make_unique<internal::Pool>(
      [uri, file] { return internal::OpenSQLite(uri, file); }, limits);
  try {
    impl->pool->Get(ctx)->Exec(ctx, "SELECT 1", {});
  } catch (const Error& e) {
    throw errors::Wrap("store: open sqlite", e);
  }
  return DB(std::move(impl));
}

namespace {

// A runner over one connection outside a transaction (WithConn).
class ConnRunner final : public Runner {
 public:
  ConnRunner(internal::Conn& conn, Kind kind, WriteQueue* queue)
      : conn_(conn), kind_(kind), queue_(queue) {}
  Kind kind() const override { return kind_; }

 protected:
  ExecResult DoExec(const Context& ctx, std::string_view sql,
                    std::span<const Value> args) override {
    return WithBound(kind_, sql, args, [&](std::string_view q, std::span<const Value> a) {
      WriteQueue::Ticket ticket;
      if (queue_ != nullptr) ticket = queue_->Acquire(ctx);
      return conn_.Exec(ctx, q, a);
    });
  }
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
               const RowFunc& fn) override {
    WithBound(kind_, sql, args, [&](std::string_view q, std::span<const Value> a) {
      WriteQueue::Ticket ticket;
      if (queue_ != nullptr && HasReturning(q)) ticket = queue_->Acquire(ctx);
      conn_.Query(ctx, q, a, fn);
    });
  }

 private:
  internal::Conn& conn_;
  Kind kind_;
  WriteQueue* queue_;
};

}  // namespace

ExecResult DB::DoExec(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  return WithBound(impl_->kind, sql, args, [&](std::string_view q, std::span<const Value> a) {
    WriteQueue::Ticket ticket;
    // Every bare statement on the handle counts as a write. The ticket comes before the
    // connection so that queued writers do not hold connections that readers need.
    if (impl_->queue) ticket = impl_->queue->Acquire(ctx);
    auto lease = impl_->pool->Get(ctx);
    return lease->Exec(ctx, q, a);
  });
}

void DB::DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
                 const RowFunc& fn) {
  WithBound(impl_->kind, sql, args, [&](std::string_view q, std::span<const Value> a) {
    WriteQueue::Ticket ticket;
    if (impl_->queue && HasReturning(q)) ticket = impl_->queue->Acquire(ctx);
    auto lease = impl_->pool->Get(ctx);
    lease->Query(ctx, q, a, fn);
  });
}

std::string DB::SQLiteImage(const Context& ctx) {
  if (impl_->kind != Kind::kSQLite) throw Panic("store: an SQLite image of a PostgreSQL database");
  auto lease = impl_->pool->Get(ctx);
  return internal::SQLiteImage(*lease);
}

void DB::LoadSQLiteImage(const Context& ctx, std::string_view image) {
  if (impl_->kind != Kind::kSQLite) throw Panic("store: an SQLite image into a PostgreSQL database");
  WriteQueue::Ticket ticket = impl_->queue->Acquire(ctx);
  auto lease = impl_->pool->Get(ctx);
  internal::LoadSQLiteImage(*lease, image);
}

void DB::WithConnImpl(const Context& ctx, const std::function<void(Runner&)>& fn) {
  auto lease = impl_->pool->Get(ctx);
  ConnRunner runner(*lease, impl_->kind, impl_->queue.get());
  fn(runner);
}

ExecResult Tx::DoExec(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  return WithBound(kind_, sql, args, [&](std::string_view q, std::span<const Value> a) {
    return conn_.Exec(ctx, q, a);
  });
}

void Tx::DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
                 const RowFunc& fn) {
  WithBound(kind_, sql, args,
            [&](std::string_view q, std::span<const Value> a) { conn_.Query(ctx, q, a, fn); });
}

void DB::RunOnce(const Context& ctx, const TxFunc& fn, bool read_only) {
  const bool sqlite = impl_->kind == Kind::kSQLite;
  WriteQueue::Ticket ticket;
  if (sqlite && !read_only) ticket = impl_->queue->Acquire(ctx);
  std::optional<internal::Pool::Lease> lease(impl_->pool->Get(ctx));
  const char* begin = "BEGIN";
  if (sqlite) {
    if (read_only) {
      // SQLite has no read-only transaction; the connection's query-only mode makes writes
      // fail instead of racing the queued writers for the lock without a ticket.
      (*lease)->SetQueryOnly(true);
    } else {
      begin = "BEGIN IMMEDIATE";
    }
  } else if (read_only) {
    begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
  }
  struct QueryOnlyReset {
    // A constructor, not an aggregate: optional::emplace needs one with clang's libstdc++ use.
    QueryOnlyReset(internal::Conn& c, bool a) : conn(c), active(a) {}
    internal::Conn& conn;
    bool active;
    ~QueryOnlyReset() {
      if (!active) return;
      conn.SetQueryOnly(false);
    }
  };
  std::optional<QueryOnlyReset> reset;
  if (sqlite && read_only) reset.emplace(**lease, true);
  try {
    (**lease).Exec(ctx, begin, {});
  } catch (const Error&) {
    // A pooled connection whose session the server ended a moment ago can pass the pool's
    // check and fail at BEGIN; nothing has happened yet, so the transaction starts once more
    // on a new connection (the idle ones most likely ended with it).
    if (sqlite || !lease->reused() || (**lease).Healthy()) throw;
    lease.reset();
    impl_->pool->DropIdle();
    lease.emplace(impl_->pool->Get(ctx));
    (**lease).Exec(ctx, begin, {});
  }
  internal::Conn& conn = **lease;
  Tx tx(conn, impl_->kind, read_only);
  try {
    fn(ctx, tx);
  } catch (...) {
    RollbackQuietly(conn);
    throw;
  }
  try {
    // The commit's own answer is the result: a commit that succeeded returns normally even
    // when the context ended while it ran (the connection reports the server's answer).
    conn.Exec(ctx, "COMMIT", {});
  } catch (...) {
    // A failed COMMIT can leave the transaction open (SQLite busy, a context that ended
    // before it went out).
    RollbackQuietly(conn);
    throw;
  }
}

void DB::RunInTxImpl(const Context& ctx, const TxFunc& fn) {
  for (int attempt = 1;; ++attempt) {
    auto hooks = std::make_shared<CommitHooks>();
    Context tx_ctx = ctx.WithValue(kCommitHooksKey, hooks);
    try {
      RunOnce(tx_ctx, fn, false);
    } catch (const Error& e) {
      hooks->closed = true;
      if (!IsSerializationFailure(e) || attempt == kAttempts || ctx.Done()) throw;
      // The wait's end by cancellation still reports the transaction's own error.
      if (!ctx.SleepFor(std::chrono::milliseconds(10 * attempt * attempt))) throw;
      continue;
    } catch (...) {
      hooks->closed = true;
      throw;
    }
    hooks->closed = true;
    std::vector<std::function<void()>> fns = std::move(hooks->fns);
    for (auto& hook : fns) hook();
    return;
  }
}

void DB::ReadTxImpl(const Context& ctx, const TxFunc& fn) { RunOnce(ctx, fn, true); }

void AfterCommit(const Context& ctx, std::function<void()> fn) {
  const std::shared_ptr<CommitHooks>* hooks = ctx.Value(kCommitHooksKey);
  if (hooks == nullptr || (*hooks)->closed) {
    fn();
    return;
  }
  (*hooks)->fns.push_back(std::move(fn));
}

void LockOrganization(const Context& ctx, Runner& runner, std::string_view org_id) {
  if (!IsPostgres(runner)) return;
  if (!ValidID(org_id)) throw Error(kErrNotFound);
  auto row = runner.QueryRow(ctx, "SELECT id FROM organizations WHERE id = ? FOR UPDATE",
                             {std::string(org_id)});
  if (!row) throw Error(kErrNotFound);
}

}  // namespace vorlo::store
