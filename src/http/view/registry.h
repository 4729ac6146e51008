// The API views of the customer registry: customers, their list entries and consents as the
// admin API answers them. Optional texts are
// null when empty, optional instants null when zero, lists never absent and kept in order;
// instants are RFC 3339 in UTC.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "domain/customer/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

void Customer(json::Writer& w, const customer::Customer& c);
void CustomerSummary(json::Writer& w, const customer::Summary& s);
void CustomerSummaries(json::Writer& w, const std::vector<customer::Summary>& list);
void Consent(json::Writer& w, const customer::Consent& c);
void Consents(json::Writer& w, const std::vector<customer::Consent>& list);

// An instant as the API writes it: UTC, "Z", the fraction only as long as needed.
std::string Instant(Time t);

}  // namespace vorlo::http::view
