// The rental handover on SQLite (a file, as in production), its services wired as in
// production. Debug+ASan figures on a shared machine: only the ratios of a pair measured in
// one run mean anything. "statements" and "statements_per_item" count what the service sends
// to SQLite (every statement of every connection while counted, transaction control left out),
// or what the yardstick sends through a StatementCounter.
//
// The identity retention job, over 1,000 and 2,000 bookings closed two years ago, each with
// its check-out draft holding an encrypted identity and one identity-document photo:
//
// - BM_IdentityRetention: one run of the marina's purge (the page reads, then per draft its own
//   transaction: lock, photos, soft delete of the file, photo row delete, draft update, audit
//   row). Doubling the candidates must cost at most 2.2×, with the same statements per draft;
//   "per_item" is the time per draft.
// - BM_IdentityRetentionRaw: the yardstick, the same writes as plain statements in one
//   transaction a draft, after one plain read of the candidates; "statements" counts them.
//   (Debug+ASan: the job ran at about 2.5–10× the yardstick, doubling at 1.9–2.1×, 7
//   statements a draft; most of it is the draft update, which rewrites every editable column,
//   the completing user's reference among them, so that SQLite opens a statement journal for
//   each draft.)
// The drafts are restored between iterations, outside the timing.
//
// Check-in (BM_CheckIn) of a booking with N open damages and N extras consumed, N = 10 and 20,
// against BM_CheckInRaw, one raw transaction writing the same rows one statement a row: at
// most 1.5× at 20, its statements linear in N. (Debug+ASan: 2.7–3.3× at 20, 3.3–3.7× at 10;
// 47 + N statements against 16 + 3 N: per pair only the damage's update, the extras, their
// price rules and the items of the answer's extras being one read each, and the answer built
// inside the transaction. The rest is the width of what the services read and write, the
// item rows, the charge and its lines, the booking and its settings decoded from JSON, audit
// and event rows, against the yardstick's narrow statements.)
//
// The deposits job (BM_Deposits) over 1,000 and 2,000 card deposits waiting for their capture,
// against BM_DepositsRaw, the plain reads and capture marks of the same deposits: doubling at
// most 2.2×, statements per deposit the same. (Debug+ASan: doubling 1.7–1.9×, 4 statements a
// deposit against 3, 3.9× the yardstick: the intent is read by the job and again by the
// capture.)
//
// A photo of 4 and 8 MiB (BM_Photo; 8 MiB is the largest a photo may be) beside the file store
// sealing the same bytes alone (BM_PhotoBlob, also at 16 MiB): doubling at most 2.2×.
// BM_PhotoBesideLockedBooking shows that no lock is held while the blob is written.
// (Debug+ASan: 4 to 8 MiB 1.9×; the upload is the blob's sealing, 1.0× BM_PhotoBlob;
// the file store 8 to 16 MiB 2.0×.)
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/charge/service.h"
#include "domain/collect/card_fake_test.h"
#include "domain/collect/service.h"
#include "domain/event/outbox.h"
#include "domain/paydriver/registry.h"
#include "domain/payment/service.h"
#include "domain/rental/fleet/service.h"
#include "domain/rental/handover/service.h"
#include "domain/rental/reservation/service.h"
#include "ext/errors.h"
#include "ext/payment.h"
#include "filestore/store.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/rental_handovers.h"
#include "store/rental_settings.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;

Time HandoverBenchNow() {
  return store::UTC(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1) + 9h);
}

// Every statement an SQLite connection of this process runs while counting is on, leaving out
// transaction control, pragmas and trigger programs: the statements of a service call that
// opens its own transactions, which a StatementCounter cannot stand in front of.
std::atomic<bool> sql_counting{false};
std::atomic<int64_t> sql_statements{0};

int CountStatement(unsigned type, void*, void*, void* text) {
  if (type != SQLITE_TRACE_STMT || !sql_counting.load()) return 0;
  std::string_view sql(static_cast<const char*>(text));
  size_t at = sql.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return 0;
  sql.remove_prefix(at);
  for (std::string_view skip : {"--", "BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE",
                                "PRAGMA"}) {
    if (sql.size() < skip.size()) continue;
    bool same = true;
    for (size_t i = 0; i < skip.size() && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(sql[i])) == skip[i];
    }
    if (same) return 0;
  }
  ++sql_statements;
  return 0;
}

int TraceConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, CountStatement, nullptr);
  return SQLITE_OK;
}

// Installed before main, so every connection the benchmarks open is traced.
const bool statements_traced = [] {
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(reinterpret_cast<void*>(TraceConnection)));
  return true;
}();

// Counts the statements of what runs between construction and Stop.
class Statements {
 public:
  Statements() {
    sql_statements = 0;
    sql_counting = true;
  }
  ~Statements() { sql_counting = false; }
  int64_t Stop() {
    sql_counting = false;
    return sql_statements.load();
  }
};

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
  int64_t purged = 0, statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Restore(s);
    state.ResumeTiming();
    Statements count;
    purged = s.handover->PurgeIdentities(s.marina->ctx, s.marina->scope);
    statements = count.Stop();
  }
  if (purged != state.range(0)) state.SkipWithError("not every draft was purged");
  state.counters["purged"] = static_cast<double>(purged);
  state.counters["statements_per_item"] =
      static_cast<double>(statements) / static_cast<double>(std::max<int64_t>(purged, 1));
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

// ---- The desk: check-in, the deposits job and photo uploads through the wired services ----

using collect::testing::CardPay;

// The file stores' directories, removed when the process exits.
struct Dirs {
  std::vector<std::string> paths;
  ~Dirs() {
    std::error_code ec;
    for (const std::string& p : paths) std::filesystem::remove_all(p, ec);
  }
};
Dirs dirs;

constexpr int kExtras = 20;

// One marina with the handover wired as in production (fleet, reservations, ledger, payments,
// card collection over CardPay, an encrypted file store): one petrol unit, a formula with
// fuel included and no late fee, 20 extras and a damage item, each with its own priced item.
struct Desk {
  std::unique_ptr<bench::BenchMarina> m;
  clock::Fake clock{HandoverBenchNow()};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  std::shared_ptr<CardPay> card = std::make_shared<CardPay>();
  paydriver::Registry registry = paydriver::NewRegistry({card});
  std::string dir;
  std::unique_ptr<filestore::Store> files;
  std::unique_ptr<rental::fleet::Service> fleet;
  std::unique_ptr<rental::reservation::Service> reservations;
  std::unique_ptr<charge::Service> charges;
  std::unique_ptr<payment::Service> payments;
  std::unique_ptr<collect::Service> collect;
  std::unique_ptr<rental::handover::Service> handover;
  std::shared_ptr<collect::RentalDepositHooks> deposit_hooks;
  auth::Principal owner;
  std::string unit, formula, customer;
  std::vector<std::string> extras;
  int64_t number = 0;

  Desk() {
    Time now = HandoverBenchNow();
    m = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
    store::DB& db = m->db();
    const store::MarinaScope& scope = m->scope;
    dir = (std::filesystem::temp_directory_path() / "vorlo-handover-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) throw Error("bench: no temporary directory");
    dirs.paths.push_back(dir);
    files = std::make_unique<filestore::Store>(filestore::Store::New(dir, keys));
    fleet = std::make_unique<rental::fleet::Service>(
        rental::fleet::Deps{.db = &db, .clock = &clock, .audit = &audit, .keys = &keys});
    reservations = std::make_unique<rental::reservation::Service>(
        rental::reservation::Deps{.db = &db, .clock = &clock, .audit = &audit,
                                  .outbox = &outbox, .keys = &keys, .fleet = fleet.get()});
    charges = std::make_unique<charge::Service>(
        charge::Deps{.db = &db, .clock = &clock, .audit = &audit, .outbox = &outbox});
    payments = std::make_unique<payment::Service>(payment::Deps{.db = &db,
                                                                .clock = &clock,
                                                                .audit = &audit,
                                                                .outbox = &outbox,
                                                                .keys = &keys,
                                                                .charges = charges.get()});
    collect = std::make_unique<collect::Service>(collect::Deps{.db = &db,
                                                               .clock = &clock,
                                                               .audit = &audit,
                                                               .outbox = &outbox,
                                                               .keys = keys,
                                                               .drivers = &registry,
                                                               .base_url = "https://pay.example"});
    handover = rental::handover::Service::NewService(
        rental::handover::Deps{.db = &db,
                               .clock = &clock,
                               .audit = &audit,
                               .outbox = &outbox,
                               .keys = &keys,
                               .files = files.get(),
                               .reservations = reservations.get(),
                               .fleet = fleet.get(),
                               .charges = charges.get(),
                               .collect = collect.get(),
                               .payments = payments.get()});
    reservations->SetHooks(handover->BookingHooks());
    deposit_hooks = handover->DepositHooks();
    collect->SetRentalDepositHooks(deposit_hooks.get());
    owner = auth::Principal{.kind = "user",
                            .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
    db.Exec(m->ctx,
            "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
            "(?, 'desk@porto.it', 'Desk', ?, ?)",
            {owner.user_id, now, now});
    std::string damage_item;
    db.RunInTx(m->ctx, [&](const Context& c, store::Tx& tx) {
      std::string rc = store::NewID(), list = store::NewID();
      tx.Exec(c,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'RENT', '{\"it\": \"Noleggio\"}', ?, ?)",
              {rc, scope.ID(), now, now});
      tx.Exec(c,
              "INSERT INTO price_lists (id, marina_id, code, name, status, valid_from, valid_to, "
              "created_at, updated_at) VALUES (?, ?, 'L', '{\"it\":\"L\"}', 'draft', ?, ?, ?, ?)",
              {list, scope.ID(), calendar::Date::FromCivil(2025, 1, 1),
               calendar::Date::FromCivil(2026, 12, 31), now, now});
      int seq = 0;
      auto item = [&](const std::string& code, int64_t cents) {
        std::string id = store::NewID();
        tx.Exec(c,
                "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
                "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
                "'{\"it\": \"Noleggio\"}', 'service', 'hour', 2200, ?, ?, ?)",
                {id, scope.ID(), code, rc, now, now});
        tx.Exec(c,
                "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, "
                "item_id, priority, body, created_at, updated_at) VALUES (?, ?, ?, ?, 'base', "
                "'R', ?, 0, ?, ?, ?)",
                {store::NewID(), scope.ID(), list, ++seq, id,
                 fmt::format("{{\"unit_cents\": {}}}", cents), now, now});
        return id;
      };
      std::string unit_item = item("RENT", 2500);
      damage_item = item("DANNI", 100);
      for (int i = 0; i < kExtras; ++i) {
        std::string extra = store::NewID();
        tx.Exec(c,
                "INSERT INTO rental_extras (id, marina_id, item_id, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?)",
                {extra, scope.ID(), item(fmt::format("X{}", i), 500 + i), now, now});
        extras.push_back(extra);
      }
      tx.Exec(c, "UPDATE price_lists SET status = 'active', content_sha256 = 'x' WHERE id = ?",
              {list});
      unit = store::NewID();
      formula = store::NewID();
      customer = store::NewID();
      tx.Exec(c,
              "INSERT INTO rental_formulas (id, marina_id, code, name, kind, created_at, "
              "updated_at) VALUES (?, ?, 'ORA', '{\"it\":\"Ora\"}', 'hourly', ?, ?)",
              {formula, scope.ID(), now, now});
      tx.Exec(c,
              "INSERT INTO rental_units (id, marina_id, vessel_id, code, category, seats, "
              "fuel_type, tank_milli, item_id, created_at, updated_at) VALUES (?, ?, ?, 'U1', "
              "'rib', 6, 'petrol', 60000, ?, ?, ?)",
              {unit, scope.ID(), m->vessel_id, unit_item, now, now});
      tx.Exec(c,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, "
              "locale, created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', '[]', "
              "'it', ?, ?)",
              {customer, scope.ID(), now, now});
      store::RentalSettings settings = store::DefaultRentalSettings(scope.ID());
      settings.damage_item_id = damage_item;
      settings.checkin_min_photos = 0;
      store::SaveRentalSettings(c, tx, scope, settings, 0, now);
    });
    collect::ProviderSettingsInput in;
    in.enabled = true;
    in.mode = "test";
    in.methods = {"card"};
    in.secret_key = "sk_test_1";
    in.webhook_secret = "whsec_1";
    collect->UpdateProviderSettings(m->ctx, owner, scope.ID(), "cardpay", 1, in);
  }

  // A booking of yesterday handed over a day ago: its completed check-out draft, its check-in
  // draft answered and `damages` open damages of 10.00 each, written inside one transaction.
  std::string CheckedOut(int damages) {
    Time now = HandoverBenchNow();
    const store::MarinaScope& scope = m->scope;
    calendar::Date day = calendar::Date::FromCivil(2025, 12, 31);
    std::string booking = store::NewID();
    m->db().RunInTx(m->ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c,
              "INSERT INTO rental_bookings (id, marina_id, number, year, unit_id, formula_id, "
              "starts_on, start_slot, ends_on, end_slot, status, checked_out_at, created_at, "
              "updated_at) VALUES (?, ?, ?, 2025, ?, ?, ?, 20, ?, 24, 'checked_out', ?, ?, ?)",
              {booking, scope.ID(), ++number, unit, formula, day, day, now - 24h, now - 48h,
               now - 24h});
      for (auto [phase, fuel, hours, done] :
           {std::tuple{"checkout", 8, 100000, true}, std::tuple{"checkin", 6, 102000, false}}) {
        tx.Exec(c,
                "INSERT INTO rental_handovers (id, marina_id, booking_id, phase, checklist, "
                "fuel_eighths, engine_hours_milli, actual_at, completed_at, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, '[{\"key\":\"hull\",\"ok\":true}]', ?, ?, ?, ?, "
                "?, ?)",
                {store::NewID(), scope.ID(), booking, phase, fuel, hours,
                 done ? store::Value(now - 24h) : store::Value(),
                 done ? store::Value(now - 24h) : store::Value(), now - 24h, now - 24h});
      }
      for (int i = 0; i < damages; ++i) {
        tx.Exec(c,
                "INSERT INTO rental_damages (id, marina_id, booking_id, description, "
                "estimate_cents, created_at, updated_at) VALUES (?, ?, ?, ?, 1000, ?, ?)",
                {store::NewID(), scope.ID(), booking, fmt::format("Graffio {}", i),
                 now - 1h + std::chrono::microseconds(i), now - 1h});
      }
    });
    return booking;
  }

  rental::handover::CheckInInput Return(int extras_used) const {
    rental::handover::CheckInInput in;
    in.deposit_decision = "release";
    for (int i = 0; i < extras_used; ++i) in.extras.push_back({extras[i], 1000});
    return in;
  }
};

Desk& DeskOf(const std::string& name) {
  static std::map<std::string, Desk*> desks;
  Desk*& d = desks[name];
  if (d == nullptr) d = new Desk;
  return *d;
}

// Check-in with N damages and N extras: the return charge of N + 1 lines (the extras, the
// damages' excess), the extras consumed, each damage charged, the unit's engine hours, the
// booking returned and closed, the draft completed, their audit rows and events.
void BM_CheckIn(benchmark::State& state) {
  Desk& d = DeskOf("checkin");
  const int n = static_cast<int>(state.range(0));
  int64_t statements = 0;
  std::string status;
  for (auto _ : state) {
    state.PauseTiming();
    std::string booking = d.CheckedOut(n);
    rental::handover::CheckInInput in = d.Return(n);
    state.ResumeTiming();
    Statements count;
    rental::reservation::BookingView v =
        d.handover->CheckIn(d.m->ctx, d.owner, d.m->scope.ID(), booking, 0, std::move(in));
    statements = count.Stop();
    status = v.booking.status;
  }
  if (status != "closed") state.SkipWithError(("the booking is " + status).c_str());
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_CheckIn)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// The rows of that check-in written by hand in one transaction, one statement a row: the
// charge number, the charge and its N + 1 lines, the link, the N extras, the N damages, the
// unit, the booking twice, the draft, five audit rows and three events.
void BM_CheckInRaw(benchmark::State& state) {
  Desk& d = DeskOf("checkin");
  const int n = static_cast<int>(state.range(0));
  const store::MarinaScope& scope = d.m->scope;
  int64_t statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string booking = d.CheckedOut(n);
    std::vector<std::string> damages;
    d.m->db().QueryEach(d.m->ctx, "SELECT id FROM rental_damages WHERE booking_id = ?",
                        std::vector<store::Value>{booking},
                        [&](const store::Row& r) { damages.push_back(r.Text(0)); });
    std::string draft =
        d.m->db()
            .QueryRow(d.m->ctx,
                      "SELECT id FROM rental_handovers WHERE booking_id = ? AND phase = 'checkin'",
                      {booking})
            ->Text(0);
    state.ResumeTiming();
    Time now = HandoverBenchNow();
    d.m->db().RunInTx(d.m->ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      int64_t number = counter
                           .QueryRow(c,
                                     "INSERT INTO billing_sequences (marina_id, series, period, "
                                     "next_number) VALUES (?, 'charge', '2026', 2) ON CONFLICT "
                                     "(marina_id, series, period) DO UPDATE SET next_number = "
                                     "billing_sequences.next_number + 1 RETURNING next_number",
                                     {scope.ID()})
                           ->Int(0);
      std::string charge = store::NewID();
      const int lines = n + 1;
      counter.Exec(c,
                   "INSERT INTO charges (id, marina_id, number, origin_type, origin_id, "
                   "fiscal_mode, issued_on, due_on, description, total_cents, net_cents, "
                   "vat_cents, created_by_actor, created_at, updated_at) VALUES (?, ?, ?, "
                   "'rental', ?, 'receipt', ?, ?, 'Noleggio - rientro', ?, ?, ?, 'user', ?, ?)",
                   {charge, scope.ID(), fmt::format("A2026-{:06d}", number), booking,
                    calendar::Date::FromCivil(2026, 1, 1), calendar::Date::FromCivil(2026, 1, 1),
                    int64_t{1220} * lines, int64_t{1000} * lines, int64_t{220} * lines, now,
                    now});
      for (int i = 0; i < lines; ++i) {
        counter.Exec(c,
                     "INSERT INTO charge_lines (id, marina_id, charge_id, seq, description, "
                     "qty_milli, unit_cents, net_cents, vat_cents, gross_cents, vat_rate_bp, "
                     "revenue_class_code, created_at, updated_at) VALUES (?, ?, ?, ?, 'Extra', "
                     "1000, 1220, 1000, 220, 1220, 2200, 'RENT', ?, ?)",
                     {store::NewID(), scope.ID(), charge, i + 1, now, now});
      }
      counter.Exec(c,
                   "INSERT INTO rental_booking_charges (booking_id, charge_id, marina_id, kind, "
                   "created_at) VALUES (?, ?, ?, 'return', ?)",
                   {booking, charge, scope.ID(), now});
      for (int i = 0; i < n; ++i) {
        counter.Exec(c,
                     "INSERT INTO rental_booking_extras (id, marina_id, booking_id, extra_id, "
                     "qty_milli, source, created_at) VALUES (?, ?, ?, ?, 1000, 'return', ?)",
                     {store::NewID(), scope.ID(), booking, d.extras[i], now});
      }
      for (const std::string& id : damages) {
        counter.Exec(c,
                     "UPDATE rental_damages SET status = 'charged', charged_cents = "
                     "estimate_cents, version = version + 1, updated_at = ? WHERE marina_id = ? "
                     "AND id = ?",
                     {now, scope.ID(), id});
      }
      counter.Exec(c,
                   "UPDATE rental_units SET engine_hours_milli = ?, updated_at = ? WHERE "
                   "marina_id = ? AND id = ? AND engine_hours_milli < ?",
                   {int64_t{102000}, now, scope.ID(), d.unit, int64_t{102000}});
      counter.Exec(c,
                   "UPDATE rental_bookings SET status = 'returned', returned_at = ?, version = "
                   "version + 1, updated_at = ? WHERE marina_id = ? AND id = ?",
                   {now, now, scope.ID(), booking});
      counter.Exec(c,
                   "UPDATE rental_handovers SET actual_at = ?, completed_at = ?, "
                   "completed_by_user_id = ?, version = version + 1, updated_at = ? WHERE "
                   "marina_id = ? AND id = ?",
                   {now, now, d.owner.user_id, now, scope.ID(), draft});
      counter.Exec(c,
                   "UPDATE rental_bookings SET status = 'closed', closed_at = ?, version = "
                   "version + 1, updated_at = ? WHERE marina_id = ? AND id = ?",
                   {now, now, scope.ID(), booking});
      for (std::string_view action :
           {"charge.create", "rental_booking.charge", "rental_booking.return",
            "rental_handover.complete", "rental_booking.close"}) {
        counter.Exec(c,
                     "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, "
                     "actor_id, action, entity_type, entity_id, diff, created_at) VALUES (?, ?, "
                     "?, 'user', ?, ?, 'rental_booking', ?, '{}', ?)",
                     {store::NewID(), scope.OrgID(), scope.ID(), d.owner.user_id,
                      std::string(action), booking, now});
      }
      for (std::string_view type : {"charge.created", "rental.returned", "rental.changed"}) {
        counter.Exec(c,
                     "INSERT INTO outbox_events (id, organization_id, marina_id, type, payload, "
                     "occurred_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                     {store::NewID(), scope.OrgID(), scope.ID(), std::string(type),
                      fmt::format("{{\"booking_id\":\"{}\"}}", booking), now, now, now});
      }
      statements = counter.statements;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_CheckInRaw)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// `n` returned bookings whose card deposit of 200.00, authorised at the provider, waits in
// capture_pending for a capture of 50.00, written inside one transaction.
void AddWaitingDeposits(Desk& d, int n) {
  Time now = HandoverBenchNow();
  const store::MarinaScope& scope = d.m->scope;
  calendar::Date day = calendar::Date::FromCivil(2025, 12, 31);
  d.m->db().RunInTx(d.m->ctx, [&](const Context& c, store::Tx& tx) {
    for (int i = 0; i < n; ++i) {
      std::string intent = store::NewID(), booking = store::NewID();
      tx.Exec(c,
              "INSERT INTO payment_intents (id, marina_id, purpose, provider_code, customer_id, "
              "amount_cents, status, idempotency_key, provider_payment_ref, authorized_at, "
              "created_at, updated_at) VALUES (?, ?, 'rental_deposit', 'cardpay', ?, 20000, "
              "'processing', ?, ?, ?, ?, ?)",
              {intent, scope.ID(), d.customer, "deposit:" + booking, "pi_" + intent, now - 48h,
               now - 48h, now - 48h});
      tx.Exec(c,
              "INSERT INTO rental_bookings (id, marina_id, number, year, unit_id, formula_id, "
              "starts_on, start_slot, ends_on, end_slot, status, customer_id, checked_out_at, "
              "returned_at, deposit_mode, deposit_cents, deposit_status, deposit_intent_id, "
              "deposit_decision_cents, created_at, updated_at) VALUES (?, ?, ?, 2025, ?, ?, ?, "
              "20, ?, 24, 'returned', ?, ?, ?, 'preauth', 20000, 'capture_pending', ?, 5000, ?, "
              "?)",
              {booking, scope.ID(), ++d.number, d.unit, d.formula, day, day, d.customer,
               now - 24h, now - 1h, intent, now - 48h, now - 1h});
    }
  });
}

// The deposits job's runs over N waiting deposits: N / 100 runs of the marina's page, which
// capture each deposit once (the walk goes on from where the last page ended). Each capture
// reads the intent and the provider's settings, opens the credentials, asks the provider and
// marks the intent captured in a transaction of its own. The captures are undone between
// iterations, outside the timing. "per_item" is the time per deposit.
void BM_Deposits(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Desk& d = DeskOf(fmt::format("deposits-{}", n));
  if (d.number == 0) AddWaitingDeposits(d, n);
  const int runs = n / rental::handover::kDepositBatch;
  int64_t settled = 0, statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    d.m->db().Exec(d.m->ctx, "UPDATE payment_intents SET captured_at = NULL WHERE marina_id = ?",
                   {d.m->scope.ID()});
    state.ResumeTiming();
    Statements count;
    settled = 0;
    for (int r = 0; r < runs; ++r) settled += d.handover->SettleDeposits(d.m->ctx, d.m->scope);
    statements = count.Stop();
  }
  int64_t captured = d.m->db()
                         .QueryRow(d.m->ctx,
                                   "SELECT COUNT(*) FROM payment_intents WHERE marina_id = ? AND "
                                   "captured_at IS NOT NULL",
                                   {d.m->scope.ID()})
                         ->Int(0);
  if (settled != n || captured != n) state.SkipWithError("not every deposit was captured");
  state.counters["statements_per_item"] = static_cast<double>(statements) / n;
  state.counters["per_item"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_Deposits)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The same work by hand: per page of 100 one plain read of the waiting bookings, then per
// deposit a read of its intent and of the provider's settings and the capture mark in a
// transaction of its own.
void BM_DepositsRaw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Desk& d = DeskOf(fmt::format("deposits-{}", n));
  if (d.number == 0) AddWaitingDeposits(d, n);
  const store::MarinaScope& scope = d.m->scope;
  const int page = rental::handover::kDepositBatch;
  int64_t statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    d.m->db().Exec(d.m->ctx, "UPDATE payment_intents SET captured_at = NULL WHERE marina_id = ?",
                   {scope.ID()});
    state.ResumeTiming();
    bench::StatementCounter reads(d.m->db());
    statements = 0;
    std::string after;
    for (int r = 0; r < n / page; ++r) {
      std::vector<std::pair<std::string, std::string>> due;
      reads.QueryEach(d.m->ctx,
                      "SELECT id, deposit_intent_id, deposit_decision_cents, status, version "
                      "FROM rental_bookings WHERE marina_id = ? AND deposit_mode = 'preauth' AND "
                      "deposit_status = 'capture_pending' AND deposit_intent_id IS NOT NULL AND "
                      "id > ? ORDER BY id LIMIT ?",
                      std::vector<store::Value>{scope.ID(), after, page},
                      [&](const store::Row& row) { due.emplace_back(row.Text(0), row.Text(1)); });
      for (const auto& [booking, intent] : due) {
        after = booking;
        reads.QueryRow(d.m->ctx,
                       "SELECT id, amount_cents, currency, provider_code, provider_payment_ref, "
                       "authorized_at, captured_at, voided_at, status FROM payment_intents "
                       "WHERE marina_id = ? AND id = ?",
                       {scope.ID(), intent});
        reads.QueryRow(d.m->ctx,
                       "SELECT provider_code, enabled, mode, credentials_enc FROM "
                       "payment_provider_settings WHERE marina_id = ? AND provider_code = "
                       "'cardpay'",
                       {scope.ID()});
        d.m->db().RunInTx(d.m->ctx, [&](const Context& c, store::Tx& tx) {
          bench::StatementCounter counter(tx);
          Time now = HandoverBenchNow();
          counter.Exec(c,
                       "UPDATE payment_intents SET captured_at = ?, updated_at = ? WHERE "
                       "marina_id = ? AND id = ? AND captured_at IS NULL",
                       {now, now, scope.ID(), intent});
          statements += counter.statements;
        });
      }
    }
    statements += reads.statements;
  }
  state.counters["statements_per_item"] = static_cast<double>(statements) / n;
}
BENCHMARK(BM_DepositsRaw)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- Photos ----

// A JPEG of 800 × 600 pixels padded to `size` bytes; `mark` makes the bytes differ.
std::string JPEGOfSize(size_t size, int64_t mark) {
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  s += std::string("\xFF\xC0\x00\x11\x08\x02\x58\x03\x20", 9);
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  std::string tail = fmt::format("{:016d}", mark);
  s += tail;
  s.resize(size - 2, '\x5A');
  return s + "\xFF\xD9";
}

// The confirmed booking of tomorrow the photos are taken for.
std::string ConfirmedBooking(Desk& d) {
  static std::map<Desk*, std::string> bookings;
  std::string& b = bookings[&d];
  if (!b.empty()) return b;
  b = store::NewID();
  Time now = HandoverBenchNow();
  calendar::Date day = calendar::Date::FromCivil(2026, 1, 2);
  d.m->db().Exec(d.m->ctx,
                 "INSERT INTO rental_bookings (id, marina_id, number, year, unit_id, formula_id, "
                 "starts_on, start_slot, ends_on, end_slot, status, created_at, updated_at) "
                 "VALUES (?, ?, ?, 2026, ?, ?, ?, 20, ?, 24, 'confirmed', ?, ?)",
                 {b, d.m->scope.ID(), ++d.number, d.unit, d.formula, day, day, now, now});
  return b;
}

// Blobs in the desk's file store.
int64_t Blobs(const Desk& d) {
  int64_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(d.dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file() && it->path().extension() == ".bin") ++n;
  }
  return n;
}

// Removes the photos of the desk: their rows and blobs.
void ClearPhotos(Desk& d) {
  const store::MarinaScope& scope = d.m->scope;
  std::vector<std::string> keys;
  d.m->db().QueryEach(d.m->ctx, "SELECT storage_key FROM stored_files WHERE marina_id = ?",
                      std::vector<store::Value>{scope.ID()},
                      [&](const store::Row& r) { keys.push_back(r.Text(0)); });
  d.m->db().RunInTx(d.m->ctx, [&](const Context& c, store::Tx& tx) {
    tx.Exec(c, "DELETE FROM rental_handover_files WHERE marina_id = ?", {scope.ID()});
    tx.Exec(c, "DELETE FROM stored_files WHERE marina_id = ?", {scope.ID()});
  });
  for (const std::string& k : keys) d.files->Remove(k);
}

rental::handover::PhotoInput BoatPhoto(size_t size, int64_t mark) {
  return rental::handover::PhotoInput{
      .kind = "boat", .content_type = "image/jpeg", .body = JPEGOfSize(size, mark)};
}

// One boat photo of 4 and of 8 MiB (the largest a photo may be) uploaded to the check-out
// draft: checked, sealed into the file store, then linked in a transaction (stored file,
// photo row, audit row, event). The photo of the previous iteration is removed outside the
// timing.
void BM_Photo(benchmark::State& state) {
  Desk& d = DeskOf("photos");
  std::string booking = ConfirmedBooking(d);
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  int64_t mark = 0, stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClearPhotos(d);
    rental::handover::PhotoInput in = BoatPhoto(size, ++mark);
    state.ResumeTiming();
    rental::handover::FileView v = d.handover->UploadPhoto(d.m->ctx, d.owner, d.m->scope.ID(),
                                                           booking, "checkout", std::move(in));
    stored = v.file.id.empty() ? 0 : 1;
  }
  if (stored != 1) state.SkipWithError("no photo was stored");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_Photo)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The yardstick: the file store sealing the same bytes alone, also at 16 MiB, which a photo
// may not reach.
void BM_PhotoBlob(benchmark::State& state) {
  Desk& d = DeskOf("photos");
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::string body = JPEGOfSize(size, 1);
  for (auto _ : state) {
    std::istringstream content(body);
    filestore::Blob blob =
        d.files->Put(d.m->ctx, d.m->scope.ID(), "bench-blob", content, int64_t{64} << 20);
    benchmark::DoNotOptimize(blob);
  }
  d.files->Remove(d.m->scope.ID() + "/bench-blob.bin");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_PhotoBlob)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// No lock is held while the blob is written: another transaction locks the booking row and
// keeps it until the upload's blob is in the file store (at most 30 s), and only then lets
// the upload link it. "blob_written_while_booking_locked" is 1 when the blob was complete
// while the row stayed locked by the other transaction. The time means nothing here.
void BM_PhotoBesideLockedBooking(benchmark::State& state) {
  Desk& d = DeskOf("photos");
  std::string booking = ConfirmedBooking(d);
  int64_t mark = 1000000, under_lock = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClearPhotos(d);
    rental::handover::PhotoInput in = BoatPhoto(size_t{8} << 20, ++mark);
    state.ResumeTiming();
    std::atomic<bool> locked{false};
    std::atomic<int64_t> seen{0};
    std::thread holder([&] {
      d.m->db().RunInTx(d.m->ctx, [&](const Context& c, store::Tx& tx) {
        tx.Exec(c,
                "UPDATE rental_bookings SET updated_at = updated_at WHERE marina_id = ? AND "
                "id = ?",
                {d.m->scope.ID(), booking});
        locked = true;
        auto until = std::chrono::steady_clock::now() + 30s;
        while (Blobs(d) == 0 && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(1ms);
        }
        seen = Blobs(d);
      });
    });
    while (!locked) std::this_thread::sleep_for(100us);
    d.handover->UploadPhoto(d.m->ctx, d.owner, d.m->scope.ID(), booking, "checkout",
                            std::move(in));
    holder.join();
    under_lock = seen > 0 ? 1 : 0;
  }
  state.counters["blob_written_while_booking_locked"] = static_cast<double>(under_lock);
  if (under_lock != 1) state.SkipWithError("the upload waited for the booking before its blob");
}
BENCHMARK(BM_PhotoBesideLockedBooking)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
