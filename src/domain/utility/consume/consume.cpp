/*
 * Turns cumulative meter readings into consumption, and divides a quantity over nights. Intervals
 * sorts a copy of the readings, pairs neighbours and fills each interval from Nights, Delta and
 * Check; Check calls Delta itself for the threshold test. Split stands apart: it gives every night
 * one owner, counts nights per owner, then rounds by largest remainder so that the shares add up
 * exactly to the quantity. Nothing is kept between calls.
 */
#include "domain/utility/consume/consume.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "money/cents.h"

namespace vorlo::utility::consume {

__extension__ typedef __int128 Int128;
namespace {

constexpr int64_t kMaxGapDays = 120;

bool StartsAgain(const Reading& r) { return r.kind == "initial" || r.kind == "replacement_new"; }
bool Removed(const Reading& r) { return r.kind == "replacement_old"; }

bool HasRollover(const Meter& m) { return m.rollover.has_value() && *m.rollover > 0; }

}  // namespace

NightRange Nights(const Reading& previous, const Reading& current) {
  calendar::Date last = current.on.AddDays(-1);
  // Two readings on 1 May would end on 30 April, before the range starts; the end is pulled back
  // to 1 May.
  if (last.Before(previous.on)) last = previous.on;
  return {previous.on, last};
}

qty::Milli Delta(const Meter& meter, const Reading& previous, const Reading& current) {
  int64_t d = 0;
  if (__builtin_sub_overflow(current.value.value(), previous.value.value(), &d)) return {};
  if (d < 0 && HasRollover(meter)) {
    int64_t up = 0;
    // The wrap is the distance to the rollover plus the new index: from 100000 to 95000 with a
    // rollover of 100000000 gives 99900000 + 95000 = 99995000.
    if (__builtin_sub_overflow(*meter.rollover, previous.value.value(), &up) ||
        __builtin_add_overflow(up, current.value.value(), &d)) {
      return {};
    }
  }
  if (d <= 0) return {};
  // The multiplier is in thousandths, so 3 at 2500 is 7.5, which half-even rounding makes 8.
  const int64_t multiplier = meter.multiplier < 1 ? 1000 : meter.multiplier;
  int64_t out = 0;
  if (!money::detail::MulDivHalfEven(d, multiplier, 1000, &out)) return {};
  return qty::Milli(out);
}

std::vector<std::string> Check(const Meter& meter, Time boundary, const Reading& previous,
                               const Reading& current) {
  std::vector<std::string> codes;
  // Tested before the early return below, so a first or restarted reading can still be out of
  // order.
  if (!IsZero(boundary) && current.at < boundary) codes.emplace_back("out_of_order");
  if (previous.id.empty() || StartsAgain(current) || Removed(previous)) return codes;
  if (current.value < previous.value) {
    codes.emplace_back(HasRollover(meter) ? "rollover" : "negative");
  }
  const int64_t days = previous.on.DaysUntil(current.on);
  if (days > kMaxGapDays) codes.emplace_back("gap");
  if (meter.daily_threshold.has_value() && *meter.daily_threshold > 0) {
    // Readings on the same day are held to one day's allowance. With a threshold of 10000 over
    // three days, 30000 passes and 30001 is flagged.
    int64_t limit = 0;
    // A limit past the range cannot be exceeded: saturate instead of wrapping.
    if (__builtin_mul_overflow(*meter.daily_threshold, std::max<int64_t>(days, 1), &limit)) {
      limit = std::numeric_limits<int64_t>::max();
    }
    if (Delta(meter, previous, current).value() > limit) codes.emplace_back("over_threshold");
  }
  return codes;
}

std::vector<Interval> Intervals(const Meter& meter, const std::vector<Reading>& readings) {
  std::vector<Reading> sorted = readings;
  // Stability keeps readings with the same instant in the order the caller gave them.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Reading& a, const Reading& b) { return a.at < b.at; });
  std::vector<Interval> out;
  for (size_t i = 1; i < sorted.size(); ++i) {
    const Reading& prev = sorted[i - 1];
    const Reading& cur = sorted[i];
    // Only the pair is dropped: the current reading still opens the next interval.
    if (StartsAgain(cur) || Removed(prev)) continue;
    const NightRange n = Nights(prev, cur);
    out.push_back(Interval{prev.id, cur.id, n.first, n.last, Delta(meter, prev, cur),
                           Check(meter, Time{}, prev, cur)});
  }
  return out;
}

std::vector<Share> Split(qty::Milli quantity, calendar::Date first, calendar::Date last,
                         const std::vector<Segment>& segments) {
  if (last.Before(first)) return {};
  const int64_t n = first.DaysUntil(last) + 1;

  struct Acc {
    std::string key;
    calendar::Date first, last;
    int64_t nights = 0;
  };
  std::vector<Acc> accs;
  std::unordered_map<std::string, size_t> by_key;
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> owner(static_cast<size_t>(n), kNone);
  for (const Segment& s : segments) {
    calendar::Date a = s.first.Before(first) ? first : s.first;
    calendar::Date b = s.last.After(last) ? last : s.last;
    if (b.Before(a)) continue;
    size_t idx = kNone;
    for (int64_t night = first.DaysUntil(a), end = first.DaysUntil(b); night <= end; ++night) {
      if (owner[night] != kNone) continue;
      // The accumulator is created when a segment wins its first night, so each one has at least
      // one night and a fully covered segment yields no share. A repeated key reuses its
      // accumulator. Indexes are held because accs may reallocate.
      if (idx == kNone) {
        auto [it, fresh] = by_key.try_emplace(s.key, accs.size());
        if (fresh) accs.push_back(Acc{s.key, {}, {}, 0});
        idx = it->second;
      }
      owner[night] = idx;
    }
  }
  size_t unowned = kNone;
  for (int64_t night = 0; night < n; ++night) {
    if (owner[night] == kNone) {
      if (unowned == kNone) {
        unowned = accs.size();
        accs.push_back(Acc{"", {}, {}, 0});
      }
      owner[night] = unowned;
    }
    Acc& acc = accs[owner[night]];
    const calendar::Date day = first.AddDays(night);
    // The dates are the outer span and may enclose other owners' nights; only the night count sets
    // the quantity.
    if (acc.nights == 0) acc.first = day;
    acc.last = day;
    ++acc.nights;
  }
  // A night has one owner, so first nights are distinct and the order has no ties.
  std::sort(accs.begin(), accs.end(),
            [](const Acc& a, const Acc& b) { return a.first.Before(b.first); });

  // Largest remainder on 128 bits; the magnitude of INT64_MIN fits there too.
  const Int128 q = quantity.value();
  const Int128 m = q < 0 ? -q : q;
  std::vector<Int128> part(accs.size()), rem(accs.size());
  Int128 given = 0;
  for (size_t i = 0; i < accs.size(); ++i) {
    const Int128 p = m * accs[i].nights;
    part[i] = p / n;
    rem[i] = p % n;
    given += part[i];
  }
  std::vector<size_t> order(accs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (rem[a] != rem[b]) return rem[a] > rem[b];
    return a > b;  // ties to the later share
  });
  // The remainders add up to n times what is left, and each is below n, so fewer units are left
  // than there are shares and order[k] stays in range. For 10000 over 2 and 1 nights, the parts
  // 6666 and 3333 leave one unit, which goes to the remainder of 2.
  for (size_t k = 0; given < m; ++k, ++given) ++part[order[k]];

  std::vector<Share> out;
  out.reserve(accs.size());
  for (size_t i = 0; i < accs.size(); ++i) {
    const Int128 v = q < 0 ? -part[i] : part[i];
    out.push_back(Share{accs[i].key, accs[i].first, accs[i].last,
                        qty::Milli(static_cast<int64_t>(v))});
  }
  return out;
}

}  // namespace vorlo::utility::consume
