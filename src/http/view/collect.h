// The answers of the payment provider operations. Secrets never appear: only whether one is
// stored, and the publishable key's last four characters.
#pragma once

#include <vector>

#include "domain/collect/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::PaymentProviderCapabilities PaymentProviderCapabilities(const ext::PaymentCapabilities& c);
api::PaymentProviderInfo PaymentProviderInfo(const collect::ProviderInfo& p);
// The providers in the given order.
std::vector<api::PaymentProviderInfo> PaymentProviders(
    const std::vector<collect::ProviderInfo>& ps);
api::PaymentProviderSettings PaymentProviderSettings(const collect::ProviderSettings& s);
api::ProviderTestResult ProviderTestResult(const collect::ProviderTest& t);

}  // namespace vorlo::http::view
