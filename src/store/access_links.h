// Access links: the personal links sent to customers by e-mail to see and accept a quote,
// answer a renewal, sign a document or unsubscribe. Each names one record (its subject) and
// carries a random token of which the table keeps only the SHA-256; the magic-link service
// creates, resolves, revokes and cleans them up.
//
// Every function runs one statement on the runner it is given and opens no transaction of its
// own. Safe from any thread. Times are vorlo::Time, already UTC at microsecond resolution.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "access_links".
struct AccessLink {
  std::string id;
  std::string marina_id;
  std::string purpose;       // "quote", "renewal", "signature" or "unsubscribe"
  std::string subject_type;  // "yard_quote", "signature_signer", "customer", ...
  std::string subject_id;
  std::string customer_id;  // empty is NULL
  std::string token_hash;   // SHA-256 of the token, never the token
  Time expires_at;
  Time revoked_at;    // zero is NULL
  Time last_used_at;  // zero is NULL
  int64_t use_count = 0;
  Time created_at;
  Time updated_at;
};

// A link found by its hash, with the slug of its marina: the link's address carries the slug
// and opening it compares the two.
struct AccessLinkWithSlug {
  AccessLink link;
  std::string slug;
};

// Inserts the record unchanged; every error (a repeated token hash included) passes unchanged.
void InsertAccessLink(const Context& ctx, Runner& runner, const AccessLink& link);
// Revokes at `at` the open links of the scope's marina with that purpose and subject: those
// of `customer_id` when it is not empty, else of every customer (and none). Links revoked
// before keep their first time; revoking nothing is no error.
void RevokeAccessLinks(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view purpose, std::string_view subject_type,
                       std::string_view subject_id, std::string_view customer_id, Time at);
// RevokeAccessLinks for many customers at once: the open links of that purpose whose subject
// is each customer of the list, for that customer (subject_type "customer", subject and
// customer the same id). Malformed ids name no link.
void RevokeCustomersAccessLinks(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view purpose,
                                const std::vector<std::string>& customer_ids, Time at);
// The link with that token hash, whatever its state (revoked, expired, of an archived marina),
// with its marina's slug; kErrNotFound when no link has the hash.
AccessLinkWithSlug AccessLinkByHash(const Context& ctx, Runner& runner,
                                    std::string_view token_hash);
// Records one opening: last_used_at = at and use_count + 1 (counted by the database, so
// concurrent openings all count); updated_at stays. A missing link is no error.
void TouchAccessLink(const Context& ctx, Runner& runner, std::string_view id, Time at);
// Deletes every link, of any marina and state, that expired before `cutoff`; returns the count.
int64_t DeleteExpiredAccessLinks(const Context& ctx, Runner& runner, Time cutoff);
// The same for at most `limit` of them (limit >= 1), so that a large backlog is removed in short
// statements that never hold the database's writer for long.
int64_t DeleteExpiredAccessLinks(const Context& ctx, Runner& runner, Time cutoff, int64_t limit);
// Deletes the signature one-time passwords created before `cutoff`; returns the count.
int64_t DeleteOldOTPs(const Context& ctx, Runner& runner, Time cutoff);

}  // namespace vorlo::store
