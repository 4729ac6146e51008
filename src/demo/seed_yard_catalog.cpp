// The yard catalogue step: the work types, yard items with their own price list,
// qualifications, quantity formulas, formula variables and the full antifouling package, then
// ten quotes for the demo's yard boats (boats ashore first, then large boats afloat): two
// sent, one declined, seven drafts.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_occupancy.h"
#include "demo/seed_yard.h"
#include "domain/catalog/service.h"
#include "domain/yardquote/catalog.h"
#include "domain/yardquote/quotes.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/variables.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/storage.h"
#include "store/yard_catalog.h"

namespace vorlo::demo {
namespace {

// One row feeds two places: the texts, type, unit and revenue class go into the catalogue item,
// while `cents` goes only into the item's rule in the yard price list.
struct YardItemRow {
  std::string_view code, type, unit, revenue_class, it, en;
  int64_t cents;
};
// The codes are the link to the rest of the step: qualifications, item settings, package lines and
// the extra quote selection look their item up by code, so a code changed here must change there
// too.
constexpr YardItemRow kYardItems[] = {
    {"SRV-ALAG", "service", "m", "services", "Alaggio", "Haul-out", 1800},
    {"SRV-LAV", "service", "m2", "services", "Lavaggio carena", "Hull wash", 400},
    {"LAB-HAND", "labour", "hour", "yard_labour", "Ora operaio", "Yard hand hour", 3800},
    {"LAB-PAINT", "labour", "hour", "yard_labour", "Ora verniciatore", "Painter hour", 4500},
    {"MAT-AVEG", "material", "piece", "yard_materials", "Antivegetativa 2,5 l",
     "Antifouling 2.5 l tin", 9500},
    {"SRV-VARO", "service", "m", "services", "Varo", "Launch", 1800},
    {"LAB-LIFT", "labour", "hour", "yard_labour", "Ora gruista", "Lift operator hour", 5000},
};

// Start and delivery are days counted from today; a negative start lies in the past.
struct QuotePlanRow {
  int start, delivery;
  std::string_view then;  // "", "send" or "decline"
};
// Row j belongs to the j-th yard boat. The yard orders step takes the first five drafts by number
// and plans them with its own table, kOrderPlan, whose days repeat those of the first five rows
// here; change the two together.
constexpr QuotePlanRow kQuotePlan[] = {
    {-6, 5, ""},      {-3, 8, ""},      {-8, 6, ""},  {1, 10, ""},  {3, 14, ""},
    {12, 20, "send"}, {15, 24, "send"}, {20, 30, ""}, {25, 35, ""}, {30, 40, "decline"},
};

}  // namespace

// Adds one flat base rule per yard item to the two-year list frame. The items must exist already,
// because each rule finds its item id by code in `items`. The rule key is built from the code, as
// in yard-SRV-LAV, which keeps the keys distinct.
pricelist::SaveRequest seedYardListDoc(int year, const std::map<std::string, std::string>& items) {
  pricelist::SaveRequest doc = seedTwoYearList(
      "CANT", year,
      pricelist::I18nText{fmt::format("Cantiere {}", year), fmt::format("Yard {}", year)}, "none");
  for (const YardItemRow& row : kYardItems) {
    pricelist::DocRule r;
    r.key = fmt::format("yard-{}", row.code);
    r.rule.stage = "base";
    r.rule.name = std::string(row.code);
    r.rule.item_id = seedIDOf(items, row.code);
    r.rule.basis = "flat";
    r.rule.unit = "stay";
    r.rule.amount_cents = money::Cents(row.cents);
    doc.rules.push_back(std::move(r));
  }
  return doc;
}

// Collects candidates in order of preference, looks up all their owners in one call and only then
// counts to `n`, so a boat without an owner never uses up a place. Fewer than `n` come back when
// the candidates run out.
std::vector<seedYardBoat> seedYardBoats(const Context& ctx, app::App& a,
                                        const store::MarinaScope& scope, size_t n,
                                        calendar::Date today) {
  std::vector<seedYardBoat> out;
  if (n == 0) return out;
  std::set<std::string> land_areas;
  for (const store::StorageArea& s : store::StorageAreas(ctx, a.db(), scope, "")) {
    if (s.map_kind == "yard" || s.map_kind == "shed") land_areas.insert(s.area.id);
  }
  std::vector<store::Allocation> ashore;
  // The filter starts and ends on today, which leaves the allocations that cover today. The rows
  // belong to this loop's own result, so they can be moved out.
  for (store::Allocation& al : store::ListAllocations(
           ctx, a.db(), scope,
           store::AllocationFilter{
               .resource_type = "dynamic_area", .status = "active", .from = today, .to = today})) {
    if (al.kind == "contract" && !al.vessel_id.empty() && land_areas.count(al.resource_id) > 0) {
      ashore.push_back(std::move(al));
    }
  }
  // The id breaks ties between equal first nights, so the same data gives the same boats on each
  // call; the catalogue and the orders steps both rely on that.
  std::sort(ashore.begin(), ashore.end(),
            [](const store::Allocation& x, const store::Allocation& y) {
              return std::tie(x.first_night, x.id) < std::tie(y.first_night, y.id);
            });
  std::vector<store::Vessel> large;
  for (store::Vessel& v : store::AllVessels(ctx, a.db(), scope)) {
    // Zero stands for an unknown measure here, so such vessels drop out: the hull area formula of
    // this step needs beam and draft. The boats ashore are not held to this test.
    if (v.draft_cm > 0 && v.beam_cm > 0 && v.loa_cm >= 800) large.push_back(std::move(v));
  }
  // A stable sort, so vessels of the same name keep the order in which they were read.
  std::stable_sort(large.begin(), large.end(),
                   [](const store::Vessel& x, const store::Vessel& y) { return x.name < y.name; });
  if (large.size() > 200) large.resize(200);

  std::vector<seedYardBoat> candidates;
  // Shared by both loops. Since the boats ashore go in first, a large boat that is also ashore
  // keeps its allocation id, and a vessel with two allocations keeps the one with the earlier
  // first night.
  std::set<std::string> seen;
  for (const store::Allocation& al : ashore) {
    if (seen.insert(al.vessel_id).second) candidates.push_back({al.vessel_id, "", al.id});
  }
  for (const store::Vessel& v : large) {
    if (seen.insert(v.id).second) candidates.push_back({v.id, "", ""});
  }
  std::vector<std::string> ids;
  for (const seedYardBoat& b : candidates) ids.push_back(b.vessel_id);
  seedOcc occ;
  occ.a = &a;
  occ.ctx = ctx;
  std::map<std::string, std::string> owners = occ.ownersOf(scope, ids);
  for (seedYardBoat& b : candidates) {
    if (out.size() >= n) break;
    auto it = owners.find(b.vessel_id);
    // A vessel missing from the map has no owning customer and could not be quoted, so the next
    // candidate takes its place.
    if (it == owners.end()) continue;
    b.customer_id = it->second;
    out.push_back(std::move(b));
  }
  return out;
}

// Each part uses ids from the parts before it: items need revenue classes, the price list,
// qualifications and settings need items, the package needs items, a work type and the variables,
// and the quotes need the package. Keep that order.
void seedYardCatalog(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.yard_quotes) return;
  yardquote::Service& yard = *c.yard_quotes;
  const std::string& m = r.marina_id;
  // Work types are the first thing the step creates, so finding one means the step has run, and
  // all of it is skipped.
  if (!store::ListWorkTypes(ctx, a.db(), seedDoneScope(r), std::nullopt).empty()) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());

  struct WorkTypeRow {
    std::string_view code, it, en;
  };
  constexpr WorkTypeRow kWorkTypes[] = {{"ANTIFOULING", "Antivegetativa", "Antifouling"},
                                        {"HULL", "Carena", "Hull"},
                                        {"MECH", "Meccanica", "Mechanics"}};
  std::map<std::string, std::string> work_types;
  for (size_t i = 0; i < std::size(kWorkTypes); ++i) {
    const WorkTypeRow& row = kWorkTypes[i];
    // Kept by code because the package below asks for the id of ANTIFOULING.
    work_types[std::string(row.code)] = seedWrapped(fmt::format("work type {}", row.code), [&] {
      return yard
          .CreateWorkType(
              ctx, p, m,
              yardquote::WorkTypeInput{.code = std::string(row.code),
                                       .name = {std::string(row.it), std::string(row.en)},
                                       .sort_order = static_cast<int64_t>(i)})
          .id;
    });
  }

  std::map<std::string, std::string> classes;
  for (const catalog::RevenueClass& rc : c.catalog->ListRevenueClasses(ctx, p, m, true)) {
    classes[rc.code] = rc.id;
  }
  std::map<std::string, std::string> items;
  for (const YardItemRow& row : kYardItems) {
    // Set through the pointer passed below, so that the result counts only the items created by
    // this run and not those found by their code.
    bool created = false;
    items[std::string(row.code)] = seedItemByCode(
        ctx, a, scope, row.code, fmt::format("item {}", row.code),
        [&] {
          return c.catalog
              ->CreateItem(
                  ctx, p, m,
                  catalog::ItemInput{.code = std::string(row.code),
                                     .name = {std::string(row.it), std::string(row.en)},
                                     .item_type = std::string(row.type),
                                     .unit = std::string(row.unit),
                                     .vat_rate_bp = 2200,
                                     .price_includes_vat = false,
                                     .revenue_class_id = seedIDOf(classes, row.revenue_class)})
              .id;
        },
        &created);
    if (created) ++r.items;
  }
  pricelist::SaveRequest doc = seedYardListDoc(today.Year(), items);
  // The list and its rules are counted only when the call reports true.
  if (seedActiveList(ctx, a, p, m, doc, {"charter"}, "yard list")) {
    ++r.price_lists;
    r.price_rules += static_cast<int64_t>(doc.rules.size());
  }

  struct QualificationRow {
    std::string_view code, it, en, item;
    int64_t cost;
    bool lift;
  };
  constexpr QualificationRow kQualifications[] = {
      {"hand", "Operaio", "Yard hand", "LAB-HAND", 2200, false},
      {"painter", "Verniciatore", "Painter", "LAB-PAINT", 2600, false},
      {"lift", "Gruista", "Lift operator", "LAB-LIFT", 2800, true}};
  for (const QualificationRow& row : kQualifications) {
    yardquote::QualificationInput in{.code = std::string(row.code),
                                     .name = {std::string(row.it), std::string(row.en)},
                                     .labour_item_id = seedIDOf(items, row.item),
                                     .default_cost_cents = row.cost};
    // Set only for the lift row; the other qualifications keep the input's default.
    if (row.lift) in.lift_operator = true;
    seedWrapped(fmt::format("qualification {}", row.code),
                [&] { return yard.CreateQualification(ctx, p, m, in); });
  }

  // The quantity is a formula over the boat's measures, for an item quoted on its own: a hull wash
  // for a boat of 10 by 3.3 m gives 33. Labour items have no row, their cost being set on the
  // qualification.
  struct SettingsRow {
    std::string_view item;
    int64_t cost;
    std::string_view category, qty;
  };
  constexpr SettingsRow kSettings[] = {{"SRV-ALAG", 0, "Movimentazione", "loa"},
                                       {"SRV-LAV", 100, "Carena", "round(loa * beam, 1)"},
                                       {"MAT-AVEG", 5800, "Vernici", "1"},
                                       {"SRV-VARO", 0, "Movimentazione", "loa"}};
  for (const SettingsRow& row : kSettings) {
    seedWrapped(fmt::format("item settings {}", row.item), [&] {
      return yard.PutItemSettings(
          ctx, p, m, seedIDOf(items, row.item), 0,
          yardquote::ItemSettingsInput{.cost_cents = row.cost,
                                       .qty_formula = std::string(row.qty),
                                       .category = std::string(row.category)});
    });
  }

  // Must exist before the package, whose formulas use the name. A boat 10 m long with a beam of
  // 3.4 and a draft of 1.6 gets 10 * 5 * 0.85 = 42.5 m2.
  seedWrapped("variable hull_area", [&] {
    return yard.CreateVariable(
        ctx, p, m,
        yardquote::VariableInput{.name = "hull_area",
                                 .source = "derived",
                                 .kind = "number",
                                 .unit = "m2",
                                 .expression = "loa * (beam + draft) * 0.85",
                                 .label = yardquote::I18nText{"Superficie carena", "Hull area"}});
  });
  // Asked for per job rather than read from the boat. The limits are in thousandths: one to four
  // coats, two unless the quote says otherwise.
  seedWrapped("variable layers", [&] {
    return yard.CreateVariable(
        ctx, p, m,
        yardquote::VariableInput{
            .name = "layers",
            .source = "job",
            .kind = "number",
            .unit = "pcs",
            .min_milli = 1000,
            .max_milli = 4000,
            .default_milli = 2000,
            .label = yardquote::I18nText{"Mani di antivegetativa", "Antifouling coats"}});
  });

  yardquote::PackageInput pkg;
  pkg.code = "ANTIVEG";
  pkg.name = {"Antivegetativa completa", "Full antifouling"};
  pkg.work_type_id = work_types["ANTIFOULING"];
  // Names the job variable that the painting and material lines use; it has to match the variable
  // created above.
  pkg.job_vars = {"layers"};
  // Builds one package line, finding the item by code. An empty price leaves the line without a
  // price formula, and nullopt leaves it without a task.
  auto line = [&](int64_t seq, std::string_view item, std::string qty, std::string price,
                  std::optional<yardquote::PackageTask> task) {
    yardquote::PackageLine l;
    l.seq = seq;
    l.item_id = seedIDOf(items, item);
    l.qty_formula = std::move(qty);
    l.price_formula = std::move(price);
    l.task = std::move(task);
    return l;
  };
  // With a hull area of 42.5 and two coats, sanding takes round(6.375, 1) = 6.4 hours and the
  // paint is ceil(85 / 25) = 4 tins, rounded up because a tin is sold whole. The haul-out formula
  // charges a catamaran half as much again, 27.00 instead of 18.00 per unit.
  pkg.lines = {
      line(1, "SRV-ALAG", "loa", "if(hull_type == \"catamaran\", list_price * 1.5, list_price)",
           std::nullopt),
      line(2, "SRV-LAV", "round(hull_area, 1)", "", std::nullopt),
      line(3, "LAB-HAND", "round(hull_area * 0.15, 1)", "",
           yardquote::PackageTask{.title_it = "Carteggiatura",
                                  .title_en = "Sanding",
                                  .checklist = {"Lavaggio", "Carteggiatura", "Primer"}}),
      line(4, "LAB-PAINT", "round(hull_area * layers * 0.05, 1)", "",
           yardquote::PackageTask{.title_it = "Antivegetativa",
                                  .title_en = "Antifouling",
                                  .checklist = {"Prima mano", "Seconda mano"}}),
      line(5, "MAT-AVEG", "ceil(hull_area * layers / 25)", "", std::nullopt),
      line(6, "SRV-VARO", "loa", "", std::nullopt),
  };
  std::string package_id =
      seedWrapped("package ANTIVEG", [&] { return yard.CreatePackage(ctx, p, m, pkg).row.id; });

  // Ten boats are asked for, one per row of kQuotePlan; with fewer boats the last rows are simply
  // not used.
  std::vector<seedYardBoat> boats = seedYardBoats(ctx, a, scope, 10, today);
  for (size_t j = 0; j < boats.size() && j < std::size(kQuotePlan); ++j) {
    const QuotePlanRow& plan = kQuotePlan[j];
    yardquote::QuoteInput in;
    in.customer_id = boats[j].customer_id;
    in.vessel_id = boats[j].vessel_id;
    in.selections.push_back({.package_id = package_id});
    // The third, sixth and ninth quotes get a separate hull wash besides the package, so the
    // quotes are not all alike.
    if (j % 3 == 2) in.selections.push_back({.item_id = seedIDOf(items, "SRV-LAV")});
    in.planned_start_on = today.AddDays(plan.start);
    in.planned_delivery_on = today.AddDays(plan.delivery);
    in.conditions = "Acconto del 30% all'accettazione, saldo alla consegna.";
    yardquote::QuoteView q = seedWrapped("yard quote", [&] { return yard.Create(ctx, p, m, in); });
    // Both actions pass the version that Create returned, so nothing may change the quote in
    // between. An empty `then` leaves the quote a draft, which is what the yard orders step looks
    // for.
    if (plan.then == "send") {
      seedWrapped("yard quote send",
                  [&] { return yard.Send(ctx, p, m, q.row.id, q.row.version, true, ""); });
    } else if (plan.then == "decline") {
      seedWrapped("yard quote decline", [&] {
        return yard.Decline(ctx, p, m, q.row.id, q.row.version, "Lavori rinviati");
      });
    }
  }
}

}  // namespace vorlo::demo
