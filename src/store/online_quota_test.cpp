// The online quota store: quota groups and their active member berths, the claim of a night as
// a conditional increment, releases, and the invariant used = claims <= cap under concurrent
// claims, releases and re-caps, on both engines.
#include "store/online_quota.h"

#include <atomic>
#include <mutex>
#include <random>

#include "store/db/errors.h"
#include "store/online_fixture_test.h"
#include "store/online_settings.h"

namespace vorlo::store {
namespace {

// Gives each case a map, one active berth and a group with the fixture's default quota of kind
// "count" and value 3. The claim cases pass their cap explicitly, so the cap on a counter comes
// from the call and not from the group's value.
class OnlineQuotaTest : public OnlineStoreTest {
 protected:
  void SetUp() override {
    OnlineStoreTest::SetUp();
    map_ = AddContractMap(marina_);
    berth_ = AddContractBerth(marina_, map_, "Q1");
    group_ = AddQuotaGroup(map_, {berth_}, "QG");
  }

  // A missing counter comes back as a default record with cap 0 and used 0. Only the empty ids
  // tell it from a stored row of a full night with cap 0, which is why some cases compare the
  // whole record.
  OnlineQuotaUsage UsageOf(const std::string& group, calendar::Date night) {
    auto rows = QuotaUsage(ctx_, db(), marina_, {group}, night, night);
    return rows.empty() ? OnlineQuotaUsage{} : rows.front();
  }

  int64_t ClaimRows(const std::string& group, calendar::Date night) {
    return db()
        .QueryRow(ctx_, "SELECT COUNT(*) FROM online_quota_claims WHERE group_id = ? AND night = ?",
                  {group, night})
        ->Int(0);
  }

  // Usage rows of the marina whose use differs from their claims or leaves 0..cap, counted by
  // one statement so that it sees one snapshot (inside a transaction: with its own changes).
  int64_t Violations(Runner& runner) {
    // Takes a Runner so that it can run on the database or inside an open transaction. It starts
    // from the usage rows, so a claim without any counter would not be found here.
    return runner
        .QueryRow(ctx_,
                  "SELECT COUNT(*) FROM online_quota_usage AS u WHERE u.marina_id = ? AND "
                  "(u.used < 0 OR u.used > u.cap OR u.used <> (SELECT COUNT(*) FROM "
                  "online_quota_claims AS k WHERE k.group_id = u.group_id AND k.night = u.night))",
                  {marina_.ID()})
        ->Int(0);
  }

  void ExpectInvariant(std::string_view what) { EXPECT_EQ(Violations(db()), 0) << what; }

  std::string map_, berth_, group_;
};

TEST_P(OnlineQuotaTest, GroupsWithQuotaAndTheirActiveMemberBerths) {
  // An inactive berth, to be the only member of the percent group: that group must still be
  // listed, with a berth count of 0.
  std::string inactive = AddContractBerth(marina_, map_, "Q2", false);
  std::string active2 = AddContractBerth(marina_, map_, "Q3");
  std::string percent = AddQuotaGroup(map_, {inactive}, "PG", "percent", 50);
  std::string none = AddQuotaGroup(map_, {berth_}, "NG", "none", 0);
  // This member must leave the count alone, while the active berth added next raises it from 1 to
  // 2.
  AddMember(group_, map_, "dynamic_area", NewID());
  AddMember(group_, map_, "berth", active2);

  std::vector<QuotaGroup> all = QuotaGroups(ctx_, db(), marina_);
  std::vector<QuotaGroup> want = {{group_, "count", 3, 2}, {percent, "percent", 50, 0}};
  // The ids are generated, so the expected list is sorted the way the query orders its result
  // instead of relying on creation order.
  std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.id < b.id; });
  EXPECT_EQ(all, want);
  // The berth is also in the group of kind "none", which must not appear.
  EXPECT_EQ(QuotaGroupsOfResource(ctx_, db(), marina_, "berth", berth_),
            (std::vector<QuotaGroup>{{group_, "count", 3, 2}}));
  EXPECT_TRUE(QuotaGroupsOfResource(ctx_, db(), marina_, "berth", NewID()).empty());
  // A real berth id under another resource type finds nothing, because type and id must match in
  // the same member row.
  EXPECT_TRUE(QuotaGroupsOfResource(ctx_, db(), marina_, "dynamic_area", berth_).empty());
  EXPECT_TRUE(QuotaGroups(ctx_, db(), other_).empty());
  (void)none;
}

// Walks one night from its first claim to a repeated one and a second night that is full from the
// start. Contracts a and b bring the first night to used 2 of cap 3, so one place is free when the
// repeated claim is tried.
TEST_P(OnlineQuotaTest, ClaimIsAConditionalIncrement) {
  Contract a = AddTransit();
  Contract b = AddTransit();
  calendar::Date n1 = ContractDay(6, 10);
  Time later = now_ + std::chrono::minutes(1);

  // The first claim creates the counter with its cap.
  EXPECT_TRUE(ClaimQuotaNight(ctx_, db(), marina_, a.id, group_, n1, 3, now_));
  EXPECT_EQ(UsageOf(group_, n1), (OnlineQuotaUsage{marina_.ID(), group_, n1, 3, 1, now_}));
  // Later claims keep the cap that was born with the row.
  EXPECT_TRUE(ClaimQuotaNight(ctx_, db(), marina_, b.id, group_, n1, 1, later));
  EXPECT_EQ(UsageOf(group_, n1).cap, 3);
  EXPECT_EQ(UsageOf(group_, n1).used, 2);

  // A negative cap on a new night is stored as 0: the night is full at once.
  calendar::Date n2 = ContractDay(6, 11);
  EXPECT_FALSE(ClaimQuotaNight(ctx_, db(), marina_, a.id, group_, n2, -5, now_));
  EXPECT_EQ(UsageOf(group_, n2), (OnlineQuotaUsage{marina_.ID(), group_, n2, 0, 0, now_}));
  // A full night refuses even with a larger cap and changes nothing.
  EXPECT_FALSE(ClaimQuotaNight(ctx_, db(), marina_, a.id, group_, n2, 10, later));
  EXPECT_EQ(UsageOf(group_, n2), (OnlineQuotaUsage{marina_.ID(), group_, n2, 0, 0, now_}));
  EXPECT_EQ(ClaimRows(group_, n2), 0);

  // The same contract, group and night twice: the unique violation, rolled back whole.
  EXPECT_ANY_THROW(db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // A place is free, so the increment takes used from 2 to 3 before the claim insert fails.
    // Reading 2 afterwards shows that the rollback undid the increment as well.
    ClaimQuotaNight(c, tx, marina_, a.id, group_, n1, 3, later);
  }));
  EXPECT_EQ(UsageOf(group_, n1).used, 2);
  // The check refuses a use above the cap written by any other means.
  EXPECT_ANY_THROW(db().Exec(ctx_, "UPDATE online_quota_usage SET used = 4 WHERE group_id = ?",
                             {group_}));

  std::vector<OnlineQuotaClaim> claims = QuotaClaimsOf(ctx_, db(), marina_, a.id);
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0], (OnlineQuotaClaim{marina_.ID(), a.id, group_, n1, now_}));
  // The contract's only claim is on June 10, so a lower bound of June 11 leaves nothing.
  EXPECT_TRUE(QuotaClaimsOf(ctx_, db(), marina_, a.id, ContractDay(6, 11)).empty());
  ExpectInvariant("after claims");
}

// Two groups over three nights give six claims. Two are released first, then the four left are
// passed together with those two, and the second call must report 4.
TEST_P(OnlineQuotaTest, ReleaseCountsOnlyClaimsStillThere) {
  Contract a = AddTransit();
  std::string g2 = AddQuotaGroup(map_, {berth_}, "QH");
  for (int d = 10; d < 13; ++d) {
    ASSERT_TRUE(ClaimQuotaNight(ctx_, db(), marina_, a.id, group_, ContractDay(6, d), 3, now_));
    ASSERT_TRUE(ClaimQuotaNight(ctx_, db(), marina_, a.id, g2, ContractDay(6, d), 3, now_));
  }
  EXPECT_EQ(QuotaClaimsOf(ctx_, db(), marina_, a.id, ContractDay(6, 12)).size(), 2u);
  std::vector<OnlineQuotaClaim> first = QuotaClaimsOf(ctx_, db(), marina_, a.id, ContractDay(6, 12));
  EXPECT_EQ(ReleaseQuotaClaims(ctx_, db(), marina_, first, now_), 2);
  // The released ones again, with the rest: only the rest count.
  std::vector<OnlineQuotaClaim> all = QuotaClaimsOf(ctx_, db(), marina_, a.id);
  // Appending the stale claims and reversing the list gives the release unsorted input, so the
  // check for sorted order below proves that it sorts the caller's vector in place.
  all.insert(all.end(), first.begin(), first.end());
  std::reverse(all.begin(), all.end());
  // A usage row already at 0 (written by other means) is left at 0 and the claim still counts.
  db().Exec(ctx_, "UPDATE online_quota_usage SET used = 0 WHERE group_id = ? AND night = ?",
            {g2, ContractDay(6, 10)});
  EXPECT_EQ(ReleaseQuotaClaims(ctx_, db(), marina_, all, now_), 4);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& x, const auto& y) {
    return x.group_id != y.group_id ? x.group_id < y.group_id : x.night < y.night;
  }));
  EXPECT_TRUE(QuotaClaimsOf(ctx_, db(), marina_, a.id).empty());
  // The counter was forced to 0 while its claim still existed. Releasing that claim brings both to
  // 0, so the invariant holds again.
  EXPECT_EQ(UsageOf(g2, ContractDay(6, 10)).used, 0);
  ExpectInvariant("after releases");
  EXPECT_TRUE(QuotaUsage(ctx_, db(), marina_, {}, ContractDay(1, 1), ContractDay(12, 31)).empty());
}

// Three claims fill the night before the cap is lowered to 1. The cap must stay at 3, as anything
// lower would fall below the use.
TEST_P(OnlineQuotaTest, LoweredCapKeepsTheUseAndAFreedPlaceIsClaimedAgain) {
  calendar::Date n = ContractDay(6, 10);
  std::vector<Contract> cs;
  for (int i = 0; i < 3; ++i) {
    cs.push_back(AddTransit());
    ASSERT_TRUE(ClaimQuotaNight(ctx_, db(), marina_, cs.back().id, group_, n, 3, now_));
  }
  RecapOnlineQuotaUsage(ctx_, db(), marina_, group_, n, 1, now_);
  EXPECT_EQ(UsageOf(group_, n).cap, 3);
  std::vector<OnlineQuotaClaim> one = QuotaClaimsOf(ctx_, db(), marina_, cs[0].id);
  EXPECT_EQ(ReleaseQuotaClaims(ctx_, db(), marina_, one, now_), 1);
  EXPECT_EQ(UsageOf(group_, n).cap, 3);
  // The release brought used down to 2 under a stored cap of 3, so the claim succeeds although it
  // passes cap 1.
  EXPECT_TRUE(ClaimQuotaNight(ctx_, db(), marina_, cs[0].id, group_, n, 1, now_));
  ExpectInvariant("after re-cap");
}

// No counter exists when the threads start, so they compete to create the row as well as for its
// places. One row must result, with three claims won and thirteen refused.
TEST_P(OnlineQuotaTest, SixteenClaimsOfTheLastThreePlaces) {
  calendar::Date n = ContractDay(6, 10);
  std::vector<Contract> cs;
  for (int i = 0; i < 16; ++i) cs.push_back(AddTransit());
  std::atomic<int> won{0};
  RunThreads(16, [&](int i) {
    // Each thread has its own context and its own contract, so a refusal can only come from the
    // cap and not from a repeated claim.
    Context cx;
    bool ok = db().RunInTx(cx, [&](const Context& c, Tx& tx) {
      return ClaimQuotaNight(c, tx, marina_, cs[i].id, group_, n, 3, now_);
    });
    // Counted after RunInTx has returned, so a win is added once per call and outside the
    // transaction.
    if (ok) ++won;
  });
  EXPECT_EQ(won.load(), 3);
  EXPECT_EQ(UsageOf(group_, n).used, 3);
  EXPECT_EQ(ClaimRows(group_, n), 3);
}

// The stay covers the nights of June 10 to 16. The first four are claimed, then June 14 is refused
// because its counter was created with cap 1 and is used up.
TEST_P(OnlineQuotaTest, AStayMeetingAFullNightLeavesNothing) {
  calendar::Date full = ContractDay(6, 14);
  Contract blocker = AddTransit();
  ASSERT_TRUE(ClaimQuotaNight(ctx_, db(), marina_, blocker.id, group_, full, 1, now_));
  Contract c = AddTransit();
  bool exhausted = false;
  try {
    db().RunInTx(ctx_, [&](const Context& cx, Tx& tx) {
      for (int d = 10; d < 17; ++d) {
        if (!ClaimQuotaNight(cx, tx, marina_, c.id, group_, ContractDay(6, d), 3, now_)) {
          // ClaimQuotaNight reports a full night by returning false, which alone would let the
          // transaction commit the nights already claimed. Throwing is what makes RunInTx roll
          // them back.
          throw Error("quota exhausted");
        }
      }
    });
  } catch (const Error&) {
    exhausted = true;
  }
  EXPECT_TRUE(exhausted);
  EXPECT_TRUE(QuotaClaimsOf(ctx_, db(), marina_, c.id).empty());
  for (const OnlineQuotaUsage& u :
       OnlineQuotaUsageRange(ctx_, db(), marina_, ContractDay(6, 1), ContractDay(6, 30))) {
    // The counters created for June 10 to 13 are rolled back along with their claims, so the
    // blocker's night is the only one that may appear in June.
    EXPECT_EQ(u.night, full);
    EXPECT_EQ(u.used, 1);
  }
}

// Eight threads work on only six counters, two groups by three nights, so they collide often. Each
// thread claims and releases for its own contract, and therefore no other thread changes the
// claims it has just read.
TEST_P(OnlineQuotaTest, RandomClaimsReleasesAndRecapsKeepTheInvariant) {
  std::vector<Contract> cs;
  for (int i = 0; i < 8; ++i) cs.push_back(AddTransit());
  std::string g2 = AddQuotaGroup(map_, {berth_}, "QR");
  const std::string groups[] = {group_, g2};
  std::mutex check;
  RunThreads(8, [&](int t) {
    // Fixed seeds give each thread the same sequence of steps on every run, though the way the
    // threads interleave still varies.
    std::mt19937 rng(4242 + t);
    Context cx;
    for (int step = 0; step < 25; ++step) {
      int what = static_cast<int>(rng() % 3);
      const std::string& g = groups[rng() % 2];
      calendar::Date night = ContractDay(6, 10 + static_cast<int>(rng() % 3));
      // Caps run from 0 to 3, so some nights start full and some re-caps ask for less than the
      // current use.
      int64_t cap = static_cast<int64_t>(rng() % 4);
      db().RunInTx(cx, [&](const Context& c, Tx& tx) {
        if (what == 0) {
          std::vector<OnlineQuotaClaim> mine = QuotaClaimsOf(c, tx, marina_, cs[t].id);
          bool have = std::any_of(mine.begin(), mine.end(), [&](const OnlineQuotaClaim& k) {
            return k.group_id == g && k.night == night;
          });
          // Skipping a claim already held avoids the unique violation, which would abort the step
          // with an exception on the worker thread.
          if (!have) ClaimQuotaNight(c, tx, marina_, cs[t].id, g, night, cap, now_);
        } else if (what == 1) {
          std::vector<OnlineQuotaClaim> mine = QuotaClaimsOf(c, tx, marina_, cs[t].id);
          // Releases everything the contract holds, possibly across both groups and several
          // nights, or nothing at all if the list is empty.
          ReleaseQuotaClaims(c, tx, marina_, mine, now_);
        } else {
          RecapOnlineQuotaUsage(c, tx, marina_, g, night, cap, now_);
        }
        // What this transaction is about to commit, over everything committed before it.
        int64_t bad = Violations(tx);
        // Taken after the count has been read, so no thread runs a statement while holding the
        // lock. It only serializes the reporting.
        std::lock_guard<std::mutex> lock(check);
        EXPECT_EQ(bad, 0) << "thread " << t << " step " << step;
      });
    }
  });
  // All threads have been joined, so this reads the final committed state.
  ExpectInvariant("end");
}

VORLO_STORE_SUITE(OnlineQuotaTest);

}  // namespace
}  // namespace vorlo::store
