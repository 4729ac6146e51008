// Seeds the demo for the tests of this run that read a whole seed (seed_test.cpp,
// seed_ops_test.cpp copy it): afresh, whatever an earlier run left.
#include <gtest/gtest.h>

#include "demo/seed_fixture_test.h"
#include "store/organizations.h"

namespace vorlo::demo {
namespace {

class DemoSeededTest : public DemoDBTest {};

TEST_P(DemoSeededTest, SeededOnceForTheRun) {
  store::DropTemplate(GetParam(), SeededDemo::Of(GetParam()).from);
  auto env = SeededEnv("seeded");
  store::Marina marina = store::MarinaBySlug(Context(), *env->db, "demo");
  EXPECT_EQ(marina.name, "Marina Demo");
  EXPECT_EQ(readDemoMarker(env->dir.string()), marina.organization_id);
}

INSTANTIATE_TEST_SUITE_P(Engines, DemoSeededTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::demo
