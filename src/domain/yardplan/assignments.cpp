// Task assignments: the planner's batches of changes and the removal of one assignment, and
// the loader of the employees' capacity data that the planner views share.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/yardplan/service.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/yard_planner.h"

namespace vorlo::yardplan {
namespace {

// A task is closed through its own status or through its order's: an unfinished task of an
// invoiced order counts as closed. Both the batch and the single removal refuse such tasks.
bool closedTask(const store::PlanTask& t) {
  return t.status == "done" || t.status == "cancelled" || t.order_status == "invoiced" ||
         t.order_status == "cancelled";
}

// Collects the problems of the whole batch and throws them together at the end. The else-if chain
// reports at most one field problem per change. Zero hours are valid, since applyBatch treats them
// as a removal.
void validateChanges(const BatchInput& in) {
  auth::ValidationError v;
  if (in.changes.empty() || in.changes.size() > kMaxBatchChanges) {
    v.Add("changes", "invalid_count");
  }
  for (const AssignmentChange& c : in.changes) {
    if (!store::ValidID(c.task_id)) {
      v.Add("changes.task_id", "invalid");
    } else if (!store::ValidID(c.employee_id)) {
      v.Add("changes.employee_id", "invalid");
    } else if (c.date.IsZero()) {
      v.Add("changes.work_date", "required");
    } else if (c.hours < 0 || c.hours > kMaxChangeHoursMilli) {
      v.Add("changes.hours_milli", "invalid");
    }
  }
  // A task, employee and day may appear only once per batch, so the outcome does not hang on the
  // order of changes. The same task and employee on two different days is fine.
  std::set<std::tuple<std::string, std::string, calendar::Date>> seen;
  for (const AssignmentChange& c : in.changes) {
    if (!seen.emplace(c.task_id, c.employee_id, c.date).second) v.Add("changes", "duplicate");
  }
  v.ThrowIfAny();
}

}  // namespace

// Attaches the employee, day and both figures as a payload, so whoever catches the error can
// report them without parsing text.
Error MakeCapacityError(std::string employee_id, calendar::Date date, int64_t capacity_milli,
                        int64_t assigned_milli) {
  auto payload = std::make_shared<CapacityError>();
  payload->employee_id = std::move(employee_id);
  payload->date = date;
  payload->capacity_milli = capacity_milli;
  payload->assigned_milli = assigned_milli;
  return Error(kErrCapacityExceeded).WithPayload(payload);
}

// Joins employee rows with their qualifications, weekly minutes and absences, using one call per
// kind of data. The result keeps the order and count of the rows; applyBatch pairs the two lists
// by index and depends on that.
LoadedEmployees Service::loadEmployees(const Context& ctx, store::Runner& r,
                                       const store::MarinaScope& scope,
                                       const std::vector<store::Employee>& rows,
                                       calendar::Date from, calendar::Date to) const {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const store::Employee& e : rows) ids.push_back(e.id);
  const std::optional<std::vector<std::string>> some(ids);
  auto quals = store::EmployeeQualifications(ctx, r, scope, some);
  auto weeks = store::EmployeeCalendars(ctx, r, scope, some);
  LoadedEmployees out;
  for (store::EmployeeAbsence& a : store::ListAbsences(ctx, r, scope, some, from, to)) {
    out.absences[a.employee_id].push_back(std::move(a));
  }
  out.employees.reserve(rows.size());
  for (const store::Employee& e : rows) {
    load::Employee pe;
    pe.id = e.id;
    pe.department = e.department;
    if (auto q = quals.find(e.id); q != quals.end()) pe.qualifications = q->second;
    if (auto w = weeks.find(e.id); w != weeks.end()) pe.week_minutes = w->second;
    // The absences are copied, not moved, because the result also returns the full rows grouped by
    // employee.
    if (auto a = out.absences.find(e.id); a != out.absences.end()) {
      for (const store::EmployeeAbsence& row : a->second) {
        pe.absences.push_back(
            load::Absence{.from = row.from_on, .to = row.to_on, .minutes = row.minutes_per_day});
      }
    }
    out.employees.push_back(std::move(pe));
  }
  return out;
}

// Authorizes and validates before opening the transaction, applies the whole batch inside it, then
// reads the assignments and task versions back through the database, so the caller gets the stored
// state and the versions to send with the next batch.
BatchResult Service::PutAssignments(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, const BatchInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  validateChanges(in);
  std::vector<std::string> task_ids;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    task_ids = applyBatch(c, tx, scope, p, in);
  });

  BatchResult out;
  for (store::PlanAssignment& a : store::ListPlanAssignments(
           ctx, *d_.db, scope, calendar::Date{}, calendar::Date{}, task_ids, std::nullopt)) {
    // The cast keeps only the TaskAssignment part, so the order id is carried in a field of its
    // own.
    std::string order = a.work_order_id;
    out.assignments.push_back(
        AssignmentView{.row = static_cast<store::TaskAssignment>(a), .work_order_id = order});
  }
  std::vector<store::PlanTask> tasks = store::PlanTasksByIDs(ctx, *d_.db, scope, task_ids);
  // The ids are free of duplicates, so a smaller count means that some task was no longer found.
  if (tasks.size() != task_ids.size()) throw Error(auth::kErrNotFound);
  for (const store::PlanTask& t : tasks) {
    out.tasks.push_back(TaskVersion{.task_id = t.id, .version = t.version});
  }
  return out;
}

// Locks the tasks and employees, projects the plan as the batch would leave it, checks that
// projection and only then writes. All checks come before the first write. It must run inside a
// transaction, which holds the locks and undoes a batch that fails halfway. Returns the sorted,
// unique ids of the tasks named in the batch.
std::vector<std::string> Service::applyBatch(const Context& ctx, store::Runner& r,
                                             const store::MarinaScope& scope, const Principal& p,
                                             const BatchInput& in) const {
  using Key = std::tuple<std::string, std::string, calendar::Date>;  // task, employee, day
  using EmpDay = std::pair<calendar::Date, std::string>;             // day, employee
  const std::vector<AssignmentChange>& changes = in.changes;

  std::vector<std::string> task_ids, employee_ids;
  // front() needs at least one change, which validateChanges has ensured.
  calendar::Date first = changes.front().date, last = changes.front().date;
  for (const AssignmentChange& c : changes) {
    task_ids.push_back(c.task_id);
    employee_ids.push_back(c.employee_id);
    first = std::min(first, c.date);
    last = std::max(last, c.date);
  }
  task_ids = store::PlanUniqSorted(task_ids);
  employee_ids = store::PlanUniqSorted(employee_ids);

  // Tasks first, then employees, each in ascending id order: one lock order for every writer.
  std::vector<store::PlanTask> tasks;
  try {
    tasks = store::LockPlanTasksSorted(ctx, r, scope, task_ids);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  std::map<std::string, const store::PlanTask*> task_by_id;
  for (const store::PlanTask& t : tasks) task_by_id[t.id] = &t;
  // Versions are compared only after the tasks are locked, so a matching version cannot go stale
  // before the writes. Changes to the same task must all carry its current version.
  for (const AssignmentChange& c : changes) {
    if (task_by_id.at(c.task_id)->version != c.task_version) throw Error(kErrVersionMismatch);
  }
  for (const store::PlanTask& t : tasks) {
    if (closedTask(t)) throw Error(kErrTaskClosed);
  }
  std::vector<store::Employee> employees;
  try {
    employees = store::LockEmployeesSorted(ctx, r, scope, employee_ids);
  } catch (const Error& err) {
    if (!errors::Is(err, store::kErrNotFound)) throw;
    throw auth::MakeValidationError("changes.employee_id", "not_found");
  }
  const LoadedEmployees loaded = loadEmployees(ctx, r, scope, employees, first, last);
  std::map<std::string, const store::Employee*> employee_by_id;
  std::map<std::string, const load::Employee*> record_by_id;
  // The maps point into the two vectors, so neither may grow or be reordered from here on.
  for (size_t i = 0; i < employees.size(); ++i) {
    employee_by_id[employees[i].id] = &employees[i];
    record_by_id[employees[i].id] = &loaded.employees[i];
  }

  // Runs parallel to changes; it later sets the flag on each written row and feeds the count in
  // the audit entry.
  std::vector<bool> forced(changes.size(), false);
  for (size_t i = 0; i < changes.size(); ++i) {
    const AssignmentChange& c = changes[i];
    // A removal skips these checks, so hours can still be taken from an employee who is inactive
    // or lacks the qualification.
    if (c.hours == 0) continue;
    if (!employee_by_id.at(c.employee_id)->active) {
      throw auth::MakeValidationError("changes.employee_id", "inactive");
    }
    if (!record_by_id.at(c.employee_id)->Holds(task_by_id.at(c.task_id)->qualification_id)) {
      if (!in.force_qualification) throw Error(kErrQualificationMismatch);
      forced[i] = true;
    }
  }

  // Gathers the direct neighbours of the batch's tasks, since their planned days decide whether a
  // dependency holds. Neighbours further along the chain are not loaded.
  const store::TaskDepMaps deps = store::TaskDeps(ctx, r, scope, task_ids);
  std::vector<std::string> related = task_ids;
  for (const auto* m : {&deps.predecessors, &deps.successors}) {
    for (const std::string& id : task_ids) {
      if (auto it = m->find(id); it != m->end()) {
        related.insert(related.end(), it->second.begin(), it->second.end());
      }
    }
  }
  related = store::ValidIDs(store::PlanUniqSorted(related));

  // hours is the projected plan, merged from both reads below. existing holds the stored rows and
  // decides later between update and insert; the first read is enough for it, as it covers each
  // task in the batch.
  std::map<Key, int64_t> hours;
  std::map<Key, store::TaskAssignment> existing;
  for (store::PlanAssignment& a : store::ListPlanAssignments(
           ctx, r, scope, calendar::Date{}, calendar::Date{}, related, std::nullopt)) {
    Key k{a.task_id, a.employee_id, a.work_date};
    hours[k] = a.hours_milli;
    existing[k] = static_cast<store::TaskAssignment>(a);
  }
  std::map<EmpDay, int64_t> totals;
  // An employee's daily load includes tasks outside the batch, so this read goes by employee and
  // day range. Only this read feeds totals; adding the first one too would count rows twice.
  for (const store::PlanAssignment& a :
       store::ListPlanAssignments(ctx, r, scope, first, last, std::nullopt, employee_ids)) {
    hours[Key{a.task_id, a.employee_id, a.work_date}] = a.hours_milli;
    totals[EmpDay{a.work_date, a.employee_id}] += a.hours_milli;
  }
  // Kept so that an overload already in the plan can be told from one the batch causes.
  const std::map<EmpDay, int64_t> before = totals;
  for (const AssignmentChange& c : changes) {
    Key k{c.task_id, c.employee_id, c.date};
    auto it = hours.find(k);
    const int64_t old = it == hours.end() ? 0 : it->second;
    // Only the difference counts: with 8000 on the day, raising one task from 3000 to 5000 gives
    // 10000, and setting it to 0 gives 5000.
    totals[EmpDay{c.date, c.employee_id}] += c.hours - old;
    hours[k] = c.hours;
  }

  // Dependencies are judged on the plan as it will stand after the batch.
  std::map<std::string, std::pair<calendar::Date, calendar::Date>> span;  // first, last day
  for (const auto& [k, h] : hours) {
    // Removed assignments stand here with zero hours and must not stretch a task's span.
    if (h <= 0) continue;
    const auto& [task, employee, day] = k;
    // The first day seen sets both ends and later ones widen them: days 4, 2 and 7 give the span 2
    // to 7.
    auto [it, fresh] = span.try_emplace(task, day, day);
    if (!fresh) {
      it->second.first = std::min(it->second.first, day);
      it->second.second = std::max(it->second.second, day);
    }
  }
  for (const AssignmentChange& c : changes) {
    if (c.hours == 0) continue;
    if (auto pre = deps.predecessors.find(c.task_id); pre != deps.predecessors.end()) {
      for (const std::string& id : pre->second) {
        auto s = span.find(id);
        // Sharing a day is allowed: if the predecessor's last day is the 5th, work on the 5th
        // passes and work on the 4th throws.
        if (s != span.end() && c.date.Before(s->second.second)) {
          throw Error(kErrDependencyViolation);
        }
      }
    }
    if (auto suc = deps.successors.find(c.task_id); suc != deps.successors.end()) {
      for (const std::string& id : suc->second) {
        auto s = span.find(id);
        // The mirror case: if the successor's first day is the 10th, work on the 10th passes and
        // work on the 11th throws.
        if (s != span.end() && c.date.After(s->second.first)) {
          throw Error(kErrDependencyViolation);
        }
      }
    }
  }

  // By day, then employee id: the error names the earliest failing employee-day.
  std::set<EmpDay> overloaded;
  for (const auto& [key, total] : totals) {
    const auto& [day, employee] = key;
    const int64_t cap = load::Capacity(day, *record_by_id.at(employee)).value();
    auto was = before.find(key);
    const int64_t prior = was == before.end() ? 0 : was->second;
    // A day over capacity fails only if the batch made it worse. With capacity 8000 and 10000
    // before, a new total of 9000 passes, while 11000 throws or, with allow_overload, is marked.
    if (total <= cap || total <= prior) continue;
    if (!in.allow_overload) throw MakeCapacityError(employee, day, cap, total);
    overloaded.insert(key);
  }

  const Time now = Now();
  for (size_t i = 0; i < changes.size(); ++i) {
    const AssignmentChange& c = changes[i];
    Key k{c.task_id, c.employee_id, c.date};
    auto row = existing.find(k);
    const bool over = overloaded.count(EmpDay{c.date, c.employee_id}) > 0;
    // Positive hours update a stored row or insert a new one; zero hours delete a stored row and
    // do nothing when there is none. Only rows named in the batch get a new overload flag, even if
    // others share the day.
    if (c.hours > 0 && row != existing.end()) {
      row->second.hours_milli = c.hours;
      row->second.forced_qualification = forced[i];
      row->second.overload = over;
      store::UpdateAssignmentHours(ctx, r, scope, row->second, now);
    } else if (c.hours > 0) {
      store::TaskAssignment a;
      a.id = store::NewID();
      a.task_id = c.task_id;
      a.employee_id = c.employee_id;
      a.work_date = c.date;
      a.hours_milli = c.hours;
      a.forced_qualification = forced[i];
      a.overload = over;
      a.created_by_user_id = p.user_id;
      a.created_at = a.updated_at = now;
      a.version = 1;
      store::InsertAssignment(ctx, r, scope, a);
      existing[k] = a;
    } else if (row != existing.end()) {
      store::DeleteAssignment(ctx, r, scope, row->second.id, 0);
      existing.erase(row);
    }
  }

  const audit::Actor actor = p.Actor();
  // This flag covers the whole batch, so each task's audit entry carries the same value, unlike
  // the two counts, which are per task.
  const bool any_overload = in.allow_overload && !overloaded.empty();
  for (const std::string& id : task_ids) {
    // The refresh runs after all rows are written, so that it works from the final hours, and once
    // per task however many changes the task had.
    store::RefreshTaskPlan(ctx, r, scope, id, now);
    int64_t n = 0, n_forced = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
      if (changes[i].task_id != id) continue;
      ++n;
      if (forced[i]) ++n_forced;
    }
    audit(ctx, r, scope, actor, "task.assignments", "work_task", id,
          nlohmann::ordered_json{{"changes", n},
                                 {"forced_qualification", n_forced},
                                 {"allow_overload", any_overload}}
              .dump());
  }
  std::vector<calendar::Date> dates;
  dates.reserve(changes.size());
  for (const AssignmentChange& c : changes) dates.push_back(c.date);
  Changed(ctx, r, scope, "assignments", "", dates);
  return task_ids;
}

// Removes one assignment under the same task lock and closed-task rule as a batch, with the
// checks, the delete, the plan refresh and the audit entry in one transaction.
void Service::DeleteAssignment(const Context& ctx, const Principal& p,
                               std::string_view marina_id, std::string_view assignment_id,
                               int64_t expected_version) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::TaskAssignment a;
    std::vector<store::PlanTask> tasks;
    try {
      // The assignment has to be read first, because only it tells which task to lock.
      a = store::GetAssignment(c, tx, scope, assignment_id);
      tasks = store::LockPlanTasksSorted(c, tx, scope, {a.task_id});
    } catch (const Error& err) {
      throw VersionErr(err);
    }
    if (a.version != expected_version) throw Error(kErrVersionMismatch);
    if (closedTask(tasks.front())) throw Error(kErrTaskClosed);
    try {
      // The row was read before the task lock was taken, so the expected version is passed to the
      // store as well.
      store::DeleteAssignment(c, tx, scope, a.id, expected_version);
    } catch (const Error& err) {
      throw VersionErr(err);
    }
    store::RefreshTaskPlan(c, tx, scope, a.task_id, Now());
    // The details come from the copy read earlier, as the row itself is already deleted.
    audit(c, tx, scope, actor, "task.assignment_delete", "work_task", a.task_id,
          nlohmann::ordered_json{{"assignment_id", a.id},
                                 {"employee_id", a.employee_id},
                                 {"date", a.work_date.String()},
                                 {"hours_milli", a.hours_milli}}
              .dump());
    Changed(c, tx, scope, "assignments", "", {a.work_date});
  });
}

}  // namespace vorlo::yardplan
