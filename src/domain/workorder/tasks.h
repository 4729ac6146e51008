// The pure rules of work tasks: their statuses and how progress follows a status set by a
// manager, the checklist (validation, stored form, decoding) and the dependency check that keeps
// each order's task graph acyclic. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace vorlo::store {
struct WorkTaskDep;
}

namespace vorlo::workorder {

inline constexpr std::string_view kTaskTodo = "todo";
inline constexpr std::string_view kTaskInProgress = "in_progress";
inline constexpr std::string_view kTaskDone = "done";
inline constexpr std::string_view kTaskCancelled = "cancelled";

inline constexpr size_t kMaxChecklistItems = 40;
inline constexpr size_t kMaxChecklistKeyBytes = 40;
inline constexpr size_t kMaxChecklistLabelRunes = 200;

bool IsTaskStatus(std::string_view status);

// `text` trimmed of white space at both ends and cut to at most `n` code points.
std::string Clip(std::string_view text, size_t n);

// The progress of a task after a manager sets `status`: "done" 10000, "todo" 0, "in_progress"
// the current progress but never 10000 (9999), "cancelled" unchanged.
int64_t ProgressForStatus(std::string_view status, int64_t current_bp);

// The outcome of a progress report on a task that is not cancelled.
struct ReportedProgress {
  int64_t progress_bp = 0;
  std::string status;
};

// A progress report applied to a task at `current_bp` in `status`: an offline report and a
// worker's never lower the progress (the larger of reported and current), anybody else's sets
// the reported value; `done` true makes it 10000. The status follows: 10000 "done", 1..9999
// "in_progress", 0 "in_progress" for a task that was "done", else unchanged.
ReportedProgress ApplyProgress(std::string_view status, int64_t current_bp,
                               std::optional<int64_t> reported_bp, std::optional<bool> done,
                               bool never_lower);

// How far a device's clock may run ahead of the reference, and how old an offline queued
// instant may be.
inline constexpr std::chrono::minutes kDeviceClockAhead{5};
inline constexpr std::chrono::hours kOfflineWindow{48};

// The check of an instant recorded by a device: a zero instant passes; otherwise it may not be
// later than the reference (the offline queue instant when there is one, else `now`) plus
// kDeviceClockAhead, and an offline one not earlier than the queue instant minus
// kOfflineWindow. Throws kErrOfflineTimeOutOfRange.
void CheckDeviceTimeAt(Time instant, std::optional<Time> queued_at, Time now);

// The title of a task that has no text to take one from (an em dash).
inline constexpr std::string_view kNoTaskTitle = "\u2014";

struct ChecklistItem {
  std::string key;
  std::string label;
  bool done = false;
  bool operator==(const ChecklistItem&) const = default;
};

// Normalises a client's checklist: at most kMaxChecklistItems (field "checklist", code
// "too_many"); labels trimmed, 1..200 code points ("checklist[i].label" / "invalid"); an empty
// key becomes "c<i+1>"; keys at most 40 bytes and unique ("checklist[i].key" / "invalid").
// Throws the validation error of the first failing item.
std::vector<ChecklistItem> ValidateChecklist(const std::vector<ChecklistItem>& items);

// The stored checklist: a JSON array of {"key","label","done"}; "[]" when empty.
std::string ChecklistJSON(const std::vector<ChecklistItem>& items);

// Decodes a stored checklist; text that is no JSON array gives an empty list, members that do
// not decode are left at their defaults.
std::vector<ChecklistItem> ChecklistOf(std::string_view json);

// Checks that `requested` may become the predecessors of `task_id`: each a known task of the
// order (`order_task_ids`), not the task itself, not repeated, and closing no cycle with the
// order's other dependencies (`deps`; the task's own current rows are replaced). Throws
// kErrDependencyViolation.
void CheckDeps(const std::string& task_id, const std::vector<std::string>& requested,
               const std::vector<std::string>& order_task_ids,
               const std::vector<store::WorkTaskDep>& deps);

}  // namespace vorlo::workorder
