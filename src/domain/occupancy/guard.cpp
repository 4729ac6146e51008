// The map-edit guard: the harbour asks it, inside the map save's transaction, whether the save
// may remove elements or reshape dynamic areas; current or future bookings refuse it.
#include <array>

#include "clock/clock.h"
#include "domain/harbor/errors.h"
#include "domain/occupancy/service.h"
#include "store/allocations.h"

namespace vorlo::occupancy {
namespace {

// The clock is borrowed, so it must outlive the guard.
class MapEditGuard final : public harbor::OccupancyGuard {
 public:
  explicit MapEditGuard(const clock::Clock* clock) : clock_(clock) {}

  void CheckChanges(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    std::string_view /*map_id*/,
                    const std::vector<harbor::ElementChange>& changes) const override {
    static constexpr std::array<std::string_view, 3> kKinds = {"berth", "dynamic_area",
                                                               "land_resource"};
    std::array<std::vector<std::string>, 3> ids;
    bool any = false;
    for (const harbor::ElementChange& c : changes) {
      // Removal matters for all three kinds, a changed shape only for dynamic areas. A berth that
      // is merely moved on the map passes without a query.
      bool matters = c.removed || (c.kind == "dynamic_area" && c.geometry_changed);
      if (!matters) continue;
      for (size_t k = 0; k < kKinds.size(); ++k) {
        if (c.kind == kKinds[k]) {
          ids[k].push_back(c.id);
          any = true;
        }
      }
    }
    if (!any) return;
    // The day is read only once something relevant has changed. All reads go through the caller's
    // runner, so they belong to the same transaction as the save.
    calendar::Date today = MarinaToday(ctx, runner, scope, store::UTC(clock_->Now()));
    std::vector<std::string> in_use;
    for (size_t k = 0; k < kKinds.size(); ++k) {
      if (ids[k].empty()) continue;
      auto found =
          store::HasCurrentAllocations(ctx, runner, scope, kKinds[k], ids[k], today);
      in_use.insert(in_use.end(), found.begin(), found.end());
    }
    // The ids of all kinds are gathered before refusing, so one error names every element still in
    // use. Throwing here makes the caller's save fail.
    if (!in_use.empty()) throw harbor::MakeElementInUseError(std::move(in_use));
  }

 private:
  const clock::Clock* clock_;
};

}  // namespace

Service::Service(Deps deps) : guard_(std::make_unique<MapEditGuard>(deps.clock)), d_(deps) {}

Service::~Service() = default;

// The service owns the guard, so the reference must not be kept beyond the service's lifetime.
const harbor::OccupancyGuard& Service::Guard() const { return *guard_; }

}  // namespace vorlo::occupancy
