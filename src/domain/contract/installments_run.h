// What the office's instalment runs and the "installments.issue" job report.
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.h"

namespace vorlo::contract {

// At most this many instalment ids in one office request.
inline constexpr int64_t kMaxInstallmentIDs = 500;

struct IssueCounts {
  int64_t issued = 0;
  int64_t skipped = 0;
  bool operator==(const IssueCounts&) const = default;
};

struct RemindCounts {
  int64_t queued = 0;
  int64_t skipped_no_email = 0;
  int64_t skipped = 0;
  bool operator==(const RemindCounts&) const = default;
};

// The counts of one marina's issue run, or of every marina's.
struct IssueRunCounts {
  int64_t issued = 0;
  int64_t overdue = 0;
  int64_t holder = 0;
  IssueRunCounts& operator+=(const IssueRunCounts& o) {
    issued += o.issued;
    overdue += o.overdue;
    holder += o.holder;
    return *this;
  }
  bool operator==(const IssueRunCounts&) const = default;
};

// A marina's counts so far and the error that ended its run, if any.
struct IssueMarinaResult {
  IssueRunCounts counts;
  std::optional<Error> err;
};

// The totals over every marina, and the marinas' errors joined (none when all succeeded).
struct IssueRun {
  IssueRunCounts totals;
  std::optional<Error> err;
};

}  // namespace vorlo::contract
