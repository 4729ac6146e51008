/*
 * Turns presence events, mooring contracts and berth releases into one report: records for a
 * chosen section, overall totals, grouped movements and daily arrival and departure counts.
 * BuildPresences makes three record lists from the input, sorts them, then passes pointers to
 * their elements to FoldPresences for the totals. Groups come from the movements alone, with
 * PresencesKeys naming the group and FoldPresences summing it. Totals span all three sections
 * whichever one is returned, and money is filled in only when the full flag is set.
 */
#include "domain/report/calc/presences.h"

#include <algorithm>
#include <unordered_map>

namespace vorlo::report::calc {

// Adds up records of mixed sections, reading from each one just the fields its section fills. It
// serves both the overall totals and the per-group totals, so an empty list must work too and
// yields zero counts.
PresencesTotals FoldPresences(bool full, const std::vector<const PresencesRecord*>& rs) {
  PresencesTotals t;
  int64_t credit = 0, revenue = 0;
  for (const PresencesRecord* r : rs) {
    if (r->section == "movements") {
      // Anything other than "arrived" counts as a departure, which relies on BuildPresences
      // letting just the two event kinds through.
      if (r->event == "arrived") {
        t.arrivals += 1;
      } else {
        t.departures += 1;
      }
    } else if (r->section == "absences") {
      t.absence_nights += r->absence_nights;
    } else if (r->section == "releases") {
      t.releases += 1;
      t.released_nights += r->released_nights;
      t.resold_nights += r->resold_nights;
      credit += r->credit.value.value();
      revenue += r->revenue.value.value();
    }
  }
  // Without the full flag the money totals keep their default state instead of becoming an
  // explicit zero.
  if (full) {
    t.release_credit = OptCents::Of(Cents(credit));
    t.release_revenue = OptCents::Of(Cents(revenue));
  }
  return t;
}

// Grouping depends on the night of a movement, or its contract kind, so other sections and
// unrecognised group_by values give no key.
std::vector<std::string> PresencesKeys(const PresencesRecord& r, std::string_view group_by) {
  if (r.section != "movements") return {};
  if (group_by == "day") return {r.night.String()};
  if (group_by == "week") return {WeekKey(r.night)};
  if (group_by == "month") return {MonthKey(r.night)};
  if (group_by == "contract_kind") return {OrNone(r.contract_kind)};
  return {};
}

std::pair<PresencesResult, Facts> BuildPresences(const PresencesInput& in) {
  PresencesResult res;
  Facts facts;
  // Looking up both series here creates them even when the period has no movements.
  Daily& arrivals = facts["arrivals"];
  Daily& departures = facts["departures"];

  // 1. Movements, and each vessel's events in input order.
  std::unordered_map<std::string, std::vector<const PresenceEvent*>> by_vessel;
  std::vector<PresencesRecord> movements;
  for (const PresenceEvent& e : in.events) {
    if (e.event != "arrived" && e.event != "departed") continue;
    // Stored before the period check on purpose: a departure ahead of in.from may begin an absence
    // that reaches into the period. The pointers refer to in.events, which stays unchanged
    // throughout.
    by_vessel[e.vessel_id].push_back(&e);
    if (!InPeriod(e.night, in.from, in.to)) continue;
    PresencesRecord r;
    r.section = "movements";
    r.presence_id = e.id;
    r.event = e.event;
    r.night = e.night;
    r.contract_id = e.contract_id;
    r.contract_number = e.contract_number;
    r.contract_kind = e.contract_kind;
    r.vessel_id = e.vessel_id;
    r.vessel_name = e.vessel_name;
    r.berth_code = e.berth_code;
    r.ref = Ref{"presence", e.id, e.vessel_name};
    (e.event == "arrived" ? arrivals : departures)[e.night].num += 1;
    movements.push_back(std::move(r));
  }
  // Each vessel's events sorted once by night, equal nights in input order.
  for (auto& [vessel, list] : by_vessel) {
    // The absence scan below toggles between away and present, so it needs date order. Stability
    // matters when a vessel leaves and returns on one night, since input order then decides the
    // final state.
    std::stable_sort(list.begin(), list.end(), [](const PresenceEvent* a, const PresenceEvent* b) {
      return a->night.Before(b->night);
    });
  }

  // 2–3. Absences, never counted after today.
  Date end = in.to;
  // A zero today means no cap is applied.
  if (!in.today.IsZero() && in.today.Before(in.to)) end = in.today;
  std::vector<PresencesRecord> absences;
  for (const AbsenceContract& c : in.contracts) {
    Date start = c.starts_on.After(in.from) ? c.starts_on : in.from;
    // ends_on is the first day outside the contract. With in.to on the 31st, today on the 20th and
    // ends_on on the 16th, end is the 20th, contract_last the 15th, and last becomes the 15th.
    Date contract_last = c.ends_on.AddDays(-1);
    Date last = end.Before(contract_last) ? end : contract_last;
    if (last.Before(start)) continue;
    int64_t nights = 0;
    bool away = false;
    Date dep;
    auto it = by_vessel.find(c.vessel_id);
    if (it != by_vessel.end()) {
      for (const PresenceEvent* e : it->second) {
        // A repeated departure keeps the earliest date, and an arrival with no open departure is
        // ignored.
        if (e->event == "departed" && !away) {
          away = true;
          dep = e->night;
        } else if (e->event == "arrived" && away) {
          // The arrival night is not an absence: leaving on the 3rd and returning on the 7th
          // passes the range 3rd to 6th, which is then clipped to start and last.
          nights += OverlapDays(dep, e->night.AddDays(-1), start, last);
          away = false;
        }
      }
    }
    // A vessel that has not returned is away through the last countable night.
    if (away) nights += OverlapDays(dep, last, start, last);
    if (nights <= 0) continue;
    PresencesRecord r;
    r.section = "absences";
    r.contract_id = c.id;
    r.contract_number = c.number;
    r.contract_kind = "mooring";
    r.vessel_id = c.vessel_id;
    r.vessel_name = c.vessel_name;
    r.absence_nights = nights;
    r.ref = Ref{"contract", c.id, c.number};
    absences.push_back(std::move(r));
  }

  // 4. Releases.
  std::vector<PresencesRecord> releases;
  for (const ReleaseInfo& rel : in.releases) {
    int64_t n = OverlapDays(rel.from, rel.to, in.from, in.to);
    if (n == 0) continue;
    PresencesRecord r;
    r.section = "releases";
    r.contract_id = rel.contract_id;
    r.contract_number = rel.contract_number;
    r.contract_kind = "mooring";
    r.vessel_name = rel.vessel_name;
    r.berth_code = rel.berth_code;
    r.release_id = rel.id;
    r.release_from = rel.from;
    r.release_to = rel.to;
    r.released_nights = n;
    int64_t revenue = 0;
    for (const Date& night : rel.resold_nights) {
      // A resold night must lie in both the report period and the release itself to count towards
      // nights and revenue.
      if (!InPeriod(night, in.from, in.to) || !InPeriod(night, rel.from, rel.to)) continue;
      r.resold_nights += 1;
      revenue += rel.resale.On(night).value();
    }
    if (in.full) {
      // The credit is taken whole even if the release only partly overlaps the period, whereas
      // revenue covers just the nights counted above.
      r.credit = OptCents::Of(rel.credit);
      r.revenue = OptCents::Of(Cents(revenue));
    }
    r.ref = Ref{"release", rel.id, rel.contract_number};
    releases.push_back(std::move(r));
  }

  // 5. Each section in its own order.
  std::stable_sort(movements.begin(), movements.end(),
                   [](const PresencesRecord& a, const PresencesRecord& b) {
                     if (int c = CmpDate(a.night, b.night); c != 0) return c < 0;
                     // Name and id break ties within a night, so the order does not hinge on input
                     // order unless all keys match.
                     return CompareKeys({a.event, a.vessel_name, a.presence_id},
                                        {b.event, b.vessel_name, b.presence_id}) < 0;
                   });
  std::stable_sort(absences.begin(), absences.end(),
                   [](const PresencesRecord& a, const PresencesRecord& b) {
                     return CompareKeys({a.contract_number, a.contract_id},
                                        {b.contract_number, b.contract_id}) < 0;
                   });
  std::stable_sort(releases.begin(), releases.end(),
                   [](const PresencesRecord& a, const PresencesRecord& b) {
                     if (int c = CmpDate(a.release_from, b.release_from); c != 0) return c < 0;
                     return CompareKeys({a.contract_number, a.release_id},
                                        {b.contract_number, b.release_id}) < 0;
                   });

  // These pointers refer to elements of the three lists, so the lists must not be sorted or
  // resized from here until the totals are folded.
  std::vector<const PresencesRecord*> all;
  all.reserve(movements.size() + absences.size() + releases.size());
  for (const auto* list : {&movements, &absences, &releases}) {
    for (const PresencesRecord& r : *list) all.push_back(&r);
  }
  res.totals = FoldPresences(in.full, all);
  res.groups = GroupRecords(
      movements, [&](const PresencesRecord& r) { return PresencesKeys(r, in.group_by); },
      [&](const std::vector<const PresencesRecord*>& rs) { return FoldPresences(in.full, rs); });
  // Moving a list out comes last because the totals and groups above still read it. Any section
  // value other than the two named returns movements.
  if (in.section == "absences") {
    res.records = std::move(absences);
  } else if (in.section == "releases") {
    res.records = std::move(releases);
  } else {
    res.records = std::move(movements);
  }
  return {std::move(res), std::move(facts)};
}

}  // namespace vorlo::report::calc
