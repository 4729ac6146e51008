// The records the contract operations take and give: the creation request shared by every kind
// of contract, the desk's mooring input and update, and the read side (detail, list rows).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "domain/contract/inputs.h"
#include "domain/contract/policy.h"
#include "domain/contract/snapshot.h"
#include "domain/contract/who.h"
#include "domain/occupancy/service.h"
#include "store/allocations.h"
#include "store/charter.h"
#include "store/contracts.h"
#include "store/installments.h"
#include "store/occupancy_reads.h"
#include "store/presences.h"
#include "store/releases.h"
#include "store/vessels.h"

namespace vorlo::contract {

// An extra land resource of a contract with the item that prices it.
struct ExtraLine {
  std::string land_resource_id;
  std::string item_id;
};

// What CreateTx is asked to create.
struct NewContract {
  Who who;
  std::string kind;    // "mooring", "transit", "storage", "charter"
  std::string term;    // moorings only
  std::string status;  // the target of the creation row the caller looked up
  std::string customer_id;
  std::string billing_customer_id;
  std::string vessel_id;
  calendar::Date starts_on;
  calendar::Date ends_on;  // exclusive
  std::string channel;     // empty: "desk"
  std::string quote_id;
  const Priced* priced = nullptr;
  Policy policy;
  std::string notes;
  std::string expected_arrival_time;
  std::vector<Segment> segments;
  std::vector<ExtraLine> extras;
  std::vector<ServiceRequest> services;
  std::string alloc_kind;  // "hold", "contract" or "transit"
  Time expires_at{};       // zero: none
  bool arrival = false;    // the first allocation carries the ledger's arrival mark
  std::optional<occupancy::FitOverride> fit_override;
  std::vector<std::string> moved_from;  // by segment position
  bool skip_list_check = false;
  std::string plan;  // the plan choice used after creation
  std::optional<int64_t> total_override;
  bool no_plan = false;
};

struct Created {
  store::Contract contract;
  std::vector<store::Allocation> allocations;  // in line order
};

// What AllocateLine allocates.
struct LineRequest {
  std::string line_id;
  std::string vessel_id;
  std::string kind;
  Segment seg;
  Time expires_at{};
  std::optional<occupancy::FitOverride> fit_override;
  std::string moved;
  bool arrival = false;
};

struct Reallocated {
  std::vector<store::Allocation> allocations;  // new ones for lapsed holds
  std::vector<std::string> converted;          // the holds made firm
};

// The desk's mooring contract.
struct MooringInput {
  std::string term;
  std::string customer_id;
  std::string billing_customer_id;
  std::string vessel_id;
  calendar::Date starts_on;
  std::optional<calendar::Date> ends_on;
  std::vector<Segment> placements;
  std::vector<ExtraLine> extras;
  std::vector<ServiceRequest> services;
  std::optional<PolicyInput> policy;
  std::string notes;
  bool activate = false;
  std::optional<FitOverrideInput> fit_override;
};

// A change of a contract by the desk; absent fields stay as they are.
struct ContractPatch {
  std::optional<std::string> notes;
  std::optional<std::string> billing_customer_id;
  std::optional<PolicyInput> policy;
};

// A customer as the contract views name it; the name only for callers who may read customers.
struct Party {
  std::string id;
  std::string name;
};

struct Detail {
  store::Contract row;
  std::string code;
  std::vector<store::ContractLine> lines;  // amounts are the lines' shares of the total
  std::vector<store::Allocation> allocations;
  std::vector<store::Release> releases;
  std::vector<store::Presence> presences;
  store::Vessel vessel;
  std::optional<Party> customer;
  std::optional<Party> billing_customer;
  std::map<std::string, store::ResourceRef> resources;
  std::optional<PriceSnapshot> snapshot;
  Time hold_expires_at{};
  bool show_ref = false;
  bool show_notes = false;
  std::string presence_state;
  std::optional<store::CharterContract> charter;
  std::string fleet_name;
  std::string renewal_proposal_id;
  std::string successor_id;
};

struct Summary {
  store::Contract row;
  std::string code;
  store::Vessel vessel;
  std::optional<Party> customer;
  std::vector<store::ResourceRef> resources;
  Time hold_expires_at{};
  std::string presence_state;
};

struct ListFilter {
  std::string kind;
  std::string status;
  std::string term;
  std::string customer_id;
  std::string vessel_id;
  std::optional<calendar::Date> active_on;
  std::optional<calendar::Date> arrival_from;
  std::optional<calendar::Date> arrival_to;
  std::string search;
};

// What a change of stay did to the total; `applied` is always true for a transit.
using PriceEffect = occupancy::PriceEffect;

struct StayResult {
  Detail detail;
  PriceEffect price_effect;
};

struct SummaryPage {
  std::vector<Summary> items;
  std::string next_cursor;
};

// A contract's live instalments with the early-payment offer.
struct PlanView {
  int64_t plan_version = 0;
  std::vector<store::Installment> items;
  int64_t total = 0;
  int64_t sum = 0;
  std::optional<schedule::Alternative> early_payment;
};

// The display code of the contract.
std::string Code(const store::Contract& c);

// The earliest expiry of the active holds among the allocations; zero when none.
Time HoldExpiry(const std::vector<store::Allocation>& allocations);

// The chain ends among the allocations (expired, of a contract line, not continued by another
// starting on or before its last night), in input order.
std::vector<store::Allocation> LapsedChainEnds(const std::vector<store::Allocation>& allocations);

// The trailing ASCII digits of the trimmed search text; 0 when there are none or they overflow.
int64_t SearchNumber(std::string_view search);

// Adds new - old to the total (checked: a negative or overflowing total is
// "contract: reprice refused") and appends the adjustment to the snapshot when it decodes.
void ApplyAdjustment(store::Contract& c, const PriceAdjustment& adj);
// Whether the snapshot holds an "early_payment" adjustment.
bool HasEarlyPayment(const store::Contract& c);
// Calculator refusals become ("policy.payment", "invalid"); anything else is returned unchanged.
Error PlanErr(const Error& err);

}  // namespace vorlo::contract
