// The API views of the deadline register and of import runs: deadlines as every reader sees
// them, and the reports and stored runs of CSV imports.
#pragma once

#include <string>
#include <vector>

#include "csvimport/registry.h"
#include "domain/deadline/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// A deadline; due_on is empty text for the zero date, customer and vessel null when none.
api::Deadline Deadline(const deadline::Deadline& d);
std::vector<api::Deadline> Deadlines(const std::vector<deadline::Deadline>& list);
api::DeadlinePolicy DeadlinePolicy(const deadline::Policy& p);
std::vector<api::DeadlinePolicy> DeadlinePolicies(const std::vector<deadline::Policy>& list);

// An import report: run_id only when set, created only when it counts something, field and
// ref of an issue only when set.
api::ImportReport ImportReport(const csvimport::Report& r);
// A stored run: its mapping ({} when none), its report (the run's entity when the report has
// none) and whether it can still be undone.
api::ImportRun ImportRun(const csvimport::RunView& v);
api::ImportRunPage ImportRuns(const std::vector<csvimport::RunView>& list,
                              const std::string& next_cursor);

}  // namespace vorlo::http::view
