// Online booking store on SQLite (a file, as in production):
//
// - ClaimAndRelease/N: a stay of N nights claimed in 2 quota groups, then released, in one
//   transaction: cost linear in nights × groups (60 nights within about 2.2 × 30).
// - CountLiveOnlineHolds among 100,000 contracts (50 of them live online holds, the default cap) within
//   about 3 × a point read of one contract: the count runs on the channel/status index.
// - ListOnlineBookings, a page of 50, within about 3 × GetOnlineBooking.
// - ClaimQuotaTx/N: the ledger's claim of an N-night online stay on a berth in 3 quota groups
//   (3N claim steps), rolled back: within about 1.5 × RawQuotaClaim/N, a transaction sending
//   the same statements by hand, and 60 nights within about 2.2 × 30.
// - FullQuotaGroups/N over N nights of 50 quota groups with a usage row every night: two
//   statements whatever N, 400 nights within about 2.2 × 200.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "domain/occupancy/quota.h"
#include "domain/occupancy/service.h"
#include "migrations/runner.h"
#include "statement_counter.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/online_bookings.h"
#include "store/online_quota.h"

namespace vorlo {
namespace {

// Times the quota and booking calls of the store against one marina, filled once per process and
// shared by the benchmarks. Online() builds the contracts, the bookings and two quota groups;
// Quotas() adds a berth, 48 more groups and their usage rows to the same database, so it calls
// Online() first. Claims made by one iteration must be gone before the next: ClaimAndRelease frees
// them itself, while the ledger and raw claims run inside RolledBack. The statement and row
// counters show the last iteration.
constexpr int kOnlineContracts = 100000;
// The booking service admits new bookings only below max_live_holds (50 by default).
constexpr int kOnlineLiveHolds = 50;
// One contract in 100,000 / 2,000 = 50 is online, so the bookings lie evenly spread among the desk
// contracts.
constexpr int kOnlineBookings = 2000;

// `stay_contract` owns the claims of all the claiming benchmarks, `point_contract` and
// `point_booking` are the keys of the point reads, and `now` is the timestamp of the fill, reused
// by the timed store calls in place of a clock read.
struct OnlineBook {
  std::unique_ptr<store::TestDB> db;
  store::MarinaScope scope;
  std::string groups[2];
  std::string stay_contract;
  std::string point_contract;
  std::string point_booking;
  Time now;
};

OnlineBook& Online() {
  // The static pointer makes the fill run on the first call only; Google Benchmark can enter a
  // function several times while it settles the iteration count, and later calls find the book
  // ready. It is not freed, so references to it stay valid.
  static OnlineBook* book = [] {
    auto* b = new OnlineBook;
    Context ctx;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = b->db->db();
    migrations::Migrate(ctx, db);
    Time now = store::UTC(std::chrono::system_clock::now());
    b->now = now;
    std::string org = store::NewID(), marina = store::NewID(), customer = store::NewID(),
                vessel = store::NewID(), map = store::NewID();
    b->scope = store::MarinaScope::Unchecked(marina, org);
    // One transaction holds the whole fill, so 100,000 contracts cost a single commit to the file.
    // Rows go in after the ones they refer to.
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
              {org, now, now});
      tx.Exec(c,
              "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
              "VALUES (?, ?, 'bench', 'Bench', ?, ?)",
              {marina, org, now, now});
      tx.Exec(c,
              "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
              "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer, marina, now, now});
      tx.Exec(c,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
              "created_at, updated_at) VALUES (?, ?, 'V', 1000, 350, 'v', ?, ?)",
              {vessel, marina, now, now});
      tx.Exec(c,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', '\"M\"', 10000, 10000, ?, ?)",
              {map, marina, now, now});
      for (int g = 0; g < 2; ++g) {
        b->groups[g] = store::NewID();
        tx.Exec(c,
                "INSERT INTO berth_groups (id, marina_id, code, name, online_quota_kind, "
                "online_quota_value, created_at, updated_at) "
                "VALUES (?, ?, ?, '\"G\"', 'count', 1000, ?, ?)",
                {b->groups[g], marina, "G" + std::to_string(g), now, now});
      }
      const calendar::Date start = calendar::Date::FromCivil(2025, 6, 1);
      int booked = 0;
      for (int i = 0; i < kOnlineContracts; ++i) {
        store::Contract k;
        k.id = store::NewID();
        k.marina_id = marina;
        k.number = i + 1;
        k.year = 2025;
        k.customer_id = customer;
        k.vessel_id = vessel;
        k.policy = store::JSON("{}");
        k.created_at = k.updated_at = now;
        k.kind = "transit";
        // Arrivals cycle through 90 days, 1 June to 29 August 2025: contracts 0 and 90 both start
        // on 1 June.
        k.starts_on = start.AddDays(i % 90);
        k.ends_on = k.starts_on.AddDays(3);
        bool online = i % (kOnlineContracts / kOnlineBookings) == 0;
        k.channel = online ? "online" : "desk";
        // `booked` still counts the online contracts before this one, so it must be raised after
        // this line. Online contracts 0 to 2,450 see 0 to 49 and are held; contract 2,500 sees 50
        // and is departed, like the later online ones and the desk contracts.
        k.status = online && booked < kOnlineLiveHolds ? "held" : "departed";
        store::InsertContract(c, tx, k);
        if (online) {
          store::OnlineBooking ob;
          ob.id = store::NewID();
          ob.marina_id = marina;
          ob.contract_id = k.id;
          ob.reference = std::to_string(10000000 + booked);
          ob.token_nonce = "n";
          ob.created_at = ob.updated_at = now;
          store::InsertOnlineBooking(c, tx, ob);
          // Overwritten on each pass, so the booking of contract 99,950, the last online one,
          // remains.
          b->point_booking = ob.id;
          ++booked;
        }
        // Contract 0 is online and held; contract 50,000 is online too, being a multiple of 50,
        // but departed.
        if (i == 0) b->stay_contract = k.id;
        if (i == kOnlineContracts / 2) b->point_contract = k.id;
      }
    });
    return b;
  }();
  return *book;
}

// Claims one night of one group at a time, reads the contract's claims back and releases what it
// read. The transaction commits but leaves no claim behind, so the next iteration can claim the
// same nights for the same contract.
void BM_ClaimAndRelease(benchmark::State& state) {
  OnlineBook& b = Online();
  Context ctx;
  const int nights = static_cast<int>(state.range(0));
  const calendar::Date first = calendar::Date::FromCivil(2025, 7, 1);
  int64_t statements = 0;
  for (auto _ : state) {
    b.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      for (const std::string& g : b.groups) {
        for (int n = 0; n < nights; ++n) {
          // A false result is taken as a full night and fails the run, since a claim that did not
          // happen would make the timing look too cheap.
          if (!store::ClaimQuotaNight(c, counter, b.scope, b.stay_contract, g, first.AddDays(n),
                                      1000, b.now)) {
            state.SkipWithError("night full");
          }
        }
      }
      // The read is by contract, with no dates or groups, so claims committed elsewhere for this
      // contract would be released and timed here as well.
      std::vector<store::OnlineQuotaClaim> claims =
          store::QuotaClaimsOf(c, counter, b.scope, b.stay_contract);
      store::ReleaseQuotaClaims(c, counter, b.scope, claims, b.now);
      statements = counter.statements;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
  // 30 nights in 2 groups make 60 claims and 60 nights make 120, the sizes to set the two timings
  // against.
  state.counters["night_groups"] = nights * 2;
}
BENCHMARK(BM_ClaimAndRelease)->Arg(30)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_PointReadContract(benchmark::State& state) {
  OnlineBook& b = Online();
  Context ctx;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::GetContract(ctx, b.db->db(), b.scope, b.point_contract));
  }
}
BENCHMARK(BM_PointReadContract)->Unit(benchmark::kMicrosecond);

// `live_holds` shows what the query matched: the fill leaves 50 online contracts held and 1,950
// departed.
void BM_CountLiveOnlineHolds(benchmark::State& state) {
  OnlineBook& b = Online();
  Context ctx;
  int64_t n = 0;
  for (auto _ : state) {
    n = store::CountLiveOnlineHolds(ctx, b.db->db(), b.scope);
    benchmark::DoNotOptimize(n);
  }
  state.counters["live_holds"] = static_cast<double>(n);
}
BENCHMARK(BM_CountLiveOnlineHolds)->Unit(benchmark::kMicrosecond);

void BM_GetOnlineBooking(benchmark::State& state) {
  OnlineBook& b = Online();
  Context ctx;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::GetOnlineBooking(ctx, b.db->db(), b.scope, b.point_booking));
  }
}
BENCHMARK(BM_GetOnlineBooking)->Unit(benchmark::kMicrosecond);

// The filter is left at its defaults, and `rows` tells whether the page of 50 was really filled
// from the 2,000 bookings.
void BM_ListOnlineBookingsPage(benchmark::State& state) {
  OnlineBook& b = Online();
  Context ctx;
  size_t rows = 0;
  for (auto _ : state) {
    store::Page<store::OnlineBookingRow> page =
        store::ListOnlineBookings(ctx, b.db->db(), b.scope, {}, 50);
    rows = page.items.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListOnlineBookingsPage)->Unit(benchmark::kMicrosecond);

// A berth in three quota groups of 1,000 units, and 50 quota groups in all with a usage row
// on each of 400 nights from the first of 2026; every group is full on one of those nights.
constexpr int kQuotaGroups = 50;
constexpr int kUsageNights = 400;
// Starting in 2026 keeps these rows clear of the nights claimed by the other benchmarks, July to
// September 2025. Quotas() inserts them without a conflict clause, so a row already there for the
// same group and night would make the fill fail.
const calendar::Date kUsageFirst = calendar::Date::FromCivil(2026, 1, 1);

// `ledger` is given a pointer to `clock`, so the clock is declared first, to be destroyed last,
// and the book stays at one heap address.
struct QuotaBook {
  std::string berth;
  std::string groups[3];
  clock::System clock;
  std::unique_ptr<occupancy::Service> ledger;
};

QuotaBook& Quotas() {
  static QuotaBook* book = [] {
    OnlineBook& b = Online();
    auto* q = new QuotaBook;
    Context ctx;
    store::DB& db = b.db->db();
    q->ledger =
        std::make_unique<occupancy::Service>(occupancy::Deps{.db = &db, .clock = &q->clock});
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Takes the map inserted by Online(); the row is read without a check, so that fill must
      // have run.
      std::string map =
          tx.QueryRow(c, "SELECT id FROM maps WHERE marina_id = ?", {b.scope.ID()})->Text(0);
      q->berth = store::NewID();
      tx.Exec(c,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "online_sellable, active, created_at, updated_at) VALUES "
              "(?, ?, ?, 'Q1', 500, 700, 0, 400, 1200, 1200, 400, 'finger', ?, ?, ?, ?)",
              {q->berth, b.scope.ID(), map, true, true, b.now, b.now});
      // The two groups of Online() count towards the 50, so the loop adds 48, coded Q0 to Q47.
      std::vector<std::string> all(b.groups, b.groups + 2);
      for (int g = 0; static_cast<int>(all.size()) < kQuotaGroups; ++g) {
        std::string id = store::NewID();
        tx.Exec(c,
                "INSERT INTO berth_groups (id, marina_id, code, name, online_quota_kind, "
                "online_quota_value, created_at, updated_at) "
                "VALUES (?, ?, ?, '\"G\"', 'count', 1000, ?, ?)",
                {id, b.scope.ID(), fmt::format("Q{}", g), b.now, b.now});
        // Only Q0, Q1 and Q2 get the berth as a member, so a claim on it concerns three groups;
        // the other 47 are there for FullQuotaGroups.
        if (g < 3) {
          q->groups[g] = id;
          tx.Exec(c,
                  "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, "
                  "resource_type, resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
                  {store::NewID(), b.scope.ID(), id, map, q->berth, b.now});
        }
        all.push_back(id);
      }
      for (int g = 0; g < kQuotaGroups; ++g) {
        for (int n = 0; n < kUsageNights; ++n) {
          // Gives each group a different full night, as 37 and 400 share no factor: group 1 is
          // full on night 37, group 10 on night 370 and group 11 on night 7 (407 - 400). Of the 50
          // full nights, 28 fall within the first 200.
          bool full = n == (g * 37) % kUsageNights;
          tx.Exec(c,
                  "INSERT INTO online_quota_usage (marina_id, group_id, night, cap, used, "
                  "updated_at) VALUES (?, ?, ?, 10, ?, ?)",
                  {b.scope.ID(), all[static_cast<size_t>(g)], kUsageFirst.AddDays(n),
                   full ? 10 : 4, b.now});
        }
      }
    });
    return q;
  }();
  return *book;
}

// Thrown to roll a benchmark's transaction back, so every iteration claims the same nights.
struct RollBack {};

// Throws once `fn` has returned, so the timing includes a rollback in place of a commit. Only
// RollBack is caught here: an exception from `fn` itself reaches the caller.
template <class F>
void RolledBack(store::DB& db, F&& fn) {
  try {
    db.RunInTx(Context{}, [&](const Context& c, store::Tx& tx) {
      fn(c, tx);
      throw RollBack{};
    });
  } catch (const RollBack&) {
  }
}

// The fill writes no usage rows for the berth's groups on these nights, and the rollback removes
// those a claim creates, so each iteration pays for their birth again.
const calendar::Date kClaimFirst = calendar::Date::FromCivil(2025, 8, 1);

// The ledger is told the berth and not its groups, so finding them is part of the time; the raw
// version is handed the groups.
void BM_ClaimQuotaTx(benchmark::State& state) {
  OnlineBook& b = Online();
  QuotaBook& q = Quotas();
  const int nights = static_cast<int>(state.range(0));
  int64_t statements = 0;
  for (auto _ : state) {
    RolledBack(b.db->db(), [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      // Both dates are nights of the stay: 30 nights from 1 August end on 30 August, hence nights
      // - 1.
      q.ledger->ClaimQuotaTx(c, counter, b.scope, b.stay_contract, "berth", q.berth, kClaimFirst,
                             kClaimFirst.AddDays(nights - 1), "online");
      statements = counter.statements;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["claim_steps"] = nights * 3;
}
BENCHMARK(BM_ClaimQuotaTx)->Arg(30)->Arg(60)->Unit(benchmark::kMicrosecond);

// The same statements as ClaimQuotaTx, written out: per group and night the usage row's
// birth, the conditional increment and the claim row.
void BM_RawQuotaClaim(benchmark::State& state) {
  OnlineBook& b = Online();
  QuotaBook& q = Quotas();
  const int nights = static_cast<int>(state.range(0));
  for (auto _ : state) {
    RolledBack(b.db->db(), [&](const Context& c, store::Tx& tx) {
      for (const std::string& g : q.groups) {
        for (int n = 0; n < nights; ++n) {
          calendar::Date night = kClaimFirst.AddDays(n);
          // This must come before the update: with no row to match, the update would affect none
          // and the night would pass for full.
          tx.Exec(c,
                  "INSERT INTO online_quota_usage (marina_id, group_id, night, cap, used, "
                  "updated_at) VALUES (?, ?, ?, 1000, 0, ?) "
                  "ON CONFLICT (group_id, night) DO NOTHING",
                  {b.scope.ID(), g, night, b.now});
          // The test and the increment are one statement, so `used` cannot pass `cap`: at 999 of
          // 1,000 it still rises, at 1,000 no row matches.
          store::ExecResult r =
              tx.Exec(c,
                      "UPDATE online_quota_usage SET used = used + 1, updated_at = ? "
                      "WHERE marina_id = ? AND group_id = ? AND night = ? AND used < cap",
                      {b.now, b.scope.ID(), g, night});
          if (r.rows_affected == 0) state.SkipWithError("night full");
          tx.Exec(c,
                  "INSERT INTO online_quota_claims (marina_id, contract_id, group_id, night, "
                  "created_at) VALUES (?, ?, ?, ?, ?)",
                  {b.scope.ID(), b.stay_contract, g, night, b.now});
        }
      }
    });
  }
  state.counters["claim_steps"] = nights * 3;
}
BENCHMARK(BM_RawQuotaClaim)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_FullQuotaGroups(benchmark::State& state) {
  OnlineBook& b = Online();
  // Called only for its effect: it writes the usage rows that the query reads, before the timed
  // loop starts.
  Quotas();
  const int nights = static_cast<int>(state.range(0));
  int64_t statements = 0;
  size_t full = 0;
  for (auto _ : state) {
    b.db->db().ReadTx(Context{}, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      full = occupancy::FullQuotaGroups(c, counter, b.scope, kUsageFirst,
                                        kUsageFirst.AddDays(nights - 1))
                 .size();
      statements = counter.statements;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["full_groups"] = static_cast<double>(full);
}
BENCHMARK(BM_FullQuotaGroups)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
