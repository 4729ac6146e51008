/*
 * Builds the utilities and maintenance reports from raw consumptions and tasks. Both builders
 * filter the input into a list of indexes, sort that list, and move the chosen rows into records.
 * They then fold the records into totals and, with the same fold, into groups, so a group follows
 * the same rules as the total. Last, they emit the daily facts that tiles read. Money appears only
 * when the input asks for the full report.
 */
#include "domain/report/calc/upkeep.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

namespace vorlo::report::calc {
namespace {

// Adds `v` to an OK sum; a sum past 64 bits is no longer computable.
void AddTo(OptCents& sum, Cents v) {
  int64_t out = 0;
  // The flag is tested first, so once a sum has failed it stays failed and later amounts cannot
  // bring it back. On overflow the wrapped result in `out` is not stored.
  if (!sum.ok || __builtin_add_overflow(sum.value.value(), v.value(), &out)) {
    sum.ok = false;
    return;
  }
  sum.value = Cents(out);
}

// The single key of a record under a key function, the form GroupRecords takes; no function
// gives no groups.
template <class R>
using KeyOf = std::function<std::string(const R&)>;

// The group's totals type is whatever `fold` returns for a list of record pointers, so the same
// helper serves both reports. Each record's single key is wrapped in a one-element list.
template <class R, class Fold>
auto GroupsBy(const std::vector<R>& records, const KeyOf<R>& key, Fold&& fold) {
  using T = decltype(fold(std::declval<const std::vector<const R*>&>()));
  if (!key) return std::vector<Group<T>>{};
  return GroupRecords(records, [&](const R& r) { return std::vector<std::string>{key(r)}; },
                      std::forward<Fold>(fold));
}

// An unknown or empty `group_by` yields an empty function, which GroupsBy turns into no groups
// rather than an error.
KeyOf<UtilitiesRecord> UtilitiesKey(std::string_view group_by) {
  if (group_by == "kind") return [](const UtilitiesRecord& r) { return r.kind; };
  if (group_by == "meter") return [](const UtilitiesRecord& r) { return r.meter_id; };
  if (group_by == "status") return [](const UtilitiesRecord& r) { return r.status; };
  if (group_by == "contract") {
    return [](const UtilitiesRecord& r) { return OrNone(r.contract_id); };
  }
  // A consumption that spans two months is grouped whole under the month of its last day.
  if (group_by == "month") return [](const UtilitiesRecord& r) { return MonthKey(r.last); };
  return nullptr;
}

KeyOf<MaintenanceRecord> MaintenanceKey(std::string_view group_by) {
  if (group_by == "status") return [](const MaintenanceRecord& r) { return r.status; };
  if (group_by == "priority") return [](const MaintenanceRecord& r) { return r.priority; };
  if (group_by == "element_type") {
    return [](const MaintenanceRecord& r) { return OrNone(r.element_type); };
  }
  if (group_by == "intervention") {
    return [](const MaintenanceRecord& r) { return OrNone(r.intervention); };
  }
  if (group_by == "month") {
    return [](const MaintenanceRecord& r) {
      // Tasks without a due day share the group "none" instead of getting a month made from the
      // zero date.
      return r.due_on.IsZero() ? std::string("none") : MonthKey(r.due_on);
    };
  }
  return nullptr;
}

// Any status not listed, including an unknown one, counts as not open, so such a task is not
// marked overdue.
bool StillOpen(std::string_view status) {
  return status == "open" || status == "scheduled" || status == "in_progress";
}

}  // namespace

// ---- Utilities ----------------------------------------------------------------------------

UtilitiesTotals FoldUtilities(const std::vector<const UtilitiesRecord*>& records, bool full) {
  UtilitiesTotals t;
  // Both start as a computable 0, because AddTo refuses to add to a sum that is not ok.
  OptCents charged = OptCents::Of(Cents(0)), pending = OptCents::Of(Cents(0));
  for (const UtilitiesRecord* r : records) {
    if (r->status == "charged") {
      t.charged_milli += r->qty_milli;
      // A consumption without an amount still counts in the quantity above; it is merely left out
      // of the money.
      if (r->charged.ok) AddTo(charged, r->charged.value);
    } else if (r->status == "pending") {
      t.pending_milli += r->qty_milli;
      if (r->pending_value.ok) AddTo(pending, r->pending_value.value);
    } else if (r->status == "unassigned") {
      t.unassigned_milli += r->qty_milli;
    }
    // Quantities are split twice, by status and by kind: a pending power record of 500 adds 500 to
    // `pending_milli` and 500 to `power_milli`. Excluded records enter neither split.
    if (r->status == "excluded") continue;
    if (r->kind == "power") t.power_milli += r->qty_milli;
    else if (r->kind == "water") t.water_milli += r->qty_milli;
    else if (r->kind == "hours") t.hours_milli += r->qty_milli;
    else if (r->kind == "cycles") t.cycles_milli += r->qty_milli;
  }
  if (full) {
    t.charged = charged;
    t.pending_value = pending;
  }
  return t;
}

// The input is taken by value because its strings are moved into the records; after that loop the
// consumptions must not be read for them.
UtilitiesOutcome BuildUtilities(UtilitiesInput in) {
  UtilitiesOutcome out;
  std::vector<UtilitiesRecord>& records = out.result.records;
  std::vector<size_t> kept;  // the consumptions reported, by index
  kept.reserve(in.consumptions.size());
  for (size_t i = 0; i < in.consumptions.size(); ++i) {
    const UtilityConsumption& c = in.consumptions[i];
    // Keeps any consumption that overlaps the period: one from 27 February to 2 March counts in
    // March, and with its whole quantity, not a share of it.
    if (c.last.Before(in.from) || c.first.After(in.to)) continue;
    // An empty filter lets everything through; the filters that are set must all match.
    if (!in.kind.empty() && c.kind != in.kind) continue;
    if (!in.status.empty() && c.status != in.status) continue;
    if (!in.meter_id.empty() && c.meter_id != in.meter_id) continue;
    if (!in.contract_id.empty() && c.contract_id != in.contract_id) continue;
    kept.push_back(i);
  }
  {
    // By meter, first night (as text) and consumption, sorted before the records are made, so
    // that each is built in its place.
    std::vector<std::string_view> meters;
    std::vector<Date> firsts;
    // Filled for every consumption, not just the kept ones, because `kept` holds indexes into the
    // full input and the comparison looks ranks up by those same indexes.
    meters.reserve(in.consumptions.size());
    firsts.reserve(in.consumptions.size());
    for (const UtilityConsumption& c : in.consumptions) {
      meters.push_back(c.meter_code);
      firsts.push_back(c.first);
    }
    const std::vector<int32_t> meter_rank = TextRanks(meters);
    const DayTextOrder first_order(firsts);
    std::stable_sort(kept.begin(), kept.end(), [&](size_t x, size_t y) {
      if (meter_rank[x] != meter_rank[y]) return meter_rank[x] < meter_rank[y];
      if (int c = first_order.Compare(x, y); c != 0) return c < 0;
      return in.consumptions[x].id < in.consumptions[y].id;
    });
  }
  int64_t unpriced = 0;
  records.reserve(kept.size());
  for (size_t i : kept) {
    UtilityConsumption& c = in.consumptions[i];
    // Must be made before the moves below, which take the id and meter code it needs.
    Ref ref{"utility_consumption", c.id, c.meter_code};
    // The day count includes both ends, so 1 to 3 March is 2 + 1 = 3 days. The status is copied,
    // not moved, because the lines below still test it.
    UtilitiesRecord& r = records.emplace_back(
        std::move(c.id), std::move(c.meter_id), std::move(c.meter_code), std::move(c.kind),
        std::move(c.resource_type), std::move(c.resource_id), std::move(c.contract_id),
        std::move(c.contract_code), c.first, c.last, c.first.DaysUntil(c.last) + 1, c.qty_milli,
        c.status, OptCents{}, OptCents{}, std::move(ref));
    if (in.full && c.status == "charged") r.charged = c.charged;
    if (in.full && c.status == "pending") {
      r.pending_value = c.pending_value;
      // Counted inside the full-report branch, so the "no_price" note does not appear in a report
      // without money.
      if (!c.pending_value.ok) ++unpriced;
    }
  }
  auto fold = [full = in.full](const std::vector<const UtilitiesRecord*>& rs) {
    return FoldUtilities(rs, full);
  };
  // The pointers stay valid because `records` does not grow after this point.
  std::vector<const UtilitiesRecord*> all;
  all.reserve(records.size());
  for (const UtilitiesRecord& r : records) all.push_back(&r);
  out.result.totals = fold(all);
  if (unpriced > 0) out.result.envelope.notes.push_back(Note{"no_price", unpriced});
  out.result.groups = GroupsBy(records, UtilitiesKey(in.group_by), fold);
  // Groups by meter or contract are keyed by id, so they get the readable code as their label.
  if (in.group_by == "meter" || in.group_by == "contract") {
    std::map<std::string, std::string> labels;
    for (const UtilitiesRecord& r : records) {
      // Empty codes are skipped so they cannot overwrite a known one; if codes differ for one id,
      // the last record in sorted order wins.
      if (in.group_by == "meter" && !r.meter_code.empty()) labels[r.meter_id] = r.meter_code;
      if (in.group_by == "contract" && !r.contract_id.empty() && !r.contract_code.empty()) {
        labels[r.contract_id] = r.contract_code;
      }
    }
    for (auto& g : out.result.groups) {
      // A group without a known code, such as the consumptions with no contract, keeps the label
      // it already had.
      if (auto it = labels.find(g.key); it != labels.end()) g.label = it->second;
    }
  }
  for (const UtilitiesRecord& r : records) {
    if (r.status != "pending" || !r.pending_value.ok) continue;
    // The whole pending amount falls on the consumption's last day; it is not spread over the days
    // it covers.
    out.facts["utility_unbilled"][r.last].num += r.pending_value.value.value();
  }
  return out;
}

// ---- Maintenance --------------------------------------------------------------------------

bool TaskInPeriod(const MaintenanceTask& t, Date from, Date to) {
  // A due day inside the period is enough by itself, whatever the status and even if the task was
  // created later.
  if (!t.due_on.IsZero() && InPeriod(t.due_on, from, to)) return true;
  if (t.created_on.After(to)) return false;
  // A finished task counts if it was still unfinished when the period began: for March, one done
  // on 3 March counts and one done on 27 February does not.
  if (t.status == "done") return !t.done_on.IsZero() && !t.done_on.Before(from);
  if (t.status == "cancelled") return !t.closed_on.Before(from);
  // Any other status means the task is still pending, so it belongs to each period that ends on or
  // after its creation day.
  return true;
}

MaintenanceTotals FoldMaintenance(const std::vector<const MaintenanceRecord*>& records,
                                  bool full) {
  MaintenanceTotals t;
  OptCents cost = OptCents::Of(Cents(0));
  for (const MaintenanceRecord* r : records) {
    ++t.tasks;
    // Each task enters at most one status count; an unknown status shows up in `tasks` alone.
    // Overdue is counted separately and overlaps with the open statuses.
    if (r->status == "open") ++t.open;
    else if (r->status == "scheduled") ++t.scheduled;
    else if (r->status == "in_progress") ++t.in_progress;
    else if (r->status == "done") ++t.done;
    else if (r->status == "cancelled") ++t.cancelled;
    if (r->overdue) ++t.overdue;
    t.internal_minutes += r->internal_minutes;
    if (r->external_cost.ok) AddTo(cost, r->external_cost.value);
  }
  if (full) t.external_cost = cost;
  return t;
}

MaintenanceOutcome BuildMaintenance(MaintenanceInput in) {
  MaintenanceOutcome out;
  std::vector<MaintenanceRecord>& records = out.result.records;
  // Overdue is worked out before the records exist, since both the filter and the sort depend on
  // it.
  struct Kept {
    size_t task;  // index in in.tasks
    bool overdue = false;
    int64_t overdue_days = 0;
  };
  std::vector<Kept> kept;
  kept.reserve(in.tasks.size());
  for (size_t i = 0; i < in.tasks.size(); ++i) {
    const MaintenanceTask& t = in.tasks[i];
    if (!TaskInPeriod(t, in.from, in.to)) continue;
    if (!in.status.empty() && t.status != in.status) continue;
    if (!in.element_type.empty() && t.element_type != in.element_type) continue;
    Kept k{i};
    if (!t.due_on.IsZero()) {
      // A task due today is not yet overdue; one due on 1 March is 3 days overdue on 4 March.
      if (StillOpen(t.status) && t.due_on.Before(in.today)) {
        k.overdue = true;
        k.overdue_days = t.due_on.DaysUntil(in.today);
      } else if (t.status == "done" && !t.done_on.IsZero() && t.done_on.After(t.due_on)) {
        // A task finished late records its delay, 4 days if due on the 1st and done on the 5th,
        // but is not flagged overdue, so it stays out of the overdue count and the overdue-only
        // list.
        k.overdue_days = t.due_on.DaysUntil(t.done_on);
      }
    }
    if (in.overdue_only && !k.overdue) continue;
    kept.push_back(k);
  }
  // Overdue first, the longest overdue first, then by due day and task; sorted before the
  // records are made, so that each is built in its place.
  std::stable_sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) {
    if (a.overdue != b.overdue) return a.overdue;
    // This also applies among tasks that are not overdue, so those finished late come before those
    // finished on time.
    if (a.overdue_days != b.overdue_days) return a.overdue_days > b.overdue_days;
    const MaintenanceTask& x = in.tasks[a.task];
    const MaintenanceTask& y = in.tasks[b.task];
    if (x.due_on != y.due_on) return x.due_on < y.due_on;
    return x.id < y.id;
  });
  records.reserve(kept.size());
  for (const Kept& k : kept) {
    MaintenanceTask& t = in.tasks[k.task];
    Ref ref{"maintenance_task", t.id, t.element_code};
    MaintenanceRecord& r = records.emplace_back(
        std::move(t.id), std::move(t.element_type), std::move(t.element_id),
        std::move(t.element_code), std::move(t.intervention), std::move(t.source),
        std::move(t.priority), std::move(t.status), t.due_on, t.done_on, k.overdue,
        k.overdue_days, t.internal_minutes, OptCents{}, std::move(ref));
    // In a full report the cost is computable for each task, so a cost of 0 is a real 0 and not a
    // missing amount.
    if (in.full) r.external_cost = OptCents::Of(t.external_cost);
  }
  auto fold = [full = in.full](const std::vector<const MaintenanceRecord*>& rs) {
    return FoldMaintenance(rs, full);
  };
  std::vector<const MaintenanceRecord*> all;
  all.reserve(records.size());
  for (const MaintenanceRecord& r : records) all.push_back(&r);
  out.result.totals = fold(all);
  out.result.groups = GroupsBy(records, MaintenanceKey(in.group_by), fold);
  // The count is a snapshot dated today, not spread over the due days. With nothing overdue no
  // fact is written at all.
  if (out.result.totals.overdue > 0) {
    out.facts["maintenance_overdue"][in.today] = Fact{out.result.totals.overdue, 0};
  }
  return out;
}

}  // namespace vorlo::report::calc
