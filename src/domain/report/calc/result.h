// The result of a report run and its grouping into subtotals. A report's build function fills
// Totals, Groups and Records (and may add Notes); the report service fills the rest of the
// envelope and cuts Records to the requested page. Every report instantiates Result, Group and
// GroupRecords with its own totals and record types; no report has a variant of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calendar/date.h"

namespace vorlo::report::calc {

// The page of the listed section.
struct Page {
  int64_t page = 0;       // from 1
  int64_t page_size = 0;
  int64_t total = 0;      // records of the section over all pages
  bool operator==(const Page&) const = default;
};

// The link from a record to the entity it shows ("cash_session", "fiscal_document", …).
struct Ref {
  std::string type;
  std::string id;
  std::string label;  // a display code; may be empty
  bool operator==(const Ref&) const = default;
};

// A counted remark about the result ("unpriced", "no_vessel", …); a remark about one entity
// names it in `ref` and says why in `message` (both empty otherwise).
struct Note {
  std::string code;
  int64_t count = 0;
  Ref ref;
  std::string message;
  bool operator==(const Note&) const = default;
};

// What a dashboard tile links to.
struct Drill {
  std::string report;
  std::map<std::string, std::string> params;
};

// The head of every report result.
struct Envelope {
  std::string report;
  calendar::Date from;
  calendar::Date to;
  calendar::Date today;
  std::map<std::string, std::string> filters;  // applied filters as query parameters
  std::vector<std::string> ignored_filters;    // accepted but meaningless here, sorted
  std::string group_by;
  std::string section;
  Page page;
  std::vector<Note> notes;
};

template <class T>
struct Group {
  std::string key;
  std::string label;  // the key, unless the report relabels its groups
  T totals{};
};

template <class T, class R>
struct Result {
  Envelope envelope;
  T totals{};
  std::vector<Group<T>> groups;
  std::vector<R> records;  // the listed section; the report frame pages them
};

// The working state of one grouping: keys in the order first met, with their records.
template <class R>
struct Grouper {
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<const R*>> recs;
};

// The second half of GroupRecords: keys in ascending byte order, each bucket folded in input
// order. The buckets point into the caller's records, which outlive the call.
template <class R, class Fold>
auto GroupsOf(const Grouper<R>& g, Fold&& fold) {
  using T = decltype(fold(std::declval<const std::vector<const R*>&>()));
  std::vector<std::string> keys = g.order;
  std::sort(keys.begin(), keys.end());
  std::vector<Group<T>> out;
  out.reserve(keys.size());
  for (const std::string& k : keys) {
    out.push_back(Group<T>{k, k, fold(g.recs.at(k))});
  }
  return out;
}

// Each record joins the bucket of every key that `keys` gives it (none: no group; the same key
// twice: twice), one group per distinct key in ascending byte order, labelled with its key, its
// totals the fold of its records in input order. `keys` is (const R&) → vector<string>; `fold`
// is (const vector<const R*>&) → T. No records, or no keys, give an empty list.
template <class R, class Keys, class Fold>
auto GroupRecords(const std::vector<R>& records, Keys&& keys, Fold&& fold) {
  Grouper<R> g;
  for (const R& r : records) {
    for (std::string& k : keys(r)) {
      auto [it, fresh] = g.recs.try_emplace(k);
      if (fresh) g.order.push_back(k);
      it->second.push_back(&r);
    }
  }
  return GroupsOf(g, fold);
}

// One entry of a tile's breakdown: "dimension:value", the value, and how many records have it.
struct Breakdown {
  std::string key;
  std::string label;
  int64_t value = 0;
  bool operator==(const Breakdown&) const = default;
};

// Counts the records per value of `value_of` ((const R&) → string), largest count first, equal
// counts by key in byte order, cut to `limit` entries when 0 < limit < entries.
template <class R, class ValueOf>
std::vector<Breakdown> BreakdownOf(const std::vector<R>& records, std::string_view dimension,
                                   ValueOf&& value_of, int64_t limit) {
  std::map<std::string, int64_t> counts;
  for (const R& r : records) counts[value_of(r)] += 1;
  std::vector<Breakdown> out;
  out.reserve(counts.size());
  for (const auto& [v, n] : counts) {
    out.push_back(Breakdown{std::string(dimension) + ":" + v, v, n});
  }
  std::sort(out.begin(), out.end(), [](const Breakdown& a, const Breakdown& b) {
    if (a.value != b.value) return a.value > b.value;
    return a.key < b.key;
  });
  if (limit > 0 && static_cast<size_t>(limit) < out.size()) out.resize(static_cast<size_t>(limit));
  return out;
}

}  // namespace vorlo::report::calc
