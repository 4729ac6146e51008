// The yard staff operations of the admin API: employees, their weekly calendars and their
// absences. The yard planning service holds every rule; these handlers decode, convert and
// answer. A body or date that does not read is answered after the caller's access to the
// marina.
#include "base/error.h"
#include <nlohmann/json.hpp>

#include "domain/yardplan/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/yard_plan_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/server/request.h"

namespace vorlo::http::admin {
namespace {

// Builds the API record from the stored row plus the parts of the view that lie outside it, the
// qualification ids and the week. Every employee answer in this file, single or listed, goes
// through here, so a field added here shows up in all of them.
api::Employee ApiEmployee(const yardplan::EmployeeView& v) {
  const store::Employee& r = v.row;
  api::Employee out{.active = r.active,
                    .code = r.code,
                    .created_at = r.created_at,
                    .department = r.department,
                    .first_name = r.first_name,
                    .hourly_cost_cents = r.hourly_cost_cents,
                    .id = r.id,
                    .last_name = r.last_name,
                    .qualification_ids = v.qualification_ids,
                    .updated_at = r.updated_at,
                    .version = r.version};
  // The weekday number comes from the position alone: index 0 becomes weekday 1 and index 6
  // becomes weekday 7. The order of v.week therefore matters, and a filtered or reordered week
  // would put minutes on the wrong days.
  for (size_t i = 0; i < v.week.size(); ++i) {
    out.calendar.push_back(api::EmployeeCalendarDay{.minutes = v.week[i],
                                                    .weekday = static_cast<int64_t>(i) + 1});
  }
  // A row without a user holds empty text. The API field is then left untouched, so the record
  // does not present an empty string as a user id.
  if (!r.user_id.empty()) out.user_id = r.user_id;
  return out;
}

// Shared by create, get, update and calendar put, so each of them answers with the full employee
// and the row's current version. Update and calendar put need such a version back through
// If-Match.
void WriteEmployee(ResponseWriter& w, const yardplan::EmployeeView& v, int status) {
  WriteVersioned(w, status, v.row.version, ApiEmployee(v));
}

api::Absence ApiAbsence(const store::EmployeeAbsence& a) {
  api::Absence out{.created_at = a.created_at,
                   .employee_id = a.employee_id,
                   .from_on = a.from_on.String(),
                   .id = a.id,
                   .kind = a.kind,
                   .note = a.note,
                   .to_on = a.to_on.String()};
  out.minutes_per_day = a.minutes_per_day;
  return out;
}

// Copies the days one by one in the order sent, without checking range, gaps or duplicates. A
// single entry for weekday 3 with 480 minutes stays a list of one and is not filled up to a week.
std::vector<yardplan::CalendarDay> CalendarIn(const std::vector<api::EmployeeCalendarDay>& days) {
  std::vector<yardplan::CalendarDay> out;
  out.reserve(days.size());
  for (const api::EmployeeCalendarDay& d : days) {
    out.push_back(yardplan::CalendarDay{.weekday = d.weekday, .minutes = d.minutes});
  }
  return out;
}

void EmployeeList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, const api::ListEmployeesParams& params) {
  // Absent department and qualification texts become empty ones, so the service cannot tell a
  // missing filter from an empty one. The active filter is passed on as it came.
  store::EmployeeFilter f;
  f.active = params.active;
  f.department = params.department.value_or("");
  f.qualification_id = params.qualification_id.value_or("");
  Answer(ctx, w, req, [&] {
    // A missing cursor becomes empty text and a missing limit becomes 0, so the page size for a
    // request without a limit is left to the service.
    yardplan::EmployeePage page = h.yard_plan->ListEmployees(
        ctx, Caller(ctx), marina_id, params.cursor.value_or(""), params.limit.value_or(0), f);
    api::EmployeePage out;
    for (const yardplan::EmployeeView& v : page.items) out.items.push_back(ApiEmployee(v));
    // The cursor is set only when the service returned one; an empty cursor leaves the field as it
    // was constructed.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

void EmployeeCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id) {
  api::EmployeeInput body;
  // On false the handler must stop without writing, because the refusal has already been answered.
  // The same holds for the other PlanDecode calls.
  if (!PlanDecode(h, w, ctx, req, marina_id, body)) return;
  yardplan::EmployeeInput in{.code = body.code,
                             .first_name = body.first_name,
                             .last_name = body.last_name,
                             .user_id = body.user_id.value_or(""),
                             .department = body.department.value_or(""),
                             .hourly_cost_cents = body.hourly_cost_cents,
                             .active = body.active,
                             .qualification_ids = body.qualification_ids.value_or(
                                 std::vector<std::string>{})};
  // An absent calendar gives the default week, an empty one a week without working time.
  if (body.calendar) in.calendar = CalendarIn(*body.calendar);
  Answer(ctx, w, req, [&] {
    WriteEmployee(w, h.yard_plan->CreateEmployee(ctx, Caller(ctx), marina_id, in), 201);
  });
}

void EmployeeGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id) {
  Answer(ctx, w, req, [&] {
    WriteEmployee(w, h.yard_plan->GetEmployee(ctx, Caller(ctx), marina_id, id), 200);
  });
}

// Decodes the body itself instead of using PlanDecode, because it must know which members were
// sent as well as their values. Once decoded, an optional user_id no longer shows whether it was
// null or missing. The patch built here carries no calendar; the week is replaced through
// EmployeeCalendarPut.
void EmployeeUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view id,
                    const api::UpdateEmployeeParams& params) {
  api::EmployeePatch body;
  std::map<std::string, std::string> fields;
  try {
    respond::Decode(
        req,
        [&body, &fields](const nlohmann::ordered_json& value) {
          // The sent members are taken from the raw JSON, the only place where an explicit null
          // still differs from an absent member. With {"user_id": null} clear_user below becomes
          // true; with {} it stays false and the patch asks for no change of user.
          fields = api::SentMembers(value, MemberNames(body));
          Decode(value, body);
        },
        false);
  } catch (const Error& e) {
    return PlanBad(h, w, ctx, req, marina_id, e);
  }
  // Read after the body, so an unreadable body is answered before a problem with the version.
  // Without a value the response is already written, and the dereference of version below relies
  // on this return.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  yardplan::EmployeePatch patch{.code = body.code,
                                .first_name = body.first_name,
                                .last_name = body.last_name,
                                .user_id = body.user_id,
                                .department = body.department,
                                .clear_user = SentNull(fields, "user_id"),
                                .hourly_cost_cents = body.hourly_cost_cents,
                                .active = body.active,
                                .qualification_ids = body.qualification_ids};
  Answer(ctx, w, req, [&] {
    WriteEmployee(
        w, h.yard_plan->UpdateEmployee(ctx, Caller(ctx), marina_id, id, *version, patch), 200);
  });
}

void EmployeeCalendarPut(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view id,
                         const api::PutEmployeeCalendarParams& params) {
  api::EmployeeCalendarInput body;
  if (!PlanDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Absent days and an empty list both reach the service as an empty vector. This differs from
  // EmployeeCreate, where an absent calendar leaves the input unset and so selects the default
  // week.
  std::vector<yardplan::CalendarDay> days =
      CalendarIn(body.days.value_or(std::vector<api::EmployeeCalendarDay>{}));
  Answer(ctx, w, req, [&] {
    WriteEmployee(
        w, h.yard_plan->PutEmployeeCalendar(ctx, Caller(ctx), marina_id, id, *version, days),
        200);
  });
}

void AbsenceList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view employee_id,
                 const api::ListAbsencesParams& params) {
  // The names given here are the keys PlanDate uses below, so both places must change together.
  // The bounds go in as optionals, unlike in AbsenceCreate, because a list request may leave them
  // out.
  auto dates = PlanDates(h, w, ctx, req, marina_id, {{"from", params.from}, {"to", params.to}});
  if (!dates) return;
  Answer(ctx, w, req, [&] {
    api::AbsenceList out;
    for (const store::EmployeeAbsence& a :
         h.yard_plan->ListAbsences(ctx, Caller(ctx), marina_id, employee_id,
                                   PlanDate(*dates, "from"), PlanDate(*dates, "to"))) {
      out.items.push_back(ApiAbsence(a));
    }
    WriteRecord(w, 200, out);
  });
}

void AbsenceCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view employee_id) {
  api::AbsenceInput body;
  if (!PlanDecode(h, w, ctx, req, marina_id, body)) return;
  // Both texts always go in: a missing one is the zero date, which the service refuses as a
  // required field.
  auto dates = PlanDates(h, w, ctx, req, marina_id,
                         {{"from_on", body.from_on.value_or("")},
                          {"to_on", body.to_on.value_or("")}});
  if (!dates) return;
  // The dates are read only after the check above, since dates holds nothing when a text was
  // refused. Kind and minutes go through unchanged, and a missing note becomes empty text.
  yardplan::AbsenceInput in{.from = PlanDate(*dates, "from_on"),
                            .to = PlanDate(*dates, "to_on"),
                            .kind = body.kind,
                            .minutes_per_day = body.minutes_per_day,
                            .note = body.note.value_or("")};
  Answer(ctx, w, req, [&] {
    // Absences are written without a version, unlike employees, so there is nothing for a client
    // to send back in If-Match, and AbsenceDelete asks for none.
    WriteRecord(w, 201,
                ApiAbsence(h.yard_plan->CreateAbsence(ctx, Caller(ctx), marina_id, employee_id,
                                                      in)));
  });
}

void AbsenceDelete(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view employee_id,
                   std::string_view absence_id) {
  Answer(ctx, w, req, [&] {
    // The delete runs before anything is written, so if it throws, the 204 has not been sent.
    h.yard_plan->DeleteAbsence(ctx, Caller(ctx), marina_id, employee_id, absence_id);
    WriteEmpty(w, 204);
  });
}

}  // namespace

void AddYardPlanOperations(const Handler& handler, OperationTable& ops) {
  // Handlers use h.yard_plan without a null check, which is sound only because none of them is
  // registered when the service is missing. The planner operations added next depend on the same
  // condition.
  if (handler.yard_plan == nullptr) return;
  AddYardPlannerOperations(handler, ops);
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambdas capture nothing and use the handler passed at call time, so these entries keep no
  // reference to the one given here. The type named in ParamsOf must match the parameters stored
  // for that operation; operations without parameters leave the last argument unnamed.
  ops["listEmployees"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    EmployeeList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListEmployeesParams>(a));
  };
  ops["createEmployee"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    EmployeeCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getEmployee"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    EmployeeGet(h, ctx, w, req, p.Get("marinaId"), p.Get("employeeId"));
  };
  ops["updateEmployee"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    EmployeeUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("employeeId"),
                   api::ParamsOf<api::UpdateEmployeeParams>(a));
  };
  ops["putEmployeeCalendar"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    EmployeeCalendarPut(h, ctx, w, req, p.Get("marinaId"), p.Get("employeeId"),
                        api::ParamsOf<api::PutEmployeeCalendarParams>(a));
  };
  ops["listAbsences"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    AbsenceList(h, ctx, w, req, p.Get("marinaId"), p.Get("employeeId"),
                api::ParamsOf<api::ListAbsencesParams>(a));
  };
  ops["createAbsence"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    AbsenceCreate(h, ctx, w, req, p.Get("marinaId"), p.Get("employeeId"));
  };
  // All three ids are passed as the same text type, so the compiler would not notice a swap. The
  // order must stay marina, employee, absence, as AbsenceDelete declares it.
  ops["deleteAbsence"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    AbsenceDelete(h, ctx, w, req, p.Get("marinaId"), p.Get("employeeId"), p.Get("absenceId"));
  };
}

}  // namespace vorlo::http::admin
