// The yearly management fee of berth rights: fee tables with their rates, fee runs (one
// calculation of a year with one table) and their lines, one per right. The lines of an
// issued run are frozen by a guard trigger, and a marina has at most one issued run per year
// and table. Every function filters by the scope's marina first and runs inside the caller's
// transaction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct ManagementFeeTable {
  std::string id;
  std::string marina_id;
  int64_t year = 0;
  std::string name;
  std::string basis;  // "per_category", "per_m2_berth", "per_length_band"
  int64_t istat_bp = 0;
  std::string status;  // "draft", "active"
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ManagementFeeTable&) const = default;
};

struct ManagementFeeTableRow {
  std::string id;
  std::string marina_id;
  std::string table_id;
  std::string category_id;  // empty is NULL
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;  // excluded
  std::optional<int64_t> amount_cents;
  std::optional<int64_t> rate_cents_per_m2;
  int64_t sort = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ManagementFeeTableRow&) const = default;
};

struct ManagementFeeRun {
  std::string id;
  std::string marina_id;
  int64_t year = 0;
  std::string table_id;
  std::string status;  // "draft", "simulated", "issued", "discarded"
  JSON plan;
  JSON totals;
  Time simulated_at{};             // zero is NULL
  Time issued_at{};                // zero is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ManagementFeeRun&) const = default;
};

struct ManagementFeeLine {
  std::string id;
  std::string marina_id;
  std::string run_id;
  std::string right_id;
  std::string berth_id;
  std::string category;
  int64_t base_cents = 0;
  int64_t days = 0;
  int64_t amount_cents = 0;
  std::optional<int64_t> previous_cents;
  JSON holders;  // [{customer_id, share_millis, amount_cents}]
  bool excluded = false;
  std::string exclusion_reason;  // empty is NULL
  Time created_at{};
  Time updated_at{};

  bool operator==(const ManagementFeeLine&) const = default;
};

// Inserts the table, then its rows.
void InsertFeeTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    ManagementFeeTable& table, std::vector<ManagementFeeTableRow> rows);
// Replaces the table's rows in one statement (an empty list leaves none); errors unchanged.
void ReplaceFeeTableRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view table_id, std::vector<ManagementFeeTableRow> rows);
ManagementFeeTable GetFeeTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
// Writes name, istat_bp, status and updated_at at version `expected`.
void UpdateFeeTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    ManagementFeeTable& table, int64_t expected);
// kErrConflict for a table that any run used; kErrVersionMismatch or kErrNotFound otherwise.
void DeleteFeeTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, std::string_view id);
// The tables of `year` (0: every year), latest year first, then name, id.
std::vector<ManagementFeeTable> ListFeeTables(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, int64_t year);
std::map<std::string, std::vector<ManagementFeeTableRow>> RowsOfFeeTables(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& table_ids);

void InsertFeeRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  ManagementFeeRun& run);
ManagementFeeRun GetFeeRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
ManagementFeeRun LockFeeRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id);
// Writes status, totals, simulated_at, issued_at and updated_at at version `expected`; a
// second issued run of the year and table is kErrConflict.
void UpdateFeeRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  ManagementFeeRun& run, int64_t expected);
// The runs of `year` (0: every year), latest year first, newest run first.
std::vector<ManagementFeeRun> ListFeeRuns(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t year);
// The run of `year` issued last, whatever its table; kErrNotFound when none.
ManagementFeeRun LatestIssuedFeeRun(const Context& ctx, Runner& runner,
                                    const MarinaScope& scope, int64_t year);
// Replaces the run's lines, 500 per insert; kErrImmutable when the run is issued. A right
// listed twice fails the lines' unique index with the database's own error.
void ReplaceFeeLines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view run_id, std::vector<ManagementFeeLine> lines);
std::vector<ManagementFeeLine> FeeLinesOfRun(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, std::string_view run_id);
Page<ManagementFeeLine> PageFeeLines(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, int64_t limit,
                                     std::string_view run_id, std::string_view cursor);
ManagementFeeLine GetFeeLine(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);

// The failure of one of the rights guards (frozen thousandths entries, fee lines or
// common-charge allocations) becomes kErrImmutable itself, without the database's text;
// any other error comes back unchanged.
Error MapRightsImmutable(const Error& err);

}  // namespace vorlo::store
