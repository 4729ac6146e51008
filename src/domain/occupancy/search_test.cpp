/*
 * Exercises the ledger's read-only questions against a database: the search, the alternatives, the
 * target check and the compaction proposal. The fixture adds a small harbour and one vessel; tests
 * then book nights through the service's own allocation path, and use direct SQL for special
 * states such as single released nights. Dates count from 15 June 2025, so night 1 is 16 June and
 * a stay from day 1 to day 3 uses nights 1 and 2. The clock is moved by hand, which lets a hold
 * lapse without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "store/closures.h"
#include "store/map_elements.h"
#include "store/maps.h"
#include "store/presences.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Days from 15 June 2025, the fixture's today.
Date SearchNight(int d) { return Date::FromCivil(2025, 6, 15).AddDays(d); }

// Turns a refusal into comparable pairs: a ValidationError gives its fields in order, another
// Error gives one pair of "error" and its message, and no throw gives an empty list, so a test
// that expects a refusal cannot pass silently.
std::vector<auth::FieldError> FieldsOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    if (auto* v = errors::As<auth::ValidationError>(e)) return v->fields;
    return {{"error", e.what()}};
  }
  return {};
}

// Three berths B1..B3 and a linear area L1 on one map; a vessel of 1000 × 350.
class SearchTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    owner_ = Of(auth::Role::kOwner);
    testing::LedgerHarbour h = testing::AddLedgerHarbour(ctx_, db(), marina_, now_);
    map_id_ = h.map_id;
    berths_ = h.berths;
    area_ = h.area;
    vessel_ = store::NewID();
    // The vessel has length and beam but no insurance policy, which is why the JSON test sees an
    // insurance_missing warning.
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }

  auth::Principal Of(auth::Role role) const {
    return auth::Principal{.kind = "user", .user_id = "", .grants = {{org_id_, marina_.ID(), role}}};
  }

  // Books through AllocateTx, so the nights, both ends included, are stored the way the service
  // writes them. A block carries a reason and no vessel, an area booking sits at position 0, and a
  // hold lapses one hour after now_.
  store::Allocation Allocate(std::string type, std::string resource, Date first, Date last,
                             std::string kind = "transit", std::string line = "") {
    NewAllocation n;
    n.kind = std::move(kind);
    n.vessel_id = n.kind == "block" ? "" : vessel_;
    if (n.kind == "block") n.block_reason = "works";
    n.contract_line_id = std::move(line);
    n.spec.resource_type = std::move(type);
    n.spec.resource_id = std::move(resource);
    if (n.spec.resource_type == "dynamic_area") n.spec.placement = geo::Placement{0, 0, 0};
    n.spec.first = first;
    n.spec.last = last;
    if (n.kind == "hold") n.expires_at = now_ + std::chrono::hours(1);
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->AllocateTx(c, tx, marina_, clock_.Now(), n);
    });
  }

  // A mooring contract with a resource line on `berth` and the given stored policy.
  std::pair<std::string, std::string> AddLine(const std::string& berth,
                                              std::string_view policy = "{}") {
    // The contract runs from day -30 to day 60, around the nights booked on it here, and
    // ++contracts_ gives each its own number. The pair returned is contract id, then line id:
    // Allocate wants the line, requires_release names the contract.
    std::string contract = store::NewID(), line = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
              "(?, ?, 'mooring', 'annual', ?, 2025, 'active', ?, ?, ?, ?, ?, ?)",
              {contract, marina_.ID(), ++contracts_, vessel_, SearchNight(-30), SearchNight(60),
               policy, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
              {line, marina_.ID(), contract, berth, now_, now_});
    return {contract, line};
  }

  // The vessel is away since `since`, expected back on `back`.
  void Away(const store::Allocation& a, Time since, Date back) {
    // Two records are written: the departure event, and the vessel's current state that points to
    // it and to the allocation. A zero `back` means no return date.
    store::Presence p;
    p.id = store::NewID();
    p.marina_id = marina_.ID();
    p.vessel_id = vessel_;
    p.allocation_id = a.id;
    p.event = "departed";
    p.at = since;
    p.night = SearchNight(0);
    p.source = "staff";
    p.created_at = p.updated_at = now_;
    store::InsertPresence(ctx_, db(), p);
    store::UpsertVesselPresence(
        ctx_, db(), {vessel_, marina_.ID(), "out", since, a.id, p.id, back, now_});
  }

  SearchInput Stay(Date arrival, Date departure) const {
    SearchInput in;
    in.purpose = "transit";
    in.vessel_id = vessel_;
    in.arrival = arrival;
    in.departure = departure;
    return in;
  }

  std::vector<std::string> Codes(const SearchResult& r) const {
    std::vector<std::string> out;
    for (const Solution& s : r.solutions) {
      std::string code;
      for (const SolutionSegment& seg : s.segments) code += (code.empty() ? "" : "/") + seg.code;
      out.push_back(code);
    }
    return out;
  }

  // svc_ is given pointers to these two, so they are declared first and destroyed after it.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  std::string map_id_, area_, vessel_;
  std::vector<std::string> berths_;
  int contracts_ = 0;
};
VORLO_DB_SUITE(SearchTest);

TEST_P(SearchTest, ValidationInOrderAndPermissions) {
  SearchInput bad;
  bad.purpose = "charter";
  bad.arrival = SearchNight(3);
  bad.departure = SearchNight(2);
  bad.channel = "fax";
  EXPECT_EQ(FieldsOf([&] { svc_->Search(ctx_, owner_, marina_.ID(), bad); }),
            (std::vector<auth::FieldError>{{"purpose", "invalid"},
                                           {"departure", "before_arrival"},
                                           {"vessel_id", "required"},
                                           {"channel", "invalid"}}));
  SearchInput in = Stay(SearchNight(1), SearchNight(401));
  EXPECT_EQ(svc_->Search(ctx_, owner_, marina_.ID(), in).considered, 4);  // 400 nights
  in.departure = SearchNight(402);
  EXPECT_EQ(FieldsOf([&] { svc_->Search(ctx_, owner_, marina_.ID(), in); }),
            (std::vector<auth::FieldError>{{"departure", "too_long"}}));
  in.departure = in.arrival;
  EXPECT_EQ(FieldsOf([&] { svc_->Search(ctx_, owner_, marina_.ID(), in); }),
            (std::vector<auth::FieldError>{{"departure", "before_arrival"}}));

  // The dock may search transits but not contracts, refused before validation.
  auth::Principal dock = Of(auth::Role::kDock);
  bad.purpose = "contract";
  EXPECT_EQ(FieldsOf([&] { svc_->Search(ctx_, dock, marina_.ID(), bad); }),
            (std::vector<auth::FieldError>{{"error", "auth: forbidden"}}));
  EXPECT_FALSE(svc_->Search(ctx_, dock, marina_.ID(), Stay(SearchNight(1), SearchNight(3)))
                   .solutions.empty());
  // Measurements stand in for an unregistered vessel; a registered one wins.
  in = Stay(SearchNight(1), SearchNight(3));
  // While vessel_id is set these measurements are ignored and 1000 is used. Once it is cleared the
  // 5000 counts, which is longer than the whole 3000 line of L1 and finds no berth either.
  in.vessel = geo::fit::Vessel{.loa = 5000, .beam = 900};
  SearchResult r = svc_->Search(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(r.vessel.loa, 1000);
  in.vessel_id.clear();
  r = svc_->Search(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(r.vessel.loa, 5000);
  EXPECT_TRUE(r.solutions.empty());
}

TEST_P(SearchTest, SolutionsLapsedHoldsAndTheirJSON) {
  // The stay needs nights 1 and 2. The hold blocks B1 on both and the transit blocks B2 on the
  // second, so B3 is left, and L1 with two placements.
  Allocate("berth", berths_[0], SearchNight(1), SearchNight(2), "hold");
  Allocate("berth", berths_[1], SearchNight(2), SearchNight(2));
  SearchInput in = Stay(SearchNight(1), SearchNight(3));
  SearchResult r = svc_->Search(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(Codes(r), (std::vector<std::string>{"B3", "L1", "L1"}));
  ASSERT_FALSE(r.solutions.empty());
  const Solution& s = r.solutions[0];
  EXPECT_EQ(s.segments[0].map_id, map_id_);
  // The full text is compared, so the order of the members and the absence of placement and
  // requires_release on a plain berth are fixed too.
  EXPECT_EQ(s.MarshalJSON(),
            R"({"key":"berth:)" + berths_[2] +
                R"(:2025-06-16:2025-06-17","segments":[{"resource_type":"berth","resource_id":")" +
                berths_[2] + R"(","code":"B3","map_id":")" + map_id_ +
                R"(","first_night":"2025-06-16","last_night":"2025-06-17"}],"score":)" +
                std::to_string(s.score) + R"(,"fit":{"ok":true,"overridable":)" +
                (s.fit.overridable ? "true" : "false") + R"(,"fill_bp":)" +
                std::to_string(s.fit.fill_bp) +
                R"(,"blocking":[],"warnings":[{"code":"insurance_missing"}]}})");
  EXPECT_EQ(s.score, 50000 + 1300 + 10000);  // a transit, the waste, not the previous berth
  const Solution& area = r.solutions[1];
  EXPECT_NE(area.MarshalJSON().find(R"("x_cm":)"), std::string::npos);

  // Once the hold's expiry has passed, its nights are free even before it is expired.
  clock_.Set(now_ + std::chrono::hours(2));
  // The hold ended one hour after now_ and the test has not removed its rows; the read alone
  // leaves them out. B2 stays taken, as its transit was given no expiry.
  r = svc_->Search(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(Codes(r), (std::vector<std::string>{"B1", "B3", "L1", "L1"}));
}

TEST_P(SearchTest, ChainAllowancePerChannel) {
  // B1 free for nights 1-2, B2 for 3-4; everything else taken.
  Allocate("berth", berths_[0], SearchNight(3), SearchNight(4));
  // With B3 and L1 out of the way, nights 1 to 4 can only be covered by B1 and then B2, so an
  // answer proves that one change was allowed.
  Allocate("berth", berths_[1], SearchNight(1), SearchNight(2));
  Allocate("berth", berths_[2], SearchNight(1), SearchNight(4));
  db().Exec(ctx_, "UPDATE dynamic_areas SET active = ? WHERE id = ?", {false, area_});
  SearchInput in = Stay(SearchNight(1), SearchNight(5));
  EXPECT_EQ(Codes(svc_->Search(ctx_, owner_, marina_.ID(), in)),
            (std::vector<std::string>{"B1/B2"}));  // the default allowance of 1
  // Raised to 0 by SearchIn, so no change of berth is allowed. The 5 below is cut to 2 and finds
  // the same single chain.
  in.max_segments = -1;
  EXPECT_TRUE(svc_->Search(ctx_, owner_, marina_.ID(), in).solutions.empty());
  in.max_segments = 5;
  EXPECT_EQ(svc_->Search(ctx_, owner_, marina_.ID(), in).solutions.size(), 1u);
  // max_segments is still 5, but channels other than the desk get 0.
  in.channel = "api";
  EXPECT_TRUE(svc_->Search(ctx_, owner_, marina_.ID(), in).solutions.empty());
}

TEST_P(SearchTest, OutCandidatesOfAwayHolders) {
  // A long transit on B2 and B3, and L1 switched off, leave B1 as the only possible answer in each
  // case.
  for (const std::string& b : {berths_[1], berths_[2]}) {
    Allocate("berth", b, SearchNight(0), SearchNight(30));
  }
  db().Exec(ctx_, "UPDATE dynamic_areas SET active = ? WHERE id = ?", {false, area_});
  struct Case {
    const char* name;
    std::string policy;
    Time since;
    int back;  // days from today; 0 for none
    bool hold_too;
    bool offered;
  };
  Time yesterday = now_ - std::chrono::hours(24);
  // The stay covers nights 1 to 4 with departure on day 5. A return on day 5 is in time, while on
  // day 4 it falls on the last night. Now plus 24 hours is day 1, the arrival day, and the vessel
  // must have left before it.
  const Case cases[] = {
      {"back on departure", "{}", yesterday, 5, false, true},
      {"no return date", "{}", yesterday, 0, false, true},
      {"back the day before", "{}", yesterday, 4, false, false},
      {"left on the arrival day", "{}", now_ + std::chrono::hours(24), 0, false, false},
      {"policy never", R"({"release_policy":"never"})", yesterday, 0, false, false},
      {"a hold on the berth too", "{}", yesterday, 0, true, false},
  };
  for (const Case& c : cases) {
    // Each case books B1 again for the same nights, so the state of the last one is cleared first.
    // Cancelling by SQL changes only the status; the occupancy rows need their own delete or the
    // new booking would collide.
    db().Exec(ctx_, "DELETE FROM vessel_presence");
    db().Exec(ctx_, "DELETE FROM presences");
    db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE resource_id = ?",
              {berths_[0]});
    db().Exec(ctx_, "DELETE FROM berth_occupancies WHERE berth_id = ?", {berths_[0]});
    auto [contract, line] = AddLine(berths_[0], c.policy);
    store::Allocation a =
        Allocate("berth", berths_[0], SearchNight(0), SearchNight(30), "contract", line);
    if (c.hold_too) {
      // Night 2 is taken from the contract to make room for the hold, giving B1 two holders within
      // the stay. Releasing the contract would then not free it.
      db().Exec(ctx_, "DELETE FROM berth_occupancies WHERE berth_id = ? AND night = ?",
                {berths_[0], SearchNight(2)});
      Allocate("berth", berths_[0], SearchNight(2), SearchNight(2), "hold");
    }
    Away(a, c.since, c.back == 0 ? Date() : SearchNight(c.back));
    SearchInput in = Stay(SearchNight(1), SearchNight(5));
    in.consider_out = true;
    SearchResult r = svc_->Search(ctx_, owner_, marina_.ID(), in);
    ASSERT_EQ(r.solutions.size(), c.offered ? 1u : 0u) << c.name;
    if (c.offered) {
      EXPECT_EQ(r.solutions[0].requires_release,
                (engine::OutCand{a.id, contract})) << c.name;
      // The same request without consider_out finds nothing, so the offer came from the vessel
      // being away.
      in.consider_out = false;
      EXPECT_TRUE(svc_->Search(ctx_, owner_, marina_.ID(), in).solutions.empty()) << c.name;
    }
  }
}

TEST_P(SearchTest, AlternativesAndClosures) {
  store::Closure cl;
  cl.id = store::NewID();
  cl.scope_type = "resource";
  cl.scope_id = berths_[0];
  cl.resource_type = "berth";
  // Closed on night 1 only, which is the first night of the first query and the second of the
  // next.
  cl.from_date = SearchNight(1);
  cl.to_date = SearchNight(1);
  cl.reason = "works";
  cl.created_at = cl.updated_at = now_;
  store::InsertClosure(ctx_, db(), marina_, cl);
  std::vector<Solution> alt =
      svc_->Alternatives(ctx_, owner_, marina_.ID(), vessel_, SearchNight(1), SearchNight(2));
  std::vector<std::string> codes;
  for (const Solution& s : alt) codes.push_back(s.segments[0].code);
  EXPECT_EQ(codes, (std::vector<std::string>{"B2", "B3", "L1", "L1"}));
  // A closure from the second night on does not stop the arrival.
  alt = svc_->Alternatives(ctx_, owner_, marina_.ID(), vessel_, SearchNight(0), SearchNight(2));
  // B1 is back beside the four above, and five is also the most that Alternatives asks for.
  EXPECT_EQ(alt.size(), 5u);
  EXPECT_TRUE(
      svc_->Alternatives(ctx_, owner_, marina_.ID(), vessel_, SearchNight(2), SearchNight(1))
          .empty());
  auth::Principal stranger{.kind = "user", .user_id = "", .grants = {}};
  EXPECT_TRUE(
      svc_->Alternatives(ctx_, stranger, marina_.ID(), vessel_, SearchNight(1), SearchNight(2))
          .empty());
}

TEST_P(SearchTest, CheckFindingsOfATarget) {
  CheckInput in{"", vessel_, "berth", berths_[0], std::nullopt, SearchNight(1), SearchNight(5)};
  CheckResult r = svc_->Check(ctx_, owner_, marina_.ID(), in);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.conflicts.empty());

  // One allocation holding nights 2 and 5 of the range (its nights between released).
  store::Allocation a = Allocate("berth", berths_[0], SearchNight(2), SearchNight(5));
  // With nights 3 and 4 gone the allocation holds two separate nights. It is still reported once,
  // from its first held night to its last.
  db().Exec(ctx_, "DELETE FROM berth_occupancies WHERE night IN (?, ?)",
            {SearchNight(3), SearchNight(4)});
  r = svc_->Check(ctx_, owner_, marina_.ID(), in);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.conflicts.size(), 1u);
  EXPECT_EQ(r.conflicts[0].allocation_id, a.id);
  EXPECT_EQ(r.conflicts[0].vessel_id, vessel_);
  EXPECT_EQ(r.conflicts[0].from, SearchNight(2));
  EXPECT_EQ(r.conflicts[0].to, SearchNight(5));
  EXPECT_TRUE(r.conflicts[0].cells.empty());

  // A move never conflicts with itself and ignores closures.
  in.allocation_id = a.id;
  // A move needs no vessel_id, since the allocation names its vessel.
  in.vessel_id.clear();
  EXPECT_TRUE(svc_->Check(ctx_, owner_, marina_.ID(), in).conflicts.empty());

  // A closure on the first night of a new placement.
  store::Closure cl;
  cl.id = store::NewID();
  cl.scope_type = "marina";
  // The whole marina is closed for night 1 only. The check starting on night 1 finds the closure;
  // starting on night 0 it does not, as only the first night counts.
  cl.from_date = SearchNight(1);
  cl.to_date = SearchNight(1);
  cl.reason = "regatta";
  cl.created_at = cl.updated_at = now_;
  store::InsertClosure(ctx_, db(), marina_, cl);
  CheckInput fresh{"", vessel_, "berth", berths_[1], std::nullopt, SearchNight(1),
                   SearchNight(2)};
  r = svc_->Check(ctx_, owner_, marina_.ID(), fresh);
  EXPECT_EQ(r.closure_id, cl.id);
  EXPECT_FALSE(r.ok);
  fresh.from = SearchNight(0);
  EXPECT_TRUE(svc_->Check(ctx_, owner_, marina_.ID(), fresh).closure_id.empty());

  // Areas: cells of the footprint, and an unsnapped placement.
  Allocate("dynamic_area", area_, SearchNight(3), SearchNight(3));
  // The booking at 0 is 1000 long and takes cells 0 to 9 of 100 cm. At 500 the footprint starts at
  // cell 5, so cells 5 to 9 are shared and only those are listed.
  CheckInput on_area{"", vessel_, "dynamic_area", area_, geo::Placement{500, 0, 0},
                     SearchNight(3), SearchNight(3)};
  r = svc_->Check(ctx_, owner_, marina_.ID(), on_area);
  ASSERT_EQ(r.conflicts.size(), 1u);
  EXPECT_EQ(r.conflicts[0].cells, (std::vector<int64_t>{5, 6, 7, 8, 9}));
  // 505 is not on a 100 cm cell edge. The fit is still reported as good, so a good fit alone does
  // not make the result ok.
  on_area.placement = geo::Placement{505, 0, 0};
  r = svc_->Check(ctx_, owner_, marina_.ID(), on_area);
  EXPECT_EQ(r.placement_error, "unsnapped");
  EXPECT_TRUE(r.fit.ok);
  EXPECT_FALSE(r.ok);

  // Refusals: a block, no vessel, a reversed or too long range.
  store::Allocation block = Allocate("berth", berths_[2], SearchNight(9), SearchNight(9), "block");
  // A block has no vessel to fit, and its move is refused as a whole rather than reported as a
  // finding.
  CheckInput move_block{block.id, "", "berth", berths_[1], std::nullopt, SearchNight(9),
                        SearchNight(9)};
  EXPECT_EQ(FieldsOf([&] { svc_->Check(ctx_, owner_, marina_.ID(), move_block); }),
            (std::vector<auth::FieldError>{
                {"error", "occupancy: placement invalid: placement_not_allowed"}}));
  CheckInput none{"", "", "berth", berths_[1], std::nullopt, SearchNight(9), SearchNight(9)};
  EXPECT_EQ(FieldsOf([&] { svc_->Check(ctx_, owner_, marina_.ID(), none); }),
            (std::vector<auth::FieldError>{{"vessel_id", "required"}}));
  // No vessel is given here either, yet only the range is reported, so the dates are checked
  // first.
  none.to = SearchNight(8);
  EXPECT_EQ(FieldsOf([&] { svc_->Check(ctx_, owner_, marina_.ID(), none); }),
            (std::vector<auth::FieldError>{{"to_night", "before_from"}}));
  // Nights 9 to 409 are 401 with both ends counted, one more than the search accepts.
  none.to = SearchNight(9 + 400);
  EXPECT_EQ(FieldsOf([&] { svc_->Check(ctx_, owner_, marina_.ID(), none); }),
            (std::vector<auth::FieldError>{{"to_night", "too_long"}}));
}

TEST_P(SearchTest, CompactionProposals) {
  NewAllocation n;
  n.kind = "transit";
  n.vessel_id = vessel_;
  n.spec = {"dynamic_area", area_, geo::Placement{1000, 0, 0}, SearchNight(1), SearchNight(3), {}};
  store::Allocation a = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->AllocateTx(c, tx, marina_, clock_.Now(), n);
  });
  Compaction got =
      svc_->ProposeCompaction(ctx_, owner_, marina_.ID(), area_, SearchNight(1), SearchNight(3));
  // Moved to 0, the vessel leaves 1000 to 3000 free at the end where it was 2000 to 3000, a gain
  // of 1000.
  EXPECT_EQ(got.placements, (std::vector<engine::Proposal>{{a.id, 0}}));
  EXPECT_EQ(got.freed_cm, 1000);  // the vessel took 1000..2000 of 3000
  ASSERT_EQ(got.base.size(), 1u);
  EXPECT_EQ(got.base[0].version, a.version);
  // A stay shorter than the range is fixed.
  got = svc_->ProposeCompaction(ctx_, owner_, marina_.ID(), area_, SearchNight(0), SearchNight(3));
  EXPECT_TRUE(got.placements.empty());
  EXPECT_EQ(got.freed_cm, 0);
  EXPECT_EQ(FieldsOf([&] {
              svc_->ProposeCompaction(ctx_, owner_, marina_.ID(), area_, SearchNight(3),
                                      SearchNight(1));
            }),
            (std::vector<auth::FieldError>{{"to", "before_from"}}));
  EXPECT_EQ(FieldsOf([&] {
              svc_->ProposeCompaction(ctx_, Of(auth::Role::kViewer), marina_.ID(), area_,
                                      SearchNight(1), SearchNight(3));
            }),
            (std::vector<auth::FieldError>{{"error", "auth: forbidden"}}));
}

}  // namespace
}  // namespace vorlo::occupancy
