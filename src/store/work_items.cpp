/*
 * Keeps one state row per marina and source, and reads the rows from which work items are derived.
 * Writes go through two private helpers that report whether a row was written; RaiseWorkItem and
 * SaveWorkItemState chain them so that a race between writers ends in an update instead of a
 * duplicate or a key error. The five source queries differ in table and filter but select their
 * columns in one agreed order, because a shared reader picks them by position. Reads and updates
 * of items and sources are limited to the marina of the scope.
 */
#include "store/work_items.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanWorkItemState reads by these positions (status is 5, version 8) and
// the insert lists its values in the same sequence. A new column has to be added in all three
// places.
constexpr std::string_view kWorkItemStateColumns[] = {
    "id",     "marina_id", "source_type", "source_id", "assignee_user_id", "status",
    "note",   "occurrence", "version",    "created_at", "updated_at"};

WorkItemState ScanWorkItemState(const Row& r) {
  WorkItemState s;
  s.id = r.Text(0);
  s.marina_id = r.Text(1);
  s.source_type = r.Text(2);
  s.source_id = r.Text(3);
  s.assignee_user_id = r.Text(4);
  s.status = r.Text(5);
  s.note = r.Text(6);
  s.occurrence = r.Text(7);
  s.version = r.Int(8);
  s.created_at = r.TimeAt(9);
  s.updated_at = r.TimeAt(10);
  return s;
}

// Inserts unless the source (or the id) has a row already; whether one was written.
bool InsertWorkItemStateIfAbsent(const Context& ctx, Runner& runner, const WorkItemState& s) {
  Statement ins = Insert("work_item_states", kWorkItemStateColumns,
                         {s.id, s.marina_id, s.source_type, s.source_id,
                          Value::OrNull(s.assignee_user_id), s.status, s.note, s.occurrence,
                          s.version, s.created_at, s.updated_at});
  // No conflict target is named, so a clash on any unique key is skipped. That matters inside a
  // caller's transaction: on PostgreSQL a key error would abort it, and the update that follows
  // could not run.
  ins.Add(" ON CONFLICT DO NOTHING");
  return runner.Exec(ctx, ins).rows_affected == 1;
}

// The office's fields of the source's state, whatever its version; whether a row changed.
bool UpdateWorkItemFields(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          const WorkItemState& s) {
  // The version is raised in SQL from the stored value, so two writers at once count as two
  // changes. The occurrence is left out on purpose of the statement's scope: it belongs to
  // RaiseWorkItem, and saving office fields does not alter it.
  Statement up("UPDATE work_item_states SET assignee_user_id = ?, status = ?, note = ?, "
               "updated_at = ?, version = version + 1",
               {Value::OrNull(s.assignee_user_id), s.status, s.note, s.updated_at});
  up.Where("marina_id = ?", {scope.ID()});
  up.Where("source_type = ?", {s.source_type});
  up.Where("source_id = ?", {s.source_id});
  return runner.Exec(ctx, up).rows_affected == 1;
}

// Reads by position: type, source id, customer, amount, then due_on if selected, then created_at.
// The flag must match the query, since it decides whether created_at is column 4 or 5.
std::vector<WorkSource> SourceRows(const Context& ctx, Runner& runner, const Statement& s,
                                   bool has_due_on) {
  return internal::QueryAll(ctx, runner, s, [has_due_on](const Row& r) {
    WorkSource w;
    w.source_type = r.Text(0);
    w.source_id = r.Text(1);
    w.customer_id = r.Text(2);
    w.amount_cents = r.Int(3);
    size_t next = 4;
    // Taking the due date moves created_at on to column 5; without one, due_on keeps its default
    // value.
    if (has_due_on) w.due_on = r.DateAt(next++);
    w.created_at = r.TimeAt(next);
    return w;
  });
}

// The table of each source type of the work list: fixed names, never text from outside.
std::string_view WorkSourceTable(std::string_view source_type) {
  if (source_type == "reminder_item") return "reminder_items";
  if (source_type == "charge") return "charges";
  if (source_type == "payment_intent") return "payment_intents";
  if (source_type == "sepa_mandate") return "sepa_mandates";
  if (source_type == "deadline") return "deadlines";
  // The empty name stands for an unknown type, which WorkSourceExists tests before it builds any
  // SQL.
  return {};
}

}  // namespace

void RaiseWorkItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view source_type, std::string_view source_id,
                   std::string_view occurrence, Time now) {
  Time t = UTC(now);
  WorkItemState s;
  s.id = NewID();
  s.marina_id = scope.ID();
  s.source_type = source_type;
  s.source_id = source_id;
  s.status = "open";
  s.occurrence = occurrence;
  s.version = 1;
  s.created_at = s.updated_at = t;
  // Inserting first, without looking beforehand, settles the race between two callers that raise
  // the same source: one writes the row, the other falls through to the update.
  if (InsertWorkItemStateIfAbsent(ctx, runner, s)) return;
  // A new occurrence of the condition reopens a closed item; the same one changes nothing.
  Statement up(
      "UPDATE work_item_states SET occurrence = ?, "
      "status = CASE WHEN status IN (?, ?) THEN ? ELSE status END, updated_at = ?, "
      "version = version + 1",
      {occurrence, "done", "dismissed", "open", t});
  up.Where("marina_id = ?", {scope.ID()});
  up.Where("source_type = ?", {source_type});
  up.Where("source_id = ?", {source_id});
  // This condition makes a repeat harmless. For a "done" item with occurrence "A" and version 4,
  // raising "A" again matches no row, so version and updated_at stay. Raising "B" stores "B", sets
  // "open" and makes the version 5. An "in_progress" item would take "B" but keep its status.
  up.Where("occurrence <> ?", {occurrence});
  // The number of changed rows is not checked, because zero is the normal outcome for a repeated
  // occurrence.
  runner.Exec(ctx, up);
}

WorkItemState GetWorkItemState(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view source_type, std::string_view source_id) {
  Statement s = Select(kWorkItemStateColumns, "work_item_states");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("source_type = ?", {source_type});
  s.Where("source_id = ?", {source_id});
  return internal::QueryOne(ctx, runner, s, ScanWorkItemState);
}

void SaveWorkItemState(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       WorkItemState& state, Time now) {
  Time t = UTC(now);
  state.marina_id = scope.ID();
  state.updated_at = t;
  // The update is tried first and needs no id, as it finds the row by marina and source. It does
  // not read the row back, so a caller that needs the stored version has to fetch the state again.
  if (UpdateWorkItemFields(ctx, runner, scope, state)) return;
  // No row matched, so the record becomes a new one: id, version and creation time from the caller
  // are replaced before the insert.
  state.id = NewID();
  state.version = 1;
  state.created_at = t;
  if (InsertWorkItemStateIfAbsent(ctx, runner, state)) return;
  // Another writer inserted the state meanwhile: ours becomes an update of it.
  if (UpdateWorkItemFields(ctx, runner, scope, state)) return;
  // Reached when the insert met a conflict and yet no row of this source could be updated, for
  // example because the other writer's row was deleted in between.
  throw Error(kErrConflict);
}

std::vector<WorkItemState> WorkItemStates(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope) {
  Statement s = Select(kWorkItemStateColumns, "work_item_states");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanWorkItemState);
}

std::vector<WorkSource> ReminderApprovalSources(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope) {
  // The amount is what remains open on the charge: a total of 10000 cents with 2500 paid and 1500
  // credited gives 6000. The join also compares the marina, so a reminder item never picks up a
  // charge of another one, and an item without a matching charge drops out.
  Statement s(
      "SELECT 'reminder_item' AS source_type, r.id AS source_id, r.customer_id, "
      "ch.total_cents - ch.paid_amount_cents - ch.credited_cents AS amount_cents, ch.due_on, "
      "r.created_at FROM reminder_items AS r "
      "JOIN charges AS ch ON ch.id = r.charge_id AND ch.marina_id = r.marina_id");
  s.Where("r.marina_id = ?", {scope.ID()});
  s.Where("r.status = 'awaiting_approval'");
  return SourceRows(ctx, runner, s, true);
}

std::vector<WorkSource> ChargesToExportSources(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               calendar::Date issued_by) {
  // A charge may lack a customer, which becomes an empty string here. The cast comes first so that
  // both arguments of COALESCE are text, whatever type the column has. The amount is the full
  // total, not the open remainder that the reminder query computes.
  Statement s(
      "SELECT 'charge' AS source_type, id AS source_id, "
      "COALESCE(CAST(customer_id AS TEXT), '') AS customer_id, total_cents AS amount_cents, "
      "due_on, created_at FROM charges");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("invoicing_status = ?", {"to_invoice"});
  s.Where("payment_status <> ?", {"cancelled"});
  s.Where("origin_type <> ?", {"opening_balance"});
  s.Where("issued_on <= ?", {issued_by});
  return SourceRows(ctx, runner, s, true);
}

std::vector<WorkSource> FailedIntentSources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  Statement s(
      "SELECT 'payment_intent' AS source_type, id AS source_id, customer_id, amount_cents, "
      "created_at FROM payment_intents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = 'failed'");
  s.Where("purpose <> 'mandate_setup'");
  // The query selects no due date, so the flag is false and created_at is read from column 4.
  return SourceRows(ctx, runner, s, false);
}

std::vector<WorkSource> FailedMandateSources(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope) {
  // A mandate carries no amount. The constant 0 fills that column so that the positions SourceRows
  // reads stay the same.
  Statement s(
      "SELECT 'sepa_mandate' AS source_type, id AS source_id, customer_id, 0 AS amount_cents, "
      "created_at FROM sepa_mandates");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = 'failed'");
  return SourceRows(ctx, runner, s, false);
}

std::vector<WorkSource> OpenDeadlineSources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  // Deadlines have a due date but no amount, hence the constant 0 before due_on; a missing
  // customer becomes an empty string, as for charges.
  Statement s(
      "SELECT 'deadline' AS source_type, id AS source_id, "
      "COALESCE(CAST(customer_id AS TEXT), '') AS customer_id, 0 AS amount_cents, due_on, "
      "created_at FROM deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = 'open'");
  return SourceRows(ctx, runner, s, true);
}

bool UserInOrganization(const Context& ctx, Runner& runner, std::string_view organization_id,
                        std::string_view user_id) {
  if (!ValidID(user_id)) return false;
  auto row = runner.QueryRow(
      ctx, Statement("SELECT COUNT(*) FROM memberships WHERE organization_id = ? AND user_id = ?",
                     {organization_id, user_id}));
  // Tests for more than zero, not for exactly one, so a user with several memberships in the
  // organisation counts as well.
  return row && row->Int(0) > 0;
}

bool WorkSourceExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view source_type, std::string_view source_id) {
  std::string_view table = WorkSourceTable(source_type);
  if (table.empty() || !ValidID(source_id)) return false;
  // A placeholder can bind a value but not a table name, so the name is joined into the text. It
  // comes from WorkSourceTable, and source_type itself never enters the statement.
  Statement s(std::string("SELECT COUNT(*) FROM ").append(table));
  // With this filter, the id of a record in another marina gives the same false as an id that does
  // not exist.
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {source_id});
  auto row = runner.QueryRow(ctx, s);
  return row && row->Int(0) > 0;
}

}  // namespace vorlo::store
