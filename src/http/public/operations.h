// The table of bound public operations, shared by the files that implement Handler's methods:
// each file adds the operations whose services are set.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string_view>

#include "http/api/route_table.h"
#include "http/public/handler.h"

namespace vorlo::http::publicapi {

// One operation: unpacks its path values and parameter record for its Handler method.
using Bound = std::function<void(const Handler&, const Context&, ResponseWriter&, Request&,
                                 const api::PathValues&, const std::any&)>;
using OperationTable = std::map<std::string_view, Bound>;

// The link page, its document, the signature actions and unsubscribing (links.cpp).
void AddLinkOperations(const Handler& h, OperationTable& ops);
// The public profile and the marina's public information (profile_handlers.cpp).
void AddProfileOperations(const Handler& h, OperationTable& ops);
// The pay page of payment requests (pay_handlers.cpp); without the collection service every
// operation answers link_invalid.
void AddPayOperations(const Handler& h, OperationTable& ops);

}  // namespace vorlo::http::publicapi
