// Renewals of mooring contracts: the next period, the draft of a successor, the renewal
// proposal's state table and view, and the desk's request. The operations themselves are
// methods of the contract service (renewal.cpp, proposals.cpp, tacit.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/contract/inputs.h"
#include "domain/contract/policy.h"
#include "domain/contract/records.h"
#include "domain/contract/snapshot.h"
#include "domain/contract/transitions.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/renewals.h"
#include "store/vessels.h"

namespace vorlo::contract {

// Proposal statuses.
inline constexpr std::string_view kProposalPreviewed = "previewed";
inline constexpr std::string_view kProposalProposed = "proposed";
inline constexpr std::string_view kProposalSent = "sent";
inline constexpr std::string_view kProposalAccepted = "accepted";
inline constexpr std::string_view kProposalSigned = "signed";
inline constexpr std::string_view kProposalCompleted = "completed";
inline constexpr std::string_view kProposalDeclined = "declined";
inline constexpr std::string_view kProposalExpired = "expired";
inline constexpr std::string_view kProposalExcluded = "excluded";

// The longest decline or include reason, in characters.
inline constexpr size_t kMaxProposalReason = 500;

// The start and the end (the day after the last night) of a renewed contract.
struct Period {
  calendar::Date starts;
  calendar::Date ends;
  bool operator==(const Period&) const = default;
};

// "annual" and "monthly" follow on at the source's end (or `start`) for 12 or 1 months; every
// other term starts a year after the source (or on `start`) and keeps its length in days.
Period NextPeriod(std::string_view term, calendar::Date source_start, calendar::Date source_end,
                  std::optional<calendar::Date> start);

// The allocation of `line_id` that covers `night` and is active, else the one of the line that
// reaches furthest (the earlier on ties); cancelled ones never count. `allocs` come by contract,
// first night and creation.
std::optional<store::Allocation> LatestAlloc(const std::vector<store::Allocation>& allocs,
                                             std::string_view line_id, calendar::Date night);

// Whether the error is, or wraps, an occupancy conflict (resource taken, fit blocked).
bool IsTaken(const Error& err);

// A successor as it will be created, priced before any transaction opens.
struct RenewalDraft {
  store::Contract source;
  calendar::Date starts;
  calendar::Date ends;
  std::vector<Segment> segments;  // at most one
  std::vector<ExtraLine> extras;
  std::vector<ServiceRequest> services;
  std::optional<Priced> price;
  Policy policy;
};

// The desk's renewal request.
struct RenewInput {
  std::optional<calendar::Date> starts_on;
  std::string price_list_id;  // empty: not checked
  std::optional<calendar::Date> deadline_on;
  bool send = false;
};

// A proposal with its contracts, as the operations answer it.
struct Proposal {
  store::RenewalProposal row;
  std::optional<store::Contract> source;
  std::optional<store::Contract> successor;
  std::optional<Party> customer;
  std::optional<store::Vessel> vessel;
  Time hold_expires_at{};  // zero without a live hold
  std::vector<std::string> warnings;
};

// The proposal state table, in search order.
std::span<const Transition> ProposalTransitions();
// The first row from `from` with `action`, or nullptr.
const Transition* FindProposalRow(std::string_view from, std::string_view action);
// Whether the status is "previewed", "proposed", "sent", "accepted" or "signed".
bool ProposalOpen(std::string_view status);
// Whether the status is "completed", "declined" or "expired".
bool ProposalClosed(std::string_view status);

// The contracts a campaign selects; every JSON key is left out when empty.
struct CampaignFilter {
  std::vector<std::string> groups;
  std::vector<std::string> structures;
  std::vector<std::string> terms;
  std::optional<calendar::Date> ends_from;
  std::optional<calendar::Date> ends_to;
  std::vector<std::string> customer_categories;
  std::vector<std::string> contract_ids;
  bool operator==(const CampaignFilter&) const = default;
};

std::string EncodeCampaignFilter(const CampaignFilter& f);
// What decodes of the stored filter; a decoding error keeps what was read before it.
CampaignFilter DecodeCampaignFilter(std::string_view raw);

struct CampaignInput {
  std::string name;
  CampaignFilter filter;
  std::optional<calendar::Date> deadline_on;
  std::string price_list_id;
  std::string target_starts_rule;  // empty: "next_term"
  std::optional<calendar::Date> target_starts_on;
  std::string message;
};

// A change of a draft campaign; a target start date sets the rule "fixed".
struct CampaignPatch {
  std::optional<std::string> name;
  std::optional<CampaignFilter> filter;
  std::optional<calendar::Date> deadline_on;
  std::optional<std::string> price_list_id;
  std::optional<calendar::Date> target_starts_on;
  std::optional<std::string> message;
};

struct Campaign {
  store::RenewalCampaign row;
  CampaignFilter filter;
  std::map<std::string, int64_t> counts;  // counted afresh
};

struct CampaignPage {
  std::vector<Campaign> items;
  std::string next_cursor;
};

struct ProposalPage {
  std::vector<Proposal> items;
  std::string next_cursor;
};

// The campaign state table, in search order.
std::span<const Transition> CampaignTransitions();

// Appends the field errors of a campaign's name, message, rule, target start and filter.
void ValidateCampaign(auth::ValidationError& errors, std::string_view name,
                      std::string_view message, std::string_view rule,
                      std::optional<calendar::Date> target_starts_on, const CampaignFilter& f);

// What one renewals sync run did.
struct SyncResult {
  int64_t proposed = 0;
  int64_t sent = 0;
  int64_t expired = 0;
  int64_t reconciled = 0;
  int64_t opened = 0;
  int64_t closed = 0;
  SyncResult& operator+=(const SyncResult& o);
  bool operator==(const SyncResult&) const = default;
};

// The sums of a sync run over every marina and the marinas' errors joined.
struct SyncRun {
  SyncResult totals;
  std::optional<Error> err;
};

// Cents as units, a point and two digits ("-" before a negative amount).
std::string FormatCents(int64_t cents);

// The proposals as ";"-separated UTF-8 with a header row: contract codes, status, exclusion
// reason, amounts with a decimal comma, deadline and times sent.
std::string ProposalsCSV(const std::vector<Proposal>& proposals);

}  // namespace vorlo::contract
