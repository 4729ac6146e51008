// The seasonal renewals step: a chain of seasonal contracts across the years. Last summer's
// season contracts on free berths (each with a boat of its own), renewed on 1 September into
// this season's and expired at the start of October; once this year's 1 September has passed,
// this season's renewed again for the next. The past instants come from a clock application.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/codes.h"
#include "demo/seed_history.h"
#include "demo/seed_lists.h"
#include "demo/seed_occupancy.h"
#include "domain/contract/renewal.h"
#include "domain/contract/service.h"
#include "domain/document/service.h"
#include "domain/vessel/service.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/demo_seed_reads.h"
#include "store/vessels.h"
#include "store/waitlist.h"

namespace vorlo::demo {

using std::chrono::hours;

namespace {

constexpr std::string_view kSeasonInsurer = "Assicurazioni Tirrenia Demo";
// The registration of the first season boat: once it exists the chain was made.
constexpr std::string_view kFirstSeasonBoat = "GA07000";
// The chain narrows: up to 12 contracts last summer, the first 10 put to renewal, up to 8 of the
// renewed ones renewed again and the first 6 of those activated.
constexpr int64_t kSeasonContracts = 12;
constexpr size_t kFirstRenewals = 10;
constexpr size_t kSecondRenewals = 8;
constexpr size_t kSecondActivated = 6;

}  // namespace

// True when the berth has a summer night taken in `year`. The step asks for this year, where the
// renewed contract will need the berth; the answer says nothing about last summer.
bool seasonsBusy(const Context& ctx, app::App& a, const store::MarinaScope& scope,
                 std::string_view berth_id, int year) {
  return store::CountBerthSummerNights(ctx, a.db(), scope, berth_id, year) > 0;
}

// Stores the boat, then its policy, which needs the vessel's identifier, and returns that
// identifier. j = 0 gives the registration GA07000, which kFirstSeasonBoat looks up as the mark of
// a finished run, so the two must change together.
std::string seedOcc::seasonalBoat(std::string_view customer_id, const store::Berth& berth,
                                  int64_t j, int year) {
  // Sized to the berth with a margin: for j = 4 the length is 1140 cm, but 960 on a berth of 1000.
  // The caller's minimum of 1000 cm keeps lengths at 900 or more.
  const int64_t loa = std::min<int64_t>((j % 5) * 60 + 900, berth.max_loa_cm - 40);
  const int64_t beam = std::min<int64_t>(loa * 10 / 33, berth.max_beam_cm - 10);
  int64_t draft = loa / 9;
  // A depth of zero sets no limit; a depth of 130 cm would cut a draft of 126 to 100.
  if (berth.depth_cm > 0) draft = std::min<int64_t>(draft, berth.depth_cm - 30);
  vessel::Patch boat;
  boat.name = fmt::format("{} {}", kTransitBoatNames[static_cast<size_t>(j + 3) % 20],
                          romanSuffix(static_cast<int>(j / 20 + 2)));
  boat.registration = fmt::format("GA{:05d}", j + 7000);
  boat.flag = "IT";
  boat.hull_type = j % 2 == 0 ? "monohull_sail" : "monohull_motor";
  boat.loa_cm = loa;
  boat.beam_cm = beam;
  boat.draft_cm = draft;
  const std::vector<vessel::PartyInput> owner = {
      {.customer_id = std::string(customer_id), .role = "owner", .share_millis = 1000}};
  const std::string vessel_id = seedWrapped("seasonal boat", [&] {
    return a->components().vessels->Create(ctx, *p, m, owner, boat).row.id;
  });
  const calendar::Date expires = calendar::Date::FromCivil(year + 2, 12, 31);
  seedWrapped("seasonal insurance", [&] {
    return a->components().documents->Create(
        ctx, *p, m,
        document::Input{.owner_type = "vessel",
                        .vessel_id = vessel_id,
                        .type = "insurance_policy",
                        .number = fmt::format("POL-S{:05d}", j + 100),
                        .issuer = std::string(kSeasonInsurer),
                        .issued_on = expires.AddDays(-1095),
                        .expires_on = expires});
  });
  return vessel_id;
}

// Renews at the version given by the caller and, on request, activates the successor at the
// version the proposal carries. Empty means a skippable error or no successor; if the activation
// was what failed, the renewal call had already gone through. Other errors stop the step.
std::optional<store::Contract> seedOcc::renewSeasonal(std::string_view contract_id, int64_t version,
                                                      bool activate) {
  contract::Service& contracts = *a->components().contracts;
  contract::Proposal proposal;
  try {
    proposal = contracts.RenewContract(ctx, p, m, contract_id, version, contract::RenewInput{});
  } catch (const Error& e) {
    if (seedSkippable(e)) return std::nullopt;
    throw errors::Wrap("seasonal renewal", e);
  }
  if (!proposal.successor) return std::nullopt;
  if (!activate) return proposal.successor;
  try {
    return contracts
        .ActivateContractWith(ctx, p, m, proposal.successor->version, proposal.successor->id, "")
        .row;
  } catch (const Error& e) {
    if (seedSkippable(e)) return std::nullopt;
    throw errors::Wrap("seasonal renewal activate", e);
  }
}

// The clock must be the one behind `a`, and it moves first, since the expiry call is given no
// date. That call names the marina, not the chain's contracts.
void seedOcc::expireOn(clock::Fake& clock, Time at) {
  clock.Set(at);
  seedWrapped("seasonal expiry", [&] { return a->components().contracts->ExpireMarina(ctx, m); });
}

void seedSeasonalRenewals(const Context& ctx, app::App& a, const auth::Principal& p,
                          SeedResult& r) {
  app::Components& comps = a.components();
  if (!comps.contracts || !comps.vessels || !comps.documents) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  // The chain's own first boat tells a finished run: the occupancy step's seasonal contracts
  // and the history's exist on every demo, so a count of seasonal contracts says nothing.
  if (!store::VesselIDsByRegistration(ctx, a.db(), scope, {std::string(kFirstSeasonBoat)})
           .empty()) {
    return;
  }
  std::shared_ptr<const calendar::Location> loc = seedPlannerLocation(ctx, a, scope);
  const Time now = a.clock().Now();
  const int year = calendar::In(now, loc.get()).Year();
  const int prev = year - 1;
  auto at = [&](int y, int month, int day, int h) {
    return calendar::Date::FromCivil(y, month, day).Time(loc.get()) + hours(h);
  };
  if (store::CountContractsBefore(ctx, a.db(), scope, calendar::Date::FromCivil(year, 1, 1)) == 0) {
    return;
  }
  const std::vector<store::Berth> berths = store::SeedResources(ctx, a.db(), scope).berths;
  const std::vector<std::string> customers = store::SeedCustomerIDs(ctx, a.db(), scope, 140);
  // The chain takes the customers at positions 100 to 111, one per contract, hence at least 112.
  if (customers.size() < 112) return;

  ClockApp past = seedClockApp(ctx, a, at(prev, 3, 2, 10));
  // `o` points into `past`, which is declared first and so outlives it.
  seedOcc o;
  o.a = past.app.get();
  o.ctx = ctx;
  o.p = &p;
  o.m = r.marina_id;
  o.res = &r;

  const calendar::Date starts_on = calendar::Date::FromCivil(prev, 5, 1);
  const calendar::Date ends_on = calendar::Date::FromCivil(prev, 10, 1);
  std::vector<store::Contract> season;
  int64_t j = 0;
  for (const store::Berth& b : berths) {
    // `j` counts contracts made, not berths seen, so berths ruled out by the checks below use up
    // no customer or registration.
    if (j == kSeasonContracts || static_cast<size_t>(100 + j) == customers.size()) break;
    if (b.mooring_type == "buoy" || b.max_loa_cm < 1000 ||
        std::find(b.attributes.begin(), b.attributes.end(), "transit_only") != b.attributes.end()) {
      continue;
    }
    if (seasonsBusy(ctx, a, scope, b.id, year)) continue;
    const std::string& customer = customers[static_cast<size_t>(100 + j)];
    contract::MooringInput in = seedMooringInput(
        "seasonal", customer, o.seasonalBoat(customer, b, j, year), b.id, starts_on, ends_on);
    try {
      season.push_back(past.app->components()
                           .contracts->CreateContract(ctx, &p, r.marina_id, std::move(in))
                           .row);
    } catch (const Error& e) {
      if (seedSkippable(e)) continue;
      throw errors::Wrap("seasonal contract", e);
    }
    ++r.history_contracts;
    ++j;
  }

  // Each renewal names the contract's version as stored now: the expiry and the successor's
  // activation may have moved it since it was made.
  auto current = [&](const store::Contract& c) {
    return store::GetContract(ctx, a.db(), scope, c.id).version;
  };
  past.clock->Set(at(prev, 9, 1, 10));
  // Holds the activated renewals only, so after a skipped one its positions no longer match those
  // of `season`.
  std::vector<store::Contract> renewed;
  for (size_t i = 0; i < season.size() && i < kFirstRenewals; ++i) {
    if (std::optional<store::Contract> next =
            o.renewSeasonal(season[i].id, current(season[i]), true)) {
      renewed.push_back(*next);
      ++r.contracts;
    }
  }
  // The day after the end date. Renewing comes first, on 1 September, while the contracts are
  // still running.
  o.expireOn(*past.clock, at(prev, 10, 2, 2));

  // Before 1 September at 10 the chain stops here. A later run returns at the boat check, so the
  // chain keeps the stage it had when first made.
  if (!(at(year, 9, 1, 10) < now)) return;
  past.clock->Set(at(year, 9, 1, 10));
  for (size_t i = 0; i < renewed.size() && i < kSecondRenewals; ++i) {
    // Renewals 0 to 5 are activated, while 6 and 7 leave a successor not yet activated; both kinds
    // are counted.
    if (o.renewSeasonal(renewed[i].id, current(renewed[i]), i < kSecondActivated)) ++r.contracts;
  }
  // The past clock is never set beyond the present, so this season is expired only once 2 October
  // at 2 has passed.
  if (at(year, 10, 2, 2) < now) o.expireOn(*past.clock, at(year, 10, 2, 2));
}

}  // namespace vorlo::demo
