// The office's review of consumptions before charging: listing, exclusion and assignment of
// unassigned nights to a contract.
#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/utility/service.h"
#include "store/db/errors.h"

namespace vorlo::utility {
namespace {

// Taking the list as an array reference lets N be deduced, so a list can grow without a change
// here. The comparison is exact and case-sensitive.
template <size_t N>
bool InList(std::string_view v, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// The accepted kinds are the keys of kKindUnits, so a kind added to that table also becomes a
// valid filter value.
bool IsMeterKind(std::string_view k) {
  return std::any_of(std::begin(kKindUnits), std::end(kKindUnits),
                     [&](const auto& e) { return e.first == k; });
}

}  // namespace

std::pair<std::vector<ConsumptionView>, std::string> Service::ListConsumptions(
    const Context& ctx, const Principal& p, std::string_view marina,
    const ConsumptionFilter& f) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kChargesManage});
  // Both fields are checked before anything is thrown, so a request with a bad status and a bad
  // kind gets both errors at once. An empty field means no filter and is not an error.
  auth::ValidationError v;
  if (!f.status.empty() && !InList(f.status, kConsumptionStatuses)) v.Add("status", "invalid");
  if (!f.kind.empty() && !IsMeterKind(f.kind)) v.Add("kind", "invalid");
  v.ThrowIfAny();
  store::UtilityConsumptionFilter sf;
  sf.status = f.status;
  sf.contract_id = f.contract_id;
  sf.meter_id = f.meter_id;
  sf.kind = f.kind;
  sf.from = f.from;
  sf.to = f.to;
  sf.cursor = f.cursor;
  store::Page<store::UtilityConsumption> page =
      store::ListUtilityConsumptions(ctx, *d_.db, scope, sf, f.limit);
  // Only the items are moved out of the page, so next_cursor is still intact for the second half
  // of the pair.
  return {ConsumptionViews(ctx, *d_.db, scope, std::move(page.items)), page.next_cursor};
}

// The reason is checked inside the change callback, after the version and frozen tests of
// UpdateConsumption, so a stale version is reported before a bad reason. Pending, anomaly and
// unassigned rows can all be excluded, and the row keeps its contract and customer.
ConsumptionView Service::ExcludeConsumption(const Context& ctx, const Principal& p,
                                            std::string_view marina, std::string_view id,
                                            int64_t version, std::string_view reason) const {
  return UpdateConsumption(
      ctx, p, marina, id, version, "utility_consumption.exclude",
      [&](const Context&, store::Runner&, const store::MarinaScope&,
          store::UtilityConsumption& row) {
        const std::string why(TrimSpace(reason));
        // Trimming comes first, so a reason of blanks counts as empty. The limit is in runes, not
        // bytes: 500 accented letters pass, 501 do not.
        if (why.empty() || CountRunes(why) > 500) {
          auth::ValidationError v;
          v.Add("reason", "invalid");
          v.ThrowIfAny();
        }
        row.status = "excluded";
        row.exclude_reason = why;
      });
}

ConsumptionView Service::AssignConsumption(const Context& ctx, const Principal& p,
                                           std::string_view marina, std::string_view id,
                                           int64_t version, std::string_view contract_id) const {
  return UpdateConsumption(
      ctx, p, marina, id, version, "utility_consumption.assign",
      [&](const Context& c, store::Runner& tx, const store::MarinaScope& scope,
          store::UtilityConsumption& row) {
        // A row that already has its contract cannot be moved to another one this way, because
        // pending and anomaly rows are refused too.
        if (row.status != "unassigned") throw Error(kErrInvalidTransition);
        store::Contract contract;
        try {
          contract = store::GetContract(c, tx, scope, contract_id);
        } catch (const Error&) {
          // Left alone, a store not-found for the contract would be turned by VersionErr into the
          // same error as a missing consumption. Replacing it here tells the caller that the
          // contract id is what was wrong.
          throw Error(kErrElementInvalid);
        }
        if (contract.status == "cancelled" || contract.status == "draft") {
          throw Error(kErrElementInvalid);
        }
        row.contract_id = contract.id;
        // The billing customer takes precedence: with customer A and billing customer B the row
        // goes to B, and with no billing customer it goes to A.
        row.customer_id = contract.billing_customer_id.empty() ? contract.customer_id
                                                               : contract.billing_customer_id;
        row.status = "pending";
      });
}

// Shared frame of exclusion and assignment. The callback gets a row that is locked, current and
// not frozen, edits it in memory and throws to refuse; storing, the audit entry and the event
// follow here.
ConsumptionView Service::UpdateConsumption(
    const Context& ctx, const Principal& p, std::string_view marina, std::string_view id,
    int64_t version, std::string_view action,
    const std::function<void(const Context&, store::Runner&, const store::MarinaScope&,
                             store::UtilityConsumption&)>& change) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kChargesManage});
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    try {
      // The lock is taken on the meter, and the meter's id is known only from the row, hence this
      // first read. Nothing else from it is used.
      const store::UtilityConsumption first = store::GetUtilityConsumption(c, tx, scope, id);
      store::LockUtilityMeter(c, tx, scope, first.meter_id);
      // Read again under the meter's lock: every test below sees the row as stored.
      store::UtilityConsumption row = store::GetUtilityConsumption(c, tx, scope, id);
      // The version is tested before the status, so a caller with an old copy of a row that has
      // since been charged gets the version mismatch, not the frozen error.
      if (row.version != version) throw Error(kErrVersionMismatch);
      if (row.status == "charged" || row.status == "excluded") {
        throw Error(kErrConsumptionFrozen);
      }
      change(c, tx, scope, row);
      store::UpdateUtilityConsumption(c, tx, scope, row, version, Now());
      Audit(c, tx, scope, p.Actor(), action, "utility_consumption", row.id,
            nlohmann::ordered_json{{"status", row.status}, {"contract_id", row.contract_id}}
                .dump());
      Changed(c, tx, scope, "consumption", row.id, row.meter_id, row.status);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
  });
  store::UtilityConsumption row;
  try {
    // Read afresh once the transaction is over, so the answer shows the stored row and not the
    // copy edited in the callback.
    row = store::GetUtilityConsumption(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  std::vector<store::UtilityConsumption> rows;
  rows.push_back(std::move(row));
  return std::move(ConsumptionViews(ctx, *d_.db, scope, std::move(rows)).front());
}

// Gives one view per row, in the order of the input. Each distinct meter is read once and the
// contracts in one batch: 100 rows on 3 meters cost 3 meter reads and at most one contract call.
std::vector<ConsumptionView> Service::ConsumptionViews(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    std::vector<store::UtilityConsumption> rows) const {
  std::map<std::string, store::UtilityMeter, std::less<>> meters;
  std::vector<std::string> contract_ids;
  for (const store::UtilityConsumption& c : rows) {
    if (!meters.contains(c.meter_id)) {
      meters.emplace(c.meter_id, store::GetUtilityMeter(ctx, r, scope, c.meter_id));
    }
    if (!c.contract_id.empty()) contract_ids.push_back(c.contract_id);
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes
  // a, b.
  std::sort(contract_ids.begin(), contract_ids.end());
  contract_ids.erase(std::unique(contract_ids.begin(), contract_ids.end()), contract_ids.end());
  std::map<std::string, store::Contract, std::less<>> contracts;
  if (!contract_ids.empty()) {
    for (store::Contract& c : store::ContractsByIDs(ctx, r, scope, contract_ids)) {
      // The id is copied out first because the contract holding it is moved in the next statement.
      std::string key = c.id;
      contracts.emplace(std::move(key), std::move(c));
    }
  }
  std::vector<ConsumptionView> out;
  out.reserve(rows.size());
  for (store::UtilityConsumption& c : rows) {
    ConsumptionView view;
    // The first loop stored the meter of every row, so at() finds it.
    const store::UtilityMeter& m = meters.at(c.meter_id);
    view.meter_code = m.code;
    view.kind = m.kind;
    if (auto it = contracts.find(c.contract_id); it != contracts.end()) view.contract = it->second;
    // The row is moved last, since its meter and contract ids are still read above.
    view.row = std::move(c);
    out.push_back(std::move(view));
  }
  return out;
}

}  // namespace vorlo::utility
