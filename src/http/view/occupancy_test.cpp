/*
 * Checks the occupancy views through their encoded JSON and through single members. A minimal
 * blocked berth shows which members disappear when nothing is set, then the same row is filled in
 * to show them appear. Releases and closures follow, each first in a bare form and then with the
 * flag or scope changed.
 */
#include "http/view/occupancy.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using calendar::Date;

// The smallest useful row: no vessel, contract, placement or expiry, so the tests can add one
// thing at a time to a fresh copy.
occupancy::AllocationView OccViewBlock() {
  occupancy::AllocationView v;
  v.row.id = "a1";
  v.row.resource_type = "berth";
  v.row.resource_id = "b1";
  v.row.map_id = "m1";
  v.row.first_night = Date::FromCivil(2025, 6, 1);
  v.row.last_night = Date::FromCivil(2025, 6, 3);
  v.row.kind = "block";
  v.row.status = "active";
  v.row.block_reason = "lavori";
  v.row.version = 3;
  return v;
}

TEST(OccupancyViewTest, AllocationWritesOnlyWhatItHolds) {
  // Comparing the whole string also catches a member that should be absent; `released` is the one
  // empty member expected, as a list.
  EXPECT_EQ(api::EncodeRecord(Allocation(OccViewBlock())),
            R"({"block_reason":"lavori","first_night":"2025-06-01","id":"a1","kind":"block",)"
            R"("last_night":"2025-06-03","map_id":"m1","released":[],"resource_id":"b1",)"
            R"("resource_type":"berth","status":"active","version":3})");

  // A placement at the origin writes all three members; y and rotation default to 0. The
  // override's API key stays out.
  occupancy::AllocationView v = OccViewBlock();
  // Setting x alone is enough for the row to count as placed.
  v.row.x_cm = 0;
  v.row.fit_override =
      store::JSON(R"({"user_id":"u1","api_key_id":"k9","reason":"ok","codes":["beam_exceeds"]})");
  v.row.expires_at = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1));
  v.contract_id = "c1";
  v.resource_code = "A1";
  // Both ends are included, so equal dates make a range of one night.
  v.released = {{Date::FromCivil(2025, 6, 2), Date::FromCivil(2025, 6, 2)}};
  api::Allocation a = Allocation(v);
  EXPECT_EQ(a.x_cm, 0);
  EXPECT_EQ(a.y_cm, 0);
  EXPECT_EQ(a.rotation_dd, 0);
  ASSERT_TRUE(a.fit_override);
  EXPECT_EQ(api::EncodeRecord(*a.fit_override),
            R"({"codes":["beam_exceeds"],"reason":"ok","user_id":"u1"})");
  EXPECT_EQ(a.contract_id, "c1");
  EXPECT_EQ(a.resource_code, "A1");
  ASSERT_EQ(a.released.size(), 1u);
  EXPECT_EQ(a.released[0].from, "2025-06-02");
  EXPECT_EQ(a.expires_at, v.row.expires_at);
}

TEST(OccupancyViewTest, ReleaseNotesFollowTheFlagAndClosuresTheirScope) {
  occupancy::ReleaseView r;
  r.row.id = "r1";
  r.row.source = "office";
  r.row.status = "active";
  r.row.from_night = r.row.to_night = Date::FromCivil(2025, 6, 2);
  r.show_notes = true;
  // With the flag on, an empty note is present and equals ""; an unset optional would not compare
  // equal to it.
  EXPECT_EQ(Release(r).notes, "");
  r.show_notes = false;
  r.row.notes = "away";
  // With the flag off, even a note that has text is withheld.
  EXPECT_FALSE(Release(r).notes);
  EXPECT_FALSE(Release(r).revoked_at);
  EXPECT_FALSE(Release(r).resold_allocation_id);

  store::Closure c;
  c.id = "c1";
  c.scope_type = "marina";
  c.from_date = Date::FromCivil(2025, 6, 1);
  c.to_date = Date::FromCivil(2025, 6, 2);
  c.reason = "regata";
  c.version = 1;
  // A marina-wide closure names no resource, so neither scope_id nor resource_type may appear.
  EXPECT_EQ(api::EncodeRecord(Closure(c)),
            R"({"from_date":"2025-06-01","id":"c1","reason":"regata","scope_type":"marina",)"
            R"("to_date":"2025-06-02","version":1})");
  c.scope_type = "resource";
  c.scope_id = "b1";
  c.resource_type = "berth";
  api::Closure scoped = Closure(c);
  EXPECT_EQ(scoped.scope_id, "b1");
  ASSERT_TRUE(scoped.resource_type);
  EXPECT_EQ(scoped.resource_type->value(), "berth");
}

}  // namespace
}  // namespace vorlo::http::view
