// What a mooring contract walk needs, made over the API of a running server: a
// customer with a mail address, a vessel, a pier of two berths and an annual
// price list active from before today, one yearly rate of 2,500.00.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"

namespace vorlo::cmd::e2e {

struct MooringSeed {
  std::string customer_id;
  std::string vessel_id;
  std::string b0, b1; // the two berths
  std::string item_id;
};

// A price list of one contract type with one flat rule on a new item, saved and activated.
struct FlatPriceList {
  std::string item_code, item_name, list_code, list_name, contract_type, rule_name, key, unit;
  int64_t amount_cents = 0;
  calendar::Date from, to;
};
// The item's id. Throws std::runtime_error naming the call whose answer was not the expected one.
std::string SeedFlatPriceList(Client &c, const FlatPriceList &list);
// The transit list of the walks ("TRN", "Transiti"): one rate "Notte" of `amount_cents` a night
// on item `item_code` ("Transito"), valid from five nights ago to `to` (400 nights ahead when
// unset).
FlatPriceList TransitNightList(int64_t amount_cents, std::string item_code = "TRN",
                               calendar::Date to = {});

// Throws std::runtime_error naming the call whose answer was not the expected
// one.
MooringSeed SeedMooring(Client &c);

// The body of an active annual contract of the seed's customer and vessel on its first berth from
// `start` for a year, paid in `instalments` every four months when more than one.
nlohmann::json AnnualContractBody(const MooringSeed &seed, calendar::Date start,
                                  int instalments = 1);

// The same day a year later (28 February for 29 February).
std::string YearLater(calendar::Date d);

} // namespace vorlo::cmd::e2e
