/*
 * Compares what a sensor reports with what bookings, releases and presences lead one to expect,
 * and turns the result into alerts to open or clear and presences to record. Evaluate takes the
 * subjects in device order and runs SubjectEval on each, whose rules return one verdict per alert
 * kind; it then sets the verdicts against the open alerts. A verdict holds under a key, is clear,
 * or is neutral, and a neutral one leaves open alerts untouched. Expect supplies the expected
 * state to the rules and to ExpectedPhysical. Nothing is stored here: the outcome follows from the
 * input alone, including its time.
 */
#include "domain/sensor/reconcile/reconcile.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "base/timetext.h"

namespace vorlo::sensor::reconcile {

namespace {

using std::chrono::minutes;
using std::chrono::hours;

const calendar::Location* ZoneOrUTC(const calendar::Location* loc) {
  return loc != nullptr ? loc : &calendar::Location::UTC();
}

bool Covers(Date from, Date to, Date day) { return !day.Before(from) && !day.After(to); }

int64_t MinuteOfDay(Time t, const calendar::Location* loc) {
  calendar::CivilTime c = ZoneOrUTC(loc)->ToCivil(t);
  // Wall-clock minutes in the zone: 02:30 gives 150.
  return int64_t{c.hour} * 60 + c.minute;
}

bool BlockOrMaintenance(const Stay& s) {
  return s.allocation_kind == "block" || s.allocation_kind == "maintenance";
}

const Release* ReleaseCovering(const Facts& f, std::string_view allocation_id, Date day) {
  for (const Release& r : f.releases) {
    if (r.allocation_id == allocation_id && Covers(r.from_night, r.to_night, day)) return &r;
  }
  return nullptr;
}

const Release* AnyReleaseCovering(const Facts& f, Date day) {
  const Release* best = nullptr;
  for (const Release& r : f.releases) {
    if (!Covers(r.from_night, r.to_night, day)) continue;
    // The smallest id wins, so the order of the releases does not matter. The id becomes part of
    // the alert key, and a changing pick would close and reopen the alert.
    if (best == nullptr || r.id < best->id) best = &r;
  }
  return best;
}

// The one vessel stay of the list, when there is exactly one.
const Stay* SingleVesselStay(const std::vector<Stay>& stays) {
  const Stay* found = nullptr;
  int n = 0;
  for (const Stay& s : stays) {
    // Blocks, maintenance and stays without a vessel are passed over, so a single boat is still
    // found beside a block.
    if (s.vessel_id.empty() || BlockOrMaintenance(s)) continue;
    found = &s;
    ++n;
  }
  // With two boats the sensor cannot tell which one it sees, so none is returned.
  return n == 1 ? found : nullptr;
}

bool AnnualMooring(const Stay& s) {
  return s.contract_kind == "mooring" && s.contract_term == "annual" && s.status == "active" &&
         s.allocation_kind != "hold";
}

Presence PresenceOf(const Facts& f, const std::string& vessel_id) {
  auto it = f.presences.find(vessel_id);
  // A vessel without a record gets an empty state, which the callers tell apart from in_port and
  // out.
  return it == f.presences.end() ? Presence{} : it->second;
}

// The order of the tests decides: a release frees the place even for a hold or an arrived transit
// boat, and a hold stays open whatever its contract says.
std::string StayExpectation(const Facts& f, const Stay& s, Date day) {
  if (s.vessel_id.empty()) return std::string(kExpectFree);
  if (BlockOrMaintenance(s)) return std::string(kExpectFree);
  if (ReleaseCovering(f, s.allocation_id, day) != nullptr) return std::string(kExpectFree);
  if (s.allocation_kind == "hold") return std::string(kExpectEither);
  if (s.contract_kind == "transit") {
    if (s.status == "arrived") return std::string(kExpectOccupied);
    if (s.status == "departed" || s.status == "cancelled" || s.status == "no_show" ||
        s.status == "expired") {
      return std::string(kExpectFree);
    }
    return std::string(kExpectEither);
  }
  // A mooring boat with no recorded presence is taken to be there.
  const std::string state = PresenceOf(f, s.vessel_id).state;
  return state.empty() || state == "in_port" ? std::string(kExpectOccupied)
                                             : std::string(kExpectFree);
}

// The evaluation context of one subject.
class SubjectEval {
 public:
  // Keeps references to the subject and the settings, so both must outlive the object. An unset
  // physical_since gives a stable time of zero instead of a huge span.
  SubjectEval(const Input& in, const Subject& s)
      : s_(s), set_(in.settings), now_(in.now), loc_(ZoneOrUTC(in.loc)),
        today_(calendar::In(in.now, loc_)),
        stable_(IsZero(s.physical_since) ? Duration::zero()
                                         : Duration(in.now - s.physical_since)) {}

  Verdicts Run() const {
    Verdicts out;
    std::string expectation = Expect(now_, loc_, s_, set_);
    // Runs before R1, which gives way when an early return already explains the occupied berth.
    Verdict early = R6();
    out.by_kind[std::string(kUnexpectedOccupied)] = R1(expectation, early);
    out.by_kind[std::string(kEarlyReturn)] = early;
    out.by_kind[std::string(kTransitArrival)] = R2();
    std::optional<RecordPresence> arrival;
    out.by_kind[std::string(kReturnDetected)] = R3bR4(arrival);
    out.by_kind[std::string(kReleaseProposal)] = R5();
    out.by_kind[std::string(kDeviceSilent)] = R7();
    out.by_kind[std::string(kBatteryLow)] = R8();
    // An arrival found by the return rule goes first; the departure rule runs only without one, so
    // a subject records at most one presence per run.
    out.presence = arrival ? arrival : R3();
    return out;
  }

 private:
  // Clear closes an open alert of its kind. Neutral means the facts do not yet decide, so an open
  // alert stays and no new one is opened.
  static Verdict Clear() { return Verdict{.clear = true}; }
  static Verdict Neutral() { return Verdict{}; }
  static Verdict Holds(std::string key, Refs refs) {
    return Verdict{.holds = true, .key = std::move(key), .refs = std::move(refs)};
  }

  bool OccupancyRules() const { return !s_.informational && s_.active; }
  Duration Unexpected() const { return minutes(set_.unexpected_after_minutes); }
  bool OccupiedFor(Duration d) const {
    // The test for an unset time matters when the threshold is zero, since a stable time of zero
    // would then pass.
    return s_.physical == "occupied" && !IsZero(s_.physical_since) && stable_ >= d;
  }
  bool FreeFor(Duration d) const {
    return s_.physical == "free" && !IsZero(s_.physical_since) && stable_ >= d;
  }
  bool StablyOccupied() const { return OccupiedFor(Unexpected()); }
  bool StablyFree() const { return FreeFor(Unexpected()); }

  // The single mooring stay of today whose vessel's presence the sensor may speak for.
  std::optional<std::pair<const Stay*, Presence>> PresenceStay(bool annual) const {
    // No stay comes back if several boats share the place, the contract is not an active mooring,
    // or today is released, because the reading then says nothing sure about one vessel.
    const Stay* s = SingleVesselStay(s_.facts.today);
    if (s == nullptr) return std::nullopt;
    if (s->contract_kind != "mooring" || s->status != "active" || s->allocation_kind == "hold") {
      return std::nullopt;
    }
    if (annual && !AnnualMooring(*s)) return std::nullopt;
    if (ReleaseCovering(s_.facts, s->allocation_id, today_) != nullptr) return std::nullopt;
    return std::make_pair(s, PresenceOf(s_.facts, s->vessel_id));
  }

  bool VesselReturning() const {
    auto sp = PresenceStay(false);
    return sp && sp->second.state == "out" && s_.physical == "occupied";
  }

  Verdict R6() const {  // early_return
    if (!OccupancyRules()) return Clear();
    const Release* r = AnyReleaseCovering(s_.facts, today_);
    if (r == nullptr) return Clear();
    // Once the resale boat has arrived, it explains the occupied berth.
    if (r->resold && r->resale_status == "arrived") return Clear();
    // Free clears at once, while occupied must first last for the set minutes; until then the
    // verdict is neutral.
    if (s_.physical == "free") return Clear();
    if (!StablyOccupied()) return Neutral();
    Refs refs{.allocation_id = r->allocation_id, .release_id = r->id, .resold = r->resold,
              .physical_since = s_.physical_since};
    // Fills in contract and vessel if the released stay is among today's; otherwise the alert
    // carries only the allocation and the release.
    for (const Stay& st : s_.facts.today) {
      if (st.allocation_id == r->allocation_id) {
        refs.contract_id = st.contract_id;
        refs.vessel_id = st.vessel_id;
      }
    }
    return Holds("release:" + r->id, std::move(refs));
  }

  Verdict R1(const std::string& expectation, const Verdict& early) const {  // unexpected_occupied
    if (!OccupancyRules()) return Clear();
    if (s_.physical != "occupied") return Clear();
    if (expectation != kExpectFree) return Clear();
    // An occupied berth whose own vessel is recorded as out is left to the return rule, so one
    // event does not raise two alerts.
    if (early.holds || VesselReturning()) return Clear();
    if (!StablyOccupied()) return Neutral();
    // The key holds the start of the occupation: a boat that leaves and another that comes give a
    // new key and so a new alert.
    return Holds("occ:" + TimeKey(s_.physical_since), Refs{.physical_since = s_.physical_since});
  }

  Verdict R2() const {  // transit_arrival
    if (!OccupancyRules()) return Clear();
    const Stay* s = SingleVesselStay(s_.facts.today);
    // The first night may be today or yesterday, so a boat due yesterday that comes after midnight
    // is still matched.
    if (s == nullptr || s->contract_kind != "transit" || s->status != "confirmed" ||
        !(s->first_night == today_ || s->first_night == today_.AddDays(-1))) {
      return Clear();
    }
    // Only a lasting free state clears; a short gap falls through to neutral and keeps the alert.
    if (StablyFree()) return Clear();
    // The occupation must begin on or after the first night's day, or it may belong to the boat
    // before. No minimum duration is asked here.
    if (s_.physical == "occupied" && !IsZero(s_.physical_since) &&
        s_.physical_since >= s->first_night.Time(loc_)) {
      return Holds("contract:" + s->contract_id,
                   Refs{.allocation_id = s->allocation_id, .contract_id = s->contract_id,
                        .vessel_id = s->vessel_id, .physical_since = s_.physical_since});
    }
    return Neutral();
  }

  Verdict R3bR4(std::optional<RecordPresence>& arrival) const {  // return_detected
    if (!OccupancyRules()) return Clear();
    auto sp = PresenceStay(false);
    if (!sp || sp->second.state != "out") return Clear();
    if (s_.physical == "free") return Clear();
    const Stay& s = *sp->first;
    const Presence& p = sp->second;
    // The occupation must start after the vessel was recorded as out; an older one says nothing
    // about a return.
    if (!StablyOccupied() || !(s_.physical_since > p.since)) return Neutral();
    // If a sensor recorded the departure of an annual boat, its return is recorded directly and an
    // open alert clears. In other cases the alert opens instead.
    if (set_.presence_effect_enabled && p.last_source == "sensor" && AnnualMooring(s)) {
      arrival = RecordPresence{s_.device_id, s.vessel_id, s.allocation_id, "arrived",
                               s_.physical_since};
      return Clear();
    }
    return Holds("presence:" + p.presence_id,
                 Refs{.allocation_id = s.allocation_id, .contract_id = s.contract_id,
                      .vessel_id = s.vessel_id, .presence_id = p.presence_id,
                      .physical_since = s_.physical_since});
  }

  std::optional<RecordPresence> R3() const {  // automatic departure
    if (!set_.presence_effect_enabled || !OccupancyRules()) return std::nullopt;
    auto sp = PresenceStay(true);
    if (!sp) return std::nullopt;
    const Presence& p = sp->second;
    // An empty state counts as in port, so a boat never recorded can still be marked as departed.
    if (!p.state.empty() && p.state != "in_port") return std::nullopt;
    if (!FreeFor(hours(set_.presence_out_after_hours))) return std::nullopt;
    // A free period that began before the last recorded presence must not overrule it.
    if (!p.state.empty() && !(s_.physical_since > p.since)) return std::nullopt;
    // The departure is dated to when the berth became free, not to the end of the waiting hours.
    return RecordPresence{s_.device_id, sp->first->vessel_id, sp->first->allocation_id,
                          "departed", s_.physical_since};
  }

  Verdict R5() const {  // release_proposal
    if (!OccupancyRules()) return Clear();
    const Date tomorrow = today_.AddDays(1);
    const Stay* s = SingleVesselStay(s_.facts.today);
    // There must be at least tomorrow left to release, since the proposal starts then.
    if (s == nullptr || s->contract_kind != "mooring" || s->status != "active" ||
        s->release_policy != "with_consent" || s->last_night.Before(tomorrow)) {
      return Clear();
    }
    if (ReleaseCovering(s_.facts, s->allocation_id, tomorrow) != nullptr) return Clear();
    Presence p = PresenceOf(s_.facts, s->vessel_id);
    if (p.state == "in_port" || s_.physical == "occupied") return Clear();
    // Both are needed, a vessel recorded as out and a berth free for the set days; one alone
    // leaves the verdict neutral.
    if (p.state != "out" || !FreeFor(hours(24 * set_.release_proposal_after_days))) {
      return Neutral();
    }
    // Both ends are included: on 10 June with 7 nights the proposal runs from the 11th to the
    // 17th. A stay ending on the 15th cuts it to the 15th, and a return expected on the 14th to
    // the 13th.
    Date end = std::min(today_.AddDays(set_.release_proposal_nights), s->last_night);
    if (p.expected_return_on && !p.expected_return_on->IsZero()) {
      end = std::min(end, p.expected_return_on->AddDays(-1));
    }
    // A return expected tomorrow puts the end at today, so no night is left to propose.
    if (end.Before(tomorrow)) return Neutral();
    return Holds("alloc:" + s->allocation_id + ":" + TimeKey(s_.physical_since),
                 Refs{.allocation_id = s->allocation_id, .contract_id = s->contract_id,
                      .vessel_id = s->vessel_id, .proposed_from = tomorrow,
                      .proposed_to = end, .physical_since = s_.physical_since});
  }

  Verdict R7() const {  // device_silent
    if (!s_.active) return Clear();
    // A device that has never reported is measured from its creation. The key stays the same
    // during one silence, so repeated runs do not open a second alert.
    Time ref = s_.last_contact_at.value_or(s_.created_at);
    if (now_ - ref < minutes(set_.silent_alert_minutes)) return Clear();
    return Holds(s_.last_contact_at ? "silent:" + TimeKey(*s_.last_contact_at) : "silent:never",
                 Refs{});
  }

  Verdict R8() const {  // battery_low
    if (!s_.active) return Clear();
    if (!s_.battery_pct) return Neutral();
    if (*s_.battery_pct < set_.battery_low_pct) return Holds("battery", Refs{});
    // Five points of margin stop the alert from flickering: with a limit of 20, a level of 19
    // holds, 20 to 24 changes nothing and 25 clears.
    if (*s_.battery_pct >= set_.battery_low_pct + 5) return Clear();
    return Neutral();
  }

  const Subject& s_;
  const RuleSettings& set_;
  Time now_;
  const calendar::Location* loc_;
  Date today_;
  Duration stable_;
};

}  // namespace

std::string TimeKey(Time t) { return CivilSeconds(t) + "Z"; }

bool Discrepancy(std::string_view physical, std::string_view expectation) {
  return (physical == "occupied" && expectation == kExpectFree) ||
         (physical == "free" && expectation == kExpectOccupied);
}

std::string Expect(Time now, const calendar::Location* loc, const Subject& s,
                   const RuleSettings& settings) {
  if (s.informational) return std::string(kExpectNone);
  loc = ZoneOrUTC(loc);
  const Date day = calendar::In(now, loc);
  std::set<std::string, std::less<>> remembered;
  bool occupied = false;
  bool either = false;
  // Free results leave both flags alone, as free is the answer when nothing else is found.
  auto add = [&](std::string_view e) {
    occupied = occupied || e == kExpectOccupied;
    either = either || e == kExpectEither;
  };
  for (const Stay& st : s.facts.today) {
    add(StayExpectation(s.facts, st, day));
    remembered.insert(st.allocation_id);
  }
  for (const Release& r : s.facts.releases) {
    // The resale stay is added only if today's list lacks its allocation, so the same stay is not
    // judged twice.
    if (r.resold && r.resale_stay && Covers(r.from_night, r.to_night, day) &&
        !remembered.contains(r.resale_stay->allocation_id)) {
      add(StayExpectation(s.facts, *r.resale_stay, day));
    }
  }
  // Until the cutoff a boat of last night may still be leaving. With a cutoff of 720, its place is
  // open at 11:59 and no longer at 12:00.
  if (MinuteOfDay(now, loc) < settings.departure_cutoff_minutes) {
    for (const Stay& st : s.facts.yesterday) {
      if (!st.vessel_id.empty() && !remembered.contains(st.allocation_id) &&
          !BlockOrMaintenance(st)) {
        add(kExpectEither);
      }
    }
  }
  // One stay that expects a boat outweighs the others, and an open one outweighs free.
  if (occupied) return std::string(kExpectOccupied);
  if (either) return std::string(kExpectEither);
  return std::string(kExpectFree);
}

std::pair<std::string, bool> ExpectedPhysical(const Input& in, const Subject& s) {
  std::string e = Expect(in.now, in.loc, s, in.settings);
  Duration stable = IsZero(s.physical_since) ? Duration::zero() : Duration(in.now - s.physical_since);
  // The flag needs the reading to have lasted the set minutes, so a boat passing through does not
  // show as a discrepancy.
  bool d = s.active && e != kExpectNone &&
           stable >= minutes(in.settings.unexpected_after_minutes) && Discrepancy(s.physical, e);
  return {std::move(e), d};
}

Verdicts EvaluateSubject(const Input& in, const Subject& s) { return SubjectEval(in, s).Run(); }

bool Stale(std::string_view kind, std::string_view condition_key, const Input& in,
           const Subject& s) {
  // Judges the condition again under the current facts: a different key or a clear verdict makes
  // it stale, while a neutral verdict or an unknown kind does not.
  Verdicts v = EvaluateSubject(in, s);
  auto it = v.by_kind.find(kind);
  if (it == v.by_kind.end()) return false;
  if (it->second.holds) return it->second.key != condition_key;
  return it->second.clear;
}

std::vector<Action> Evaluate(const Input& in) {
  std::vector<const Subject*> subjects;
  subjects.reserve(in.subjects.size());
  for (const Subject& s : in.subjects) subjects.push_back(&s);
  // Sorting gives the actions a fixed order and puts equal device ids side by side, so the loop
  // below can skip repeats. Being stable, it keeps the first of them in input order.
  std::stable_sort(subjects.begin(), subjects.end(),
                   [](const Subject* a, const Subject* b) { return a->device_id < b->device_id; });

  std::map<std::pair<std::string, std::string>, std::vector<std::string>> open;
  for (const AlertKey& k : in.open) {
    auto& keys = open[{k.device_id, k.kind}];
    if (std::find(keys.begin(), keys.end(), k.condition_key) == keys.end()) {
      keys.push_back(k.condition_key);
    }
  }

  std::vector<Action> out;
  const std::string* last = nullptr;
  for (const Subject* s : subjects) {
    if (last != nullptr && *last == s->device_id) continue;
    last = &s->device_id;
    Verdicts v = EvaluateSubject(in, *s);
    std::vector<Action> clears;
    std::vector<Action> opens;
    for (std::string_view kind : kKinds) {
      // The lookup is not checked, so Run must fill an entry for each kind in kKinds.
      const Verdict& verdict = v.by_kind.find(kind)->second;
      auto it = open.find({s->device_id, std::string(kind)});
      static const std::vector<std::string> kNone;
      const std::vector<std::string>& existing = it == open.end() ? kNone : it->second;
      if (verdict.holds) {
        bool other = std::any_of(existing.begin(), existing.end(),
                                 [&](const std::string& k) { return k != verdict.key; });
        // A clear names device and kind but no key, so it covers the kind as a whole.
        if (other) clears.push_back(Action{.clear = ClearCondition{s->device_id, std::string(kind)}});
        // With k1 open and k2 now holding, k1 is cleared and k2 opened. With both open, k2 is
        // opened again after the clear; with k2 alone nothing happens.
        if (!(existing.size() == 1 && existing[0] == verdict.key)) {
          opens.push_back(Action{.open = OpenAlert{s->device_id, std::string(kind), verdict.key,
                                                   verdict.refs}});
        }
      } else if (verdict.clear && !existing.empty()) {
        clears.push_back(Action{.clear = ClearCondition{s->device_id, std::string(kind)}});
      }
    }
    // Clears must come before opens, or a clear would also hit the alert just opened for the same
    // kind.
    out.insert(out.end(), clears.begin(), clears.end());
    out.insert(out.end(), opens.begin(), opens.end());
    if (v.presence) out.push_back(Action{.presence = *v.presence});
  }
  return out;
}

}  // namespace vorlo::sensor::reconcile
