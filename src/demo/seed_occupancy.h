// The occupancy step's working record and its pure rules: the season of contracts on the demo
// harbour (annual, seasonal, monthly and area contracts) and, after them, the transits,
// releases, closures, blocks, vessels out, quotes and inquiries around today. Later steps (the
// history, the seasonal renewals, dry storage and the yard boats) build their own record for
// its owner look-ups and back-dated bookings.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "demo/rand.h"
#include "demo/seed.h"
#include "domain/contract/policy.h"
#include "domain/contract/records.h"
#include "domain/contract/transit.h"
#include "store/contracts.h"
#include "store/db/types.h"
#include "store/vessels.h"

namespace vorlo::demo {

// The boat names of transits, resales and the history's guests, in this order.
inline constexpr std::array<std::string_view, 20> kTransitBoatNames = {
    "Aurora",       "Nausicaa", "Calypso",  "Tramontana", "Gabbiano",  "Delfino", "Sirena",
    "Stella Maris", "Zefiro",   "Ondina",   "Orca",       "Pellicano", "Ariel",   "Blue Moon",
    "Lady M",       "Fortuna",  "Kalimera", "Mistral",    "Poseidon",  "Vento"};

// The payment policy of the n-th annual contract: the base policy changed by n modulo 4.
contract::PaymentPolicy seedAnnualPolicy(int64_t n);
// The policy of a demo contract: the annual policy of `index` for "annual", the base policy
// for any other term; renewal not tacit with 60 days' notice; nothing else set.
contract::PolicyInput seedSignedPolicy(std::string_view term, int64_t index);
// The signing day of a contract other than an annual one: 2 March of the start's year for
// "seasonal", the start minus 2 days otherwise.
calendar::Date seedSignedOn(std::string_view term, calendar::Date start);
// The booking day of a transit arriving on `arrival`: arrival − (draw below 28 + 3) days, or,
// when that lies after today, today − a second draw below 30 days.
calendar::Date seedTransitBookedOn(calendar::Date arrival, calendar::Date today, Rand& rnd);

struct seedOcc {
  app::App* a = nullptr;
  Context ctx;
  const auth::Principal* p = nullptr;
  std::string m;
  Rand rnd{31, 4};
  calendar::Date today;
  calendar::Date yearEnd;
  SeedResult* res = nullptr;
  std::string firstCust;
  app::App* past = nullptr;
  std::shared_ptr<clock::Fake> fake;
  std::shared_ptr<const calendar::Location> loc;

  // The application to act with at `at`: the clock application with its clock set to `at`,
  // or to the real now when `at` lies after it; `a` when the record has no clock.
  app::App& on(Time at);
  // 10:00 of `day` in the marina's zone (UTC when none).
  Time signedOn(calendar::Date day) const;
  // Vessel to customer: the last owner party of each vessel, else its first party.
  std::map<std::string, std::string> owners(const store::MarinaScope& scope,
                                            const std::vector<store::Vessel>& vessels) const;
  std::map<std::string, std::string> ownersOf(const store::MarinaScope& scope,
                                              const std::vector<std::string>& ids) const;
  // Sets the result's allocation and occupancy row counters from the stored rows.
  void count(const store::MarinaScope& scope);
  // The newest live customer of the marina, kept once found; empty when there is none.
  std::string firstCustomer();

  void run(const store::MarinaScope& scope, const std::vector<store::Berth>& berths,
           const std::map<std::string, std::string>& owner_map,
           const std::vector<store::DynamicArea>& areas,
           const std::vector<store::LandResource>& lands,
           const std::vector<store::Vessel>& vessels);

  // A desk transit of a new boat 600 + `loa_draw` cm long (at most the berth's length, a third
  // as wide but at least 2 m, at most the berth's width) for the first customer, on `b` every
  // night from the arrival to the one before the departure; no confirmation yet.
  contract::TransitInput transitInput(const store::Berth& b, std::string name, int64_t loa_draw,
                                      std::string_view hull_type, calendar::Date arrival,
                                      calendar::Date departure);
  void transits(const std::vector<const store::Berth*>& free);
  void arriveDepart(const contract::Detail& d, calendar::Date arrival, calendar::Date departure);
  void releases(const std::vector<contract::Detail>& annual);
  void extras(const std::vector<const store::Berth*>& free,
              const std::vector<contract::Detail>& annual,
              const std::map<std::string, std::string>& owner_map,
              const std::set<std::string>& used_vessels, const std::vector<store::Vessel>& vessels);

  // The history's transits of the year before (seed_history.cpp): booked, arrived and
  // departed on `clock`; `at` gives the instant of a day and an hour in the marina's zone.
  void historyTransits(clock::Fake& clock, const std::function<Time(calendar::Date, int)>& at,
                       const std::vector<const store::Berth*>& berths, calendar::Date from,
                       Time now);
  // The seasonal chain (seed_renewals.cpp): the boat of the j-th season contract of the year
  // before `year` on `berth`, with its owner and insurance; a renewal, activated when asked
  // (nullopt when a skippable refusal made none); the expiry run at `at`.
  std::string seasonalBoat(std::string_view customer_id, const store::Berth& berth, int64_t j,
                           int year);
  std::optional<store::Contract> renewSeasonal(std::string_view contract_id, int64_t version,
                                               bool activate);
  void expireOn(clock::Fake& clock, Time at);
};

void seedOccupancy(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);

}  // namespace vorlo::demo
