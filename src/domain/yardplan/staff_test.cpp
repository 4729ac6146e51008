/*
 * Exercises the yard staff service against a test database: creating, updating and scheduling
 * employees, recording their absences, and resolving a requested date range. The fixture builds
 * the service, a principal that may write, one that may only read, and a qualification in two
 * different marinas. Tests then compare the returned view, the error, and the audit and outbox
 * rows left behind. Helpers turn thrown errors into field lists or strings, so tables of cases can
 * be checked by equality. Order matters within a test, because versions, row counts and events
 * build up from call to call. The date range test uses no database and stands apart from the
 * fixture.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/yardplan/service.h"

namespace vorlo::yardplan {
namespace {

using calendar::Date;
using Fields = std::vector<auth::FieldError>;

class YardStaffTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the lines below already use its database, clock
    // and marinas.
    DBTest::SetUp();
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    manager_ = AddUser("m@porto.it", auth::Role::kYardMgr);
    viewer_ = AddUser("v@porto.it", auth::Role::kAccounting);
    qual_ = AddQualification(marina_, "WELD");
    // Belongs to the other marina, so a test can show that a qualification id is looked up within
    // the employee's own marina.
    foreign_qual_ = AddQualification(other_, "PAINT");
  }

  // Stores the user and a membership, then returns a matching principal. The membership row holds
  // 'yard' whatever the argument; the role goes only into the principal's grant, which is where
  // the manager and the viewer differ.
  auth::Principal AddUser(std::string_view email, auth::Role role) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) "
              "VALUES (?, ?, 'U', ?, ?)",
              {id, email, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 'yard', ?, ?)",
              {store::NewID(), id, org_id_, marina_.ID(), now_, now_});
    return auth::Principal{
        .kind = "user", .user_id = id, .grants = {{org_id_, marina_.ID(), role}}};
  }

  // Inserts three rows in dependency order: the item carries the id of the revenue class, and the
  // qualification carries the id of the item. The codes derive from the argument, so "WELD" gives
  // "RCWELD" and "LWELD".
  std::string AddQualification(const store::MarinaScope& scope, std::string_view code) {
    const std::string rc = store::NewID(), item = store::NewID(), qual = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\": \"Cantiere\"}', ?, ?)",
              {rc, scope.ID(), "RC" + std::string(code), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\": \"Manodopera\"}', 'labour', 'hour', 2200, ?, ?, ?)",
              {item, scope.ID(), "L" + std::string(code), rc, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO yard_qualifications (id, marina_id, code, name, labour_item_id, "
              "lift_operator, created_at, updated_at) VALUES (?, ?, ?, '{\"it\": \"Q\"}', ?, ?, "
              "?, ?)",
              {qual, scope.ID(), code, item, false, now_, now_});
    return qual;
  }

  // A minimal input that the service accepts, with other fields left at their defaults. A case can
  // then break one field and know that the error comes from that change.
  EmployeeInput Input(std::string code) {
    EmployeeInput in;
    in.code = std::move(code);
    in.first_name = "Ada";
    in.last_name = "Neri";
    return in;
  }

  // The fields of the validation error `f` throws, or a marker when it throws none.
  template <class F>
  Fields FieldsOf(F f) {
    try {
      f();
    } catch (const Error& err) {
      if (const auto* v = errors::As<auth::ValidationError>(err)) return v->fields;
      // An error of another kind becomes one pair holding its message, so a failed comparison
      // prints what was thrown instead of ending the test.
      return {{"error", err.message()}};
    }
    return {{"ok", ""}};
  }

  // Gives the message of the thrown error, or "ok" when the call succeeds, so one comparison
  // checks both that a call failed and why.
  template <class F>
  std::string ErrOf(F f) {
    try {
      f();
    } catch (const Error& err) {
      return err.message();
    }
    return "ok";
  }

  // Dereferences the row without a check, so the statement must yield one; a COUNT(*) does so even
  // on an empty table.
  int64_t Count(std::string_view sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, std::move(args))->Int(0);
  }

  // The payloads of the "yard_plan.changed" events, oldest first.
  std::vector<nlohmann::json> Events() {
    std::vector<nlohmann::json> out;
    // Rows with the same time fall back to id order. Callers index into this list and take its
    // last element, so they depend on the ordering.
    auto rows = db().Query(ctx_,
                           "SELECT payload FROM outbox_events WHERE type = 'yard_plan.changed' "
                           "ORDER BY occurred_at, id",
                           {});
    for (const auto& row : rows) out.push_back(nlohmann::json::parse(row.Text(0)));
    return out;
  }

  // The service holds the addresses of this writer and the outbox. Members are destroyed in
  // reverse order, so declaring both before svc_ keeps them alive until the service is gone.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal manager_, viewer_;
  std::string qual_, foreign_qual_;
};

TEST_P(YardStaffTest, CreateChecksEveryFieldAndReference) {
  struct Case {
    std::string name;
    std::function<void(EmployeeInput&)> edit;
    Fields want;
  };
  const std::string accented(40, 'x');
  std::string dept40;
  // In UTF-8 this letter takes two bytes, so the text is 80 bytes but 40 characters. It is
  // accepted while one more letter is refused, which shows that the limit counts characters.
  for (int i = 0; i < 40; ++i) dept40 += "\xC3\xA8";  // è
  // The cases sit on both sides of a limit where there is one: a code of 16 characters passes and
  // 17 fails. Blanks in a code are refused rather than trimmed, unlike the blanks around a first
  // name.
  const Case cases[] = {
      {"sixteen", [](EmployeeInput& in) { in.code = "Ab-_0123456789xy"; }, {{"ok", ""}}},
      {"seventeen", [](EmployeeInput& in) { in.code = "Ab-_0123456789xyz"; },
       {{"code", "invalid"}}},
      {"leading blank", [](EmployeeInput& in) { in.code = " W1"; }, {{"code", "invalid"}}},
      {"inner blank", [](EmployeeInput& in) { in.code = "W 1"; }, {{"code", "invalid"}}},
      {"blank first name", [](EmployeeInput& in) { in.first_name = "   "; },
       {{"first_name", "invalid"}}},
      {"61 letters", [](EmployeeInput& in) { in.last_name = std::string(61, 'a'); },
       {{"last_name", "invalid"}}},
      {"accented department", [&](EmployeeInput& in) { in.department = dept40; }, {{"ok", ""}}},
      {"long department", [&](EmployeeInput& in) { in.department = dept40 + "a"; },
       {{"department", "invalid"}}},
      {"negative cost", [](EmployeeInput& in) { in.hourly_cost_cents = -1; },
       {{"hourly_cost_cents", "invalid"}}},
      {"code and user", [](EmployeeInput& in) {
         // Two faults in one input must both come back, so the user lookup still has to run after
         // the code was rejected.
         in.code = "bad code";
         in.user_id = store::NewID();
       },
       {{"code", "invalid"}, {"user_id", "not_found"}}},
      {"foreign trade", [&](EmployeeInput& in) { in.qualification_ids = {qual_, foreign_qual_}; },
       {{"qualification_ids", "not_found"}}},
      {"calendar", [](EmployeeInput& in) {
         // Weekdays run from 1 to 7 and minutes from 0 to 960. Here 0 and 8 are outside the week,
         // the second 1 is a repeat, and 961 and -1 are outside the minutes. Only {1, 960} is
         // valid, and the five faults are expected in this order.
         in.calendar = std::vector<CalendarDay>{{0, 60}, {1, 960}, {1, 30}, {8, 10},
                                                {2, 961}, {3, -1}};
       },
       {{"calendar", "invalid_weekday"}, {"calendar", "invalid_weekday"},
        {"calendar", "invalid_weekday"}, {"calendar", "invalid_minutes"},
        {"calendar", "invalid_minutes"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh code per case (C1, C2 and so on) keeps the check for taken codes out of the results.
    EmployeeInput in = Input("C" + std::to_string(++n));
    c.edit(in);
    EXPECT_EQ(FieldsOf([&] { svc_->CreateEmployee(ctx_, manager_, marina_.ID(), in); }), c.want)
        << c.name;
  }
  // Only the two valid cases stored a row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employees"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'employee.create'"), 2);
}

TEST_P(YardStaffTest, CreateStoresTheWeekTradesAndEvent) {
  EmployeeInput in = Input("W1");
  in.first_name = "  Ada ";
  in.user_id = manager_.user_id;
  in.qualification_ids = {qual_};
  EmployeeView v = svc_->CreateEmployee(ctx_, manager_, marina_.ID(), in);
  EXPECT_EQ(v.row.version, 1);
  EXPECT_EQ(v.row.first_name, "Ada");
  EXPECT_TRUE(v.row.active);
  EXPECT_EQ(v.row.user_id, manager_.user_id);
  EXPECT_EQ(v.week, kDefaultWeek);
  EXPECT_EQ(v.qualification_ids, std::vector<std::string>{qual_});

  EmployeeInput zero = Input("W2");
  // A calendar that is present but empty means a week of zeros, whereas leaving it unset, as
  // above, gives kDefaultWeek.
  zero.calendar = std::vector<CalendarDay>{};
  zero.active = false;
  EmployeeView z = svc_->CreateEmployee(ctx_, manager_, marina_.ID(), zero);
  EXPECT_EQ(z.week, store::WeekMinutes{});
  EXPECT_FALSE(z.row.active);
  EXPECT_TRUE(z.qualification_ids.empty());

  // The same code, or the same linked user, is taken.
  EXPECT_EQ(ErrOf([&] { svc_->CreateEmployee(ctx_, manager_, marina_.ID(), Input("W1")); }),
            "yardplan: code taken");
  EmployeeInput same_user = Input("W3");
  same_user.user_id = manager_.user_id;
  EXPECT_EQ(ErrOf([&] { svc_->CreateEmployee(ctx_, manager_, marina_.ID(), same_user); }),
            "yardplan: code taken");

  auto events = Events();
  // Four creates were tried and two succeeded, so the refused ones must have left no event.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], nlohmann::json({{"entity", "employee"}, {"entity_id", v.row.id}}));
  auto diff = nlohmann::json::parse(
      db().QueryRow(ctx_, "SELECT diff FROM audit_log WHERE entity_id = ?", {v.row.id})
          ->Text(0));
  EXPECT_EQ(diff["active"], true) << diff.dump();
  // The audit diff records how many qualifications were set, not their ids.
  EXPECT_EQ(diff["qualifications"], 1);

  // A viewer reads but does not write.
  EXPECT_EQ(svc_->GetEmployee(ctx_, viewer_, marina_.ID(), v.row.id).row.code, "W1");
  EXPECT_EQ(ErrOf([&] { svc_->CreateEmployee(ctx_, viewer_, marina_.ID(), Input("W9")); }),
            "auth: forbidden");
  EXPECT_EQ(ErrOf([&] { svc_->GetEmployee(ctx_, manager_, marina_.ID(), "nope"); }),
            "auth: not found");
}

TEST_P(YardStaffTest, UpdateAndCalendarUnderVersion) {
  EmployeeInput in = Input("W1");
  in.user_id = manager_.user_id;
  in.qualification_ids = {qual_};
  const std::string id = svc_->CreateEmployee(ctx_, manager_, marina_.ID(), in).row.id;

  // A stale version fails before any field check.
  EmployeePatch bad;
  bad.code = "bad code";
  EXPECT_EQ(ErrOf([&] { svc_->UpdateEmployee(ctx_, manager_, marina_.ID(), id, 7, bad); }),
            "yardplan: version mismatch");
  // The same patch with the current version now reaches the field check. Being refused, it leaves
  // the version at 1, which the next update relies on.
  EXPECT_EQ(FieldsOf([&] { svc_->UpdateEmployee(ctx_, manager_, marina_.ID(), id, 1, bad); }),
            (Fields{{"code", "invalid"}}));

  EmployeePatch p;
  // Clearing wins when a patch both clears the user and names one, so the stored user ends up
  // empty.
  p.clear_user = true;
  p.user_id = viewer_.user_id;
  // A list that is present but empty removes the qualifications the employee had.
  p.qualification_ids = std::vector<std::string>{};
  p.department = " Motori ";
  EmployeeView v = svc_->UpdateEmployee(ctx_, manager_, marina_.ID(), id, 1, p);
  EXPECT_EQ(v.row.version, 2);
  EXPECT_EQ(v.row.user_id, "");
  EXPECT_EQ(v.row.department, "Motori");
  EXPECT_TRUE(v.qualification_ids.empty());
  auto diff = nlohmann::json::parse(
      db().QueryRow(ctx_, "SELECT diff FROM audit_log WHERE action = 'employee.update'", {})
          ->Text(0));
  EXPECT_EQ(diff["qualifications_changed"], true);

  EXPECT_EQ(FieldsOf([&] {
              // Repeating a weekday is refused even when both entries carry the same minutes.
              svc_->PutEmployeeCalendar(ctx_, manager_, marina_.ID(), id, 2,
                                        {{1, 600}, {1, 600}});
            }),
            (Fields{{"calendar", "invalid_weekday"}}));
  // Replaces the whole week: days not named become 0, and entries may come in any order. Weekday n
  // lands at index n - 1, so the 960 minutes of day 7 end up at index 6.
  v = svc_->PutEmployeeCalendar(ctx_, manager_, marina_.ID(), id, 2, {{7, 960}, {2, 0}});
  EXPECT_EQ(v.row.version, 3);
  EXPECT_EQ(v.week, (store::WeekMinutes{0, 0, 0, 0, 0, 0, 960}));
  EXPECT_EQ(ErrOf([&] {
              // The calendar shares the employee's version. The put above raised it to 3, so 2 is
              // now stale.
              svc_->PutEmployeeCalendar(ctx_, manager_, marina_.ID(), id, 2, {});
            }),
            "yardplan: version mismatch");
  EXPECT_EQ(ErrOf([&] {
              // The version is right but the manager's grant covers only marina_, and the answer
              // is "not found" rather than "forbidden".
              svc_->PutEmployeeCalendar(ctx_, manager_, other_.ID(), id, 3, {});
            }),
            "auth: not found");
  EXPECT_EQ(Events().back(), nlohmann::json({{"entity", "calendar"}, {"entity_id", id}}));
}

TEST_P(YardStaffTest, AbsencesCheckedListedAndDeleted) {
  const std::string id = svc_->CreateEmployee(ctx_, manager_, marina_.ID(), Input("W1")).row.id;
  const std::string other_id =
      svc_->CreateEmployee(ctx_, manager_, marina_.ID(), Input("W2")).row.id;
  struct Case {
    std::string name;
    AbsenceInput in;
    Fields want;
  };
  const Date jan1 = Date::FromCivil(2024, 1, 1);
  // The limit is 366 days with both ends counted: 2024 is a leap year, so January 1 to December 31
  // just fits and one more day does not. Kinds are case-sensitive, minutes when given run from 1
  // to 960, and a single input reports its faults together.
  const Case cases[] = {
      {"leap year", {jan1, Date::FromCivil(2024, 12, 31), "vacation", std::nullopt, ""},
       {{"ok", ""}}},
      {"367 days", {jan1, Date::FromCivil(2025, 1, 1), "vacation", std::nullopt, ""},
       {{"to_on", "range_too_long"}}},
      {"nothing", {{}, {}, "Sick", 0, std::string(201, 'n')},
       {{"from_on", "required"}, {"to_on", "required"}, {"kind", "invalid"},
        {"minutes_per_day", "invalid"}, {"note", "too_long"}}},
      {"reversed", {jan1, jan1.AddDays(-1), "sick", 961, ""},
       {{"to_on", "before_from"}, {"minutes_per_day", "invalid"}}},
      {"one day", {jan1.AddDays(40), jan1.AddDays(40), "leave", 960, "  dentist  "},
       {{"ok", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldsOf([&] { svc_->CreateAbsence(ctx_, manager_, marina_.ID(), id, c.in); }),
              c.want)
        << c.name;
  }
  EXPECT_EQ(ErrOf([&] {
              svc_->CreateAbsence(ctx_, manager_, marina_.ID(), "nope", cases[0].in);
            }),
            "auth: not found");

  // Empty dates leave the listing unbounded. The one-day absence falls on 2024-02-10, inside the
  // year-long one, so overlapping absences are accepted.
  auto all = svc_->ListAbsences(ctx_, viewer_, marina_.ID(), id, {}, {});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[0].minutes_per_day.has_value());
  EXPECT_EQ(all[1].note, "dentist");
  EXPECT_EQ(all[1].minutes_per_day, 960);
  // The year-long absence starts before March but reaches past it, so it still matches; the one in
  // February drops out.
  EXPECT_EQ(svc_->ListAbsences(ctx_, viewer_, marina_.ID(), id, Date::FromCivil(2024, 3, 1), {})
                .size(),
            1u);
  EXPECT_EQ(svc_->ListAbsences(ctx_, viewer_, marina_.ID(), other_id, {}, {}).size(), 0u);

  auto events = Events();
  EXPECT_EQ(events.back()["dates"], nlohmann::json({jan1.AddDays(40).String()}));
  // A range is announced by its first and last day, not by the days between.
  EXPECT_EQ(events[events.size() - 2]["dates"],
            nlohmann::json({"2024-01-01", "2024-12-31"}));

  // Under another employee the absence does not exist.
  EXPECT_EQ(ErrOf([&] {
              svc_->DeleteAbsence(ctx_, manager_, marina_.ID(), other_id, all[0].id);
            }),
            "auth: not found");
  svc_->DeleteAbsence(ctx_, manager_, marina_.ID(), id, all[0].id);
  EXPECT_EQ(svc_->ListAbsences(ctx_, viewer_, marina_.ID(), id, {}, {}).size(), 1u);
  // The refused delete above must not have been audited, so exactly one row remains.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'employee.absence_delete'"), 1);
  EXPECT_EQ(Events().back()["entity"], "absence");
}

TEST(YardRangeTest, RangeOrWeek) {
  const Date sunday = Date::FromCivil(2025, 6, 15);
  struct Case {
    Date from, to;
    Date want_from, want_to;
    Fields want;
  };
  const Date jan1 = Date::FromCivil(2025, 1, 1);
  // With no dates the result is the Monday to Sunday week holding the given day, here June 9 to
  // 15. One date alone is extended to seven days, forwards from a start or backwards from an end.
  // A distance of 92 days is the longest allowed.
  const Case cases[] = {
      {{}, {}, Date::FromCivil(2025, 6, 9), sunday, {}},
      {jan1, {}, jan1, Date::FromCivil(2025, 1, 7), {}},
      {{}, jan1, jan1.AddDays(-6), jan1, {}},
      {jan1, jan1.AddDays(92), jan1, jan1.AddDays(92), {}},
      {jan1, jan1.AddDays(93), jan1, jan1.AddDays(93), {{"to", "range_too_long"}}},
      {jan1, jan1.AddDays(-1), jan1, jan1.AddDays(-1), {{"to", "before_from"}}},
  };
  for (const Case& c : cases) {
    // Faults are returned beside the range instead of thrown, and the range is filled in even
    // then, so both can be checked.
    auto [r, err] = RangeOrWeek(sunday, c.from, c.to);
    EXPECT_EQ(r.from, c.want_from) << c.from.String() << c.to.String();
    EXPECT_EQ(r.to, c.want_to);
    EXPECT_EQ(err ? err->fields : Fields{}, c.want);
  }
}

VORLO_DB_SUITE(YardStaffTest);

}  // namespace
}  // namespace vorlo::yardplan
