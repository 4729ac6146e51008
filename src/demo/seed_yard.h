// What the yard steps share: the demo's yard boats, chosen among the boats ashore today and
// then the large boats afloat.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "store/db/types.h"

namespace vorlo::app {
class App;
}  // namespace vorlo::app

namespace vorlo::demo {

struct seedYardBoat {
  std::string vessel_id;
  std::string customer_id;    // the owning customer
  std::string allocation_id;  // the active land allocation today; empty when afloat
};

// Up to `n` boats with an owning customer: first the vessels with an active contract
// allocation on a yard or shed area today (by first night, allocation), then the vessels of at
// least 8 m with a beam and a draft (by name, at most 200 of them). Changes nothing.
std::vector<seedYardBoat> seedYardBoats(const Context& ctx, app::App& a,
                                        const store::MarinaScope& scope, size_t n,
                                        calendar::Date today);

}  // namespace vorlo::demo
