// The report frame on SQLite (a file, as in production). The cash report over 366 sessions and
// 40,000 fiscal documents of two VAT rows each, beside its yardstick: the same two SELECTs with
// every JSON column decoded and nothing else; the same report over 7 and over 365 days (its
// statement count shows as a constant); 20,000 against 40,000 documents. Then the pure steps:
// the grouping and the export table of 200,000 records against 400,000, and the cut of page
// 2,000 against page 1. Last the dashboard of 31 and of 400 days over 200 berths and over 400,
// beside its yardstick: the same distinct report runs made straight, without tiles; the
// occupancy comparison beside its two runs; and the aligned series of a year of facts against
// two years.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clock/clock.h"
#include "domain/report/align/align.h"
#include "domain/report/calc/tile.h"
#include "domain/report/dashboard.h"
#include "domain/report/frame.h"
#include "domain/report/service.h"
#include "exporting/cash.h"
#include "marina_fixture.h"
#include "store/report_cash.h"

namespace vorlo {
namespace {

// Times the cash report, the dashboard and the occupancy comparison beside direct runs of the
// queries or reports beneath them, and times grouping, table building, paging and series alignment
// on data made in memory. Book and HarbourOf each build a SQLite marina per size on first use and
// keep it, so the filling stays outside the timed loops and benchmarks of one size share the same
// data. The days counted here start on 1 January 2025, so the last of the 366 is 1 January 2026,
// one day before the date both fixtures set on their clocks.
constexpr int kDays = 366;

// One filled marina with the service that reports on it. The service is given the addresses of the
// database and of this clock, so they have to live as long as it does; Book puts the Till on the
// heap and hands out references to it.
struct Till {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<report::Service> reports;
  auth::Principal owner;
};

// 366 closed sessions from 2025-01-01 and `documents` issued documents spread over those days.
Till& Book(int documents) {
  static std::map<int, Till*> books;
  // The reference binds to the map's own slot, so assigning the new Till also stores it for later
  // calls. Google Benchmark may enter a benchmark function several times while it settles the
  // iteration count, and without this cache each entry would fill a database again.
  Till*& t = books[documents];
  if (t != nullptr) return *t;
  t = new Till;
  Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 1 / 2));
  t->clock.Set(now);
  t->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
  store::DB& db = t->marina->db();
  t->reports = std::make_unique<report::Service>(report::Deps{.db = &db, .clock = &t->clock});
  const store::MarinaScope& scope = t->marina->scope;
  t->owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                             .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
  Context& ctx = t->marina->ctx;
  // One transaction holds the whole fill; a commit for each row would mean tens of thousands of
  // them.
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const std::string reg = store::NewID(), charge = store::NewID(), pay = store::NewID();
    calendar::Date first = calendar::Date::FromCivil(2025, 1, 1);
    tx.Exec(c, "INSERT INTO cash_registers (id, marina_id, code, name, is_default, created_at,"
               " updated_at) VALUES (?, ?, 'main', 'Main', ?, ?, ?)",
            {reg, scope.ID(), true, now, now});
    // The single charge and payment that the documents all point to. Its 17,700 is 15,000 net plus
    // 2,700 VAT, the same sums as the two VAT rows of a document: 10,000 + 5,000 net and 2,200 +
    // 500 VAT.
    tx.Exec(c, "INSERT INTO charges (id, marina_id, number, origin_type, origin_id, issued_on,"
               " due_on, total_cents, net_cents, vat_cents, fiscal_mode, created_at, updated_at)"
               " VALUES (?, ?, 'A2025-000001', 'manual', ?, ?, ?, 17700, 15000, 2700, 'receipt',"
               " ?, ?)",
            {charge, scope.ID(), charge, first, first, now, now});
    tx.Exec(c, "INSERT INTO payments (id, marina_id, number, kind, method, source, amount_cents,"
               " received_on, created_at, updated_at) VALUES (?, ?, 'P2025-000001', 'payment',"
               " 'card_pos', 'manual', 17700, ?, ?, ?)",
            {pay, scope.ID(), first, now, now});
    for (int i = 0; i < kDays; ++i) {
      // Each session is 200 cents short in cash: 29,940 counted less 30,140 expected gives the
      // stored difference of -200, while the card amounts agree. The timestamps are equal in all
      // sessions, so business_date is what tells the days apart.
      tx.Exec(c, "INSERT INTO cash_sessions (id, marina_id, register_id, status, opened_at,"
                 " business_date, float_cents, closed_at, expected, counted, difference_cents,"
                 " created_at, updated_at) VALUES (?, ?, ?, 'closed', ?, ?, 10000, ?,"
                 " '{\"cash\":30140,\"card_pos\":5500}', '{\"cash\":29940,\"card_pos\":5500}',"
                 " -200, ?, ?)",
              {store::NewID(), scope.ID(), reg, now, first.AddDays(i), now, now, now});
    }
    for (int i = 0; i < documents; ++i) {
      // Documents go round the days in turn. 40,000 is 109 full rounds of 366 plus 106, so the
      // first 106 days carry 110 documents and the rest 109.
      calendar::Date day = first.AddDays(i % kDays);
      tx.Exec(c, "INSERT INTO fiscal_documents (id, marina_id, payment_id, charge_id, driver,"
                 " number, business_date, status, vat, total_cents, created_at, updated_at)"
                 " VALUES (?, ?, ?, ?, 'bridge', ?, ?, 'issued', ?, 17700, ?, ?)",
              {store::NewID(), scope.ID(), pay, charge, fmt::format("D{:08d}", i), day,
               std::string(R"([{"vat_rate_bp":2200,"vat_nature":"","net_cents":10000,)"
                           R"("vat_cents":2200,"gross_cents":12200},{"vat_rate_bp":1000,)"
                           R"("vat_nature":"","net_cents":5000,"vat_cents":500,"gross_cents":5500}])"),
               now, now});
    }
  });
  return *t;
}

// Shared body of the three cash benchmarks. The period includes both ends, hence the minus one: 7
// days run from 1 to 7 January 2025. The book is fetched before the loop, so a first call that has
// to fill it is not timed.
void RunCashOver(benchmark::State& state, int documents, int days) {
  Till& t = Book(documents);
  Context ctx;
  report::Params p;
  p.from = calendar::Date::FromCivil(2025, 1, 1);
  p.to = p.from.AddDays(days - 1);
  p.section = "fiscal";
  p.group_by = "vat_rate";
  int64_t records = 0;
  for (auto _ : state) {
    report::calc::CashResult r = t.reports->Cash(ctx, &t.owner, t.marina->scope.ID(), p);
    // Taken from the envelope's page total and not from the number of records returned, so it does
    // not depend on the page size.
    records = r.envelope.page.total;
    benchmark::DoNotOptimize(r);
  }
  state.counters["records"] = static_cast<double>(records);
  // Written by hand, not counted while running, so it has to be changed here if the report's
  // queries change.
  state.counters["statements"] = 2;  // ReportCashSessions and ReportFiscalDocuments
}

void BM_CashReport366Days(benchmark::State& state) { RunCashOver(state, 40000, kDays); }
BENCHMARK(BM_CashReport366Days)->Unit(benchmark::kMillisecond);
void BM_CashReport7Days(benchmark::State& state) { RunCashOver(state, 40000, 7); }
BENCHMARK(BM_CashReport7Days)->Unit(benchmark::kMillisecond);
void BM_CashReport366DaysHalfTheDocuments(benchmark::State& state) {
  RunCashOver(state, 20000, kDays);
}
BENCHMARK(BM_CashReport366DaysHalfTheDocuments)->Unit(benchmark::kMillisecond);

// The yardstick: the same two statements and the JSON decoding, nothing more.
void BM_PlainSelectAndDecode(benchmark::State& state) {
  // The same book as the 40,000-document report, so both read one database.
  Till& t = Book(40000);
  Context ctx;
  calendar::Date from = calendar::Date::FromCivil(2025, 1, 1), to = from.AddDays(kDays - 1);
  for (auto _ : state) {
    auto sessions = store::ReportCashSessions(ctx, t.marina->db(), t.marina->scope, from, to);
    auto docs = store::ReportFiscalDocuments(ctx, t.marina->db(), t.marina->scope, from, to);
    int64_t sum = 0;
    for (const auto& s : sessions) {
      // With exceptions switched off, a bad text gives a discarded value instead of a throw. The
      // sizes are summed so that the parsing has a result in use: with the whole book read, 366
      // sessions give 2 + 2 each and 40,000 documents give 2 each, 81,464 in all.
      sum += nlohmann::json::parse(s.expected, nullptr, false).size();
      sum += nlohmann::json::parse(s.counted, nullptr, false).size();
    }
    for (const auto& d : docs) sum += nlohmann::json::parse(d.vat, nullptr, false).size();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainSelectAndDecode)->Unit(benchmark::kMillisecond);

// Builds a result in memory with no database behind it. Methods alternate between cash and card,
// and the days repeat after 366, so a larger n puts more records on each day without adding days.
report::calc::CashResult Records(int n) {
  report::calc::CashResult r;
  r.envelope.report = "cash";
  r.envelope.section = "fiscal";
  for (int i = 0; i < n; ++i) {
    report::calc::CashRecord rec;
    rec.section = "fiscal";
    rec.status = "issued";
    rec.number = fmt::format("D{:08d}", i);
    rec.method = i % 2 == 0 ? "cash" : "card_pos";
    rec.business_date = calendar::Date::FromCivil(2025, 1, 1).AddDays(i % 366);
    rec.total = money::Cents(17700);
    r.records.push_back(std::move(rec));
  }
  return r;
}

void BM_GroupRecordsByDay(benchmark::State& state) {
  report::calc::CashResult r = Records(static_cast<int>(state.range(0)));
  // Left empty, as the records made here have no VAT rows. Both callbacks take it by reference, so
  // the keys and the folded totals work from the same object.
  report::calc::CashVAT vat;
  for (auto _ : state) {
    auto groups = report::calc::GroupRecords(
        r.records,
        [&](const report::calc::CashRecord& rec) { return report::calc::CashKeys("day", rec, vat); },
        [&](const std::vector<const report::calc::CashRecord*>& rs) {
          return report::calc::FoldCash(rs, vat);
        });
    benchmark::DoNotOptimize(groups);
  }
}
BENCHMARK(BM_GroupRecordsByDay)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_BuildCashTable(benchmark::State& state) {
  report::calc::CashResult r = Records(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    exporting::Table t = exporting::Cash(r, "it");
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_BuildCashTable)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_CutPage(benchmark::State& state) {
  report::calc::CashResult r = Records(200000);
  report::Params p;
  p.report = "cash";
  // Pages hold 100 of the 200,000 records, so page 2,000 is the last full one, with records
  // 199,901 to 200,000. If the cost grew with the distance from the start, it would show here
  // against page 1.
  p.page = state.range(0);
  p.page_size = 100;
  for (auto _ : state) {
    report::calc::Envelope env;
    auto page = report::PageOf(env, calendar::Date{}, r.records, p);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_CutPage)->Arg(1)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The counterpart of Till for the dashboard benchmarks, with the same need to keep the database
// and clock alive beside the service. It adds berths but no sessions or documents.
struct Harbour {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<report::Service> reports;
  auth::Principal owner;
};

// A marina of `berths` berths on one water map, seen by its owner.
Harbour& HarbourOf(int berths) {
  static std::map<int, Harbour*> harbours;
  Harbour*& h = harbours[berths];
  if (h != nullptr) return *h;
  h = new Harbour;
  Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 1 / 2));
  h->clock.Set(now);
  h->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, berths, now);
  h->reports =
      std::make_unique<report::Service>(report::Deps{.db = &h->marina->db(), .clock = &h->clock});
  const store::MarinaScope& scope = h->marina->scope;
  h->owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                             .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
  return *h;
}

calendar::Date BenchFrom() { return calendar::Date::FromCivil(2025, 1, 1); }

// Args: days of the period, berths.
void BM_Dashboard(benchmark::State& state) {
  Harbour& h = HarbourOf(static_cast<int>(state.range(1)));
  // Both ends count: 31 days end on 31 January 2025, and 400 days end on 4 February 2026, past the
  // clock's 2 January 2026.
  report::DashboardParams p{.from = BenchFrom(), .to = BenchFrom().AddDays(state.range(0) - 1)};
  size_t tiles = 0;
  for (auto _ : state) {
    report::calc::Dashboard d = h.reports->Dashboard(h.marina->ctx, &h.owner, h.marina->scope.ID(), p);
    tiles = d.tiles.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["tiles"] = static_cast<double>(tiles);
}
BENCHMARK(BM_Dashboard)->Args({31, 200})->Args({400, 200})->Args({400, 400})
    ->Unit(benchmark::kMillisecond);

// The yardstick of BM_Dashboard: every distinct run it makes, straight, in one transaction.
void BM_DashboardRunsAlone(benchmark::State& state) {
  Harbour& h = HarbourOf(static_cast<int>(state.range(1)));
  const calendar::Date from = BenchFrom(), to = from.AddDays(state.range(0) - 1);
  auto [pfrom, pto] = report::align::Previous(from, to, 1, "date");
  size_t runs = 0;
  for (auto _ : state) {
    h.marina->db().ReadTx(h.marina->ctx, [&](const Context& c, store::Tx& tx) {
      // The run and its cache are made anew inside each iteration, so no result is carried over
      // from one iteration to the next.
      report::Run run(*h.reports, c, tx, &h.owner, report::Access{h.marina->scope, true});
      report::RunCache cache;
      for (const report::TileSpec& spec : report::TileSpecs()) {
        report::Params p = report::ParamsOf(spec, {});
        // A tile with a period of its own is run once for the dates it derives from today. The
        // others run over the chosen range and, unless they opt out of comparison, a second time
        // over the previous one.
        if (spec.period) {
          std::tie(p.from, p.to) = spec.period(run.today());
          report::RunReport(run, cache, p);
          continue;
        }
        p.from = from;
        p.to = to;
        report::RunReport(run, cache, p);
        if (spec.no_compare) continue;
        // Only the dates change; the remaining parameters must stay as they were for the two runs
        // to be comparable.
        p.from = pfrom;
        p.to = pto;
        report::RunReport(run, cache, p);
      }
      // The cache outlives the loop over the tiles, so its size is the number of distinct runs,
      // not the number of RunReport calls.
      runs = cache.size();
    });
  }
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_DashboardRunsAlone)->Args({31, 200})->Args({400, 200})->Args({400, 400})
    ->Unit(benchmark::kMillisecond);

void BM_CompareOccupancy(benchmark::State& state) {
  Harbour& h = HarbourOf(200);
  report::ComparisonParams p{.indicator = "occupancy", .from = BenchFrom(),
                             .to = BenchFrom().AddDays(state.range(0) - 1)};
  for (auto _ : state) {
    report::calc::Comparison c = h.reports->Compare(h.marina->ctx, &h.owner, h.marina->scope.ID(), p);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CompareOccupancy)->Arg(31)->Arg(400)->Unit(benchmark::kMillisecond);

// The yardstick of BM_CompareOccupancy: its two occupancy runs.
void BM_TwoOccupancyRuns(benchmark::State& state) {
  Harbour& h = HarbourOf(200);
  // The lookup result is dereferenced unchecked, so the tile list must keep an entry with this
  // name.
  const report::TileSpec& spec = *report::TileSpecOf("occupancy");
  const calendar::Date from = BenchFrom(), to = from.AddDays(state.range(0) - 1);
  auto [pfrom, pto] = report::align::Previous(from, to, 1, "date");
  for (auto _ : state) {
    h.marina->db().ReadTx(h.marina->ctx, [&](const Context& c, store::Tx& tx) {
      report::Run run(*h.reports, c, tx, &h.owner, report::Access{h.marina->scope, true});
      report::RunCache cache;
      report::Params p = report::ParamsOf(spec, {});
      p.from = from;
      p.to = to;
      report::RunReport(run, cache, p);
      p.from = pfrom;
      p.to = pto;
      report::RunReport(run, cache, p);
    });
  }
}
BENCHMARK(BM_TwoOccupancyRuns)->Arg(31)->Arg(400)->Unit(benchmark::kMillisecond);

// Arg: days of facts on each side, by week.
void BM_AlignedByWeek(benchmark::State& state) {
  const calendar::Date from = BenchFrom(), to = from.AddDays(state.range(0) - 1);
  auto [pfrom, pto] = report::align::Previous(from, to, 1, "weekday");
  report::calc::Daily current, previous;
  // Both sides get the same number of days. The first figure cycles through 0 to 6 on the current
  // side, so any seven days in a row add up to 21 against 70; the previous side cycles through 0
  // to 4.
  for (int64_t i = 0; i < state.range(0); ++i) {
    current[from.AddDays(i)] = {i % 7, 10};
    previous[pfrom.AddDays(i)] = {i % 5, 10};
  }
  for (auto _ : state) {
    // The alignment named here has to be the one given to Previous above, since that call chose
    // the day on which the previous facts start.
    auto points = report::calc::Aligned("occupancy", current, &previous, from, 1, to, "weekday",
                                        "week", 0, 0);
    benchmark::DoNotOptimize(points);
  }
}
BENCHMARK(BM_AlignedByWeek)->Arg(366)->Arg(732)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
