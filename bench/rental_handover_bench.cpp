// The identity retention job of the rental handover on SQLite (a file, as in production), over
// 1,000 and 2,000 bookings closed two years ago, each with its check-out draft holding an
// encrypted identity and one identity-document photo:
//
// - BM_IdentityRetention: one run of the marina's purge (the page reads, then per draft its own
//   transaction: lock, photos, soft delete of the file, photo row delete, draft update, audit
//   row). Doubling the candidates must cost at most 2.2×; "per_item" is the time per draft.
// - BM_IdentityRetentionRaw: the yardstick, the same writes as plain statements in one
//   transaction a draft, after one plain read of the candidates; "statements" counts them.
//   (Debug+ASan: the job ran at about 10× the yardstick, doubling at 1.9–2.1×; most of it is
//   the draft update, which rewrites every editable column, the completing user's reference
//   among them, so that SQLite opens a statement journal for each draft.)
// The drafts are restored between iterations, outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/rental/handover/service.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/rental_handovers.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;

Time HandoverBenchNow() {
  return store::UTC(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1) + 9h);
}

struct Candidate {
  std::string handover;
  std::string file;
  std::string photo;
};

struct Closed {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{HandoverBenchNow()};
  std::unique_ptr<audit::Writer> audit;
  std::unique_ptr<rental::handover::Service> handover;
  std::vector<Candidate> candidates;
};

// `n` closed bookings of one unit, each with its check-out draft and identity photo, written
// inside one transaction.
Closed& ClosedBookings(int n) {
  static std::map<int, Closed*> sets;
  Closed*& s = sets[n];
  if (s != nullptr) return *s;
  s = new Closed;
  Time now = HandoverBenchNow();
  Time closed = now - std::chrono::hours(24 * 730);
  s->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
  s->audit = std::make_unique<audit::Writer>(s->clock);
  s->handover = rental::handover::Service::NewService(
      rental::handover::Deps{.db = &s->marina->db(), .clock = &s->clock, .audit = s->audit.get()});
  const store::MarinaScope& scope = s->marina->scope;
  s->marina->db().RunInTx(s->marina->ctx, [&](const Context& c, store::Tx& tx) {
    std::string rc = store::NewID(), item = store::NewID(), unit = store::NewID();
    std::string formula = store::NewID();
    tx.Exec(c,
            "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'RENT', '{\"it\": \"Noleggio\"}', ?, ?)",
            {rc, scope.ID(), now, now});
    tx.Exec(c,
            "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
            "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'RENT', "
            "'{\"it\": \"Noleggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
            {item, scope.ID(), rc, now, now});
    tx.Exec(c,
            "INSERT INTO rental_formulas (id, marina_id, code, name, kind, created_at, "
            "updated_at) VALUES (?, ?, 'DAY', '{\"it\":\"Giornata\"}', 'day', ?, ?)",
            {formula, scope.ID(), now, now});
    tx.Exec(c,
            "INSERT INTO rental_units (id, marina_id, vessel_id, code, category, seats, "
            "fuel_type, tank_milli, item_id, created_at, updated_at) VALUES (?, ?, ?, 'U1', "
            "'rib', 6, 'petrol', 60000, ?, ?, ?)",
            {unit, scope.ID(), s->marina->vessel_id, item, now, now});
    calendar::Date day = calendar::Date::FromCivil(2024, 1, 1);
    for (int i = 0; i < n; ++i) {
      std::string booking = store::NewID();
      Candidate cand{store::NewID(), store::NewID(), store::NewID()};
      tx.Exec(c,
              "INSERT INTO rental_bookings (id, marina_id, number, year, unit_id, formula_id, "
              "starts_on, start_slot, ends_on, end_slot, status, closed_at, created_at, "
              "updated_at) VALUES (?, ?, ?, 2024, ?, ?, ?, 0, ?, 48, 'closed', ?, ?, ?)",
              {booking, scope.ID(), i + 1, unit, formula, day, day, closed, closed, closed});
      tx.Exec(c,
              "INSERT INTO rental_handovers (id, marina_id, booking_id, phase, identity_enc, "
              "created_at, updated_at) VALUES (?, ?, ?, 'checkout', 'sealed', ?, ?)",
              {cand.handover, scope.ID(), booking, closed, closed});
      tx.Exec(c,
              "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, "
              "sha256, storage_key, created_at, updated_at) VALUES (?, ?, 'document', "
              "'image/jpeg', 10, ?, ?, ?, ?)",
              {cand.file, scope.ID(), std::string(64, 'b'), "rental/" + cand.file, closed,
               closed});
      s->candidates.push_back(std::move(cand));
    }
  });
  return *s;
}

// Gives every draft back its identity and photo.
void Restore(Closed& s) {
  const store::MarinaScope& scope = s.marina->scope;
  Time closed = HandoverBenchNow() - std::chrono::hours(24 * 730);
  s.marina->db().RunInTx(s.marina->ctx, [&](const Context& c, store::Tx& tx) {
    tx.Exec(c,
            "UPDATE rental_handovers SET identity_enc = 'sealed', identity_purged_at = NULL "
            "WHERE marina_id = ?",
            {scope.ID()});
    tx.Exec(c, "UPDATE stored_files SET deleted_at = NULL WHERE marina_id = ?", {scope.ID()});
    tx.Exec(c, "DELETE FROM rental_handover_files WHERE marina_id = ?", {scope.ID()});
    for (const Candidate& cand : s.candidates) {
      tx.Exec(c,
              "INSERT INTO rental_handover_files (id, marina_id, handover_id, kind, file_id, "
              "created_at) VALUES (?, ?, ?, 'id_document', ?, ?)",
              {cand.photo, scope.ID(), cand.handover, cand.file, closed});
    }
  });
}

void BM_IdentityRetention(benchmark::State& state) {
  Closed& s = ClosedBookings(static_cast<int>(state.range(0)));
  int64_t purged = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Restore(s);
    state.ResumeTiming();
    purged = s.handover->PurgeIdentities(s.marina->ctx, s.marina->scope);
  }
  if (purged != state.range(0)) state.SkipWithError("not every draft was purged");
  state.counters["purged"] = static_cast<double>(purged);
  state.counters["per_item"] = benchmark::Counter(
      static_cast<double>(purged), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdentityRetention)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The same rows written by hand: the candidates read once, then per draft one transaction of
// the file, photo, draft and audit statements.
void BM_IdentityRetentionRaw(benchmark::State& state) {
  Closed& s = ClosedBookings(static_cast<int>(state.range(0)));
  const store::MarinaScope& scope = s.marina->scope;
  Time cutoff = HandoverBenchNow() - std::chrono::hours(24 * 365);
  int64_t statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Restore(s);
    state.ResumeTiming();
    std::vector<store::RentalHandover> due =
        store::RentalIdentityToPurge(s.marina->ctx, s.marina->db(), scope,
                                     static_cast<int>(state.range(0)), cutoff, "");
    std::map<std::string, const Candidate*> by_handover;
    for (const Candidate& cand : s.candidates) by_handover[cand.handover] = &cand;
    statements = 1;
    Time now = HandoverBenchNow();
    for (const store::RentalHandover& h : due) {
      const Candidate& cand = *by_handover.at(h.id);
      s.marina->db().RunInTx(s.marina->ctx, [&](const Context& c, store::Tx& tx) {
        bench::StatementCounter counter(tx);
        counter.Exec(c,
                     "UPDATE stored_files SET deleted_at = ?, updated_at = ? WHERE marina_id = ? "
                     "AND id = ? AND deleted_at IS NULL",
                     {now, now, scope.ID(), cand.file});
        counter.Exec(c, "DELETE FROM rental_handover_files WHERE marina_id = ? AND id = ?",
                     {scope.ID(), cand.photo});
        counter.Exec(c,
                     "UPDATE rental_handovers SET identity_enc = NULL, identity_purged_at = ?, "
                     "version = version + 1, updated_at = ? WHERE marina_id = ? AND id = ?",
                     {now, now, scope.ID(), h.id});
        counter.Exec(c,
                     "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, "
                     "actor_id, action, entity_type, entity_id, diff, created_at) VALUES (?, ?, "
                     "?, 'system', 'rental.identity_retention', "
                     "'rental_handover.identity_purge', 'rental_handover', ?, ?, ?)",
                     {store::NewID(), scope.OrgID(), scope.ID(), h.id,
                      fmt::format("{{\"booking_id\":\"{}\",\"files\":1}}", h.booking_id), now});
        statements += counter.statements;
      });
    }
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_IdentityRetentionRaw)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
