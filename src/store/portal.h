// The customer portal: login links (used once), booking links (opened any number of times) and
// portal sessions, of which only the SHA-256 of the token is stored, plus the customer lookups
// the portal needs. The lookups by hash run over all marinas (the hash is unique) and return
// the marina's slug so that the caller can compare it with the address opened; they leave
// expiry, use and revocation to the caller. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/registry_documents.h"

namespace vorlo::store {

// A row of "customer_portal_links". Empty contract and zero used_at are NULL.
struct CustomerPortalLink {
  std::string id;
  std::string marina_id;
  std::string customer_id;
  std::string kind;         // "login" or "booking"
  std::string contract_id;  // booking links: the transit
  std::string token_hash;   // hex SHA-256 of the token, 64 characters
  Time expires_at{};
  Time used_at{};
  Time created_at{};

  bool operator==(const CustomerPortalLink&) const = default;
};

// A row of "customer_portal_sessions". A zero revoked_at is NULL.
struct CustomerPortalSession {
  std::string id;
  std::string marina_id;
  std::string customer_id;
  std::string token_hash;
  Time last_seen_at{};
  Time expires_at{};
  Time revoked_at{};
  Time created_at{};

  bool operator==(const CustomerPortalSession&) const = default;
};

// A row found by its token hash, with its marina's slug.
template <class T>
struct PortalFound {
  T row;
  std::string slug;
};

// Inserts as filled, no conflict clause: a repeated hash fails with the unique violation.
void InsertPortalLink(const Context& ctx, Runner& runner, const CustomerPortalLink& l);
// kErrNotFound when no link has the hash or its marina is archived.
PortalFound<CustomerPortalLink> PortalLinkByHash(const Context& ctx, Runner& runner,
                                                 std::string_view token_hash);
// Uses a login link once: true only for the first use of a login link.
bool UsePortalLoginLink(const Context& ctx, Runner& runner, std::string_view link_id, Time now);
// Stamps the latest use of a booking link; login links and unknown ids are left alone.
void TouchPortalBookingLink(const Context& ctx, Runner& runner, std::string_view link_id,
                            Time now);
void InsertPortalSession(const Context& ctx, Runner& runner, const CustomerPortalSession& s);
// kErrNotFound when no session has the hash or its marina is archived.
PortalFound<CustomerPortalSession> PortalSessionByHash(const Context& ctx, Runner& runner,
                                                       std::string_view token_hash);
// Refreshes last_seen_at of a session that is not revoked.
void TouchPortalSession(const Context& ctx, Runner& runner, std::string_view session_id,
                        Time now);
// Revokes the session once; a second revocation keeps the first time.
void RevokePortalSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view session_id, Time now);
// Deletes links and sessions of every marina that expired before the cut-off; returns how many.
int64_t DeleteExpiredPortalRows(const Context& ctx, Runner& runner, Time cutoff);
// The live customers of the list (not anonymised, not merged) with a transit of any status, by
// id. Malformed ids are dropped; none left gives an empty list without a statement.
std::vector<std::string> CustomersWithTransits(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& customer_ids);
// Whether the customer exists and is neither anonymised nor merged (archived is still live).
bool LiveCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view customer_id);
// The vessels of the customer's parties and transits, each once, in no order.
std::vector<std::string> CustomerVesselIDs(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view customer_id);
// The document when it is the customer's or about one of the customer's vessels; kErrNotFound
// otherwise, so that another customer's document looks missing.
Document DocumentOfCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view customer_id, std::string_view document_id);

}  // namespace vorlo::store
