// Online quotas through the occupancy service: the capacity rule, claims and releases in the
// caller's transaction, concurrent claims of the last units, and the online search leaving out
// the places of full groups, on both engines.
#include "domain/occupancy/quota.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"
#include "store/fixture_test.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Days from 15 June 2025, the fixture's today.
Date QuotaNight(int d) { return Date::FromCivil(2025, 6, 15).AddDays(d); }

TEST(QuotaCapacity, Table) {
  struct Case {
    const char* kind;
    int64_t value;
    int64_t berths;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"count", 3, 0, 3},
      {"count", 0, 9, 0},
      {"count", -4, 9, 0},
      {"count", 1000000, 0, 1000000},
      {"count", 1000001, 0, 1000000},
      {"count", INT64_MAX, 0, 1000000},
      {"percent", 30, 7, 2},  // 2.1 rounded down
      {"percent", 30, 3, 0},  // 0.9
      {"percent", 50, 4, 2},
      {"percent", 100, 7, 7},
      {"percent", 250, 7, 7},  // at most 100 %
      {"percent", -10, 7, 0},
      {"percent", 30, -7, 0},
      {"percent", INT64_MAX, INT64_MAX, INT64_MAX / 100},
      {"none", 5, 5, std::nullopt},
      {"", 5, 5, std::nullopt},
      {"share", 5, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuotaCapacity({"g", c.kind, c.value, c.berths}), c.want)
        << c.kind << " " << c.value << " of " << c.berths;
  }
}

std::vector<auth::FieldError> QuotaFieldsOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    if (auto* v = errors::As<auth::ValidationError>(e)) return v->fields;
    return {{"error", e.what()}};
  }
  return {};
}

// Seven berths B1..B7 (B1..B3 sellable online) and the linear area L1 on one map; a vessel of
// 1000 × 350 that fits every berth.
class QuotaTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    testing::LedgerHarbour h =
        testing::AddLedgerHarbour(ctx_, db(), marina_, now_, [&](store::MapElements& m) {
          for (store::Berth& b : m.berths) b.online_sellable = true;
          for (int i = 3; i < 7; ++i) {
            store::Berth b = m.berths.front();
            b.id = store::NewID();
            b.code = "B" + std::to_string(i + 1);
            b.anchor_x_cm = 500 * i;
            b.online_sellable = false;
            m.berths.push_back(b);
          }
        });
    map_id_ = h.map_id;
    area_ = h.area;
    db().Exec(ctx_, "UPDATE dynamic_areas SET online_sellable = ? WHERE id = ?", {true, area_});
    for (const char* code : {"B1", "B2", "B3", "B4", "B5", "B6", "B7"}) {
      berths_.push_back(db().QueryRow(ctx_, "SELECT id FROM berths WHERE code = ?", {code})
                            ->Text(0));
    }
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }

  // A berth group with an online quota, holding the resources (berths unless said otherwise).
  std::string Group(std::string_view code, std::string_view kind, int64_t value,
                    const std::vector<std::string>& berths,
                    const std::vector<std::string>& areas = {}) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO berth_groups (id, marina_id, code, name, online_quota_kind, "
              "online_quota_value, created_at, updated_at) VALUES (?, ?, ?, '\"G\"', ?, ?, ?, ?)",
              {id, marina_.ID(), code, kind, value, now_, now_});
    auto add = [&](std::string_view type, const std::string& resource) {
      db().Exec(ctx_,
                "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, "
                "resource_type, resource_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {store::NewID(), marina_.ID(), id, map_id_, type, resource, now_});
    };
    for (const std::string& b : berths) add("berth", b);
    for (const std::string& a : areas) add("dynamic_area", a);
    return id;
  }

  // An online transit contract, for the claims to name.
  std::string Contract() {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, number, year, status, vessel_id, "
              "starts_on, ends_on, channel, created_at, updated_at) VALUES "
              "(?, ?, 'transit', ?, 2025, 'held', ?, ?, ?, 'online', ?, ?)",
              {id, marina_.ID(), ++contracts_, vessel_, QuotaNight(0), QuotaNight(30), now_,
               now_});
    return id;
  }

  void Claim(const std::string& contract, const std::string& berth, int first, int last,
             std::string_view channel = "online") {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      svc_->ClaimQuotaTx(c, tx, marina_, contract, "berth", berth, QuotaNight(first),
                         QuotaNight(last), channel);
    });
  }

  // The error text of a claim, empty when it succeeded.
  std::string ClaimError(const std::string& contract, const std::string& berth, int first,
                         int last) {
    try {
      Claim(contract, berth, first, last);
    } catch (const Error& e) {
      return errors::Is(e, kErrOnlineQuotaExhausted) ? "exhausted" : e.what();
    }
    return {};
  }

  // group → night offset → used/cap, of every usage row of the marina.
  std::map<std::string, std::map<int, std::pair<int64_t, int64_t>>> Usage() {
    std::map<std::string, std::map<int, std::pair<int64_t, int64_t>>> out;
    const std::vector<store::Value> args = {marina_.ID()};
    db().QueryEach(ctx_,
                   "SELECT group_id, night, used, cap FROM online_quota_usage "
                   "WHERE marina_id = ?",
                   args, [&](const store::Row& r) {
                     out[r.Text(0)][static_cast<int>(QuotaNight(0).DaysUntil(r.DateAt(1)))] = {
                         r.Int(2), r.Int(3)};
                   });
    return out;
  }

  // The contract's claimed nights, as sorted "group-offset" with groups named by `names`.
  std::vector<std::string> Claims(const std::string& contract,
                                  const std::map<std::string, std::string>& names) {
    std::vector<std::string> out;
    for (const store::OnlineQuotaClaim& c : store::QuotaClaimsOf(ctx_, db(), marina_, contract)) {
      out.push_back(names.at(c.group_id) + "-" +
                    std::to_string(QuotaNight(0).DaysUntil(c.night)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Usage rows whose use leaves 0..cap or differs from their claims, in one statement.
  int64_t Violations() {
    return db()
        .QueryRow(ctx_,
                  "SELECT COUNT(*) FROM online_quota_usage AS u WHERE u.marina_id = ? AND "
                  "(u.used < 0 OR u.used > u.cap OR u.used <> (SELECT COUNT(*) FROM "
                  "online_quota_claims AS k WHERE k.group_id = u.group_id AND k.night = u.night))",
                  {marina_.ID()})
        ->Int(0);
  }

  SearchInput Stay(int arrival, int departure, std::string channel) const {
    SearchInput in;
    in.purpose = "transit";
    in.vessel_id = vessel_;
    in.arrival = QuotaNight(arrival);
    in.departure = QuotaNight(departure);
    in.channel = std::move(channel);
    return in;
  }

  static std::set<std::string> Codes(const SearchResult& r) {
    std::set<std::string> out;
    for (const Solution& s : r.solutions) {
      for (const SolutionSegment& seg : s.segments) out.insert(seg.code);
    }
    return out;
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  std::string map_id_, area_, vessel_;
  std::vector<std::string> berths_;
  int contracts_ = 0;
};
VORLO_DB_SUITE(QuotaTest);

TEST_P(QuotaTest, ClaimsAgainstTheCapacityOfEachGroup) {
  // P7: 30 % of seven berths is 2; P3: 30 % of three is 0; C: a fixed 3 of B1 and B2.
  std::string p7 = Group("P7", "percent", 30, berths_);
  std::string p3 = Group("P3", "percent", 30, {berths_[4], berths_[5], berths_[6]});
  std::string c = Group("C", "count", 3, {berths_[0], berths_[1]});
  std::map<std::string, std::string> names = {{p7, "P7"}, {p3, "P3"}, {c, "C"}};

  std::string k1 = Contract(), k2 = Contract(), k3 = Contract();
  // B1 lies in P7 and C: every night in both.
  EXPECT_EQ(ClaimError(k1, berths_[0], 1, 2), "");
  EXPECT_EQ(Claims(k1, names), (std::vector<std::string>{"C-1", "C-2", "P7-1", "P7-2"}));
  EXPECT_EQ(ClaimError(k2, berths_[1], 2, 3), "");
  // P7 is full on the 2nd: the third stay is refused and leaves nothing behind.
  EXPECT_EQ(ClaimError(k3, berths_[2], 1, 3), "exhausted");
  EXPECT_TRUE(Claims(k3, names).empty());
  EXPECT_EQ(ClaimError(k3, berths_[2], 3, 4), "");
  EXPECT_EQ(Usage()[p7], (std::map<int, std::pair<int64_t, int64_t>>{
                             {1, {1, 2}}, {2, {2, 2}}, {3, {2, 2}}, {4, {1, 2}}}));
  EXPECT_EQ(Usage()[c], (std::map<int, std::pair<int64_t, int64_t>>{
                            {1, {1, 3}}, {2, {2, 3}}, {3, {1, 3}}}));
  // B5 lies in P7 and P3, whose capacity of 0 refuses every claim.
  std::string k4 = Contract();
  EXPECT_EQ(ClaimError(k4, berths_[4], 6, 6), "exhausted");
  EXPECT_TRUE(Claims(k4, names).empty());

  // Nothing is claimed at the desk, for reversed nights or for a resource in no group; a
  // malformed resource id finds no group either.
  std::map<std::string, std::map<int, std::pair<int64_t, int64_t>>> before = Usage();
  Claim(k4, berths_[4], 6, 6, "desk");
  Claim(k4, berths_[4], 6, 6, "api");
  Claim(k4, berths_[4], 7, 6, "external");
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    svc_->ClaimQuotaTx(cx, tx, marina_, k4, "dynamic_area", area_, QuotaNight(1), QuotaNight(9),
                       "online");
    svc_->ClaimQuotaTx(cx, tx, marina_, k4, "berth", "not-an-id", QuotaNight(1), QuotaNight(9),
                       "online");
  });
  EXPECT_TRUE(Claims(k4, names).empty());
  EXPECT_EQ(Usage(), before);
  // A malformed contract id is refused before any statement.
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    store::CountingRunner counter(tx);
    EXPECT_EQ(QuotaFieldsOf([&] {
                svc_->ClaimQuotaTx(cx, counter, marina_, "k-1", "berth", berths_[0],
                                   QuotaNight(8), QuotaNight(8), "external");
              }),
              (std::vector<auth::FieldError>{{"error", "store: not found"}}));
    EXPECT_EQ(counter.statements, 0);
  });
  EXPECT_EQ(Violations(), 0);
}

TEST_P(QuotaTest, ReleasesFromANightAndBeforeIt) {
  std::string g = Group("G", "count", 5, {berths_[0]});
  std::string h = Group("H", "count", 5, {berths_[0]});
  std::map<std::string, std::string> names = {{g, "G"}, {h, "H"}};
  auto run = [&](const std::function<void(const Context&, store::Tx&)>& fn) {
    db().RunInTx(ctx_, fn);
  };
  std::string before = Contract(), from = Contract(), all = Contract();
  for (const std::string& k : {before, from, all}) Claim(k, berths_[0], 1, 6);

  run([&](const Context& c, store::Tx& tx) {
    svc_->ReleaseQuotaNightsTx(c, tx, marina_, before, QuotaNight(5));
    svc_->ReleaseQuotaTx(c, tx, marina_, from, QuotaNight(5));
    svc_->ReleaseQuotaTx(c, tx, marina_, all);
  });
  EXPECT_EQ(Claims(before, names), (std::vector<std::string>{"G-5", "G-6", "H-5", "H-6"}));
  EXPECT_EQ(Claims(from, names),
            (std::vector<std::string>{"G-1", "G-2", "G-3", "G-4", "H-1", "H-2", "H-3", "H-4"}));
  EXPECT_TRUE(Claims(all, names).empty());
  std::map<int, std::pair<int64_t, int64_t>> want;
  for (int d = 1; d <= 6; ++d) want[d] = {1, 5};
  EXPECT_EQ(Usage()[g], want);
  EXPECT_EQ(Usage()[h], want);

  // Giving back twice lowers the use once: twice in one transaction, and again in another.
  run([&](const Context& c, store::Tx& tx) {
    svc_->ReleaseQuotaTx(c, tx, marina_, from);
    svc_->ReleaseQuotaTx(c, tx, marina_, from);
  });
  run([&](const Context& c, store::Tx& tx) {
    svc_->ReleaseQuotaTx(c, tx, marina_, from);
    svc_->ReleaseQuotaNightsTx(c, tx, marina_, from, QuotaNight(30));
    svc_->ReleaseQuotaNightsTx(c, tx, marina_, before, QuotaNight(5));
    svc_->ReleaseQuotaTx(c, tx, marina_, "not-an-id");
  });
  for (int d = 1; d <= 4; ++d) want[d] = {0, 5};
  EXPECT_EQ(Usage()[g], want);
  EXPECT_EQ(Violations(), 0);
}

TEST_P(QuotaTest, StoredCapsRepeatedClaimsAndRollback) {
  std::string g = Group("G", "count", 2, {berths_[0], berths_[1]});
  std::string a = Contract(), b = Contract(), c = Contract(), d = Contract();
  Claim(a, berths_[0], 1, 1);
  Claim(b, berths_[1], 1, 1);
  // The quota raised behind the ledger's back: night 1 keeps its cap of 2, night 2 is born
  // with 5.
  db().Exec(ctx_, "UPDATE berth_groups SET online_quota_value = 5 WHERE id = ?", {g});
  EXPECT_EQ(ClaimError(c, berths_[0], 1, 1), "exhausted");
  EXPECT_EQ(ClaimError(c, berths_[0], 2, 2), "");
  EXPECT_EQ(Usage()[g], (std::map<int, std::pair<int64_t, int64_t>>{{1, {2, 2}}, {2, {1, 5}}}));

  // The same contract and night again: the store's unique violation, and after the rollback
  // the use is what it was.
  try {
    Claim(c, berths_[1], 2, 3);
    ADD_FAILURE() << "a repeated claim succeeded";
  } catch (const Error& e) {
    EXPECT_TRUE(store::IsUniqueViolation(e)) << e.what();
  }
  EXPECT_EQ(Usage()[g], (std::map<int, std::pair<int64_t, int64_t>>{{1, {2, 2}}, {2, {1, 5}}}));

  // A three-night stay meeting a full second night: refused, and rolled back whole.
  db().Exec(ctx_, "UPDATE berth_groups SET online_quota_value = 1 WHERE id = ?", {g});
  std::string full = Contract();
  Claim(full, berths_[0], 5, 5);
  EXPECT_EQ(ClaimError(d, berths_[1], 4, 6), "exhausted");
  EXPECT_TRUE(store::QuotaClaimsOf(ctx_, db(), marina_, d).empty());
  EXPECT_EQ(Usage()[g], (std::map<int, std::pair<int64_t, int64_t>>{
                            {1, {2, 2}}, {2, {1, 5}}, {5, {1, 1}}}));
  EXPECT_EQ(Violations(), 0);
}

TEST_P(QuotaTest, SixteenStaysForTheLastThreeUnits) {
  std::string g = Group("G", "count", 5, {berths_[0]});
  Claim(Contract(), berths_[0], 1, 2);
  Claim(Contract(), berths_[0], 2, 2);
  std::vector<std::string> ks;
  for (int i = 0; i < 16; ++i) ks.push_back(Contract());
  std::atomic<int> won{0}, exhausted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      Context cx;
      try {
        db().RunInTx(cx, [&](const Context& c, store::Tx& tx) {
          svc_->ClaimQuotaTx(c, tx, marina_, ks[i], "berth", berths_[0], QuotaNight(1),
                             QuotaNight(2), "external");
        });
        ++won;
      } catch (const Error& e) {
        if (errors::Is(e, kErrOnlineQuotaExhausted)) ++exhausted;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(won.load(), 3);
  EXPECT_EQ(exhausted.load(), 13);
  EXPECT_EQ(Usage()[g], (std::map<int, std::pair<int64_t, int64_t>>{{1, {4, 5}}, {2, {5, 5}}}));
  EXPECT_EQ(Violations(), 0);
}

TEST_P(QuotaTest, RandomClaimsAndReleasesKeepUseEqualToClaims) {
  Group("G", "count", 3, {berths_[0], berths_[1]});
  Group("P", "percent", 50, {berths_[1], berths_[2], berths_[3], berths_[4]});  // 2
  constexpr int kThreads = 8;
  constexpr int kSteps = 20;
  std::vector<std::vector<std::string>> ks(kThreads);
  for (auto& list : ks) list = {Contract(), Contract()};
  std::atomic<int> broken{0}, committed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(7919u * static_cast<unsigned>(t + 1));
      auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
      for (int step = 0; step < kSteps; ++step) {
        const std::string& k = ks[t][static_cast<size_t>(pick(2))];
        const std::string& berth = berths_[static_cast<size_t>(pick(3))];
        int first = 1 + pick(5), op = pick(4);
        Context cx;
        try {
          db().RunInTx(cx, [&](const Context& c, store::Tx& tx) {
            switch (op) {
              case 0:  // a new or changed stay: the old nights go back first
              case 1:
                svc_->ReleaseQuotaTx(c, tx, marina_, k);
                svc_->ClaimQuotaTx(c, tx, marina_, k, "berth", berth, QuotaNight(first),
                                   QuotaNight(first + pick(3)), "online");
                break;
              case 2:
                svc_->ReleaseQuotaTx(c, tx, marina_, k, QuotaNight(first));
                break;
              default:
                svc_->ReleaseQuotaNightsTx(c, tx, marina_, k, QuotaNight(first));
            }
          });
          ++committed;
        } catch (const Error& e) {
          // A stay changed in one transaction gives back its nights before it takes the new
          // ones, so two such changes can deadlock; the store retries them, and one that still
          // loses after its retries changes nothing, like a refused claim.
          if (!errors::Is(e, kErrOnlineQuotaExhausted) && !store::IsSerializationFailure(e)) {
            ADD_FAILURE() << e.what();
          }
        }
        if (Violations() != 0) ++broken;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(broken.load(), 0);
  EXPECT_GT(committed.load(), kThreads * kSteps / 2);
  EXPECT_EQ(Violations(), 0);
}

TEST_P(QuotaTest, OnlineSearchLeavesOutFullGroups) {
  // B1 and B2 form a group of one unit, taken on night 2 by a stay that has no allocation:
  // neither berth has a stay of its own. L1 is in a group that is not full.
  Group("G", "count", 1, {berths_[0], berths_[1]});
  Group("A", "count", 1, {}, {area_});
  Claim(Contract(), berths_[0], 2, 2);
  const std::set<std::string> all = {"B1", "B2", "B3", "L1"};
  for (const char* channel : {"online", "external"}) {
    EXPECT_EQ(Codes(svc_->SearchScoped(ctx_, marina_, Stay(1, 4, channel))),
              (std::set<std::string>{"B3", "L1"}))
        << channel;
    EXPECT_EQ(Codes(svc_->SearchScoped(ctx_, marina_, Stay(3, 5, channel))), all) << channel;
  }
  // The desk sees every fitting berth, the unsellable ones too.
  auth::Principal owner{.kind = "user", .user_id = "", .grants = {{org_id_, marina_.ID(),
                                                                   auth::Role::kOwner}}};
  std::set<std::string> desk = Codes(svc_->Search(ctx_, owner, marina_.ID(), Stay(1, 4, "desk")));
  EXPECT_TRUE(std::includes(desk.begin(), desk.end(), all.begin(), all.end()));
  EXPECT_TRUE(desk.count("B7"));

  // A capacity of 0 is full without any usage row.
  db().Exec(ctx_, "UPDATE berth_groups SET online_quota_value = 0 WHERE code = 'A'");
  EXPECT_EQ(Codes(svc_->SearchScoped(ctx_, marina_, Stay(3, 5, "online"))),
            (std::set<std::string>{"B1", "B2", "B3"}));
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    store::CountingRunner counter(tx);
    std::set<std::string> full = FullQuotaGroups(c, counter, marina_, QuotaNight(1),
                                                 QuotaNight(400));
    EXPECT_EQ(full.size(), 2u);
    EXPECT_EQ(counter.statements, 2);
  });
}

TEST_P(QuotaTest, ScopedSearchValidation) {
  EXPECT_EQ(QuotaFieldsOf([&] { svc_->SearchScoped(ctx_, marina_, Stay(1, 3, "desk")); }),
            (std::vector<auth::FieldError>{
                {"error", "occupancy: SearchScoped needs channel online or external"}}));
  EXPECT_EQ(QuotaFieldsOf([&] { svc_->SearchScoped(ctx_, marina_, Stay(1, 3, "")); }).size(),
            1u);
  SearchInput bad = Stay(3, 2, "online");
  bad.purpose = "contract";
  bad.vessel_id.clear();
  EXPECT_EQ(QuotaFieldsOf([&] { svc_->SearchScoped(ctx_, marina_, bad); }),
            (std::vector<auth::FieldError>{{"purpose", "invalid"},
                                           {"departure", "before_arrival"},
                                           {"vessel_id", "required"}}));
  struct Case {
    int arrival, departure;
    std::vector<auth::FieldError> want;
  };
  const Case cases[] = {
      {1, 1, {{"departure", "before_arrival"}}},
      {1, 402, {{"departure", "too_long"}}},  // 401 nights
      {1, 401, {}},                           // 400 nights
  };
  for (const Case& c : cases) {
    SearchInput in = Stay(c.arrival, c.departure, "external");
    in.purpose.clear();  // becomes "transit"
    EXPECT_EQ(QuotaFieldsOf([&] { svc_->SearchScoped(ctx_, marina_, in); }), c.want)
        << c.departure - c.arrival;
  }
  // Measurements stand in for a vessel; land and away holders are never offered online.
  SearchInput in = Stay(1, 3, "online");
  in.vessel_id.clear();
  in.vessel = geo::fit::Vessel{.loa = 1000, .beam = 350};
  in.resource_types = {"land_resource"};
  in.consider_out = true;
  in.max_segments = 2;
  SearchResult r = svc_->SearchScoped(ctx_, marina_, in);
  EXPECT_EQ(Codes(r), (std::set<std::string>{"B1", "B2", "B3", "L1"}));
  for (const Solution& s : r.solutions) {
    EXPECT_EQ(s.segments.size(), 1u);
    EXPECT_FALSE(s.requires_release);
  }
}

}  // namespace
}  // namespace vorlo::occupancy
