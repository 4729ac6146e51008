// The utilities step: utility charging set up on the pricing step's items, the handling
// equipment with an hour meter on the travel lift, an electricity meter with a month of
// readings on each of the first berths at a pedestal socket, three maintenance plans, one run
// of the maintenance scheduling and a fault report from the quay. Readings carry their own
// past reading times, so nothing here needs the clock application.
#include <fmt/format.h>

#include <chrono>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "domain/maintenance/service.h"
#include "domain/utility/service.h"
#include "store/catalog.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/utility_meters.h"

namespace vorlo::demo {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// An upper limit, not a promise: a marina with fewer berths at a pedestal socket gets fewer
// meters, and one with none skips the berth-based plans and the fault report.
constexpr size_t kMeteredBerths = 12;
// The diving service that inspects the moorings: a demo supplier.
constexpr std::string_view kDivingSupplier = "Sub Service Tirreno";

// Turns only the not-found error into an empty id, so a marina without the item still gets its
// settings written; every other error goes on to the caller.
std::string ItemIDByCode(const Context& ctx, store::DB& db, const store::MarinaScope& scope,
                         std::string_view code) {
  try {
    return store::ItemByCode(ctx, db, scope, code).id;
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return "";
    throw;
  }
}

}  // namespace

// Falls back to UTC both when the marina has no zone name and when reading it fails with an Error.
// The result only decides which calendar day counts as today for the plans.
std::string utlTZ(const Context& ctx, app::App& a, const store::MarinaScope& scope) {
  try {
    std::string name = store::MarinaTimezone(ctx, a.db(), scope);
    if (!name.empty()) return name;
  } catch (const Error&) {
  }
  return "UTC";
}

void seedUtilities(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  // One existing meter is enough to skip the whole step, so a page of a single row answers the
  // question.
  if (!store::ListUtilityMeters(ctx, a.db(), seedDoneScope(r), {}, 1).items.empty()) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  app::Components& c = a.components();
  const std::string& m = r.marina_id;
  const std::string power_item = ItemIDByCode(ctx, a.db(), scope, "UTL-KWH");
  const std::string water_item = ItemIDByCode(ctx, a.db(), scope, "UTL-H2O");

  // Read first because the update has to name the version of the settings it replaces.
  store::UtilitySettings settings = c.utilities->GetSettings(ctx, p, m);
  seedWrapped("settings", [&] {
    return c.utilities->UpdateSettings(
        ctx, p, m, settings.version,
        utility::SettingsInput{
            .power_item_id = power_item, .water_item_id = water_item, .mode = "with_installment"});
  });

  struct EquipmentRow {
    std::string_view code, name, kind;
    int64_t capacity_kg;
  };
  static constexpr EquipmentRow kEquipment[] = {
      {"TL-70", "Travel lift 70 t", "travel_lift", 70000},
      {"GR-1", "Gru a bandiera", "crane", 3000},
      {"MUL-1", "Muletto", "forklift", 2500},
  };
  // Filled from the row that comes back as a travel lift. Both the hour meter and the lift's plan
  // refer to it, so the equipment must be created before them.
  std::string lift_id;
  for (const EquipmentRow& e : kEquipment) {
    maintenance::EquipmentView made = seedWrapped(fmt::format("equipment {}", e.code), [&] {
      return c.maintenance->CreateEquipment(
          ctx, p, m,
          maintenance::EquipmentInput{.code = std::string(e.code),
                                      .name = std::string(e.name),
                                      .kind = std::string(e.kind),
                                      .capacity_kg = e.capacity_kg});
    });
    if (made.row.kind == "travel_lift") lift_id = made.row.id;
  }

  // Cut to the whole minute once; all readings below are offsets from this one instant, which
  // keeps them in the past and in a fixed order.
  const Time now = std::chrono::floor<minutes>(a.clock().Now());
  utility::MeterInput hour_meter;
  hour_meter.code = "TL-70-H";
  hour_meter.kind = "hours";
  hour_meter.unit = "h";
  hour_meter.equipment_id = lift_id;
  utility::MeterView hours_made =
      seedWrapped("hour meter", [&] { return c.utilities->CreateMeter(ctx, p, m, hour_meter); });
  // Oldest reading first: from 1180 thirty days ago to 1436,5 an hour ago, a month's use of 256.5
  // hours. Values are passed as text, the second with a decimal comma.
  seedWrapped("hour reading", [&] {
    c.utilities->RecordReading(
        ctx, p, m,
        utility::ReadingInput{
            .meter_id = hours_made.row.id, .value = "1180", .read_at = now - hours(24 * 30)});
    c.utilities->RecordReading(
        ctx, p, m,
        utility::ReadingInput{
            .meter_id = hours_made.row.id, .value = "1436,5", .read_at = now - hours(1)});
  });

  // Holds pointers into the berth list of `resources`, so that list must stay alive and unchanged
  // until the last use of `metered`.
  std::vector<const store::Berth*> metered;
  store::SeedResourceLists resources = store::SeedResources(ctx, a.db(), scope);
  for (const store::Berth& b : resources.berths) {
    if (metered.size() >= kMeteredBerths) break;
    // A berth needs both the pedestal and the socket, since the meter is created on that pair.
    if (!b.pedestal_id.empty() && !b.pedestal_socket.empty()) metered.push_back(&b);
  }

  maintenance::PlanInput moorings, pedestals, lift;
  // One pass does two jobs: it creates each berth's meter with its readings, and it gathers the
  // targets of the mooring and pedestal plans.
  for (size_t k = 0; k < metered.size(); ++k) {
    const store::Berth& b = *metered[k];
    const int64_t n = static_cast<int64_t>(k);
    utility::MeterInput in;
    in.code = b.code + "-E";
    in.kind = "power";
    in.unit = "kwh";
    in.pedestal_id = b.pedestal_id;
    in.socket_code = b.pedestal_socket;
    in.serial = fmt::format("EM-{}", 1000 + n);
    in.resource_type = "berth";
    in.resource_id = b.id;
    utility::MeterView meter = seedWrapped(fmt::format("meter {}", b.code),
                                           [&] { return c.utilities->CreateMeter(ctx, p, m, in); });
    // Both values grow with the berth's position, so the consumption differs from berth to berth:
    // for n = 2 the readings are 1274 and 1336,250, a use of 62.25. The minutes added or taken
    // with n also give each berth its own reading times, and the client reference is distinct per
    // berth and reading.
    seedWrapped(fmt::format("reading {}", b.code), [&] {
      c.utilities->RecordReading(
          ctx, p, m,
          utility::ReadingInput{.meter_id = meter.row.id,
                                .value = fmt::format("{}", 1000 + 137 * n),
                                .read_at = now - hours(24 * 30) + minutes(n),
                                .client_ref = fmt::format("seed-{}-0", b.code)});
      c.utilities->RecordReading(
          ctx, p, m,
          utility::ReadingInput{.meter_id = meter.row.id,
                                .value = fmt::format("{},250", 1040 + 148 * n),
                                .read_at = now - minutes(30 + n),
                                .client_ref = fmt::format("seed-{}-1", b.code)});
    });
    moorings.targets.push_back(maintenance::Element{.type = "berth", .id = b.id});
    maintenance::Element pedestal{.type = "pedestal", .id = b.pedestal_id};
    // Several berths can share one pedestal, which must be a target only once. The list holds a
    // dozen entries at most, so a linear search is enough.
    if (std::find(pedestals.targets.begin(), pedestals.targets.end(), pedestal) ==
        pedestals.targets.end()) {
      pedestals.targets.push_back(pedestal);
    }
  }

  std::shared_ptr<const calendar::Location> loc = calendar::LoadLocation(utlTZ(ctx, a, scope));
  // The day is taken from the same instant as the readings, but in the marina's zone, where it can
  // differ from the UTC day around midnight.
  const calendar::Date today = calendar::In(now, loc.get());
  moorings.name = "Ispezione subacquea corpi morti";
  moorings.intervention = "underwater_inspection";
  // Six months from a start 170 days ago end about 11 to 14 days from now, which is inside the 30
  // lead days set below.
  moorings.periodicity = {.kind = "months", .every = 6, .starts_on = today.AddDays(-170)};
  moorings.lead_days = 30;
  moorings.supplier_name = std::string(kDivingSupplier);
  moorings.checklist = {
      {"corpo_morto", "Corpo morto"}, {"catenaria", "Catenaria"}, {"grillo", "Grilli e redance"}};
  moorings.requires_free = true;
  moorings.nights = 1;
  // Ten days ahead, so within the plan's 14 lead days. Only month and day are passed on, month
  // first: on 25 December the test day is 4 January, written 01-04.
  const calendar::Date test_day = today.AddDays(10);
  pedestals.name = "Prova differenziali colonnine";
  pedestals.intervention = "rcd_test";
  pedestals.periodicity = {
      .kind = "fixed_date",
      .month_day = fmt::format("{:02d}-{:02d}", test_day.Month(), test_day.Day())};
  pedestals.lead_days = 14;
  pedestals.checklist = {{"rcd", "Test differenziale"}, {"prese", "Prese e coperchi"}};
  lift.name = "Tagliando travel lift";
  lift.intervention = "general";
  lift.targets = {maintenance::Element{.type = "equipment", .id = lift_id}};
  lift.periodicity = {.kind = "cycles", .every = 250000};
  // Ties the plan to the hour meter created above, whose readings measure the lift's use.
  lift.meter_id = hours_made.row.id;
  lift.checklist = {{"olio", "Olio idraulico"}, {"funi", "Fasce e funi"}};
  for (maintenance::PlanInput* plan : {&moorings, &pedestals, &lift}) {
    // Without metered berths the mooring and pedestal plans have no targets and are left out; the
    // lift's plan has its target in any case.
    if (plan->targets.empty()) continue;
    seedWrapped(fmt::format("plan {}", plan->name),
                [&] { c.maintenance->CreatePlan(ctx, p, m, *plan); });
  }
  // Runs after the loop so that it sees all the plans just created.
  seedWrapped("schedule", [&] { c.maintenance->ScheduleMarina(ctx, scope); });
  // The report names the pedestal of the first metered berth, so this check must come before the
  // access to metered[0].
  if (metered.empty()) return;
  seedWrapped("report", [&] {
    c.maintenance->Report(
        ctx, p, m,
        maintenance::ReportInput{
            .client_ref = "seed-report-1",
            .element = maintenance::Element{.type = "pedestal", .id = metered[0]->pedestal_id},
            .title = "Presa 16 A non eroga",
            .description = "Segnalato dal cliente in banchina",
            .priority = "high"});
  });
}

}  // namespace vorlo::demo
