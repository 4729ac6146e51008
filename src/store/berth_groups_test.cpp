/*
 * Runs the berth list, group and settings functions as parameterised tests on the fixture's
 * database. Helpers supply valid rows with fresh ids and the fixture's time, and the tests alter
 * just the field under examination. Data belongs to marina_, while other_ shows that marinas stay
 * apart. Steps within a test build on one another, notably on row versions and stored memberships,
 * so their order matters.
 */
#include "store/berth_groups.h"

#include "store/fixture_test.h"
#include "store/identity_test.h"
#include "store/map_elements.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::seconds;

// The map and berth helpers write to the database; NewGroup and Member only fill a struct, which
// the test stores itself.
class BerthGroupStoreTest : public StoreTest {
 protected:
  Map AddGroupTestMap() {
    Map m;
    m.id = NewID();
    m.kind = "water";
    m.name = JSON(R"({"it":"D"})");
    m.width_cm = m.height_cm = 10000;
    m.water_polygons = m.land_polygons = JSON("[]");
    m.created_at = m.updated_at = now_;
    InsertMap(ctx_, db(), marina_, m);
    return m;
  }
  // Saves `codes` as berths of the map (on the structure `structure` when given).
  std::vector<Berth> AddGroupTestBerths(const Map& m, const std::vector<std::string>& codes,
                                        const HarborStructure* structure = nullptr) {
    MapElements wanted;
    // Saved together with the berths that refer to it by id, so a test need not store the
    // structure beforehand.
    if (structure) wanted.structures.push_back(*structure);
    for (const std::string& code : codes) {
      Berth b;
      b.id = NewID();
      b.code = code;
      b.width_cm = b.length_cm = b.max_loa_cm = b.max_beam_cm = 100;
      b.mooring_type = "finger";
      if (structure) b.structure_id = structure->id;
      b.created_at = b.updated_at = now_;
      wanted.berths.push_back(b);
    }
    SaveMapElements(ctx_, db(), marina_, m.id, MapElements{}, wanted);
    return wanted.berths;
  }
  BerthGroup NewGroup(std::string code, int64_t sort_order = 0) {
    BerthGroup g;
    g.id = NewID();
    g.code = std::move(code);
    g.name = JSON(R"({"it":"Gruppo"})");
    g.sort_order = sort_order;
    // Replaces the struct's default of "none", so that InsertBerthGroup has to supply it.
    g.online_quota_kind = "";
    g.created_at = g.updated_at = now_;
    return g;
  }
  // Marina and map stay empty because ReplaceGroupMembers sets them.
  BerthGroupMember Member(const BerthGroup& g, std::string type, std::string id) {
    BerthGroupMember m;
    m.id = NewID();
    m.group_id = g.id;
    m.resource_type = std::move(type);
    m.resource_id = std::move(id);
    m.created_at = now_;
    return m;
  }
};

TEST_P(BerthGroupStoreTest, BerthListFiltersAndPages) {
  Map m = AddGroupTestMap(), m2 = AddGroupTestMap();
  HarborStructure pier;
  pier.id = NewID();
  pier.kind = "pier";
  pier.code = "P1";
  pier.geometry = JSON(R"({"points":[]})");
  pier.attributes = JSON("{}");
  pier.created_at = pier.updated_at = now_;
  // Two of the three codes contain "a1" once case is folded; "B2" must be filtered out.
  std::vector<Berth> on_pier = AddGroupTestBerths(m, {"A1", "xa1y", "B2"}, &pier);
  std::vector<std::string> many;
  // These 117 and the three on the pier make the 120 berths that the paging below expects.
  for (int i = 0; i < 117; ++i) many.push_back("M" + std::to_string(i));
  AddGroupTestBerths(m2, many);

  Page<BerthListRow> p = ListBerths(ctx_, db(), marina_, 0, m.id, "", " a1 ", "");
  ASSERT_EQ(p.items.size(), 2u) << "the match ignores case and the blanks around the text";
  EXPECT_EQ(p.items[0].structure_code, "P1");
  // No code holds a percent sign. Taken as a wildcard, it would match all three berths of the map.
  EXPECT_TRUE(ListBerths(ctx_, db(), marina_, 0, m.id, "", "%", "").items.empty());
  EXPECT_TRUE(ListBerths(ctx_, db(), other_, 0, "", "", "", "").items.empty());

  // 120 berths over both maps: pages of 50, 50 and 20 in ascending id order.
  std::vector<std::string> seen;
  std::string cursor;
  std::vector<size_t> sizes;
  do {
    // An empty cursor asks for the first page, and an empty next_cursor ends the loop.
    auto page = ListBerths(ctx_, db(), marina_, 50, "", "", "", cursor);
    sizes.push_back(page.items.size());
    for (auto& r : page.items) seen.push_back(r.berth.id);
    cursor = page.next_cursor;
  } while (!cursor.empty());
  EXPECT_EQ(sizes, (std::vector<size_t>{50, 50, 20}));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // 500 is cut to 200, which still covers all 120 berths; the 0 on the next line becomes the
  // default of 50.
  EXPECT_EQ(ListBerths(ctx_, db(), marina_, 500, "", "", "", "").items.size(), 120u);
  EXPECT_EQ(ListBerths(ctx_, db(), marina_, 0, "", "", "", "").items.size(), 50u);
  ExpectErr([&] { ListBerths(ctx_, db(), marina_, 0, "", "", "", "bad"); }, kErrInvalidCursor);

  BerthGroup g = NewGroup("G1");
  InsertBerthGroup(ctx_, db(), marina_, g);
  // The second member carries a real berth's id under another type, so a filter that ignored the
  // type would return two berths.
  std::vector<BerthGroupMember> members = {Member(g, "berth", on_pier[0].id),
                                           Member(g, "dynamic_area", on_pier[1].id)};
  ReplaceGroupMembers(ctx_, db(), marina_, m.id, members);
  auto grouped = ListBerths(ctx_, db(), marina_, 0, "", g.id, "", "");
  ASSERT_EQ(grouped.items.size(), 1u) << "only berth members are berths";
  EXPECT_EQ(grouped.items[0].berth.id, on_pier[0].id);
}

TEST_P(BerthGroupStoreTest, GroupsAndMemberships) {
  Map m = AddGroupTestMap(), m2 = AddGroupTestMap();
  // Z comes first through its sort order despite its code. A and B tie at 1 and fall back to the
  // code, although B is inserted first.
  BerthGroup b = NewGroup("B", 1), a = NewGroup("A", 1), z = NewGroup("Z", 0);
  for (BerthGroup* g : {&b, &a, &z}) InsertBerthGroup(ctx_, db(), marina_, *g);
  EXPECT_EQ(a.online_quota_kind, "none");
  EXPECT_EQ(GetBerthGroup(ctx_, db(), marina_, a.id).online_quota_kind, "none");
  std::vector<std::string> codes;
  for (auto& g : ListBerthGroups(ctx_, db(), marina_)) codes.push_back(g.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"Z", "A", "B"}));
  BerthGroup dup = NewGroup("A");
  ExpectErr([&] { InsertBerthGroup(ctx_, db(), marina_, dup); }, kErrConflict);

  a.code = "B";
  // The refused update leaves the row at version 1, so the next one still expects 1.
  ExpectErr([&] { UpdateBerthGroup(ctx_, db(), marina_, a, 1); }, kErrConflict);
  a.code = "A2";
  a.updated_at = now_ + seconds(1);
  UpdateBerthGroup(ctx_, db(), marina_, a, 1);
  EXPECT_EQ(a.version, 2);
  ExpectErr([&] { UpdateBerthGroup(ctx_, db(), marina_, a, 1); }, kErrVersionMismatch);

  std::vector<BerthGroupMember> members;
  // The resource ids name no stored berth; the insert accepts them, as it needs just the group and
  // the map to exist.
  for (int i = 0; i < 230; ++i) members.push_back(Member(a, "berth", NewID()));
  members.push_back(Member(a, "dynamic_area", NewID()));
  int statements = 0;
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // Wraps the transaction to count the statements ReplaceGroupMembers sends through it.
    CountingRunner counting(tx);
    ReplaceGroupMembers(c, counting, marina_, m.id, members);
    statements = counting.statements;
  });
  EXPECT_EQ(statements, 1 + 3) << "one delete, then 100 + 100 + 31 rows";
  // Lives on the second map to show that replacing the memberships of m leaves it alone, and later
  // that deleting its group removes it.
  std::vector<BerthGroupMember> on_m2 = {Member(b, "land_resource", NewID())};
  ReplaceGroupMembers(ctx_, db(), marina_, m2.id, on_m2);
  EXPECT_EQ(GroupMembersOfMap(ctx_, db(), marina_, m.id).size(), 231u);
  auto counts = GroupMemberCounts(ctx_, db(), marina_);
  EXPECT_EQ(counts[a.id], (std::map<std::string, int64_t>{{"berth", 230}, {"dynamic_area", 1}}));
  // Z has no members, so the grouped query returns no row for it.
  EXPECT_FALSE(counts.contains(z.id));

  // A resource twice in one group, or a group of another marina: nothing of the map is kept.
  auto twice = std::vector<BerthGroupMember>{Member(a, "berth", members[0].resource_id)};
  twice.push_back(twice[0]);
  // With a fresh row id, the conflict can come only from the repeated group and resource, not from
  // the primary key.
  twice[1].id = NewID();
  ExpectErr([&] { ReplaceGroupMembers(ctx_, db(), marina_, m.id, twice); }, kErrConflict);
  BerthGroup foreign = NewGroup("F");
  InsertBerthGroup(ctx_, db(), other_, foreign);
  auto wrong = std::vector<BerthGroupMember>{Member(foreign, "berth", NewID())};
  // The group does exist, but under other_, while the membership is written with the id of
  // marina_.
  ExpectErr([&] { ReplaceGroupMembers(ctx_, db(), marina_, m.id, wrong); }, kErrNotFound);
  EXPECT_EQ(GroupMembersOfMap(ctx_, db(), marina_, m2.id).size(), 1u) << "other maps untouched";

  // The added character makes the id malformed, so this fails before any delete is sent.
  ExpectErr([&] { DeleteBerthGroup(ctx_, db(), marina_, 1, b.id + "x"); }, kErrNotFound);
  // Group b was not updated, so it is still at version 1 and 2 does not match.
  ExpectErr([&] { DeleteBerthGroup(ctx_, db(), marina_, 2, b.id); }, kErrVersionMismatch);
  DeleteBerthGroup(ctx_, db(), marina_, 1, b.id);
  EXPECT_TRUE(GroupMembersOfMap(ctx_, db(), marina_, m2.id).empty()) << "memberships cascade";
}

TEST_P(BerthGroupStoreTest, HarborSettingsByMarina) {
  ExpectErr([&] { GetHarborSettings(ctx_, db(), marina_); }, kErrNotFound);
  HarborSettings s;
  s.id = NewID();
  s.price_class_rule = JSON(R"({"classes":[]})");
  s.created_at = s.updated_at = now_;
  // No row matches, and the read that follows finds no settings, so the error is not a version
  // mismatch.
  ExpectErr([&] { UpdateHarborSettings(ctx_, db(), marina_, s, 1); }, kErrNotFound);
  InsertHarborSettings(ctx_, db(), marina_, s);
  HarborSettings again = s;
  // A new id leaves the marina's existing row as the sole cause of the conflict.
  again.id = NewID();
  ExpectErr([&] { InsertHarborSettings(ctx_, db(), marina_, again); }, kErrConflict);

  HarborSettings edit = GetHarborSettings(ctx_, db(), marina_);
  EXPECT_EQ(edit.loa_tolerance_cm, 50);
  edit.id = NewID();  // the row is found by its marina
  edit.loa_tolerance_cm = 120;
  edit.updated_at = now_ + seconds(3);
  UpdateHarborSettings(ctx_, db(), marina_, edit, 1);
  EXPECT_EQ(edit.version, 2);
  HarborSettings got = GetHarborSettings(ctx_, db(), marina_);
  EXPECT_EQ(got.loa_tolerance_cm, 120);
  // The id put into edit was neither used to find the row nor written to it.
  EXPECT_EQ(got.id, s.id);
  ExpectErr([&] { UpdateHarborSettings(ctx_, db(), marina_, edit, 1); }, kErrVersionMismatch);
  // Version 2 is current, so the refusal is due to the value: 501 is one above the highest
  // tolerance allowed.
  edit.loa_tolerance_cm = 501;
  EXPECT_THROW(UpdateHarborSettings(ctx_, db(), marina_, edit, 2), Error) << "above 500";
}

// GoogleTest runs TEST_P bodies only for a suite that has been instantiated with parameters.
VORLO_STORE_SUITE(BerthGroupStoreTest);

}  // namespace
}  // namespace vorlo::store
