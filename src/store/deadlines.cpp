#include "store/deadlines.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

constexpr std::string_view kDeadlineColumns[] = {
    "id",       "marina_id", "source_type", "source_id", "kind",    "customer_id", "vessel_id",
    "due_on",   "status",    "note",        "notified_at", "version", "created_at", "updated_at"};

constexpr std::string_view kDeadlineEditable[] = {"kind",   "customer_id", "vessel_id", "due_on",
                                                  "status", "note",        "updated_at"};

Deadline ScanDeadline(const Row& r) {
  Deadline d;
  d.id = r.Text(0);
  d.marina_id = r.Text(1);
  d.source_type = r.Text(2);
  d.source_id = r.Text(3);
  d.kind = r.Text(4);
  d.customer_id = r.Text(5);
  d.vessel_id = r.Text(6);
  d.due_on = r.DateAt(7);
  d.status = r.Text(8);
  d.note = r.Text(9);
  d.notified_at = r.JsonAt(10);
  d.version = r.Int(11);
  d.created_at = r.TimeAt(12);
  d.updated_at = r.TimeAt(13);
  return d;
}

}  // namespace

void InsertDeadline(const Context& ctx, Runner& runner, const Deadline& d) {
  internal::InsertUnique(
      ctx, runner,
      Insert("deadlines", kDeadlineColumns,
             {d.id, d.marina_id, d.source_type, d.source_id, d.kind, Value::OrNull(d.customer_id),
              Value::OrNull(d.vessel_id), d.due_on, d.status, d.note, d.notified_at, d.version,
              d.created_at, d.updated_at}));
}

Deadline GetDeadline(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kDeadlineColumns, "deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanDeadline);
}

std::vector<Deadline> DeadlinesOfSource(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view source_type,
                                        std::string_view source_id) {
  Statement s = Select(kDeadlineColumns, "deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("source_type = ?", {source_type});
  s.Where("source_id = ?", {source_id});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanDeadline);
}

void DeleteDeadlinesOfSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view source_type, std::string_view source_id,
                             std::string_view kept_kind) {
  Statement s = Delete("deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("source_type = ?", {source_type});
  s.Where("source_id = ?", {source_id});
  if (!kept_kind.empty()) s.Where("kind <> ?", {kept_kind});
  runner.Exec(ctx, s);
}

void DeleteDeadlinesOfCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view customer_id) {
  Statement s = Delete("deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("customer_id = ?", {customer_id});
  runner.Exec(ctx, s);
}

void UpdateDeadline(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected_version, Deadline& d) {
  if (!ValidID(d.id)) throw Error(kErrNotFound);
  Statement s = Update("deadlines", kDeadlineEditable,
                       {d.kind, Value::OrNull(d.customer_id), Value::OrNull(d.vessel_id), d.due_on,
                        d.status, d.note, d.updated_at});
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {d.id});
  s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetDeadline(ctx, runner, scope, d.id);
    throw Error(kErrVersionMismatch);
  }
  d.version = expected_version + 1;
}

JSON MarinaSettings(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  auto row = runner.QueryRow(ctx, "SELECT settings FROM marinas WHERE id = ? LIMIT 1",
                             {scope.ID()});
  if (!row) throw Error(kErrNotFound);
  return row->JsonAt(0);
}

}  // namespace vorlo::store
