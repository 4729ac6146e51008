// The dry-storage views: areas with their figures, the plan of an area, accessibility entries,
// layout indicators, item issues and proposed positions as API records. Pure conversions; safe
// on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/optimizer/optimizer.h"
#include "domain/storage/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// The day's text, or none for the zero date.
std::optional<std::string> StDatePtr(calendar::Date d);
api::StorageIndicators StIndicators(const storage::Indicators& in);
std::vector<api::StorageAccessEntry> StAccess(const std::vector<storage::Access>& in);
std::vector<api::StorageItemIssue> StIssues(const std::vector<storage::ItemIssue>& in);
std::vector<api::StorageLayoutItem> StLayoutItems(const std::vector<optimizer::ItemResult>& in);
api::StorageArea StorageArea(const storage::AreaSummary& s);
api::StoragePlan StoragePlan(const storage::PlanView& v);
api::StorageAccessibility StorageAccessibility(const storage::AccessView& v);

// Storage contracts, movements and scenarios.
std::optional<api::StoragePlacement> StPlacement(const std::optional<store::Allocation>& a);
api::StorageContract StContract(const storage::ContractView& v);
api::StorageMovement StMovement(const storage::MovementView& v);
std::vector<api::StorageMovement> StMovements(const std::vector<storage::MovementView>& in);
api::StorageScenario StScenario(const store::StorageScenario& sc,
                                const std::optional<storage::Indicators>& ind);
api::StorageScenarioDetail StScenarioDetail(const storage::ScenarioDetail& d);
api::StorageScenarioComparison StComparison(const storage::Comparison& c);
api::StorageTrayCandidate StTrayCandidate(const storage::TrayCandidate& c);
api::StorageApplyResult StApplyResult(const storage::ApplyResult& r);

}  // namespace vorlo::http::view
