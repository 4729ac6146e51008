/*
 * Turns a stored reminder policy into five ordered steps and picks the reminder level a charge has
 * reached. ParsePolicy settles defaults, signs and ordering once, so the date functions can use
 * the steps as they stand. Next compares the trigger days of enabled steps with today, and
 * NextAfter falls back to the first enabled step still ahead. Both go by Rank, where an empty or
 * unknown name is -1, so a charge with no reminder yet starts below every level.
 */
#include "domain/collect/levels/levels.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace vorlo::collect::levels {

namespace {

// By rank, in the order of kAllLevels; both are read with the same index.
constexpr int64_t kDefaultDays[5] = {7, 0, 7, 21, 45};

int64_t Cap(int64_t d) { return std::clamp<int64_t>(d, 0, 365); }

struct Listed {
  int64_t days = 0;
  bool enabled = false;
};

}  // namespace

int Rank(std::string_view level) {
  for (size_t i = 0; i < kAllLevels.size(); ++i) {
    if (kAllLevels[i] == level) return static_cast<int>(i);
  }
  return -1;
}

Policy DefaultPolicy() {
  Policy p;
  p.pre_due_days = 7;
  for (size_t i = 0; i < kAllLevels.size(); ++i) {
    p.steps.push_back(Step{std::string(kAllLevels[i]), kDefaultDays[i], true});
  }
  return p;
}

Policy ParsePolicy(std::string_view text) {
  if (text.empty()) return DefaultPolicy();
  std::optional<int64_t> pre_due_days;
  std::map<std::string, Listed> listed;
  try {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, true, false);
    if (!doc.is_object()) return DefaultPolicy();
    if (auto it = doc.find("pre_due_days"); it != doc.end() && !it->is_null()) {
      if (!it->is_number_integer()) return DefaultPolicy();
      pre_due_days = it->get<int64_t>();
    }
    if (auto it = doc.find("levels"); it != doc.end() && !it->is_null()) {
      if (!it->is_array()) return DefaultPolicy();
      for (const auto& m : *it) {
        if (!m.is_object()) return DefaultPolicy();
        Listed l;
        std::string name;
        if (auto f = m.find("level"); f != m.end() && !f->is_null()) {
          if (!f->is_string()) return DefaultPolicy();
          name = f->get<std::string>();
        }
        if (auto f = m.find("days"); f != m.end() && !f->is_null()) {
          if (!f->is_number_integer()) return DefaultPolicy();
          l.days = f->get<int64_t>();
        }
        if (auto f = m.find("enabled"); f != m.end() && !f->is_null()) {
          if (!f->is_boolean()) return DefaultPolicy();
          l.enabled = f->get<bool>();
        }
        // A repeated level replaces the earlier entry as a whole, so fields the later one omits go
        // back to 0 days and disabled. Unknown names are dropped, but a wrong type in them has
        // already rejected the text.
        if (Rank(name) >= 0) listed[name] = l;
      }
    }
  } catch (const nlohmann::json::exception&) {
    return DefaultPolicy();
  }

  Policy p;
  // The sign of the pre-due offset is ignored: the stored default lists it as -7.
  p.pre_due_days = pre_due_days ? Cap(*pre_due_days < 0 ? -*pre_due_days : *pre_due_days) : 7;
  int64_t running = 0;
  for (size_t i = 0; i < kAllLevels.size(); ++i) {
    std::string name(kAllLevels[i]);
    auto it = listed.find(name);
    Step s{name, kDefaultDays[i], true};
    // A listed level takes nothing from the default: {"level":"formal","days":21} is off, while a
    // level not listed stays on.
    if (it != listed.end()) s = Step{name, it->second.days, it->second.enabled};
    if (i == 0) {
      s.days = Cap(s.days < 0 ? -s.days : s.days);
      // The separate pre_due_days wins over the listed level's days; the two end up equal either
      // way.
      if (pre_due_days || it == listed.end()) {
        s.days = p.pre_due_days;
      } else {
        p.pre_due_days = s.days;
      }
    } else if (i == 1) {
      s.days = 0;
    } else {
      // A disabled level still lifts the ones after it.
      s.days = std::max(Cap(s.days), running);
      running = s.days;
    }
    p.steps.push_back(std::move(s));
  }
  return p;
}

calendar::Date Policy::TriggerOn(std::string_view level, calendar::Date due) const {
  for (const Step& s : steps) {
    if (s.level != level) continue;
    return s.level == kPreDue ? due.AddDays(-s.days) : due.AddDays(s.days);
  }
  return due;
}

std::optional<std::string> Next(calendar::Date due, calendar::Date today, std::string_view last,
                                const Policy& policy) {
  int r = Rank(last);
  std::optional<std::string> found;
  for (const Step& s : policy.steps) {
    int rank = Rank(s.level);
    if (!s.enabled || rank <= r) continue;
    if (s.level == kPreDue && !today.Before(due)) continue;
    if (policy.TriggerOn(s.level, due).After(today)) continue;
    // Overtaken levels are skipped, not made up: 24 days after the due date with nothing sent, the
    // default policy gives formal, without courteous first.
    if (!found || rank > Rank(*found)) found = s.level;
  }
  return found;
}

std::optional<std::string> NextAfter(calendar::Date due, calendar::Date today,
                                     std::string_view last, const Policy& policy) {
  if (auto l = Next(due, today, last, policy)) return l;
  int r = Rank(last);
  for (const Step& s : policy.steps) {
    if (!s.enabled || Rank(s.level) <= r) continue;
    if (s.level == kPreDue && !today.Before(due)) continue;
    return s.level;
  }
  return std::nullopt;
}

std::string Highest(const std::vector<std::string>& ls) {
  std::string best;
  for (const std::string& l : ls) {
    // Unknown names rank -1, the same as the empty start value, so they never replace it.
    if (Rank(l) > Rank(best)) best = l;
  }
  return best;
}

}  // namespace vorlo::collect::levels
