/*
 * Splits annotated SQL files into statements and applies or reverts them, with a version table
 * that says which files have run. Up, UpTo and Reset normally go through Locked, read the applied
 * versions, and then give each file its own transaction, which looks at the version row again
 * because the list may be stale by then. Status, Version and Aligned only read. An empty SQLite
 * database under a runner over the embedded files can skip all this and take prebuilt pages.
 * Errors name the file first and get the operation's prefix around that.
 */
#include "migrations/runner.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/quote.h"
#include "store/db/sql.h"
#include "store/db/value.h"

namespace vorlo::embedded {
// FS relies on paths that begin with the dialect's name and a slash; it passes over files with
// another prefix.
std::span<const EmbeddedFile> migration_files();
}  // namespace vorlo::embedded

namespace vorlo::migrations {
namespace {

constexpr std::string_view kTable = "vorlo_schema_migrations";
constexpr std::string_view kDateSQL =
    "UPDATE vorlo_schema_migrations SET tstamp = CURRENT_TIMESTAMP";
constexpr std::string_view kAnnotation = "-- +vorlo ";
// The session-level advisory lock of schema changes: a key ("vorlomig") hashed with the
// schema's name, so that migrations of different schemas of one database (the tests' throw-away
// schemas) do not wait for each other.
constexpr int64_t kLockKey = 0x766f726c6f6d6967;
// The schema's name is the text of the hash and the key its seed, so lock and unlock must run
// under the same current schema to reach the same lock.
constexpr std::string_view kLockSQL =
    "SELECT pg_advisory_lock(hashtextextended(current_schema(), ?))";
constexpr std::string_view kUnlockSQL =
    "SELECT pg_advisory_unlock(hashtextextended(current_schema(), ?))";

// Statements in file order. Text before the first Up or Down line ends up in neither list.
struct Sections {
  std::vector<std::string> up;
  std::vector<std::string> down;
};

// Newlines stay: lines are already cut at them, and the StatementEnd branch strips them from a
// block itself. Dropping the carriage return lets annotations match in files with CRLF line ends.
std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Walks the text line by line. Annotations choose the section or open and close a block; other
// lines gather in `pending`, or in `block` while one is open. A section that is opened twice
// continues its list.
Sections Parse(store::Kind kind, const std::string& name, std::string_view sql) {
  Sections out;
  std::vector<std::string>* section = nullptr;
  std::string pending;  // plain text of the current section, split at semicolons
  std::string block;    // the text of an open StatementBegin block
  bool in_block = false;
  bool seen_up = false;
  // Splitting waits until the section or the kind of text changes, because a statement may span
  // lines. With no section open yet the text is dropped, so a file may begin with comments.
  auto flush = [&] {
    if (section != nullptr) {
      for (std::string& s : store::SplitStatements(kind, pending)) section->push_back(std::move(s));
    }
    pending.clear();
  };
  size_t pos = 0;
  while (pos < sql.size()) {
    size_t end = sql.find('\n', pos);
    // A last line without a newline still counts; pos then passes the size and ends the loop.
    if (end == std::string_view::npos) end = sql.size();
    std::string_view line = sql.substr(pos, end - pos);
    pos = end + 1;
    std::string_view trimmed = Trim(line);
    if (trimmed.starts_with(kAnnotation)) {
      std::string_view what = Trim(trimmed.substr(kAnnotation.size()));
      if (what == "Up" || what == "Down") {
        if (in_block) throw Error(fmt::format("{}: section starts inside a statement block", Quote(name)));
        flush();
        if (what == "Up") {
          seen_up = true;
          section = &out.up;
        } else {
          section = &out.down;
        }
      } else if (what == "StatementBegin") {
        // Plain statements gathered so far go in first; otherwise a trigger in the block would be
        // created before the table it names.
        flush();
        in_block = true;
        block.clear();
      } else if (what == "StatementEnd") {
        if (!in_block) throw Error(fmt::format("{}: StatementEnd without StatementBegin", Quote(name)));
        in_block = false;
        std::string_view stmt = Trim(block);
        // "END;\n" loses the newline, then the semicolon, and stays as "END". Trimming after each
        // step handles blanks between the two.
        while (!stmt.empty() && (stmt.back() == ';' || stmt.back() == '\n')) {
          stmt.remove_suffix(1);
          stmt = Trim(stmt);
        }
        // A trigger body ends in "END;": only the final semicolon goes.
        if (section != nullptr && !stmt.empty()) section->emplace_back(stmt);
      } else {
        throw Error(fmt::format("{}: unknown annotation {}", Quote(name), Quote(trimmed)));
      }
      continue;
    }
    std::string& target = in_block ? block : pending;
    target.append(line);
    target += '\n';
  }
  // Only StatementEnd stores a block, so one left open would lose its text silently.
  if (in_block) throw Error(fmt::format("{}: StatementBegin without StatementEnd", Quote(name)));
  flush();
  // An up section without statements is accepted; it is the annotation that must be there.
  if (!seen_up) throw Error(fmt::format("{}: no up section", Quote(name)));
  return out;
}

// "2026-03-01T09:15:00Z" from the stored time of the version row.
std::string FormatAppliedAt(const std::string& tstamp) {
  if (tstamp.empty()) return {};
  try {
    std::string text = store::FormatTime(store::ParseTime(tstamp));  // "YYYY-MM-DD HH:MM:SS.…"
    // Keeps "2026-03-01 09:15:00" and drops the fraction and offset; index 10 is the space that
    // becomes "T".
    text.resize(19);
    text[10] = 'T';
    return text + "Z";
  } catch (const Error&) {
    // A time that cannot be parsed is left empty, so one odd row does not fail the whole status.
    return {};
  }
}

store::Kind KindOf(std::string_view dialect) {
  if (dialect == "postgres") return store::Kind::kPostgres;
  if (dialect == "sqlite") return store::Kind::kSQLite;
  throw Error(fmt::format("migrations: unknown dialect {}", Quote(dialect)));
}

}  // namespace

std::vector<EmbeddedFile> FS(std::string_view dialect) {
  // Called only for its error: without it an unknown dialect would give an empty list.
  KindOf(dialect);
  std::string prefix = std::string(dialect) + "/";
  std::vector<EmbeddedFile> out;
  for (const EmbeddedFile& f : embedded::migration_files()) {
    if (f.path.starts_with(prefix)) out.push_back({f.path.substr(prefix.size()), f.data});
  }
  std::sort(out.begin(), out.end(),
            [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; });
  return out;
}

int64_t VersionOf(std::string_view name) {
  size_t digits = 0;
  // Reads up to six digits so that a sixth is seen and refused: "00027_x.sql" gives 27,
  // "000001_x.sql" throws. The limit of five also keeps the sum below far from overflow.
  while (digits < name.size() && digits < 6 && name[digits] >= '0' && name[digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 5 || digits >= name.size() || name[digits] != '_') {
    throw Error(fmt::format("migrations: bad file name {}", Quote(name)));
  }
  int64_t v = 0;
  for (size_t i = 0; i < digits; ++i) v = v * 10 + (name[i] - '0');
  return v;
}

int64_t Latest(std::string_view dialect) {
  int64_t latest = 0;
  for (const EmbeddedFile& f : FS(dialect)) {
    // Skipped before VersionOf, which would throw on names that are not migrations.
    if (f.path.find('/') != std::string_view::npos || !f.path.ends_with(".sql")) continue;
    latest = std::max(latest, VersionOf(f.path));
  }
  return latest;
}

Runner::Runner(store::DB& db, std::string_view dialect) : Runner(db, dialect, FS(dialect)) {
  // Lets Up use the prebuilt pages, which match the embedded files and no other set.
  embedded_ = true;
}

Runner::Runner(store::DB& db, std::string_view dialect, std::vector<EmbeddedFile> files)
    : db_(db), kind_(KindOf(dialect)) {
  for (const EmbeddedFile& f : files) {
    if (f.path.find('/') != std::string_view::npos || !f.path.ends_with(".sql")) continue;
    files_.push_back(File{VersionOf(f.path), std::string(f.path), f.data});
  }
  // By number, not by name: "7_x.sql" sorts after "00010_y.sql" as text but has to run before it.
  std::sort(files_.begin(), files_.end(),
            [](const File& a, const File& b) { return a.version < b.version; });
  // Equal versions are neighbours after the sort, so one pass finds them. Of "1_a.sql" and
  // "00001_b.sql" the second would find the first one's version row and never run.
  for (size_t i = 1; i < files_.size(); ++i) {
    if (files_[i].version == files_[i - 1].version) {
      throw Error(fmt::format("migrations: duplicate version {} ({} and {})", files_[i].version,
                              Quote(files_[i - 1].name), Quote(files_[i].name)));
    }
  }
}

// On PostgreSQL only the current schema counts, so the version table of another schema in the same
// database is not taken for this one.
bool Runner::HasTable(const Context& ctx) {
  const char* sql = kind_ == store::Kind::kPostgres
                        ? "SELECT 1 FROM pg_catalog.pg_tables "
                          "WHERE schemaname = current_schema() AND tablename = ?"
                        : "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?";
  return db_.QueryRow(ctx, sql, {kTable}).has_value();
}

void Runner::EnsureTable(const Context& ctx) {
  // Spares a database already in use the CREATE statement; IF NOT EXISTS covers a process that
  // makes the table after this check.
  if (HasTable(ctx)) return;
  std::string sql =
      kind_ == store::Kind::kPostgres
          ? fmt::format("CREATE TABLE IF NOT EXISTS {} (id SERIAL PRIMARY KEY, "
                        "version_id BIGINT NOT NULL, is_applied BOOLEAN NOT NULL, "
                        "tstamp TIMESTAMPTZ DEFAULT now())",
                        kTable)
          : fmt::format("CREATE TABLE IF NOT EXISTS {} (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "version_id INTEGER NOT NULL, is_applied INTEGER NOT NULL, "
                        "tstamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
                        kTable);
  db_.Exec(ctx, sql);
}

std::vector<Runner::Applied> Runner::ReadApplied(const Context& ctx) {
  std::vector<Applied> out;
  // No table means nothing was applied. Returning here lets the reading methods work on a new
  // database without creating anything in it.
  if (!HasTable(ctx)) return out;
  // The order matters to callers: Version and Aligned take the last row as the highest version,
  // and Reset walks the list backwards.
  auto rows = db_.Query(
      ctx,
      fmt::format("SELECT version_id, tstamp FROM {} WHERE is_applied = ? ORDER BY version_id",
                  kTable),
      {true});
  for (const store::Row& row : rows) out.push_back(Applied{row.Int(0), row.Text(1)});
  return out;
}

void Runner::Locked(const Context& ctx, const std::function<void()>& fn) {
  if (kind_ != store::Kind::kPostgres) {
    // SQLite: every migration runs in a write transaction (BEGIN IMMEDIATE) and checks its
    // version row inside it, which already keeps two processes from applying one twice.
    EnsureTable(ctx);
    fn();
    return;
  }
  // The lock belongs to the session that took it, so lock and unlock share `conn`. EnsureTable and
  // fn do their own work through db_.
  db_.WithConn(ctx, [&](store::Runner& conn) {
    conn.Exec(ctx, kLockSQL, {kLockKey});
    try {
      EnsureTable(ctx);
      fn();
    } catch (...) {
      try {
        // A fresh context, because ctx may be cancelled or past its deadline, perhaps the very
        // reason fn failed, and the unlock must still be sent.
        conn.Exec(Context(), kUnlockSQL, {kLockKey});
      } catch (...) {
        // The lock ends with the session; the pool drops a broken connection.
      }
      // Passes on the error of fn, even when the unlock failed as well.
      throw;
    }
    conn.Exec(Context(), kUnlockSQL, {kLockKey});
  });
}

bool Runner::Apply(const Context& ctx, const File& file) {
  // Parsed before the transaction opens, so a malformed file fails without touching the database.
  Sections sections = Parse(kind_, file.name, file.sql);
  return db_.RunInTx(ctx, [&](const Context& tctx, store::Tx& tx) {
    // Another process may have applied it since we looked.
    if (tx.QueryRow(tctx, fmt::format("SELECT 1 FROM {} WHERE version_id = ?", kTable),
                    {file.version})) {
      return false;
    }
    for (const std::string& stmt : sections.up) tx.Exec(tctx, stmt);
    tx.Exec(tctx, fmt::format("INSERT INTO {} (version_id, is_applied) VALUES (?, ?)", kTable),
            {file.version, true});
    return true;
  });
}

void Runner::Revert(const Context& ctx, const File& file) {
  Sections sections = Parse(kind_, file.name, file.sql);
  db_.RunInTx(ctx, [&](const Context& tctx, store::Tx& tx) {
    // No version row means there is nothing to undo: another process may have reverted the file
    // since the list was read.
    if (!tx.QueryRow(tctx, fmt::format("SELECT 1 FROM {} WHERE version_id = ?", kTable),
                     {file.version})) {
      return;
    }
    for (const std::string& stmt : sections.down) tx.Exec(tctx, stmt);
    tx.Exec(tctx, fmt::format("DELETE FROM {} WHERE version_id = ?", kTable), {file.version});
  });
}

// Gaps are filled too: with 1 and 3 applied, 2 still runs. The first failure ends the loop, and
// the files before it stay committed.
void Runner::UpUntil(const Context& ctx, int64_t last, std::vector<int64_t>* applied) {
  Locked(ctx, [&] {
    std::vector<Applied> done = ReadApplied(ctx);
    for (const File& file : files_) {
      if (file.version > last) break;
      bool is_done = std::any_of(done.begin(), done.end(),
                                 [&](const Applied& a) { return a.version == file.version; });
      if (is_done) continue;
      try {
        // Apply returns false when another process was first, so the list holds only what this
        // call did.
        if (Apply(ctx, file) && applied != nullptr) applied->push_back(file.version);
      } catch (const Error& e) {
        throw errors::Wrap(file.name, e);
      }
    }
  });
}

std::vector<int64_t> Runner::Up(const Context& ctx) {
  std::vector<int64_t> applied;
  try {
    // The pages stand for the complete set of files, hence the three conditions. UpTo does not
    // come this way, since it may have to stop earlier. Without prebuilt pages the files run as
    // usual.
    if (embedded_ && kind_ == store::Kind::kSQLite && IsEmpty(ctx)) {
      if (std::string_view built = BuiltSchema(); !built.empty()) {
        db_.LoadSQLiteImage(ctx, built);
        // The copied version rows carry the time their schema was built.
        db_.Exec(ctx, kDateSQL);
        for (const File& file : files_) applied.push_back(file.version);
        return applied;
      }
    }
    UpUntil(ctx, INT64_MAX, &applied);
  } catch (const Error& e) {
    throw errors::Wrap("migrations: up", e);
  }
  return applied;
}

bool Runner::IsEmpty(const Context& ctx) {
  // One row of any kind is enough. Reset deletes version rows but leaves their table, so a
  // database that was reset is not empty and runs the files one by one.
  return !db_.QueryRow(ctx, "SELECT 1 FROM sqlite_master LIMIT 1").has_value();
}

void Runner::UpTo(const Context& ctx, int64_t version) {
  try {
    UpUntil(ctx, version, nullptr);
  } catch (const Error& e) {
    throw errors::Wrap(fmt::format("migrations: up to {}", version), e);
  }
}

void Runner::Reset(const Context& ctx) {
  try {
    Locked(ctx, [&] {
      std::vector<Applied> done = ReadApplied(ctx);
      // Later files build on earlier ones, so they have to be undone first.
      for (auto it = done.rbegin(); it != done.rend(); ++it) {
        auto file = std::find_if(files_.begin(), files_.end(),
                                 [&](const File& f) { return f.version == it->version; });
        // Without its file a version cannot be undone. The reset stops here, and the newer
        // versions it already reverted stay reverted.
        if (file == files_.end()) {
          throw Error(fmt::format("no file for applied version {}", it->version));
        }
        try {
          Revert(ctx, *file);
        } catch (const Error& e) {
          throw errors::Wrap(file->name, e);
        }
      }
    });
  } catch (const Error& e) {
    throw errors::Wrap("migrations: down", e);
  }
}

std::vector<Status> Runner::Status(const Context& ctx) {
  std::vector<Applied> done;
  try {
    done = ReadApplied(ctx);
  } catch (const Error& e) {
    throw errors::Wrap("migrations: status", e);
  }
  // Qualified because inside Runner the plain name Status means this method.
  std::vector<migrations::Status> out;
  for (const File& file : files_) {
    migrations::Status s;
    s.version = file.version;
    s.name = file.name;
    // Goes by the files, so an applied version that has no file gets no entry.
    for (const Applied& a : done) {
      if (a.version == file.version) {
        s.applied = true;
        s.applied_at = FormatAppliedAt(a.tstamp);
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

int64_t Runner::Version(const Context& ctx) {
  try {
    std::vector<Applied> done = ReadApplied(ctx);
    return done.empty() ? 0 : done.back().version;
  } catch (const Error& e) {
    throw errors::Wrap("migrations", e);
  }
}

bool Runner::Aligned(const Context& ctx) {
  std::vector<Applied> done;
  try {
    done = ReadApplied(ctx);
  } catch (const Error& e) {
    throw errors::Wrap("migrations", e);
  }
  for (const File& file : files_) {
    bool is_done = std::any_of(done.begin(), done.end(),
                               [&](const Applied& a) { return a.version == file.version; });
    if (!is_done) return false;
  }
  // Every file is applied at this point. With files 1 and 2 and a database at 3 the two numbers
  // differ, which is how a database ahead of the files shows.
  int64_t version = done.empty() ? 0 : done.back().version;
  int64_t latest = files_.empty() ? 0 : files_.back().version;
  return version == latest;
}

void DateBuiltSchema(const Context& ctx, store::DB& db) {
  try {
    db.Exec(ctx, kDateSQL);
  } catch (const Error& e) {
    throw errors::Wrap("migrations", e);
  }
}

Runner Migrator(store::DB& db) {
  try {
    return Runner(db, store::KindName(db.kind()));
  } catch (const Error& e) {
    // Errors from the constructor may carry the prefix already; only the others get it, so it
    // never appears twice.
    if (std::string_view(e.what()).starts_with("migrations: ")) throw;
    throw errors::Wrap("migrations", e);
  }
}

void Migrate(const Context& ctx, store::DB& db) { Migrator(db).Up(ctx); }

}  // namespace vorlo::migrations
