// Renewal proposals of mooring contracts and the campaigns that make them in bulk, and the
// selection of the contracts a campaign targets. The one renewal rule the database holds is one
// open proposal per source contract (and one proposal per contract in a campaign); a breach
// surfaces as kErrConflict. Every function but the inserts filters by the scope's marina first.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/contracts.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "renewal_campaigns". Fields marked "empty is NULL" write their empty text or zero
// time or date as NULL. Filter and counts are NOT NULL: an empty document is refused.
struct RenewalCampaign {
  std::string id;
  std::string marina_id;
  std::string name;  // 1 to 120 characters
  JSON filter;       // the selection as a JSON object
  std::string price_list_id;       // empty is NULL
  std::string target_starts_rule;  // "next_term" or "fixed"
  calendar::Date target_starts_on;  // exactly when the rule is "fixed"; zero is NULL
  calendar::Date deadline_on;
  std::string status;  // "draft", "sending", "open", "closed", "discarded"
  std::string message;
  JSON counts;  // names to counts
  Time launched_at{};  // zero is NULL
  Time closed_at{};    // zero is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RenewalCampaign&) const = default;
};

// A row of "renewal_proposals".
struct RenewalProposal {
  std::string id;
  std::string marina_id;
  std::string campaign_id;  // empty is NULL: a single renewal
  std::string source_contract_id;
  std::string new_contract_id;  // the successor; empty is NULL
  // "previewed", "proposed", "sent", "accepted", "signed" (open); "completed", "declined",
  // "expired", "excluded" (closed)
  std::string status;
  std::string exclusion_reason;  // required when excluded; empty is NULL
  std::string included_reason;   // empty is NULL
  int64_t old_total_cents = 0;
  std::optional<int64_t> new_total_cents;  // absent without a price
  calendar::Date deadline_on;
  Time sent_at{};  // zero is NULL
  int64_t sent_count = 0;
  Time accepted_at{};         // zero is NULL
  std::string accepted_via;   // "panel" or "link"; empty is NULL
  std::string accepted_plan;  // "standard" or "early_payment"; empty is NULL
  Time decided_at{};          // zero is NULL
  std::string decline_reason;
  std::string link_id;             // empty is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RenewalProposal&) const = default;
};

// The contracts a campaign targets; unset fields add no condition.
struct RenewalTargetFilter {
  std::vector<std::string> terms;
  std::optional<calendar::Date> ends_from;  // ends_on >= it
  std::optional<calendar::Date> ends_to;    // ends_on <= it
  std::vector<std::string> group_ids;       // a line's resource is in one of these groups
  std::vector<std::string> contract_ids;
  std::vector<std::string> customer_categories;
};

// Campaigns. The insert writes the record as filled and maps nothing.
void InsertRenewalCampaign(const Context& ctx, Runner& runner, const RenewalCampaign& c);
// kErrNotFound for a malformed id (no statement) or none in the marina; Lock holds the row
// lock to the end of the transaction on PostgreSQL.
RenewalCampaign GetRenewalCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id);
RenewalCampaign LockRenewalCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view id);
// Writes every column but id, marina, created_at and version, with updated_at = UTC(now), when
// the version is `expected`; c.version becomes expected + 1. kErrVersionMismatch for another
// version and for a missing row alike.
void UpdateRenewalCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected, RenewalCampaign& c, Time now);
// A page of campaigns, newest first, optionally of one status.
Page<RenewalCampaign> ListRenewalCampaigns(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           std::string_view status, std::string_view cursor);
// Every campaign of the marina in one of the statuses, by id.
std::vector<RenewalCampaign> CampaignsInStatus(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& statuses);

// Proposals. Insert and update report a second open proposal of a source contract, or a second
// proposal of a contract in one campaign, as kErrConflict.
void InsertRenewalProposal(const Context& ctx, Runner& runner, const RenewalProposal& p);
RenewalProposal GetRenewalProposal(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id);
RenewalProposal LockRenewalProposal(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view id);
// As UpdateRenewalCampaign, and kErrConflict as above.
void UpdateRenewalProposal(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected, RenewalProposal& p, Time now);
// Deletes the proposal; none is not an error.
void DeleteRenewalProposal(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
// The newest open proposal of the source contract; nullopt when none.
std::optional<RenewalProposal> OpenProposalOfSource(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    std::string_view source_contract_id);
// The newest open proposal, and the newest proposal of any status, whose successor is the
// contract; nullopt when none.
std::optional<RenewalProposal> OpenProposalOfSuccessor(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       std::string_view new_contract_id);
std::optional<RenewalProposal> ProposalOfSuccessor(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   std::string_view new_contract_id);
// The successor of a signed or completed proposal of the source, when that successor is itself
// active, suspended, renewed, expired or terminated; nullopt otherwise.
std::optional<Contract> SignedSuccessorOf(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          std::string_view source_contract_id);
// A campaign's proposals by id, only in `statuses` when that is not empty, at most `limit`
// when it is above 0.
std::vector<RenewalProposal> ProposalsOfCampaign(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, int64_t limit,
                                                 std::string_view campaign_id,
                                                 const std::vector<std::string>& statuses);
// A page of a campaign's proposals, oldest first, optionally of one status.
Page<RenewalProposal> ListRenewalProposals(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           std::string_view campaign_id, std::string_view status,
                                           std::string_view cursor);
// Counts by status, and for excluded proposals by reason as "excluded_<reason>"; statuses
// without proposals are absent. The reasons take a second statement only when some proposal
// is excluded.
std::map<std::string, int64_t> CountProposalsByStatus(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      std::string_view campaign_id);
// Up to `limit` previewed, proposed, sent or accepted proposals whose deadline is before
// `today`, by id.
std::vector<RenewalProposal> ProposalsPastDeadline(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope, int64_t limit,
                                                   calendar::Date today);
// Up to `limit` proposals in the status, by id.
std::vector<RenewalProposal> ProposalsInStatus(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               std::string_view status);

// The active mooring contracts the filter selects, by id, at most `limit`. An id list of the
// filter without a well-formed id selects nothing, without a statement.
std::vector<Contract> ActiveContractsFor(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t limit,
                                         const RenewalTargetFilter& f);

}  // namespace vorlo::store
