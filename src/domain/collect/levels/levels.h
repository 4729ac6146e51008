// The dunning ladder of a marina: the five reminder levels in their fixed order, the reminder
// policy that gives each level its offset in days from a charge's due date, and the date rules
// of the reminder runs and of reminders sent by hand. Pure: no database, no clock; all
// arithmetic is in whole calendar days.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"

namespace vorlo::collect::levels {

inline constexpr std::string_view kPreDue = "pre_due";
inline constexpr std::string_view kDue = "due";
inline constexpr std::string_view kCourteous = "courteous";
inline constexpr std::string_view kFormal = "formal";
inline constexpr std::string_view kFinalNotice = "final_notice";

// The levels in rank order, lowest first.
inline constexpr std::array<std::string_view, 5> kAllLevels = {kPreDue, kDue, kCourteous,
                                                               kFormal, kFinalNotice};

// The rank of a level name, -1 for a text that is no level.
int Rank(std::string_view level);

// One level of a policy. For pre_due, `days` counts before the due date.
struct Step {
  std::string level;
  int64_t days = 0;
  bool enabled = false;

  bool operator==(const Step&) const = default;
};

// A policy after reading: always five steps in rank order, due at 0 and the three later
// offsets never decreasing.
struct Policy {
  int64_t pre_due_days = 7;
  std::vector<Step> steps;

  // The first day on which `level` is due for a charge due on `due`; a name that is no level
  // counts as offset 0.
  calendar::Date TriggerOn(std::string_view level, calendar::Date due) const;
};

// Reads the stored policy text; never fails: empty or unreadable text is the default policy
// (7 days before, 0, 7, 21, 45, all enabled).
Policy ParsePolicy(std::string_view text);
Policy DefaultPolicy();

// The level a daily run sends on `today` for a charge due on `due` whose highest recorded level
// is `last` (empty when none): the highest enabled level above `last` that has triggered.
std::optional<std::string> Next(calendar::Date due, calendar::Date today, std::string_view last,
                                const Policy& policy);
// The level to send by hand: Next, else the next enabled level above `last` whether or not it
// has triggered (pre_due only before the due date).
std::optional<std::string> NextAfter(calendar::Date due, calendar::Date today,
                                     std::string_view last, const Policy& policy);

// The highest-ranked of the levels, empty when none is a level.
std::string Highest(const std::vector<std::string>& levels);

}  // namespace vorlo::collect::levels
