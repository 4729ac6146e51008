// Quotes: one customer's vessel offered a mooring or a transit in one to three priced options,
// each placed on one or two resources and optionally holding them on the occupancy ledger until
// the quote expires. The records here are what the quote operations of Service take and give;
// the state table and the input checks are free functions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/contract/expiry.h"
#include "domain/contract/inputs.h"
#include "domain/contract/policy.h"
#include "domain/contract/records.h"
#include "domain/contract/signing.h"
#include "domain/contract/snapshot.h"
#include "domain/contract/transit.h"
#include "domain/contract/transitions.h"
#include "store/allocations.h"
#include "store/occupancy_reads.h"
#include "store/occupancy_settings.h"
#include "store/quotes.h"
#include "store/vessels.h"
#include "store/waitlist.h"

namespace vorlo::docs {
class DataSource;
}

namespace vorlo::contract {

class Service;

// The quote document's data source; `svc` must outlive it.
std::shared_ptr<const docs::DataSource> NewQuoteDocumentSource(const Service* svc);

inline constexpr std::string_view kQuoteDraft = "draft";
inline constexpr std::string_view kQuoteSent = "sent";
inline constexpr std::string_view kQuoteAccepted = "accepted";
inline constexpr std::string_view kQuoteDeclined = "declined";
inline constexpr std::string_view kQuoteExpired = "expired";

inline constexpr size_t kMaxQuoteOptions = 3;
inline constexpr size_t kMaxQuotePlacements = 2;
inline constexpr size_t kMaxQuoteLabel = 120;
inline constexpr size_t kMaxQuoteNotes = 2000;
inline constexpr int64_t kMaxQuoteNights = 400;
inline constexpr size_t kMaxQuoteReason = 500;

struct QuoteOptionInput {
  std::string label;
  bool hold = false;
  std::vector<Segment> placements;
  std::vector<ServiceRequest> services;
  std::optional<FitOverrideInput> fit_override;
};

struct QuoteInput {
  std::string kind;  // "mooring" or "transit"
  std::string term;  // moorings only
  std::string customer_id;
  std::string vessel_id;
  calendar::Date starts_on;
  calendar::Date ends_on;  // exclusive
  std::optional<calendar::Date> valid_until;
  std::string channel;  // empty: "desk"
  std::optional<PolicyInput> policy;
  std::string notes;
  std::string inquiry_id;
  std::vector<QuoteOptionInput> options;
};

struct QuoteOptionDetail {
  store::QuoteOption row;
  std::vector<store::QuoteOptionPlacement> placements;  // by seq; lapsed holds shown empty
  std::optional<PriceSnapshot> snapshot;
};

struct QuoteDetail {
  store::Quote row;
  std::string code;
  std::vector<QuoteOptionDetail> options;
  store::Vessel vessel;
  std::optional<Party> customer;
  std::map<std::string, store::ResourceRef> resources;
  std::map<std::string, std::string> maps;  // allocation id -> map id
  bool show_notes = false;
};

struct QuoteListFilter {
  std::string status;
  std::string kind;
  std::string customer_id;
  std::string search;
};

struct QuoteSummary {
  store::Quote row;
  std::string code;
  store::Vessel vessel;
  std::optional<Party> customer;
  int64_t options_count = 0;
  std::optional<int64_t> min_total_cents;
};

struct QuoteSummaryPage {
  std::vector<QuoteSummary> items;
  std::string next_cursor;
};

struct AcceptInput {
  std::string option_id;
  bool activate = false;
  std::optional<ManualConfirmation> confirm;
  std::string plan;  // empty: "standard"
  std::vector<SignerInput> signers;
};

struct AcceptResult {
  QuoteDetail quote;
  Detail contract;
  std::string signature_request_id;
  std::string document_id;
  std::vector<std::string> warnings;
};

struct SendResult {
  QuoteDetail quote;
  std::string document_id;
  std::string message_id;
};

// What AcceptTx is asked to do with a locked quote; `via` is "panel" or "link".
struct AcceptRequest {
  Who who;
  store::Quote quote;
  AcceptInput in;
  std::string via;
};

// A quote's options, their placements and the allocations the placements name (any status).
struct QuoteHolds {
  std::vector<store::QuoteOption> options;
  std::vector<store::QuoteOptionPlacement> placements;
  std::map<std::string, store::Allocation> allocations;
};

// An option with its price.
struct PricedOption {
  QuoteOptionInput in;
  Priced price;
};

// A customer waiting for a berth, as the office enters it.
struct WaitlistInput {
  std::string customer_id;
  std::string vessel_id;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;
  std::string term;
  std::optional<std::vector<std::string>> group_ids;
  calendar::Date requested_from;
  int64_t priority = 0;
  std::string notes;
};

// A change of an entry; absent fields stay.
struct WaitlistPatch {
  std::optional<std::vector<std::string>> group_ids;
  std::optional<std::string> notes;
  std::optional<int64_t> priority;
  std::optional<std::string> status;
};

struct WaitlistRow {
  store::WaitlistEntry entry;
  Party customer;  // the name only for callers who may read customers
  std::optional<store::Vessel> vessel;
};

struct WaitlistPage {
  std::vector<WaitlistRow> items;
  std::string next_cursor;
};

// Whether a waiting entry fits a berth of `dims` belonging to `berth_groups`: a berth limit of
// 0 and an entry without draft do not restrict, equal values fit, and an entry naming groups
// fits only a berth of one of them.
bool WaitlistFits(const store::BerthDims& dims, const std::vector<std::string>& berth_groups,
                  const store::WaitlistEntry& e);

// The quote state table, in order.
std::span<const Transition> QuoteTransitions();
const Transition& FindQuoteTransition(std::string_view from, std::string_view action);

// Every field problem of the input added to `errors`; trims notes, labels and reasons, defaults
// the channel and, from `today` and the settings, the last valid day.
void CheckQuote(auth::ValidationError& errors, QuoteInput& in, calendar::Date today,
                const store::OccupancySettings& occ);

// The price-list contract type of a quote: "transit", "annual", "seasonal", else "monthly".
std::string_view QuotePriceType(std::string_view kind, std::string_view term);

// Reads and locks the quote: "auth: not found" when missing, kErrVersionMismatch when
// `expected` is not 0 and differs.
store::Quote LockQuote(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       int64_t expected, std::string_view quote_id);
// Writes the quote under its own version with updated_at = now (then the link, send count and
// acceptance channel); the version is raised.
void UpdateQuoteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   store::Quote& q, Time now);

// Whether a draft or sent quote has passed its expiry at `now`.
bool QuoteLapsed(const store::Quote& q, Time now);

// The expiry run's quote step over the contract service.
class QuoteExpiry : public ExpiryHooks {
 public:
  explicit QuoteExpiry(const Service& svc) : svc_(svc) {}
  int64_t ExpireQuotesTx(const Context& ctx, store::Runner& tx,
                         const store::MarinaScope& scope) override;

 private:
  const Service& svc_;
};

}  // namespace vorlo::contract
