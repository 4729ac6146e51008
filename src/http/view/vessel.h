// The API views of vessels and of identity and vessel documents, and the engines fragment of a
// vessel request. The registry computes the effective dimensions and the unit class; these
// views only copy them beside the declared and measured values.
#pragma once

#include <optional>
#include <vector>

#include "domain/document/service.h"
#include "domain/vessel/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// A vessel with its parties and its documents (in the order given).
api::Vessel Vessel(const vessel::Vessel& v, const std::vector<document::Document>& documents);
api::VesselSummary VesselSummary(const vessel::Summary& s);
std::vector<api::VesselSummary> VesselSummaries(const std::vector<vessel::Summary>& list);
api::VesselParty VesselParty(const vessel::Party& p);
api::Engine Engine(const vessel::Engine& e);
// The file members show only while the document has a file.
api::Document Document(const document::Document& d);
std::vector<api::Document> Documents(const std::vector<document::Document>& list);

// An absent list gives none (engines untouched); an empty list gives an empty list (all
// engines removed).
std::optional<std::vector<vessel::Engine>> EnginesIn(
    const std::optional<std::vector<api::Engine>>& in);

}  // namespace vorlo::http::view
