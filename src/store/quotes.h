// Quotes for a mooring or a transit: the quote, up to three priced options, and per option up to
// two placements (a resource and a run of nights) that may each point at a hold allocation of
// the occupancy ledger. The store decides no status transition; it keeps what the quote service
// hands it, selects quotes due for expiry and lets the ledger re-point a moved hold. Every
// function but the inserts filters by the scope's marina first. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/allocations.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "quotes". Fields marked "empty is NULL" write their empty text or zero time as NULL
// and read NULL back as empty. The policy is NOT NULL: an empty one is refused.
struct Quote {
  std::string id;
  std::string marina_id;
  int64_t number = 0;
  int64_t year = 0;
  std::string status;  // "draft", "sent", "accepted", "declined", "expired"
  std::string kind;    // "mooring" or "transit"
  std::string term;    // moorings only: "annual", "seasonal", "monthly", "period"; empty is NULL
  std::string customer_id;
  std::string vessel_id;
  calendar::Date starts_on;
  calendar::Date ends_on;  // exclusive
  calendar::Date valid_until;
  Time expires_at{};
  std::string channel;  // "desk", "online", "api", "external"
  JSON policy;
  std::string notes;
  std::string inquiry_id;          // empty is NULL
  std::string accepted_option_id;  // empty is NULL
  std::string contract_id;         // empty is NULL
  Time sent_at{};                  // zero is NULL
  Time decided_at{};               // zero is NULL
  std::string decline_reason;
  Time link_rotated_at{};  // zero is NULL
  int64_t sent_count = 0;
  std::string accepted_via;        // "panel" or "link"; empty is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const Quote&) const = default;
};

// A row of "quote_options": one priced alternative of a quote, seq 1 to 3.
struct QuoteOption {
  std::string id;
  std::string marina_id;
  std::string quote_id;
  int64_t seq = 0;
  std::string label;  // at most 120 characters
  bool hold = false;  // every placement then carries a hold allocation
  std::string price_list_id;  // empty is NULL
  JSON price_snapshot;        // empty is NULL
  int64_t engine_version = 0;
  int64_t total_cents = 0;
  int64_t deposit_cents = 0;
  JSON fit_override;  // empty is NULL
  Time created_at{};
  Time updated_at{};

  bool operator==(const QuoteOption&) const = default;
};

// A row of "quote_option_placements": where an option would lie, seq 1 or 2.
struct QuoteOptionPlacement {
  std::string id;
  std::string marina_id;
  std::string option_id;
  int64_t seq = 0;
  std::string resource_type;  // "berth", "dynamic_area", "land_resource"
  std::string resource_id;
  std::optional<int64_t> x_cm;
  std::optional<int64_t> y_cm;
  std::optional<int64_t> rotation_dd;
  calendar::Date first_night;
  calendar::Date last_night;  // included
  std::string allocation_id;  // the hold; empty is NULL
  Time created_at{};
  Time updated_at{};

  bool operator==(const QuoteOptionPlacement&) const = default;
};

// The filter of ListQuotes; empty texts and a number of 0 or less add nothing.
struct QuoteFilter {
  std::string status;
  std::string kind;
  std::string customer_id;
  std::string search;  // folded like the vessels' search text
  int64_t number = 0;  // with a search only: also the quote of this number
};

// Inserts the quote as filled. kErrConflict for a repeated id or (marina, year, number); check
// and reference violations pass unchanged.
void InsertQuote(const Context& ctx, Runner& runner, const Quote& q);
// kErrNotFound for a malformed id (no statement) or none in the marina.
Quote GetQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id);
// As GetQuote, holding the row lock to the end of the transaction on PostgreSQL.
Quote LockQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id);
// Writes status, term, customer, vessel, dates, expiry, channel, policy, notes, the inquiry,
// accepted option and contract links, sending, decision, decline reason and updated_at as the
// record holds them when the version is `expected`; q.version becomes expected + 1. When no row
// changed the quote is read again: kErrNotFound when it is not in the marina, else
// kErrVersionMismatch. Number, year, kind, creator and the link, sending count and acceptance
// channel never change here.
void UpdateQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, int64_t expected,
                 Quote& q);
// Sets only the link rotation, the sending count and the acceptance channel, without a version
// test or step; a missing row is not an error.
void SetQuoteM4(const Context& ctx, Runner& runner, const MarinaScope& scope, const Quote& q);
// A page of quotes, newest first. A customer filter that is not a UUID gives an empty page
// without a statement; a malformed cursor throws kErrInvalidCursor first.
Page<Quote> ListQuotes(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       int64_t limit, const QuoteFilter& f, std::string_view cursor);
// One multi-row insert each, rows unchanged; an empty list does nothing.
void InsertQuoteOptions(const Context& ctx, Runner& runner, const std::vector<QuoteOption>& opts);
void InsertQuotePlacements(const Context& ctx, Runner& runner,
                           const std::vector<QuoteOptionPlacement>& placements);
// Deletes every option of the quote (their placements follow by cascade). A malformed id names
// no quote and deletes nothing, without a statement.
void DeleteQuoteOptions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view quote_id);
// The options of the quotes by quote id, seq; the placements of the options by option id, seq.
// Malformed ids are dropped; none left gives an empty list without a statement.
std::vector<QuoteOption> OptionsOfQuotes(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& quote_ids);
std::vector<QuoteOptionPlacement> PlacementsOfOptions(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& option_ids);
// Up to `limit` draft or sent quotes whose expires_at is at or before UTC(now), by id.
std::vector<Quote> QuotesToExpire(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  int64_t limit, Time now);
// The id of the quote whose placement holds the allocation; empty when none (and for a
// malformed id, without a statement).
std::string QuoteOfAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view allocation_id);
// Re-points the placement that held `old_allocation_id` at `next`: its id, resource, position
// and nights, updated_at = now. True when a placement changed.
bool RelinkQuotePlacement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          const Allocation& next, std::string_view old_allocation_id, Time now);

}  // namespace vorlo::store
