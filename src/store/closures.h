// Closures and the move undo log. A closure takes the whole marina, a map, a structure, a
// berth group or one resource out of use over a range of days, both included; it is created
// and deleted, never changed. A move undo record keeps what a move, swap or layout change needs
// to be taken back until it expires, and is marked undone at most once. Every function filters
// by the scope's marina first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "closures".
struct Closure {
  std::string id;
  std::string marina_id;
  std::string scope_type;     // "marina", "map", "structure", "group", "resource"
  std::string scope_id;       // empty is NULL (the whole marina)
  std::string resource_type;  // empty is NULL; set exactly for scope "resource"
  calendar::Date from_date;
  calendar::Date to_date;  // included
  std::string reason;      // 1..200 characters
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

// A row of "move_undo_log".
struct MoveUndo {
  std::string id;
  std::string marina_id;
  std::string user_id;    // empty is NULL
  std::string operation;  // "move", "swap", "layout"
  JSON payload;
  Time expires_at{};
  Time undone_at{};  // zero is NULL
  Time created_at{};
  Time updated_at{};
};

// Inserts the closure as filled (marina from the scope; version 0 becomes 1).
void InsertClosure(const Context& ctx, Runner& runner, const MarinaScope& scope, Closure& c);
// kErrNotFound for a malformed id or none in the marina.
Closure GetClosure(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id);
// Deletes the closure when its version is `expected`. kErrNotFound for a malformed or unknown
// id (no statement for a malformed one), kErrVersionMismatch for another version.
void DeleteClosure(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id, int64_t expected);
// The closures overlapping first..last (a zero date leaves that side open), by from_date, id.
std::vector<Closure> ListClosures(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  calendar::Date first, calendar::Date last);
// Whether the target of a closure exists in the marina: a map, structure, group or (scope
// "resource") a resource of `resource_type`. "marina" and unknown types answer false.
bool ClosureScopeExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view scope_type, std::string_view scope_id,
                        std::string_view resource_type);
// Whether a berth, dynamic area or land resource with the id exists in the marina, active or
// not; false for another type or a malformed id, without a statement.
bool ResourceExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view resource_type, std::string_view resource_id);

// Inserts the record (marina from the scope, expiry in UTC).
void InsertMoveUndo(const Context& ctx, Runner& runner, const MarinaScope& scope, MoveUndo& u);
// kErrNotFound for a malformed id or none in the marina; expired and undone ones too.
MoveUndo GetMoveUndo(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// Sets undone_at once; kErrConflict when already undone or unknown.
void MarkMoveUndone(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view id, Time at);

}  // namespace vorlo::store
