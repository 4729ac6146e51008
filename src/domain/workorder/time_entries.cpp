// Time entries: timers started and stopped by the workers, entries made by hand, their approval,
// rejection and voiding, the lists and the worker's day. Every writer of an entry locks its
// work order before the entry; a batch approval locks its orders, then its entries, each in
// ascending id order. Offline replays are recognised by the client references, which the store
// keeps unique per marina.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "money/cents.h"
#include "qty/milli.h"
#include "store/db/errors.h"
#include "store/db/insert_batch.h"

namespace vorlo::workorder {

namespace {

// Bounds a stopped timer and a measured entry, and sets the cutoff of RunTimersGuard. The 16000 in
// entryHours is the same limit in thousandths of an hour, so the two must change together.
constexpr auto kMaxEntrySpan = std::chrono::hours(16);
// Compared with size(), so the limit is in bytes, not in characters.
constexpr size_t kMaxClientRef = 64;
constexpr int64_t kMaxApproval = 200;

// Rests on the permission that WorkerScope resolved for this marina, not on whether the caller has
// an employee record; a manager may have none.
bool isManager(const WorkerAccess& w) { return w.permission == auth::Permission::kYardManage; }

// A trimmed note of at most 500 characters, else ("note", "too_long").
std::string entryNote(std::string_view note) {
  std::string out(TrimSpace(note));
  // Counted in code points after trimming, so surrounding blanks do not use up the limit. A longer
  // note is refused, not cut.
  if (CountRunes(out) > 500) throw auth::MakeValidationError("note", "too_long");
  return out;
}

// A worker acts only on their own employee's entries.
void ownEntry(const WorkerAccess& w, const store::Timesheet& t) {
  if (isManager(w)) return;
  // A caller without an employee record owns no entry and is refused as well.
  if (!w.employee || w.employee->id != t.employee_id) throw Error(auth::kErrForbidden);
}

// Reads the entry, then locks its order and the entry, in that order.
std::pair<store::Timesheet, store::WorkOrder> lockEntry(const Context& ctx, store::Runner& r,
                                                        const store::MarinaScope& scope,
                                                        std::string_view entry_id,
                                                        const WorkerAccess* w) {
  try {
    // This first read takes no lock; it serves to learn which order to lock and to refuse a
    // stranger's entry before any lock is taken.
    store::Timesheet t = store::GetTimesheet(ctx, r, scope, entry_id);
    if (w != nullptr) ownEntry(*w, t);
    store::WorkOrder o = store::LockWorkOrder(ctx, r, scope, t.work_order_id);
    // The entry is read again under its lock, because its status and version may have changed
    // while the order's lock was awaited. Callers must judge this copy, not the first one.
    t = store::LockTimesheet(ctx, r, scope, entry_id);
    return {std::move(t), std::move(o)};
  } catch (const Error& e) {
    throw VersionErr(e);
  }
}

std::string entryDiff(std::initializer_list<std::pair<const char*, nlohmann::ordered_json>> kv) {
  // The ordered variant keeps the keys in the order the caller lists them, so the audit text has a
  // stable layout.
  nlohmann::ordered_json d = nlohmann::ordered_json::object();
  for (const auto& [k, v] : kv) d[k] = v;
  return d.dump();
}

}  // namespace

// Gives thousandths of an hour. Seconds are dropped first, so 90 minutes and 59 seconds count as
// 90 minutes: 90 * 1000 / 60 = 1500. The division rounds half to even, so 50 minutes make 833
// before the final Round(2).
int64_t TimerHours(Time start, Time end) {
  const int64_t minutes =
      std::chrono::duration_cast<std::chrono::minutes>(end - start).count();
  int64_t h = 0;
  if (!money::detail::MulDivHalfEven(minutes, 1000, 60, &h)) throw Error(money::kErrOverflow);
  return qty::Milli(h).Round(2).value();
}

// Chooses whose time is booked. An empty id, or the caller's own, means the caller's employee
// record; naming somebody else takes a manager. A manager without an employee record must
// therefore name one, or gets "required".
store::Employee Service::entryEmployee(const Context& ctx, const WorkerAccess& w,
                                       std::string_view employee_id) const {
  if (employee_id.empty() || (w.employee && w.employee->id == employee_id)) {
    if (!w.employee) throw auth::MakeValidationError("employee_id", "required");
    return *w.employee;
  }
  if (!isManager(w)) throw Error(auth::kErrForbidden);
  try {
    return store::WOEmployee(ctx, *d_.db, w.scope, employee_id);
  } catch (const Error& e) {
    // An unknown employee is reported as a bad field of the request, not as a missing resource.
    if (errors::Is(e, store::kErrNotFound)) {
      throw auth::MakeValidationError("employee_id", "invalid");
    }
    throw;
  }
}

// Resolves what an entry is booked on, from a task, an order or both. A task decides the order; an
// order given beside it must agree. The late flag comes from materialTarget, along with its
// verdict on the order.
Service::EntryTarget Service::entryTarget(const Context& ctx, store::Runner& r,
                                          const WorkerAccess& w, std::string_view task_id,
                                          std::string_view work_order_id) const {
  EntryTarget out;
  std::string order_id(work_order_id);
  if (!task_id.empty()) {
    try {
      // A malformed id is turned into the same error as an unknown one, so both end as "task_id" /
      // "invalid".
      if (!store::ValidID(task_id)) throw Error(store::kErrNotFound);
      out.task = store::GetWorkTask(ctx, r, w.scope, task_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw auth::MakeValidationError("task_id", "invalid");
      throw;
    }
    if (!order_id.empty() && order_id != out.task->work_order_id) {
      throw auth::MakeValidationError("work_order_id", "mismatch");
    }
    order_id = out.task->work_order_id;
  }
  if (order_id.empty()) throw auth::MakeValidationError("work_order_id", "required");
  std::tie(out.order, out.late) = materialTarget(ctx, r, w.scope, w.permission, order_id);
  return out;
}

// Looks up an entry already stored under this client reference, so that a repeated request gets
// the first result instead of a second entry. It reads through the database, not a transaction,
// and so can also be used after an insert has failed and its transaction is over. Nothing found
// gives nullopt.
std::optional<store::Timesheet> Service::replayEntry(const Context& ctx,
                                                     const store::MarinaScope& scope,
                                                     std::string_view client_ref,
                                                     std::string_view employee_id) const {
  store::Timesheet t;
  try {
    t = store::TimesheetByClientRef(ctx, *d_.db, scope, client_ref);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
    throw;
  }
  // The same reference under another employee is no replay but a clash, and returning that entry
  // would show one person's time to another.
  if (t.employee_id != employee_id) throw auth::MakeValidationError("client_ref", "reused");
  return t;
}

// Pairs each entry with its order's printed number. All orders are fetched in one read rather than
// one per row, and the views keep the order of the rows.
std::vector<EntryView> Service::entryViews(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           std::vector<store::Timesheet> rows) const {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& t : rows) ids.push_back(t.work_order_id);
  std::map<std::string, std::string> numbers;
  for (const store::WorkOrder& o : store::WorkOrdersByIDs(ctx, r, scope, ids)) {
    numbers[o.id] = OrderNumber(o.year, o.number);
  }
  std::vector<EntryView> out;
  out.reserve(rows.size());
  for (store::Timesheet& t : rows) {
    auto n = numbers.find(t.work_order_id);
    // An order that was not found leaves the number empty, so the entry is still listed.
    std::string number = n == numbers.end() ? std::string() : n->second;
    out.push_back(EntryView{.row = std::move(t), .order_number = std::move(number)});
  }
  return out;
}

EntryView Service::entryView(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, store::Timesheet row,
                             std::vector<std::string> warnings) const {
  std::vector<store::Timesheet> rows;
  rows.push_back(std::move(row));
  // One row in gives one view out, so front() always exists here.
  EntryView v = std::move(entryViews(ctx, r, scope, std::move(rows)).front());
  v.warnings = std::move(warnings);
  return v;
}

// The runner decides when the event is stored: callers pass their transaction, or in Approve its
// batch, so that the event belongs to the same unit of work as the change it reports.
void Service::entryChanged(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const store::Timesheet& row) const {
  event::TimesheetChangedData data;
  data.timesheet_id = row.id;
  data.employee_id = row.employee_id;
  data.work_order_id = row.work_order_id;
  data.task_id = row.task_id;
  data.status = row.status;
  Emit(ctx, r, scope, "timesheet.changed", data);
}

EntryPage Service::ListEntries(const Context& ctx, const Principal& p, std::string_view marina_id,
                               const EntryFilter& f) const {
  const WorkerAccess w = WorkerScope(ctx, p, marina_id, {auth::Permission::kYardRead});
  store::TimesheetListFilter filter{.employee_id = f.employee_id,
                                    .work_order_id = f.work_order_id,
                                    .status = f.status,
                                    .from = f.from,
                                    .to = f.to,
                                    .cursor = f.cursor};
  if (w.permission == auth::Permission::kYardTimesheets) {
    // Asking for a colleague's entries gives an empty page, not an error. Without a filter the
    // worker's own id is put in below, so this permission never lists other people's rows.
    if (!f.employee_id.empty() && f.employee_id != w.employee->id) return {};
    filter.employee_id = w.employee->id;
  }
  // Zero or a negative limit means 50, and larger requests are held to 200; 500 becomes 200.
  const int64_t limit = f.limit <= 0 ? 50 : std::min<int64_t>(f.limit, 200);
  store::Page<store::Timesheet> page = store::ListTimesheets(ctx, *d_.db, w.scope, filter, limit);
  EntryPage out;
  out.items = entryViews(ctx, *d_.db, w.scope, std::move(page.items));
  out.next_cursor = std::move(page.next_cursor);
  return out;
}

workorder::MyWork Service::MyWork(const Context& ctx, const Principal& p,
                                  std::string_view marina_id) const {
  const WorkerAccess w = WorkerScope(ctx, p, marina_id, {});
  workorder::MyWork out;
  // The marina's day is set before the employee check, so a caller without an employee record
  // still gets it, with no assignments and no timer.
  out.today = Today(ctx, *d_.db, w.scope);
  if (!w.employee) return out;
  out.employee_id = w.employee->id;
  std::vector<store::MyAssignmentRow> rows = store::MyAssignments(
      ctx, *d_.db, w.scope, w.employee->id, out.today.AddDays(-7), out.today.AddDays(7));
  std::vector<std::string> allocations;
  // Assignments without an allocation are left out, and the label lookup is skipped when none
  // remain.
  for (const auto& r : rows) {
    if (!r.allocation_id.empty()) allocations.push_back(r.allocation_id);
  }
  const std::map<std::string, store::WOAllocationLabel> labels =
      allocations.empty() ? std::map<std::string, store::WOAllocationLabel>{}
                          : store::WOAllocationLabels(ctx, *d_.db, w.scope, allocations);
  for (store::MyAssignmentRow& r : rows) {
    MyAssignment a;
    a.order_number = OrderNumber(r.order_year, r.order_number);
    auto label = labels.find(r.allocation_id);
    // The allocation's code wins; a missing label or an empty code falls back to the note on the
    // assignment.
    a.position = label != labels.end() && !label->second.code.empty() ? label->second.code
                                                                       : r.position_note;
    a.checklist = ChecklistOf(r.checklist.bytes());
    // The row is moved last because the number, position and checklist above are still read from
    // it.
    a.row = std::move(r);
    out.assignments.push_back(std::move(a));
  }
  try {
    out.running_timer =
        entryView(ctx, *d_.db, w.scope, store::RunningTimer(ctx, *d_.db, w.scope, out.employee_id));
  } catch (const Error& e) {
    // Having no running timer is the normal case and leaves the field unset; any other failure is
    // passed on.
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  return out;
}

// Starts a timer for an employee on a task or an order. The client reference is mandatory, as it
// is what makes a resent start return the stored entry. A reference lookup before the transaction
// handles the usual replay, and the handler below deals with two starts that race.
EntryView Service::StartTimer(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view client_ref, std::string_view employee_id,
                              std::string_view task_id, std::string_view work_order_id,
                              std::optional<Time> started_at) const {
  const WorkerAccess w = WorkerScope(ctx, p, marina_id, {});
  if (client_ref.empty() || client_ref.size() > kMaxClientRef) {
    throw auth::MakeValidationError("client_ref", "invalid");
  }
  const store::Employee emp = entryEmployee(ctx, w, employee_id);
  if (auto stored = replayEntry(ctx, w.scope, client_ref, emp.id)) {
    return entryView(ctx, *d_.db, w.scope, std::move(*stored));
  }
  // Comes after the replay lookup, so a resent start whose entry is already stored is answered
  // even if its instant would no longer pass the check.
  if (started_at) CheckDeviceTime(ctx, *started_at);
  const Time start = started_at.value_or(Now());
  const audit::Actor actor = p.Actor();
  std::vector<std::string> warnings;
  std::string id;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // The list lives outside the callback, so it is emptied first; a second run of the callback
      // would otherwise repeat its warnings.
      warnings.clear();
      EntryTarget target = entryTarget(c, tx, w, task_id, work_order_id);
      if (target.task) {
        AssignedTask(c, tx, w, target.task->id);
        std::vector<std::string> before;
        for (const auto& d : store::WorkTaskDepsOf(c, tx, w.scope, {target.task->id})) {
          before.push_back(d.depends_on_task_id);
        }
        if (!before.empty()) {
          for (const store::WorkTask& t : store::WorkTasksByIDs(c, tx, w.scope, before)) {
            // Open predecessors only warn and do not block the start. Cancelled ones count as
            // settled, and one open task is enough, hence the break: the warning appears once at
            // most.
            if (t.status != kTaskDone && t.status != kTaskCancelled) {
              warnings.push_back("dependencies_open");
              break;
            }
          }
        }
      }
      store::Timesheet t;
      t.id = store::NewID();
      t.employee_id = emp.id;
      t.work_order_id = target.order.id;
      if (target.task) t.task_id = target.task->id;
      // The day is taken in the marina's time zone from the start, so a timer that runs past
      // midnight counts for the day it began.
      t.work_date = calendar::In(start, Location(c, tx, w.scope).get());
      t.started_at = start;
      t.source = "timer";
      t.status = "running";
      t.late = target.late;
      t.client_ref = std::string(client_ref);
      t.created_by_user_id = p.user_id;
      t.created_at = t.updated_at = Now();
      store::InsertTimesheet(c, tx, w.scope, t);
      Audit(c, tx, w.scope, actor, "timesheet.start", "timesheet", t.id,
            entryDiff({{"employee_id", t.employee_id},
                       {"work_order_id", t.work_order_id},
                       {"task_id", t.task_id},
                       {"late", t.late}}));
      entryChanged(c, tx, w.scope, t);
      id = t.id;
    });
  } catch (const Error& e) {
    // Only a uniqueness conflict is interpreted here; every other error leaves unchanged.
    if (!store::IsUniqueViolation(e)) throw;
    // A conflict has two readings: a parallel request stored this same reference, or the employee
    // already has a timer running. Finding an entry under the reference means the former, and that
    // entry is returned as if this call had made it.
    std::optional<store::Timesheet> winner;
    try {
      winner = replayEntry(ctx, w.scope, client_ref, emp.id);
    } catch (const Error&) {
    }
    if (winner) return entryView(ctx, *d_.db, w.scope, std::move(*winner));
    throw Error(kErrTimerAlreadyRunning);
  }
  // Read back from the store instead of built from the inserted values. The warnings exist only in
  // this reply and are not stored, so a replay comes back without them.
  return entryView(ctx, *d_.db, w.scope, store::GetTimesheet(ctx, *d_.db, w.scope, id),
                   std::move(warnings));
}

// Ends a running timer and submits it for approval. The reference is optional here. A repeated
// stop succeeds without changing anything, so a device may resend it until it gets an answer.
EntryView Service::StopTimer(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view entry_id, std::string_view client_ref,
                             std::optional<Time> ended_at,
                             std::optional<std::string> note) const {
  const WorkerAccess w = WorkerScope(ctx, p, marina_id, {});
  if (client_ref.size() > kMaxClientRef) throw auth::MakeValidationError("client_ref", "invalid");
  if (ended_at) CheckDeviceTime(ctx, *ended_at);
  const audit::Actor actor = p.Actor();
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      auto [t, order] = lockEntry(c, tx, w.scope, entry_id, &w);
      if (t.status == "running") {
        const Time end = ended_at.value_or(Now());
        // A stop at the very instant of the start is accepted and gives zero hours; only an
        // earlier one is refused.
        if (end < t.started_at) throw auth::MakeValidationError("ended_at", "before_start");
        if (end - t.started_at > kMaxEntrySpan) throw Error(kErrDurationTooLong);
        // Names the columns to write. The note joins the list only when one was sent, so a stop
        // without a note keeps what the entry already holds.
        std::vector<std::string> columns = {"ended_at", "hours_milli", "status",
                                            "stop_client_ref"};
        if (note) {
          t.note = entryNote(*note);
          columns.push_back("note");
        }
        t.ended_at = end;
        t.hours_milli = TimerHours(t.started_at, end);
        t.status = "submitted";
        t.stop_client_ref = std::string(client_ref);
        const int64_t version = t.version;
        try {
          store::UpdateTimesheet(c, tx, w.scope, t, version, Now(), columns);
        } catch (const Error& e) {
          throw VersionErr(e);
        }
        Audit(c, tx, w.scope, actor, "timesheet.stop", "timesheet", t.id,
              entryDiff({{"hours_milli", t.hours_milli}}));
        entryChanged(c, tx, w.scope, t);
        return;
      }
      // A timer that already has an end was stopped before. No reference, or the one stored with
      // that stop, makes this a replay; a different reference is a second, separate stop and is
      // refused as an invalid transition.
      if (t.source == "timer" && t.ended_at != Time{} &&
          (client_ref.empty() || client_ref == t.stop_client_ref)) {
        return;  // a replayed stop: nothing changes
      }
      throw Error(kErrInvalidTransition);
    });
  } catch (const Error& e) {
    // The stop reference clashed with one already stored. Without a reference the conflict cannot
    // be about it, so the error is passed on.
    if (!store::IsUniqueViolation(e) || client_ref.empty()) throw;
    store::Timesheet holder;
    try {
      holder = store::TimesheetByStopClientRef(ctx, *d_.db, w.scope, client_ref);
    } catch (const Error& lookup) {
      if (!errors::Is(lookup, store::kErrNotFound)) throw;
      throw auth::MakeValidationError("client_ref", "reused");
    }
    // The reference sits on another entry, so the device has used it twice. If it sits on this
    // one, a parallel request made the same stop and its result is returned.
    if (holder.id != entry_id) throw auth::MakeValidationError("client_ref", "reused");
    return entryView(ctx, *d_.db, w.scope, std::move(holder));
  }
  return entryView(ctx, *d_.db, w.scope, store::GetTimesheet(ctx, *d_.db, w.scope, entry_id));
}

// Turns either a plain number of hours or a pair of instants into hours and a work day; mixing the
// two forms is refused. Half a pair ends in "required". The day passed in counts only for plain
// hours, with the marina's today standing in for a zero date.
std::pair<int64_t, calendar::Date> Service::entryHours(const Context& ctx, store::Runner& r,
                                                       const store::MarinaScope& scope,
                                                       std::optional<int64_t> hours,
                                                       std::optional<Time> start,
                                                       std::optional<Time> end,
                                                       calendar::Date day) const {
  if (hours && (start || end)) throw auth::MakeValidationError("hours_milli", "exclusive");
  if (hours) {
    // Tested before the step rule, so 16250 is reported as too long and not as invalid.
    if (*hours > 16000) throw Error(kErrDurationTooLong);
    // Hours go in quarters: 250 is the least and 7750 is accepted, while 300 is refused.
    if (*hours < 250 || *hours % 250 != 0) {
      throw auth::MakeValidationError("hours_milli", "invalid");
    }
    return {*hours, day.IsZero() ? Today(ctx, r, scope) : day};
  }
  if (start && end) {
    CheckDeviceTime(ctx, *start);
    CheckDeviceTime(ctx, *end);
    // Stricter than StopTimer: equal instants are refused, since an entry made by hand must cover
    // some time.
    if (!(*start < *end)) throw auth::MakeValidationError("ended_at", "before_start");
    if (*end - *start > kMaxEntrySpan) throw Error(kErrDurationTooLong);
    // The day follows from the start in the marina's time zone, and the day argument is ignored.
    return {TimerHours(*start, *end), calendar::In(*start, Location(ctx, r, scope).get())};
  }
  throw auth::MakeValidationError("hours_milli", "required");
}

// Books finished work in one step, as submitted. Replays are handled as in StartTimer, and note,
// hours and day are all checked before the transaction opens, so bad input takes no locks.
EntryView Service::CreateEntry(const Context& ctx, const Principal& p, std::string_view marina_id,
                               const EntryInput& in) const {
  const WorkerAccess w = WorkerScope(ctx, p, marina_id, {});
  if (in.client_ref.empty() || in.client_ref.size() > kMaxClientRef) {
    throw auth::MakeValidationError("client_ref", "invalid");
  }
  const store::Employee emp = entryEmployee(ctx, w, in.employee_id);
  if (auto stored = replayEntry(ctx, w.scope, in.client_ref, emp.id)) {
    return entryView(ctx, *d_.db, w.scope, std::move(*stored));
  }
  const std::string note = entryNote(in.note);
  const auto [hours, day] =
      entryHours(ctx, *d_.db, w.scope, in.hours, in.started_at, in.ended_at, in.work_date);
  // Compared with the marina's own calendar day; today itself is accepted.
  if (Today(ctx, *d_.db, w.scope).Before(day)) {
    throw auth::MakeValidationError("work_date", "future");
  }
  const audit::Actor actor = p.Actor();
  std::string id;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      EntryTarget target = entryTarget(c, tx, w, in.task_id, in.work_order_id);
      if (target.task) AssignedTask(c, tx, w, target.task->id);
      store::Timesheet t;
      t.id = store::NewID();
      t.employee_id = emp.id;
      t.work_order_id = target.order.id;
      if (target.task) t.task_id = target.task->id;
      t.work_date = day;
      t.hours_milli = hours;
      t.note = note;
      t.late = target.late;
      t.client_ref = in.client_ref;
      t.created_by_user_id = p.user_id;
      t.created_at = t.updated_at = Now();
      t.source = "manual";
      t.status = "submitted";
      // Instants are stored only when they were the source of the hours; otherwise both stay zero,
      // which marks an entry given as plain hours.
      if (in.started_at && in.ended_at) {
        t.started_at = *in.started_at;
        t.ended_at = *in.ended_at;
      }
      store::InsertTimesheet(c, tx, w.scope, t);
      Audit(c, tx, w.scope, actor, "timesheet.create", "timesheet", t.id,
            entryDiff({{"employee_id", t.employee_id},
                       {"work_order_id", t.work_order_id},
                       {"task_id", t.task_id},
                       {"hours_milli", t.hours_milli},
                       {"late", t.late}}));
      entryChanged(c, tx, w.scope, t);
      id = t.id;
    });
  } catch (const Error& e) {
    if (!store::IsUniqueViolation(e)) throw;
    std::optional<store::Timesheet> winner;
    try {
      winner = replayEntry(ctx, w.scope, in.client_ref, emp.id);
    } catch (const Error&) {
    }
    if (winner) return entryView(ctx, *d_.db, w.scope, std::move(*winner));
    // With no entry under the reference the conflict has some other cause, so the original error
    // is rethrown; the inner handler has already ended by then.
    throw;
  }
  return entryView(ctx, *d_.db, w.scope, store::GetTimesheet(ctx, *d_.db, w.scope, id));
}

// Edits an entry and submits it again, which is also how a rejected one returns to the manager.
// Everything is judged on the locked copy, and any failure rolls the whole patch back.
EntryView Service::UpdateEntry(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view entry_id, int64_t expected_version,
                               const EntryPatch& patch) const {
  const WorkerAccess w = WorkerScope(ctx, p, marina_id, {});
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto [t, order] = lockEntry(c, tx, w.scope, entry_id, &w);
    if (t.version != expected_version) throw Error(kErrVersionMismatch);
    // Running, approved and voided entries cannot be edited; a timer must be stopped first.
    if (t.status != "submitted" && t.status != "rejected") throw Error(kErrInvalidTransition);
    // Once an order is invoiced only a manager may still correct its entries.
    if (!IsOpenForWork(order.status) && !(order.status == kStatusInvoiced && isManager(w))) {
      throw Error(kErrOrderClosed);
    }
    if (patch.task_id) {
      // An empty id detaches the entry from its task and leaves it on the order alone.
      if (patch.task_id->empty()) {
        t.task_id.clear();
      } else {
        bool ok = store::ValidID(*patch.task_id);
        if (ok) {
          try {
            // The entry never changes order here, so a task of another order is as invalid as an
            // unknown one.
            ok = store::GetWorkTask(c, tx, w.scope, *patch.task_id).work_order_id == order.id;
          } catch (const Error& e) {
            if (!errors::Is(e, store::kErrNotFound)) throw;
            ok = false;
          }
        }
        if (!ok) throw auth::MakeValidationError("task_id", "invalid");
        // A worker books time only on tasks assigned to them, here as at creation.
        AssignedTask(c, tx, w, *patch.task_id);
        t.task_id = *patch.task_id;
      }
    }
    if (patch.note) t.note = entryNote(*patch.note);
    // Touching any of the three means the time is measured anew by entryHours, so a patch with
    // only one instant fails there. A patch with just a work_date moves the day and keeps hours
    // and instants.
    const bool measured = patch.hours || patch.started_at || patch.ended_at;
    if (measured || patch.work_date) {
      const calendar::Date base = patch.work_date.value_or(t.work_date);
      if (measured) {
        std::tie(t.hours_milli, t.work_date) =
            entryHours(c, tx, w.scope, patch.hours, patch.started_at, patch.ended_at, base);
      } else {
        t.work_date = base;
      }
      if (patch.started_at) {
        t.started_at = *patch.started_at;
        t.ended_at = patch.ended_at.value_or(Time{});
      } else if (patch.hours) {
        // Plain hours replace a measured span, so the old instants are cleared; kept, they would
        // contradict the new hours.
        t.started_at = Time{};
        t.ended_at = Time{};
      }
    }
    t.status = "submitted";
    // The old reason belonged to the version that was rejected and goes once the entry is
    // submitted again.
    t.reject_reason.clear();
    try {
      store::UpdateTimesheet(c, tx, w.scope, t, expected_version, Now(),
                             {"task_id", "note", "hours_milli", "work_date", "started_at",
                              "ended_at", "status", "reject_reason"});
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    Audit(c, tx, w.scope, actor, "timesheet.update", "timesheet", t.id,
          entryDiff({{"hours_milli", t.hours_milli}}));
    entryChanged(c, tx, w.scope, t);
  });
  return entryView(ctx, *d_.db, w.scope, store::GetTimesheet(ctx, *d_.db, w.scope, entry_id));
}

// Approves a batch as a whole: one bad entry throws and rolls back all of them. Each entry gets
// its cost fixed, and a planned order is started by the first approved entry on it. The result
// follows the order in which the entries were locked, not that of the request.
std::vector<EntryView> Service::Approve(const Context& ctx, const Principal& p,
                                        std::string_view marina_id,
                                        const std::vector<EntryVersion>& entries) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  if (entries.empty() || static_cast<int64_t>(entries.size()) > kMaxApproval) {
    throw auth::MakeValidationError("entries", "invalid");
  }
  const audit::Actor actor = p.Actor();
  std::vector<store::Timesheet> approved;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    approved.clear();
    // The entries' audit rows and events are collected and written together at the end, in a
    // handful of statements instead of two per entry.
    store::BatchedInserts batch(tx, {"audit_log", "outbox_events"});
    // A sorted map does two jobs: it exposes an id listed twice, and its ascending keys give the
    // order in which ids are handed to the locks.
    std::map<std::string, int64_t> expected;
    for (const EntryVersion& e : entries) {
      if (!expected.emplace(e.id, e.version).second) {
        throw auth::MakeValidationError("entries", "duplicate");
      }
    }
    std::vector<std::string> ids;
    ids.reserve(expected.size());
    for (const auto& [id, version] : expected) ids.push_back(id);
    // One read of the entries finds their orders, and every id must name one: a single unknown
    // id leaves the batch unapproved.
    std::vector<std::string> order_ids;
    {
      const auto read = store::TimesheetOrdersByIDs(c, tx, scope, ids);
      if (read.size() != ids.size()) throw Error(auth::kErrNotFound);
      for (const auto& [id, order_id] : read) order_ids.push_back(order_id);
    }
    // Several entries often share an order; sorting and dropping repeats locks each order once, in
    // ascending order, so two overlapping batches cannot wait for each other in a circle.
    std::sort(order_ids.begin(), order_ids.end());
    order_ids.erase(std::unique(order_ids.begin(), order_ids.end()), order_ids.end());
    std::map<std::string, store::WorkOrder> orders;
    try {
      for (const std::string& id : order_ids) orders[id] = store::LockWorkOrder(c, tx, scope, id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    const Time now = Now();
    // The orders are locked first, then the entries, all in one statement in id order: the
    // order in which every change of one entry takes them.
    std::vector<store::Timesheet> locked = store::TimesheetsByIDs(c, tx, scope, ids, true);
    if (locked.size() != ids.size()) throw Error(auth::kErrNotFound);
    // A batch is as a rule a few people's week: each employee's rate is read once.
    std::map<std::string, int64_t> rates;
    for (store::Timesheet& t : locked) {
      const int64_t version = expected.at(t.id);
      if (t.version != version) throw Error(kErrVersionMismatch);
      if (t.status != "submitted") throw Error(kErrInvalidTransition);
      auto found = orders.find(t.work_order_id);
      // The entry's order was not among those locked, so it changed after the unlocked read. The
      // batch stops rather than take a further order lock after the entry locks.
      if (found == orders.end()) throw Error(kErrVersionMismatch);
      store::WorkOrder& order = found->second;
      if (order.status == kStatusCancelled) throw Error(kErrOrderClosed);
      auto rate = rates.find(t.employee_id);
      if (rate == rates.end()) {
        rate = rates.emplace(t.employee_id,
                             store::WOEmployee(c, tx, scope, t.employee_id).hourly_cost_cents)
                   .first;
      }
      const int64_t hourly_cost_cents = rate->second;
      // Hours in thousandths times cents per hour: 7500 at 2400 cents is 7.5 hours at 24.00, which
      // costs 18000 cents.
      const money::Cents cost = qty::Milli(t.hours_milli).MulCents(money::Cents(hourly_cost_cents));
      t.status = "approved";
      // The rate is stored with the entry, so a later change of the employee's rate does not alter
      // what was approved.
      t.cost_rate_cents = hourly_cost_cents;
      t.cost_cents = cost.value();
      t.approved_by_user_id = p.user_id;
      t.approved_at = now;
      // Approval on an invoiced order is allowed but marks the entry late; a mark set earlier is
      // never removed.
      t.late = t.late || order.status == kStatusInvoiced;
      try {
        store::UpdateTimesheet(c, tx, scope, t, version, now,
                               {"status", "cost_rate_cents", "cost_cents", "approved_by_user_id",
                                "approved_at", "late"});
      } catch (const Error& e) {
        throw VersionErr(e);
      }
      Audit(c, batch, scope, actor, "timesheet.approve", "timesheet", t.id,
            entryDiff({{"hours_milli", t.hours_milli},
                       {"cost_cents", cost.value()},
                       {"late", t.late}}));
      entryChanged(c, batch, scope, t);
      // The order is a reference into the map, so after the first entry has set it to in_progress,
      // further entries of the same order skip this step and the start is written and announced
      // once.
      if (order.status == kStatusPlanned) {
        order.status = std::string(kStatusInProgress);
        order.started_at = now;
        store::UpdateWorkOrder(c, tx, scope, order, order.version, now, {"status", "started_at"});
        Audit(c, batch, scope, actor, "work_order.start", "work_order", order.id,
              entryDiff({{"from", "planned"}, {"to", "in_progress"}, {"implicit", true}}));
        event::WorkOrderStatusChangedData data;
        data.work_order_id = order.id;
        data.from = std::string(kStatusPlanned);
        data.to = order.status;
        Emit(c, batch, scope, "work_order.status_changed", data);
      }
      approved.push_back(std::move(t));
    }
    // Must run inside the callback, so that the collected audit rows and events commit or roll
    // back together with the approvals.
    batch.Flush(c);
  });
  return entryViews(ctx, *d_.db, scope, std::move(approved));
}

// Shared frame of Reject and Void: authorises a manager, locks, checks version and required
// status, then lets the callback alter the entry and return the columns to write. A field changed
// by the callback but missing from its list is not passed on for writing. If the callback throws,
// nothing is stored.
EntryView Service::entryTransition(
    const Context& ctx, const Principal& p, std::string_view marina_id, std::string_view entry_id,
    int64_t expected_version, std::string_view required,
    const std::function<std::vector<std::string>(store::Timesheet&, const store::WorkOrder&)>&
        change,
    std::string_view action) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // No worker is passed, so the ownership check is skipped; the manager permission has been
    // checked above.
    auto [t, order] = lockEntry(c, tx, scope, entry_id, nullptr);
    if (t.version != expected_version) throw Error(kErrVersionMismatch);
    if (t.status != required) throw Error(kErrInvalidTransition);
    const std::vector<std::string> columns = change(t, order);
    try {
      store::UpdateTimesheet(c, tx, scope, t, expected_version, Now(), columns);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    Audit(c, tx, scope, actor, action, "timesheet", t.id, entryDiff({{"status", t.status}}));
    entryChanged(c, tx, scope, t);
  });
  return entryView(ctx, *d_.db, scope, store::GetTimesheet(ctx, *d_.db, scope, entry_id));
}

// Sends a submitted entry back with a reason, which is mandatory: 1 to 500 code points after
// trimming. The worker can then correct it through UpdateEntry.
EntryView Service::Reject(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view entry_id, int64_t expected_version,
                          std::string_view reason) const {
  return entryTransition(
      ctx, p, marina_id, entry_id, expected_version, "submitted",
      [&](store::Timesheet& t, const store::WorkOrder&) {
        std::string why(TrimSpace(reason));
        if (why.empty() || CountRunes(why) > 500) {
          throw auth::MakeValidationError("reason", "invalid");
        }
        t.status = "rejected";
        t.reject_reason = std::move(why);
        return std::vector<std::string>{"status", "reject_reason"};
      },
      "timesheet.reject");
}

// Withdraws an approved entry. The hours and the cost stay on the row, so anything that sums them
// has to look at the status.
EntryView Service::Void(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view entry_id, int64_t expected_version,
                        std::string_view reason) const {
  return entryTransition(
      ctx, p, marina_id, entry_id, expected_version, "approved",
      [&](store::Timesheet& t, const store::WorkOrder& order) {
        const std::string why(TrimSpace(reason));
        // Unlike a rejection, voiding needs no reason; only its length is limited.
        if (CountRunes(why) > 500) throw auth::MakeValidationError("reason", "too_long");
        // Checked under the order's lock, so the order cannot be invoiced between this test and
        // the write.
        if (order.status == kStatusInvoiced || order.status == kStatusCancelled) {
          throw Error(kErrOrderClosed);
        }
        t.status = "voided";
        t.voided_at = Now();
        t.voided_by_user_id = p.user_id;
        // A given reason replaces the entry's note. Without one the old note stays, and writing
        // the column again just stores the same text.
        if (!why.empty()) t.note = Clip(why, 500);
        return std::vector<std::string>{"status", "voided_at", "voided_by_user_id", "note"};
      },
      "timesheet.void");
}

// Only reports: timers running past the limit are logged and left as they are. No marina scope is
// passed to the query, which is why each warning names its marina.
void Service::RunTimersGuard(const Context& ctx) const {
  const Time cutoff = Now() - kMaxEntrySpan;
  for (const store::Timesheet& t : store::StaleRunningTimers(ctx, *d_.db, cutoff)) {
    // The 16 in the message is plain text and has to follow kMaxEntrySpan by hand.
    d_.log.Warn("yard timer running longer than 16 hours", {{"marina_id", t.marina_id},
                                                             {"timesheet_id", t.id},
                                                             {"employee_id", t.employee_id}});
  }
}

}  // namespace vorlo::workorder
