/*
 * Keeps at most one row per marina and walk and treats the position as plain text that it neither
 * parses nor compares. A missing row and an empty position mean the same, so clearing deletes the
 * row.
 */
#include "store/walk_positions.h"

#include "store/identity_sql.h"

namespace vorlo::store {

std::string WalkPosition(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view walk) {
  std::optional<Row> row =
      runner.QueryRow(ctx, "SELECT position FROM walk_positions WHERE marina_id = ? AND walk = ?",
                      {scope.ID(), std::string(walk)});
  return row ? row->Text(0) : std::string();
}

void SetWalkPosition(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view walk, std::string_view position, Time now) {
  if (position.empty()) {
    runner.Exec(ctx, "DELETE FROM walk_positions WHERE marina_id = ? AND walk = ?",
                {scope.ID(), std::string(walk)});
    return;
  }
  // One statement covers the first write and later ones; the conflict target needs a unique key on
  // marina and walk.
  runner.Exec(ctx,
              "INSERT INTO walk_positions (marina_id, walk, position, updated_at) "
              "VALUES (?, ?, ?, ?) ON CONFLICT (marina_id, walk) DO UPDATE SET "
              "position = excluded.position, updated_at = excluded.updated_at",
              {scope.ID(), std::string(walk), std::string(position), now});
}

}  // namespace vorlo::store
