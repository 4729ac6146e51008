// Transfers of a berth right to new holders, and the base price rules of an item from which
// the takeover fee is priced. Every function filters by the scope's marina first and runs
// inside the caller's transaction.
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
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "right_transfers". The two JSON columns are NOT NULL: give them a document ("[]").
struct RightTransfer {
  std::string id;
  std::string marina_id;
  std::string right_id;
  calendar::Date effective_on;
  JSON to_holders;  // [{customer_id, share_millis}]
  std::optional<int64_t> declared_price_cents;
  std::string takeover_item_id;  // empty is NULL
  int64_t takeover_fee_cents = 0;
  std::string requirement_policy;  // "block", "warn"
  JSON requirement_issues;         // [{code, customer_id, holder_installment_ids, amount_cents}]
  std::string fees_policy;         // "reassign", "prorata"
  std::string status;  // "draft", "awaiting_signature", "completed", "cancelled"
  std::string new_right_id;          // empty is NULL
  std::string document_id;           // empty is NULL
  std::string signature_request_id;  // empty is NULL
  Time completed_at{};               // zero is NULL
  Time cancelled_at{};               // zero is NULL
  std::string created_by_user_id;    // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RightTransfer&) const = default;
};

struct TransferFilter {
  std::string right_id;
  std::string status;
};

void InsertRightTransfer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RightTransfer& t);
// kErrNotFound for a malformed id (no statement) or none in the marina.
RightTransfer GetRightTransfer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
// Writes status, requirement_issues, new_right_id, document_id, signature_request_id,
// completed_at, cancelled_at and updated_at at version `expected`.
void UpdateRightTransfer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RightTransfer& t, int64_t expected);
Page<RightTransfer> ListRightTransfers(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, const TransferFilter& filter,
                                       int64_t limit, std::string_view cursor);
// For each given right created by a completed transfer: new right id → transfer id.
std::map<std::string, std::string> CompletedTransfersOfRights(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& right_ids);
// The bodies of the item's active base rules in active lists valid on `day`, the most recent
// list first, then by rule seq. kErrNotFound for a malformed item id.
std::vector<JSON> ItemBaseRuleBodies(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view item_id,
                                     calendar::Date day);

}  // namespace vorlo::store
