/*
 * Converts half-hour slot positions into labels, instants and slot keys, and decides whether
 * rental settings and requested ranges are acceptable. The functions share no state and build on
 * each other: Norm carries slots over midnight for After and AsStart, and Count decides emptiness
 * for Days, WellFormed and Expand. ValidateRange lets WellFormed reject bad points before it looks
 * at the formula kind, then returns the quantity the range amounts to. It takes its Settings as
 * given and does not run ValidateSettings on them. Refusals from both validators are built by
 * MakeRangeError, so callers can read code, kind and expected value from the payload.
 */
#include "domain/rental/slots/slots.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>

#include "calendar/location.h"

namespace vorlo::rental::slots {

namespace {

int64_t Clamp48(int64_t slot) { return std::clamp<int64_t>(slot, 0, 48); }

const calendar::Location& ZoneOrUTC(const calendar::Location* zone) {
  return zone != nullptr ? *zone : calendar::Location::UTC();
}

// Slots 4 and 5 are 02:00–03:00, the hour the clocks change in.
bool TouchesChangeHour(int64_t from, int64_t to) { return from < 6 && to > 4; }

}  // namespace

Error MakeRangeError(std::string_view code, std::string_view kind, std::string_view expected) {
  auto p = std::make_shared<RangeError>();
  p->code = code;
  p->kind = kind;
  p->expected = expected;
  return Error("slots: " + std::string(code)).WithPayload(p);
}

std::string Label(int64_t slot) {
  slot = Clamp48(slot);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(slot / 2), slot % 2 == 1 ? 30 : 0);
  return buf;
}

std::string WindowLabel(int64_t from, int64_t to) { return Label(from) + "-" + Label(to); }

// The local reading is first taken as UTC and the offset in force at that instant subtracted;
// when the result falls where another offset is in force, that offset is used instead.
Time Instant(Date date, int64_t slot, const calendar::Location* zone) {
  const calendar::Location& loc = ZoneOrUTC(zone);
  Time local = date.Time(nullptr) + std::chrono::minutes(Clamp48(slot) * 30);
  // In Rome on 2026-03-29, slot 4 reads 02:00. Looked up as UTC that gives +2 h and t = 00:00 UTC,
  // where +1 h is still in force, so the result becomes 01:00 UTC.
  int first = loc.Lookup(local).offset_seconds;
  Time t = local - std::chrono::seconds(first);
  int at = loc.Lookup(t).offset_seconds;
  if (at != first) t = local - std::chrono::seconds(at);
  return t;
}

Point Up(Time t, const calendar::Location* zone) {
  calendar::CivilTime c = ZoneOrUTC(zone).ToCivil(t);
  int64_t m = int64_t{c.hour} * 60 + c.minute;
  int64_t slot = m / 30;
  // Seconds and microseconds count as well: 10:29 is minute 629, slot 20 with 29 left over, so 21.
  // Anything past 23:30 gives 48 on the same date.
  if (m % 30 != 0 || c.second != 0 || c.microsecond != 0) ++slot;
  return Point{Date::FromCivil(c.year, c.month, c.day), slot};
}

Point Norm(Date date, int64_t slot) {
  if (slot > 48) {
    // The -1 keeps an exact multiple on the earlier date: 96 gives one day and slot 48, 97 gives
    // two days and slot 1.
    int64_t days = (slot - 1) / 48;
    date = date.AddDays(days);
    slot -= days * 48;
  }
  while (slot < 0) {
    date = date.AddDays(-1);
    slot += 48;
  }
  return Point{date, slot};
}

Point After(Date date, int64_t slot, int64_t count) { return Norm(date, slot + count); }

Point AsStart(Date date, int64_t slot) {
  // Only slots from 48 up move. The 48 is taken off here because Norm would leave it on its own
  // date: 48 becomes slot 0 of the next day, 50 becomes slot 2.
  if (slot < 48) return Point{date, slot};
  return Norm(date.AddDays(1), slot - 48);
}

int64_t Count(const Range& r) {
  if (r.start.date.IsZero() || r.end.date.IsZero()) return 0;
  // From slot 47 to slot 1 of the next day is 48 + 1 - 47 = 2. Slot bounds are not checked here;
  // WellFormed does that.
  int64_t n = r.start.date.DaysUntil(r.end.date) * 48 + r.end.slot - r.start.slot;
  return n < 0 ? 0 : n;
}

int64_t Days(const Range& r) {
  if (Count(r) <= 0) return 0;
  return r.start.date.DaysUntil(r.end.date) + 1;
}

bool WellFormed(const Range& r) {
  return !r.start.date.IsZero() && !r.end.date.IsZero() && r.start.slot >= 0 &&
         r.start.slot <= 47 && r.end.slot >= 1 && r.end.slot <= 48 && Count(r) > 0;
}

std::vector<Key> Expand(const Range& r, int64_t extra) {
  int64_t n = Count(r);
  if (n == 0) return {};
  // Added after the empty check, so an empty range gets no buffer keys. A negative extra counts as
  // zero and never shortens the range.
  n += std::max<int64_t>(extra, 0);
  std::vector<Key> keys;
  keys.reserve(static_cast<size_t>(n));
  Date d = r.start.date;
  int64_t s = r.start.slot;
  for (int64_t i = 0; i < n; ++i) {
    keys.push_back(Key{d, s});
    if (++s == 48) {
      s = 0;
      d = d.AddDays(1);
    }
  }
  return keys;
}

void ValidateSettings(int64_t open_from, int64_t open_to, const std::vector<Band>& bands,
                      int64_t buffer) {
  // The window has to end by slot 4 or start at slot 6 or later: 0..4 passes, 0..5 does not.
  if (open_from < 0 || open_to > 48 || open_to <= open_from ||
      TouchesChangeHour(open_from, open_to)) {
    throw MakeRangeError(kOutsideRentalHours, "", "open_window");
  }
  if (buffer < 0 || buffer > 8) throw MakeRangeError(kOutsideRentalHours, "", "buffer_slots");
  if (bands.empty() || bands.size() > 4) throw MakeRangeError(kOutsideRentalHours, "", "bands");
  std::vector<Band> sorted = bands;
  std::set<std::string, std::less<>> seen;
  for (const Band& b : sorted) {
    if (b.code.empty() || !seen.insert(b.code).second) {
      throw MakeRangeError(kOutsideRentalHours, "", "band_code");
    }
    if (b.from >= b.to || b.from < open_from || b.to > open_to ||
        TouchesChangeHour(b.from, b.to)) {
      throw MakeRangeError(kOutsideRentalHours, "half_day", b.code);
    }
  }
  // Once sorted by start, comparing neighbours is enough to find an overlap or a short gap. Bands
  // 16..26 and 27..38 leave a gap of 1, which fails a buffer of 2. The stable sort names bands
  // with equal starts in their given order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Band& a, const Band& b) { return a.from < b.from; });
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].from - sorted[i - 1].to < buffer) {  // overlapping bands: a negative gap
      throw MakeRangeError(kBandGapLtBuffer, "half_day", sorted[i - 1].code + "," + sorted[i].code);
    }
  }
}

Quantity ValidateRange(std::string_view kind, std::string_view band_code, int64_t min_slots,
                       int64_t max_slots, int64_t min_days, int64_t max_days,
                       const Settings& s, const Range& r) {
  auto mismatch = [&](std::string_view expected) {
    return MakeRangeError(kFormulaRangeMismatch, kind, expected);
  };
  // Has to come first: the branches below rely on a positive length and on slots within their
  // bounds.
  if (!WellFormed(r)) throw mismatch("end_after_start");
  const bool same_date = r.start.date == r.end.date;
  const std::string window = WindowLabel(s.open_from, s.open_to);
  if (kind == "day") {
    if (!same_date || r.start.slot != s.open_from || r.end.slot != s.open_to) {
      throw mismatch(window);
    }
    return Quantity{s.open_to - s.open_from, 1, ""};
  }
  if (kind == "hourly") {
    if (!same_date) throw mismatch("same_date");
    if (r.start.slot < s.open_from || r.end.slot > s.open_to) {
      throw MakeRangeError(kOutsideRentalHours, kind, window);
    }
    int64_t lo = min_slots <= 0 ? 2 : min_slots;
    int64_t hi = max_slots <= 0 ? s.open_to - s.open_from : max_slots;
    int64_t n = r.end.slot - r.start.slot;
    if (n < lo || n > hi) {
      throw mismatch("slots " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    return Quantity{n, 1, ""};
  }
  if (kind == "half_day") {
    const Band* band = nullptr;
    for (const Band& b : s.bands) {
      if (b.code == band_code) band = &b;  // the later of two equal codes counts
    }
    if (band == nullptr) throw mismatch("band " + std::string(band_code));
    if (!same_date || r.start.slot != band->from || r.end.slot != band->to) {
      throw mismatch(WindowLabel(band->from, band->to));
    }
    return Quantity{band->to - band->from, 1, band->code};
  }
  if (kind == "multi_day" || kind == "week") {
    // Only the two end points are held to the window; the nights between them belong to the
    // rental.
    if (r.start.slot < s.open_from || r.start.slot >= s.open_to || r.end.slot <= s.open_from ||
        r.end.slot > s.open_to) {
      throw MakeRangeError(kOutsideRentalHours, kind, window);
    }
    int64_t d = Days(r);
    // A configured minimum can raise the floor but not lower it: a week with min_days 3 still
    // needs 7 dates.
    int64_t lo = std::max<int64_t>(min_days, kind == "week" ? 7 : 2);
    int64_t hi = max_days <= 0 ? 30 : max_days;
    if (d < lo || d > hi) {
      throw mismatch("days " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    // The slots include the nights: 08:00 to 19:00 on the next day is 48 + 38 - 16 = 70 slots over
    // 2 days.
    return Quantity{Count(r), d, ""};
  }
  throw mismatch("kind");
}

}  // namespace vorlo::rental::slots
