// The quote placements as the sales store keeps them.
#include "domain/occupancy/service.h"
#include "store/quotes.h"

namespace vorlo::occupancy {
namespace {

class StoreQuotePlacements final : public QuotePlacements {
 public:
  std::string QuoteOfAllocation(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope,
                                std::string_view allocation_id) const override {
    return store::QuoteOfAllocation(ctx, tx, scope, allocation_id);
  }
  void RelinkQuotePlacement(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const store::Allocation& to,
                            std::string_view from_allocation_id, Time now) const override {
    // False when no placement held the old allocation: then there is nothing to relink.
    store::RelinkQuotePlacement(ctx, tx, scope, to, from_allocation_id, now);
  }
};

}  // namespace

const QuotePlacements& StoredQuotePlacements() {
  static const StoreQuotePlacements placements;
  return placements;
}

}  // namespace vorlo::occupancy
