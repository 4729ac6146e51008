// Online stays. BM_OnlineCreateCancel creates an online transit of 30 and of 60 nights on a
// berth that belongs to two online quota groups through CreateOnlineTransitTx, then cancels it
// through CancelOnlineTransitTx, each in a transaction of its own; the statements of both are
// counted. The 60-night stay should cost at most 2.2 times the 30-night one. SQLite on a file.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

#include "domain/contract/service.h"
#include "occupancy_harbour.h"
#include "statement_counter.h"

namespace {

using namespace vorlo;

// Sets up a small marina with a price list and two quota groups around its first berth, then books
// and cancels the same stay there again and again. Input() describes the stay and has Price()
// attach a ready-made price for the same dates; the benchmark hands it to the contract service and
// cancels by the id that comes back. Each cancel must succeed before the next create, because
// every stay asks for the same berth from the same night.
struct OnlineBench : bench::OccBenchHarbour {
  std::unique_ptr<contract::Service> contracts;
  std::string list_id;
  int64_t refs = 0;

  OnlineBench() : OccBenchHarbour(store::Kind::kSQLite, 8) {
    // The service gets plain pointers to members of the base, which is complete by now; as a
    // member of the derived struct it is also destroyed before them.
    contracts = std::make_unique<contract::Service>(contract::Deps{
        .db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox, .occupancy = svc.get()});
    Time now = clock.Now();
    list_id = store::NewID();
    db().Exec(ctx,
              "INSERT INTO price_lists (id, marina_id, code, name, status, valid_from, valid_to, "
              "contract_types, content_sha256, created_at, updated_at) VALUES (?, ?, 'TRN', "
              "'{\"it\":\"Transiti\"}', 'active', '2025-01-01', '2030-12-31', '[\"transit\"]', "
              "'x', ?, ?)",
              {list_id, scope.ID(), now, now});
    // Only berths[0] joins the groups. A quota of 4 is enough because one stay is live at a time.
    for (std::string_view code : {"WEB", "PONTILE"}) {
      std::string group = store::NewID();
      db().Exec(ctx,
                "INSERT INTO berth_groups (id, marina_id, code, name, online_quota_kind, "
                "online_quota_value, created_at, updated_at) VALUES (?, ?, ?, '\"G\"', 'count', "
                "4, ?, ?)",
                {group, scope.ID(), std::string(code), now, now});
      db().Exec(ctx,
                "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, "
                "resource_type, resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
                {store::NewID(), scope.ID(), group, map_id, berths[0], now});
    }
  }

  store::DB& db() { return tdb->db(); }

  // A priced stay as the booking flow hands it over: a snapshot of the active list.
  contract::OnlinePrice Price(calendar::Date arrival, int nights) const {
    // No pricing runs: the total is set by hand at 6,100 cents a night, so 30 nights make 183,000
    // and 60 make 366,000.
    contract::Priced p;
    p.snapshot.engine_version = 1;
    p.snapshot.request.contract_type = "transit";
    p.snapshot.request.arrival = arrival;
    p.snapshot.request.departure = arrival.AddDays(nights);
    p.snapshot.request.price_list_id = list_id;
    p.snapshot.resolved.price_list_id = list_id;
    p.snapshot.breakdown.total = money::Cents(6100 * nights);
    // Encoded once the snapshot is complete, and before `p` is moved from.
    p.raw = contract::EncodeSnapshot(p.snapshot);
    return contract::OnlinePrice(std::move(p));
  }

  contract::OnlineTransitInput Input(int nights) {
    contract::OnlineTransitInput in;
    in.channel = "online";
    in.vessel = contract::NewVesselInput{.name = "Brezza", .loa_cm = 1000, .beam_cm = 350};
    in.arrival = calendar::Date::FromCivil(2026, 1, 1);
    in.departure = in.arrival.AddDays(nights);
    in.placement.resource_type = "berth";
    in.placement.resource_id = berths[0];
    in.hold_until = clock.Now() + std::chrono::hours(1);
    in.booking.id = store::NewID();
    // Rises with each call, starting at R0000001, so no two bookings in one database share a
    // reference.
    in.booking.reference = fmt::format("R{:07d}", ++refs);
    in.booking.token_nonce = in.booking.reference;
    in.price = Price(in.arrival, nights);
    return in;
  }
};

void BM_OnlineCreateCancel(benchmark::State& state) {
  const int nights = static_cast<int>(state.range(0));
  // A marina of its own for each call, so the 60-night run does not start among rows left by the
  // 30-night one.
  OnlineBench b;
  int64_t statements = 0;
  for (auto _ : state) {
    // Building the input is timed too, though it lies outside both transactions.
    contract::OnlineTransitInput in = b.Input(nights);
    std::string id;
    int64_t sent = 0;
    b.db().RunInTx(b.ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      id = b.contracts->CreateOnlineTransitTx(c, counter, b.scope, contract::Who{}, in)
               .contract.id;
      sent += counter.statements;
    });
    b.db().RunInTx(b.ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      b.contracts->CancelOnlineTransitTx(c, counter, b.scope, contract::Who{}, id, 0, "");
      sent += counter.statements;
    });
    statements = sent;
  }
  state.counters["statements"] = static_cast<double>(statements);
}
// The fixed count gives both lengths the same 60 pairs of create and cancel.
BENCHMARK(BM_OnlineCreateCancel)->Arg(30)->Arg(60)->Iterations(60);

}  // namespace
