/*
 * Drives moves, swaps, layouts and undos of berth and area allocations through a ledger service
 * working on a test database, and checks what they leave in the tables. The fixture builds a small
 * harbour, seeds stays through AllocateTx and reads back night rows, undo payloads, audit entries
 * and events. Refusals are turned into short strings by one helper, so a case states its expected
 * answer as text, and a snapshot taken before and after shows whether a refused call wrote
 * anything. Fake pricers and quote placements stand in for the service's collaborators and record
 * what they are given. The closing tests run operations against each other in two threads and then
 * in a long random sequence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/move_run.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"
#include "store/map_elements.h"
#include "store/maps.h"
#include "store/quotes.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// 15 June 2025, the fixture's today in the marina's zone.
Date MvNight(int d) { return Date::FromCivil(2025, 6, 15).AddDays(d); }

// Lets a stay be laid out again exactly where it stands. A row without coordinates, such as one on
// a berth, comes out as the origin with no rotation.
geo::Placement MvPlacementOf(const store::Allocation& a) {
  return geo::Placement{a.x_cm.value_or(0), a.y_cm.value_or(0),
                        static_cast<geo::Angle>(a.rotation_dd.value_or(0))};
}

// Runs a call and reduces its result to one comparable string: "ok", "field/code" for the first
// field of a validation error, "placement/reason" for a placement error, or the error's own text.
// The order matters, since the general text is the fallback once neither specific type is found.
// Anything not derived from Error passes through to the caller.
template <class F>
std::string MvOutcome(F&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    // A validation error without fields has nothing to index, so it falls through to the text
    // below.
    if (auto* v = errors::As<auth::ValidationError>(e); v && !v->fields.empty()) {
      return v->fields[0].field + "/" + v->fields[0].code;
    }
    if (auto* p = errors::As<PlacementError>(e)) return "placement/" + p->reason;
    return e.what();
  }
  return "ok";
}

// A pricer that answers a fixed effect and records what it was asked and handed back.
class FakeMovePricer : public MovePricer {
 public:
  // Counts and stores its arguments before it can fail, so a test sees that it was asked even when
  // pricing throws. The method is const, which is why the recording members are mutable.
  std::optional<MovePrice> PriceMove(const Context&, const auth::Principal&, std::string_view,
                                     const std::vector<MoveLeg>& legs,
                                     std::optional<bool> reprice) const override {
    ++priced;
    last_legs = legs;
    last_reprice = reprice;
    if (fail_pricing) throw Error("pricer: down");
    MovePrice p;
    p.effect = PriceEffect{10000, 12500, 2500, apply};
    if (apply) {
      // The step captures the fake itself, so the pricer must outlive the move that runs it.
      p.apply_tx = [this](const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          Time) {
        ++applied;
        // Marks the contracts through the runner it was handed, so the mark shares the fate of the
        // move's transaction. The counter above is plain memory and stays raised after a rollback.
        tx.Exec(ctx, "UPDATE contracts SET notes = 'repriced' WHERE marina_id = ?",
                {scope.ID()});
        // Thrown after the update on purpose: a leftover 'repriced' note would then show up in
        // Snapshot.
        if (fail_apply) throw Error("pricer: apply failed");
      };
      // Set only together with an apply step. A price that is merely reported has nothing to take
      // back.
      p.undo = R"({"contracts":[{"id":"c1","total":10000}]})";
    }
    return p;
  }
  // Keeps the undo value as received, for comparison with what PriceMove gave out, and clears the
  // note. Snapshot reads a null note as empty text, so a cleared note and one that was not set
  // look alike there.
  void UndoMovePriceTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const auth::Principal&, Time, std::string_view undo) const override {
    undone.emplace_back(undo);
    tx.Exec(ctx, "UPDATE contracts SET notes = '' WHERE marina_id = ?", {scope.ID()});
  }
  bool apply = true;
  bool fail_pricing = false;
  bool fail_apply = false;
  mutable int priced = 0;
  mutable int applied = 0;
  mutable std::vector<MoveLeg> last_legs;
  mutable std::optional<bool> last_reprice;
  mutable std::vector<std::string> undone;
};

// Quote placements kept in memory: allocation id → quote.
class FakeQuotePlacements : public QuotePlacements {
 public:
  // An empty string means that no quote holds the allocation.
  std::string QuoteOfAllocation(const Context&, store::Runner&, const store::MarinaScope&,
                                std::string_view id) const override {
    auto it = held.find(std::string(id));
    return it == held.end() ? "" : it->second;
  }
  // Moves the quote's entry from the old allocation id to the new one and notes the new resource.
  // An allocation that no quote holds is left alone. An undo comes through here as well, with the
  // two allocations in the opposite roles.
  void RelinkQuotePlacement(const Context&, store::Runner&, const store::MarinaScope&,
                            const store::Allocation& to, std::string_view from,
                            Time) const override {
    auto it = held.find(std::string(from));
    if (it == held.end()) return;
    // Copied before the erase, which invalidates the iterator.
    std::string quote = it->second;
    held.erase(it);
    held[to.id] = quote;
    resources[quote] = to.resource_id;
  }
  mutable std::map<std::string, std::string> held;
  mutable std::map<std::string, std::string> resources;  // quote → resource
};

// A harbour with berths, one area and four equal vessels of 1000 by 350 cm, plus the service under
// test. The seeding helpers write through SQL or the service, and the reading helpers go to the
// tables directly, so a test does not rely on the result object alone.
class MoveLedgerTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // Must come first, because everything below uses the database and marina it prepares.
    DBTest::SetUp();
    // The service is given the addresses of fixture members, so these have to live as long as it
    // does.
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    owner_ = auth::Principal{
        .kind = "user", .user_id = "", .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    // Differs from the owner in role alone. The tests use it where permission matters: office
    // staff are refused a fit override but may decide on repricing.
    office_ = auth::Principal{
        .kind = "user", .user_id = "", .grants = {{org_id_, marina_.ID(), auth::Role::kOffice}}};
    testing::LedgerHarbour h = testing::AddLedgerHarbour(ctx_, db(), marina_, now_);
    map_id_ = h.map_id;
    berths_ = h.berths;
    area_ = h.area;
    for (int i = 0; i < 4; ++i) vessels_.push_back(AddVessel(1000, 350));
  }

  std::string AddVessel(int64_t loa, int64_t beam) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', ?, ?, ?, ?)",
              {id, marina_.ID(), loa, beam, now_, now_});
    return id;
  }
  // Adds an active mooring contract from night -10 to night 60 with a single resource line and
  // returns the line's id. The line names the first berth whatever resource the stay is later
  // seeded on, so contract and allocation need not agree.
  std::string AddLine(const std::string& vessel) {
    std::string contract = store::NewID(), line = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
              "(?, ?, 'mooring', 'annual', ?, 2025, 'active', ?, ?, ?, '{}', ?, ?)",
              {contract, marina_.ID(), ++contracts_, vessel, MvNight(-10), MvNight(60), now_,
               now_});
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
              {line, marina_.ID(), contract, berths_[0], now_, now_});
    return line;
  }
  // An allocation seeded as the contracts would: through AllocateTx.
  store::Allocation Seed(const std::string& type, const std::string& resource, Date first,
                         Date last, int vessel = 0, bool contract = false,
                         std::optional<geo::Placement> at = std::nullopt) {
    NewAllocation n;
    n.kind = contract ? "contract" : "transit";
    n.vessel_id = vessels_[vessel];
    // The contract and its line are written before the allocation's transaction starts, so they
    // stay behind when AllocateTx refuses the stay.
    if (contract) n.contract_line_id = AddLine(n.vessel_id);
    n.spec.resource_type = type;
    n.spec.resource_id = resource;
    n.spec.placement = at;
    // An area needs a position, so a caller that gives none gets the origin. Two such stays on
    // overlapping nights would land on the same spot.
    if (type == "dynamic_area" && !at) n.spec.placement = geo::Placement{0, 0, 0};
    n.spec.first = first;
    n.spec.last = last;
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->AllocateTx(c, tx, marina_, clock_.Now(), n);
    });
  }
  // Builds a move of the whole stay: no interval, no override, no placement. An area target needs
  // its placement added by the caller.
  MoveInput MoveOf(const store::Allocation& a, const std::string& type, const std::string& to) {
    MoveInput in;
    in.allocation_id = a.id;
    // The version comes from the row passed in, not from the table. Handing over an old copy is
    // therefore a way to send a stale version.
    in.version = a.version;
    in.target = Target{type, to, std::nullopt};
    return in;
  }
  store::Allocation Get(const std::string& id) {
    return store::GetAllocation(ctx_, db(), marina_, id);
  }
  int64_t Count(const std::string& sql) { return db().QueryRow(ctx_, sql)->Int(0); }
  // Who holds each night and cell, and every allocation's and release's state: a refused
  // operation leaves this as it was.
  std::string Snapshot() {
    // Flattens the tables to text in a fixed order, so two snapshots can be compared with plain
    // equality. Audit entries and events are counted, not spelled out, which is enough to notice
    // an extra one.
    std::string out;
    for (const char* sql :
         {"SELECT CAST(allocation_id AS TEXT) || CAST(berth_id AS TEXT) || CAST(night AS TEXT) "
          "FROM berth_occupancies ORDER BY 1",
          "SELECT CAST(allocation_id AS TEXT) || CAST(area_id AS TEXT) || CAST(night AS TEXT) || "
          "CAST(cell AS TEXT) FROM cell_occupancies ORDER BY 1",
          "SELECT CAST(id AS TEXT) || status || CAST(first_night AS TEXT) || CAST(last_night AS TEXT) || "
          "CAST(version AS TEXT) FROM allocations ORDER BY 1",
          "SELECT CAST(id AS TEXT) || status || CAST(from_night AS TEXT) || CAST(to_night AS TEXT) || "
          "CAST(version AS TEXT) FROM releases ORDER BY 1",
          "SELECT CAST(id AS TEXT) || COALESCE(CAST(undone_at AS TEXT), '') FROM move_undo_log ORDER BY 1",
          "SELECT CAST(COUNT(*) AS TEXT) FROM audit_log",
          "SELECT CAST(COUNT(*) AS TEXT) FROM outbox_events",
          "SELECT COALESCE(notes, '') FROM contracts ORDER BY id"}) {
      for (const auto& r : db().Query(ctx_, sql)) out += r.Text(0) + ";";
      // Closes one query's rows, so that a row missing from one table cannot be made up for by the
      // next.
      out += "|";
    }
    return out;
  }
  std::vector<store::OccRow> Rows(const store::Allocation& a) {
    return store::RowsOfAllocation(ctx_, db(), marina_, a);
  }
  // Runs the consistency check over the marina's plans at the fixture clock's time. An empty
  // result means that no violation was found.
  std::vector<store::Violation> Check() {
    return CheckPlans(ctx_, db(), marina_.ID(), clock_.Now());
  }
  store::Release AddRelease(const store::Allocation& a, Date from, Date to) {
    return svc_->CreateRelease(ctx_, owner_, marina_.ID(), a.id, from, to, "office", "n").row;
  }
  // Reads the undo record as stored, not through the decoder, so tests see which keys are present
  // and can damage a copy.
  nlohmann::json Payload(const std::string& undo_id) {
    return nlohmann::json::parse(
        db().QueryRow(ctx_, "SELECT payload FROM move_undo_log WHERE id = ?", {undo_id})->Text(0));
  }

  // Declared before the service, which points to them: members are destroyed in reverse order, so
  // the service goes first.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal owner_, office_;
  std::string map_id_, area_;
  std::vector<std::string> berths_, vessels_;
  int contracts_ = 0;
};
VORLO_DB_SUITE(MoveLedgerTest);

// A move of an interval: the source keeps the nights before, the interval goes to the target,
// the nights after return to the source's place as a tail; releases follow their nights. The
// undo gives every row back as it was.
TEST_P(MoveLedgerTest, IntervalMoveLeavesATailAndUndoRestoresEverything) {
  store::Allocation src = Seed("berth", berths_[0], MvNight(0), MvNight(9), 0, true);
  store::Release cut = AddRelease(src, MvNight(1), MvNight(3));
  store::Release later = AddRelease(src, MvNight(8), MvNight(8));
  // Read again after the releases were added, so the move below carries the version now in the
  // table.
  src = Get(src.id);
  auto rows_before = Rows(src);
  MoveInput in = MoveOf(src, "berth", berths_[1]);
  // The stay covers nights 0 to 9. Moving 2 to 5 leaves 0 and 1 on the source, puts four nights on
  // the second berth and needs a tail for 6 to 9 on the first.
  in.from_night = MvNight(2);
  in.to_night = MvNight(5);
  MoveResult r = svc_->Move(ctx_, owner_, marina_.ID(), in);
  // The result lists the new allocations first, moved part before tail, and the source last.
  ASSERT_EQ(r.allocations.size(), 3u);
  const store::Allocation& moved = r.allocations[0].row;
  const store::Allocation& tail = r.allocations[1].row;
  EXPECT_EQ(r.allocations[2].row.id, src.id);
  EXPECT_EQ(r.undo_until, now_ + std::chrono::hours(24));
  EXPECT_FALSE(r.price_effect);
  EXPECT_EQ(moved.resource_id, berths_[1]);
  EXPECT_EQ(moved.first_night, MvNight(2));
  EXPECT_EQ(moved.last_night, MvNight(5));
  EXPECT_EQ(moved.moved_from_id, src.id);
  EXPECT_EQ(tail.resource_id, berths_[0]);
  EXPECT_EQ(tail.first_night, MvNight(6));
  EXPECT_EQ(tail.last_night, MvNight(9));
  // The tail links to the moved part, not to the source, so the stay reads as one chain: source,
  // moved part, tail.
  EXPECT_EQ(tail.moved_from_id, moved.id);
  store::Allocation after = Get(src.id);
  EXPECT_EQ(after.status, "active");
  EXPECT_EQ(after.last_night, MvNight(1));
  // One operation raises the version once, although the source loses nights and has its releases
  // changed. An undo compares against this number.
  EXPECT_EQ(after.version, src.version + 1);
  // The release spanning the move night is cut; its moved nights live on the new allocation.
  EXPECT_EQ(store::GetRelease(ctx_, db(), marina_, cut.id).to_night, MvNight(1));
  // The release of night 8 lies wholly in the nights the source gave up, so nothing of it stays
  // there. It is revoked and the tail carries a copy.
  EXPECT_EQ(store::GetRelease(ctx_, db(), marina_, later.id).status, "revoked");
  EXPECT_EQ(r.allocations[0].released,
            (std::vector<engine::NightRange>{{MvNight(2), MvNight(3)}}));
  EXPECT_EQ(r.allocations[1].released,
            (std::vector<engine::NightRange>{{MvNight(8), MvNight(8)}}));
  // A released night has no occupancy row: four moved nights less the released 2 and 3 give two
  // rows, and four tail nights less night 8 give three.
  EXPECT_EQ(Rows(moved).size(), 2u);  // nights 4 and 5
  EXPECT_EQ(Rows(tail).size(), 3u);   // 6, 7, 9
  EXPECT_TRUE(Check().empty());
  // The record, the audit entry and the one event.
  nlohmann::json payload = Payload(r.undo_id);
  EXPECT_EQ(payload["entries"][0]["after_version"], src.version + 1);
  EXPECT_EQ(payload["created"].size(), 2u);
  // Two releases of the source, one cut and one revoked, and the two copies made for the moved
  // part and the tail.
  EXPECT_EQ(payload["releases"].size(), 4u);
  EXPECT_FALSE(payload.contains("price"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'occupancy.moved'"), 1);
  auto ev = nlohmann::json::parse(
      db().QueryRow(ctx_, "SELECT payload FROM outbox_events WHERE type = 'occupancy.moved'")
          ->Text(0));
  // The event ends with the last night that changed place, night 5. The tail to night 9 stays on
  // the old berth and does not count.
  EXPECT_EQ(ev["to"], MvNight(5).String());
  EXPECT_EQ(ev["operation"], "move");
  auto audit = db().QueryRow(ctx_,
                             "SELECT actor_type, diff FROM audit_log WHERE action = "
                             "'allocation.move'");
  ASSERT_TRUE(audit);
  EXPECT_EQ(audit->Text(0), "user");
  auto diff = nlohmann::json::parse(audit->Text(1));
  EXPECT_EQ(diff["status"], "active");
  EXPECT_EQ(diff["created"].size(), 3u);
  EXPECT_FALSE(diff.contains("price_delta_cents"));

  auto views = svc_->Undo(ctx_, owner_, marina_.ID(), r.undo_id);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].row.status, "superseded");
  EXPECT_EQ(views[1].row.status, "superseded");
  EXPECT_EQ(views[2].row.id, src.id);
  store::Allocation back = Get(src.id);
  EXPECT_EQ(back.last_night, MvNight(9));
  // The version goes on rising: one step for the move and one for the undo. The old number does
  // not return, so a caller still holding the earlier row is told that it is stale.
  EXPECT_EQ(back.version, src.version + 2);
  EXPECT_EQ(Rows(back), rows_before);
  EXPECT_TRUE(Rows(Get(moved.id)).empty());
  EXPECT_TRUE(Rows(Get(tail.id)).empty());
  store::Release cut_back = store::GetRelease(ctx_, db(), marina_, cut.id);
  EXPECT_EQ(cut_back.to_night, MvNight(3));
  // Taking back a release includes clearing its revocation time, not just its status and nights.
  EXPECT_EQ(cut_back.revoked_at, Time{});
  EXPECT_EQ(store::GetRelease(ctx_, db(), marina_, later.id).status, "active");
  // Just the two original releases are active again, which shows that the copies on the superseded
  // allocations were withdrawn.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM releases WHERE status = 'active'"), 2);
  EXPECT_TRUE(Check().empty());
  auto ev2 = nlohmann::json::parse(
      db().QueryRow(ctx_,
                    "SELECT payload FROM outbox_events WHERE type = 'occupancy.moved' ORDER BY "
                    "id DESC")
          ->Text(0));
  // The event names the action "undo", while the audit diff below names the operation that was
  // undone.
  EXPECT_EQ(ev2["operation"], "undo");
  EXPECT_EQ(ev2["undo"], true);
  auto undo_diff = nlohmann::json::parse(
      db().QueryRow(ctx_, "SELECT diff FROM audit_log WHERE action = 'allocation.undo'")->Text(0));
  EXPECT_EQ(undo_diff["allocations"].size(), 3u);
  EXPECT_EQ(undo_diff["operation"], "move");
}

// Runs a table of refusals against one unchanged stay, then moves that stay whole. Every case
// starts from the same valid move to the second berth and spoils one aspect of it, so the expected
// answer can be traced to that edit.
TEST_P(MoveLedgerTest, WholeMoveSupersedesAndRefusalsChangeNothing) {
  store::Allocation a = Seed("berth", berths_[0], MvNight(0), MvNight(4));
  // Holds one night in the middle of the first stay's 0 to 4. A single shared night is enough for
  // the "taken" case below.
  store::Allocation other = Seed("berth", berths_[2], MvNight(3), MvNight(3), 1);
  NewAllocation blk;
  blk.kind = "block";
  blk.block_reason = "works";
  // Lies outside the first stay's nights, so the valid move to this berth stays possible.
  blk.spec = engine::AllocSpec{"berth", berths_[1], std::nullopt, MvNight(10), MvNight(11), {}};
  store::Allocation block = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->AllocateTx(c, tx, marina_, clock_.Now(), blk);
  });
  struct Case {
    std::string name;
    std::function<void(MoveInput&)> edit;
    const auth::Principal* who;
    std::string want;
  };
  // Some inputs break more than one rule, and the expected text then fixes which check answers.
  // Night -1 is both past and before the stay's first night, and is reported as past. The block
  // already lies on the default target, yet the answer is about its placement and not "unchanged".
  const std::vector<Case> cases = {
      {"stale", [](MoveInput& m) { m.version = 7; }, &owner_, "occupancy: version mismatch"},
      {"past", [](MoveInput& m) { m.from_night = MvNight(-1); }, &owner_,
       "from_night/in_the_past"},
      {"after", [](MoveInput& m) { m.from_night = MvNight(5); }, &owner_,
       "from_night/outside_allocation"},
      {"to before", [](MoveInput& m) { m.from_night = MvNight(2), m.to_night = MvNight(1); },
       &owner_, "to_night/outside_allocation"},
      {"to after", [](MoveInput& m) { m.to_night = MvNight(5); }, &owner_,
       "to_night/outside_allocation"},
      {"unchanged", [&](MoveInput& m) { m.target.resource_id = berths_[0]; }, &owner_,
       "target/unchanged"},
      {"type", [](MoveInput& m) { m.target.resource_type = "pontoon"; }, &owner_,
       "store: not found"},
      {"taken", [&](MoveInput& m) { m.target.resource_id = berths_[2]; }, &owner_,
       "occupancy: resource taken"},
      {"missing", [](MoveInput& m) { m.allocation_id = store::NewID(); }, &owner_,
       "store: not found"},
      {"override", [](MoveInput& m) { m.fit_override = "tight"; }, &office_,
       "occupancy: fit override forbidden"},
      {"area without placement", [&](MoveInput& m) { m.target = {"dynamic_area", area_, {}}; },
       &owner_, "placement/placement_required"},
      {"block", [&](MoveInput& m) { m.allocation_id = block.id, m.version = 1; }, &owner_,
       "placement/placement_not_allowed"},
  };
  // Taken once for the whole table. As no case may write anything, each later case still meets the
  // same stay at the same version.
  std::string before = Snapshot();
  for (const Case& c : cases) {
    MoveInput in = MoveOf(a, "berth", berths_[1]);
    c.edit(in);
    EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, *c.who, marina_.ID(), in); }), c.want) << c.name;
    EXPECT_EQ(Snapshot(), before) << c.name;
  }
  // Onto a blocked berth: the conflict names the block.
  MoveInput onto = MoveOf(Seed("berth", berths_[2], MvNight(10), MvNight(12), 2), "berth",
                          berths_[1]);
  try {
    svc_->Move(ctx_, owner_, marina_.ID(), onto);
    ADD_FAILURE();
  } catch (const Error& e) {
    ASSERT_NE(errors::As<ConflictError>(e), nullptr);
    EXPECT_EQ(errors::As<ConflictError>(e)->allocation_ids, std::vector<std::string>{block.id});
  }
  // From the first night: the source is superseded and keeps no rows; a requested override on a
  // passing fit is not stored.
  MoveInput in = MoveOf(a, "berth", berths_[1]);
  in.fit_override = "sure";
  MoveResult r = svc_->Move(ctx_, owner_, marina_.ID(), in);
  // Two entries, the new allocation and the source: a move that runs to the last night needs no
  // tail.
  ASSERT_EQ(r.allocations.size(), 2u);
  EXPECT_EQ(r.allocations[1].row.status, "superseded");
  // A superseded source keeps its nights on record. What it loses are the occupancy rows, as the
  // next line shows.
  EXPECT_EQ(r.allocations[1].row.last_night, MvNight(4));
  EXPECT_TRUE(Rows(Get(a.id)).empty());
  EXPECT_EQ(Rows(r.allocations[0].row).size(), 5u);
  EXPECT_TRUE(r.allocations[0].row.fit_override.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'allocation.fit_override'"), 0);
  // The row passed here is the one seeded at the start. A superseded source is reported as not
  // active, whatever version the caller sends.
  EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(a, "berth", berths_[2])); }),
            "occupancy: allocation not active");
  // A move within the area to another placement is a move; the same placement is not.
  store::Allocation boat = Seed("dynamic_area", area_, MvNight(0), MvNight(2), 3, false,
                                geo::Placement{0, 0, 0});
  MoveInput same = MoveOf(boat, "dynamic_area", area_);
  same.target.placement = geo::Placement{0, 0, 0};
  // For an area the comparison includes the position, so the same area alone does not make a move
  // "unchanged".
  EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, owner_, marina_.ID(), same); }), "target/unchanged");
  same.target.placement = geo::Placement{1500, 0, 0};
  EXPECT_EQ(svc_->Move(ctx_, owner_, marina_.ID(), same).allocations[0].row.x_cm, 1500);
  EXPECT_TRUE(Check().empty());
  // MoveTx records the system as the actor.
  store::Allocation c = Seed("berth", berths_[0], MvNight(20), MvNight(21), 1);
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    // The literal 1 is the version of a freshly seeded allocation. The empty members leave the
    // interval and the override unset, so the whole stay moves.
    MoveSpec spec{c.id, 1, Target{"berth", berths_[2], {}}, {}, {}, {}, ""};
    svc_->MoveTx(cx, tx, marina_, clock_.Now(), spec);
  });
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT actor_type FROM audit_log WHERE entity_id = ?", {c.id})
                ->Text(0),
            "system");
}

// Two moves planned from the same picture of the harbour, both onto the one free berth for
// overlapping nights: the first is carried out, the second is refused naming the first.
TEST_P(MoveLedgerTest, TheSecondMoveOntoAFreeBerthIsRefusedWithTheFirstAsItsReason) {
  store::Allocation one = Seed("berth", berths_[0], MvNight(2), MvNight(5), 0);
  store::Allocation two = Seed("berth", berths_[2], MvNight(4), MvNight(6), 1);
  MoveResult first = svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(one, "berth", berths_[1]));
  ASSERT_FALSE(first.allocations.empty());
  // The conflict must name the allocation that now holds the berth, which is the one created by
  // the first move and not the superseded original.
  const std::string moved = first.allocations[0].row.id;
  std::string before = Snapshot();
  try {
    svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(two, "berth", berths_[1]));
    ADD_FAILURE() << "the berth is taken by the first move";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrResourceTaken)) << e.what();
    const auto* conflict = errors::As<ConflictError>(e);
    ASSERT_NE(conflict, nullptr) << e.what();
    EXPECT_EQ(conflict->resource_id, berths_[1]);
    EXPECT_EQ(conflict->allocation_ids, std::vector<std::string>{moved});
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Get(two.id).status, "active");
  EXPECT_TRUE(Check().empty());
}

// Swaps two stays that began before today and end on different nights, first through the refusals,
// then for real, and undoes the result. A swap without a date starts tonight, so nights already
// spent stay with the sources.
TEST_P(MoveLedgerTest, SwapExchangesPlacesFromACommonNight) {
  store::Allocation a = Seed("berth", berths_[0], MvNight(-3), MvNight(5), 0);
  store::Allocation b = Seed("berth", berths_[1], MvNight(-2), MvNight(3), 1);
  SwapInput same{{a.id, a.version}, {a.id, a.version}, {}, {}};
  EXPECT_EQ(MvOutcome([&] { svc_->Swap(ctx_, owner_, marina_.ID(), same); }),
            "b.allocation_id/same_allocation");
  SwapInput stale{{a.id, a.version}, {b.id, b.version + 1}, {}, {}};
  std::string before = Snapshot();
  EXPECT_EQ(MvOutcome([&] { svc_->Swap(ctx_, owner_, marina_.ID(), stale); }),
            "occupancy: version mismatch");
  // Night 4 lies within the first stay but after the second one's last night, 3. A swap has to
  // start on a night that both cover.
  SwapInput late{{a.id, a.version}, {b.id, b.version}, MvNight(4), {}};
  EXPECT_EQ(MvOutcome([&] { svc_->Swap(ctx_, owner_, marina_.ID(), late); }),
            "from_night/outside_allocation");
  // The longer stay's extra nights are taken on the other berth.
  store::Allocation blocker = Seed("berth", berths_[1], MvNight(5), MvNight(5), 2);
  EXPECT_EQ(MvOutcome([&] {
              svc_->Swap(ctx_, owner_, marina_.ID(), SwapInput{{a.id, 1}, {b.id, 1}, {}, {}});
            }),
            "occupancy: resource taken");
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    svc_->CancelTx(c, tx, marina_, blocker.id, "cancelled");
  });
  before = Snapshot();
  // Passed in the opposite order to the earlier calls. The result order below follows the source
  // ids and not the arguments.
  MoveResult r = svc_->Swap(ctx_, owner_, marina_.ID(), SwapInput{{b.id, 1}, {a.id, 1}, {}, {}});
  ASSERT_EQ(r.allocations.size(), 4u);
  // New allocations, then sources, each pair in ascending source id order.
  bool a_first = a.id < b.id;
  const auto& new_a = r.allocations[a_first ? 0 : 1].row;
  const auto& new_b = r.allocations[a_first ? 1 : 0].row;
  EXPECT_EQ(r.allocations[a_first ? 2 : 3].row.id, a.id);
  EXPECT_EQ(new_a.resource_id, berths_[1]);
  EXPECT_EQ(new_a.first_night, MvNight(0));
  EXPECT_EQ(new_a.last_night, MvNight(5));
  EXPECT_EQ(new_b.resource_id, berths_[0]);
  EXPECT_EQ(new_b.last_night, MvNight(3));
  // The source began on night -3 and keeps its nights up to yesterday. It therefore stays on
  // record with a shorter range instead of being superseded.
  EXPECT_EQ(Get(a.id).last_night, MvNight(-1));
  EXPECT_TRUE(Check().empty());
  auto ev = nlohmann::json::parse(
      db().QueryRow(ctx_, "SELECT payload FROM outbox_events WHERE type = 'occupancy.moved'")
          ->Text(0));
  // The new stays end on nights 5 and 3, and the event reports the later of the two.
  EXPECT_EQ(ev["to"], MvNight(5).String());
  // One audit entry for each source, although the swap is a single operation with one event.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'allocation.swap'"), 2);
  svc_->Undo(ctx_, owner_, marina_.ID(), r.undo_id);
  EXPECT_EQ(Get(a.id).last_night, MvNight(5));
  EXPECT_EQ(Get(b.id).last_night, MvNight(3));
  EXPECT_TRUE(Check().empty());
  // Two boats of one area swap their placements without conflicting with each other.
  store::Allocation p = Seed("dynamic_area", area_, MvNight(0), MvNight(2), 2, false,
                             geo::Placement{0, 0, 0});
  store::Allocation q = Seed("dynamic_area", area_, MvNight(0), MvNight(2), 3, false,
                             geo::Placement{1500, 0, 0});
  // Each target position is still occupied by the other boat when the swap begins. It can succeed
  // only because both boats are taken off before either is placed.
  MoveResult sw = svc_->Swap(ctx_, owner_, marina_.ID(), SwapInput{{p.id, 1}, {q.id, 1}, {}, {}});
  EXPECT_EQ(sw.allocations.size(), 4u);
  EXPECT_TRUE(Check().empty());
}

// Every refusal of an undo answers "undo unavailable" and changes nothing.
TEST_P(MoveLedgerTest, UndoRefusals) {
  // Each case moves a stay of B1 (nights day..day+5, moved on from an earlier stay on B3)
  // from day+2 to B2, then prepares its refusal.
  struct Case {
    std::string name;
    std::function<void(const MoveResult&, const store::Allocation& src,
                       const store::Allocation& pred, int day)>
        prepare;
  };
  // Each step leaves the harbour in a state where the undo must not go through, by a different
  // cause: time, a changed row, a lost place or an unusable record.
  const std::vector<Case> cases = {
      {"at expiry",
       [&](const MoveResult& r, auto&, auto&, int) { clock_.Set(r.undo_until); }},
      {"second undo",
       [&](const MoveResult& r, auto&, auto&, int) {
         svc_->Undo(ctx_, owner_, marina_.ID(), r.undo_id);
       }},
      {"created changed",
       [&](const MoveResult& r, auto&, auto&, int) {
         svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(r.allocations[0].row, "berth", berths_[2]));
       }},
      {"source changed",
       [&](const MoveResult&, const store::Allocation& src, auto&, int day) {
         db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
           // Shortens the source from two nights to one. Its version then no longer matches the
           // one recorded after the move.
           svc_->ResizeTx(c, tx, marina_, clock_.Now(), src.id, MvNight(day), MvNight(day));
         });
       }},
      {"nights taken",
       [&](const MoveResult&, auto&, auto&, int day) {
         // The move freed this night on the first berth. The undo would need it back and finds
         // another boat there.
         Seed("berth", berths_[0], MvNight(day + 4), MvNight(day + 4), 3);
       }},
      {"chain order",
       [&](const MoveResult&, auto&, const store::Allocation& pred, int day) {
         // The predecessor now reaches into the nights the undo would restore.
         db().Exec(ctx_, "UPDATE allocations SET last_night = ? WHERE id = ?",
                   {MvNight(day + 1), pred.id});
       }},
      {"no created",
       [&](const MoveResult& r, auto&, auto&, int) {
         // Well-formed but empty: it decodes, yet there is no operation in it to take back.
         db().Exec(ctx_, "UPDATE move_undo_log SET payload = ? WHERE id = ?",
                   {store::JSON(R"({"entries":[],"created":[]})"), r.undo_id});
       }},
      {"damaged",
       [&](const MoveResult& r, auto&, auto&, int) {
         nlohmann::json p = Payload(r.undo_id);
         // A word where a number belongs. One wrong field makes the whole record unusable, so no
         // part of it is applied.
         p["entries"][0]["after_version"] = "two";
         db().Exec(ctx_, "UPDATE move_undo_log SET payload = ? WHERE id = ?",
                   {store::JSON(p.dump()), r.undo_id});
       }},
  };
  int day = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expiry case moved the clock a day on, so it is put back before the next stay is seeded.
    clock_.Set(now_);
    // Gives each case its own stretch of nights. With day 20 the earlier stay takes 12 to 14 and
    // the source 20 to 25, with day 40 they take 32 to 34 and 40 to 45, so leftovers do not
    // collide.
    day += 20;
    store::Allocation pred = Seed("berth", berths_[2], MvNight(day - 8), MvNight(day - 6), 0);
    store::Allocation src = Seed("berth", berths_[0], MvNight(day), MvNight(day + 5), 1);
    // Links the two stays by hand, since they were seeded separately. The row is read again so
    // that the copy has the link.
    db().Exec(ctx_, "UPDATE allocations SET moved_from_id = ? WHERE id = ?", {pred.id, src.id});
    src = Get(src.id);
    MoveInput in = MoveOf(src, "berth", berths_[1]);
    in.from_night = MvNight(day + 2);
    MoveResult r = svc_->Move(ctx_, owner_, marina_.ID(), in);
    c.prepare(r, src, pred, day);
    // Taken after the preparation, which changes tables itself. Only the undo attempt is measured.
    std::string before = Snapshot();
    EXPECT_EQ(MvOutcome([&] { svc_->Undo(ctx_, owner_, marina_.ID(), r.undo_id); }),
              "occupancy: undo unavailable");
    EXPECT_EQ(Snapshot(), before);
  }
  clock_.Set(now_);
  // An id that cannot be parsed and a valid id without a record get the same answer, which differs
  // from that for a record that can no longer be undone.
  EXPECT_EQ(MvOutcome([&] { svc_->Undo(ctx_, owner_, marina_.ID(), "junk"); }),
            "store: not found");
  EXPECT_EQ(MvOutcome([&] { svc_->Undo(ctx_, owner_, marina_.ID(), store::NewID()); }),
            "store: not found");
}

// A pricer's effect shows in the result and the audit diffs; its apply step runs once inside
// the move's transaction and rolls back with it; its undo value comes back unchanged.
TEST_P(MoveLedgerTest, PricedMovesApplyRecordAndUndo) {
  FakeMovePricer pricer;
  svc_->SetMovePricer(&pricer);
  store::Allocation a = Seed("berth", berths_[0], MvNight(0), MvNight(9), 0, true);
  // No leg: a move within the same resource, or of an allocation without contract line.
  store::Allocation t = Seed("berth", berths_[2], MvNight(20), MvNight(21), 1);
  svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(t, "berth", berths_[1]));
  EXPECT_EQ(pricer.priced, 0);
  // Office staff may write contracts, so they may choose; false stays false.
  MoveInput in0 = MoveOf(a, "berth", berths_[1]);
  // The choice is merely handed on to the pricer. This fake ignores it and applies anyway, which
  // is why the apply count below is still 1.
  in0.reprice = false;
  std::string undo_id = svc_->Move(ctx_, office_, marina_.ID(), in0).undo_id;
  EXPECT_EQ(pricer.last_reprice, std::optional<bool>(false));
  ASSERT_EQ(pricer.last_legs.size(), 1u);
  EXPECT_EQ(pricer.last_legs[0].to, MvNight(9));
  EXPECT_EQ(pricer.applied, 1);
  nlohmann::json latest = Payload(undo_id);
  ASSERT_TRUE(latest.contains("price"));
  auto diff = nlohmann::json::parse(
      db().QueryRow(ctx_, "SELECT diff FROM audit_log WHERE entity_id = ? AND action = "
                          "'allocation.move'",
                    {a.id})
          ->Text(0));
  // The difference between the totals the fake reports: 12500 less 10000.
  EXPECT_EQ(diff["price_delta_cents"], 2500);
  EXPECT_EQ(diff["old_total_cents"], 10000);
  EXPECT_EQ(diff["new_total_cents"], 12500);
  EXPECT_EQ(diff["repriced"], true);
  svc_->Undo(ctx_, owner_, marina_.ID(), undo_id);
  ASSERT_EQ(pricer.undone.size(), 1u);
  EXPECT_EQ(pricer.undone[0], R"({"contracts":[{"id":"c1","total":10000}]})");
  // The move and its undo both raised the version, so the old copy could not be moved again.
  a = Get(a.id);
  // A pricing error stops the move before anything is written; a failing apply step takes
  // its own writes with it.
  std::string before = Snapshot();
  pricer.fail_pricing = true;
  EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(a, "berth", berths_[1])); }),
            "pricer: down");
  pricer.fail_pricing = false;
  pricer.fail_apply = true;
  EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(a, "berth", berths_[1])); }),
            "pricer: apply failed");
  // Covers both failures at once. The second had already marked the contracts when it threw, so
  // equality here means that the mark was rolled back too.
  EXPECT_EQ(Snapshot(), before);
  pricer.fail_apply = false;
  // A stale version yields no leg; the move then fails on the version.
  int priced = pricer.priced;
  MoveInput stale = MoveOf(a, "berth", berths_[1]);
  stale.version = 99;
  EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, owner_, marina_.ID(), stale); }),
            "occupancy: version mismatch");
  EXPECT_EQ(pricer.priced, priced);
  // Reported but not applied: the effect is in the result, the undo record carries no price.
  pricer.apply = false;
  MoveResult r = svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(a, "berth", berths_[1]));
  ASSERT_TRUE(r.price_effect);
  EXPECT_FALSE(r.price_effect->applied);
  EXPECT_FALSE(Payload(r.undo_id).contains("price"));
  // Without a pricer, a priced record cannot be undone.
  pricer.apply = true;
  // The moved allocation still carries the contract line, so moving it on is priced again and
  // leaves a record with a price.
  store::Allocation b = Get(r.allocations[0].row.id);
  MoveResult again = svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(b, "berth", berths_[0]));
  // Removes the pricer between the move and its undo. The stored price could not be reversed, so
  // the whole undo must stop and not put back the nights alone.
  svc_->SetMovePricer(nullptr);
  before = Snapshot();
  EXPECT_EQ(MvOutcome([&] { svc_->Undo(ctx_, owner_, marina_.ID(), again.undo_id); }),
            "occupancy: undo of a repriced move without a move pricer");
  EXPECT_EQ(Snapshot(), before);
  // Reprice needs contracts.write; a dock hand may move but not reprice.
  auth::Principal dock{.kind = "user", .grants = {{org_id_, marina_.ID(), auth::Role::kDock}}};
  MoveInput re = MoveOf(Get(again.allocations[0].row.id), "berth", berths_[1]);
  re.reprice = true;
  EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, dock, marina_.ID(), re); }),
            "occupancy: reprice forbidden");
}

// A quote's hold is one allocation, so a move that would split it is refused on either side:
// starting on night 2 would leave night 1 behind, and ending on night 3 would leave a tail. A
// whole move hands the quote to the new allocation.
TEST_P(MoveLedgerTest, QuoteHeldAllocationsMoveWholeAndRelink) {
  FakeQuotePlacements quotes;
  svc_->SetQuotePlacements(&quotes);
  store::Allocation a = Seed("berth", berths_[0], MvNight(1), MvNight(5));
  quotes.held[a.id] = "Q1";
  MoveInput part = MoveOf(a, "berth", berths_[1]);
  part.from_night = MvNight(2);
  std::string before = Snapshot();
  EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, owner_, marina_.ID(), part); }),
            "from_night/quote_hold_partial");
  part.from_night = MvNight(1);
  // This interval starts on the first night and is cut at its end, yet the error is still reported
  // on from_night.
  part.to_night = MvNight(3);
  EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, owner_, marina_.ID(), part); }),
            "from_night/quote_hold_partial");
  EXPECT_EQ(Snapshot(), before);
  MoveResult r = svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(a, "berth", berths_[1]));
  EXPECT_EQ(quotes.held.count(r.allocations[0].row.id), 1u);
  EXPECT_EQ(quotes.resources["Q1"], berths_[1]);
  svc_->Undo(ctx_, owner_, marina_.ID(), r.undo_id);
  EXPECT_EQ(quotes.held.count(a.id), 1u);
  // The undo relinks the quote to the source, so the resource noted for it returns to the first
  // berth as well.
  EXPECT_EQ(quotes.resources["Q1"], berths_[0]);
}

// The same through the sales store's own placements, as the server wires them: a move and
// a swap point the placement at the new allocation, with its resource, position and nights;
// the undo points it back.
TEST_P(MoveLedgerTest, StoredQuotePlacementsFollowMovesAndUndo) {
  svc_->SetQuotePlacements(&StoredQuotePlacements());
  store::Allocation a = Seed("berth", berths_[0], MvNight(1), MvNight(5));
  store::Allocation other = Seed("dynamic_area", area_, MvNight(1), MvNight(5), 1, false,
                                 geo::Placement{1500, 0, 0});
  std::string customer = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina_.ID(), now_, now_});
  store::Quote q;
  q.id = store::NewID();
  q.marina_id = marina_.ID();
  q.number = 1;
  q.year = 2025;
  q.status = "sent";
  q.kind = "transit";
  q.customer_id = customer;
  q.vessel_id = vessels_[0];
  q.starts_on = MvNight(1);
  // The quote ends on the day after the last night: the placement below runs through night 5.
  q.ends_on = MvNight(6);
  q.valid_until = MvNight(1);
  q.expires_at = now_ + std::chrono::hours(48);
  q.channel = "desk";
  q.policy = store::JSON("{}");
  q.created_at = q.updated_at = now_;
  store::InsertQuote(ctx_, db(), q);
  store::QuoteOption o;
  o.id = store::NewID();
  o.marina_id = marina_.ID();
  o.quote_id = q.id;
  o.seq = 1;
  o.label = "A";
  o.hold = true;
  o.created_at = o.updated_at = now_;
  store::InsertQuoteOptions(ctx_, db(), {o});
  store::QuoteOptionPlacement pl;
  pl.id = store::NewID();
  pl.marina_id = marina_.ID();
  pl.option_id = o.id;
  pl.seq = 1;
  pl.resource_type = "berth";
  pl.resource_id = berths_[0];
  pl.first_night = MvNight(1);
  pl.last_night = MvNight(5);
  // The link under test. The quote is found through this column, and a move has to point it at the
  // new allocation.
  pl.allocation_id = a.id;
  pl.created_at = pl.updated_at = now_;
  store::InsertQuotePlacements(ctx_, db(), {pl});
  // allocation, resource type and id, x, nights
  auto placement = [&] {
    auto r = db().QueryRow(ctx_,
                           "SELECT CAST(allocation_id AS TEXT), resource_type, "
                           "CAST(resource_id AS TEXT), COALESCE(x_cm, -1), first_night, "
                           "last_night FROM quote_option_placements WHERE id = ?",
                           {pl.id});
    return std::make_tuple(r->Text(0), r->Text(1), r->Text(2), r->Int(3),
                           r->Text(4).substr(0, 10), r->Text(5).substr(0, 10));
  };
  // The expected row for a given allocation. The position is a separate argument because a berth
  // stay has none and the query reports that as -1.
  auto held = [&](const store::Allocation& x, int64_t at) {
    return std::make_tuple(x.id, x.resource_type, x.resource_id, at,
                           x.first_night.String(), x.last_night.String());
  };
  EXPECT_EQ(StoredQuotePlacements().QuoteOfAllocation(ctx_, db(), marina_, a.id), q.id);

  MoveInput part = MoveOf(a, "berth", berths_[1]);
  part.from_night = MvNight(2);
  EXPECT_EQ(MvOutcome([&] { svc_->Move(ctx_, owner_, marina_.ID(), part); }),
            "from_night/quote_hold_partial");
  EXPECT_EQ(placement(), held(a, -1));
  MoveResult r = svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(a, "berth", berths_[1]));
  const store::Allocation moved = r.allocations[0].row;
  EXPECT_EQ(moved.resource_id, berths_[1]);
  EXPECT_EQ(placement(), held(moved, -1));
  svc_->Undo(ctx_, owner_, marina_.ID(), r.undo_id);
  EXPECT_EQ(placement(), held(a, -1));

  // A swap with a boat on the area takes the placement to the area, with its position.
  a = Get(a.id);
  other = Get(other.id);
  MoveResult sw = svc_->Swap(ctx_, owner_, marina_.ID(),
                             SwapInput{{a.id, a.version}, {other.id, other.version}, {}, {}});
  // Picked by its link to the source, because its place in the result depends on the generated
  // ids.
  const store::Allocation* to_area = nullptr;
  for (const AllocationView& v : sw.allocations) {
    if (v.row.status == "active" && v.row.moved_from_id == a.id) to_area = &v.row;
  }
  ASSERT_NE(to_area, nullptr);
  EXPECT_EQ(to_area->resource_id, area_);
  EXPECT_EQ(placement(), held(*to_area, to_area->x_cm.value_or(-1)));
  svc_->Undo(ctx_, owner_, marina_.ID(), sw.undo_id);
  EXPECT_EQ(placement(), held(a, -1));
  EXPECT_TRUE(Check().empty());
}

// Saves an area's layout as one step. The caller sends the versions it saw and a position for the
// boats on the area, and an incomplete, stale or repeated list is refused whole. Valid layouts
// then show which boats really move and from which night.
TEST_P(MoveLedgerTest, LayoutPlacesEveryBoatOrNone) {
  store::Allocation p = Seed("dynamic_area", area_, MvNight(0), MvNight(3), 0, false,
                             geo::Placement{0, 0, 0});
  store::Allocation q = Seed("dynamic_area", area_, MvNight(-2), MvNight(4), 1, false,
                             geo::Placement{1500, 0, 0});
  store::Allocation out = Seed("berth", berths_[0], MvNight(1), MvNight(2), 2);
  LayoutInput in;
  in.area_id = area_;
  in.date = MvNight(-1);  // a past day: the layout applies from today
  // What the caller believes is on the area. The second boat is listed here but has no position
  // yet, so the first attempt answers "unplaced" with its id.
  in.base = {{p.id, 1}, {q.id, 1}};
  in.placements = {{p.id, {1500, 0, 0}, {}}};
  std::string before = Snapshot();
  EXPECT_EQ(MvOutcome([&] { svc_->SaveLayout(ctx_, owner_, marina_.ID(), in); }),
            "unplaced/" + q.id);
  in.placements.push_back({q.id, {0, 0, 0}, {}});
  in.base[1].version = 2;
  EXPECT_EQ(MvOutcome([&] { svc_->SaveLayout(ctx_, owner_, marina_.ID(), in); }),
            "occupancy: version mismatch");
  in.base[1].version = 1;
  // The key matches no allocation. The office role is refused even so, which means that permission
  // is decided before the keys are looked at.
  in.fit_overrides["x"] = "ok";
  EXPECT_EQ(MvOutcome([&] { svc_->SaveLayout(ctx_, office_, marina_.ID(), in); }),
            "occupancy: fit override forbidden");
  in.fit_overrides.clear();
  LayoutInput stranger = in;
  // This boat lies on a berth and is not in the base list, so its presence means that the caller's
  // picture of the area is out of date.
  stranger.placements.push_back({out.id, {3000, 0, 0}, {}});
  EXPECT_EQ(MvOutcome([&] { svc_->SaveLayout(ctx_, owner_, marina_.ID(), stranger); }),
            "occupancy: version mismatch");
  // One allocation named twice is an error on the second entry, not a stale view.
  LayoutInput twice = in;
  // The index in the answer counts from zero: the repeat is the third entry.
  twice.placements.push_back({p.id, {3000, 0, 0}, {}});
  EXPECT_EQ(MvOutcome([&] { svc_->SaveLayout(ctx_, owner_, marina_.ID(), twice); }),
            "placements[2].allocation_id/duplicate");
  EXPECT_EQ(Snapshot(), before);
  // The two boats exchange their positions.
  MoveResult r = svc_->SaveLayout(ctx_, owner_, marina_.ID(), in);
  ASSERT_EQ(r.allocations.size(), 4u);
  EXPECT_TRUE(Check().empty());
  // The layout applies from night 0. This boat came on night -2 and keeps two nights at its old
  // position, while the other began tonight, has no night left to keep and is superseded.
  EXPECT_EQ(Get(q.id).last_night, MvNight(-1));
  EXPECT_EQ(Get(p.id).status, "superseded");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'allocation.layout'"), 2);
  // The same positions again move nothing, yet leave a record with nothing to undo.
  LayoutInput again = in;
  again.base = {{r.allocations[0].row.id, 1}, {r.allocations[1].row.id, 1}};
  again.placements = {{r.allocations[0].row.id, MvPlacementOf(r.allocations[0].row), {}},
                      {r.allocations[1].row.id, MvPlacementOf(r.allocations[1].row), {}}};
  // Both boats stand where they are told to stand, so no row changes. Their versions stay valid,
  // and the undo of the earlier layout further down still works.
  MoveResult none = svc_->SaveLayout(ctx_, owner_, marina_.ID(), again);
  EXPECT_TRUE(none.allocations.empty());
  EXPECT_EQ(MvOutcome([&] { svc_->Undo(ctx_, owner_, marina_.ID(), none.undo_id); }),
            "occupancy: undo unavailable");
  svc_->Undo(ctx_, owner_, marina_.ID(), r.undo_id);
  EXPECT_EQ(Get(p.id).status, "active");
  EXPECT_EQ(Get(q.id).last_night, MvNight(4));
  EXPECT_TRUE(Check().empty());
  // A boat from elsewhere enters the area; the layout records the system without a principal.
  store::Allocation p2 = Get(p.id), q2 = Get(q.id);
  // Makes the third boat short enough to fit behind the two others, which are 1000 cm long and
  // start at 0 and 1500.
  db().Exec(ctx_, "UPDATE vessels SET loa_cm = 300, beam_cm = 150 WHERE id = ?", {vessels_[2]});
  LayoutSpec spec{area_, MvNight(0), {}, {{p2.id, p2.version}, {q2.id, q2.version}, {out.id, 1}},
                  {{p2.id, {0, 0, 0}, {}}, {q2.id, {1500, 0, 0}, {}}, {out.id, {2900, 0, 0}, {}}},
                  ""};
  EXPECT_EQ(MvOutcome([&] {
              db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
                svc_->LayoutTx(c, tx, marina_, clock_.Now(), spec);
              });
            }),
            "placement/outside_area");
  LayoutSpec dup = spec;
  // Inserts the third entry a second time in second place, giving four entries with the same boat
  // at indexes 1 and 3. The repeats are not neighbours, and the later one is named.
  dup.ops.insert(dup.ops.begin() + 1, dup.ops[2]);
  EXPECT_EQ(MvOutcome([&] {
              db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
                svc_->LayoutTx(c, tx, marina_, clock_.Now(), dup);
              });
            }),
            "placements[3].allocation_id/duplicate");
  // Moves the boat back by 300 cm, its full length, from a position that reached outside the area.
  spec.ops[2].placement = geo::Placement{2600, 0, 0};
  MoveResult entered = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->LayoutTx(c, tx, marina_, clock_.Now(), spec);
  });
  // The two boats already there keep their positions and do not appear: the entries are the
  // newcomer's new allocation and its source.
  ASSERT_EQ(entered.allocations.size(), 2u);
  // The layout is for night 0, but this stay begins on night 1. A boat moves no earlier than its
  // own first night.
  EXPECT_EQ(entered.allocations[0].row.first_night, MvNight(1));
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT actor_type FROM audit_log WHERE entity_id = ? AND "
                                "action = 'allocation.layout'",
                          {out.id})
                ->Text(0),
            "system");
  EXPECT_TRUE(Check().empty());
}

// Races between operations on the same allocations: exactly one wins, the other is told why,
// and nothing deadlocks.
TEST_P(MoveLedgerTest, RacesHaveOneWinner) {
  // Starts two threads and holds both until each has arrived, so the calls overlap as far as
  // possible. The outcomes are sorted because either thread may win. A refusal starting with
  // "occupancy" sorts before "ok".
  auto race = [&](std::function<void()> one, std::function<void()> two) {
    std::vector<std::string> out(2);
    std::atomic<int> ready{0};
    auto run = [&](int i, const std::function<void()>& fn) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      // Each thread writes its own slot, and the slots are read after both joins, so no lock is
      // needed.
      out[i] = MvOutcome(fn);
    };
    std::thread t1(run, 0, one), t2(run, 1, two);
    t1.join();
    t2.join();
    std::sort(out.begin(), out.end());
    return out;
  };
  store::Allocation a = Seed("berth", berths_[0], MvNight(0), MvNight(4));
  MoveResult r = svc_->Move(ctx_, owner_, marina_.ID(), MoveOf(a, "berth", berths_[1]));
  // A fresh context for each call, so the threads do not share the fixture's.
  auto undo = [&] { svc_->Undo(Context(), owner_, marina_.ID(), r.undo_id); };
  EXPECT_EQ(race(undo, undo), (std::vector<std::string>{"occupancy: undo unavailable", "ok"}));

  store::Allocation b = Seed("berth", berths_[0], MvNight(10), MvNight(14), 1);
  auto move_to = [&](const std::string& berth) {
    // The berth is copied into the returned function, which runs after this one has returned.
    return [&, berth] {
      MoveInput in = MoveOf(b, "berth", berth);
      // Starting on the third night keeps the source active with a raised version. A move from the
      // first night would supersede it, and the loser would be told "not active" instead. The two
      // target berths are both free, so the version is the one thing to lose on.
      in.from_night = MvNight(12);
      svc_->Move(Context(), owner_, marina_.ID(), in);
    };
  };
  EXPECT_EQ(race(move_to(berths_[1]), move_to(berths_[2])),
            (std::vector<std::string>{"occupancy: version mismatch", "ok"}));

  store::Allocation x = Seed("berth", berths_[2], MvNight(-3), MvNight(8), 2);
  store::Allocation y = Seed("berth", berths_[1], MvNight(-3), MvNight(8), 3);
  auto swap = [&](const store::Allocation& one, const store::Allocation& two) {
    return [&, one, two] {
      svc_->Swap(Context(), owner_, marina_.ID(), SwapInput{{one.id, 1}, {two.id, 1}, {}, {}});
    };
  };
  // The two calls name the same stays in opposite order, which would block both if rows were
  // locked in argument order.
  EXPECT_EQ(race(swap(x, y), swap(y, x)),
            (std::vector<std::string>{"occupancy: version mismatch", "ok"}));
  // One record for each operation that won: the first move, one of the racing moves and one of the
  // swaps. Undos and losers add none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM move_undo_log"), 3);
  EXPECT_TRUE(Check().empty());
}

// Seeded random moves, swaps, layouts and undos over three berths and the linear area. After
// every step the plans check clean and a refused step changed nothing; an undo right after an
// operation gives back every night row, and every touched allocation and release its former
// nights and status, while what the operation created is superseded or revoked and holds no
// rows. The seed is in every failure.
TEST_P(MoveLedgerTest, RandomMovesAndUndosKeepThePlansWhole) {
  // New on every run, so repeated runs cover different sequences. To replay a failure, put the
  // reported number here.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Gives 0 to n - 1 and needs n above zero. The generator's sequence is fixed by the standard,
  // and taking a plain remainder keeps the choices identical across standard libraries, which a
  // distribution object would not promise.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Four more boats of 600 to 900 cm join the fixture's four of 1000, so that stays of different
  // lengths meet on the area.
  for (int i = 0; i < 4; ++i) vessels_.push_back(AddVessel(600 + 100 * i, 250));
  // What an undo must give back: the rows, and each allocation's and release's state.
  auto state = [&] {
    std::map<std::string, std::string> out;
    for (const auto& r : db().Query(ctx_,
                                    "SELECT CAST(id AS TEXT), status, CAST(first_night AS TEXT), CAST(last_night AS TEXT) FROM allocations")) {
      out[r.Text(0)] = r.Text(1) + " " + r.Text(2) + " " + r.Text(3);
    }
    for (const auto& r : db().Query(ctx_, "SELECT CAST(id AS TEXT), status, CAST(from_night AS TEXT), CAST(to_night AS TEXT) FROM releases")) {
      out[r.Text(0)] = r.Text(1) + " " + r.Text(2) + " " + r.Text(3);
    }
    return out;
  };
  auto rows = [&] {
    std::string out;
    for (const char* sql :
         {"SELECT CAST(allocation_id AS TEXT) || CAST(berth_id AS TEXT) || CAST(night AS TEXT) "
          "FROM berth_occupancies ORDER BY 1",
          "SELECT CAST(allocation_id AS TEXT) || CAST(area_id AS TEXT) || CAST(night AS TEXT) || "
          "CAST(cell AS TEXT) FROM cell_occupancies ORDER BY 1"}) {
      for (const auto& r : db().Query(ctx_, sql)) out += r.Text(0) + ";";
    }
    return out;
  };
  auto active = [&] {
    std::vector<store::Allocation> out;
    store::AllocationFilter f;
    f.status = "active";
    f.from = MvNight(0);
    for (auto& a : store::ListAllocations(ctx_, db(), marina_, f)) {
      if (!a.vessel_id.empty()) out.push_back(a);
    }
    return out;
  };
  std::vector<std::string> undo_ids;
  int moved = 0, undone = 0;
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::string before = Snapshot();
    auto state_before = state();
    std::string rows_before = rows();
    std::optional<MoveResult> done;
    // Marks steps that are not one transaction. A contract is written before its stay is placed,
    // so a refused seeding may rightly leave a new contract, and the unchanged-table check must
    // skip it.
    bool seeding = false;
    std::string outcome = MvOutcome([&] {
      auto list = active();
      int op = pick(6);
      // Out of six draws, one seeds, two move, one swaps, one lays out and one undoes. With fewer
      // than three active boats the step seeds whatever was drawn, so that there is something to
      // work on.
      if (op == 0 || list.size() < 3) {
        seeding = true;
        int v = pick(static_cast<int>(vessels_.size()));
        // Stays start between night -2 and night 9 and last one to six nights, so some have begun
        // already.
        Date first = MvNight(pick(12) - 2);
        Date last = first.AddDays(pick(6));
        if (pick(3) == 0) {
          store::Allocation a = Seed("dynamic_area", area_, first, last, v, false,
                                     geo::Placement{100 * pick(20), 0, 0});
          (void)a;
        } else {
          store::Allocation a = Seed("berth", berths_[pick(3)], first, last, v, pick(2) == 0);
          Date from = std::max(a.first_night, MvNight(1));
          Date to = a.last_night.AddDays(-pick(2));
          // Not every stay can have a release: one ending on night 0 would start its release on
          // night 1, after its end, and is skipped.
          if (!a.contract_line_id.empty() && from <= to) AddRelease(a, from, to);
        }
      } else if (op <= 2) {
        store::Allocation a = list[pick(static_cast<int>(list.size()))];
        // The choices are not filtered for sense. A move to the stay's own berth, onto taken
        // nights or from a past night is meant to be refused and is then checked for leaving no
        // trace.
        MoveInput in = MoveOf(a, "berth", berths_[pick(3)]);
        if (pick(3) == 0) in.target = {"dynamic_area", area_, geo::Placement{100 * pick(20), 0, 0}};
        if (pick(2) == 0) in.from_night = a.first_night.AddDays(pick(3));
        if (pick(2) == 0) in.to_night = a.last_night.AddDays(-pick(3));
        done = svc_->Move(ctx_, owner_, marina_.ID(), in);
      } else if (op == 3) {
        store::Allocation a = list[pick(static_cast<int>(list.size()))];
        // May pick the same stay twice, which is one more refusal to cover.
        store::Allocation b = list[pick(static_cast<int>(list.size()))];
        done = svc_->Swap(ctx_, owner_, marina_.ID(),
                          SwapInput{{a.id, a.version}, {b.id, b.version}, {}, {}});
      } else if (op == 4) {
        LayoutInput in;
        in.area_id = area_;
        in.date = MvNight(pick(4));
        int64_t x = 0;
        for (const auto& a : active()) {
          if (a.resource_id != area_ || a.first_night > in.date) continue;
          in.base.push_back({a.id, a.version});
          in.placements.push_back({a.id, geo::Placement{x, 0, 0}, {}});
          // Wider than the longest boat at 1000 cm, so neighbours do not overlap. With many boats
          // the row may run out of the area, and the layout is refused as a whole.
          x += 1100;
        }
        done = svc_->SaveLayout(ctx_, owner_, marina_.ID(), in);
      } else if (!undo_ids.empty()) {
        // The record may be used up or overtaken by later steps, so a refusal is a normal outcome
        // here. The count below is reached only when the undo went through.
        svc_->Undo(ctx_, owner_, marina_.ID(), undo_ids[pick(static_cast<int>(undo_ids.size()))]);
        ++undone;
      }
    });
    // Both refused operations and refused undos are held to this.
    if (outcome != "ok" && !seeding) {
      EXPECT_EQ(Snapshot(), before) << "a refused step changed a table: " << outcome;
    }
    auto violations = Check();
    // Stops the test at the first broken plan, since later steps would only build on it.
    ASSERT_TRUE(violations.empty()) << violations.front().query << " " << violations.front().detail;
    // Empty after a seeding, an undo or a refusal, none of which gives a new operation to take
    // back.
    if (!done) continue;
    ++moved;
    undo_ids.push_back(done->undo_id);
    // About half the operations are left standing, so later steps build on them. A layout that
    // moved nothing has an empty result and is passed over, as its undo would be refused.
    if (done->allocations.empty() || pick(2) == 0) continue;
    // Called without the outcome helper: right after the operation nothing can have got in the
    // way, so a refusal here escapes and fails the test. The id stays in the list, so a later step
    // may try it a second time.
    svc_->Undo(ctx_, owner_, marina_.ID(), done->undo_id);
    ++undone;
    EXPECT_EQ(rows(), rows_before);
    for (const auto& [id, now_state] : state()) {
      auto it = state_before.find(id);
      if (it != state_before.end()) {
        EXPECT_EQ(now_state, it->second) << id;
      } else {
        // Rows unknown before the step were made by the operation: allocations end as superseded
        // and copied releases as revoked.
        EXPECT_TRUE(now_state.rfind("superseded", 0) == 0 || now_state.rfind("revoked", 0) == 0)
            << id << " " << now_state;
      }
    }
    violations = Check();
    ASSERT_TRUE(violations.empty()) << violations.front().query << " " << violations.front().detail;
  }
  // Puts the counts in the test report, where a run in which hardly anything succeeded can be told
  // from a thorough one.
  RecordProperty("moves", moved);
  RecordProperty("undos", undone);
}

}  // namespace
}  // namespace vorlo::occupancy
