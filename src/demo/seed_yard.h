// What the yard steps share: the demo's yard boats, chosen among the boats ashore today and
// then the large boats afloat.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The hours a day of logged past work takes, in thousandths: what is left of the estimate, at
// most `cap_hours` whole hours, down to a quarter of an hour; 0 or less ends the task's days.
int64_t seedDayHours(int64_t estimated, int64_t logged, int64_t cap_hours);

// The hours an assignment turns into, in thousandths: its planned hours, halved when it is one
// of the first three of today (`today_seen` of them came before it), none from the fourth of
// today on, down to a quarter of an hour.
int64_t seedPlannedEntryHours(int64_t planned, bool today, int64_t today_seen);

}  // namespace vorlo::demo
