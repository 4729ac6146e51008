// The pricing step: revenue classes, the berth categories with their names and order, eleven
// catalogue items, this year's price list saved and activated, and next year's renewed from it
// as a draft.
#include "demo/seed_pricing.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "app/app.h"
#include "app/components.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "store/catalog.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/price_lists.h"

namespace vorlo::demo {
namespace {

// One catalogue item as seedPricing passes it to CreateItem. `vat` is in basis points, so 2200 is
// 22% and 1000 is 10%. `incl` states whether the item's prices already contain VAT.
// `revenue_class` is a class code, not an id: it has to match a code in the `classes` map that
// seedPricing gathers.
struct PricingItemRow {
  std::string_view code, typ, unit;
  int64_t vat;
  std::string_view nature;
  bool incl;
  std::string_view revenue_class, it, en;
};
// The codes here are the keys by which seedListDoc finds its item ids, so a renamed code must
// change there as well. DEP-CAU is the one row with a zero rate, and the one that carries a VAT
// nature.
constexpr PricingItemRow kPricingItems[] = {
    {"ORM-ANN", "berth_fee", "year", 2200, "", false, "mooring_annual", "Ormeggio annuale",
     "Annual mooring"},
    {"ORM-STG", "berth_fee", "season", 2200, "", false, "mooring_seasonal", "Ormeggio stagionale",
     "Seasonal mooring"},
    {"ORM-MES", "berth_fee", "month", 2200, "", false, "mooring_annual", "Ormeggio mensile",
     "Monthly mooring"},
    {"TRN-NTT", "berth_fee", "night", 2200, "", true, "transit", "Transiti per notte",
     "Transit per night"},
    {"SRV-UTF", "utility", "season", 2200, "", false, "utilities", "Utenze forfettarie",
     "Flat-rate utilities"},
    {"SRV-ALG", "service", "lump", 2200, "", false, "services", "Alaggio e varo",
     "Haul-out and launch"},
    {"SRV-AUTO", "service", "night", 2200, "", true, "services", "Posto auto", "Car park"},
    {"UTL-KWH", "utility", "kwh", 2200, "", true, "utilities", "Energia elettrica", "Electricity"},
    {"UTL-H2O", "utility", "m3", 1000, "", true, "utilities", "Acqua", "Water"},
    {"FEE-PRA", "fee", "lump", 2200, "", false, "fees", "Diritti di pratica", "Paperwork fee"},
    {"DEP-CAU", "deposit", "lump", 0, "N1", false, "fees", "Deposito cauzionale",
     "Security deposit"},
};

// A category's position in the table below becomes its sort order, so moving a row changes the
// order stored for the marina.
struct PricingCategoryRow {
  std::string_view code, it, en;
  bool land;  // applies to land resources; otherwise to berths (and areas unless a buoy)
  bool areas;
};
// The "L" codes are repeated in kBands, whose bands name them as their category, and "BOA" is
// named by the buoy transit rule. A code changed in one place has to change in the others.
constexpr PricingCategoryRow kPricingCategories[] = {
    {"L8", "Fino a 8 m", "Up to 8 m", false, true},
    {"L10", "Fino a 10 m", "Up to 10 m", false, true},
    {"L12", "Fino a 12 m", "Up to 12 m", false, true},
    {"L14", "Fino a 14 m", "Up to 14 m", false, true},
    {"L16", "Fino a 16 m", "Up to 16 m", false, true},
    {"L18", "Fino a 18 m", "Up to 18 m", false, true},
    {"L20", "Fino a 20 m", "Up to 20 m", false, true},
    {"L25", "Fino a 25 m", "Up to 25 m", false, true},
    {"BOA", "Boe", "Buoys", false, false},
    {"PARK", "Posti auto", "Parking spaces", true, false},
    {"BOX", "Box", "Storage boxes", true, false},
};

// Turns the two flags into the resource types stored with a new category. `land` is tested first,
// so `areas` has no effect on a land row: L8 gives berth and dynamic_area, BOA gives berth alone,
// PARK gives land_resource.
std::vector<std::string> AppliesTo(const PricingCategoryRow& row) {
  if (row.land) return {"land_resource"};
  if (row.areas) return {"berth", "dynamic_area"};
  return {"berth"};
}

// One length band with its prices, a column for each tariff. `max_cm` is the greatest length the
// band holds, inclusive, as seedLengthClass compares with <=.
struct BandRow {
  std::string_view code;
  int64_t max_cm, ann, stg, mes_bassa, mes_media, mes_alta;  // whole euros
};
// Rows must stay in ascending `max_cm`: seedLengthClass returns the first row that fits and falls
// back on the last one.
constexpr BandRow kBands[] = {
    {"L8", 800, 2900, 1900, 290, 380, 520},       {"L10", 1000, 3800, 2450, 380, 490, 680},
    {"L12", 1200, 4900, 3200, 490, 640, 880},     {"L14", 1400, 6200, 4050, 620, 810, 1120},
    {"L16", 1600, 7800, 5050, 780, 1010, 1400},   {"L18", 1800, 9600, 6250, 960, 1250, 1730},
    {"L20", 2000, 11800, 7650, 1180, 1530, 2120}, {"L25", 2500, 16500, 10700, 1650, 2150, 2970},
};

// Builds the amounts of one tariff, keyed by band code, from the column the member pointer
// selects. The table holds whole euros, hence the factor 100: L12 in column `ann` is 4900, stored
// as 490000 cents.
std::map<std::string, money::Cents> BandAmounts(int64_t BandRow::*column) {
  std::map<std::string, money::Cents> out;
  for (const BandRow& b : kBands) out[std::string(b.code)] = money::Cents(b.*column * 100);
  return out;
}

// Looks an item id up without adding to the map. An unknown code gives an empty string instead of
// an exception, which lets seedListDoc build a complete document from a partial map.
std::string ItemOf(const std::map<std::string, std::string>& items, std::string_view code) {
  auto it = items.find(std::string(code));
  return it == items.end() ? std::string() : it->second;
}

// Starts a rule of the "base" stage, which sets a price. The amount and the scope are left for the
// caller, since the field that holds the amount depends on the basis.
pricelist::DocRule BaseRule(std::string key, std::string name, std::string item_id,
                            std::string basis, std::string unit) {
  pricelist::DocRule r;
  r.key = std::move(key);
  r.rule.stage = "base";
  r.rule.name = std::move(name);
  r.rule.item_id = std::move(item_id);
  r.rule.basis = std::move(basis);
  r.rule.unit = std::move(unit);
  return r;
}

// Starts a rule that changes a price by a percentage, in basis points: 5000 is 50%. It targets
// item type "berth_fee", the type of the three ORM items and TRN-NTT, and names no item id.
pricelist::DocRule PercentRule(std::string stage, std::string key, std::string name,
                               bool stackable, int64_t percent_bp) {
  pricelist::DocRule r;
  r.key = std::move(key);
  r.rule.stage = std::move(stage);
  r.rule.name = std::move(name);
  r.rule.stackable = stackable;
  r.rule.target_item_types = {"berth_fee"};
  r.rule.effect.percent_bp = percent_bp;
  return r;
}

calendar::Date Day(int y, int m, int d) { return calendar::Date::FromCivil(y, m, d); }

}  // namespace

// Scans the bands upwards and takes the first whose limit is not exceeded. 1000 gives L10, 1001
// gives L12, and 2600 passes every limit and gives L25. Zero or a negative length gives L8.
std::string seedLengthClass(int64_t max_loa_cm) {
  for (const BandRow& b : kBands) {
    if (max_loa_cm <= b.max_cm) return std::string(b.code);
  }
  return std::string(std::end(kBands)[-1].code);
}

// Fills the document from the constant tables, the year and the item ids, without reading the
// clock or the database. The thirty rules are pushed as 2 yearly and seasonal, 3 monthly, 8
// transit, 1 buoy, 7 service, 6 modifier and 3 discount rules. The test checks them by index, so a
// rule added in the middle shifts the expectations after it.
pricelist::SaveRequest seedListDoc(int year, const std::map<std::string, std::string>& items) {
  const int y = year;
  pricelist::SaveRequest doc;
  doc.code = fmt::format("LST-{}", y);
  doc.name = pricelist::I18nText{fmt::format("Listino {}", y), fmt::format("Price list {}", y)};
  doc.valid_from = Day(y, 1, 1);
  doc.valid_to = Day(y, 12, 31);
  doc.contract_types = {"annual", "seasonal", "monthly", "transit"};

  pricing::ListSettings& s = doc.settings;
  s.dimension_source = "vessel";
  s.length_rounding = pricing::LengthRounding{.step_cm = 10, .mode = "up"};
  // The ratio is kept as two integers, so one third is exact.
  s.min_beam_ratio = pricing::Ratio{.num = 1, .den = 3};
  s.split = {{"*", "pro_rata_daily"}, {"transit", "best_combination"}};
  s.rounding = {{"*", "none"}, {"annual", "euro"}, {"seasonal", "euro"}};
  // Deposits are in basis points: 3000 is 30% and 10000 is the whole amount. Each contract type
  // the list accepts has its own entry.
  s.deposits = {{"annual", {.percent_bp = 3000}},
                {"seasonal", {.percent_bp = 5000}},
                {"monthly", {.percent_bp = 10000}},
                {"transit", {.percent_bp = 3000}}};
  // The window is set apart from the periods below: it opens together with the mid season on 1
  // April but closes on 30 September, while the mid season runs to 15 October.
  s.season_window = pricing::DateRange{Day(y, 4, 1), Day(y, 9, 30)};
  s.primary_items = {{"annual", ItemOf(items, "ORM-ANN")},
                     {"seasonal", ItemOf(items, "ORM-STG")},
                     {"monthly", ItemOf(items, "ORM-MES")},
                     {"transit", ItemOf(items, "TRN-NTT")}};
  s.publish_matrix = true;

  // Takes its strings and ranges by value and moves them into the period, so each row below can be
  // written with plain literals.
  auto period = [](std::string key, std::string code, std::string it, std::string en,
                   std::string kind, std::string color, std::vector<pricing::DateRange> ranges) {
    pricelist::Period p;
    p.key = std::move(key);
    p.code = std::move(code);
    p.name = pricelist::I18nText{std::move(it), std::move(en)};
    p.kind = std::move(kind);
    p.color = std::move(color);
    p.ranges = std::move(ranges);
    return p;
  };
  // The three "season" periods cover the year with no gap or overlap, each range starting the day
  // after another ends. The boat show is an "event" laid over six days of the mid season, 17 to 22
  // September. Rules refer to the upper-case code, not to the lower-case key. A changed boundary
  // has to move in both neighbouring periods, or days are left without a season.
  doc.periods = {
      period("bassa", "BASSA", "Bassa stagione", "Low season", "season", "chart-1",
             {{Day(y, 1, 1), Day(y, 3, 31)}, {Day(y, 10, 16), Day(y, 12, 31)}}),
      period("media", "MEDIA", "Media stagione", "Mid season", "season", "chart-2",
             {{Day(y, 4, 1), Day(y, 6, 15)}, {Day(y, 9, 1), Day(y, 10, 15)}}),
      period("alta", "ALTA", "Alta stagione", "High season", "season", "chart-3",
             {{Day(y, 6, 16), Day(y, 8, 31)}}),
      period("salone", "SALONE", "Salone nautico", "Boat show", "event", "chart-4",
             {{Day(y, 9, 17), Day(y, 9, 22)}}),
  };
  // The band code also serves as the category code, which ties each length band to the berth
  // category of the same name.
  for (const BandRow& b : kBands) {
    pricelist::Band band;
    band.key = fmt::format("band-{}", b.code);
    band.code = std::string(b.code);
    band.category = std::string(b.code);
    band.max_cm = b.max_cm;
    doc.bands.push_back(std::move(band));
  }

  std::vector<pricelist::DocRule>& rules = doc.rules;
  {
    pricelist::DocRule r = BaseRule("ann", "Annuale", ItemOf(items, "ORM-ANN"), "length_band", "year");
    r.rule.amounts = BandAmounts(&BandRow::ann);
    // The annual fee includes the flat-rate utilities. Quantities are in thousandths, so 1000 is
    // one unit.
    r.rule.includes = {pricing::Inclusion{.item_id = ItemOf(items, "SRV-UTF"), .qty = qty::Milli(1000)}};
    rules.push_back(std::move(r));
  }
  {
    pricelist::DocRule r =
        BaseRule("stg", "Stagionale", ItemOf(items, "ORM-STG"), "length_band", "season");
    r.rule.amounts = BandAmounts(&BandRow::stg);
    rules.push_back(std::move(r));
  }
  // A monthly tariff: the column of kBands holding its prices, and the period codes it applies to.
  struct MonthlyRow {
    std::string_view key, name;
    int64_t BandRow::*column;
    std::vector<std::string> periods;
  };
  // The boat show has no monthly column of its own and shares the high-season one, although its
  // dates fall in the mid season.
  const MonthlyRow monthly[] = {
      {"mes-bassa", "Mensile bassa", &BandRow::mes_bassa, {"BASSA"}},
      {"mes-media", "Mensile media", &BandRow::mes_media, {"MEDIA"}},
      {"mes-alta", "Mensile alta e salone", &BandRow::mes_alta, {"ALTA", "SALONE"}},
  };
  for (const MonthlyRow& m : monthly) {
    pricelist::DocRule r = BaseRule(std::string(m.key), std::string(m.name),
                                    ItemOf(items, "ORM-MES"), "length_band", "month");
    r.rule.amounts = BandAmounts(m.column);
    r.rule.scope.periods = m.periods;
    rules.push_back(std::move(r));
  }
  // Transit prices are per metre and already in cents, unlike the whole euros of kBands, so they
  // are not multiplied by 100.
  struct TransitRow {
    std::string_view period;
    int64_t night, week;
  };
  // In every row the week costs six nights, for example 6 × 300 = 1800. Keep that ratio when
  // changing a night price, unless the weekly saving is meant to change.
  constexpr TransitRow transit[] = {
      {"BASSA", 300, 1800}, {"MEDIA", 450, 2700}, {"ALTA", 750, 4500}, {"SALONE", 900, 5400}};
  for (const TransitRow& t : transit) {
    // Each period yields two rules, night before week, so BASSA gives trn-n-BASSA and then
    // trn-w-BASSA, on the same item but with different units.
    for (bool night : {true, false}) {
      pricelist::DocRule r = BaseRule(
          fmt::format("trn-{}-{}", night ? "n" : "w", t.period),
          fmt::format("Transiti {} {}", night ? "notte" : "settimana", t.period),
          ItemOf(items, "TRN-NTT"), "per_meter", night ? "night" : "week");
      r.rule.unit_cents = money::Cents(night ? t.night : t.week);
      r.rule.scope.periods = {std::string(t.period)};
      rules.push_back(std::move(r));
    }
  }
  {
    // Buoys have no length band, so this rule has a fixed price of 25.00 euros a night, keyed by
    // the category code. The per-metre night rules name the same item, and this one is set apart
    // by its category scope and an explicit priority.
    pricelist::DocRule r =
        BaseRule("trn-boa", "Transiti in boa", ItemOf(items, "TRN-NTT"), "per_berth", "night");
    r.rule.priority = 10;
    r.rule.amounts = {{"BOA", money::Cents(2500)}};
    r.rule.scope.categories = {"BOA"};
    rules.push_back(std::move(r));
  }
  struct ServiceRow {
    std::string_view code, basis, unit;
    int64_t cents;
  };
  // Amounts are in cents. Together with the rules above, these seven rows give each of the eleven
  // catalogue items at least one base rule. SRV-UTF is listed at zero, so it has a price of its
  // own besides being included in the annual fee.
  constexpr ServiceRow services[] = {
      {"SRV-ALG", "flat", "stay", 18000}, {"SRV-AUTO", "flat", "night", 800},
      {"UTL-KWH", "metered", "stay", 45}, {"UTL-H2O", "metered", "stay", 320},
      {"FEE-PRA", "flat", "stay", 2500},  {"DEP-CAU", "flat", "stay", 20000},
      {"SRV-UTF", "flat", "stay", 0},
  };
  for (const ServiceRow& sv : services) {
    pricelist::DocRule r =
        BaseRule(fmt::format("srv-{}", sv.code), fmt::format("Servizio {}", sv.code),
                 ItemOf(items, sv.code), std::string(sv.basis), std::string(sv.unit));
    // A metered price belongs to one unit of consumption and goes into `unit_cents`, so 45 is 0.45
    // euros per kWh. A flat price is a whole amount and goes into `amount_cents`. A row fills one
    // of the two fields.
    if (sv.basis == "metered") {
      r.rule.unit_cents = money::Cents(sv.cents);
    } else {
      r.rule.amount_cents = money::Cents(sv.cents);
    }
    rules.push_back(std::move(r));
  }
  {
    // In the modifier stage the sign gives the direction: 5000 adds half of the price for a
    // multihull, while -1000 takes a tenth off.
    pricelist::DocRule r = PercentRule("modifier", "multiscafo", "MULTISCAFO", false, 5000);
    r.rule.conditions.hull_types = {"catamaran", "trimaran"};
    rules.push_back(std::move(r));
    // Assigning a whole new rule replaces the moved-from `r`, so the conditions and scope of the
    // previous rule do not leak into this one. The same holds for each reassignment below.
    r = PercentRule("modifier", "sbalzo", "SBALZO", false, 2000);
    r.rule.scope.contract_types = {"transit", "monthly"};
    r.rule.conditions.overhang_min_cm = 50;
    rules.push_back(std::move(r));
    r = PercentRule("modifier", "lunga-sosta", "LUNGA-SOSTA", true, -1000);
    r.rule.scope.contract_types = {"transit"};
    r.rule.conditions.min_nights = 14;
    rules.push_back(std::move(r));
    r = PercentRule("modifier", "anticipo", "ANTICIPO", true, -500);
    r.rule.scope.contract_types = {"transit"};
    r.rule.conditions.lead_min_days = 60;
    rules.push_back(std::move(r));
    // The lead times of this rule and of the early-booking one cannot both hold: one needs at
    // least 60 days, the other at most 2. This one is further limited to the low season.
    r = PercentRule("modifier", "ultimo-minuto", "ULTIMO-MINUTO", false, -1000);
    r.rule.scope.contract_types = {"transit"};
    r.rule.scope.periods = {"BASSA"};
    r.rule.conditions.lead_max_days = 2;
    rules.push_back(std::move(r));
    r = PercentRule("modifier", "online", "ONLINE", true, -300);
    r.rule.scope.channels = {"online"};
    rules.push_back(std::move(r));
  }
  {
    // Discounts are written as positive percentages, unlike the reductions among the modifiers:
    // 1000 here is a discount of 10%. A minus sign copied from above would reverse the meaning.
    pricelist::DocRule r = PercentRule("discount", "soci", "SOCI", false, 1000);
    r.rule.discount_kind = "customer";
    r.rule.scope.customer_categories = {"member"};
    r.rule.scope.contract_types = {"annual", "seasonal"};
    rules.push_back(std::move(r));
    r = PercentRule("discount", "residenti", "RESIDENTI", false, 500);
    r.rule.discount_kind = "customer";
    r.rule.scope.customer_categories = {"resident"};
    r.rule.scope.contract_types = {"annual"};
    rules.push_back(std::move(r));
    r = PercentRule("discount", "benvenuto", "BENVENUTO", false, 1000);
    r.rule.discount_kind = "promo";
    // The promo code carries the list's year, so the 2027 list has BENVENUTO2027.
    r.rule.promo_code = fmt::format("BENVENUTO{}", y);
    r.rule.scope.contract_types = {"transit"};
    rules.push_back(std::move(r));
  }
  return doc;
}

namespace {

// Brings the marina's categories in line with the table: after the sync, a code that exists is
// renamed and reordered, and a code not found is created. It can run again after an interruption,
// because categories already created are then updated.
void seedCategories(const Context& ctx, app::App& a, const auth::Principal& p,
                    const std::string& m) {
  catalog::Service& cat = *a.components().catalog;
  try {
    cat.SyncCategories(ctx, p, m);
  } catch (const Error& e) {
    throw errors::Wrap("categories sync", e);
  }
  std::map<std::string, catalog::BerthCategory> by_code;
  // The listing is read after the sync, so the ids and versions used below are those the sync left
  // behind.
  for (catalog::BerthCategory& c : cat.ListCategories(ctx, p, m, true).items) {
    by_code[c.code] = std::move(c);
  }
  int64_t order = 0;
  for (const PricingCategoryRow& row : kPricingCategories) {
    catalog::I18nText name{std::string(row.it), std::string(row.en)};
    try {
      if (auto it = by_code.find(std::string(row.code)); it != by_code.end()) {
        // Passes the version just listed; each code occurs once in the table, so no version is
        // used twice. The patch carries the name and the order, and leaves out the resource types.
        cat.UpdateCategory(ctx, p, m, it->second.id, it->second.version,
                           catalog::CategoryPatch{.name = name, .sort_order = order});
      } else {
        cat.CreateCategory(ctx, p, m,
                           catalog::CategoryInput{.code = std::string(row.code),
                                                  .name = name,
                                                  .applies_to = AppliesTo(row),
                                                  .sort_order = order});
      }
    } catch (const Error& e) {
      throw errors::Wrap(fmt::format("category {}", row.code), e);
    }
    // Counts updated and created rows alike, so L8 gets 0 and BOX gets 10 whichever branch each
    // row took.
    ++order;
  }
}

}  // namespace

// Prepares what the list refers to before the list itself: revenue classes for the items,
// categories for the bands, items for the rules. Failures of the service calls are rethrown with
// the name of the step that failed.
void seedPricing(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  // A marina that has a price list is left as it is, before anything is written.
  if (store::CountPriceLists(ctx, a.db(), scope) > 0) return;
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  // The year is read in the marina's own time zone. At 23:30 UTC on 31 December, a marina one hour
  // ahead of UTC is already in the next year, and its list must be for that one.
  const int year = calendar::In(a.clock().Now(), loc.get()).Year();
  const std::string& m = r.marina_id;
  catalog::Service& cat = *a.components().catalog;
  pricelist::Service& lists = *a.components().price_lists;

  std::map<std::string, std::string> classes;
  try {
    for (const catalog::RevenueClass& c : cat.ListRevenueClasses(ctx, p, m, true)) {
      classes[c.code] = c.id;
    }
  } catch (const Error& e) {
    throw errors::Wrap("revenue classes", e);
  }
  // ORM-STG is booked under this class, so it has to exist, and its id has to be in `classes`,
  // before the items are created.
  if (!classes.contains("mooring_seasonal")) {
    try {
      catalog::RevenueClass c = cat.CreateRevenueClass(
          ctx, p, m,
          catalog::RevenueClassInput{.code = "mooring_seasonal",
                                     .name = {"Ormeggi stagionali", "Seasonal moorings"},
                                     .parent_id = classes["mooring_annual"]});
      classes[c.code] = c.id;
    } catch (const Error& e) {
      throw errors::Wrap("revenue class", e);
    }
  }
  seedCategories(ctx, a, p, m);

  std::map<std::string, std::string> items;
  for (const PricingItemRow& row : kPricingItems) {
    const std::string code(row.code);
    // A run stopped after the items finds them here instead of failing on their codes.
    try {
      // An item found here supplies its id but is not counted, as `r.items` counts the items this
      // run creates.
      items[code] = store::ItemByCode(ctx, a.db(), scope, code).id;
      continue;
    } catch (const Error& e) {
      // Not found is the expected answer on a first run and leads on to the creation below;
      // another error stops the step.
      if (!errors::Is(e, store::kErrNotFound)) throw errors::Wrap(fmt::format("item {}", code), e);
    }
    try {
      catalog::Item item = cat.CreateItem(
          ctx, p, m,
          catalog::ItemInput{.code = code,
                             .name = {std::string(row.it), std::string(row.en)},
                             .item_type = std::string(row.typ),
                             .unit = std::string(row.unit),
                             .vat_rate_bp = row.vat,
                             .vat_nature = std::string(row.nature),
                             .price_includes_vat = row.incl,
                             .revenue_class_id = classes[std::string(row.revenue_class)]});
      items[code] = item.id;
      ++r.items;
    } catch (const Error& e) {
      throw errors::Wrap(fmt::format("item {}", code), e);
    }
  }

  // Must come after the item loop, since the document copies the ids out of `items`.
  pricelist::SaveRequest doc = seedListDoc(year, items);
  pricelist::Document created;
  try {
    // Create receives the header fields alone; the settings, periods, bands and rules follow with
    // Save. Each call hands its version to the next: Save uses the one from Create, Activate the
    // one from Save.
    created = lists.Create(ctx, p, m,
                           pricelist::CreateInput{.code = doc.code,
                                                  .name = doc.name,
                                                  .valid_from = doc.valid_from,
                                                  .valid_to = doc.valid_to,
                                                  .contract_types = doc.contract_types});
  } catch (const Error& e) {
    throw errors::Wrap("price list", e);
  }
  pricelist::SaveResult saved;
  try {
    saved = lists.Save(ctx, p, m, created.id, created.version, doc);
  } catch (const Error& e) {
    throw errors::Wrap("price list save", e);
  }
  pricelist::ActivateResult active;
  try {
    active = lists.Activate(ctx, &p, m, created.id, saved.document.version, calendar::Date());
  } catch (const Error& e) {
    throw errors::Wrap("price list activate", e);
  }
  ++r.price_lists;
  r.price_rules += static_cast<int64_t>(active.document.rules.size());

  pricelist::RenewRequest renew;
  renew.code = fmt::format("LST-{}", year + 1);
  renew.name = pricelist::I18nText{fmt::format("Listino {}", year + 1),
                                   fmt::format("Price list {}", year + 1)};
  renew.options.shift_years = 1;
  // Basis points again: 120 is 1.2%, and the adjustment below adds 3% for the transit item alone.
  renew.options.istat_bp = 120;
  renew.options.adjustments = {
      pricing::Adjustment{.scope = "item", .item_id = items["TRN-NTT"], .percent_bp = 300}};
  renew.options.amount_rounding = "euro";
  try {
    pricelist::RenewResult renewed = lists.Renew(ctx, p, m, created.id, std::move(renew));
    ++r.price_lists;
    // Counts the rules of the newly created list when the result carries one, and otherwise those
    // of the returned document.
    r.price_rules += static_cast<int64_t>(
        renewed.created ? renewed.created->rules.size() : renewed.document.rules.size());
  } catch (const Error& e) {
    throw errors::Wrap("price list renewal", e);
  }
}

}  // namespace vorlo::demo
