// Import runs: the CSV imports of the import framework, each with its column mapping, report
// and status, and for an applied run the records it created, kept so that the run can be
// undone. DeleteRow is the generic delete the undo handlers use for those records.
//
// Every statement filters by the scope's marina first; functions open no transaction of their
// own. Conditional changes report a lost race as false, not as an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct ImportRun {
  std::string id;
  std::string marina_id;
  std::string entity;  // "customers_vessels", "contracts", "rights" or "deadlines"
  std::string status;  // "dry_run", "applied", "undone" or "failed"
  JSON mapping;        // the column mapping, reusable by a later run; empty is stored as {}
  JSON report;         // row numbers and codes only, no personal data; empty is stored as {}
  std::string file_sha256;
  int64_t row_count = 0;  // 0 to 5000
  Time applied_at{};      // zero is NULL
  Time undone_at{};       // zero is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

struct ImportRunItem {
  std::string id;
  std::string marina_id;
  std::string run_id;
  std::string entity_type;  // the kind of record created ("customer", "vessel", ...)
  std::string entity_id;    // the created record's id
  Time created_at{};
};

// Inserts the run as filled.
void InsertImportRun(const Context& ctx, Runner& runner, const ImportRun& run);

// The run `id` of the scope's marina; a malformed or unknown id throws kErrNotFound.
ImportRun GetImportRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id);

// The scope's runs, newest first, of `entity` when it is not empty; `limit` clamped to 1..200
// (default 50), continuing after `cursor` (kErrInvalidCursor when malformed, before any query).
Page<ImportRun> ListImportRuns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view entity, std::string_view cursor, int64_t limit);

// Marks the applied run `id` undone, raising its version; when `expected_version` > 0 only a
// run still at that version. False, with nothing changed, for a run that is not applied (a dry
// run, already undone), a version that moved on, or a missing run.
bool MarkImportUndone(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t expected_version, std::string_view id, Time now);

// Inserts the items in one statement; no items, no statement.
void InsertImportRunItems(const Context& ctx, Runner& runner,
                          const std::vector<ImportRunItem>& items);

// The items of run `run_id` in the scope's marina, oldest first.
std::vector<ImportRunItem> ImportRunItems(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view run_id);

// Deletes row `id` of `table` in the scope's marina; when `expected_version` > 0 only a row
// still at that version (undo passes 1: only records unchanged since the import go). Returns
// whether a row went. `table` must be a fixed name of the calling code (customers, vessels,
// deadlines), never text from a request or a file: anything but a plain lower-case identifier
// is a Panic. Foreign-key violations (rows still referring to the record) pass unchanged.
bool DeleteRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
               int64_t expected_version, std::string_view table, std::string_view id);

}  // namespace vorlo::store
