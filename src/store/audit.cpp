/*
 * Writes entries to audit_log and reads them back for one marina, a page at a time. Both inserts
 * and the listing rely on one shared column list. The listing adds a condition for each filter
 * that is set, walks the ids downwards from the cursor and hands the rows to PageOf.
 */
#include "store/audit.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanEntry reads positions 0 to 11 by it, and both inserts list their
// values in it. Move a column here and all three must follow.
constexpr std::string_view kAuditColumns[] = {
    "id",          "organization_id", "marina_id", "actor_type", "actor_id", "action",
    "entity_type", "entity_id",       "diff",      "request_id", "ip",       "created_at"};

AuditEntry ScanEntry(const Row& row) {
  AuditEntry e;
  e.id = row.Text(0);
  e.organization_id = row.Text(1);
  e.marina_id = row.Text(2);
  e.actor_type = row.Text(3);
  e.actor_id = row.Text(4);
  e.action = row.Text(5);
  e.entity_type = row.Text(6);
  e.entity_id = row.Text(7);
  e.diff = row.JsonAt(8);
  e.request_id = row.Text(9);
  e.ip = row.Text(10);
  e.created_at = row.TimeAt(11);
  return e;
}

}  // namespace

void InsertAudit(const Context& ctx, Runner& runner, const AuditEntry& e) {
  runner.Exec(ctx, Insert("audit_log", kAuditColumns,
                          {e.id, Value::OrNull(e.organization_id), Value::OrNull(e.marina_id),
                           e.actor_type, Value::OrNull(e.actor_id), e.action, e.entity_type,
                           Value::OrNull(e.entity_id), e.diff, e.request_id, e.ip,
                           e.created_at}));
}

// The values are gathered in a vector because elements of a braced list are const and would be
// copied, not moved. The caller should not read the entry's texts afterwards.
void InsertAudit(const Context& ctx, Runner& runner, AuditEntry&& e) {
  std::vector<Value> values;
  values.reserve(std::size(kAuditColumns));
  values.emplace_back(std::move(e.id));
  values.push_back(Value::TakeOrNull(e.organization_id));
  values.push_back(Value::TakeOrNull(e.marina_id));
  values.emplace_back(std::move(e.actor_type));
  values.push_back(Value::TakeOrNull(e.actor_id));
  values.emplace_back(std::move(e.action));
  values.emplace_back(std::move(e.entity_type));
  values.push_back(Value::TakeOrNull(e.entity_id));
  values.emplace_back(e.diff);
  values.emplace_back(std::move(e.request_id));
  values.emplace_back(std::move(e.ip));
  values.emplace_back(e.created_at);
  runner.Exec(ctx, Insert("audit_log", kAuditColumns, std::move(values)));
}

Page<AuditEntry> ListAudit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           const AuditFilter& filter, std::string_view cursor, int64_t limit) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kAuditColumns, "audit_log");
  // This condition is unconditional, and a NULL marina_id never equals a value, so entries without
  // a marina drop out here.
  s.Where("marina_id = ?", {scope.ID()});
  if (!filter.entity_type.empty()) s.Where("entity_type = ?", {filter.entity_type});
  if (!filter.entity_id.empty()) s.Where("entity_id = ?", {filter.entity_id});
  if (!filter.actor_id.empty()) s.Where("actor_id = ?", {filter.actor_id});
  if (!IsZero(filter.from)) s.Where("created_at >= ?", {filter.from});
  if (!IsZero(filter.to)) s.Where("created_at < ?", {filter.to});
  // Strictly less, so the last entry of the previous page is not repeated.
  if (!after.empty()) s.Where("id < ?", {after});
  // One row beyond the page is fetched, 51 for a limit of 50, so that PageOf can tell whether more
  // follow.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  std::vector<AuditEntry> entries;
  runner.QueryEach(ctx, s, [&](const Row& row) { entries.push_back(ScanEntry(row)); });
  return PageOf(std::move(entries), n, &AuditEntry::id);
}

}  // namespace vorlo::store
