// Small helpers shared by the files of the maintenance service.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/maintenance/service.h"
#include "store/db/errors.h"
#include "store/maintenance_tasks.h"

namespace vorlo::maintenance::internal {

inline bool IsLive(std::string_view status) {
  return status == "open" || status == "scheduled" || status == "in_progress";
}

inline bool IsUUID(std::string_view s) { return s.size() == 36; }

// The text trimmed of surrounding white space, and whether it has at most `max` characters.
inline std::pair<std::string, bool> Clean(std::string_view text, size_t max) {
  std::string t(TrimSpace(text));
  return {t, CountRunes(t) <= max};
}

template <size_t N>
bool OneOf(std::string_view v, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// The store's version mismatch as this service's, a missing row as "auth: not found".
inline Error VersionErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return e;
}

// Whether the task takes its element out of service on `day`.
inline bool IsOutOfService(const store::MaintenanceTask& t, calendar::Date day) {
  if (!t.out_of_service) return false;
  if (t.status != "scheduled" && t.status != "in_progress") return false;
  if (!t.scheduled_from.IsZero() && day.Before(t.scheduled_from)) return false;
  if (!t.scheduled_to.IsZero() && day.After(t.scheduled_to)) return false;
  if (t.status == "scheduled" && t.scheduled_from.IsZero()) return false;
  return true;
}

store::JSON ResultsJSON(const std::vector<ChecklistResult>& results);

}  // namespace vorlo::maintenance::internal
