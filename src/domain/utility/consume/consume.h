// The arithmetic of utility metering: the consumption between two cumulative readings, its
// anomaly codes, the intervals of a reading history and the split of one interval's quantity
// over the occupants of the metered resource by nights. Pure functions: no storage, clock, zone
// or permission; days come in already in the marina's zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "qty/milli.h"

namespace vorlo::utility::consume {

// One cumulative reading. A zero Reading (empty id) stands for "no previous reading".
struct Reading {
  std::string id;
  Time at{};
  calendar::Date on;  // the day of `at` in the marina's zone
  qty::Milli value;   // the index, thousandths of the meter's unit, before the multiplier
  std::string kind;   // "regular", "initial", "replacement_old", "replacement_new"
  std::string status; // carried for the caller, never read here
};

// The three parameters of a meter every delta depends on. A multiplier below 1 counts as 1000;
// an absent or non-positive rollover means no rollover, an absent or non-positive threshold no
// threshold test.
struct Meter {
  int64_t multiplier = 1000;
  std::optional<int64_t> rollover;
  std::optional<int64_t> daily_threshold;
};

struct Interval {
  std::string from_id;
  std::string to_id;
  calendar::Date first;  // first night, inclusive
  calendar::Date last;   // last night, inclusive
  qty::Milli delta;      // after multiplier and rollover, never negative
  std::vector<std::string> anomalies;
};

struct Segment {
  std::string key;
  calendar::Date first;
  calendar::Date last;
};

struct Share {
  std::string key;  // empty: the nights no segment covers
  calendar::Date first;
  calendar::Date last;
  qty::Milli qty;
};

struct NightRange {
  calendar::Date first;
  calendar::Date last;
};

// The nights between two readings: from the previous reading's day to the day before the
// current one, never fewer than one night.
NightRange Nights(const Reading& previous, const Reading& current);

// The consumption of a pair after rollover and multiplier; 0 for a decrease without rollover
// and for any result that does not fit in 64 bits.
qty::Milli Delta(const Meter& meter, const Reading& previous, const Reading& current);

// The anomaly codes of a pair, in a fixed order: "out_of_order" (current before the boundary;
// a zero boundary means none), "rollover" or "negative", "gap", "over_threshold".
std::vector<std::string> Check(const Meter& meter, Time boundary, const Reading& previous,
                               const Reading& current);

// The intervals of a reading history, in the order of the readings by instant (a stable sort
// of a copy). No interval ends at a counter that starts again nor starts at a removed one.
std::vector<Interval> Intervals(const Meter& meter, const std::vector<Reading>& readings);

// `quantity` over the nights first..last, shared by nights among the segments (a night goes
// to the first segment covering it; uncovered nights to the empty key), by largest remainder
// with ties to the later share. Shares are ordered by first night.
std::vector<Share> Split(qty::Milli quantity, calendar::Date first, calendar::Date last,
                         const std::vector<Segment>& segments);

}  // namespace vorlo::utility::consume
