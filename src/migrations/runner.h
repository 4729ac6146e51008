// The schema migrations: numbered SQL files per dialect, compiled into the executable, and the
// runner that applies them, reports their state and rolls them back.
//
// File layout: "postgres/NNNNN_name.sql" and "sqlite/NNNNN_name.sql", the same names in both
// dialects; the version is the five-digit prefix. A file has two sections, each opened by an
// annotation line:
//
//   -- +vorlo Up
//   CREATE TABLE ...;
//   -- +vorlo StatementBegin
//   CREATE TRIGGER ... BEGIN ...; ...; END;
//   -- +vorlo StatementEnd
//   -- +vorlo Down
//   DROP TABLE ...;
//
// Statements are split at the semicolons outside literals and comments (and, on PostgreSQL,
// dollar-quoted bodies); a statement whose text holds other semicolons (an SQLite trigger
// body) is wrapped in StatementBegin/StatementEnd and runs as one.
//
// Bookkeeping: the table "vorlo_schema_migrations" (id, version_id, is_applied, tstamp) in the
// migrated database, created on first use. Each migration's section runs in one transaction
// together with the insertion (up) or removal (down) of its version row, so a failing migration
// leaves the schema at the last one that succeeded. On PostgreSQL the runner holds an advisory
// lock while it changes the schema, so two processes never migrate one database at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/embed.h"
#include "store/db/db.h"

namespace vorlo::migrations {

struct Status {
  int64_t version = 0;
  std::string name;        // the file's base name, "00016_online_booking.sql"
  bool applied = false;
  std::string applied_at;  // "2026-03-01T09:15:00Z"; empty when not applied
};

// The embedded files of `dialect` ("sqlite" or "postgres"), ordered by name, with paths
// relative to the dialect's directory. Any other dialect: "migrations: unknown dialect %q".
std::vector<EmbeddedFile> FS(std::string_view dialect);

// The highest version among the dialect's file names (no database needed).
int64_t Latest(std::string_view dialect);

// The version of a file name: up to five decimal digits followed by "_"; otherwise
// "migrations: bad file name %q".
int64_t VersionOf(std::string_view name);

// Applies, reports and rolls back the migrations of one dialect on one handle. Holds a
// reference to the handle, which must outlive it. Safe to use from one thread at a time.
class Runner {
 public:
  // Over the embedded files of `dialect`; errors of FS unchanged.
  Runner(store::DB& db, std::string_view dialect);
  // Over the given files (name and SQL); tests run the runner on fixture migrations.
  Runner(store::DB& db, std::string_view dialect, std::vector<EmbeddedFile> files);

  // Applies every pending migration in ascending order; returns the versions applied by this
  // call (empty when the schema was current). Failure: "migrations: up: <cause>".
  std::vector<int64_t> Up(const Context& ctx);
  // Applies pending migrations up to and including `version`.
  // Failure: "migrations: up to <version>: <cause>".
  void UpTo(const Context& ctx, int64_t version);
  // Rolls back every applied migration, newest first, leaving version 0.
  // Failure: "migrations: down: <cause>".
  void Reset(const Context& ctx);
  // One entry per file, ascending. Failure: "migrations: status: <cause>".
  std::vector<migrations::Status> Status(const Context& ctx);
  // True when nothing is pending and the database's version is the highest file version (a
  // database ahead of the files is not aligned). Failure: "migrations: <cause>".
  bool Aligned(const Context& ctx);
  // The highest applied version; 0 for a database never migrated.
  // Failure: "migrations: <cause>".
  int64_t Version(const Context& ctx);

 private:
  struct File {
    int64_t version;
    std::string name;
    std::string_view sql;
  };
  struct Applied {
    int64_t version;
    std::string tstamp;
  };

  bool HasTable(const Context& ctx);
  void EnsureTable(const Context& ctx);
  std::vector<Applied> ReadApplied(const Context& ctx);
  // Runs fn while holding the schema lock (PostgreSQL), after creating the version table.
  void Locked(const Context& ctx, const std::function<void()>& fn);
  bool Apply(const Context& ctx, const File& file);
  void Revert(const Context& ctx, const File& file);
  void UpUntil(const Context& ctx, int64_t last, std::vector<int64_t>* applied);
  // SQLite: true when the database holds no table, index or trigger at all.
  bool IsEmpty(const Context& ctx);

  store::DB& db_;
  store::Kind kind_;
  std::vector<File> files_;  // ascending by version
  bool embedded_ = false;    // over the files compiled into the executable
};

// The pages of an SQLite database that the embedded files migrated, built with the executable
// (empty in the program that builds them). A runner over the embedded files gives an empty
// SQLite database a copy of them instead of running the files one by one: that costs about a
// hundred milliseconds, as SQLite reads its whole schema again after every ALTER TABLE.
std::string_view BuiltSchema();

// Creates the SQLite database file `path` holding the built schema, fully migrated and in the
// log (WAL) format the store's connections use, when nothing is there yet: no file of that name
// and no log beside it. Faster than loading the pages into an opened database, which writes
// them to the log and copies them again at the next checkpoint. The file appears whole or not
// at all: the pages go to a new file beside it, are synced, and then take the name only while
// it is still free, so an existing database (even an empty one, even one another process
// creates meanwhile) is never touched. Creates the missing directories of `path` (mode 0700).
// Returns false, changing nothing, when the name or its log is taken, when the file system
// cannot link files, or in a program without a built schema. The version rows carry the time
// of the build until DateBuiltSchema dates them. Failure: "migrations: create <path>: <cause>".
bool CreateSQLiteFile(const std::string& path);

// Dates every version row of `db` now: a database made from the built schema was migrated when
// it was created, not when the executable was built. Failure: "migrations: <cause>".
void DateBuiltSchema(const Context& ctx, store::DB& db);

// The runner over the handle's own dialect (the handle's Migrator).
Runner Migrator(store::DB& db);
// Applies every pending migration of the handle's dialect (the handle's Migrate).
void Migrate(const Context& ctx, store::DB& db);

}  // namespace vorlo::migrations
