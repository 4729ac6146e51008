/*
 * Holds the task rules as functions that work only on the values passed in, without touching the
 * database. They derive progress from status and status from progress, check device times, convert
 * checklists to and from JSON, and refuse dependency cycles. Refusals are thrown as errors, so a
 * caller should run the checks before it writes.
 */
#include "domain/workorder/tasks.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/workorder/errors.h"
#include "store/work_tasks.h"

namespace vorlo::workorder {

bool IsTaskStatus(std::string_view status) {
  return status == kTaskTodo || status == kTaskInProgress || status == kTaskDone ||
         status == kTaskCancelled;
}

// Progress of 10000 is kept for done, so reopening a finished task gives 9999. Cancelled leaves
// the value alone.
int64_t ProgressForStatus(std::string_view status, int64_t current_bp) {
  if (status == kTaskDone) return 10000;
  if (status == kTaskTodo) return 0;
  if (status == kTaskInProgress) return current_bp >= 10000 ? 9999 : current_bp;
  return current_bp;
}

ReportedProgress ApplyProgress(std::string_view status, int64_t current_bp,
                               std::optional<int64_t> reported_bp, std::optional<bool> done,
                               bool never_lower) {
  int64_t p = current_bp;
  if (reported_bp) p = never_lower ? std::max(*reported_bp, current_bp) : *reported_bp;
  if (done.value_or(false)) p = 10000;
  std::string next(status);
  if (p == 10000) {
    next = kTaskDone;
  } else if (p > 0 || status == kTaskDone) {
    next = kTaskInProgress;
  }
  return {p, std::move(next)};
}

// A default Time means none was given and passes. The lower bound applies only to queued reports.
void CheckDeviceTimeAt(Time instant, std::optional<Time> queued_at, Time now) {
  if (instant == Time{}) return;
  const Time reference = queued_at.value_or(now);
  if (instant > reference + kDeviceClockAhead) throw Error(kErrOfflineTimeOutOfRange);
  if (queued_at && instant < *queued_at - kOfflineWindow) throw Error(kErrOfflineTimeOutOfRange);
}

std::vector<ChecklistItem> ValidateChecklist(const std::vector<ChecklistItem>& items) {
  if (items.size() > kMaxChecklistItems) throw auth::MakeValidationError("checklist", "too_many");
  std::vector<ChecklistItem> out;
  out.reserve(items.size());
  std::set<std::string, std::less<>> keys;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string at = "checklist[" + std::to_string(i) + "]";
    std::string label(TrimSpace(items[i].label));
    if (label.empty() || CountRunes(label) > kMaxChecklistLabelRunes) {
      throw auth::MakeValidationError(at + ".label", "invalid");
    }
    // A generated key can clash with a given one: "c2" on the first item and none on the second is
    // refused as a duplicate.
    std::string key = items[i].key.empty() ? "c" + std::to_string(i + 1) : items[i].key;
    if (key.size() > kMaxChecklistKeyBytes || !keys.insert(key).second) {
      throw auth::MakeValidationError(at + ".key", "invalid");
    }
    out.push_back(ChecklistItem{std::move(key), std::move(label), items[i].done});
  }
  return out;
}

std::string ChecklistJSON(const std::vector<ChecklistItem>& items) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& it : items) {
    arr.push_back({{"key", it.key}, {"label", it.label}, {"done", it.done}});
  }
  return arr.dump();
}

// Unreadable JSON or a non-array gives an empty list. Elements that are not objects become default
// items, so positions are kept.
std::vector<ChecklistItem> ChecklistOf(std::string_view json) {
  std::vector<ChecklistItem> out;
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array()) return out;
  for (const auto& v : doc) {
    ChecklistItem it;
    if (v.is_object()) {
      if (auto k = v.find("key"); k != v.end() && k->is_string()) it.key = k->get<std::string>();
      if (auto l = v.find("label"); l != v.end() && l->is_string()) {
        it.label = l->get<std::string>();
      }
      if (auto d = v.find("done"); d != v.end() && d->is_boolean()) it.done = d->get<bool>();
    }
    out.push_back(std::move(it));
  }
  return out;
}

void CheckDeps(const std::string& task_id, const std::vector<std::string>& requested,
               const std::vector<std::string>& order_task_ids,
               const std::vector<store::WorkTaskDep>& deps) {
  const std::set<std::string, std::less<>> known(order_task_ids.begin(), order_task_ids.end());
  std::map<std::string, std::vector<std::string>, std::less<>> edges;
  for (const auto& d : deps) {
    // The request replaces this task's predecessors, so its old edges must not count towards a
    // cycle.
    if (d.task_id != task_id) edges[d.task_id].push_back(d.depends_on_task_id);
  }
  std::set<std::string, std::less<>> seen;
  for (const auto& p : requested) {
    if (p == task_id || !known.contains(p) || !seen.insert(p).second) {
      throw Error(kErrDependencyViolation);
    }
    edges[task_id].push_back(p);
  }
  // Depth-first from the task along predecessor edges, each task visited once; meeting the
  // task again means the request closes a cycle. An explicit stack keeps long chains safe.
  std::set<std::string, std::less<>> visited;
  std::vector<std::string> stack(edges[task_id].begin(), edges[task_id].end());
  while (!stack.empty()) {
    std::string t = std::move(stack.back());
    stack.pop_back();
    if (t == task_id) throw Error(kErrDependencyViolation);
    // Stops shared predecessors from being expanded twice and ends the walk even if stored edges
    // loop elsewhere.
    if (!visited.insert(t).second) continue;
    if (auto e = edges.find(t); e != edges.end()) {
      stack.insert(stack.end(), e->second.begin(), e->second.end());
    }
  }
}

}  // namespace vorlo::workorder
