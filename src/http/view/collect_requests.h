// The answers of payment requests and of the public pay page. A request shows its customer as
// an id and, when the caller may read customers, a display name from the names map; no view
// carries a pay link or a token.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "domain/collect/requests.h"
#include "http/api/records.h"

namespace vorlo::http::view {

using CustomerNameMap = std::map<std::string, std::string>;

api::PaymentRequest PaymentRequest(const CustomerNameMap& names, const collect::RequestView& v);
api::PaymentRequestPage PaymentRequestPage(const std::vector<collect::RequestView>& items,
                                           const std::string& next_cursor,
                                           const CustomerNameMap& names);
api::PayPage PayPage(const collect::PayPage& page);

}  // namespace vorlo::http::view
