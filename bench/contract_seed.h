// Contracts as the benchmarks write them: an active annual mooring contract made at the desk,
// and a contract's line on one berth.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"
#include "calendar/date.h"
#include "store/contracts.h"

namespace vorlo::bench {

// The contract's year is the year it starts in.
inline store::Contract MooringContract(const std::string& marina, int64_t number,
                                       const std::string& customer, const std::string& vessel,
                                       calendar::Date starts_on, calendar::Date ends_on,
                                       Time now) {
  store::Contract k;
  k.id = store::NewID();
  k.marina_id = marina;
  k.kind = "mooring";
  k.term = "annual";
  k.number = number;
  k.year = starts_on.Year();
  k.status = "active";
  k.customer_id = customer;
  k.vessel_id = vessel;
  k.starts_on = starts_on;
  k.ends_on = ends_on;
  k.channel = "desk";
  k.policy = store::JSON("{}");
  k.created_at = k.updated_at = now;
  return k;
}

inline store::ContractLine BerthLine(const store::Contract& contract, int64_t seq,
                                     const std::string& berth, Time now) {
  store::ContractLine l;
  l.id = store::NewID();
  l.marina_id = contract.marina_id;
  l.contract_id = contract.id;
  l.seq = seq;
  l.line_kind = "resource";
  l.resource_type = "berth";
  l.resource_id = berth;
  l.created_at = l.updated_at = now;
  return l;
}

}  // namespace vorlo::bench
