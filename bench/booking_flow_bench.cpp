// The public booking flow on SQLite (a file, as in production), on a marina of 200 berths of
// 12.00×4.00 m sold online in 40 categories of five berths, with a transit list of 50.00 a
// night and bookings going on by approval (no payment provider):
//
// - BM_Seen: the lost-demand set at its capacity of 10,000 keys fed 1,000,000 and 2,000,000
//   distinct keys (at most 2.2×); "size" shows the memory staying flat.
// - BM_Availability: a search of three nights for a 10.00×3.50 m vessel over the 40
//   categories, beside BM_AvailabilityCallsAlone, the ledger search and one online price of
//   each available category made directly (at most 1.5×).
// - BM_Create: a hold among 10,000 and 20,000 earlier confirmed online bookings (at most 2.2×),
//   each on a stay of its own so no hold meets another.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "booking_marina.h"
#include "domain/booking/service.h"

namespace vorlo {
namespace {

using calendar::Date;

using bench::kCategories;
using bench::kFirstArrival;
using Marina = bench::BookingMarina;

Marina& Book(int earlier) { return bench::BookingBook(earlier); }

// Argument: the distinct keys fed to the set.
void BM_Seen(benchmark::State& state) {
  const int64_t keys = state.range(0);
  std::vector<std::string> all;
  all.reserve(static_cast<size_t>(keys));
  for (int64_t i = 0; i < keys; ++i) all.push_back(fmt::format("client-{:09d}|2025-07-01", i));
  const Time now = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 15));
  size_t size = 0;
  for (auto _ : state) {
    booking::Dedupe seen(booking::kLostDemandTTL, booking::kLostDemandKeys);
    for (const std::string& k : all) benchmark::DoNotOptimize(seen.Seen(k, now));
    size = seen.size();
  }
  state.counters["size"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_Seen)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_Availability(benchmark::State& state) {
  Marina& m = Book(0);
  const booking::AvailabilityInput in = m.Stay();
  int64_t available = 0;
  for (auto _ : state) {
    booking::Availability a = m.booking->GetAvailability(m.ctx, "bench", in);
    available = 0;
    for (const auto& c : a.categories) available += c.available && c.from_cents > 0 ? 1 : 0;
  }
  state.counters["priced"] = static_cast<double>(available);
}
BENCHMARK(BM_Availability)->Unit(benchmark::kMillisecond);

// The yardstick: the ledger's search and one online price of each category's first solution.
void BM_AvailabilityCallsAlone(benchmark::State& state) {
  Marina& m = Book(0);
  const booking::AvailabilityInput in = m.Stay();
  const booking::MarinaCtx mc = m.booking->Resolve(m.ctx, "bench", false);
  const booking::Catalogue cat = m.booking->LoadCatalogue(m.ctx, m.db(), m.scope);
  int64_t priced = 0;
  for (auto _ : state) {
    auto solutions = m.booking->Search(m.ctx, m.scope, "online", in.arrival, in.departure,
                                       in.vessel);
    priced = 0;
    for (const auto& [code, list] : booking::Service::ByCategory(cat, solutions)) {
      benchmark::DoNotOptimize(m.booking->PriceStay(m.ctx, mc, "online", in.arrival,
                                                    in.departure, in.vessel, list.front(), {},
                                                    ""));
      ++priced;
    }
  }
  state.counters["priced"] = static_cast<double>(priced);
}
BENCHMARK(BM_AvailabilityCallsAlone)->Unit(benchmark::kMillisecond);

// Argument: the earlier bookings. Each iteration holds three nights on a stay of its own.
void BM_Create(benchmark::State& state) {
  Marina& m = Book(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int64_t n = m.created++;
    booking::CreateInput in;
    in.arrival = kFirstArrival.AddDays((n / 200) * 4);
    in.departure = in.arrival.AddDays(3);
    in.vessel = booking::Vessel{1000, 350, 0, ""};
    in.category = fmt::format("C{:02d}", n % kCategories);
    in.idempotency_key = fmt::format("bench-key-{:08d}", n);
    in.body_sha256 = std::string(64, 'a');
    in.locale = "it";
    benchmark::DoNotOptimize(m.booking->Create(m.ctx, "bench", in));
  }
}
BENCHMARK(BM_Create)->Arg(10000)->Arg(20000)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
