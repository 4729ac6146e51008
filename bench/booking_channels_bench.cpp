// Booking channels on SQLite (a file, as in production), on the booking benchmarks' marina (200
// berths in 40 categories) with one enabled, pushing connection to the development channel
// mapping its categories "S00" to "S39" onto them:
//
// - BM_ChannelNights: the nights of every category for 180 and 365 nights from today, without
//   prices (an availability push; 365 at most 2.2× 180) and with them (a full push), beside
//   BM_SearchEachNight, the one-night ledger search of each night made directly.
// - BM_DuplicateApply: a "new" message applied again once it was booked, beside
//   BM_ConflictingInserts, a raw transaction of the event and reservation inserts that meet
//   its unique keys (at most 1.5×).
// - BM_HandleDirty: an occupancy event of a marina whose connection is already dirty;
//   BM_MarkDirtyStatements counts what marking it sends ("statements") and changes ("rows").
// - BM_Pull: a pull of 100 and of 200 new reservations, each booked (at most 2.2×).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "booking_marina.h"
#include "domain/booking/channel.h"
#include "domain/channel/fakechannel/channel.h"
#include "domain/channel/service.h"
#include "statement_counter.h"
#include "store/channels.h"

namespace vorlo {
namespace {

using calendar::Date;

constexpr std::string_view kCode = "fake";

struct Channels {
  bench::BookingMarina& m = bench::BookingBook(0);
  std::shared_ptr<channel::fakechannel::Channel> driver =
      std::make_shared<channel::fakechannel::Channel>(std::string(kCode), 1000);
  std::unique_ptr<channel::Service> svc;
  int64_t sent = 0;

  Channels() {
    svc = std::make_unique<channel::Service>(channel::Deps{
        .db = &m.db(), .clock = &m.clock, .audit = &m.audit, .outbox = &m.outbox,
        .keys = crypto::ParseKeyRing(crypto::GenerateKey()), .booking = m.booking.get(),
        .channels = {driver}});
    store::ChannelConnection c;
    c.id = store::NewID();
    c.marina_id = m.scope.ID();
    c.channel_code = std::string(kCode);
    c.enabled = true;
    c.push_enabled = true;
    c.push_dirty = true;
    std::string map = "{";
    for (int k = 0; k < bench::kCategories; ++k) {
      map += fmt::format(R"({}"S{:02d}":"C{:02d}")", k == 0 ? "" : ",", k, k);
    }
    c.category_map = store::JSON(map + "}");
    c.created_at = c.updated_at = m.clock.Now();
    store::InsertChannelConnection(m.ctx, m.db(), c);
  }

  // A new reservation of two nights, the categories taken in turn; every 200 (a berth each)
  // move on three days, so none meets an earlier one.
  ext::ChannelReservation Next() {
    const int64_t n = sent++;
    const Date arrival = Date::FromCivil(2025, 8, 1).AddDays((n / 200) * 3);
    ext::ChannelReservation r;
    r.event_id = fmt::format("ev-{:08d}", n);
    r.external_ref = fmt::format("ref-{:08d}", n);
    r.kind = "new";
    r.category_code = fmt::format("S{:02d}", n % bench::kCategories);
    r.arrival = arrival.String();
    r.departure = arrival.AddDays(2).String();
    r.loa_cm = 1000;
    r.beam_cm = 350;
    r.guest.first_name = "Ada";
    r.guest.last_name = "Rossi";
    r.guest.email = fmt::format("ada{}@example.org", n);
    r.amount_cents = 10000;
    r.currency = "EUR";
    r.received_at = m.clock.Now();
    return r;
  }
};

Channels& Shared() {
  static Channels* c = new Channels;
  return *c;
}

// Argument: the nights from today; `priced` for a full push.
void Nights(benchmark::State& state, bool priced) {
  Channels& ch = Shared();
  const booking::Vessel v{channel::kRefLOACm, channel::kRefBeamCm, 0, ""};
  size_t categories = 0;
  for (auto _ : state) {
    auto nights = ch.m.booking->ChannelNights(ch.m.ctx, ch.m.scope.ID(), ch.m.scope.OrgID(),
                                              state.range(0), priced, v);
    categories = nights.size();
  }
  state.counters["categories"] = static_cast<double>(categories);
}
void BM_ChannelNights(benchmark::State& state) { Nights(state, false); }
BENCHMARK(BM_ChannelNights)->Arg(180)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_ChannelNightsPriced(benchmark::State& state) { Nights(state, true); }
BENCHMARK(BM_ChannelNightsPriced)->Arg(180)->Arg(365)->Unit(benchmark::kMillisecond);

void BM_SearchEachNight(benchmark::State& state) {
  Channels& ch = Shared();
  const booking::Vessel v{channel::kRefLOACm, channel::kRefBeamCm, 0, ""};
  const Date today = calendar::In(ch.m.clock.Now(), &calendar::Location::UTC());
  for (auto _ : state) {
    for (int64_t n = 0; n < state.range(0); ++n) {
      benchmark::DoNotOptimize(ch.m.booking->Search(ch.m.ctx, ch.m.scope, "external",
                                                    today.AddDays(n), today.AddDays(n + 1), v));
    }
  }
}
BENCHMARK(BM_SearchEachNight)->Arg(180)->Arg(365)->Unit(benchmark::kMillisecond);

// The message applied once before the loop, booked.
const ext::ChannelReservation& Applied() {
  static const ext::ChannelReservation* r = [] {
    Channels& ch = Shared();
    auto* out = new ext::ChannelReservation(ch.Next());
    ch.svc->ApplyReservation(ch.m.ctx, ch.m.scope, kCode, *out);
    return out;
  }();
  return *r;
}

void BM_DuplicateApply(benchmark::State& state) {
  Channels& ch = Shared();
  const ext::ChannelReservation& r = Applied();
  for (auto _ : state) ch.svc->ApplyReservation(ch.m.ctx, ch.m.scope, kCode, r);
}
BENCHMARK(BM_DuplicateApply)->Unit(benchmark::kMillisecond);

// The yardstick: a transaction of the event and reservation inserts that meet the applied
// message's unique keys, as the store writes them.
void BM_ConflictingInserts(benchmark::State& state) {
  Channels& ch = Shared();
  const ext::ChannelReservation& r = Applied();
  const Time now = ch.m.clock.Now();
  bool inserted = true;
  for (auto _ : state) {
    ch.m.db().RunInTx(ch.m.ctx, [&](const Context& c, store::Tx& tx) {
      store::ChannelEvent ev;
      ev.id = store::NewID();
      ev.marina_id = ch.m.scope.ID();
      ev.channel_code = std::string(kCode);
      ev.event_id = r.event_id;
      ev.status = "applied";
      ev.received_at = ev.created_at = now;
      store::ChannelReservation res;
      res.id = store::NewID();
      res.marina_id = ch.m.scope.ID();
      res.channel_code = std::string(kCode);
      res.external_ref = r.external_ref;
      res.status = "received";
      res.payload_sha256 = channel::PayloadHash(r);
      res.created_at = res.updated_at = now;
      const bool event = store::InsertChannelEvent(c, tx, ev);
      const bool reservation = store::InsertChannelReservation(c, tx, res);
      inserted = event || reservation;
    });
  }
  if (inserted) state.SkipWithError("the inserts did not conflict");
}
BENCHMARK(BM_ConflictingInserts)->Unit(benchmark::kMillisecond);

void BM_HandleDirty(benchmark::State& state) {
  Channels& ch = Shared();
  ext::Event e;
  e.id = store::NewID();
  e.type = "occupancy.allocation_created";
  e.organization_id = ch.m.scope.OrgID();
  e.marina_id = ch.m.scope.ID();
  e.occurred_at = ch.m.clock.Now();
  for (auto _ : state) ch.svc->Handle(ch.m.ctx, e);
}
BENCHMARK(BM_HandleDirty)->Unit(benchmark::kMillisecond);

// A runner that passes statements on and adds up the rows they change.
class RowCounter final : public store::Runner {
 public:
  explicit RowCounter(store::Runner& inner) : inner_(inner) {}
  store::Kind kind() const override { return inner_.kind(); }
  int64_t rows = 0;

 protected:
  store::ExecResult DoExec(const Context& ctx, std::string_view sql,
                           std::span<const store::Value> args) override {
    store::ExecResult r = inner_.Exec(ctx, sql, args);
    rows += r.rows_affected;
    return r;
  }
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const store::Value> args,
               const store::RowFunc& fn) override {
    inner_.QueryEach(ctx, sql, args, fn);
  }

 private:
  store::Runner& inner_;
};

void BM_MarkDirtyStatements(benchmark::State& state) {
  Channels& ch = Shared();
  int64_t statements = 0, rows = 0;
  for (auto _ : state) {
    RowCounter changed(ch.m.db());
    bench::StatementCounter counter(changed);
    store::MarkChannelsDirty(ch.m.ctx, counter, ch.m.scope.ID());
    statements = counter.statements;
    rows = changed.rows;
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_MarkDirtyStatements)->Unit(benchmark::kMillisecond);

// Argument: the reservations waiting at the channel; each iteration books a fresh set.
void BM_Pull(benchmark::State& state) {
  Channels& ch = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ext::ChannelReservation> batch;
    for (int64_t i = 0; i < state.range(0); ++i) batch.push_back(ch.Next());
    ch.driver->Inject(batch);
    state.ResumeTiming();
    ch.svc->RunPull(ch.m.ctx);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Pull)->Arg(100)->Arg(200)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
