// Sales store reads on SQLite (a file, as in production):
//
// - ListQuotes of 10,000 quotes page by page (limit 50): each page should cost at most about
//   three GetQuote calls.
// - ActiveContractsFor with a berth-group filter over the 20,000 and the 40,000 active mooring
//   contracts of two marinas: one statement ("statements" counter), and the larger within about
//   2.2 × the smaller.
// - CountProposalsByStatus of a campaign with excluded proposals: two grouped statements.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "contract_seed.h"
#include "statement_counter.h"
#include "migrations/runner.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/quotes.h"
#include "store/renewals.h"

namespace vorlo {
namespace {

// With ListQuotes at 50 a page, 10,000 quotes make 200 full pages per walk, so the per-page figure
// averages over a long walk and not over a few early pages.
constexpr int kSalesQuotes = 10000;
// Berths in each marina, not in total. Contracts are dealt round them, so a berth carries 200
// contracts in the small marina and 400 in the large one.
constexpr int kSalesBerths = 100;

struct SalesMarina {
  store::MarinaScope scope;
  std::string group;  // holds every other berth
};

// Data shared by the benchmarks below, which only read it. A benchmark that changed rows here
// would alter what the later ones measure.
struct SalesBook {
  std::unique_ptr<store::TestDB> db;
  store::MarinaScope quotes_scope;
  std::vector<std::string> quote_ids;
  std::string campaign;
  SalesMarina small, large;  // 20,000 and 40,000 active contracts
};

// Seeds one marina and returns its scope and berth group. Parents are written before the rows that
// carry their ids: marina, then customer, vessel, map and group, then berths, then contracts with
// their lines. The caller supplies the transaction and an organization that is already inserted.
// Ids are appended to contract_ids in insertion order; pass null when they are not needed.
SalesMarina AddSalesMarina(const Context& ctx, store::Tx& tx, const std::string& org,
                           const std::string& slug, int contracts, Time now,
                           std::vector<std::string>* contract_ids) {
  SalesMarina m;
  std::string marina = store::NewID(), customer = store::NewID(), vessel = store::NewID(),
              map = store::NewID();
  tx.Exec(ctx,
          "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
          "VALUES (?, ?, ?, 'Bench', ?, ?)",
          {marina, org, slug, now, now});
  m.scope = store::MarinaScope::Unchecked(marina, org);
  tx.Exec(ctx,
          "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
          "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
          {customer, marina, now, now});
  // The vessel's 1000 × 350 cm stays within the 1200 × 390 cm maximum given to every berth below.
  tx.Exec(ctx,
          "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, created_at, "
          "updated_at) VALUES (?, ?, 'V', 1000, 350, 'v', ?, ?)",
          {vessel, marina, now, now});
  tx.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '\"M\"', 10000, 10000, ?, ?)",
          {map, marina, now, now});
  m.group = store::NewID();
  // The name is bound as JSON string text with its quotes included, as for the map above, while
  // the marina's name is plain text.
  tx.Exec(ctx,
          "INSERT INTO berth_groups (id, marina_id, code, name, created_at, updated_at) "
          "VALUES (?, ?, 'G', '\"G\"', ?, ?)",
          {m.group, marina, now, now});
  std::vector<std::string> berths;
  for (int i = 0; i < kSalesBerths; ++i) {
    std::string berth = store::NewID();
    tx.Exec(ctx,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, active, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1300, 1200, 390, "
            "'finger', ?, ?, ?)",
            {berth, marina, map, "B" + std::to_string(i), true, now, now});
    // Even indexes 0, 2, … 98 put 50 of the 100 berths in the group. Contracts are spread evenly
    // over the berths, so the group covers half of them: 10,000 of 20,000, or 20,000 of 40,000.
    if (i % 2 == 0) {
      tx.Exec(ctx,
              "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
              "resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
              {store::NewID(), marina, m.group, map, berth, now});
    }
    berths.push_back(berth);
  }
  // Every contract gets the same term, 2025-01-01 to 2026-01-01, so the contracts sharing a berth
  // overlap completely and dates do not tell them apart.
  const calendar::Date start = calendar::Date::FromCivil(2025, 1, 1);
  for (int i = 0; i < contracts; ++i) {
    store::Contract k =
        bench::MooringContract(marina, i + 1, customer, vessel, start, start.AddDays(365), now);
    store::InsertContract(ctx, tx, k);
    // The line is built from the contract just inserted and ties it to a berth. Contract 205 goes
    // to berth 5, since 205 % 100 = 5; without this line nothing would link the contract to the
    // group.
    store::InsertContractLines(
        ctx, tx, {bench::BerthLine(k, 1, berths[static_cast<size_t>(i % kSalesBerths)], now)});
    if (contract_ids != nullptr) contract_ids->push_back(k.id);
  }
  return m;
}

SalesBook& Sales() {
  // Built once, on the first call, and kept until the process ends. Benchmarks call Sales() before
  // their timing loop, so this long setup stays out of the measured time.
  static SalesBook* book = [] {
    auto* b = new SalesBook;
    Context ctx;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = b->db->db();
    // The tables must exist before the first insert below.
    migrations::Migrate(ctx, db);
    Time now = store::UTC(std::chrono::system_clock::now());
    std::string org = store::NewID();
    db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
            {org, now, now});
    // One transaction holds the whole seed, which spares a commit for each of the many thousands
    // of rows.
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      std::vector<std::string> sources;
      b->small = AddSalesMarina(c, tx, org, "small", 20000, now, &sources);
      // Only the small marina's ids are collected, because the quotes and the campaign both hang
      // on its contracts.
      b->large = AddSalesMarina(c, tx, org, "large", 40000, now, nullptr);
      // Quotes in the small marina, on its first customer and vessel.
      auto row = tx.QueryRow(c, "SELECT customer_id, vessel_id FROM contracts WHERE id = ?",
                             {sources[0]});
      b->quotes_scope = b->small.scope;
      const calendar::Date start = calendar::Date::FromCivil(2025, 6, 1);
      for (int i = 0; i < kSalesQuotes; ++i) {
        store::Quote q;
        q.id = store::NewID();
        q.marina_id = b->small.scope.ID();
        q.number = i + 1;
        q.year = 2025;
        q.status = "draft";
        q.kind = "transit";
        // Columns follow the SELECT order: 0 is the customer, 1 the vessel. The row is there
        // because its contract was inserted earlier in this same transaction.
        q.customer_id = row->Text(0);
        q.vessel_id = row->Text(1);
        q.starts_on = start;
        q.ends_on = start.AddDays(3);
        q.valid_until = start;
        q.expires_at = now;
        q.channel = "desk";
        q.policy = store::JSON("{}");
        // All quotes share one timestamp, so created_at cannot order them; number and id are what
        // differ from quote to quote.
        q.created_at = q.updated_at = now;
        store::InsertQuote(c, tx, q);
        b->quote_ids.push_back(q.id);
      }
      // A campaign over the first 300 contracts: 200 proposed, 100 excluded for two reasons.
      store::RenewalCampaign camp;
      camp.id = store::NewID();
      camp.marina_id = b->small.scope.ID();
      camp.name = "Bench";
      camp.filter = camp.counts = store::JSON("{}");
      camp.target_starts_rule = "next_term";
      camp.deadline_on = start;
      camp.status = "draft";
      camp.created_at = camp.updated_at = now;
      store::InsertRenewalCampaign(c, tx, camp);
      b->campaign = camp.id;
      for (int i = 0; i < 300; ++i) {
        store::RenewalProposal p;
        p.id = store::NewID();
        p.marina_id = camp.marina_id;
        p.campaign_id = camp.id;
        // A different source contract for each proposal; the 300 used are well within the 20,000
        // collected.
        p.source_contract_id = sources[static_cast<size_t>(i)];
        p.status = i < 200 ? "proposed" : "excluded";
        // Indexes 200 to 299 split evenly: 50 even ones get "arrears" and 50 odd ones "manual".
        // Proposed rows keep their default reason.
        if (i >= 200) p.exclusion_reason = i % 2 == 0 ? "arrears" : "manual";
        p.deadline_on = start;
        p.created_at = p.updated_at = now;
        store::InsertRenewalProposal(c, tx, p);
      }
    });
    return b;
  }();
  return *book;
}

// Steps through the ids in insertion order and wraps after the last, so successive reads hit
// different quotes. This is the single-read cost that the page time of BM_ListQuotesPages is
// compared with.
void BM_GetQuote(benchmark::State& state) {
  SalesBook& b = Sales();
  Context ctx;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store::GetQuote(ctx, b.db->db(), b.quotes_scope, b.quote_ids[i++ % b.quote_ids.size()]));
  }
}
BENCHMARK(BM_GetQuote)->Unit(benchmark::kMicrosecond);

// One iteration walks every page; the per-page time is "s_per_page".
void BM_ListQuotesPages(benchmark::State& state) {
  SalesBook& b = Sales();
  Context ctx;
  int64_t pages = 0;
  for (auto _ : state) {
    // An empty cursor asks for the first page, and an empty next_cursor ends the walk. It is
    // declared inside the loop so that each iteration starts again from the beginning.
    std::string cursor;
    do {
      store::Page<store::Quote> p =
          store::ListQuotes(ctx, b.db->db(), b.quotes_scope, 50, {}, cursor);
      cursor = p.next_cursor;
      ++pages;
    } while (!cursor.empty());
  }
  // pages adds up over all iterations. The rate divides it by the measured time and the inversion
  // turns that into seconds per page: 2,000 pages in 1 s gives 0.0005.
  state.counters["s_per_page"] = benchmark::Counter(
      static_cast<double>(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListQuotesPages)->Unit(benchmark::kMillisecond);

// Arg 20000 or 40000: the marina of that many active contracts, half of them in the group.
void BM_ActiveContractsForGroup(benchmark::State& state) {
  SalesBook& b = Sales();
  Context ctx;
  // Any argument other than 20000 selects the large marina, so a new Arg needs its own case here.
  const SalesMarina& m = state.range(0) == 20000 ? b.small : b.large;
  store::RenewalTargetFilter f;
  f.group_ids = {m.group};
  int64_t statements = 0, rows = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.db->db());
    // rows is overwritten, not summed, so the counter shows the result size of one call, while
    // statements accumulates.
    rows = static_cast<int64_t>(
        store::ActiveContractsFor(ctx, counter, m.scope, 1000000, f).size());
    statements += counter.statements;
  }
  state.counters["rows"] = static_cast<double>(rows);
  // kAvgIterations divides the total by the iteration count, which gives statements per call.
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ActiveContractsForGroup)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_CountProposalsByStatus(benchmark::State& state) {
  SalesBook& b = Sales();
  Context ctx;
  int64_t statements = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.db->db());
    // The campaign belongs to the small marina, so its scope must be the one passed. The seeded
    // proposals are 200 proposed and 100 excluded.
    benchmark::DoNotOptimize(
        store::CountProposalsByStatus(ctx, counter, b.small.scope, b.campaign));
    statements += counter.statements;
  }
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CountProposalsByStatus)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
