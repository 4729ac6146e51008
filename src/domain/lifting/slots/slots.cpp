/*
 * Settles which lift window applies, checks ranges against it and the fixed band, and converts
 * ranges and minutes into slots.
 */
#include "domain/lifting/slots/slots.h"

namespace vorlo::lifting::slots {

Window SafeWindow(Window w) {
  if (!w.Valid() || w.Overlaps(kFixedBand)) return kDefaultWindow;
  return w;
}

bool Within(int64_t from, int64_t to, Window w) {
  const Window r{from, to};
  if (!r.Valid() || !w.Valid() || r.Overlaps(kFixedBand)) return false;
  return from >= w.from && to <= w.to;
}

std::vector<int64_t> Range(int64_t from, int64_t to) {
  std::vector<int64_t> out;
  for (int64_t s = from; s < to; ++s) out.push_back(s);
  return out;
}

int64_t Duration(int64_t minutes) {
  // Adding 14 rounds up: 31 minutes give 45 / 15 = 3.
  const int64_t n = (minutes + 14) / 15;
  return n <= 0 ? 1 : n;
}

}  // namespace vorlo::lifting::slots
