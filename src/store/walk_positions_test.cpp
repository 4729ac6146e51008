/*
 * Takes one walk's position through its life: absent, stored, replaced and forgotten. A second
 * walk of the same marina and the same walk of another marina hold different values meanwhile, so
 * a query that dropped either half of the key would read or overwrite the wrong row.
 */
#include "store/walk_positions.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

class WalkPositionStoreTest : public StoreTest {};

TEST_P(WalkPositionStoreTest, KeptPerMarinaAndWalkOverwrittenAndForgotten) {
  EXPECT_EQ(WalkPosition(ctx_, db(), marina_, kWalkSEPADebits), "");
  SetWalkPosition(ctx_, db(), marina_, kWalkSEPADebits, "2026-03-01/c-1", now_);
  SetWalkPosition(ctx_, db(), marina_, kWalkProviderRefunds, "r-9", now_);
  SetWalkPosition(ctx_, db(), other_, kWalkSEPADebits, "2026-04-01/c-7", now_);
  EXPECT_EQ(WalkPosition(ctx_, db(), marina_, kWalkSEPADebits), "2026-03-01/c-1");
  EXPECT_EQ(WalkPosition(ctx_, db(), marina_, kWalkProviderRefunds), "r-9");
  // A walk never stored reads as empty even though its marina has rows for other walks.
  EXPECT_EQ(WalkPosition(ctx_, db(), marina_, kWalkAuthorizations), "");
  EXPECT_EQ(WalkPosition(ctx_, db(), other_, kWalkSEPADebits), "2026-04-01/c-7");

  // The next batch's end replaces the position; the end of the walk forgets it.
  SetWalkPosition(ctx_, db(), marina_, kWalkSEPADebits, "2026-03-05/c-2",
                  now_ + std::chrono::minutes(5));
  EXPECT_EQ(WalkPosition(ctx_, db(), marina_, kWalkSEPADebits), "2026-03-05/c-2");
  SetWalkPosition(ctx_, db(), marina_, kWalkSEPADebits, "", now_);
  EXPECT_EQ(WalkPosition(ctx_, db(), marina_, kWalkSEPADebits), "");
  SetWalkPosition(ctx_, db(), marina_, kWalkSEPADebits, "", now_);  // forgetting twice is fine
  // The other marina's row outlives both deletes, which shows that forgetting is bound to the
  // scope.
  EXPECT_EQ(WalkPosition(ctx_, db(), other_, kWalkSEPADebits), "2026-04-01/c-7");
}

VORLO_STORE_SUITE(WalkPositionStoreTest);

}  // namespace
}  // namespace vorlo::store
