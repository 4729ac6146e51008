// Boat rental measures time in half-hour slots of the marina's local day: slot s starts
// s × 30 minutes after local midnight, so every day has 48 slots, also when the clocks change.
// A start point uses slots 0..47; an end point is exclusive and uses 1..48, where 48 is 24:00 of
// its own date. This is the pure arithmetic of those points: labels, instants, normalisation,
// counting, expansion into slot keys, and the checks of the opening window, the half-day bands
// and the fit of a range to a formula kind. No state, no database, no clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "calendar/date.h"

namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar

namespace vorlo::rental::slots {

using calendar::Date;

struct Point {
  Date date;
  int64_t slot = 0;
  bool operator==(const Point&) const = default;
};

// From Start up to, not including, End.
struct Range {
  Point start;
  Point end;
  bool operator==(const Range&) const = default;
};

// One half hour: the key of a slot row.
struct Key {
  Date date;
  int64_t slot = 0;  // 0..47
  bool operator==(const Key&) const = default;
};

// A half-day band: slots From up to, not including, To.
struct Band {
  std::string code;
  int64_t from = 0;
  int64_t to = 0;
};

// The slot view of a marina's rental settings.
struct Settings {
  int64_t open_from = 0;
  int64_t open_to = 0;
  std::vector<Band> bands;
  int64_t buffer = 0;  // slots a unit stays taken after each rental
};

// What a range amounts to under a formula.
struct Quantity {
  int64_t slots = 0;
  int64_t days = 0;
  std::string band;
  bool operator==(const Quantity&) const = default;
};

// A slot rule that refused a range or a settings record. Its error text is "slots: " + code;
// the error carries this payload (errors::As<RangeError>).
inline constexpr std::string_view kOutsideRentalHours = "outside_rental_hours";
inline constexpr std::string_view kBandGapLtBuffer = "band_gap_lt_buffer";
inline constexpr std::string_view kFormulaRangeMismatch = "formula_range_mismatch";

struct RangeError : ErrorPayload {
  std::string code;
  std::string kind;
  std::string expected;
};
Error MakeRangeError(std::string_view code, std::string_view kind, std::string_view expected);

// "%02d:%02d" of the boundary, the slot clamped to 0..48: Label(33) is "16:30".
std::string Label(int64_t slot);
// Label(from) + "-" + Label(to): "08:00-19:00".
std::string WindowLabel(int64_t from, int64_t to);

// The instant of a slot boundary in `zone` (nullptr: UTC), the slot clamped to 0..48. A local
// time that the clocks skip lands after the change (spring: slot 4 is 03:00); one that occurs
// twice is its later, standard-time occurrence (autumn).
Time Instant(Date date, int64_t slot, const calendar::Location* zone);
// The first slot boundary at or after `t` in the zone's local day; may be 48 (not normalised).
Point Up(Time t, const calendar::Location* zone);

// The point moved into end form (slot 0..48; 48 stays on its own date).
Point Norm(Date date, int64_t slot);
// The end-form point `count` (≥ 0) slots later.
Point After(Date date, int64_t slot, int64_t count);
// An end point at 48 or more as the start point of the next day; other slots unchanged.
Point AsStart(Date date, int64_t slot);

// Slots of the range; 0 with a zero date or an end before the start.
int64_t Count(const Range& r);
// Calendar dates the range touches; 0 for an empty range.
int64_t Days(const Range& r);
bool WellFormed(const Range& r);
// The range's half hours followed by `extra` further ones (the buffer), over midnight.
std::vector<Key> Expand(const Range& r, int64_t extra);

// The opening window, the buffer and the bands; the first failing rule throws its RangeError.
void ValidateSettings(int64_t open_from, int64_t open_to, const std::vector<Band>& bands,
                      int64_t buffer);

// Whether `r` fits a formula of `kind` with its limits under `s`; throws the RangeError that
// refuses it. The band code is read for "half_day" only, the slot limits for "hourly", the day
// limits for "multi_day" and "week"; a limit of 0 or less takes its default.
Quantity ValidateRange(std::string_view kind, std::string_view band_code, int64_t min_slots,
                       int64_t max_slots, int64_t min_days, int64_t max_days,
                       const Settings& s, const Range& r);

}  // namespace vorlo::rental::slots
