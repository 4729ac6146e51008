// The rental fleet step: twelve rental items, the rental price list of this year and the next,
// the skipper and damage items of the rental settings, ten rental boats (a registry vessel and
// a rental unit each), three skippers with their weekly hours, six formulas and three extras.
// The rental bookings and handovers find all of it by the codes fixed here.
#include <fmt/format.h>

#include <array>
#include <map>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "domain/catalog/service.h"
#include "domain/rental/fleet/service.h"
#include "domain/vessel/service.h"
#include "store/db/db.h"
#include "store/rental_fleet.h"

namespace vorlo::demo {
namespace {

// The code is the key by which the prices, units, formulas and extras below find the item's id.
struct RentalItemRow {
  std::string_view code, unit, it, en;
};
// A code used in any later table has to appear here, because ids are looked up in the map built
// from these rows. The array size is part of the type: too many rows do not compile, while too few
// would leave blank entries at the end.
constexpr std::array<RentalItemRow, 12> kRentalItems = {{
    {"NOL-GOM58", "hour", "Noleggio gommone 5,8 m", "Rental RIB 5.8 m"},
    {"NOL-GOM65", "hour", "Noleggio gommone 6,5 m", "Rental RIB 6.5 m"},
    {"NOL-OPEN", "hour", "Noleggio open 5,5 m", "Rental open boat 5.5 m"},
    {"NOL-VELA", "hour", "Noleggio barca a vela 26'", "Rental sailing boat 26'"},
    {"NOL-SUP", "hour", "Noleggio SUP", "Rental SUP"},
    {"SKIPPER", "hour", "Skipper", "Skipper"},
    {"SNORKEL", "lump", "Kit snorkeling", "Snorkelling kit"},
    {"FRIGO", "lump", "Borsa frigo", "Ice box"},
    {"RADA", "lump", "Ormeggio in rada", "Roadstead mooring"},
    {"FUEL-P", "piece", "Carburante (litro)", "Fuel (litre)"},
    {"LATE-GOM", "hour", "Ritardo riconsegna", "Late return"},
    {"DANNI", "lump", "Danni al mezzo", "Damage to the boat"},
}};

// One boat, split later between a vessel record (name, hull, size, engine) and a rental unit
// (category, seats, licence, tank, deposit).
struct RentalUnitRow {
  // `item` names the price item, and several units may share one: GOM50 is priced as NOL-GOM58 and
  // GOM70 as NOL-GOM65.
  std::string_view code, boat, hull, category, item, fuel, licence;
  // Lengths are in centimetres, the tank in thousandths and the deposit in cents: 580 is 5.80 m,
  // 60000 is 60 litres and 50000 is 500.00. A `kw` of 0 means no engine.
  int64_t loa_cm, beam_cm, kw, seats, tank_milli, deposit_cents;
};
// clang-format off
constexpr std::array<RentalUnitRow, 10> kRentalUnits = {{
    {"GOM58", "Gabbiano", "rib", "rib", "NOL-GOM58", "petrol", "threshold", 580, 240, 40, 8, 60000, 50000},
    {"GOM65", "Cormorano", "rib", "rib", "NOL-GOM65", "petrol", "threshold", 650, 260, 110, 10, 120000, 80000},
    {"OPEN55", "Sirena", "monohull_motor", "open", "NOL-OPEN", "petrol", "threshold", 550, 220, 29, 6, 40000, 30000},
    {"VELA26", "Maestrale", "monohull_sail", "sail", "NOL-VELA", "diesel", "always", 790, 280, 15, 6, 30000, 100000},
    {"SUP1", "Tavola 1", "other", "sup", "NOL-SUP", "none", "never", 320, 80, 0, 1, 0, 5000},
    {"GOM50", "Delfino", "rib", "rib", "NOL-GOM58", "petrol", "threshold", 500, 220, 30, 6, 50000, 40000},
    {"GOM70", "Albatros", "rib", "rib", "NOL-GOM65", "petrol", "threshold", 700, 280, 150, 12, 150000, 100000},
    {"OPEN60", "Ondina", "monohull_motor", "open", "NOL-OPEN", "petrol", "threshold", 600, 240, 40, 7, 60000, 40000},
    {"VELA32", "Libeccio", "monohull_sail", "sail", "NOL-VELA", "diesel", "always", 980, 330, 20, 8, 60000, 150000},
    {"SUP2", "Tavola 2", "other", "sup", "NOL-SUP", "none", "never", 320, 80, 0, 1, 0, 5000},
}};
// clang-format on

struct RentalFormulaRow {
  // `band` is filled for the two half-day formulas only, and its words match the time bands of the
  // price columns. `fuel` decides whether the formula gets a fuel item: "metered" does, "included"
  // does not.
  std::string_view code, it, en, kind, band, fuel;
  int64_t min_days;
  // When true, the formula is limited to the rib, open and sup categories, which keeps sailing
  // boats out of hourly rental.
  bool hourly_categories;
};
// clang-format off
constexpr std::array<RentalFormulaRow, 6> kRentalFormulas = {{
    {"ORARIA", "Oraria", "Hourly", "hourly", "", "metered", 0, true},
    {"MEZZA-MATTINA", "Mezza giornata mattina", "Half day morning", "half_day", "morning", "metered", 0, false},
    {"MEZZA-POMERIGGIO", "Mezza giornata pomeriggio", "Half day afternoon", "half_day", "afternoon", "metered", 0, false},
    {"GIORNATA", "Giornata", "Full day", "day", "", "metered", 0, false},
    {"PIU-GIORNI", "Più giorni", "Several days", "multi_day", "", "included", 2, false},
    {"SETTIMANA", "Settimana", "Week", "week", "", "included", 7, false},
}};
// clang-format on

struct RentalPriceRow {
  std::string_view item;
  // Read by position against kPriceColumns, so the two must keep the same order and length.
  std::array<int64_t, 9> cents;
};
// In the NOL-GOM65 row an hour costs 70.00, or 85.00 in the high season, and a week 2100.00. The
// week has a single column and so one price for the whole year.
constexpr std::array<RentalPriceRow, 5> kRentalPrices = {{
    {"NOL-GOM58", {4500, 5500, 15000, 18000, 13000, 16000, 24000, 29000, 140000}},
    {"NOL-GOM65", {7000, 8500, 22000, 26000, 20000, 24000, 36000, 42000, 210000}},
    {"NOL-OPEN", {3500, 4500, 12000, 14000, 10000, 12000, 19000, 23000, 110000}},
    {"NOL-VELA", {5000, 6000, 17000, 20000, 15000, 18000, 28000, 34000, 165000}},
    {"NOL-SUP", {1000, 1500, 3000, 3500, 3000, 3500, 4500, 5500, 25000}},
}};

// The nine columns of a price row: unit, period "alta" or none, time band or none.
struct PriceColumn {
  // An empty period or band leaves the rule without that restriction.
  std::string_view unit, period, band;
};
// Moving an entry here without moving the same column in every price row would attach amounts to
// the wrong unit or season, and the compiler would not notice.
constexpr std::array<PriceColumn, 9> kPriceColumns = {{
    {"hour", "", ""},
    {"hour", "alta", ""},
    {"half_day", "", "morning"},
    {"half_day", "alta", "morning"},
    {"half_day", "", "afternoon"},
    {"half_day", "alta", "afternoon"},
    {"day", "", ""},
    {"day", "alta", ""},
    {"week", "", ""},
}};

// A price with neither season nor time band; one item may have several rows, one for each unit.
struct FlatRow {
  std::string_view item, unit;
  int64_t cents;
};
// The skipper is priced by hour, half day, day and week, the same four units as the boats. The
// other items have one "stay" price each.
constexpr std::array<FlatRow, 10> kFlatRules = {{
    {"SKIPPER", "hour", 2500},
    {"SKIPPER", "half_day", 10000},
    {"SKIPPER", "day", 18000},
    {"SKIPPER", "week", 100000},
    {"SNORKEL", "stay", 1000},
    {"FRIGO", "stay", 500},
    {"RADA", "stay", 1500},
    {"FUEL-P", "stay", 210},
    {"LATE-GOM", "stay", 6000},
    {"DANNI", "stay", 100},
}};

// The position gives each skipper a phone ending and a sort value, and the skipper numbers in the
// bookings table count on the same order.
constexpr std::array<std::string_view, 3> kSkipperNames = {"Skipper Demo Uno", "Skipper Demo Due",
                                                           "Skipper Demo Tre"};

}  // namespace

// Only builds the document in memory; saving and activating it is left to the caller. `items` must
// already hold the id of each item the price tables name.
pricelist::SaveRequest seedRentalListDoc(int year,
                                         const std::map<std::string, std::string>& items) {
  pricelist::SaveRequest doc = seedTwoYearList(
      "NOL", year,
      pricelist::I18nText{fmt::format("Noleggio {}", year), fmt::format("Rental {}", year)},
      "none");
  // The key and code must stay equal to the "alta" in kPriceColumns, since the rules refer to the
  // period by that word.
  pricelist::Period alta;
  alta.key = "alta";
  alta.code = "alta";
  alta.name = pricelist::I18nText{"Alta", std::nullopt};
  alta.kind = "season";
  // The list spans two years, so the season is given twice. With `year` 2030 it covers July and
  // August of 2030 and of 2031.
  alta.ranges = {
      {calendar::Date::FromCivil(year, 7, 1), calendar::Date::FromCivil(year, 8, 31)},
      {calendar::Date::FromCivil(year + 1, 7, 1), calendar::Date::FromCivil(year + 1, 8, 31)}};
  doc.periods.push_back(std::move(alta));
  // Makes one flat rule without adding it. The key comes from the number of rules already in the
  // document, so each rule has to be pushed before the next is made, or two would share a key.
  auto rule = [&](std::string_view item, std::string_view unit, int64_t cents) {
    pricelist::DocRule r;
    r.key = fmt::format("nol-{}", doc.rules.size() + 1);
    r.rule.stage = "base";
    r.rule.basis = "flat";
    r.rule.amount_cents = money::Cents(cents);
    r.rule.name = fmt::format("{} {}", item, unit);
    r.rule.item_id = seedIDOf(items, item);
    r.rule.unit = std::string(unit);
    return r;
  };
  // Five boats by nine columns add 45 rules, and the flat rows after them another ten.
  for (const RentalPriceRow& row : kRentalPrices) {
    for (size_t i = 0; i < kPriceColumns.size(); ++i) {
      const PriceColumn& col = kPriceColumns[i];
      pricelist::DocRule r = rule(row.item, col.unit, row.cents[i]);
      // The unrestricted rule is kept beside the seasonal one. For NOL-GOM58 by the hour there is
      // a 45.00 rule with no period and a 55.00 rule limited to "alta".
      if (!col.period.empty()) r.rule.scope.periods = {std::string(col.period)};
      if (!col.band.empty()) r.rule.scope.time_bands = {std::string(col.band)};
      doc.rules.push_back(std::move(r));
    }
  }
  for (const FlatRow& row : kFlatRules) doc.rules.push_back(rule(row.item, row.unit, row.cents));
  return doc;
}

// The order follows the ids: items first, then the price list and settings that point to them,
// then vessels before the units made from them, and last the skippers, formulas and extras.
void seedRentalFleet(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.rental_fleet) return;
  rental::fleet::Service& fleet = *c.rental_fleet;
  const std::string& m = r.marina_id;
  // Units are the sign that the step was done. They come after the items and the price list, so a
  // run that stopped before the first unit can pass through here again, which is why items are
  // looked up by code before being created.
  if (!store::ListRentalUnits(ctx, a.db(), seedDoneScope(r), 1, "", "", "").items.empty()) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  // Taken in the marina's zone, so on New Year's Eve the price list starts from the year the
  // marina is in.
  const int year = calendar::In(a.clock().Now(), loc.get()).Year();

  std::map<std::string, std::string> classes;
  for (const catalog::RevenueClass& rc : c.catalog->ListRevenueClasses(ctx, p, m, true)) {
    classes[rc.code] = rc.id;
  }
  std::map<std::string, std::string> items;
  for (const RentalItemRow& row : kRentalItems) {
    // Roadstead mooring goes to the "services" revenue class if the marina has one, and otherwise
    // to "rental" like the rest.
    std::string cls = row.code == "RADA" && !classes["services"].empty() ? "services" : "rental";
    bool created = false;
    // An item left by a run stopped inside this step is used again.
    items[std::string(row.code)] = seedItemByCode(
        ctx, a, scope, row.code, fmt::format("rental item {}", row.code),
        [&] {
          // The rate is in basis points, so 2200 is 22 %, and the names hold the Italian text
          // first and the English second.
          return c.catalog
              ->CreateItem(ctx, p, m,
                           catalog::ItemInput{.code = std::string(row.code),
                                              .name = {std::string(row.it), std::string(row.en)},
                                              .item_type = "service",
                                              .unit = std::string(row.unit),
                                              .vat_rate_bp = 2200,
                                              .price_includes_vat = true,
                                              .revenue_class_id = classes[cls]})
              .id;
        },
        &created);
    // An item found again from an earlier run is not counted.
    if (created) ++r.items;
  }

  pricelist::SaveRequest doc = seedRentalListDoc(year, items);
  // The counters move only when the helper reports true, and the rule count is that of the whole
  // document, not just of the rules added here.
  if (seedActiveList(ctx, a, p, m, doc, {"charter"}, "rental list")) {
    ++r.price_lists;
    r.price_rules += static_cast<int64_t>(doc.rules.size());
  }

  // The settings are written as a whole, so each current value is read and copied and only the
  // skipper and damage items change. A field added to the input later has to be copied here too,
  // or it would be sent with its default. The version comes from the same read.
  seedWrapped("rental settings", [&] {
    rental::fleet::Settings s = fleet.GetSettings(ctx, p, m);
    rental::fleet::SettingsInput in;
    in.open_from_slot = s.row.open_from_slot;
    in.open_to_slot = s.row.open_to_slot;
    in.bands = s.bands;
    in.buffer_slots = s.row.buffer_slots;
    in.desk_hold_minutes = s.row.desk_hold_minutes;
    in.no_show_after_minutes = s.row.no_show_after_minutes;
    in.licence_threshold_kw_milli = s.row.licence_threshold_kw_milli;
    in.skipper_item_id = seedIDOf(items, "SKIPPER");
    in.damage_item_id = seedIDOf(items, "DANNI");
    in.checklist = s.checklist;
    in.checkout_min_photos = s.row.checkout_min_photos;
    in.checkin_min_photos = s.row.checkin_min_photos;
    in.deposit_modes = s.deposit_modes;
    in.identity_retention_days = s.row.identity_retention_days;
    return fleet.PutSettings(ctx, p, m, s.row.version, in);
  });

  // The table order becomes the sort order of the units.
  for (size_t i = 0; i < kRentalUnits.size(); ++i) {
    const RentalUnitRow& row = kRentalUnits[i];
    vessel::Patch patch;
    patch.name = fmt::format("Noleggio {}", row.boat);
    patch.flag = "IT";
    patch.hull_type = std::string(row.hull);
    patch.loa_cm = row.loa_cm;
    patch.beam_cm = row.beam_cm;
    // The paddle boards have no power, so their vessel records get neither an engine nor a fuel;
    // their units still receive "none" as fuel type.
    if (row.kw > 0) {
      patch.engines =
          std::vector<vessel::Engine>{vessel::Engine{.make = "Demo", .power_kw = row.kw}};
      patch.fuel = std::string(row.fuel);
    }
    // The vessel comes first because the unit needs its id.
    std::string vessel_id = seedWrapped(fmt::format("rental vessel {}", row.code), [&] {
      return c.vessels->Create(ctx, p, m, {}, patch).row.id;
    });
    seedWrapped(fmt::format("rental unit {}", row.code), [&] {
      return fleet.CreateUnit(ctx, p, m,
                              rental::fleet::UnitInput{.vessel_id = vessel_id,
                                                       .code = std::string(row.code),
                                                       .category = std::string(row.category),
                                                       .seats = row.seats,
                                                       .licence = std::string(row.licence),
                                                       .fuel_type = std::string(row.fuel),
                                                       .tank_milli = row.tank_milli,
                                                       .deposit_cents = row.deposit_cents,
                                                       .item_id = seedIDOf(items, row.item),
                                                       .sort = static_cast<int64_t>(i)});
    });
  }

  for (size_t i = 0; i < kSkipperNames.size(); ++i) {
    // The view is kept because setting the hours needs the new skipper's id and version.
    rental::fleet::SkipperView made = seedWrapped("rental skipper", [&] {
      return fleet.CreateSkipper(
          ctx, p, m,
          rental::fleet::SkipperInput{
              .name = std::string(kSkipperNames[i]),
              .phone = fmt::format("+39 000 000000{}", i),
              .licence_expires_on = calendar::Date::FromCivil(year + 3, 12, 31),
              .sort = static_cast<int64_t>(i)});
    });
    std::vector<rental::fleet::HoursRow> hours;
    // Days 1 to 6 from slot 16 to 38, which is 08:00 to 19:00; day 7 gets no row. The skippered
    // bookings of the planner start and end within these slots.
    for (int64_t day = 1; day <= 6; ++day) hours.push_back({day, 16, 38});
    seedWrapped("rental skipper hours", [&] {
      return fleet.PutSkipperHours(ctx, p, m, made.skipper.id, made.skipper.version, hours);
    });
  }

  for (size_t i = 0; i < kRentalFormulas.size(); ++i) {
    const RentalFormulaRow& row = kRentalFormulas[i];
    rental::fleet::FormulaInput in;
    in.code = std::string(row.code);
    in.name = {{"it", std::string(row.it)}, {"en", std::string(row.en)}};
    in.kind = std::string(row.kind);
    in.band_code = std::string(row.band);
    in.min_days = row.min_days;
    in.skipper = "optional";
    in.fuel = std::string(row.fuel);
    // The formulas with fuel included leave the fuel item unset. All six share the same
    // late-return item.
    if (row.fuel == "metered") in.fuel_item_id = seedIDOf(items, "FUEL-P");
    in.late_item_id = seedIDOf(items, "LATE-GOM");
    in.grace_minutes = 15;
    in.late_step_minutes = 30;
    // Left unset for the other formulas, which therefore name no category limit.
    if (row.hourly_categories) in.categories = std::vector<std::string>{"rib", "open", "sup"};
    in.sort = static_cast<int64_t>(i);
    seedWrapped(fmt::format("rental formula {}", row.code),
                [&] { return fleet.CreateFormula(ctx, p, m, in); });
  }

  // `some_categories` limits an extra to the rib, open and sail categories, so the mooring is not
  // offered for paddle boards.
  struct ExtraRow {
    std::string_view code, mode;
    bool some_categories;
  };
  constexpr ExtraRow kExtras[] = {
      {"SNORKEL", "per_rental", false}, {"FRIGO", "per_day", false}, {"RADA", "per_rental", true}};
  // The position becomes the sort value. The bookings step takes whichever extra is listed first,
  // so a change of order here can change what its bookings carry.
  for (size_t i = 0; i < std::size(kExtras); ++i) {
    const ExtraRow& row = kExtras[i];
    rental::fleet::ExtraInput in;
    in.item_id = seedIDOf(items, row.code);
    in.charge_mode = std::string(row.mode);
    // Quantities are in thousandths: one piece by default and ten at most.
    in.default_qty_milli = 1000;
    in.max_qty_milli = 10000;
    if (row.some_categories) in.categories = std::vector<std::string>{"rib", "open", "sail"};
    in.sort = static_cast<int64_t>(i);
    seedWrapped(fmt::format("rental extra {}", row.code),
                [&] { return fleet.CreateExtra(ctx, p, m, in); });
  }
}

}  // namespace vorlo::demo
