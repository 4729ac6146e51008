// The yard planner step: the yard's four employees with their departments, hourly costs,
// qualifications and links to the demo's yard users, a part-time week, a vacation the week
// after next, and the operators of the travel lift and the crane.
#include <fmt/format.h>

#include <map>

#include "app/app.h"
#include "app/components.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "domain/lifting/service.h"
#include "domain/yardplan/service.h"
#include "domain/yardquote/service.h"
#include "store/db/db.h"
#include "store/users.h"

namespace vorlo::demo {
namespace {

struct EmployeeRow {
  std::string_view code, first, last, department, user_role;
  int64_t cost_cents;
  std::initializer_list<std::string_view> qualifications;
  bool lift_operator, part_time;
};

std::string DemoUserID(const Context& ctx, app::App& a, std::string_view role) {
  if (role.empty()) return "";
  try {
    return store::UserByEmail(ctx, a.db(), DemoMailbox(role)).id;
  } catch (const Error&) {
    return "";
  }
}

}  // namespace

std::string mustEmployeeID(const Context& ctx, app::App& a, const auth::Principal& p,
                           std::string_view marina_id, std::string_view code) {
  try {
    std::string cursor;
    do {
      yardplan::EmployeePage page =
          a.components().yard_plan->ListEmployees(ctx, p, marina_id, cursor, 200, {});
      for (const yardplan::EmployeeView& e : page.items) {
        if (e.row.code == code) return e.row.id;
      }
      cursor = page.next_cursor;
    } while (!cursor.empty());
  } catch (const Error&) {
  }
  return "";
}

void seedYardPlanner(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.yard_plan || !c.yard_quotes) return;
  const std::string& m = r.marina_id;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  if (!c.yard_plan->ListEmployees(ctx, p, m, "", 1, {}).items.empty()) return;

  std::map<std::string, std::string> qualifications;
  std::vector<std::string> lift_operators;
  for (const store::YardQualification& q : c.yard_quotes->ListQualifications(ctx, p, m, {})) {
    qualifications[q.code] = q.id;
    if (q.lift_operator) lift_operators.push_back(q.id);
  }

  static const EmployeeRow kEmployees[] = {
      {"Y01", "Gianni", "Porcu", "Piazzale", "yard", 2200, {"hand"}, true, false},
      {"Y02", "Mario", "Esposito", "Verniciatura", "", 2600, {"painter", "hand"}, false, false},
      {"Y03", "Franco", "Deiana", "Verniciatura", "", 2600, {"painter"}, false, true},
      {"Y04", "Sergio", "Mele", "Piazzale", "yard_mgr", 3000, {"hand"}, true, false},
  };
  std::map<std::string, std::string> made;
  for (const EmployeeRow& row : kEmployees) {
    yardplan::EmployeeInput in;
    in.code = std::string(row.code);
    in.first_name = std::string(row.first);
    in.last_name = std::string(row.last);
    in.user_id = DemoUserID(ctx, a, row.user_role);
    in.department = std::string(row.department);
    in.hourly_cost_cents = row.cost_cents;
    for (std::string_view code : row.qualifications) {
      std::string id = seedIDOf(qualifications, code);
      if (!id.empty()) in.qualification_ids.push_back(id);
    }
    if (row.lift_operator) {
      in.qualification_ids.insert(in.qualification_ids.end(), lift_operators.begin(),
                                  lift_operators.end());
    }
    if (row.part_time) {
      in.calendar = std::vector<yardplan::CalendarDay>{{1, 360}, {2, 360}, {3, 360},
                                                       {4, 360}, {5, 360}, {6, 240}};
    }
    made[in.code] = seedWrapped(fmt::format("employee {}", row.code), [&] {
      return c.yard_plan->CreateEmployee(ctx, p, m, in).row.id;
    });
  }

  const calendar::Date today =
      calendar::In(a.clock().Now(), seedPlannerLocation(ctx, a, scope).get());
  seedWrapped("absence", [&] {
    return c.yard_plan->CreateAbsence(
        ctx, p, m, mustEmployeeID(ctx, a, p, m, "Y03"),
        yardplan::AbsenceInput{
            .from = today.AddDays(7), .to = today.AddDays(11), .kind = "vacation", .note = "Ferie"});
  });

  if (!c.lifting) return;
  lifting::DayView day = c.lifting->ListDay(ctx, p, m, {.date = today.AddDays(1)});
  if (lift_operators.empty()) return;
  const std::vector<std::string> operators = {made["Y01"], made["Y04"]};
  for (std::string_view kind : {"travel_lift", "crane"}) {
    for (const lifting::DayEquipment& e : day.equipment) {
      if (e.row.kind != kind) continue;
      seedWrapped("operators",
                  [&] { return c.lifting->PutOperators(ctx, p, m, e.row.id, operators); });
      break;
    }
  }
}

}  // namespace vorlo::demo
