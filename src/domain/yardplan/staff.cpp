// Employees, their trades and weekly calendars, and their absences.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/yardplan/service.h"
#include "store/db/errors.h"

namespace vorlo::yardplan {
namespace {

constexpr std::string_view kAbsenceKinds[] = {"vacation", "sick", "leave", "other"};

// The code is tested as given, without trimming, so a leading space makes it invalid. Only ASCII
// passes, which makes the byte length equal to the number of characters.
bool validCode(std::string_view code) {
  if (code.empty() || code.size() > 16) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

// Trims the text in place and says whether it now has min..max characters.
bool trimmedWithin(std::string& s, size_t min, size_t max) {
  // The trimmed text stays in the caller's string even when the length is then refused. Length is
  // counted in characters, not bytes, so "José" counts as 4 although it takes 5 bytes in UTF-8.
  s = std::string(TrimSpace(s));
  const size_t n = CountRunes(s);
  return n >= min && n <= max;
}

// Trims the names and the department inside the record as it checks them, so it must run before
// the record is stored. Problems are collected in v, not thrown, and the caller decides when to
// stop.
void validateEmployee(store::Employee& e, auth::ValidationError& v) {
  if (!validCode(e.code)) v.Add("code", "invalid");
  if (!trimmedWithin(e.first_name, 1, 60)) v.Add("first_name", "invalid");
  if (!trimmedWithin(e.last_name, 1, 60)) v.Add("last_name", "invalid");
  if (!trimmedWithin(e.department, 0, 40)) v.Add("department", "invalid");
  if (e.hourly_cost_cents < 0) v.Add("hourly_cost_cents", "invalid");
}

nlohmann::json minutesJSON(const store::WeekMinutes& week) {
  nlohmann::json out = nlohmann::json::array();
  for (int64_t m : week) out.push_back(m);
  return out;
}

// The audit text of an absence, shared by creation and deletion so both entries have the same
// shape. The note and the minutes per day are not part of it.
std::string absenceDiff(const store::EmployeeAbsence& a) {
  return nlohmann::json{{"absence_id", a.id},
                        {"from", a.from_on.String()},
                        {"to", a.to_on.String()},
                        {"kind", a.kind}}
      .dump();
}

}  // namespace

store::WeekMinutes WeekOf(const std::vector<CalendarDay>& days, auth::ValidationError& v) {
  // Starts at zero for all seven days, so a weekday that is not named, or whose entry is refused,
  // ends up with 0 minutes.
  store::WeekMinutes week{};
  std::array<bool, 7> taken{};
  for (const CalendarDay& d : days) {
    // The range tests must stay before the lookup in taken, since a weekday outside 1..7 would
    // index past the array. With Monday given as 480 and again as 240, the second entry is refused
    // and 480 stays.
    if (d.weekday < 1 || d.weekday > 7 || taken[d.weekday - 1]) {
      v.Add("calendar", "invalid_weekday");
      continue;
    }
    if (d.minutes < 0 || d.minutes > 960) {
      v.Add("calendar", "invalid_minutes");
      continue;
    }
    week[d.weekday - 1] = d.minutes;
    // A day counts as taken only once its minutes were accepted, so Tuesday with 1000 and then
    // Tuesday with 480 reports the minutes alone, not a repeated weekday as well.
    taken[d.weekday - 1] = true;
  }
  return week;
}

void Service::checkRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        std::string_view user_id,
                        const std::vector<std::string>* qualification_ids,
                        auth::ValidationError& v) const {
  // An empty id means no linked user and is not looked up.
  if (!user_id.empty() && !store::UserExists(ctx, r, scope, user_id)) {
    v.Add("user_id", "not_found");
  }
  // A null pointer means the caller leaves the qualifications alone, an empty list that there are
  // none; neither needs a query. The list is checked as a whole, so the error does not say which
  // id is unknown.
  if (qualification_ids != nullptr && !qualification_ids->empty() &&
      !store::QualificationsExist(ctx, r, scope, *qualification_ids)) {
    v.Add("qualification_ids", "not_found");
  }
}

// Fetches qualifications and calendars for all rows with one call each, then joins them in memory
// by employee id, keeping the order of the rows. An employee missing from either result gets no
// qualifications or a week of zeros.
std::vector<EmployeeView> Service::employeeViews(const Context& ctx, store::Runner& r,
                                                 const store::MarinaScope& scope,
                                                 std::vector<store::Employee> rows) const {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const store::Employee& e : rows) ids.push_back(e.id);
  auto quals = store::EmployeeQualifications(ctx, r, scope, ids);
  auto weeks = store::EmployeeCalendars(ctx, r, scope, ids);
  std::vector<EmployeeView> out;
  out.reserve(rows.size());
  for (store::Employee& e : rows) {
    EmployeeView v;
    if (auto it = quals.find(e.id); it != quals.end()) v.qualification_ids = it->second;
    if (auto it = weeks.find(e.id); it != weeks.end()) v.week = it->second;
    // The row is moved last because both lookups above still need its id.
    v.row = std::move(e);
    out.push_back(std::move(v));
  }
  return out;
}

EmployeeView Service::employeeView(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, std::string_view id) const {
  store::Employee e;
  try {
    e = store::GetEmployee(ctx, r, scope, id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  std::vector<store::Employee> rows;
  rows.push_back(std::move(e));
  // One row in gives exactly one view out, so front() always has an element.
  return std::move(employeeViews(ctx, r, scope, std::move(rows)).front());
}

EmployeePage Service::ListEmployees(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view cursor,
                                    int64_t limit, const store::EmployeeFilter& filter) const {
  const store::MarinaScope scope = Read(ctx, p, marina_id);
  store::Page<store::Employee> page =
      store::ListEmployees(ctx, *d_.db, scope, filter, cursor, limit);
  EmployeePage out;
  out.items = employeeViews(ctx, *d_.db, scope, std::move(page.items));
  out.next_cursor = std::move(page.next_cursor);
  return out;
}

EmployeeView Service::GetEmployee(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view id) const {
  const store::MarinaScope scope = Read(ctx, p, marina_id);
  return employeeView(ctx, *d_.db, scope, id);
}

EmployeeView Service::CreateEmployee(const Context& ctx, const Principal& p,
                                     std::string_view marina_id,
                                     const EmployeeInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  store::Employee e;
  e.id = store::NewID();
  e.code = in.code;
  e.first_name = in.first_name;
  e.last_name = in.last_name;
  e.user_id = in.user_id;
  e.department = in.department;
  e.active = in.active.value_or(true);
  e.hourly_cost_cents = in.hourly_cost_cents.value_or(0);
  e.created_at = e.updated_at = Now();

  auth::ValidationError v;
  validateEmployee(e, v);
  store::WeekMinutes week = kDefaultWeek;
  // Only an absent calendar keeps the default week; a calendar that is present but empty gives a
  // week of zeros.
  if (in.calendar) week = WeekOf(*in.calendar, v);
  checkRefs(ctx, *d_.db, scope, e.user_id, &in.qualification_ids, v);
  // All problems found so far are reported together, before any transaction is opened.
  v.ThrowIfAny();

  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The body works on its own copy, so e keeps the values prepared above whatever the insert
    // does to the row.
    store::Employee row = e;
    try {
      store::InsertEmployee(c, tx, scope, row);
    } catch (const Error& err) {
      // The database decides whether the code is free. Looking it up beforehand would leave a gap
      // in which another request could insert the same code.
      if (store::IsUniqueViolation(err)) throw Error(kErrCodeTaken);
      throw;
    }
    store::ReplaceEmployeeQualifications(c, tx, scope, row.id, in.qualification_ids);
    store::ReplaceEmployeeCalendar(c, tx, scope, row.id, week);
    audit(c, tx, scope, actor, "employee.create", "employee", row.id,
          nlohmann::json{{"code", row.code},
                         {"active", row.active},
                         {"qualifications", in.qualification_ids.size()}}
              .dump());
    // No dates are passed: a staff change is not tied to particular days.
    Changed(c, tx, scope, "employee", row.id, {});
  });
  // Read again after the transaction, so the answer shows what was stored, with the qualifications
  // and the week.
  return employeeView(ctx, *d_.db, scope, e.id);
}

EmployeeView Service::UpdateEmployee(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view id,
                                     int64_t expected_version,
                                     const EmployeePatch& patch) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Employee e;
    try {
      // The row is fetched through the locking call inside the transaction, and the version is
      // compared only after that, so the comparison and the write concern the same state.
      e = store::LockEmployee(c, tx, scope, id);
    } catch (const Error& err) {
      throw VersionErr(err);
    }
    // A client that saw version 3 while the row is at 4 stops here, before its patch is even
    // validated.
    if (e.version != expected_version) throw Error(kErrVersionMismatch);
    if (patch.code) e.code = *patch.code;
    if (patch.first_name) e.first_name = *patch.first_name;
    if (patch.last_name) e.last_name = *patch.last_name;
    if (patch.user_id) e.user_id = *patch.user_id;
    // Comes after user_id is applied, which is what lets clear_user win when both are given.
    if (patch.clear_user) e.user_id.clear();
    if (patch.department) e.department = *patch.department;
    if (patch.hourly_cost_cents) e.hourly_cost_cents = *patch.hourly_cost_cents;
    if (patch.active) e.active = *patch.active;

    auth::ValidationError v;
    // The merged record is checked, not just the patched fields, so a stored value that breaks the
    // rules also stops an unrelated change.
    validateEmployee(e, v);
    // The user link is looked up even when the patch does not touch it, while qualifications are
    // looked up only when the patch brings a list.
    checkRefs(c, tx, scope, e.user_id,
              patch.qualification_ids ? &*patch.qualification_ids : nullptr, v);
    v.ThrowIfAny();

    try {
      store::UpdateEmployee(c, tx, scope, e, expected_version, Now());
    } catch (const Error& err) {
      // Tested first because VersionErr passes a unique violation through unchanged, and the
      // caller would not learn that the code is taken.
      if (store::IsUniqueViolation(err)) throw Error(kErrCodeTaken);
      throw VersionErr(err);
    }
    // An absent list leaves the stored set as it is; an empty one replaces it with nothing.
    if (patch.qualification_ids) {
      store::ReplaceEmployeeQualifications(c, tx, scope, e.id, *patch.qualification_ids);
    }
    // "qualifications_changed" says that the patch carried a list, even if that list equals the
    // stored set.
    audit(c, tx, scope, actor, "employee.update", "employee", e.id,
          nlohmann::json{{"code", e.code},
                         {"active", e.active},
                         {"qualifications_changed", patch.qualification_ids.has_value()}}
              .dump());
    Changed(c, tx, scope, "employee", e.id, {});
  });
  return employeeView(ctx, *d_.db, scope, id);
}

EmployeeView Service::PutEmployeeCalendar(const Context& ctx, const Principal& p,
                                          std::string_view marina_id, std::string_view id,
                                          int64_t expected_version,
                                          const std::vector<CalendarDay>& days) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Employee e;
    try {
      e = store::LockEmployee(c, tx, scope, id);
    } catch (const Error& err) {
      throw VersionErr(err);
    }
    if (e.version != expected_version) throw Error(kErrVersionMismatch);
    auth::ValidationError v;
    // The given days are the whole week, not a patch: sending only Monday with 480 sets the other
    // six days to 0.
    const store::WeekMinutes week = WeekOf(days, v);
    // Throws before the first write. Since the version was compared earlier, a stale version is
    // reported ahead of invalid days.
    v.ThrowIfAny();
    store::ReplaceEmployeeCalendar(c, tx, scope, e.id, week);
    try {
      // The calendar is written separately from the employee row, so the row is touched to raise
      // its version. Without this, a client holding the old version could overwrite the new week
      // unnoticed.
      store::TouchEmployee(c, tx, scope, expected_version, e.id, Now());
    } catch (const Error& err) {
      throw VersionErr(err);
    }
    audit(c, tx, scope, actor, "employee.calendar", "employee", e.id,
          nlohmann::json{{"minutes", minutesJSON(week)}}.dump());
    Changed(c, tx, scope, "calendar", e.id, {});
  });
  return employeeView(ctx, *d_.db, scope, id);
}

std::vector<store::EmployeeAbsence> Service::ListAbsences(const Context& ctx, const Principal& p,
                                                          std::string_view marina_id,
                                                          std::string_view employee_id,
                                                          calendar::Date from,
                                                          calendar::Date to) const {
  const store::MarinaScope scope = Read(ctx, p, marina_id);
  try {
    // Called only for its error: an unknown employee becomes "not found" instead of an empty list.
    store::GetEmployee(ctx, *d_.db, scope, employee_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  return store::ListAbsences(ctx, *d_.db, scope,
                             std::vector<std::string>{std::string(employee_id)}, from, to);
}

store::EmployeeAbsence Service::CreateAbsence(const Context& ctx, const Principal& p,
                                              std::string_view marina_id,
                                              std::string_view employee_id,
                                              const AbsenceInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  store::Employee e;
  try {
    // The employee is looked up before the input is checked, so an unknown employee is reported
    // ahead of any invalid field.
    e = store::GetEmployee(ctx, *d_.db, scope, employee_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  auth::ValidationError v;
  if (in.from.IsZero()) v.Add("from_on", "required");
  if (in.to.IsZero()) v.Add("to_on", "required");
  // The dates are compared only when both are given, so a missing one yields "required" and no
  // second error about the range.
  if (!in.from.IsZero() && !in.to.IsZero()) {
    if (in.to.Before(in.from)) {
      v.Add("to_on", "before_from");
    } else if (in.from.DaysUntil(in.to) + 1 > 366) {
      // Both ends count, so 1 January to 31 December of a leap year is 365 + 1 = 366 days and
      // still passes.
      v.Add("to_on", "range_too_long");
    }
  }
  if (std::find(std::begin(kAbsenceKinds), std::end(kAbsenceKinds), in.kind) ==
      std::end(kAbsenceKinds)) {
    v.Add("kind", "invalid");
  }
  // Leaving the minutes out stands for the whole day; a given 0 is refused, not read as absent.
  if (in.minutes_per_day && (*in.minutes_per_day < 1 || *in.minutes_per_day > 960)) {
    v.Add("minutes_per_day", "invalid");
  }
  const std::string note(TrimSpace(in.note));
  // Measured after trimming, so surrounding spaces do not use up the 200 characters.
  if (CountRunes(note) > 200) v.Add("note", "too_long");
  v.ThrowIfAny();

  store::EmployeeAbsence a;
  a.id = store::NewID();
  a.employee_id = e.id;
  a.from_on = in.from;
  a.to_on = in.to;
  a.kind = in.kind;
  a.minutes_per_day = in.minutes_per_day;
  a.note = note;
  a.created_at = a.updated_at = Now();
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::EmployeeAbsence row = a;
    store::InsertAbsence(c, tx, scope, row);
    audit(c, tx, scope, actor, "employee.absence_create", "employee", e.id, absenceDiff(row));
    // Only the first and last day are announced, not the days between; for a single day Changed
    // reduces the two to one.
    Changed(c, tx, scope, "absence", e.id, {row.from_on, row.to_on});
  });
  // The insert worked on a copy, so the marina is set here on the value that is returned.
  a.marina_id = scope.ID();
  return a;
}

void Service::DeleteAbsence(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view employee_id, std::string_view absence_id) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::EmployeeAbsence a;
    try {
      // The absence is read before it is deleted because the audit entry and the event need its
      // kind and dates. The lookup takes the employee id as well as the absence id.
      a = store::GetAbsence(c, tx, scope, employee_id, absence_id);
    } catch (const Error& err) {
      throw VersionErr(err);
    }
    store::DeleteAbsence(c, tx, scope, a.id);
    audit(c, tx, scope, actor, "employee.absence_delete", "employee", a.employee_id,
          absenceDiff(a));
    // Uses the values read above, as the row itself is already gone within this transaction.
    Changed(c, tx, scope, "absence", a.employee_id, {a.from_on, a.to_on});
  });
}

}  // namespace vorlo::yardplan
