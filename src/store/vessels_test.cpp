/*
 * Exercises the vessel store through a real Runner, with one test each for single vessels, for
 * listing and for parties. The fixture's helpers build records with the required fields filled,
 * and the tests then change only what they check. Calls with a second marina, `other_`, show that
 * the scope limits reads and writes.
 */
#include "store/vessels.h"

#include <algorithm>

#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::seconds;

// ctx_, db(), now_, marina_ and other_ come from outside this class; the helpers add only vessel
// and party records.
class VesselStoreTest : public StoreTest {
 protected:
  // Only builds the record. search_text is the name unchanged, without the folding a caller would
  // do, so tests that search use lower-case names.
  Vessel NewVessel(std::string name, const MarinaScope& scope) {
    Vessel v;
    v.id = NewID();
    v.marina_id = scope.ID();
    v.name = name;
    v.hull_type = "monohull_sail";
    v.loa_cm = 1200;
    v.beam_cm = 400;
    v.dimensions_source = "declared";
    v.engines = JSON("[]");
    v.search_text = name;
    v.created_at = v.updated_at = now_;
    return v;
  }
  // Stores the vessel in marina_. The returned copy has version 1 like the row, so it can go
  // straight into UpdateVessel.
  Vessel AddVessel(std::string name) {
    Vessel v = NewVessel(std::move(name), marina_);
    InsertVessel(ctx_, db(), v);
    return v;
  }
  // Only builds the record; ReplaceVesselParties stores it. The default share of 0 ends up as
  // NULL.
  VesselParty Party(const std::string& vessel, const std::string& customer, std::string role,
                    int64_t share = 0) {
    VesselParty p;
    p.id = NewID();
    p.marina_id = marina_.ID();
    p.vessel_id = vessel;
    p.customer_id = customer;
    p.role = std::move(role);
    p.share_millis = share;
    p.created_at = p.updated_at = now_;
    return p;
  }
  std::vector<std::string> ListIDs(const VesselFilter& f) {
    std::vector<std::string> out;
    // A limit of 0 goes through ClampLimit and doesn't mean "no rows". Only the first page is
    // read, which is enough for the few vessels here.
    for (const Vessel& v : ListVessels(ctx_, db(), marina_, f, 0, "").items) out.push_back(v.id);
    return out;
  }
};

// Follows one vessel through insert, read, update and a stale second update. The optional fields
// left unset are as much a part of the test as the ones given.
TEST_P(VesselStoreTest, RoundTripNullsAndVersionedUpdate) {
  Vessel v = NewVessel("Aurora", marina_);
  v.registration = "RM 1234";
  v.year_built = 2001;
  v.measured_loa_cm = 1210;
  v.measured_beam_cm = 405;
  v.measured_at = now_;
  v.measured_by_user_id = user_id_;
  v.dimensions_source = "measured";
  v.engines = JSON(R"([{"make":"Volvo","power_kw":40}])");
  v.power_required_a = 32;
  InsertVessel(ctx_, db(), v);

  Vessel got = GetVessel(ctx_, db(), marina_, v.id);
  EXPECT_EQ(got.registration, "RM 1234");
  EXPECT_EQ(got.year_built, 2001);
  EXPECT_EQ(got.measured_beam_cm, 405);
  EXPECT_EQ(got.measured_by_user_id, user_id_);
  EXPECT_EQ(got.power_required_a, 32);
  EXPECT_EQ(got.dimensions_source, "measured");
  EXPECT_EQ(got.version, 1);
  // Asked in plain SQL because GetVessel returns 0 or an empty string for NULL and couldn't show
  // what is stored.
  EXPECT_TRUE(db().QueryRow(ctx_,
                            "SELECT 1 FROM vessels WHERE id = ? AND lwl_cm IS NULL AND flag IS "
                            "NULL AND fuel IS NULL AND archived_at IS NULL AND draft_cm IS NULL",
                            {v.id}))
      << "empty optional fields are stored as NULL";
  ExpectErr([&] { GetVessel(ctx_, db(), other_, v.id); }, kErrNotFound, "other marina");
  ExpectErr([&] { GetVessel(ctx_, db(), marina_, "x"); }, kErrNotFound, "malformed");

  got.name = "Aurora II";
  // Clears a value that was set: 2001 becomes NULL in the row and reads back as 0.
  got.year_built = 0;
  got.archived_at = now_ + seconds(1);
  UpdateVessel(ctx_, db(), marina_, 1, got);
  EXPECT_EQ(got.version, 2);
  Vessel after = GetVessel(ctx_, db(), marina_, v.id);
  EXPECT_EQ(after.name, "Aurora II");
  EXPECT_EQ(after.year_built, 0);
  EXPECT_EQ(after.archived_at, now_ + seconds(1));
  // `after` carries version 2, yet the call expects 1 and fails. The argument decides, not the
  // version in the record.
  ExpectErr([&] { UpdateVessel(ctx_, db(), marina_, 1, after); }, kErrVersionMismatch);
  Vessel missing = after;
  missing.id = NewID();
  // Version 2 would be right for the original vessel, but no row has this id, so the missing row
  // is reported and not a version mismatch.
  ExpectErr([&] { UpdateVessel(ctx_, db(), marina_, 2, missing); }, kErrNotFound);

  // One stored id, one malformed and one unknown: only the first gives a row, and the others raise
  // no error.
  std::vector<Vessel> by = VesselsByIDs(ctx_, db(), marina_, {v.id, "bad", NewID()});
  ASSERT_EQ(by.size(), 1u);
  EXPECT_EQ(by[0].id, v.id);
}

// Creates a, b and c in that order and archives c, so the live list is b, a. Any other order would
// mean that ids don't ascend with creation.
TEST_P(VesselStoreTest, ListFiltersAndPages) {
  std::string owner = AddCustomer(marina_);
  std::string skipper = AddCustomer(marina_);
  Vessel a = AddVessel("alpha sail");
  Vessel b = AddVessel("beta motor");
  Vessel c = AddVessel("gamma");
  c.archived_at = now_;
  UpdateVessel(ctx_, db(), marina_, 1, c);
  // Matches the search for "alpha" but belongs to the other marina, so a search without the marina
  // condition would return it too.
  Vessel foreign = NewVessel("alpha", other_);
  InsertVessel(ctx_, db(), foreign);
  ReplaceVesselParties(ctx_, db(), marina_, a.id, {Party(a.id, owner, "owner", 1000)});
  ReplaceVesselParties(ctx_, db(), marina_, b.id, {Party(b.id, skipper, "skipper")});

  EXPECT_EQ(ListIDs({}), (std::vector<std::string>{b.id, a.id}));
  EXPECT_EQ(ListIDs({.archived = true}), (std::vector<std::string>{c.id}));
  EXPECT_EQ(ListIDs({.search = "alpha"}), (std::vector<std::string>{a.id}));
  EXPECT_EQ(ListIDs({.customer_id = skipper}), (std::vector<std::string>{b.id}))
      << "any role counts";
  EXPECT_TRUE(ListIDs({.customer_id = "nope"}).empty());
  EXPECT_TRUE(ListIDs({.hull_type = "rib"}).empty());

  // With a limit of 1 the query fetches b and a, returns b and sets a cursor. The second call then
  // finds only a, and its empty cursor marks the end.
  Page<Vessel> p1 = ListVessels(ctx_, db(), marina_, {}, 1, "");
  ASSERT_EQ(p1.items.size(), 1u);
  EXPECT_EQ(p1.items[0].id, b.id);
  Page<Vessel> p2 = ListVessels(ctx_, db(), marina_, {}, 1, p1.next_cursor);
  ASSERT_EQ(p2.items.size(), 1u);
  EXPECT_EQ(p2.items[0].id, a.id);
  EXPECT_TRUE(p2.next_cursor.empty());
  ExpectErr([&] { ListVessels(ctx_, db(), marina_, {}, 1, "zz"); }, kErrInvalidCursor);
}

// The steps build on each other: later counts depend on the parties placed, moved and deleted
// before them.
TEST_P(VesselStoreTest, PartiesReplaceMoveAndBump) {
  std::string c1 = AddCustomer(marina_);
  std::string c2 = AddCustomer(marina_);
  Vessel v = AddVessel("Delta");
  Vessel w = AddVessel("Echo");

  // The same customer may hold several roles, but each role once.
  ReplaceVesselParties(ctx_, db(), marina_, v.id,
                       {Party(v.id, c1, "owner", 600), Party(v.id, c1, "skipper"),
                        Party(v.id, c2, "owner", 400)});
  ReplaceVesselParties(ctx_, db(), marina_, w.id, {Party(w.id, c2, "contact")});
  // The delete of a failed replacement stands or falls with the caller's transaction.
  ExpectErr([&] {
    // The transaction is what brings back the deleted parties when the insert fails; the three
    // parties found for v below prove it.
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      ReplaceVesselParties(c, tx, marina_, v.id,
                           {Party(v.id, c1, "owner", 500), Party(v.id, c1, "owner", 500)});
    });
  }, kErrConflict, "duplicate role");

  // Three parties of v and one of w make four; the malformed id is dropped. The ids are passed
  // with w first to show that the input order doesn't matter.
  std::vector<VesselParty> pv = PartiesOfVessels(ctx_, db(), marina_, {w.id, v.id, "bad"});
  ASSERT_EQ(pv.size(), 4u);
  EXPECT_EQ(pv[0].vessel_id, std::min(v.id, w.id));
  std::vector<VesselParty> of_v;
  for (const auto& p : pv) {
    if (p.vessel_id == v.id) of_v.push_back(p);
  }
  ASSERT_EQ(of_v.size(), 3u);
  // The two owners sort before the skipper, and their order between themselves depends on their
  // ids, so index 1 isn't checked.
  EXPECT_EQ(of_v[0].role, "owner");
  EXPECT_EQ(of_v[2].role, "skipper");
  EXPECT_EQ(of_v[2].share_millis, 0);

  std::vector<VesselParty> pc = PartiesOfCustomers(ctx_, db(), marina_, {c2});
  ASSERT_EQ(pc.size(), 2u);
  EXPECT_TRUE(PartiesOfCustomers(ctx_, db(), marina_, {"bad"}).empty());

  // Moving the contact party of c2 to c1 and dropping the share.
  std::string contact = pc[0].vessel_id == w.id ? pc[0].id : pc[1].id;
  UpdateVesselParty(ctx_, db(), marina_, 0, contact, c1, now_ + seconds(1));
  // Owner and skipper on v plus the contact role moved over from c2 make three.
  EXPECT_EQ(PartiesOfCustomers(ctx_, db(), marina_, {c1}).size(), 3u);
  ExpectErr([&] { UpdateVesselParty(ctx_, db(), other_, 0, contact, c1, now_); }, kErrNotFound);
  ExpectErr([&] { DeleteVesselParty(ctx_, db(), other_, contact); }, kErrNotFound);
  DeleteVesselParty(ctx_, db(), marina_, contact);

  BumpVesselVersion(ctx_, db(), marina_, v.id, now_ + seconds(2));
  Vessel bumped = GetVessel(ctx_, db(), marina_, v.id);
  // Still 1 before the bump, because neither ReplaceVesselParties nor the other party calls raise
  // the version.
  EXPECT_EQ(bumped.version, 2);
  EXPECT_EQ(bumped.updated_at, now_ + seconds(2));
  ExpectErr([&] { BumpVesselVersion(ctx_, db(), other_, v.id, now_); }, kErrNotFound);

  DeletePartiesOfCustomer(ctx_, db(), marina_, c1);
  DeletePartiesOfCustomer(ctx_, db(), marina_, c1);  // nothing left: no error
  EXPECT_TRUE(PartiesOfCustomers(ctx_, db(), marina_, {c1}).empty());
  // c2 is still an owner of v at this point, so the empty list has a row to remove.
  ReplaceVesselParties(ctx_, db(), marina_, v.id, {});
  EXPECT_TRUE(PartiesOfVessels(ctx_, db(), marina_, {v.id}).empty());
}

// TEST_P only defines the tests; they run once the suite is instantiated with its parameters.
VORLO_STORE_SUITE(VesselStoreTest);

}  // namespace
}  // namespace vorlo::store
