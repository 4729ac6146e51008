// Collectibles and the map payment lens.
#include "domain/payment/collectibles.h"

#include <map>
#include <set>

#include "domain/contract/service.h"
#include "domain/payment/service.h"
#include "store/collections.h"
#include "store/contracts.h"
#include "store/installments.h"
#include "store/maps.h"
#include "store/vessels.h"

namespace vorlo::payment {
namespace {

// Ranks the states so that the worst due decides; "ok" and names not listed share rank 0 and never
// replace another state.
int LensRank(std::string_view state) {
  if (state == "due_soon") return 1;
  if (state == "overdue") return 2;
  if (state == "overdue_60") return 3;
  return 0;
}

}  // namespace

// A dispute overrides the dates altogether; otherwise the state is the worst one among the dues
// that still have something to pay, and "ok" when there are none.
std::string LensState(const std::vector<LensDue>& dues, bool disputed, calendar::Date today) {
  if (disputed) return "disputed";
  std::string state = "ok";
  for (const LensDue& d : dues) {
    if (d.Residual <= 0) continue;
    const int64_t days = d.DueOn.DaysUntil(today);
    // Days count from the due date to today, so a date still ahead is negative: -16 is "ok", -15
    // to 0 "due_soon", 1 to 60 "overdue", and 61 or more "overdue_60".
    const char* s = days >= 61 ? "overdue_60" : days >= 1 ? "overdue" : days >= -15 ? "due_soon"
                                                                                   : "ok";
    if (LensRank(s) > LensRank(state)) state = s;
  }
  return state;
}

// Takes one page of charges, then loads their contracts, vessels and customer names in one batch
// each, and joins them in memory. The items keep the order of the page.
CollectiblePage Service::Collectibles(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id,
                                      std::optional<calendar::Date> date,
                                      std::string_view cursor, int64_t limit) const {
  auto [scope, granted] = p.AuthorizeAny(
      ctx, *d_.db, marina_id,
      {auth::Permission::kPaymentsCollect, auth::Permission::kPaymentsCollectCash});
  // Without a date the marina's own today is used.
  const calendar::Date night = date ? *date : TodayTx(ctx, *d_.db, scope);
  store::Page<store::Charge> page =
      store::CollectibleCharges(ctx, *d_.db, scope, limit, night, cursor);
  std::vector<std::string> contract_ids, customer_ids;
  for (const store::Charge& c : page.items) {
    if (!c.contract_id.empty()) contract_ids.push_back(c.contract_id);
    if (!c.customer_id.empty()) customer_ids.push_back(c.customer_id);
  }
  std::map<std::string, store::Contract> contracts;
  if (!contract_ids.empty()) {
    for (auto& c : store::ContractsByIDs(ctx, *d_.db, scope, contract_ids)) {
      contracts.emplace(c.id, std::move(c));
    }
  }
  // The charge's own vessel comes first, then that of its contract. This needs the contracts map
  // filled, so vessels can only be gathered after it.
  auto vessel_of = [&](const store::Charge& c) {
    if (!c.vessel_id.empty()) return c.vessel_id;
    auto it = contracts.find(c.contract_id);
    return it == contracts.end() ? std::string() : it->second.vessel_id;
  };
  std::vector<std::string> vessel_ids;
  for (const store::Charge& c : page.items) {
    if (std::string v = vessel_of(c); !v.empty()) vessel_ids.push_back(v);
  }
  std::map<std::string, std::string> vessel_names;
  if (!vessel_ids.empty()) {
    for (const auto& v : store::VesselsByIDs(ctx, *d_.db, scope, vessel_ids)) {
      vessel_names[v.id] = v.name;
    }
  }
  auto names = CustomerNames(ctx, *d_.db, scope, &p, customer_ids);
  CollectiblePage out;
  // No charge of the page is dropped below, so the store's cursor also fits the returned page.
  out.NextCursor = page.next_cursor;
  for (const store::Charge& c : page.items) {
    Collectible x;
    x.ChargeID = c.id;
    x.Number = c.number;
    x.ContractID = c.contract_id;
    // A charge without a contract, or whose contract was not loaded, keeps an empty code; names
    // not found below stay empty in the same way.
    if (auto k = contracts.find(c.contract_id); k != contracts.end() && !k->second.kind.empty()) {
      x.ContractCode =
          contract::ContractCode(k->second.kind, k->second.year, k->second.number);
    }
    x.VesselID = vessel_of(c);
    if (auto v = vessel_names.find(x.VesselID); v != vessel_names.end()) x.VesselName = v->second;
    x.CustomerID = c.customer_id;
    if (auto n = names.find(c.customer_id); n != names.end()) x.CustomerName = n->second;
    x.Description = c.description;
    x.DueOn = c.due_on;
    x.Residual = c.ResidualCents();
    x.FiscalMode = c.fiscal_mode;
    out.Items.push_back(std::move(x));
  }
  return out;
}

// Builds the dues of each contract and the sets of disputes first, then gives each allocation on
// the map its state from them.
payment::MapPaymentStatus Service::MapPaymentStatus(const Context& ctx,
                                                    const auth::Principal& p,
                                                    std::string_view marina_id,
                                                    std::string_view map_id,
                                                    calendar::Date date) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  // The map itself is not used; only whether the lookup goes through matters.
  store::GetMap(ctx, *d_.db, scope, map_id);
  const calendar::Date today = TodayTx(ctx, *d_.db, scope);
  payment::MapPaymentStatus out;
  // The date only picks the allocations. Dues and exclusions are still judged by today, so a map
  // seen for next month shows that month's occupants with their state as of now.
  out.Date = date.IsZero() ? today : date;
  std::vector<store::LensAllocation> allocs =
      store::LensAllocations(ctx, *d_.db, scope, map_id, out.Date);
  std::vector<std::string> contract_ids;
  for (const auto& a : allocs) {
    if (!a.contract_id.empty()) contract_ids.push_back(a.contract_id);
  }
  std::map<std::string, std::vector<LensDue>> dues;
  if (!contract_ids.empty()) {
    for (const store::Charge& c :
         store::OpenPositiveCharges(ctx, *d_.db, scope, "", contract_ids)) {
      dues[c.contract_id].push_back({c.id, c.due_on, c.ResidualCents()});
    }
    for (const store::Installment& i :
         store::IssuedInstallmentsWithoutCharge(ctx, *d_.db, scope, contract_ids)) {
      // An instalment without a charge counts in full and has an empty charge id, so only a
      // dispute of the customer can mark it.
      dues[i.contract_id].push_back({"", i.due_on, i.amount_cents});
    }
  }
  std::set<std::string> disputed_customers, disputed_charges;
  for (const auto& e : store::ActiveExclusions(ctx, *d_.db, scope, today)) {
    // Other kinds of exclusion have no effect on the lens.
    if (e.kind != "disputed") continue;
    if (!e.customer_id.empty()) disputed_customers.insert(e.customer_id);
    if (!e.charge_id.empty()) disputed_charges.insert(e.charge_id);
  }
  // Without this permission the state is still returned but the residual is left unset.
  const bool amounts =
      auth::Can(&p, scope.OrgID(), scope.ID(), auth::Permission::kChargesManage);
  static const std::vector<LensDue> kNone;
  for (const store::LensAllocation& a : allocs) {
    auto it = dues.find(a.contract_id);
    // Both branches are lasting objects, so the reference copies nothing and stays valid. An
    // allocation without dues gets the empty list and reads "ok" unless its customer is in
    // dispute.
    const std::vector<LensDue>& mine = it == dues.end() ? kNone : it->second;
    bool disputed = !a.customer_id.empty() && disputed_customers.count(a.customer_id) != 0;
    int64_t residual = 0;
    for (const LensDue& d : mine) {
      // One disputed charge marks the whole allocation, whatever its other dues look like.
      if (!d.ChargeID.empty() && disputed_charges.count(d.ChargeID) != 0) disputed = true;
      residual = AddChecked(residual, d.Residual);
    }
    LensResource r;
    r.ResourceType = a.resource_type;
    r.ResourceID = a.resource_id;
    r.ContractID = a.contract_id;
    r.State = LensState(mine, disputed, today);
    r.Suspended = a.contract_status == "suspended";
    // The sum is that of the whole contract: two resources allocated to a contract owing 5000 each
    // show 5000, so these figures must not be added up across resources.
    if (amounts) r.Residual = residual;
    out.Resources.push_back(std::move(r));
  }
  return out;
}

}  // namespace vorlo::payment
