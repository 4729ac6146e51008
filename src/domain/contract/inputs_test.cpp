/*
 * Runs the contract checks and date rules on fixed inputs, without a database. The table tests
 * fill a new ValidationError for each case and compare its whole field list, so the number and
 * order of the errors count as well as their codes. SCOPED_TRACE puts the case into the failure
 * message. The later tests look at whom an override or an audit entry is attributed to.
 */
#include "domain/contract/inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar/location.h"

namespace vorlo::contract {
namespace {

using auth::FieldError;
using calendar::Date;

Date Day(const char* text) { return calendar::Parse(text); }

// Two well-formed ids of 36 characters that differ in the last one, so both pass the id check.
constexpr const char* kBerthA = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kAreaB = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";

// A berth segment without a position. A null argument leaves that night as the zero date, which is
// how the cases express a missing one.
Segment Berth(const char* first, const char* last) {
  return Segment{"berth", kBerthA, {}, {}, {}, first ? Day(first) : Date(), last ? Day(last) : Date()};
}

TEST(ContractInputsTest, Stay) {
  struct Case {
    std::string name;
    Date arrival, departure;
    std::vector<FieldError> want;
  };
  // The limit passed below is 400, so the last two cases sit on either side of it: 400 nights pass
  // and 401 do not.
  const std::vector<Case> cases = {
      {"both missing", Date(), Date(), {{"starts_on", "required"}, {"ends_on", "required"}}},
      {"departure missing", Day("2025-06-01"), Date(), {{"ends_on", "required"}}},
      {"same day", Day("2025-06-01"), Day("2025-06-01"), {{"ends_on", "before_arrival"}}},
      {"departure first", Day("2025-06-02"), Day("2025-06-01"), {{"ends_on", "before_arrival"}}},
      {"400 nights", Day("2025-01-01"), Day("2025-01-01").AddDays(400), {}},
      {"401 nights", Day("2025-01-01"), Day("2025-01-01").AddDays(401), {{"ends_on", "too_long"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth::ValidationError errs;
    CheckStay(errs, c.arrival, c.departure, "starts_on", "ends_on", 400);
    EXPECT_EQ(errs.fields, c.want);
  }
}

TEST(ContractInputsTest, Segments) {
  const Date arrival = Day("2025-06-01"), departure = Day("2025-06-11");
  // The empty braces leave x and the rotation unset; y alone does not satisfy an area.
  Segment area_y_only{"dynamic_area", kAreaB, {}, 120, {}, Day("2025-06-01"), Day("2025-06-10")};
  Segment berth_rotated = Berth("2025-06-01", "2025-06-10");
  berth_rotated.rotation_dd = 900;
  // Sets two forbidden values at once to show that they share one error.
  Segment berth_all_position = Berth("2025-06-01", "2025-06-10");
  berth_all_position.x = 1;
  berth_all_position.y = 2;
  Segment short_id = Berth("2025-06-01", "2025-06-10");
  // Dropping one character leaves 35, one short of a valid id.
  short_id.resource_id.pop_back();
  Segment bad_type = Berth("2025-06-01", "2025-06-10");
  bad_type.resource_type = "pontoon";
  // Starts on June 6, so it fits behind a berth segment ending on June 5 and runs to the last
  // night, June 10.
  Segment area_ok{"dynamic_area", kAreaB, 100, {}, {}, Day("2025-06-06"), Day("2025-06-10")};

  struct Case {
    std::string name;
    std::vector<Segment> segments;
    std::vector<FieldError> want;
  };
  // Bad ranges give two errors: the segment is skipped, the expected night stays at June 1, and
  // the final comparison with June 11 fails as well. A late start or a gap gives one, because the
  // check picks up again from the segment's own last night.
  const std::vector<Case> cases = {
      {"none", {}, {{"placements", "required"}}},
      {"three",
       {Berth("2025-06-01", "2025-06-03"), Berth("2025-06-04", "2025-06-06"), Berth("2025-06-07", "2025-06-10")},
       {{"placements", "too_many"}}},
      {"one covering berth", {Berth("2025-06-01", "2025-06-10")}, {}},
      {"berth then area", {Berth("2025-06-01", "2025-06-05"), area_ok}, {}},
      {"one night missing between",
       {Berth("2025-06-01", "2025-06-04"), Berth("2025-06-06", "2025-06-10")},
       {{"placements[1].first_night", "not_contiguous"}}},
      {"overlap", {Berth("2025-06-01", "2025-06-05"), Berth("2025-06-05", "2025-06-10")},
       {{"placements[1].first_night", "not_contiguous"}}},
      {"ends a night early", {Berth("2025-06-01", "2025-06-09")}, {{"placements", "not_covering"}}},
      {"starts late", {Berth("2025-06-02", "2025-06-10")},
       {{"placements[0].first_night", "not_contiguous"}}},
      {"area without x", {area_y_only}, {{"placements[0].x_cm", "required"}}},
      {"berth with a rotation", {berth_rotated}, {{"placements[0].x_cm", "not_allowed"}}},
      {"berth with a position, reported once", {berth_all_position},
       {{"placements[0].x_cm", "not_allowed"}}},
      {"no first night", {Berth(nullptr, "2025-06-10")},
       {{"placements[0].last_night", "invalid"}, {"placements", "not_covering"}}},
      {"last before first", {Berth("2025-06-10", "2025-06-01")},
       {{"placements[0].last_night", "invalid"}, {"placements", "not_covering"}}},
      {"id of 35 characters", {short_id}, {{"placements[0].resource_id", "invalid"}}},
      {"unknown type", {bad_type}, {{"placements[0].resource_type", "invalid"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth::ValidationError errs;
    // With a limit of 2, the case of three segments stops at "too_many" although its nights are
    // contiguous.
    CheckSegments(errs, "placements", c.segments, arrival, departure, 2);
    EXPECT_EQ(errs.fields, c.want);
  }
}

TEST(ContractInputsTest, TermDates) {
  struct Case {
    std::string term;
    const char* start;
    std::optional<Date> want;
  };
  // The first three cases land in a month without the start's day number and are clamped: January
  // 31 plus one month is February 28 in 2025 and February 29 in 2024. The December case crosses
  // the year, and the last two terms have no default.
  const std::vector<Case> cases = {
      {"annual", "2024-02-29", Day("2025-02-28")},
      {"monthly", "2025-01-31", Day("2025-02-28")},
      {"monthly", "2024-01-31", Day("2024-02-29")},
      {"monthly", "2025-12-15", Day("2026-01-15")},
      {"period", "2025-01-01", std::nullopt},
      {"seasonal", "2025-01-01", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term + " " + c.start);
    EXPECT_EQ(DefaultEndsOn(c.term, Day(c.start)), c.want);
  }
}

TEST(ContractInputsTest, EndOfDayInTheMarinaZone) {
  auto rome = calendar::LoadLocation("Europe/Rome");
  // A null zone would be taken as UTC and would crash nothing, so the lookup is asserted first.
  ASSERT_NE(rome, nullptr);
  // Builds the expected instant from UTC midnight, independently of the zone under test.
  auto utc = [](const char* day, int h, int m, int s) {
    return Day(day).Time(nullptr) + std::chrono::hours(h) + std::chrono::minutes(m) +
           std::chrono::seconds(s);
  };
  // Rome changes its clocks on both dates. March 31 starts at UTC+2, which is 22:00 UTC the day
  // before; October 27 starts at UTC+1, which is 23:00 UTC. One second less gives the expected
  // values.
  EXPECT_EQ(EndOfDay(Day("2025-03-30"), rome.get()), utc("2025-03-30", 21, 59, 59));
  EXPECT_EQ(EndOfDay(Day("2025-10-26"), rome.get()), utc("2025-10-26", 22, 59, 59));
  EXPECT_EQ(EndOfDay(Day("2025-01-15"), nullptr), utc("2025-01-15", 23, 59, 59));
}

TEST(ContractInputsTest, FitOverrideNamesTheActor) {
  EXPECT_EQ(MakeFitOverride(Who{}, nullptr), std::nullopt);

  FitOverrideInput input{"  beam too wide, owner agrees \n"};
  auto none = MakeFitOverride(Who{}, &input);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->reason, "beam too wide, owner agrees");
  EXPECT_EQ(none->user_id, "");

  Who user;
  user.principal = auth::Principal{};
  user.principal->kind = "user";
  user.principal->user_id = "u-1";
  // Left in place on a principal of kind "user" to show that it does not reach the override.
  user.principal->api_key_id = "k-stale";
  auto by_user = MakeFitOverride(user, &input);
  EXPECT_EQ(by_user->user_id, "u-1");
  EXPECT_EQ(by_user->api_key_id, "");
  EXPECT_TRUE(by_user->codes.empty());

  // Copies the user, so the kind and the key id are what differ; the user id is kept next to the
  // key.
  Who key = user;
  key.principal->kind = "api_key";
  key.principal->api_key_id = "k-1";
  auto by_key = MakeFitOverride(key, &input);
  EXPECT_EQ(by_key->user_id, "u-1");
  EXPECT_EQ(by_key->api_key_id, "k-1");
}

TEST(ContractWhoTest, AuditActor) {
  Who system;
  EXPECT_EQ(system.AuditActor(), (audit::Actor{"system", ""}));
  Who user;
  user.principal = auth::Principal{};
  user.principal->kind = "user";
  user.principal->user_id = "u-1";
  EXPECT_EQ(user.AuditActor(), (audit::Actor{"user", "u-1"}));
  Who device = user;
  device.principal->kind = "device";
  device.principal->device_id = "d-1";
  EXPECT_EQ(device.AuditActor(), (audit::Actor{"device", "d-1"}));
  // An actor set explicitly wins over the principal, which here is still the user.
  Who explicit_actor = user;
  explicit_actor.actor = audit::Actor{"api_key", "k-9"};
  EXPECT_EQ(explicit_actor.AuditActor(), (audit::Actor{"api_key", "k-9"}));
}

}  // namespace
}  // namespace vorlo::contract
