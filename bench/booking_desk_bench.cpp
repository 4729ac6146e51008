// The booking desk and the customer portal on SQLite (a file, as in production), on the booking
// benchmarks' marina with 100 and 200 earlier confirmed online bookings of one customer:
//
// - BM_DeskPage: the desk's list of online bookings, a page of 50 and of 100 rows (each row's
//   contract is read; 100 at most 2.2× 50).
// - BM_CustomerBookings: the customer's transits, 100 against 200 (at most 2.2×).
// - BM_Resolve: 1,000 resolutions of one portal session within a minute, two minutes after
//   its last use (the clock moves on 50 ms each); "touches" counts the writes of its last use
//   seen, which must be 1.
// - BM_Allow, BM_AllowSparse: the login limiter fed 1,000,000 and 2,000,000 distinct keys a
//   millisecond and ten milliseconds apart (at most 2.2×); "size" shows the sweep keeping the
//   map to the keys of the last 15 minutes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "booking_marina.h"
#include "domain/portal/service.h"

namespace vorlo {
namespace {

void BM_DeskPage(benchmark::State& state) {
  bench::BookingMarina& m = bench::BookingBook(200);
  booking::ListFilter f;
  f.limit = state.range(0);
  size_t rows = 0;
  for (auto _ : state) {
    booking::Page page = m.booking->List(m.ctx, m.owner, m.scope.ID(), f);
    rows = page.items.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_DeskPage)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

// Argument: the customer's transits.
void BM_CustomerBookings(benchmark::State& state) {
  bench::BookingMarina& m = bench::BookingBook(static_cast<int>(state.range(0)));
  size_t rows = 0;
  for (auto _ : state) rows = m.booking->CustomerBookings(m.ctx, m.scope, m.customer).size();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CustomerBookings)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_Resolve(benchmark::State& state) {
  bench::BookingMarina& m = bench::BookingBook(100);
  portal::Service portal(portal::Deps{.db = &m.db(), .clock = &m.clock,
                                      .booking = m.booking.get(),
                                      .base_url = "https://porto.example"});
  std::string contract;
  m.db().QueryEach(m.ctx, "SELECT contract_id FROM online_bookings LIMIT 1", {},
                   [&](const store::Row& r) { contract = r.Text(0); });
  const std::string link = m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
    return portal.IssueBookingLinkTx(c, tx, m.scope, m.customer, contract);
  });
  const portal::Session s = portal.OpenSession(m.ctx, "bench", link);
  auto last_use = [&] {
    std::string at;
    m.db().QueryEach(m.ctx, "SELECT last_seen_at FROM customer_portal_sessions", {},
                     [&](const store::Row& r) { at = r.Text(0); });
    return at;
  };
  int64_t touches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.clock.Advance(std::chrono::minutes(2));
    const std::string before = last_use();
    state.ResumeTiming();
    benchmark::DoNotOptimize(portal.Resolve(m.ctx, "bench", s.token));
    state.PauseTiming();
    const std::string first = last_use();
    state.ResumeTiming();
    for (int i = 1; i < 1000; ++i) {
      m.clock.Advance(std::chrono::milliseconds(50));
      benchmark::DoNotOptimize(portal.Resolve(m.ctx, "bench", s.token));
    }
    state.PauseTiming();
    touches = (first != before ? 1 : 0) + (last_use() != first ? 1 : 0);
    state.ResumeTiming();
  }
  state.counters["touches"] = static_cast<double>(touches);
}
BENCHMARK(BM_Resolve)->Iterations(3)->Unit(benchmark::kMillisecond);

// The distinct keys of state.range(0), one login request each, `spacing` apart.
void Allow(benchmark::State& state, std::chrono::milliseconds spacing) {
  const int64_t keys = state.range(0);
  std::vector<std::string> all;
  all.reserve(static_cast<size_t>(keys));
  for (int64_t i = 0; i < keys; ++i) all.push_back(fmt::format("marina|guest{:09d}@example.org", i));
  Time now = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 15));
  size_t size = 0;
  for (auto _ : state) {
    portal::EmailLimiter limiter;
    for (const std::string& k : all) {
      benchmark::DoNotOptimize(limiter.Allow(k, now));
      now += spacing;
    }
    size = limiter.size();
  }
  state.counters["size"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * keys);
}

// A request a millisecond: 900,000 keys live in the window once it is full.
void BM_Allow(benchmark::State& state) { Allow(state, std::chrono::milliseconds(1)); }
BENCHMARK(BM_Allow)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);

// A request every 10 ms: 90,000 keys live, so both runs spend most of their requests sweeping.
void BM_AllowSparse(benchmark::State& state) { Allow(state, std::chrono::milliseconds(10)); }
BENCHMARK(BM_AllowSparse)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
