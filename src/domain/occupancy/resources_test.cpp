/*
 * Checks how stored rows become the ledger's working forms, and how depth is read from a profile,
 * on rows built by hand without a database. Berth and area rows go through BerthResource and
 * AreaResource, and TargetAt then adds the depth at a placement. The vessel, override and depth
 * table tests each call one conversion and compare the outcome, with missing and unreadable input
 * among the cases.
 */
#include "domain/occupancy/resources.h"

#include <gtest/gtest.h>

#include "domain/occupancy/service.h"

namespace vorlo::occupancy {
namespace {

TEST(LedgerResources, BerthAttributesAndLimits) {
  store::Berth b;
  b.id = "b1";
  b.max_loa_cm = 1200;
  b.attributes = store::Strings({"multihull_ok", "transit_only"});
  Resource r = BerthResource(b);
  EXPECT_TRUE(r.target.multihull_ok);
  EXPECT_TRUE(r.dedicated);
  EXPECT_FALSE(r.target.depth) << "depth 0 is no limit";
  EXPECT_FALSE(r.target.power_a);
  EXPECT_EQ(r.power_a, 0);
  b.attributes = store::Strings({"multihull_ok_extra"});
  b.depth_cm = 250;
  r = BerthResource(b);
  EXPECT_FALSE(r.target.multihull_ok) << "attributes match whole";
  EXPECT_EQ(r.target.depth, 250);
}

TEST(LedgerResources, LinearAreaDepthAlongThePlacement) {
  store::DynamicArea d;
  d.kind = "linear";
  d.from_cm = 0;
  d.to_cm = 3000;
  d.mooring_mode = "stern_to";
  d.cell_cm = 10;
  d.margin_cm = 40;
  d.depth_profile = store::JSON(
      R"([{"from_cm":0,"to_cm":500,"depth_cm":300},{"from_cm":500,"to_cm":3000,"depth_cm":200}])");
  Resource r = AreaResource(d);
  // Stern-to, the line is used up by the beam: 150 plus the 40 margin makes 190, so a placement at
  // 400 spans 400..590, while one at 0 spans 0..190 and stays inside the 300 depth.
  geo::fit::Target t = r.TargetAt(geo::Placement{400, 0, 0}, geo::Vessel{1000, 150});
  EXPECT_EQ(t.depth, 200) << "400..590 reaches the shallower span";
  EXPECT_EQ(r.TargetAt(geo::Placement{0, 0, 0}, geo::Vessel{1000, 150}).depth, 300);
  EXPECT_FALSE(r.TargetAt(std::nullopt, geo::Vessel{1000, 150}).depth);
  // An unreadable profile does not throw; it leaves the area without a depth limit.
  d.depth_profile = store::JSON("broken");
  EXPECT_FALSE(AreaResource(d).TargetAt(geo::Placement{0, 0, 0}, geo::Vessel{1000, 150}).depth);
  d.to_cm.reset();
  EXPECT_THROW(AreaResource(d), Error) << "a linear area without both bounds";
}

TEST(LedgerResources, MeasuredDimensionsFallBackOneByOne) {
  store::Vessel v;
  v.loa_cm = 1000;
  v.beam_cm = 350;
  v.measured_loa_cm = 1040;
  v.dimensions_source = "measured";
  VesselInfo info = VesselOf(v, std::nullopt);
  EXPECT_EQ(info.fit.loa, 1040);
  EXPECT_EQ(info.fit.beam, 350);
  EXPECT_FALSE(info.fit.draft);
  EXPECT_FALSE(info.fit.insurance_until);
}

TEST(LedgerResources, FitOverrideColumn) {
  EXPECT_FALSE(DecodeFitOverride(""));
  EXPECT_FALSE(DecodeFitOverride("null"));
  auto o = DecodeFitOverride(EncodeFitOverride(FitOverride{"u", "k", "why", {"loa_exceeds"}}));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->api_key_id, "k");
  EXPECT_EQ(o->codes, std::vector<std::string>{"loa_exceeds"});
  EXPECT_TRUE(DecodeFitOverride("{broken")) << "present but unreadable is an empty override";
}

TEST(LedgerResources, MinDepthTable) {
  std::vector<engine::DepthPoint> p = {{0, 300}, {500, 200}, {800, 400}};
  struct Case {
    geo::Cm from, to;
    std::optional<geo::Cm> want;
  };
  // A point's depth holds until the next point: 100 to 499 stays at 300, but 100 to 500 already
  // touches the 200 step, so the end counts. Before the first point, that point's depth applies.
  const Case cases[] = {{-100, -50, 300}, {100, 499, 300}, {100, 500, 200},
                        {600, 700, 200},  {800, 900, 400}, {799, 900, 200}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine::MinDepth(p, c.from, c.to), c.want) << c.from << ".." << c.to;
  }
  EXPECT_FALSE(engine::MinDepth({}, 0, 100));
}

}  // namespace
}  // namespace vorlo::occupancy
