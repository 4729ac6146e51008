// The views of the harbour map operations. The map document and the summary go through their
// JSON form into the API records, so that the harbour service alone decides what they hold;
// issues, validation reports, save results and settings are built member by member.
#pragma once

#include <string_view>
#include <vector>

#include "domain/harbor/document.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/settings.h"
#include "geo/validate.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// A disagreement between the harbour record and the API record is a programming error: these
// conversions panic on it.
api::MapDocument MapDocument(const harbor::Document& doc);
api::MapSummary MapSummary(const harbor::Summary& s);
std::vector<api::MapSummary> MapSummaries(const std::vector<harbor::Summary>& list);

std::vector<api::MapIssue> MapIssues(const std::vector<geo::Issue>& issues);
api::MapValidationReport MapValidationReport(const std::vector<geo::Issue>& errors,
                                             const std::vector<geo::Issue>& warnings);
api::MapSaveResult MapSaveResult(const harbor::SaveResult& r);
api::HarborSettings HarborSettings(const harbor::Settings& s);

// The save request of an API record; throws (a record the harbour cannot read) when the two
// disagree, which the handlers answer as a malformed body.
harbor::SaveRequest SaveRequestIn(const api::MapSaveRequest& req);

}  // namespace vorlo::http::view
