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

api::MapExport MapExport(const harbor::Export& e);
// The export of an API record; throws when the harbour cannot read it (a malformed body).
harbor::Export ExportIn(const api::MapExport& e);
// The generator input of a request's raw generator; an absent or null generator is an empty
// input. A member the input lacks or a value of the wrong kind throws the joined error
// "view: map document shape" and the decoder's error.
harbor::GeneratorSpec GeneratorSpecIn(const api::RawJSON& generator);
api::GenerateResult GenerateResult(const harbor::GenerateResult& r);
api::BerthImportReport BerthImportReport(const harbor::ImportReport& r);
api::BerthSummary BerthSummary(const harbor::BerthSummary& b);
api::BerthGroup BerthGroup(const harbor::Group& g);

}  // namespace vorlo::http::view
