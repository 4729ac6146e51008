// The storage step: a monthly storage item with its two-year price list, the owners' smaller
// boats put ashore on the shed's and the yard's areas for the coming months (the storage
// service's optimiser places them), and one draft spring launch scenario per shed area.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_occupancy.h"
#include "domain/catalog/service.h"
#include "domain/occupancy/errors.h"
#include "domain/pricelist/service.h"
#include "domain/storage/errors.h"
#include "domain/storage/service.h"
#include "store/allocations.h"
#include "store/catalog.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/storage.h"

namespace vorlo::demo {
namespace {

// The item is both looked up and created under this code, so changing it would make a later run
// miss the item an earlier one left.
constexpr std::string_view kStorageItem = "RIM-MESE";

// Gives the most contracts the step makes on one area. Kinds other than shed and yard get 0, so
// the placing loop passes them over.
int StorageQuota(std::string_view map_kind) {
  if (map_kind == "shed") return 10;
  if (map_kind == "yard") return 8;
  return 0;
}

}  // namespace

pricelist::SaveRequest seedStorageListDoc(int year, const std::string& item_id) {
  pricelist::SaveRequest doc = seedTwoYearList(
      "RIM", year, pricelist::I18nText{fmt::format("Rimessaggio {}", year), std::nullopt}, "euro");
  doc.contract_types = {"storage"};
  // Ties storage contracts to the same item the rule below prices, so both must carry the same
  // identifier.
  doc.settings.primary_items = {{"storage", item_id}};
  pricelist::DocRule r;
  r.key = "rim-scoperto";
  r.rule.stage = "base";
  r.rule.name = "Piazzale";
  r.rule.item_id = item_id;
  r.rule.basis = "flat";
  r.rule.unit = "month";
  // Cents: 18000 is 180.00 for each month, whatever the boat's size, as the basis is flat.
  r.rule.amount_cents = money::Cents(18000);
  r.rule.scope.contract_types = {"storage"};
  doc.rules.push_back(std::move(r));
  return doc;
}

void seedStorageList(const Context& ctx, app::App& a, const auth::Principal& p, std::string_view m,
                     calendar::Date today) {
  catalog::Service& cat = *a.components().catalog;
  std::vector<catalog::RevenueClass> classes = cat.ListRevenueClasses(ctx, p, m, true);
  // The item needs a revenue class, so without one neither item nor list is made. The first class
  // stands in when none has the code "storage".
  if (classes.empty()) return;
  std::string class_id = classes.front().id;
  for (const catalog::RevenueClass& c : classes) {
    if (c.code == "storage") class_id = c.id;
  }
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  // A run stopped inside this step left the item: it is used again, not made twice.
  const std::string item_id = seedItemByCode(ctx, a, scope, kStorageItem, "storage item", [&] {
    return cat
        .CreateItem(ctx, p, m,
                    catalog::ItemInput{.code = std::string(kStorageItem),
                                       .name = {"Rimessaggio (mese)", "Dry storage (month)"},
                                       .item_type = "berth_fee",
                                       .unit = "month",
                                       .vat_rate_bp = 2200,
                                       .price_includes_vat = true,
                                       .revenue_class_id = class_id})
        .id;
  });
  pricelist::SaveRequest doc = seedStorageListDoc(today.Year(), item_id);
  seedActiveList(ctx, a, p, m, doc, doc.contract_types, "storage list");
}

void seedStorage(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.storage) return;
  // A single storage contract in that scope skips the whole step, price list and scenarios
  // included, so a repeated run adds nothing.
  if (store::CountStorageContracts(ctx, a.db(), seedDoneScope(r)) > 0) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  std::vector<store::StorageArea> areas = store::StorageAreas(ctx, a.db(), scope, "");
  if (areas.empty()) return;
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  // Every date below counts from this day in the marina's own zone; late in the evening UTC it can
  // already be tomorrow there.
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());
  // Comes before the contracts, which are priced from this list.
  seedStorageList(ctx, a, p, r.marina_id, today);

  seedOcc occ;
  occ.a = &a;
  occ.ctx = ctx;
  std::vector<store::Vessel> vessels = store::AllVessels(ctx, a.db(), scope);
  std::map<std::string, std::string> owners = occ.owners(scope, vessels);
  std::set<std::string> afloat;
  for (const store::Allocation& al : store::ListAllocations(
           ctx, a.db(), scope,
           store::AllocationFilter{.status = "active", .from = today, .to = today.AddDays(180)})) {
    // Allocations can lack a vessel; those keep no boat out of the candidates.
    if (!al.vessel_id.empty()) afloat.insert(al.vessel_id);
  }
  // These point into `vessels`, which must stay unchanged until the last contract is made.
  std::vector<const store::Vessel*> candidates;
  for (const store::Vessel& v : vessels) {
    // Requiring an owner here is what lets `owners.at` below find each candidate without throwing.
    if (afloat.count(v.id) > 0 || owners.count(v.id) == 0) continue;
    // Keeps lengths of 5 to 14 m and beams up to 4.5 m. A boat of 1180 by 590 cm is out by its
    // beam, and so is one with beam 0.
    if (v.loa_cm < 500 || v.loa_cm > 1400 || v.beam_cm < 1 || v.beam_cm > 450) continue;
    candidates.push_back(&v);
  }
  // The vessels come by identifier, so boats equal in length and beam keep that order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const store::Vessel* x, const store::Vessel* y) {
                     return std::pair(x->loa_cm, x->beam_cm) < std::pair(y->loa_cm, y->beam_cm);
                   });

  // Runs on across the areas and never goes back, so each boat is tried at most once, smallest
  // first.
  size_t j = 0;
  for (const store::StorageArea& area : areas) {
    const int quota = StorageQuota(area.map_kind);
    int k = 0;
    while (k < quota && j < candidates.size()) {
      const store::Vessel& v = *candidates[j];
      storage::ContractInput in;
      in.term = "period";
      in.customer_id = owners.at(v.id);
      in.vessel_id = v.id;
      in.starts_on = today;
      in.ends_on = today.AddDays(200);
      in.area_id = area.area.id;
      in.details.support = "cradle";
      // Launches are spaced four days apart within an area: k = 0 gives day 120, and k = 9, the
      // last in a full shed, day 156, before the contract's end on day 200.
      in.details.launch_on = today.AddDays(120 + 4 * k);
      in.activate = true;
      try {
        c.storage->CreateContract(ctx, p, r.marina_id, in);
        ++r.contracts;
        ++k;
        ++j;
      } catch (const Error& e) {
        // A full area ends its own loop. The refused boat is dropped as well, so the next area
        // starts with the one after it.
        if (errors::Is(e, storage::kErrNoSpace)) {
          ++j;
          break;
        }
        // Only this boat is passed over: k stays as it was, so the next one takes the same launch
        // day and the quota still counts contracts made.
        if (errors::Is(e, occupancy::kErrFitBlocked)) {
          ++j;
          continue;
        }
        throw errors::Wrap("storage contract", e);
      }
    }
  }

  // A second pass, so the scenarios come after all the contracts. Their window, today to day 199,
  // covers every launch day set above.
  for (const store::StorageArea& area : areas) {
    if (area.map_kind != "shed") continue;
    try {
      c.storage->CreateScenario(ctx, p, r.marina_id,
                                storage::ScenarioInput{.area_id = area.area.id,
                                                       .name = "Varo di primavera",
                                                       .from = today,
                                                       .to = today.AddDays(199)});
    } catch (const Error& e) {
      // A shed refused as a target goes without a scenario; other errors stop the step.
      if (!errors::Is(e, storage::kErrTargetInvalid)) throw errors::Wrap("storage scenario", e);
    }
  }
}

}  // namespace vorlo::demo
