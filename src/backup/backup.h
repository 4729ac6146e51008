// Backup archives of the whole database and the stored files, and restoring them.
//
// An archive ("vorlo-backup/1") is a gzip-compressed tar archive: first "manifest.json", then
// one JSON-lines file per table ("tables/<name>.jsonl", one object per row with its columns
// in byte order of their names), then the stored files ("files/<path>") exactly as the file
// store keeps them, still encrypted: backup and restore neither decrypt nor re-encrypt
// anything. The manifest carries every entry's SHA-256, so a restore checks the whole archive
// before it touches the database or the files.
//
//   store::DB db = store::DB::Open(ctx, url, path, false);
//   backup::Manifest m = backup::Backup(ctx, db, out, "v1.0.0", data_dir + "/files", clock);
//   ...
//   backup::Restore(ctx, db, in, /*force=*/false, data_dir + "/files");
//
// Both run on the caller's thread; a server may use the same database meanwhile.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "clock/clock.h"
#include "store/backup/backup.h"
#include "store/db/db.h"

namespace vorlo::backup {

inline constexpr std::string_view kFormat = "vorlo-backup/1";

// Every "backup: archive is corrupt: <detail>" error is this sentinel.
inline constexpr Sentinel kErrCorrupt{"backup: archive is corrupt"};
inline constexpr Sentinel kErrNotBackup{"backup: not a Vorlo backup"};
inline constexpr Sentinel kErrSchemaVersion{"backup: schema version differs from the database"};
inline constexpr Sentinel kErrNotEmpty{
    "backup: the database is not empty (use --force to wipe it)"};
inline constexpr Sentinel kErrNoFilesDir{
    "backup: the archive contains files but no files directory was given"};

struct Table {
  std::string name;
  std::string file;  // "tables/<name>.jsonl"
  int64_t rows = 0;
  std::string sha256;
  std::vector<store::Column> columns;  // at backup time; informational
};

struct File {
  std::string path;  // "files/<path below the stored-files directory>"
  int64_t size = 0;
  std::string sha256;
};

struct Manifest {
  std::string format;
  std::string vorlo_version;
  int64_t schema_version = 0;
  std::string dialect;        // "sqlite" or "postgres"
  vorlo::Time created_at{};   // whole seconds, UTC
  int created_at_offset = 0;  // the offset east of UTC, in seconds, the archive wrote it with
  std::vector<Table> tables;
  std::vector<File> files;

  // The rows of the first table named `table`, or 0.
  int64_t Rows(std::string_view table) const;
  // The sum of all tables' rows.
  int64_t TotalRows() const;
  // The creation time as "2006-01-02 15:04:05Z07:00" ("Z" for UTC).
  std::string CreatedAtText() const;
};

// Writes an archive of `db` and of the stored files beneath `files_dir` (empty or missing: no
// files) to `out`, which the caller owns (and removes after a failure). The tables are read in
// one read-only transaction, a consistent snapshot; the stored files are listed afterwards,
// and one that changes before it is archived fails the backup rather than writing an archive
// whose checksum cannot match. `created_at` comes from `clock`.
//
// Errors: "backup: <table>: <cause>" for a table dump, "backup: files: <cause>" for the stored
// files, the migration runner's and the database's errors unchanged.
Manifest Backup(const Context& ctx, store::DB& db, std::ostream& out, std::string_view version,
                const std::string& files_dir, const clock::Clock& clock);

// Backup into a new file at `path`. The archive is written under a temporary name in the same
// directory, synced, and only then moved to `path`, never replacing a file there: a backup
// that fails or is killed part-way leaves nothing under `path`, and a partial file that a
// killed run left behind is removed by the next backup to the same name. An existing `path` is
// refused before any work ("open <path>: File exists").
Manifest BackupToFile(const Context& ctx, store::DB& db, const std::string& path,
                      std::string_view version, const std::string& files_dir,
                      const clock::Clock& clock);

// Reads an archive from `in` into `db` and the stored-files directory. The whole archive is
// extracted and checked against its manifest first; then, still before anything is changed,
// the schema version (against this executable's migrations when `force` wipes the database,
// else against the database) and, without `force`, that the database is empty. All tables load
// in one transaction; the stored files are written after its commit, replacing files of the
// same name.
//
// Errors: kErrNotBackup, kErrCorrupt with a detail, kErrNoFilesDir, kErrSchemaVersion
// ("...: archive N, database M"), kErrNotEmpty, "backup: restore <table>: <cause>",
// "backup: restore <table>.<column>: <cause>", "backup: restore file: <cause>"; the migration
// runner's, the database's and the file system's errors unchanged.
Manifest Restore(const Context& ctx, store::DB& db, std::istream& in, bool force,
                 const std::string& files_dir);

}  // namespace vorlo::backup
