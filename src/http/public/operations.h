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

// A link operation that takes the marina slug and the token of its path.
using LinkMethod = void (Handler::*)(const Context&, ResponseWriter&, Request&, std::string_view,
                                     std::string_view) const;
void BindLink(OperationTable& ops, std::string_view id, LinkMethod m);

// The link page, its document, the signature actions and unsubscribing (links.cpp).
void AddLinkOperations(const Handler& h, OperationTable& ops);
// Accepting quotes, uploading documents and answering renewals (links_contracts.cpp).
void AddContractLinkOperations(const Handler& h, OperationTable& ops);
// Accepting yard quotes (yard_quote_links.cpp).
void AddYardQuoteLinkOperations(const Handler& h, OperationTable& ops);
// The public profile and the marina's public information (profile_handlers.cpp).
void AddProfileOperations(const Handler& h, OperationTable& ops);
// The pay page of payment requests (pay_handlers.cpp); without the collection service every
// operation answers link_invalid.
void AddPayOperations(const Handler& h, OperationTable& ops);
// The customer account behind a portal session (account.cpp); unbound without the portal.
void AddAccountOperations(const Handler& h, OperationTable& ops);
// The public booking flow (booking.cpp).
void AddBookingOperations(const Handler& h, OperationTable& ops);

}  // namespace vorlo::http::publicapi
