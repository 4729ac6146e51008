/*
 * Exercises the occupancy service's day view, its map occupancy over a range and its allocation
 * detail against a database. Helpers insert vessels, customers, documents, contracts and presences
 * straight into the store, while allocations, releases, closures and moves go through the service.
 * The rows name each other by id, so a test builds the map first, then vessels and customers, then
 * a contract line, the allocation on it and last the presence that names the allocation. Days
 * count from a fixed today and times from the inherited now_, so every expected state follows from
 * offsets.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "store/fixture_test.h"
#include "store/maps.h"
#include "store/presences.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;
using std::chrono::hours;

// The fixture's today (15 June 2025) plus `d` days.
Date ViewDay(int d) { return Date::FromCivil(2025, 6, 15).AddDays(d); }

// One map with berths B1..B8, the linear area L1, a surface S1 and a cradle K1, each in a state
// the day view must tell apart.
class DayViewTest : public event::testing::DBTest {
 protected:
  // The base setup runs first because the service and the principals are built from the database
  // and marina that the base class provides.
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    owner_ = Of(auth::Role::kOwner);
  }

  // The principal carries a single grant on this marina and no user id, so two callers made here
  // differ only in their role.
  auth::Principal Of(auth::Role role) const {
    return auth::Principal{.kind = "user", .user_id = "", .grants = {{org_id_, marina_.ID(), role}}};
  }

  // A map of the ledger harbour with `berths` berths in all (at least three), a surface S1 and a
  // cradle K1.
  testing::LedgerHarbour AddViewMap(int berths) {
    return testing::AddLedgerHarbour(ctx_, db(), marina_, now_, [&](store::MapElements& m) {
      // The base harbour already brings three berths, so the loop adds the rest: with 8 it makes
      // B4 to B8 at anchors 1500 to 3500 cm, and with 3 it adds none.
      for (int i = 3; i < berths; ++i) {
        // Copying the first berth keeps its limits, so added berths take the same vessels; the id
        // and code must be replaced to keep the rows distinct.
        store::Berth b = m.berths.front();
        b.id = store::NewID();
        b.code = "B" + std::to_string(i + 1);
        b.anchor_x_cm = 500 * i;
        m.berths.push_back(b);
      }
      // Utilities are set after the copies are made, so they stay on B1 alone. The first test
      // relies on this when it expects B8 to show no power.
      m.berths[0].power_a = 16;
      m.berths[0].power_phase = "single";
      m.berths[0].water = true;
      // The surface starts as a copy of the linear area, so the side, the range along it and the
      // mooring mode are cleared before the outline replaces them.
      store::DynamicArea s = m.areas.front();
      s.id = store::NewID();
      s.kind = "surface";
      s.code = "S1";
      s.side.clear();
      s.from_cm.reset();
      s.to_cm.reset();
      s.mooring_mode.clear();
      s.outline = store::JSON(
          R"([{"x":0,"y":0},{"x":2000,"y":0},{"x":2000,"y":2000},{"x":0,"y":2000}])");
      // The outline is 2000 by 2000 cm, so 400 cells come to 10000 square cm each, a square of 100
      // cm a side.
      s.cell_count = 400;
      m.areas.push_back(s);
      store::LandResource l;
      l.id = store::NewID();
      l.kind = "cradle";
      l.code = "K1";
      l.width_cm = 500;
      l.length_cm = 1500;
      l.created_at = l.updated_at = now_;
      m.land_resources.push_back(l);
    });
  }

  // The default of 1000 by 350 cm fits within the cradle's 1500 by 500 cm. The draft is not
  // written, so a vessel made here has none declared.
  std::string AddVessel(std::string_view name, int64_t loa = 1000, int64_t beam = 350) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), name, loa, beam, now_, now_});
    return id;
  }

  std::string AddCustomer(std::string_view first, std::string_view last) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, created_at, "
              "updated_at) VALUES (?, ?, 'person', ?, ?, ?, ?)",
              {id, marina_.ID(), first, last, now_, now_});
    return id;
  }

  // The owner must be "vessel" or "customer": it is stored as the owner type and also forms the
  // column name that receives the id. A column name cannot be bound as a parameter, so it is
  // joined into the statement text.
  void AddDocument(std::string_view owner, const std::string& id, std::string_view type,
                   Date expires) {
    db().Exec(ctx_,
              "INSERT INTO documents (id, marina_id, owner_type, " + std::string(owner) +
                  "_id, type, expires_on, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {store::NewID(), marina_.ID(), owner, id, type, expires, now_, now_});
  }

  // A contract of the vessel and customer with a resource line on the resource; the line id.
  std::string AddContract(std::string_view kind, std::string_view status, const std::string& vessel,
                          const std::string& customer, Date starts, Date ends,
                          std::string_view type, const std::string& resource,
                          std::string_view arrival = "") {
    // The last day passed here is the contract's end date, one day after the last night of the
    // matching allocation: nights up to day 59 go with an end on day 60. The returned line id, not
    // the contract id, is what an allocation refers to.
    std::string contract = store::NewID(), line = store::NewID();
    // The number comes from a counter, so the first contract of a test gets 1. Only a mooring gets
    // a term; a transit's term and an empty arrival time are stored as null.
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "customer_id, vessel_id, starts_on, ends_on, expected_arrival_time, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?, 2025, ?, ?, ?, ?, ?, ?, ?, ?)",
              {contract, marina_.ID(), kind, store::Value::OrNull(std::string(kind == "mooring" ? "annual" : "")),
               ++contracts_, status, customer, vessel, starts, ends,
               store::Value::OrNull(std::string(arrival)), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', ?, ?, ?, ?)",
              {line, marina_.ID(), contract, type, resource, now_, now_});
    return line;
  }

  // Goes through the service in a transaction of its own, so the allocation is made under the
  // service's rules and committed before the next step. Both nights are inclusive. A failure
  // surfaces as an exception from the helper.
  store::Allocation Allocate(std::string kind, std::string vessel, std::string type,
                             std::string resource, Date first, Date last, std::string line = "",
                             std::optional<geo::Placement> at = std::nullopt,
                             Time expires = Time{}, Time now = Time{}) {
    NewAllocation n;
    n.kind = std::move(kind);
    n.vessel_id = std::move(vessel);
    if (n.kind == "block") n.block_reason = "works";
    n.contract_line_id = std::move(line);
    n.spec.resource_type = std::move(type);
    n.spec.resource_id = std::move(resource);
    n.spec.placement = at;
    n.spec.first = first;
    n.spec.last = last;
    n.expires_at = expires;
    // A zero time stands for now_. Passing an earlier time lets a test create a hold while its
    // expiry still lies ahead, though it has passed by now_.
    if (IsZero(now)) now = now_;
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->AllocateTx(c, tx, marina_, now, n);
    });
  }

  // The vessel is in port since `since`, its presence naming the allocation (may be empty).
  std::string InPort(const std::string& vessel, const std::string& allocation, Time since) {
    // Writes two records that must agree: the arrival event and the vessel's current presence,
    // which points back to the event by id. The event's id is returned so that a test can match it
    // in the view.
    store::Presence p;
    p.id = store::NewID();
    p.marina_id = marina_.ID();
    p.vessel_id = vessel;
    p.allocation_id = allocation;
    p.event = "arrived";
    p.at = since;
    p.night = calendar::In(since, nullptr);
    p.source = "staff";
    p.created_at = p.updated_at = now_;
    store::InsertPresence(ctx_, db(), p);
    store::UpsertVesselPresence(
        ctx_, db(), {vessel, marina_.ID(), "in_port", since, allocation, p.id, Date(), now_});
    return p.id;
  }

  // The result refers into the view passed in, so that view must outlive it; do not call this with
  // a temporary.
  const DayElement& Element(const DayView& v, std::string_view code) const {
    for (const DayElement& e : v.elements) {
      if (e.code == code) return e;
    }
    // ASSERT macros only work in functions returning void, so a missing code records a failure and
    // yields an empty element. It is static because the caller receives a reference.
    ADD_FAILURE() << "no element " << code;
    static const DayElement kNone;
    return kNone;
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  // Declared after the outbox and audit writer because it holds pointers to them; members are
  // destroyed in reverse order, so the service goes first.
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  int64_t contracts_ = 0;
};

// Puts each resource into one state, reads the day once and compares all elements with a table,
// then looks at the details that the table leaves out. The later reads change only the role, the
// day or the map.
TEST_P(DayViewTest, EveryResourceShowsItsStateDeadlinesAndAnomalies) {
  testing::LedgerHarbour h = AddViewMap(8);
  // The ids are made while the map is built, so they are looked up by code before anything is
  // allocated.
  const store::MapResources res = store::LoadMapResources(ctx_, db(), marina_, h.map_id, true);
  std::map<std::string, std::string> id_of;
  for (const store::Berth& b : res.berths) id_of[b.code] = b.id;
  for (const store::DynamicArea& a : res.areas) id_of[a.code] = a.id;
  for (const store::LandResource& l : res.lands) id_of[l.code] = l.id;

  // B1: an active mooring whose insurance lapsed.
  std::string aria = AddVessel("Aria"), rossi = AddCustomer("Mario", "Rossi");
  // A policy that ended five days ago makes the insurance "expired", and because the contract is
  // active and holds the berth it also raises the anomaly.
  AddDocument("vessel", aria, "insurance_policy", ViewDay(-5));
  AddDocument("customer", rossi, "identity_card", ViewDay(30));
  store::Allocation b1 =
      Allocate("contract", aria, "berth", id_of["B1"], ViewDay(-30), ViewDay(59),
               AddContract("mooring", "active", aria, rossi, ViewDay(-30), ViewDay(60), "berth",
                           id_of["B1"]));
  // The presence names the allocation that holds B1 today, so the vessel is neither unplaced nor
  // reported as present without an allocation.
  InPort(aria, b1.id, now_ - hours(24 * 30));
  // B2: a confirmed transit due at 08:00 that has not arrived by 10:20 (grace 120 minutes);
  // the customer's papers expire in 30 days.
  std::string brezza = AddVessel("Brezza"), bianchi = AddCustomer("Anna", "Bianchi");
  AddDocument("vessel", brezza, "insurance_policy", ViewDay(100));
  AddDocument("customer", bianchi, "identity_card", ViewDay(30));
  // No presence is recorded for this vessel. Due at minute 480 with a grace of 120, it is late
  // after minute 600, and 10:20 is minute 620.
  Allocate("transit", brezza, "berth", id_of["B2"], ViewDay(0), ViewDay(2),
           AddContract("transit", "confirmed", brezza, bianchi, ViewDay(0), ViewDay(3), "berth",
                       id_of["B2"], "08:00"));
  // B3 a live hold, B4 a hold whose expiry has passed, B5 a block.
  std::string corsaro = AddVessel("Corsaro");
  store::Allocation live = Allocate("hold", corsaro, "berth", id_of["B3"], ViewDay(0), ViewDay(1),
                                    "", std::nullopt, now_ + hours(1));
  // Made as of three hours ago with an expiry two hours ago, so it was still valid for an hour
  // when created. The view is expected to keep showing it as a hold.
  store::Allocation lapsed = Allocate("hold", corsaro, "berth", id_of["B4"], ViewDay(0),
                                      ViewDay(1), "", std::nullopt, now_ - hours(2),
                                      now_ - hours(3));
  Allocate("block", "", "berth", id_of["B5"], ViewDay(-1), ViewDay(1));
  // B6: a mooring whose holder released tonight; insured 31 days ahead.
  std::string delfino = AddVessel("Delfino"), verdi = AddCustomer("Luca", "Verdi");
  AddDocument("vessel", delfino, "insurance_policy", ViewDay(31));
  store::Allocation b6 =
      Allocate("contract", delfino, "berth", id_of["B6"], ViewDay(-10), ViewDay(20),
               AddContract("mooring", "active", delfino, verdi, ViewDay(-10), ViewDay(21),
                           "berth", id_of["B6"]));
  // The release covers days 0 to 2 out of nights -10 to 20, so the holder's allocation still spans
  // today while the berth reads as released.
  ReleaseView rel =
      svc_->CreateRelease(ctx_, owner_, marina_.ID(), b6.id, ViewDay(0), ViewDay(2), "office", "");
  // B7 closed to arrivals today.
  svc_->CreateClosure(ctx_, owner_, marina_.ID(),
                      {"resource", id_of["B7"], "berth", ViewDay(0), ViewDay(0), "works"});
  // B8: a stay that ended last night; the boat is still in port under it.
  std::string eolo = AddVessel("Eolo");
  // The last night is yesterday, so the departure falls today: B8 is free and marked as departing,
  // while the boat's presence still names this ended stay.
  store::Allocation b8 =
      Allocate("transit", eolo, "berth", id_of["B8"], ViewDay(-3), ViewDay(-1));
  InPort(eolo, b8.id, now_ - hours(72));
  // A boat in port that nobody booked.
  std::string zefiro = AddVessel("Zefiro");
  // With no allocation named there is no resource to attach the vessel to, so it belongs in the
  // unplaced list and not on an element.
  std::string zefiro_presence = InPort(zefiro, "", now_ - hours(1));
  // A boat alongside L1, one on the surface S1, one on the cradle K1.
  std::string foca = AddVessel("Foca"), gabbiano = AddVessel("Gabbiano", 600, 250),
              ibis = AddVessel("Ibis");
  // Allocations on areas carry a placement, which berths and cradles do not need. This one sits at
  // the area's origin, so its first cell is expected to be 0.
  store::Allocation on_l1 = Allocate("transit", foca, "dynamic_area", id_of["L1"], ViewDay(0),
                                     ViewDay(1), "", geo::Placement{0, 0, 0});
  store::Allocation on_s1 = Allocate("transit", gabbiano, "dynamic_area", id_of["S1"],
                                     ViewDay(-1), ViewDay(1), "", geo::Placement{500, 500, 0});
  Allocate("transit", ibis, "land_resource", id_of["K1"], ViewDay(0), ViewDay(4));

  // Without a date the view falls back to the service clock's today, which the next checks
  // confirm.
  DayView v = svc_->GetDay(ctx_, owner_, marina_.ID(), h.map_id, std::nullopt);
  EXPECT_EQ(v.date, ViewDay(0));
  EXPECT_EQ(v.generated_at, now_);
  std::vector<std::string> order;
  for (const DayElement& e : v.elements) order.push_back(e.code);
  EXPECT_EQ(order, (std::vector<std::string>{"B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8",
                                             "L1", "S1", "K1"}));

  struct Want {
    const char* code;
    const char* status;
    std::vector<std::string> anomalies;
    bool arrival;
    bool departure;
  };
  // L1 and S1 read "free" although vessels lie on them, because an area's vessels are reported in
  // area_placements. Arrival is set only when the first night is today, so B1 and B5, which began
  // earlier, do not have it, while the holds do.
  const Want want[] = {
      {"B1", "contract", {"insurance_expired_active"}, false, false},
      {"B2", "transit", {"not_arrived"}, true, false},
      {"B3", "hold", {}, true, false},
      {"B4", "hold", {}, true, false},
      {"B5", "block", {}, false, false},
      {"B6", "released", {}, false, false},
      {"B7", "closed", {}, false, false},
      {"B8", "free", {"presence_without_allocation"}, false, true},
      {"L1", "free", {}, false, false},
      {"S1", "free", {}, false, false},
      {"K1", "transit", {}, true, false},
  };
  for (const Want& w : want) {
    const DayElement& e = Element(v, w.code);
    EXPECT_EQ(e.status, w.status) << w.code;
    EXPECT_EQ(e.anomalies, w.anomalies) << w.code;
    EXPECT_EQ(e.arrival_today, w.arrival) << w.code;
    EXPECT_EQ(e.departure_today, w.departure) << w.code;
  }
  // One each from B1, B2 and B8; the unplaced vessel adds nothing to the count.
  EXPECT_EQ(v.anomaly_count, 3);

  const DayElement& e1 = Element(v, "B1");
  ASSERT_TRUE(e1.contract && e1.customer && e1.vessel && e1.deadlines && e1.presence);
  // The trailing 0001 is the fixture's counter, so B1's contract has to remain the first one
  // created in this test.
  EXPECT_EQ(e1.contract->code, "ORM-2025-0001");
  EXPECT_EQ(e1.contract->term, "annual");
  EXPECT_EQ(e1.customer->display_name, "Rossi Mario");
  EXPECT_EQ(e1.vessel->name, "Aria");
  EXPECT_EQ(e1.deadlines->contract_ends_on, ViewDay(60));
  EXPECT_EQ(e1.deadlines->insurance, "expired");
  EXPECT_EQ(e1.deadlines->documents, "expired");  // the lapsed policy is a document too
  EXPECT_EQ(e1.presence->state, "in_port");
  ASSERT_TRUE(e1.utilities);
  EXPECT_EQ(e1.utilities->power_a, 16);
  EXPECT_EQ(e1.utilities->power_phase, "single");
  EXPECT_TRUE(e1.utilities->water);
  ASSERT_TRUE(e1.fit);
  EXPECT_TRUE(e1.fit->blocking_codes.empty());

  const DayElement& e2 = Element(v, "B2");
  ASSERT_TRUE(e2.deadlines);
  EXPECT_EQ(e2.deadlines->insurance, "ok");
  EXPECT_EQ(e2.deadlines->documents, "expiring");
  EXPECT_TRUE(e2.deadlines->contract_ends_on.IsZero());  // a transit shows no contract end
  EXPECT_FALSE(e2.presence);

  EXPECT_EQ(Element(v, "B3").hold_expires_at, live.expires_at);
  EXPECT_EQ(Element(v, "B4").hold_expires_at, lapsed.expires_at);
  EXPECT_EQ(Element(v, "B4").allocation_id, lapsed.id);
  EXPECT_FALSE(Element(v, "B5").vessel);
  EXPECT_EQ(Element(v, "B5").kind, "block");

  const DayElement& e6 = Element(v, "B6");
  // A released berth still shows its holder: the status changes, while the vessel, kind and
  // deadlines come from the underlying allocation.
  ASSERT_TRUE(e6.release && e6.vessel && e6.deadlines);
  EXPECT_EQ(e6.release->id, rel.row.id);
  EXPECT_FALSE(e6.release->resold);
  EXPECT_EQ(e6.vessel->name, "Delfino");
  EXPECT_EQ(e6.kind, "contract");
  // This policy ends 31 days ahead and is "ok", while B2's identity card at 30 days is "expiring";
  // the two cases pin both sides of the limit.
  EXPECT_EQ(e6.deadlines->insurance, "ok");

  EXPECT_TRUE(Element(v, "B7").allocation_id.empty());
  // The utilities record exists even for a berth without power; only the amperage inside it is
  // unset.
  EXPECT_FALSE(Element(v, "B8").utilities->power_a);

  ASSERT_EQ(v.area_placements.size(), 2u);
  const AreaPlacement& pl = v.area_placements[0];
  EXPECT_EQ(pl.allocation_id, on_l1.id);
  EXPECT_TRUE(pl.linear);
  EXPECT_EQ(pl.vessel.name, "Foca");
  EXPECT_EQ(pl.status, "transit");
  EXPECT_FALSE(pl.cells.empty());
  EXPECT_EQ(pl.cells.front(), 0);
  const AreaPlacement& ps = v.area_placements[1];
  EXPECT_EQ(ps.allocation_id, on_s1.id);
  EXPECT_FALSE(ps.linear);
  EXPECT_EQ(ps.placement.x, 500);
  EXPECT_EQ(ps.placement.y, 500);
  EXPECT_FALSE(ps.cells.empty());

  ASSERT_EQ(v.unplaced.size(), 1u);
  EXPECT_EQ(v.unplaced[0].vessel.name, "Zefiro");
  EXPECT_EQ(v.unplaced[0].presence_id, zefiro_presence);
  EXPECT_EQ(v.unplaced[0].reason, "arrived_without_booking");

  // Without customers.read a customer is only an id.
  DayView yard = svc_->GetDay(ctx_, Of(auth::Role::kYard), marina_.ID(), h.map_id, ViewDay(0));
  const DayElement& y1 = Element(yard, "B1");
  ASSERT_TRUE(y1.customer);
  EXPECT_EQ(y1.customer->id, rossi);
  EXPECT_FALSE(y1.customer->display_name);

  // Tomorrow the transit on B2 is no longer arriving and the block still holds B5.
  DayView next = svc_->GetDay(ctx_, owner_, marina_.ID(), h.map_id, ViewDay(1));
  EXPECT_FALSE(Element(next, "B2").arrival_today);
  EXPECT_EQ(Element(next, "B5").status, "block");
  // The closure covered day 0 alone, so the berth opens again the next day.
  EXPECT_EQ(Element(next, "B7").status, "free");

  // An unknown map and a caller without a role on the marina both raise an error, not an empty
  // view.
  EXPECT_THROW(svc_->GetDay(ctx_, owner_, marina_.ID(), store::NewID(), std::nullopt), Error);
  EXPECT_THROW(svc_->GetDay(ctx_, Of(auth::Role::kNone), marina_.ID(), h.map_id, std::nullopt),
               Error);
}

// Builds the same day for 10 and for 200 berths and expects equal statement counts, so a query
// issued per resource would fail here.
TEST_P(DayViewTest, StatementsDoNotGrowWithTheMap) {
  // Each map gets a contract, a past stay and a vessel in port, so both sizes follow the same
  // paths and differ only in their number of berths.
  auto count = [&](int berths) {
    testing::LedgerHarbour h = AddViewMap(berths);
    std::string v1 = AddVessel("Uno"), v2 = AddVessel("Due"), c = AddCustomer("Ada", "Neri");
    Allocate("contract", v1, "berth", h.berths[0], ViewDay(-2), ViewDay(5),
             AddContract("mooring", "active", v1, c, ViewDay(-2), ViewDay(6), "berth",
                         h.berths[0]));
    Allocate("transit", v2, "berth", h.berths[1], ViewDay(-2), ViewDay(-1));
    InPort(v2, "", now_);
    store::Map map = store::GetMap(ctx_, db(), marina_, h.map_id);
    // The map is loaded through the plain database beforehand, so only the statements that
    // BuildDay issues are counted.
    store::CountingRunner counting(db());
    DayView v = Service::BuildDay(ctx_, counting, marina_, map, ViewDay(0), now_,
                                  calendar::Location::UTC(), true);
    // The three extra elements are L1, S1 and K1.
    EXPECT_EQ(v.elements.size(), static_cast<size_t>(berths + 3));
    return counting.statements;
  };
  int small = count(10);
  EXPECT_EQ(count(200), small);
}

TEST_P(DayViewTest, MapOccupancyRangesCellsAndAllocationDetail) {
  testing::LedgerHarbour h = AddViewMap(3);
  std::string foca = AddVessel("Foca");
  // Nights -5 to 40 overrun the default range of 0 to 30 at both ends, which shows that the range
  // selects allocations without clipping them.
  store::Allocation on_l1 = Allocate("transit", foca, "dynamic_area", h.area, ViewDay(-5),
                                     ViewDay(40), "", geo::Placement{0, 0, 0});
  store::Allocation block = Allocate("block", "", "berth", h.berths[2], ViewDay(0), ViewDay(2));

  // No dates: today to 30 days on; an allocation reaching past the range is listed whole.
  MapOccupancy m = svc_->GetMapOccupancy(ctx_, owner_, marina_.ID(), h.map_id, std::nullopt,
                                         std::nullopt, std::nullopt);
  EXPECT_EQ(m.from, ViewDay(0));
  EXPECT_EQ(m.to, ViewDay(30));
  ASSERT_EQ(m.allocations.size(), 2u);
  EXPECT_EQ(m.allocations[0].allocation.row.id, block.id);  // berths sort before areas
  EXPECT_TRUE(m.allocations[0].cells.empty());
  const MapAllocation& a = m.allocations[1];
  EXPECT_EQ(a.allocation.row.last_night, ViewDay(40));
  EXPECT_TRUE(a.linear);
  EXPECT_FALSE(a.cells.empty());
  ASSERT_TRUE(a.vessel);
  EXPECT_EQ(a.vessel->name, "Foca");

  // Reduces a call to a short string: empty when it succeeds, the first field and its code on a
  // validation error, the message on another Error.
  auto field = [&](std::optional<Date> from, std::optional<Date> to) -> std::string {
    try {
      svc_->GetMapOccupancy(ctx_, owner_, marina_.ID(), h.map_id, from, to, std::nullopt);
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        return v->fields.at(0).field + " " + v->fields.at(0).code;
      }
      return e.what();
    }
    return "";
  };
  // Both ends count, so days 0 to 399 are 400 nights and pass, while ending on day 400 makes 401
  // and is refused.
  EXPECT_EQ(field(ViewDay(0), ViewDay(399)), "");
  EXPECT_EQ(field(ViewDay(0), ViewDay(400)), "to too_long");
  EXPECT_EQ(field(ViewDay(3), ViewDay(2)), "to before_from");

  // The last argument filters by resource id; ids that match nothing give an empty list, not an
  // error.
  std::vector<std::string> junk{"junk", "also-junk"};
  EXPECT_TRUE(svc_->GetMapOccupancy(ctx_, owner_, marina_.ID(), h.map_id, ViewDay(0),
                                    ViewDay(3), junk)
                  .allocations.empty());
  std::vector<std::string> only_block{h.berths[2]};
  EXPECT_EQ(svc_->GetMapOccupancy(ctx_, owner_, marina_.ID(), h.map_id, ViewDay(0), ViewDay(3),
                                  only_block)
                .allocations.size(),
            1u);

  // Moved twice: the detail names both predecessors, nearest first.
  std::string aria = AddVessel("Aria"), rossi = AddCustomer("Mario", "Rossi");
  store::Allocation first =
      Allocate("contract", aria, "berth", h.berths[0], ViewDay(0), ViewDay(9),
               AddContract("mooring", "active", aria, rossi, ViewDay(0), ViewDay(10), "berth",
                           h.berths[0]));
  // Moving from day 0, the first night, shifts the whole stay. Each move passes the version of the
  // row returned by the previous step, and the second can go back to the first berth because the
  // first move vacated it.
  auto move = [&](const store::Allocation& from, const std::string& to) {
    MoveSpec spec;
    spec.allocation_id = from.id;
    spec.expected_version = from.version;
    spec.target = Target{"berth", to, std::nullopt};
    spec.from_night = ViewDay(0);
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->MoveTx(c, tx, marina_, now_, spec).allocations.at(0).row;
    });
  };
  store::Allocation second = move(first, h.berths[1]);
  store::Allocation third = move(second, h.berths[0]);
  svc_->CreateRelease(ctx_, owner_, marina_.ID(), third.id, ViewDay(3), ViewDay(4), "office",
                      "back on the 5th");
  AllocationDetail d = svc_->GetAllocation(ctx_, owner_, marina_.ID(), third.id);
  EXPECT_EQ(d.allocation.row.id, third.id);
  EXPECT_EQ(d.moved_from_ids, (std::vector<std::string>{second.id, first.id}));
  ASSERT_TRUE(d.contract);
  EXPECT_EQ(d.contract->kind, "mooring");
  ASSERT_EQ(d.releases.size(), 1u);
  // The note's visibility depends on the caller: the owner may see it, the yard role may not.
  EXPECT_TRUE(d.releases[0].show_notes);
  EXPECT_FALSE(svc_->GetAllocation(ctx_, Of(auth::Role::kYard), marina_.ID(), third.id)
                   .releases.at(0)
                   .show_notes);
  EXPECT_THROW(svc_->GetAllocation(ctx_, owner_, marina_.ID(), "junk"), Error);
}

// TEST_P cases run only through an instantiation of their suite, so this line has to stay with
// them.
VORLO_DB_SUITE(DayViewTest);

}  // namespace
}  // namespace vorlo::occupancy
