// The pure rules of the sensor watch: device by device, what a berth sensor reports (its
// debounced state and how long it held it) against what stays, releases, holds, transits and
// presence states make the office expect. The rules give a verdict per alert kind; Evaluate
// turns the verdicts of a whole marina into the alert openings and clearings a reconcile run
// applies, plus at most one automatic presence record per device. No input or output here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "calendar/location.h"

namespace vorlo::sensor::reconcile {

using calendar::Date;

// The alert kinds, in the order every evaluation walks them.
inline constexpr std::string_view kUnexpectedOccupied = "unexpected_occupied";
inline constexpr std::string_view kTransitArrival = "transit_arrival";
inline constexpr std::string_view kReturnDetected = "return_detected";
inline constexpr std::string_view kReleaseProposal = "release_proposal";
inline constexpr std::string_view kEarlyReturn = "early_return";
inline constexpr std::string_view kDeviceSilent = "device_silent";
inline constexpr std::string_view kBatteryLow = "battery_low";
inline constexpr std::string_view kKinds[] = {kUnexpectedOccupied, kTransitArrival,
                                              kReturnDetected,     kReleaseProposal,
                                              kEarlyReturn,        kDeviceSilent,
                                              kBatteryLow};

// Expectations of a sensed resource.
inline constexpr std::string_view kExpectOccupied = "occupied";
inline constexpr std::string_view kExpectEither = "either";
inline constexpr std::string_view kExpectFree = "free";
inline constexpr std::string_view kExpectNone = "none";

// An allocation of the subject's resource with the columns of its contract line's contract.
struct Stay {
  std::string allocation_id;
  std::string contract_id;     // empty: no contract
  std::string contract_kind;   // mooring, transit, storage, charter or empty
  std::string contract_term;   // annual, seasonal, monthly, period or empty
  std::string status;          // the contract's status, empty without contract
  std::string vessel_id;       // empty: none
  Date first_night;
  Date last_night;
  std::string allocation_kind;  // hold, contract, transit, owner, block, maintenance
  std::string release_policy;   // never, with_consent
  int64_t x_cm = 0;
  int64_t loa_cm = 0;
};

// Nights of an allocation released for resale.
struct Release {
  std::string id;
  std::string allocation_id;
  Date from_night;
  Date to_night;
  bool resold = false;
  std::optional<Stay> resale_stay;
  std::string resale_status;  // the resale contract's status, empty without one
};

// A vessel's presence state.
struct Presence {
  std::string vessel_id;
  std::string state;        // in_port, out, ashore, yard; empty: no presence row
  std::string last_source;  // staff, sensor, customer or empty
  std::string presence_id;  // the last presence event
  Time since{};
  std::optional<Date> expected_return_on;
};

struct Facts {
  std::vector<Stay> today;      // stays whose nights cover today
  std::vector<Stay> yesterday;  // stays whose nights cover yesterday
  std::vector<Release> releases;
  std::map<std::string, Presence> presences;  // by vessel id
};

// One sensor device as the rules see it.
struct Subject {
  std::string device_id;
  std::string resource_type;
  std::string resource_id;
  std::string map_id;
  bool informational = false;  // cannot be tied to one berth: occupancy rules do not apply
  bool active = true;
  Time created_at{};
  std::string physical;  // occupied, free, unknown
  Time physical_since{};  // zero: the state has no start
  std::optional<Time> last_contact_at;
  std::optional<int64_t> battery_pct;
  Facts facts;
};

// The thresholds, copied from the marina's sensor settings.
struct RuleSettings {
  int64_t unexpected_after_minutes = 15;
  int64_t departure_cutoff_minutes = 720;
  int64_t silent_alert_minutes = 180;
  int64_t battery_low_pct = 20;
  bool presence_effect_enabled = false;
  int64_t presence_out_after_hours = 6;
  int64_t release_proposal_after_days = 3;
  int64_t release_proposal_nights = 7;
};

// One uncleared alert of the marina.
struct AlertKey {
  std::string device_id;
  std::string kind;
  std::string condition_key;
};

struct Input {
  Time now{};
  const calendar::Location* loc = nullptr;  // nullptr: UTC
  RuleSettings settings;
  std::vector<Subject> subjects;
  std::vector<AlertKey> open;
};

// What an alert points to.
struct Refs {
  std::string allocation_id;
  std::string contract_id;
  std::string vessel_id;
  std::string release_id;
  std::string presence_id;
  std::optional<bool> resold;
  std::optional<Date> proposed_from;
  std::optional<Date> proposed_to;
  std::optional<Time> physical_since;

  bool operator==(const Refs&) const = default;
};

struct OpenAlert {
  std::string device_id;
  std::string kind;
  std::string condition_key;
  Refs refs;

  bool operator==(const OpenAlert&) const = default;
};

struct ClearCondition {
  std::string device_id;
  std::string kind;

  bool operator==(const ClearCondition&) const = default;
};

struct RecordPresence {
  std::string device_id;
  std::string vessel_id;
  std::string allocation_id;
  std::string event;  // arrived, departed
  Time at{};

  bool operator==(const RecordPresence&) const = default;
};

// One step of a reconcile; exactly one member is set.
struct Action {
  std::optional<OpenAlert> open;
  std::optional<ClearCondition> clear;
  std::optional<RecordPresence> presence;

  bool operator==(const Action&) const = default;
};

// The outcome of one rule for one subject. Neither holds nor clear: no opinion, existing
// alerts stay as they are.
struct Verdict {
  bool holds = false;
  std::string key;  // set when it holds
  Refs refs;
  bool clear = false;
};

struct Verdicts {
  std::map<std::string, Verdict, std::less<>> by_kind;
  std::optional<RecordPresence> presence;
};

// The whole marina's diff: per subject (by device id, each device once) its clearings, then its
// openings, then its presence record.
std::vector<Action> Evaluate(const Input& in);
// "occupied", "either" or "free"; "none" for an informational subject.
std::string Expect(Time now, const calendar::Location* loc, const Subject& s,
                   const RuleSettings& settings);
// The expectation and whether the physical state contradicts it for long enough to count.
std::pair<std::string, bool> ExpectedPhysical(const Input& in, const Subject& s);
bool Discrepancy(std::string_view physical, std::string_view expectation);
// Whether an alert of `kind` under `condition_key` no longer describes the subject.
bool Stale(std::string_view kind, std::string_view condition_key, const Input& in,
           const Subject& s);
// The seven verdicts of one subject and its automatic presence record, if any.
Verdicts EvaluateSubject(const Input& in, const Subject& s);

// The instant in UTC as RFC 3339 with whole seconds, e.g. 2024-05-01T10:00:00Z.
std::string TimeKey(Time t);

}  // namespace vorlo::sensor::reconcile
