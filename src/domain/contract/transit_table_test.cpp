/*
 * Checks the parts of the transit code that need no database: the transition table, the parser of
 * scanned QR text and the validation of a creation request. The table is compared with a second
 * copy spelled in plain strings, first row by row and then over a grid of statuses and actions.
 * The parser and the validation run through lists of cases, and the validation cases start from
 * one valid request that a small edit spoils. The last checks cover the values that validation
 * writes back into the request.
 */
#include "domain/contract/transit_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "domain/contract/errors.h"
#include "domain/contract/transit.h"

namespace vorlo::contract {
namespace {

// One expected row. The strings are spelled out instead of using the table's constants, so a
// mistyped constant shows up as a difference.
struct TransitRow {
  std::string from;
  std::string action;
  std::string to;
  std::vector<std::string> events;
};

// The 29 rows written out independently of the code.
const std::vector<TransitRow>& ExpectedTransitRows() {
  // An intended change to the transit table has to be made here as well, at the same position,
  // because the rows are compared by index.
  static const std::vector<TransitRow> rows = {
      {"", "create", "held", {"transit.held"}},
      {"held", "confirm", "confirmed", {"transit.confirmed"}},
      {"held", "cancel", "cancelled", {"transit.cancelled"}},
      {"held", "expire", "expired", {"transit.changed", "occupancy.hold_expired"}},
      {"held", "arrive", "held", {}},
      {"held", "change_stay", "held", {"transit.changed"}},
      {"held", "update", "held", {"transit.changed"}},
      {"confirmed", "cancel", "cancelled", {"transit.cancelled"}},
      {"confirmed", "no_show", "no_show", {"transit.changed"}},
      {"confirmed", "arrive", "arrived", {"transit.arrived"}},
      {"confirmed", "change_stay", "confirmed", {"transit.changed"}},
      {"confirmed", "update", "confirmed", {"transit.changed"}},
      {"arrived", "depart", "departed", {"transit.departed"}},
      {"arrived", "change_stay", "arrived", {"transit.changed"}},
      {"arrived", "update", "arrived", {"transit.changed"}},
      {"held", "request_payment", "pending_payment", {"transit.changed"}},
      {"pending_payment", "confirm", "confirmed", {"transit.confirmed"}},
      {"pending_payment", "payment_expired", "held", {"transit.changed"}},
      {"pending_payment", "expire", "expired", {"transit.changed", "occupancy.hold_expired"}},
      {"pending_payment", "cancel", "cancelled", {"transit.cancelled"}},
      {"held", "request_approval", "awaiting_approval",
       {"transit.changed", "transit.approval_requested"}},
      {"pending_payment", "payment_authorized", "awaiting_approval",
       {"transit.changed", "transit.approval_requested"}},
      {"awaiting_approval", "approve", "pending_payment", {"transit.changed"}},
      {"awaiting_approval", "confirm", "confirmed", {"transit.confirmed"}},
      {"awaiting_approval", "reject", "cancelled", {"transit.cancelled"}},
      {"awaiting_approval", "expire", "cancelled", {"transit.cancelled"}},
      {"awaiting_approval", "cancel", "cancelled", {"transit.cancelled"}},
      {"awaiting_approval", "update", "awaiting_approval", {"transit.changed"}},
      {"expired", "confirm_late", "confirmed", {"transit.confirmed"}},
  };
  return rows;
}

TEST(TransitTableTest, HasTheRowsInOrder) {
  auto table = TransitTransitions();
  const auto& want = ExpectedTransitRows();
  // Both sizes are asserted before the loop, since it indexes the table by the length of the
  // expected list and would run past the end of a shorter table.
  ASSERT_EQ(table.size(), 29u);
  ASSERT_EQ(want.size(), 29u);
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(table[i].from, want[i].from);
    EXPECT_EQ(table[i].action, want[i].action);
    EXPECT_EQ(table[i].to, want[i].to);
    // Copied into strings so that the two event lists have the same type and compare by content
    // and order.
    std::vector<std::string> events(table[i].events.begin(), table[i].events.end());
    EXPECT_EQ(events, want[i].events);
  }
}

// Every status against every action: the 29 rows are found, every other pair is refused with
// the pair in the error ("cancel" from "arrived", "confirm" from "expired" among them).
TEST(TransitTableTest, EveryStatusAndActionPair) {
  // Ten statuses, the empty one included, times seventeen actions make 170 pairs: 29 must be found
  // and the other 141 refused. "activate" occurs in no transit row, so it has to be refused from
  // all ten statuses.
  const std::vector<std::string> statuses = {
      "",        "held",     "pending_payment", "awaiting_approval", "confirmed",
      "arrived", "departed", "cancelled",       "expired",           "no_show"};
  const std::vector<std::string> actions = {
      "create",          "confirm",         "confirm_late",   "cancel",
      "expire",          "arrive",          "depart",         "change_stay",
      "update",          "no_show",         "request_payment", "payment_expired",
      "request_approval", "payment_authorized", "approve",    "reject",
      "activate"};
  // Keyed by (from, action). Two expected rows with the same key would collapse into one entry,
  // and the count at the end would then fall short of 29.
  std::map<std::pair<std::string, std::string>, std::string> allowed;
  for (const TransitRow& row : ExpectedTransitRows()) allowed[{row.from, row.action}] = row.to;

  int found = 0;
  for (const std::string& from : statuses) {
    for (const std::string& action : actions) {
      SCOPED_TRACE(from + " / " + action);
      auto it = allowed.find({from, action});
      if (it != allowed.end()) {
        EXPECT_EQ(FindTransitTransition(from, action).to, it->second);
        ++found;
        continue;
      }
      try {
        FindTransitTransition(from, action);
        // Reached when the lookup returned although no row is expected. The failure is recorded
        // without throwing, so the remaining pairs are still tried.
        ADD_FAILURE() << "no error";
      } catch (const Error& err) {
        EXPECT_TRUE(errors::Is(err, kErrInvalidTransition));
        // The error has to carry the refused pair as data, not just be of the right kind, because
        // messages such as "confirm from confirmed" depend on it.
        const auto* payload = errors::As<TransitionError>(err);
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->from, from);
        EXPECT_EQ(payload->action, action);
      }
    }
  }
  // Guards the grid itself: a status or action missing from the two lists above would leave its
  // rows untried, and the count would drop below 29.
  EXPECT_EQ(found, 29);
  // A final status must not start any row. This walks the real table, so it also catches a row
  // whose action is absent from the grid.
  for (std::string_view final_status : {"departed", "cancelled", "no_show"}) {
    for (const Transition& row : TransitTransitions()) EXPECT_NE(row.from, final_status);
  }
}

TEST(TransitQrTest, ScannerAcceptsOnlyThePrefixAndAUuid) {
  const std::string id = "0193a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  struct Case {
    std::string scanned;
    std::optional<std::string> want;
  };
  // Surrounding blanks and upper-case hex digits are accepted and come back trimmed and in lower
  // case, but the prefix itself is case-sensitive. The value of 32 hex digits plus four zeros has
  // the 36 characters of a UUID without its dashes, so length alone is not enough.
  for (const Case& k : std::vector<Case>{
           {"VT1:" + id, id},
           {"  VT1:0193A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B\n", id},
           {"vt1:" + id, std::nullopt},
           {id, std::nullopt},
           {"VT1:" + id + "x", std::nullopt},
           {"VT1:0193a1b2c3d47e5f8a9b0c1d2e3f4a5b0000", std::nullopt},
           {"VT1:https://example.org/" + id.substr(0, 12), std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(ParseTransitQr(k.scanned), k.want) << k.scanned;
  }
}

// The checks of a creation request, one change from a valid request per case.
TEST(TransitInputTest, FieldErrorsAreCollected) {
  const calendar::Date a = calendar::Parse("2026-07-01");
  // Both ends of a segment are nights spent on the berth, so `last` is the day before departure.
  auto seg = [](calendar::Date first, calendar::Date last) {
    Segment s;
    s.resource_type = "berth";
    s.resource_id = "0193a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    s.first = first;
    s.last = last;
    return s;
  };
  // Arrival on 1 July and departure on 4 July give three nights, covered by one segment from 1 to
  // 3 July. The edits below rely on this shape.
  auto valid = [&] {
    TransitInput in;
    in.vessel_id = "0193a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";
    in.arrival = a;
    in.departure = a.AddDays(3);
    in.placements = {seg(a, a.AddDays(2))};
    return in;
  };
  // Takes the request by value because the check may rewrite it. Field errors come back as
  // "field/code" in the order they were collected, any other Error as its message, and an accepted
  // request as an empty list.
  auto fields = [](TransitInput in, size_t max) {
    try {
      CheckTransitInput(in, max);
    } catch (const Error& e) {
      std::vector<std::string> out;
      if (const auto* v = errors::As<auth::ValidationError>(e)) {
        for (const auto& f : v->fields) out.push_back(f.field + "/" + f.code);
      } else {
        out.push_back(e.message());
      }
      return out;
    }
    return std::vector<std::string>{};
  };
  using Edit = std::function<void(TransitInput&)>;
  // `max` is the number of placements the caller allows. The cases pass 2, except the walk-in
  // case, which passes 1.
  struct Case {
    std::string name;
    Edit edit;
    size_t max;
    std::vector<std::string> want;
  };
  NewVesselInput nv{.name = " Brezza ", .loa_cm = 1000, .beam_cm = 350};
  std::vector<Case> cases = {
      {"valid", [](TransitInput&) {}, 2, {}},
      {"no vessel", [](TransitInput& in) { in.vessel_id.clear(); }, 2, {"vessel_id/required"}},
      {"both vessels", [&](TransitInput& in) { in.new_vessel = nv; }, 2,
       {"new_vessel/not_allowed"}},
      {"bad new vessel",
       [&](TransitInput& in) {
         // The vessel id is cleared first, since giving both vessels is an error of its own. The
         // expected list then fixes the order of reporting: draft comes before hull type.
         in.vessel_id.clear();
         in.new_vessel = NewVesselInput{.name = " ", .loa_cm = 0, .beam_cm = 20001,
                                        .hull_type = "raft", .draft_cm = 5001};
       },
       2,
       {"new_vessel.name/required", "new_vessel.loa_cm/out_of_range",
        "new_vessel.beam_cm/out_of_range", "new_vessel.draft_cm/out_of_range",
        "new_vessel.hull_type/invalid"}},
      {"366 nights",
       [&](TransitInput& in) {
         // The longest stay allowed: the departure is 366 days after arrival, so the last night is
         // day 365. The next case adds one day to both and is refused.
         in.departure = a.AddDays(366);
         in.placements = {seg(a, a.AddDays(365))};
       },
       2, {}},
      {"367 nights",
       [&](TransitInput& in) {
         in.departure = a.AddDays(367);
         in.placements = {seg(a, a.AddDays(366))};
       },
       2, {"departure/too_long"}},
      {"three placements",
       [&](TransitInput& in) {
         // Three one-night segments that join up and cover the stay, so their number is the one
         // thing wrong.
         in.placements = {seg(a, a), seg(a.AddDays(1), a.AddDays(1)),
                          seg(a.AddDays(2), a.AddDays(2))};
       },
       2, {"placements/too_many"}},
      {"two placements for a walk-in",
       [&](TransitInput& in) { in.placements = {seg(a, a), seg(a.AddDays(1), a.AddDays(2))}; },
       1, {"placements/too_many"}},
      {"gap",
       [&](TransitInput& in) { in.placements = {seg(a, a), seg(a.AddDays(2), a.AddDays(2))}; },
       2, {"placements[1].first_night/not_contiguous"}},
      {"short", [&](TransitInput& in) { in.placements = {seg(a, a.AddDays(1))}; }, 2,
       {"placements/not_covering"}},
      {"x on a berth", [](TransitInput& in) { in.placements[0].x = 10; }, 2,
       {"placements[0].x_cm/not_allowed"}},
      {"channel", [](TransitInput& in) { in.channel = "online"; }, 2, {"channel/invalid"}},
      {"24:00", [](TransitInput& in) { in.expected_arrival_time = "24:00"; }, 2,
       {"expected_arrival_time/invalid"}},
      {"23:59", [](TransitInput& in) { in.expected_arrival_time = "23:59"; }, 2, {}},
      {"notes 2000", [](TransitInput& in) { in.notes = " " + std::string(2000, 'n') + " "; }, 2,
       {}},
      {"notes 2001", [](TransitInput& in) { in.notes = std::string(2001, 'n'); }, 2,
       {"notes/too_long"}},
      {"empty reason", [](TransitInput& in) { in.fit_override = FitOverrideInput{"  "}; }, 2,
       {"fit_override.reason/required"}},
      {"51 services", [](TransitInput& in) { in.services.resize(51); }, 2,
       {"services/too_many"}},
      {"confirm without customer beats field errors",
       [](TransitInput& in) {
         // The long notes would give a field error, but the missing customer is raised first and
         // as an error of another kind, so the notes go unmentioned.
         in.notes = std::string(2001, 'n');
         in.confirm = ManualConfirmation{};
       },
       2, {"contract: customer required"}},
  };
  for (const Case& k : cases) {
    // A fresh request per case keeps an edit from leaking into the next one.
    TransitInput in = valid();
    k.edit(in);
    EXPECT_EQ(fields(in, k.max), k.want) << k.name;
  }
  // The check also normalises the request it is given: notes and vessel name come back trimmed.
  // Channel and hull type were not set here and read "desk" and "other" afterwards.
  TransitInput in = valid();
  in.vessel_id.clear();
  in.new_vessel = nv;
  in.notes = "  a note ";
  CheckTransitInput(in, 2);
  EXPECT_EQ(in.channel, "desk");
  EXPECT_EQ(in.notes, "a note");
  EXPECT_EQ(in.new_vessel->name, "Brezza");
  EXPECT_EQ(in.new_vessel->hull_type, "other");
}

}  // namespace
}  // namespace vorlo::contract
