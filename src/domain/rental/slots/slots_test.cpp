/*
 * Checks the slot arithmetic and both validators against fixed dates and hand-computed results.
 * Most tests fill a table whose rows hold the computed and the wanted value, or the inputs and the
 * wanted outcome, and then loop over it. Validator failures pass through Refusal, which flattens
 * the thrown payload into one string, so a row can state the exact rule that must refuse it. The
 * clock-change cases load real time zones and therefore need zone data when the tests run.
 */
#include "domain/rental/slots/slots.h"

#include <gtest/gtest.h>

#include <chrono>

#include "calendar/location.h"

namespace vorlo::rental::slots {
namespace {

Date D(std::string_view s) { return calendar::Parse(s); }

// Builds the wanted instant from UTC midnight plus hours and minutes, without going through
// Instant, so the expected values do not depend on the function under test.
Time UTCAt(std::string_view day, int hour, int minute) {
  return D(day).Time(nullptr) + std::chrono::hours(hour) + std::chrono::minutes(minute);
}

// The RangeError a call throws, as "code|kind|expected"; "" when it throws none.
template <class F>
std::string Refusal(F f) {
  try {
    f();
  } catch (const Error& e) {
    const RangeError* r = errors::As<RangeError>(e);
    // An Error without the payload yields a text that matches no expected refusal, so the row
    // fails and shows the message.
    if (r == nullptr) return "other: " + e.message();
    // Not fatal: a wrong message is reported and the payload is still returned for the caller's
    // own comparison.
    EXPECT_EQ(e.message(), "slots: " + r->code);
    return r->code + "|" + r->kind + "|" + r->expected;
  }
  return "";
}

TEST(RentalSlots, Labels) {
  EXPECT_EQ(Label(16), "08:00");
  EXPECT_EQ(Label(33), "16:30");
  EXPECT_EQ(Label(48), "24:00");
  // Out-of-range slots are clamped rather than wrapped: -5 reads as the day's start, 60 as its
  // end.
  EXPECT_EQ(Label(-5), "00:00");
  EXPECT_EQ(Label(60), "24:00");
  EXPECT_EQ(WindowLabel(16, 38), "08:00-19:00");
}

TEST(RentalSlots, PointArithmetic) {
  Date d = D("2026-06-10");
  struct Case {
    const char* name;
    Point got;
    Point want;
  };
  // The rows at 48, 49, 96 and 97 pin both sides of the two midnights, where 48 and 96 must stay
  // on the earlier date. The "as start" rows pin the opposite choice: there 48 is already slot 0
  // of the next day.
  const Case cases[] = {
      {"norm 48 stays", Norm(d, 48), {d, 48}},
      {"norm 49", Norm(d, 49), {d.AddDays(1), 1}},
      {"norm 96", Norm(d, 96), {d.AddDays(1), 48}},
      {"norm 97", Norm(d, 97), {d.AddDays(2), 1}},
      {"norm -1", Norm(d, -1), {d.AddDays(-1), 47}},
      {"norm -49", Norm(d, -49), {d.AddDays(-2), 47}},
      {"after 2", After(d, 46, 2), {d, 48}},
      {"after 3", After(d, 46, 3), {d.AddDays(1), 1}},
      {"as start 47", AsStart(d, 47), {d, 47}},
      {"as start 48", AsStart(d, 48), {d.AddDays(1), 0}},
      {"as start 50", AsStart(d, 50), {d.AddDays(1), 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(RentalSlots, CountDaysWellFormed) {
  Date d = D("2026-06-10");
  struct Case {
    Range r;
    int64_t count;
    int64_t days;
    bool well_formed;
  };
  // The last two rows have a positive count and are still not well formed, which shows that
  // WellFormed checks the slot bounds itself instead of relying on Count. In the last one, 48 + 0
  // - 10 gives 38 slots, and the end date counts as touched although the end is its midnight.
  const Case cases[] = {
      {{{d, 16}, {d, 38}}, 22, 1, true},
      {{{d, 40}, {d.AddDays(1), 4}}, 12, 2, true},
      {{{d, 38}, {d, 38}}, 0, 0, false},
      {{{d, 0}, {d, 48}}, 48, 1, true},
      {{{d, 47}, {d.AddDays(1), 1}}, 2, 2, true},
      {{{d, 20}, {d, 10}}, 0, 0, false},
      {{{Date(), 20}, {d, 30}}, 0, 0, false},
      {{{d, 48}, {d.AddDays(1), 2}}, 2, 2, false},  // 48 is no start slot
      {{{d, 10}, {d.AddDays(1), 0}}, 38, 2, false},  // 0 is no end slot
  };
  for (const Case& c : cases) {
    // These rows have no name, so the start date and both slots identify a failing one.
    SCOPED_TRACE(c.r.start.date.String() + " " + std::to_string(c.r.start.slot) + " → " +
                 std::to_string(c.r.end.slot));
    EXPECT_EQ(Count(c.r), c.count);
    EXPECT_EQ(Days(c.r), c.days);
    EXPECT_EQ(WellFormed(c.r), c.well_formed);
  }
}

TEST(RentalSlots, ExpandCrossesMidnightWithTheBuffer) {
  Date d = D("2026-06-10");
  Range r{{d, 47}, {d.AddDays(1), 1}};
  EXPECT_EQ(Expand(r, 0), (std::vector<Key>{{d, 47}, {d.AddDays(1), 0}}));
  // Two slots of rental and two of buffer: the keys go on from slot 47 to 0, 1 and 2 of the next
  // date, and slot 48 never appears as a key.
  EXPECT_EQ(Expand(r, 2), (std::vector<Key>{{d, 47}, {d.AddDays(1), 0}, {d.AddDays(1), 1},
                                            {d.AddDays(1), 2}}));
  EXPECT_EQ(Expand(r, -3).size(), 2u);
  // A buffer follows a rental, so an empty range yields no keys even with an extra of 4.
  EXPECT_TRUE(Expand(Range{{d, 30}, {d, 30}}, 4).empty());
}

TEST(RentalSlots, InstantAndUpAcrossClockChanges) {
  auto rome = calendar::LoadLocation("Europe/Rome");
  auto ny = calendar::LoadLocation("America/New_York");
  struct Case {
    const char* name;
    Time got;
    Time want;
  };
  // In the spring rows, slots 4 and 6 name the same instant, 01:00 UTC. Slot 3 in autumn shows the
  // correction step: 01:30 looked up as UTC gives +1 h and 00:30 UTC, where +2 h is in force, so
  // the result is 23:30 UTC of the day before.
  const Case cases[] = {
      {"utc by default", Instant(D("2026-06-10"), 16, nullptr), UTCAt("2026-06-10", 8, 0)},
      {"48 is next midnight", Instant(D("2026-06-10"), 48, rome.get()),
       Instant(D("2026-06-11"), 0, rome.get())},
      {"rome summer", Instant(D("2026-06-10"), 16, rome.get()), UTCAt("2026-06-10", 6, 0)},
      // Spring: 02:00 and 02:30 do not exist; they land on 03:00 and 03:30.
      {"rome spring 4", Instant(D("2026-03-29"), 4, rome.get()), UTCAt("2026-03-29", 1, 0)},
      {"rome spring 5", Instant(D("2026-03-29"), 5, rome.get()), UTCAt("2026-03-29", 1, 30)},
      {"rome spring 6", Instant(D("2026-03-29"), 6, rome.get()), UTCAt("2026-03-29", 1, 0)},
      // Autumn: 02:00 and 02:30 occur twice; the later, standard-time occurrence counts.
      {"rome autumn 4", Instant(D("2026-10-25"), 4, rome.get()), UTCAt("2026-10-25", 1, 0)},
      {"rome autumn 5", Instant(D("2026-10-25"), 5, rome.get()), UTCAt("2026-10-25", 1, 30)},
      {"rome autumn 3", Instant(D("2026-10-25"), 3, rome.get()), UTCAt("2026-10-24", 23, 30)},
      // West of Greenwich the same rule takes the offset before the change.
      {"ny winter", Instant(D("2026-01-10"), 16, ny.get()), UTCAt("2026-01-10", 13, 0)},
      {"ny autumn 2", Instant(D("2026-11-01"), 2, ny.get()), UTCAt("2026-11-01", 5, 0)},
      {"ny spring 4", Instant(D("2026-03-08"), 4, ny.get()), UTCAt("2026-03-08", 6, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  Date d = D("2026-06-10");
  // An exact boundary stays where it is; one second more moves it to the next slot, here 48 on the
  // same date.
  EXPECT_EQ(Up(UTCAt("2026-06-10", 23, 30), nullptr), (Point{d, 47}));
  EXPECT_EQ(Up(UTCAt("2026-06-10", 23, 30) + std::chrono::seconds(1), nullptr), (Point{d, 48}));
  EXPECT_EQ(Up(UTCAt("2026-06-10", 0, 0), nullptr), (Point{d, 0}));
  // A single microsecond past 10:00 is enough to leave slot 20.
  EXPECT_EQ(Up(UTCAt("2026-06-10", 10, 0) + std::chrono::microseconds(1), nullptr),
            (Point{d, 21}));
  EXPECT_EQ(Up(UTCAt("2026-06-10", 10, 29), nullptr), (Point{d, 21}));
  // Rome is two hours ahead in June, so 21:40 UTC is 23:40 local and rounds up to 48 of that date.
  // Twenty minutes later the local date has changed, and the same midnight comes back as slot 0 of
  // the next day.
  EXPECT_EQ(Up(UTCAt("2026-06-10", 21, 40), rome.get()), (Point{d, 48}));
  EXPECT_EQ(Up(UTCAt("2026-06-10", 22, 0), rome.get()), (Point{d.AddDays(1), 0}));
}

TEST(RentalSlots, ValidateSettings) {
  std::vector<Band> two = {{"morning", 16, 26}, {"afternoon", 28, 38}};
  struct Case {
    const char* name;
    int64_t from, to;
    std::vector<Band> bands;
    int64_t buffer;
    std::string refusal;
  };
  // Rows that are refused break one rule while the checks before it pass, so the string shows
  // which rule answered. The reversed row expects "a,b" although b is given first, because gaps
  // are measured after sorting by start. In "same start" the gap is 16 - 20 = -4, below even a
  // buffer of 0.
  const Case cases[] = {
      {"defaults", 16, 38, two, 1, ""},
      {"window over the change hour", 4, 40, two, 1, "outside_rental_hours||open_window"},
      {"window 0..5", 0, 5, {{"a", 0, 4}}, 0, "outside_rental_hours||open_window"},
      {"window 0..4", 0, 4, {{"a", 0, 4}}, 0, ""},
      {"window 6..48", 6, 48, {{"a", 6, 20}}, 0, ""},
      {"inverted window", 30, 20, two, 1, "outside_rental_hours||open_window"},
      {"buffer 9", 16, 38, two, 9, "outside_rental_hours||buffer_slots"},
      {"no band", 16, 38, {}, 1, "outside_rental_hours||bands"},
      {"five bands", 6, 48, {{"a", 6, 8}, {"b", 10, 12}, {"c", 14, 16}, {"d", 18, 20},
                             {"e", 22, 24}}, 1, "outside_rental_hours||bands"},
      {"same code", 16, 38, {{"a", 16, 20}, {"a", 22, 26}}, 1,
       "outside_rental_hours||band_code"},
      {"empty code", 16, 38, {{"", 16, 20}}, 1, "outside_rental_hours||band_code"},
      {"band outside window", 16, 38, {{"a", 14, 20}}, 1, "outside_rental_hours|half_day|a"},
      {"gap below buffer", 16, 38, {{"a", 16, 26}, {"b", 27, 38}}, 2,
       "band_gap_lt_buffer|half_day|a,b"},
      {"gap below buffer, reversed", 16, 38, {{"b", 27, 38}, {"a", 16, 26}}, 2,
       "band_gap_lt_buffer|half_day|a,b"},
      {"gap of one", 16, 38, {{"a", 16, 26}, {"b", 27, 38}}, 1, ""},
      {"touching bands", 16, 38, {{"a", 16, 26}, {"b", 26, 38}}, 1,
       "band_gap_lt_buffer|half_day|a,b"},
      {"touching bands, no buffer", 16, 38, {{"a", 16, 26}, {"b", 26, 38}}, 0, ""},
      {"same start", 16, 38, {{"a", 16, 20}, {"b", 16, 26}}, 0,
       "band_gap_lt_buffer|half_day|a,b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal([&] { ValidateSettings(c.from, c.to, c.bands, c.buffer); }), c.refusal)
        << c.name;
  }
}

TEST(RentalSlots, ValidateRange) {
  Date d = D("2026-06-10");
  // The window of 22 slots supplies the "slots 2..22" default for hourly rentals and the text
  // 08:00-19:00 in the refusals.
  Settings s{16, 38, {{"morning", 16, 26}, {"afternoon", 28, 38}}, 1};
  struct Case {
    const char* name;
    std::string kind;
    std::string band;
    int64_t min_slots, max_slots, min_days, max_days;
    Range r;
    std::string refusal;
    Quantity q;
  };
  // The order of checks shows in the codes. "hourly early" is 6 slots long, a valid length, so the
  // window refuses it; "multi day late end" fails on slot 39 before its dates are counted. "week
  // minimum" touches 4 dates, enough for its min_days of 3 but not for the fixed floor of 7. The
  // accepted week counts 6 × 48 + 22 = 310 slots.
  const Case cases[] = {
      {"day", "day", "", 0, 0, 0, 0, {{d, 16}, {d, 38}}, "", {22, 1, ""}},
      {"day short", "day", "", 0, 0, 0, 0, {{d, 16}, {d, 36}}, "formula_range_mismatch|day|08:00-19:00", {}},
      {"not well formed", "day", "", 0, 0, 0, 0, {{d, 38}, {d, 38}}, "formula_range_mismatch|day|end_after_start", {}},
      {"hourly 2", "hourly", "", 0, 0, 0, 0, {{d, 20}, {d, 24}}, "", {4, 1, ""}},
      {"hourly whole window", "hourly", "", 0, 0, 0, 0, {{d, 16}, {d, 38}}, "", {22, 1, ""}},
      {"hourly one slot", "hourly", "", 0, 0, 0, 0, {{d, 20}, {d, 21}}, "formula_range_mismatch|hourly|slots 2..22", {}},
      {"hourly over max", "hourly", "", 2, 6, 0, 0, {{d, 20}, {d, 27}}, "formula_range_mismatch|hourly|slots 2..6", {}},
      {"hourly early", "hourly", "", 0, 0, 0, 0, {{d, 14}, {d, 20}}, "outside_rental_hours|hourly|08:00-19:00", {}},
      {"hourly overnight", "hourly", "", 0, 0, 0, 0, {{d, 30}, {d.AddDays(1), 20}}, "formula_range_mismatch|hourly|same_date", {}},
      {"half day", "half_day", "afternoon", 0, 0, 0, 0, {{d, 28}, {d, 38}}, "", {10, 1, "afternoon"}},
      {"half day off band", "half_day", "morning", 0, 0, 0, 0, {{d, 16}, {d, 24}}, "formula_range_mismatch|half_day|08:00-13:00", {}},
      {"half day unknown band", "half_day", "x", 0, 0, 0, 0, {{d, 16}, {d, 26}}, "formula_range_mismatch|half_day|band x", {}},
      {"multi day", "multi_day", "", 0, 0, 2, 0, {{d, 16}, {d.AddDays(1), 38}}, "", {70, 2, ""}},
      {"multi day late end", "multi_day", "", 0, 0, 2, 0, {{d, 16}, {d.AddDays(1), 39}}, "outside_rental_hours|multi_day|08:00-19:00", {}},
      {"multi day one date", "multi_day", "", 0, 0, 0, 0, {{d, 16}, {d, 38}}, "formula_range_mismatch|multi_day|days 2..30", {}},
      {"week minimum", "week", "", 0, 0, 3, 0, {{d, 16}, {d.AddDays(3), 38}}, "formula_range_mismatch|week|days 7..30", {}},
      {"week", "week", "", 0, 0, 7, 10, {{d, 16}, {d.AddDays(6), 38}}, "", {310, 7, ""}},
      {"unknown kind", "fortnight", "", 0, 0, 0, 0, {{d, 16}, {d, 38}}, "formula_range_mismatch|fortnight|kind", {}},
  };
  for (const Case& c : cases) {
    Quantity q;
    std::string refusal = Refusal([&] {
      q = ValidateRange(c.kind, c.band, c.min_slots, c.max_slots, c.min_days, c.max_days, s, c.r);
    });
    EXPECT_EQ(refusal, c.refusal) << c.name;
    // A refused call throws before q is assigned, so the quantity is compared only for rows that
    // expect acceptance.
    if (c.refusal.empty()) {
      EXPECT_EQ(q, c.q) << c.name;
    }
  }
}

}  // namespace
}  // namespace vorlo::rental::slots
