/*
 * Turns state changes into one class per night, derives what the bookings say about the same
 * night, and reports where the two disagree. Classify and SensorContractual work these out
 * separately, Kind compares them, and SensorNights joins them per subject with vessel presence and
 * alerts. The functions keep no state and rely on the order of their input: changes ascend by
 * time, and so do the presences of one vessel.
 */
#include "domain/sensor/nights/nights.h"

#include <chrono>
#include <set>

namespace vorlo::sensor::nights {

namespace {

const calendar::Location* ZoneOrUTC(const calendar::Location* zone) {
  return zone != nullptr ? zone : &calendar::Location::UTC();
}

// The hour is wall-clock time in the zone, so a window's real length follows clock changes.
Time At(Date day, int hour, const calendar::Location* zone) {
  return ZoneOrUTC(zone)->FromCivil(
      calendar::CivilTime{day.Year(), day.Month(), day.Day(), hour, 0, 0, 0});
}

constexpr int64_t kNightMinutes = 240;

// Adds the span to the sum of its state.
void Tally(std::string_view state, Duration span, Duration& occupied, Duration& free) {
  // Time in another state enters neither sum, so the two may add up to less than the window.
  if (state == "occupied") occupied += span;
  if (state == "free") free += span;
}

int64_t WholeMinutes(Duration d) {
  // The cast drops the remainder: 239 minutes 59 seconds give 239, which misses the 240 mark.
  return std::chrono::duration_cast<std::chrono::minutes>(d).count();
}

std::string ClassOf(int64_t occupied, int64_t free) {
  // Occupied is tested first because both sums can reach 240, as with 240 and 240 in an eight-hour
  // night.
  if (occupied >= kNightMinutes) return "occupied";
  if (free < kNightMinutes) return "unknown";
  return "free";
}

}  // namespace

std::pair<Time, Time> Window(Date day, const calendar::Location* zone) {
  return {At(day, 22, zone), At(day.AddDays(1), 6, zone)};
}

std::string StateAt(std::string_view before, const std::vector<Change>& changes, Time t) {
  std::string state = before.empty() ? "unknown" : std::string(before);
  for (const Change& c : changes) {
    // Stopping at the first later change is right only for ascending changes. One exactly at t
    // still applies.
    if (c.at > t) break;
    state = c.to;
  }
  return state;
}

std::pair<int64_t, int64_t> Minutes(std::string_view before, const std::vector<Change>& changes,
                                    Time start, Time end) {
  std::string state = StateAt(before, changes, start);
  Time cursor = start;
  Duration occupied{};
  Duration free{};
  for (const Change& c : changes) {
    // StateAt has already applied changes up to and including start, so they are skipped here.
    if (c.at <= start) continue;
    if (c.at >= end) break;
    Tally(state, c.at - cursor, occupied, free);
    cursor = c.at;
    state = c.to;
  }
  // The last state runs on to the end; with no change inside, it fills the whole span.
  Tally(state, end - cursor, occupied, free);
  return {WholeMinutes(occupied), WholeMinutes(free)};
}

std::map<Date, std::string> Classify(std::string_view before, const std::vector<Change>& changes,
                                     Date from, Date to, const calendar::Location* zone) {
  std::map<Date, std::string> out;
  std::string state = before.empty() ? "unknown" : std::string(before);
  // The index and the state carry over from night to night, so daytime changes are applied by the
  // first inner loop before the next night is measured.
  size_t i = 0;
  // The windows ascend and never overlap, so one pass over the changes serves every night:
  // what a night consumed before its end is at or before the next night's start.
  for (Date d = from; !d.After(to); d = d.AddDays(1)) {
    auto [start, end] = Window(d, zone);
    while (i < changes.size() && changes[i].at <= start) state = changes[i++].to;
    Time cursor = start;
    Duration occupied{};
    Duration free{};
    // A change exactly at the end is left for the next night and adds nothing to this one.
    while (i < changes.size() && changes[i].at < end) {
      Tally(state, changes[i].at - cursor, occupied, free);
      cursor = changes[i].at;
      state = changes[i++].to;
    }
    Tally(state, end - cursor, occupied, free);
    out.emplace(d, ClassOf(WholeMinutes(occupied), WholeMinutes(free)));
  }
  return out;
}

bool CoversNight(Date first, Date last, Date night) {
  // Both ends are included, so a stay with equal first and last night covers one night.
  return !night.Before(first) && !night.After(last);
}

std::pair<std::string, std::string> SensorContractual(const std::vector<SensorStayRow>& stays,
                                                      const std::vector<SensorReleaseRow>& releases,
                                                      Date night) {
  // A release takes effect by allocation id, so it frees only the stay it belongs to and not a
  // second boat on the same target.
  std::set<std::string, std::less<>> released;
  for (const SensorReleaseRow& r : releases) {
    if (CoversNight(r.from_night, r.to_night, night)) released.insert(r.allocation_id);
  }
  bool block = false;
  bool maintenance = false;
  bool release = false;
  std::vector<const SensorStayRow*> occupying;
  for (const SensorStayRow& s : stays) {
    if (!CoversNight(s.first_night, s.last_night, night)) continue;
    if (s.allocation_kind == "block") {
      block = true;
    } else if (s.allocation_kind == "maintenance") {
      maintenance = true;
    } else if (!s.vessel_id.empty()) {
      if (released.contains(s.allocation_id)) {
        release = true;
      } else {
        occupying.push_back(&s);
      }
    }
  }
  if (!occupying.empty()) {
    // With two or more boats the state still holds, but no single vessel can be named, so the id
    // stays empty.
    std::string vessel = occupying.size() == 1 ? occupying[0]->vessel_id : "";
    // A released stay beside an occupying one means the place was given on; this outranks transit
    // and contract.
    if (release) return {"released_resold", vessel};
    for (const SensorStayRow* s : occupying) {
      if (s->allocation_kind == "transit" || s->contract_kind == "transit") {
        return {"transit", vessel};
      }
    }
    return {"contract", vessel};
  }
  // Reached only when no unreleased boat stay covers the night. A release then outranks a block,
  // and a block outranks maintenance.
  if (release) return {"released", ""};
  if (block) return {"block", ""};
  if (maintenance) return {"maintenance", ""};
  return {"free", ""};
}

Time SensorNightInstant(Date night, const calendar::Location* zone) {
  return At(night.AddDays(1), 2, zone);
}

std::string Kind(std::string_view physical, std::string_view contractual) {
  // A plain release does not count as booked, so a boat seen there is unexpected.
  const bool booked = contractual == "contract" || contractual == "transit" ||
                      contractual == "released_resold";
  // An unknown physical state matches neither test and yields no discrepancy.
  if (physical == "occupied" && !booked) return "occupied_unexpected";
  if (physical == "free" && booked) return "absent";
  return "";
}

std::vector<SensorNight> SensorNights(const SensorNightsInput& in) {
  const calendar::Location* zone = ZoneOrUTC(in.zone);
  // The stay, presence and alert groups hold pointers into the input, which must stay unchanged
  // during the call.
  std::map<std::string, std::vector<const SensorStayRow*>, std::less<>> stays;
  for (const auto& s : in.stays) stays[s.resource_id].push_back(&s);
  std::map<std::string, std::vector<SensorReleaseRow>, std::less<>> releases;
  for (const auto& r : in.releases) releases[r.resource_id].push_back(r);
  std::map<std::string, std::vector<const SensorPresenceRow*>, std::less<>> presences;
  for (const auto& p : in.presences) presences[p.vessel_id].push_back(&p);
  std::map<std::string, std::vector<const SensorAlertRow*>, std::less<>> alerts;
  for (const auto& a : in.alerts) alerts[a.device_id].push_back(&a);

  std::vector<SensorNight> out;
  for (const SensorSubject& subject : in.subjects) {
    std::map<Date, std::string> classes =
        Classify(subject.state_before, subject.changes, in.from, in.to, zone);
    // Informational devices and those without a target still get their nights, but contractual
    // stays free and kind, presence and alerts stay empty.
    const bool compared = !subject.informational && !subject.target_id.empty();
    std::vector<SensorStayRow> target_stays;
    std::vector<SensorReleaseRow> target_releases;
    if (compared) {
      if (auto it = stays.find(subject.target_id); it != stays.end()) {
        for (const SensorStayRow* s : it->second) {
          // Half-open overlap in centimetres: a device watching 0 to 1000 ignores a boat at 1000
          // but takes one at 999. If a bound or the boat's position is absent, the stay counts.
          if (!subject.from_cm || !subject.to_cm || !s->x_cm ||
              (*s->x_cm < *subject.to_cm && *subject.from_cm < *s->x_cm + s->loa_cm)) {
            target_stays.push_back(*s);
          }
        }
      }
      if (auto it = releases.find(subject.target_id); it != releases.end()) {
        target_releases = it->second;
      }
    }
    for (Date d = in.from; !d.After(in.to); d = d.AddDays(1)) {
      SensorNight n{.device_id = subject.device_id, .night = d, .contractual = "free",
                    .physical = classes[d]};
      if (compared) {
        auto [contractual, vessel] = SensorContractual(target_stays, target_releases, d);
        n.contractual = contractual;
        if (!vessel.empty()) {
          const Time read_at = SensorNightInstant(d, zone);
          if (auto it = presences.find(vessel); it != presences.end()) {
            for (const SensorPresenceRow* p : it->second) {
              // The last event at or before 02:00 wins, which needs the rows in time order.
              if (p->at > read_at) break;
              n.presence = p->event == "departed"     ? "out"
                           : p->event == "hauled_out" ? "ashore"
                                                      : "in_port";
            }
          }
        }
        n.kind = Kind(n.physical, n.contractual);
        if (auto it = alerts.find(subject.device_id); it != alerts.end()) {
          // Alerts are matched over a longer span than the night, from the start of the day to
          // 06:00 of the next. One cleared exactly at the day's start still counts; one opened
          // exactly at 06:00 does not.
          const Time day_start = d.Time(zone);
          const Time window_end = Window(d, zone).second;
          for (const SensorAlertRow* a : it->second) {
            if (a->opened_at < window_end && (!a->cleared_at || *a->cleared_at >= day_start)) {
              n.alert_ids.push_back(a->id);
            }
          }
        }
      }
      out.push_back(std::move(n));
    }
  }
  return out;
}

}  // namespace vorlo::sensor::nights
