/*
 * Spreads the remaining hours of tasks over the free capacity of employees, one task after the
 * other and without going back on a choice. Propose first books the existing assignments into its
 * tallies, then walks the tasks as arranged by Order, which sorts the work orders and lets Topo
 * put each one's tasks in dependency order. The tallies are shared by the whole run, so what an
 * earlier task takes is gone for later ones. Ties are broken by id, so the outcome does not hang
 * on the hash maps.
 */
#include "domain/yardplan/auto/auto.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vorlo::yardplan::autoplan {
namespace {

// Hours are placed in whole half hours, except the last piece of a task.
constexpr int64_t kStepMilli = 500;

// The tallies of a run are hash maps keyed by (employee, day) and (task, employee, day).
struct DayKey {
  std::string employee;
  Date day;
  bool operator==(const DayKey&) const = default;
};
struct Key {
  std::string task;
  std::string employee;
  Date day;
  bool operator==(const Key&) const = default;
};
// The result depends on the order of the arguments, so swapping task and employee normally gives a
// different hash.
size_t mixHash(size_t seed, size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
// Hashes the number of days from the default date, so equal dates give equal hashes, as the maps
// require.
size_t dayHash(Date d) { return std::hash<int64_t>{}(Date{}.DaysUntil(d)); }
struct DayKeyHash {
  size_t operator()(const DayKey& k) const {
    return mixHash(std::hash<std::string>{}(k.employee), dayHash(k.day));
  }
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    return mixHash(mixHash(std::hash<std::string>{}(k.task), std::hash<std::string>{}(k.employee)),
                   dayHash(k.day));
  }
};

// The id matters beyond a stable order: the ready set in Topo treats tasks that compare equal as
// one, so without it a second task with the same seq would not be inserted.
bool seqBefore(const Task& a, const Task& b) {
  return std::tie(a.seq, a.id) < std::tie(b.seq, b.id);
}

}  // namespace

// Repeatedly takes the lowest task that waits on nothing. If 1 waits on 2 and 3 is free, 2 and 3
// are ready; 2 goes out and releases 1, which then precedes 3: 2, 1, 3.
std::vector<Task> Topo(const std::vector<Task>& tasks) {
  const size_t n = tasks.size();
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < n; ++i) index.emplace(tasks[i].id, i);
  std::vector<int64_t> waiting(n, 0);
  std::vector<std::vector<size_t>> dependents(n);
  for (size_t i = 0; i < n; ++i) {
    for (const std::string& dep : tasks[i].depends_on) {
      auto it = index.find(dep);
      // Only tasks of the same list count, and never a task on itself.
      if (it == index.end() || it->second == i) continue;
      // A dependency listed twice is counted twice, but also entered twice among the dependents,
      // so the count still reaches zero.
      ++waiting[i];
      dependents[it->second].push_back(i);
    }
  }
  auto cmp = [&](size_t a, size_t b) { return seqBefore(tasks[a], tasks[b]); };
  std::set<size_t, decltype(cmp)> ready(cmp);
  for (size_t i = 0; i < n; ++i) {
    if (waiting[i] == 0) ready.insert(i);
  }
  std::vector<bool> emitted(n, false);
  std::vector<Task> out;
  out.reserve(n);
  while (!ready.empty()) {
    const size_t j = *ready.begin();
    ready.erase(ready.begin());
    emitted[j] = true;
    out.push_back(tasks[j]);
    for (size_t i : dependents[j]) {
      if (--waiting[i] == 0) ready.insert(i);
    }
  }
  // A cycle is no error: its members, and what waits on them, come last.
  std::vector<Task> rest;
  for (size_t i = 0; i < n; ++i) {
    if (!emitted[i]) rest.push_back(tasks[i]);
  }
  std::stable_sort(rest.begin(), rest.end(), seqBefore);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Work orders are sorted by delivery day, undated ones last, and their tasks stay together. The
// first task of each group speaks for the order, so its tasks are expected to agree on delivery
// day and number.
std::vector<Task> Order(const std::vector<Task>& tasks) {
  std::vector<std::string> orders;
  std::map<std::string, std::vector<Task>> groups;
  for (const Task& t : tasks) {
    auto [it, fresh] = groups.try_emplace(t.work_order_id);
    if (fresh) orders.push_back(t.work_order_id);
    it->second.push_back(t);
  }
  std::stable_sort(orders.begin(), orders.end(), [&](const std::string& a, const std::string& b) {
    const Task& x = groups.at(a).front();
    const Task& y = groups.at(b).front();
    const bool xd = !x.planned_delivery.IsZero(), yd = !y.planned_delivery.IsZero();
    if (xd != yd) return xd;
    return std::tie(x.planned_delivery, x.order_number, x.work_order_id) <
           std::tie(y.planned_delivery, y.order_number, y.work_order_id);
  });
  std::vector<Task> out;
  out.reserve(tasks.size());
  for (const std::string& o : orders) {
    std::vector<Task> arranged = Topo(groups.at(o));
    out.insert(out.end(), arranged.begin(), arranged.end());
  }
  return out;
}

// Refuses a zero start day, a horizon out of range and negative hours by throwing. A task gets at
// most one employee per day, the least loaded one who holds its qualification.
Proposal Propose(Date start, int64_t horizon_days, const std::vector<Task>& tasks,
                 const std::vector<load::Employee>& employees,
                 const std::vector<load::Assignment>& assignments) {
  if (start.IsZero() || horizon_days < 1 || horizon_days > kMaxHorizonDays) {
    throw Error(kErrInvalidInput);
  }
  std::vector<const load::Employee*> staff;
  staff.reserve(employees.size());
  for (const load::Employee& e : employees) staff.push_back(&e);
  // Sorted by id because the search below keeps the first of equals. The pointers refer to the
  // caller's list, which is not copied.
  std::stable_sort(staff.begin(), staff.end(),
                   [](const load::Employee* a, const load::Employee* b) { return a->id < b->id; });
  const Date end = start.AddDays(horizon_days - 1);

  std::unordered_map<DayKey, int64_t, DayKeyHash> used;
  std::unordered_map<Key, int64_t, KeyHash> placed;
  std::unordered_map<DayKey, int64_t, DayKeyHash> capacity;
  std::unordered_map<Key, size_t, KeyHash> change_of;
  std::unordered_map<std::string, Date> last_day;
  std::unordered_set<std::string> unplaced;
  // Keeps the latest day a task has hours on, whatever order the days arrive in.
  auto later = [&](const std::string& task, Date d) {
    auto [it, fresh] = last_day.try_emplace(task, d);
    if (!fresh && it->second < d) it->second = d;
  };
  for (const load::Assignment& a : assignments) {
    if (a.hours.value() < 0) throw Error(kErrInvalidInput);
    used[DayKey{a.employee_id, a.date}] += a.hours.value();
    placed[Key{a.task_id, a.employee_id, a.date}] += a.hours.value();
    later(a.task_id, a.date);
  }
  // Works out an employee's capacity for a day once and reuses it for the following tasks.
  auto capacityOf = [&](const load::Employee& e, Date d) {
    auto [it, fresh] = capacity.try_emplace(DayKey{e.id, d}, 0);
    if (fresh) it->second = load::Capacity(d, e).value();
    return it->second;
  };

  Proposal out;
  for (const Task& t : Order(tasks)) {
    if (t.remaining.value() < 0) throw Error(kErrInvalidInput);
    if (t.remaining.value() == 0) continue;
    Date earliest = start;
    bool blocked = false;
    // A task starts the day after its predecessors' last day: with hours up to the 18th, on the
    // 19th. If a predecessor could not be placed in full, the task is blocked, ends up unplaced
    // itself and so blocks its own dependents. This relies on Order having put predecessors first.
    for (const std::string& dep : t.depends_on) {
      if (unplaced.contains(dep)) blocked = true;
      auto it = last_day.find(dep);
      if (it != last_day.end() && !it->second.Before(earliest)) earliest = it->second.AddDays(1);
    }
    int64_t remaining = t.remaining.value();
    for (Date d = earliest; !blocked && remaining >= 1 && !end.Before(d); d = d.AddDays(1)) {
      const load::Employee* best = nullptr;
      int64_t best_used = 0, best_cap = 0;
      // With 4000 of 8000 used, an employee beats one with 3000 of 4000, since 4000 × 4000 is less
      // than 3000 × 8000. The wide type keeps the products from overflowing.
      for (const load::Employee* e : staff) {
        if (!e->Holds(t.qualification_id)) continue;
        const int64_t cap = capacityOf(*e, d);
        auto u = used.find(DayKey{e->id, d});
        const int64_t now_used = u == used.end() ? 0 : u->second;
        // Skips full and overbooked days, and also those without capacity.
        if (cap - now_used < 1) continue;
        // The lower ratio used / capacity, compared without division; ties keep the lower id.
        if (best == nullptr || static_cast<__int128>(now_used) * best_cap <
                                   static_cast<__int128>(best_used) * cap) {
          best = e;
          best_used = now_used;
          best_cap = cap;
        }
      }
      if (best == nullptr) continue;
      const int64_t free = best_cap - best_used;
      // With 1750 free and 5000 remaining, 1500 are placed; with 1200 remaining, all 1200 are,
      // which finishes the task. Less than half an hour free gives 0, and the search moves to the
      // next day.
      const int64_t hours = free >= remaining ? remaining : free / kStepMilli * kStepMilli;
      if (hours <= 0) continue;
      used[DayKey{best->id, d}] += hours;
      const Key key{t.id, best->id, d};
      // A change states the day's total, because a batch replaces hours instead of adding them. If
      // 2000 were already planned and 3000 are added, the change says 5000.
      const int64_t total = placed[key] += hours;
      later(t.id, d);
      auto c = change_of.find(key);
      if (c != change_of.end()) {
        out.changes[c->second].hours = Milli(total);
      } else {
        change_of.emplace(key, out.changes.size());
        out.changes.push_back(Change{t.id, best->id, d, Milli(total)});
      }
      remaining -= hours;
    }
    // What was placed stays in the changes; the rest is reported, and the task is marked so that
    // its dependents wait.
    if (remaining > 0) {
      unplaced.insert(t.id);
      out.unplaced.push_back(Unplaced{t.id, Milli(remaining)});
    }
  }
  return out;
}

}  // namespace vorlo::yardplan::autoplan
