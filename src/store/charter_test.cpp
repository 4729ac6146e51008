/*
 * Tests the charter store against a database, using the marinas, customers, vessels and fixed time
 * now_ of the fixture. Records are written through the store functions and read back, and failures
 * are checked by their error code where the code matters to callers. CountingRunner wraps the
 * database where a test has to prove that a call sent no statement, or just one. The race test
 * runs two transactions at once, since the rule of one active fleet per vessel is decided by an
 * index and not by a read.
 */
#include "store/charter.h"

#include <algorithm>
#include <atomic>

#include "store/contracts_fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class CharterTest : public ContractStoreTest {
 protected:
  // The returned record equals the stored row, so tests can compare whole records. version keeps
  // its default of 1, which is what the first update of a fleet must expect. Without a customer
  // the fleet belongs to customer_.
  CharterFleet AddFleet(std::string name, std::string customer = "") {
    CharterFleet f;
    f.id = NewID();
    f.marina_id = marina_.ID();
    f.customer_id = customer.empty() ? customer_ : customer;
    f.name = std::move(name);
    f.created_at = f.updated_at = now_;
    InsertCharterFleet(ctx_, db(), f);
    return f;
  }
  // vessel id → active, of the fleet's rows in their order.
  std::vector<std::pair<std::string, bool>> Members(const CharterFleet& f) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& r : FleetVessels(ctx_, db(), marina_, {f.id})) {
      out.emplace_back(r.vessel_id, r.active);
    }
    return out;
  }
};

TEST_P(CharterTest, FleetsAreReadRenamedAndListed) {
  CharterFleet b = AddFleet("Blu");
  // Two fleets share a name but not a customer, which serves both the tie in the order and the
  // customer filter below.
  CharterFleet a1 = AddFleet("Azzurra", customer2_);
  CharterFleet a2 = AddFleet("Azzurra");
  EXPECT_EQ(GetCharterFleet(ctx_, db(), marina_, b.id), b);
  CountingRunner counting(db());
  ExpectErr([&] { GetCharterFleet(ctx_, counting, marina_, "bad"); }, kErrNotFound);
  ExpectErr([&] { GetCharterContract(ctx_, counting, marina_, "bad"); }, kErrNotFound);
  EXPECT_TRUE(FleetVessels(ctx_, counting, marina_, {"bad", ""}).empty());
  // One check covers the three calls above: malformed ids are answered before the runner is used.
  EXPECT_EQ(counting.statements, 0);
  // The fleet exists, but another marina gets the same answer as for an unknown id.
  ExpectErr([&] { GetCharterFleet(ctx_, db(), other_, b.id); }, kErrNotFound);

  // Ids are generated, so which "Azzurra" comes first is known only at run time.
  std::vector<std::string> want_all = {a1.id < a2.id ? a1.id : a2.id, a1.id < a2.id ? a2.id : a1.id,
                                       b.id};
  std::vector<std::string> all;
  for (const auto& f : ListCharterFleets(ctx_, db(), marina_, "")) all.push_back(f.id);
  EXPECT_EQ(all, want_all) << "by name, equal names by id";
  auto of2 = ListCharterFleets(ctx_, db(), marina_, customer2_);
  ASSERT_EQ(of2.size(), 1u);
  EXPECT_EQ(of2[0].id, a1.id);

  CharterFleet r = b;
  r.name = "Blu Mare";
  r.customer_id = customer2_;  // never written
  Time later = now_ + std::chrono::minutes(1);
  // The stored version is still 1, so expecting 2 must fail.
  ExpectErr([&] { UpdateCharterFleet(ctx_, db(), marina_, 2, r, later); }, kErrVersionMismatch);
  CharterFleet ghost = r;
  ghost.id = NewID();
  ExpectErr([&] { UpdateCharterFleet(ctx_, db(), marina_, 1, ghost, later); },
            kErrVersionMismatch, "no such fleet");
  // Succeeds with version 1, which also shows that the two refused updates left the row alone.
  UpdateCharterFleet(ctx_, db(), marina_, 1, r, later);
  EXPECT_EQ(r.version, 2);
  CharterFleet got = GetCharterFleet(ctx_, db(), marina_, b.id);
  EXPECT_EQ(got.name, "Blu Mare");
  EXPECT_EQ(got.customer_id, customer_);
  EXPECT_EQ(got.updated_at, later);
  // The stored version is 2 now and 2 is expected, so the version matches and the name is what
  // gets refused. Lengths 0 and 121 lie just outside 1..120.
  r.name = "";
  EXPECT_THROW(UpdateCharterFleet(ctx_, db(), marina_, 2, r, later), Error);
  r.name = std::string(121, 'x');
  EXPECT_THROW(UpdateCharterFleet(ctx_, db(), marina_, 2, r, later), Error);
  EXPECT_EQ(GetCharterFleet(ctx_, db(), marina_, b.id).name, "Blu Mare");
}

TEST_P(CharterTest, VesselsLeaveAndReturnInTheirOwnRow) {
  CharterFleet f = AddFleet("Flotta");
  CharterFleet g = AddFleet("Altra");
  std::string v3 = AddContractVessel(marina_, "terza");
  SetFleetVessels(ctx_, db(), marina_, f.id, {vessel_, vessel2_}, now_);
  using M = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(Members(f), (M{{vessel_, true}, {vessel2_, true}}));
  // The row of vessel_, kept to recognise it after the vessel has left and returned.
  std::string first_row = FleetVessels(ctx_, db(), marina_, {f.id})[0].id;

  // The same list changes nothing.
  CountingRunner counting(db());
  // The order is reversed on purpose: membership counts, not position in the list.
  SetFleetVessels(ctx_, counting, marina_, f.id, {vessel2_, vessel_}, now_);
  EXPECT_EQ(counting.statements, 1) << "only the read";

  Time later = now_ + std::chrono::hours(1);
  SetFleetVessels(ctx_, db(), marina_, f.id, {}, later);
  EXPECT_EQ(Members(f), (M{{vessel_, false}, {vessel2_, false}}));
  // vessel_ returns, v3 is new and vessel2_ stays inactive, so two old rows and one new one make
  // three. The new row is created an hour later and therefore sorts last.
  SetFleetVessels(ctx_, db(), marina_, f.id, {vessel_, v3}, later);
  std::vector<CharterFleetVessel> rows = FleetVessels(ctx_, db(), marina_, {f.id});
  ASSERT_EQ(rows.size(), 3u) << "a returning vessel reuses its row";
  EXPECT_EQ(rows[0].id, first_row);
  EXPECT_TRUE(rows[0].active);
  EXPECT_EQ(rows[0].created_at, now_);
  EXPECT_EQ(rows[0].updated_at, later);

  // A vessel active in another fleet: conflict.
  ExpectErr([&] { SetFleetVessels(ctx_, db(), marina_, g.id, {v3}, later); }, kErrConflict);
  SetFleetVessels(ctx_, db(), marina_, g.id, {vessel2_}, later);  // inactive in f: free
  auto both = FleetVessels(ctx_, db(), marina_, {g.id, f.id});
  // Three rows of f and one of g; the refused call for v3 added none.
  ASSERT_EQ(both.size(), 4u);
  EXPECT_EQ(both[0].fleet_id, std::min(f.id, g.id)) << "grouped by fleet";
  // A vessel of no marina row is the database's reference error.
  try {
    // vessel2_ is already active in g, so the unknown vessel's insert is the one write, and its
    // error must not be taken for a conflict.
    SetFleetVessels(ctx_, db(), marina_, g.id, {vessel2_, NewID()}, later);
    ADD_FAILURE() << "stored";
  } catch (const Error& e) {
    EXPECT_FALSE(errors::Is(e, kErrConflict)) << e.what();
  }
}

TEST_P(CharterTest, TwoFleetsTakingOneVesselOneConflicts) {
  CharterFleet f = AddFleet("Uno");
  CharterFleet g = AddFleet("Due");
  const MarinaScope scope = marina_;
  // turn deals out the fleets: the first call gets f and the second g, so both want the same
  // vessel for different fleets. Both counters are atomic because the callbacks run concurrently.
  std::atomic<int> conflicts{0}, turn{0};
  int wins = idtest::Race(db(), 2, [&](const Context& cx, Tx& tx) {
    const std::string& fleet = turn.fetch_add(1) % 2 == 0 ? f.id : g.id;
    try {
      SetFleetVessels(cx, tx, scope, fleet, {vessel_}, now_);
    } catch (const Error& e) {
      // Only the conflict counts as losing; another error goes on to Race instead of being hidden
      // in the count.
      if (!errors::Is(e, kErrConflict)) throw;
      ++conflicts;
      return false;
    }
    return true;
  });
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(conflicts.load(), 1);
  // Counts over all fleets, so an active row left by the loser would show up here as a 2.
  auto active = db().QueryRow(
      ctx_, "SELECT COUNT(*) FROM charter_fleet_vessels WHERE vessel_id = ? AND active = ?",
      {vessel_, true});
  EXPECT_EQ(active->Int(0), 1);
}

TEST_P(CharterTest, CharterPartsGoWithTheirContractAndKeepTheirFleet) {
  CharterFleet f = AddFleet("Flotta");
  Contract c = NewContract("charter");
  c.charter = true;
  // The contract goes in first because the charter part refers to it.
  InsertContract(ctx_, db(), c);
  CharterContract cc;
  cc.contract_id = c.id;
  cc.marina_id = marina_.ID();
  cc.fleet_id = f.id;
  cc.changeover_weekday = 6;
  cc.pricing_mode = "per_vessel";
  // Written in the key order PostgreSQL keeps jsonb members in, so both engines compare.
  cc.out_nights = JSON(R"([{"to":"2025-07-03","from":"2025-07-01"}])");
  cc.created_at = cc.updated_at = now_;
  InsertCharterContract(ctx_, db(), cc);
  CharterContract got = GetCharterContract(ctx_, db(), marina_, c.id);
  // PostgreSQL prints jsonb with spaces after colons and commas, so the text is compacted before
  // the records are compared. Compacting does not reorder keys, hence the order chosen above.
  got.out_nights = got.out_nights.Compact();
  EXPECT_EQ(got, cc);
  ExpectErr([&] { GetCharterContract(ctx_, db(), other_, c.id); }, kErrNotFound);

  struct Case {
    const char* what;
    void (*change)(CharterContract&);
  };
  // Each case spoils one field of a record that was just stored successfully, so the refusal can
  // be traced to that field. Weekdays 0 and 8 are the nearest values outside 1..7.
  const Case bad[] = {
      {"weekday 0", [](CharterContract& x) { x.changeover_weekday = 0; }},
      {"weekday 8", [](CharterContract& x) { x.changeover_weekday = 8; }},
      {"pricing mode", [](CharterContract& x) { x.pricing_mode = "per_night"; }},
      {"empty out nights", [](CharterContract& x) { x.out_nights = JSON(); }},
      {"fleet of no row", [](CharterContract& x) { x.fleet_id = NewID(); }},
  };
  for (const Case& k : bad) {
    // Every case needs a contract of its own: c already has its charter part, and a second row
    // with that key would be refused whatever the changed field holds.
    Contract other = AddContract("charter");
    CharterContract x = cc;
    x.contract_id = other.id;
    k.change(x);
    EXPECT_THROW(InsertCharterContract(ctx_, db(), x), Error) << k.what;
  }
  // A fleet that a charter contract names cannot be deleted; the charter part goes with its
  // contract.
  EXPECT_THROW(db().Exec(ctx_, "DELETE FROM charter_fleets WHERE id = ?", {f.id}), Error);
  // Names only the contracts table; the charter row has to disappear through the database's own
  // reference rule. It runs after the fleet check, which needs the charter row in place.
  db().Exec(ctx_, "DELETE FROM contracts WHERE id = ?", {c.id});
  ExpectErr([&] { GetCharterContract(ctx_, db(), marina_, c.id); }, kErrNotFound);
}

// Instantiates the parameterised tests; TEST_P alone only defines them and runs nothing.
VORLO_STORE_SUITE(CharterTest);

}  // namespace
}  // namespace vorlo::store
