// The charge ledger. BM_ChargeCreateTx writes a charge of 10 lines through CreateTx (checks,
// number, audit, event) and BM_ChargeRawWrite the same rows through the bare store writes and
// two plain inserts of its audit entry and event: the first should stay within 1.5 times the
// second. BM_ChargeListPage reads a page of 50 rows through List (the customers joined to the
// page's statement, the contracts in one query) beside BM_ChargePlainSelect, one SELECT of the
// same 50 rows with their customers' names, decoded as the page decodes them; the counter
// "statements" shows the List page's fixed number of statements. BM_OpeningApply applies an
// opening-balance file of 2,500 and of 5,000 rows: the time should about double. SQLite on a
// file, no key ring.
//
// Exports to the accountant, on charges of five lines each (with a key ring, so the row
// snapshots are sealed): BM_ExportCreate makes the first export of 10,000 and of 20,000
// charges and builds its CSV and XLSX files (20,000 within 2.2 times 10,000); its counters show
// the statements of loading the export's charges ("load_statements": a fixed number plus one
// per 500-id group, the vessels in one read per group) and the process's peak resident memory
// ("peak_rss_mb"). BM_MarkExported flips 10,000 charges through the store's guarded update
// beside BM_RawMarkUpdate, one plain UPDATE of the same rows: the first within 1.5 times the
// second. BM_Reconcile applies invoice numbers to 10,000 and 20,000 exported charges (20,000
// within 2.2 times 10,000).
//
// Origin billing: BM_ChargeInstallment charges the 1st and the 24th of 25 instalments of a
// contract whose plan has 24 lines (OnInstallmentIssuedTx, rolled back after each iteration);
// "statements" must be the same for both, and the time within 1.5 times BM_InstallmentRawCharge,
// a raw transaction writing the same rows (the issue, the charge with its lines, the link, the
// audit entry and both events). BM_BackfillMarina charges 5,000 and 10,000 issued instalments
// that have none (10,000 within 2.2 times 5,000); "transactions" counts the committed
// transactions of the run and "peak_rss_mb" the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "statement_counter.h"
#include "base/base64.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/charge/export.h"
#include "domain/audit/audit.h"
#include "domain/charge/service.h"
#include "domain/event/outbox.h"
#include "filestore/store.h"
#include "migrations/runner.h"
#include "store/billing_settings.h"
#include "store/charge_exports.h"
#include "store/charges.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/installments.h"
#include "domain/contract/snapshot.h"

namespace {

using namespace vorlo;

struct ChargeBenchMarina {
  Context ctx;
  std::unique_ptr<store::TestDB> tdb;
  clock::Fake clock{Time(std::chrono::seconds(1735689600))};  // 1 January 2025
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<charge::Service> svc;
  store::MarinaScope scope;
  auth::Principal owner;
  std::string item;
  std::string vessel;
  std::vector<std::string> customers;

  explicit ChargeBenchMarina(int n_customers) {
    tdb = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = tdb->db();
    migrations::Migrate(ctx, db);
    svc = std::make_unique<charge::Service>(
        charge::Deps{.db = &db, .clock = &clock, .audit = &audit, .outbox = &outbox});
    Time now = clock.Now();
    std::string org = store::NewID(), marina = store::NewID(), user = store::NewID();
    std::string rc = store::NewID();
    item = store::NewID();
    scope = store::MarinaScope::Unchecked(marina, org);
    owner = auth::Principal{.kind = "user", .user_id = user,
                            .grants = {{org, marina, auth::Role::kOwner}}};
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) "
                 "VALUES (?, 'O', ?, ?)", {org, now, now});
      tx.Exec(c, "INSERT INTO marinas (id, organization_id, slug, name, created_at, "
                 "updated_at) VALUES (?, ?, 'bench', 'Bench', ?, ?)", {marina, org, now, now});
      tx.Exec(c, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                 "(?, 'o@bench.it', 'Owner', ?, ?)", {user, now, now});
      tx.Exec(c, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, "
                 "updated_at) VALUES (?, ?, 'RC', '{\"it\":\"R\"}', ?, ?)",
              {rc, marina, now, now});
      tx.Exec(c, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
                 "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'OPEN', "
                 "'{\"it\":\"Saldo\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
              {item, marina, rc, now, now});
      for (int i = 0; i < n_customers; ++i) {
        customers.push_back(store::NewID());
        tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, "
                   "fiscal_code, created_at, updated_at) VALUES (?, ?, 'person', 'A', 'B', ?, "
                   "?, ?)",
                {customers.back(), marina, fmt::format("FC{:06}", i), now, now});
      }
      store::ReplaceOriginItems(c, tx, scope, {{"opening_balance", item}}, now);
      vessel = store::NewID();
      tx.Exec(c, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                 "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel, marina, now, now});
    });
  }

  charge::CreateInput TenLines() const {
    charge::CreateInput in;
    in.origin_type = "manual";
    in.customer_id = customers.front();
    for (int i = 0; i < 10; ++i) {
      in.lines.push_back(charge::LineInput{.item_id = item, .item_code = "OPEN",
                                           .description = "Riga", .qty = 1000, .unit = 10000,
                                           .net = 10000, .vat = 2200, .gross = 12200,
                                           .vat_rate_bp = 2200, .revenue_class_code = "RC"});
    }
    return in;
  }
};

void BM_ChargeCreateTx(benchmark::State& state) {
  ChargeBenchMarina m(1);
  charge::CreateInput in = m.TenLines();
  for (auto _ : state) {
    m.tdb->db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      benchmark::DoNotOptimize(m.svc->CreateTx(c, tx, m.scope, m.owner.Actor(), in));
    });
  }
}
BENCHMARK(BM_ChargeCreateTx)->Unit(benchmark::kMicrosecond);

// One line of `ch` at 22 % on the marina's item, as the bare store insert takes it.
store::ChargeLine RawLine(const ChargeBenchMarina& m, const store::Charge& ch, int seq,
                          int64_t unit, int64_t net, int64_t gross, Time now) {
  store::ChargeLine l;
  l.id = store::NewID();
  l.marina_id = ch.marina_id;
  l.charge_id = ch.id;
  l.seq = seq;
  l.item_id = m.item;
  l.item_code = "OPEN";
  l.description = "Riga";
  l.unit_cents = unit;
  l.net_cents = net;
  l.vat_cents = gross - net;
  l.gross_cents = gross;
  l.vat_rate_bp = 2200;
  l.price_includes_vat = false;
  l.revenue_class_code = "RC";
  l.created_at = l.updated_at = now;
  return l;
}

void BM_ChargeRawWrite(benchmark::State& state) {
  ChargeBenchMarina m(1);
  Time now = m.clock.Now();
  for (auto _ : state) {
    m.tdb->db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      store::Charge ch;
      ch.id = store::NewID();
      ch.marina_id = m.scope.ID();
      int64_t n = store::NextBillingNumber(c, tx, m.scope, 2025, "charge");
      ch.number = fmt::format("A2025-{:06d}", n);
      ch.customer_id = m.customers.front();
      ch.origin_type = "manual";
      ch.origin_id = ch.id;
      ch.issued_on = calendar::Parse("2025-01-01");
      ch.due_on = calendar::Parse("2025-01-31");
      ch.total_cents = 122000;
      ch.net_cents = 100000;
      ch.vat_cents = 22000;
      ch.created_by_actor = "user";
      ch.created_at = ch.updated_at = now;
      std::vector<store::ChargeLine> lines;
      for (int i = 0; i < 10; ++i) {
        lines.push_back(RawLine(m, ch, i + 1, 10000, 10000, 12200, now));
      }
      store::InsertCharge(c, tx, ch, lines);
      tx.Exec(c, "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, actor_id, "
                 "action, entity_type, entity_id, diff, created_at) VALUES (?, ?, ?, 'user', ?, "
                 "'charge.create', 'charge', ?, '{}', ?)",
              {store::NewID(), m.scope.OrgID(), m.scope.ID(), m.owner.user_id, ch.id, now});
      tx.Exec(c, "INSERT INTO outbox_events (id, organization_id, marina_id, type, payload, "
                 "occurred_at, created_at, updated_at) VALUES (?, ?, ?, 'charge.created', '{}', "
                 "?, ?, ?)",
              {store::NewID(), m.scope.OrgID(), m.scope.ID(), now, now, now});
    });
  }
}
BENCHMARK(BM_ChargeRawWrite)->Unit(benchmark::kMicrosecond);

// 500 charges of 50 customers.
std::unique_ptr<ChargeBenchMarina> ListMarina() {
  auto m = std::make_unique<ChargeBenchMarina>(50);
  for (int i = 0; i < 500; ++i) {
    charge::CreateInput in = m->TenLines();
    in.lines.resize(1);
    in.customer_id = m->customers[static_cast<size_t>(i % 50)];
    m->tdb->db().RunInTx(m->ctx, [&](const Context& c, store::Tx& tx) {
      m->svc->CreateTx(c, tx, m->scope, m->owner.Actor(), in);
    });
  }
  return m;
}

void BM_ChargeListPage(benchmark::State& state) {
  auto m = ListMarina();
  for (auto _ : state) {
    benchmark::DoNotOptimize(m->svc->List(m->ctx, m->owner, m->scope.ID(), false, "", {}, 50));
  }
  // The page's statements after the marina's scope: the charges with their customers, and
  // the marina's time zone that Rows reads for the overdue flags (no contracts here).
  bench::StatementCounter counter(m->tdb->db());
  store::ListChargeRows(m->ctx, counter, m->scope, {}, "", 50);
  m->svc->Rows(m->ctx, counter, m->scope, m->owner, {});
  state.counters["statements"] = static_cast<double>(counter.statements);
}
BENCHMARK(BM_ChargeListPage)->Unit(benchmark::kMicrosecond);

// The same 51 rows with the names of their customers, decoded as the page decodes them.
void BM_ChargePlainSelect(benchmark::State& state) {
  auto m = ListMarina();
  const std::string sql =
      "SELECT " + store::ColumnList(store::kChargeColumns, "c") +
      ", cu.kind, cu.first_name, cu.last_name, cu.company_name, cu.anonymized_at "
      "FROM charges AS c LEFT JOIN customers AS cu ON cu.id = c.customer_id "
      "WHERE c.marina_id = ? ORDER BY c.number DESC LIMIT 51";
  const size_t names = store::kChargeColumns.size();
  for (auto _ : state) {
    std::vector<store::Charge> rows;
    std::vector<std::string> display;
    std::vector<store::Value> args = {store::Value(m->scope.ID())};
    m->tdb->db().QueryEach(m->ctx, sql, args, [&](const store::Row& r) {
      rows.push_back(store::ScanCharge(r));
      display.push_back(r.Text(names) + r.Text(names + 1) + r.Text(names + 2) +
                        r.Text(names + 3));
      benchmark::DoNotOptimize(r.TimeAt(names + 4));
    });
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(display);
  }
}
BENCHMARK(BM_ChargePlainSelect)->Unit(benchmark::kMicrosecond);

void BM_OpeningApply(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  ChargeBenchMarina m(rows);
  std::string csv = "cf;importo;scadenza\n";
  for (int i = 0; i < rows; ++i) csv += fmt::format("FC{:06};{},50;2025-03-31\n", i, 10 + i % 90);
  charge::OpeningInput in;
  in.format = "csv";
  in.file = csv;
  in.delimiter = "semicolon";
  in.has_header = true;
  in.mapping = {.customer_match = "fiscal_code", .customer_column = 0, .amount_column = 1,
                .due_on_column = 2};
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.svc->ImportOpeningBalances(m.ctx, m.owner, m.scope.ID(), in));
  }
}
BENCHMARK(BM_OpeningApply)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The process's peak resident memory in MiB.
double PeakRSSMiB() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// `n` charges of five lines each, issued in June 2025 for 200 customers, written straight to
// the store in one transaction; with `exported` they are already marked exported.
struct ExportBenchMarina {
  explicit ExportBenchMarina(int n, bool exported = false) : m(200) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
    files = std::make_unique<filestore::Store>(filestore::Store::New(dir, keys));
    m.svc = std::make_unique<charge::Service>(charge::Deps{.db = &m.tdb->db(),
                                                           .clock = &m.clock,
                                                           .audit = &m.audit,
                                                           .outbox = &m.outbox,
                                                           .keys = &keys,
                                                           .files = files.get()});
    Time now = m.clock.Now();
    m.tdb->db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        store::Charge ch;
        ch.id = store::NewID();
        ch.marina_id = m.scope.ID();
        ch.number = fmt::format("A2025-{:06d}", i + 1);
        ch.customer_id = m.customers[static_cast<size_t>(i % 200)];
        ch.origin_type = "manual";
        ch.origin_id = ch.id;
        ch.issued_on = calendar::Parse("2025-06-01").AddDays(i % 30);
        ch.due_on = ch.issued_on.AddDays(30);
        ch.total_cents = 5 * 12200;
        ch.net_cents = 5 * 10000;
        ch.vat_cents = 5 * 2200;
        ch.created_by_actor = "system";
        ch.created_at = ch.updated_at = now;
        std::vector<store::ChargeLine> lines;
        for (int k = 0; k < 5; ++k) {
          store::ChargeLine l;
          l.id = store::NewID();
          l.marina_id = ch.marina_id;
          l.charge_id = ch.id;
          l.seq = k + 1;
          l.item_id = m.item;
          l.item_code = "OPEN";
          l.description = "Ormeggio";
          l.unit_cents = 10000;
          l.net_cents = 10000;
          l.vat_cents = 2200;
          l.gross_cents = 12200;
          l.vat_rate_bp = 2200;
          l.revenue_class_code = "RC";
          l.created_at = l.updated_at = now;
          lines.push_back(std::move(l));
        }
        store::InsertCharge(c, tx, ch, lines);
        ids.push_back(ch.id);
      }
      if (exported) {
        tx.Exec(c, "UPDATE charges SET invoicing_status = 'exported', exported_at = ? "
                   "WHERE marina_id = ?", {now, m.scope.ID()});
      }
    });
  }
  ~ExportBenchMarina() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  charge::ExportFilter June() const {
    return charge::ExportFilter{calendar::Parse("2025-06-01"), calendar::Parse("2025-06-30"),
                                "", {}, ""};
  }

  ChargeBenchMarina m;
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string dir;
  std::unique_ptr<filestore::Store> files;
  std::vector<std::string> ids;
};

void BM_ExportCreate(benchmark::State& state) {
  ExportBenchMarina x(static_cast<int>(state.range(0)));
  store::ChargeExport e;
  for (auto _ : state) {
    e = x.m.svc->CreateExport(x.m.ctx, x.m.owner, x.m.scope.ID(), "", x.June());
    benchmark::DoNotOptimize(e);
  }
  state.counters["peak_rss_mb"] = PeakRSSMiB();
  bench::StatementCounter counter(x.m.tdb->db());
  auto charges = x.m.svc->LoadExportCharges(x.m.ctx, counter, x.m.scope, e.id);
  state.counters["load_statements"] = static_cast<double>(counter.statements);
  state.counters["charges"] = static_cast<double>(charges.size());
}
BENCHMARK(BM_ExportCreate)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The files alone, rebuilt from the export's snapshots as a download does.
void BM_ExportFiles(benchmark::State& state) {
  ExportBenchMarina x(static_cast<int>(state.range(0)));
  store::ChargeExport e = x.m.svc->CreateExport(x.m.ctx, x.m.owner, x.m.scope.ID(), "", x.June());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        x.m.svc->DownloadExport(x.m.ctx, x.m.owner, x.m.scope.ID(), e.id, "csv"));
    benchmark::DoNotOptimize(
        x.m.svc->DownloadExport(x.m.ctx, x.m.owner, x.m.scope.ID(), e.id, "xlsx"));
  }
  state.counters["peak_rss_mb"] = PeakRSSMiB();
}
BENCHMARK(BM_ExportFiles)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Thrown after a measured flip so that its transaction rolls back and the charges stay "to
// invoice" for the next iteration (an exported charge never goes back).
const Sentinel kBenchRollback{"bench: rollback"};

// Runs `flip` in a transaction that is then rolled back; the time of `flip` alone.
template <class F>
double TimedAndRolledBack(ExportBenchMarina& x, F&& flip) {
  double seconds = 0;
  try {
    x.m.tdb->db().RunInTx(x.m.ctx, [&](const Context& c, store::Tx& tx) {
      auto t0 = std::chrono::steady_clock::now();
      flip(c, tx);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      throw Error(kBenchRollback);
    });
  } catch (const Error& e) {
    if (!errors::Is(e, kBenchRollback)) throw;
  }
  return seconds;
}

void BM_MarkExported(benchmark::State& state) {
  ExportBenchMarina x(10000);
  std::string export_id = store::NewID();
  int64_t statements = 0;
  for (auto _ : state) {
    state.SetIterationTime(TimedAndRolledBack(x, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      benchmark::DoNotOptimize(
          store::MarkExported(c, counter, x.m.scope, x.ids, export_id, x.m.clock.Now()));
      statements = counter.statements;
    }));
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_MarkExported)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawMarkUpdate(benchmark::State& state) {
  ExportBenchMarina x(10000);
  std::string export_id = store::NewID();
  for (auto _ : state) {
    state.SetIterationTime(TimedAndRolledBack(x, [&](const Context& c, store::Tx& tx) {
      Time now = x.m.clock.Now();
      tx.Exec(c, "UPDATE charges SET invoicing_status = 'exported', first_export_id = ?, "
                 "exported_at = ?, updated_at = ?, version = version + 1 WHERE marina_id = ? "
                 "AND invoicing_status = 'to_invoice' AND payment_status <> 'cancelled'",
              {export_id, now, now, x.m.scope.ID()});
    }));
  }
}
BENCHMARK(BM_RawMarkUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Reconcile(benchmark::State& state) {
  ExportBenchMarina x(static_cast<int>(state.range(0)), true);
  std::vector<charge::ReconcileRow> rows;
  rows.reserve(x.ids.size());
  for (size_t i = 0; i < x.ids.size(); ++i) {
    rows.push_back(charge::ReconcileRow{.row = static_cast<int64_t>(i) + 1,
                                        .charge_id = x.ids[i],
                                        .charge_number = "",
                                        .invoice_number = fmt::format("FT-{}", i + 1),
                                        .invoice_date = "30/06/2025"});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        x.m.svc->Reconcile(x.m.ctx, x.m.owner, x.m.scope.ID(), "", rows, false));
  }
  state.counters["peak_rss_mb"] = PeakRSSMiB();
}
BENCHMARK(BM_Reconcile)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);


// A contract of the first customer whose price snapshot has `lines` lines of 1,000.00 (the first
// a berth) and `instalments` scheduled instalments issuable today, dividing its total.
struct PlanContract {
  store::Contract contract;
  std::vector<store::Installment> rows;
};
PlanContract AddPlanContract(ChargeBenchMarina& m, int lines, int instalments, int64_t number) {
  const Time now = m.clock.Now();
  contract::PriceSnapshot snap;
  for (int i = 0; i < lines; ++i) {
    pricing::Line l;
    l.seq = i + 1;
    l.kind = i == 0 ? "berth" : "service";
    l.item_code = "OPEN";
    l.gross = money::Cents(100000);
    l.net = money::Cents(81967);
    l.vat = money::Cents(18033);
    l.vat_rate_bp = 2200;
    snap.breakdown.lines.push_back(l);
  }
  PlanContract out;
  store::Contract& c = out.contract;
  c.id = store::NewID();
  c.marina_id = m.scope.ID();
  c.kind = "mooring";
  c.term = "annual";
  c.number = number;
  c.year = 2025;
  c.status = "active";
  c.customer_id = m.customers.front();
  c.vessel_id = m.vessel;
  c.starts_on = calendar::Parse("2025-01-01");
  c.ends_on = calendar::Parse("2026-01-01");
  c.channel = "desk";
  c.policy = store::JSON("{}");
  c.total_cents = 100000LL * lines;
  c.price_snapshot = store::JSON(contract::EncodeSnapshot(snap));
  c.installment_plan_version = 1;
  c.created_at = c.updated_at = now;
  for (int i = 0; i < instalments; ++i) {
    store::Installment r;
    r.id = store::NewID();
    r.marina_id = m.scope.ID();
    r.contract_id = c.id;
    r.seq = i + 1;
    r.kind = "installment";
    r.issue_on = calendar::Parse("2025-01-01");
    r.due_on = calendar::Parse("2025-01-31").AddDays(i);
    r.amount_cents = c.total_cents / instalments;
    r.status = "scheduled";
    r.created_at = r.updated_at = now;
    out.rows.push_back(std::move(r));
  }
  m.tdb->db().RunInTx(m.ctx, [&](const Context& cx, store::Tx& tx) {
    store::InsertContract(cx, tx, c);
    store::InsertInstallments(cx, tx, out.rows);
  });
  return out;
}

// Thrown to roll an iteration's transaction back.
struct RollBack {};

void BM_ChargeInstallment(benchmark::State& state) {
  ChargeBenchMarina m(1);
  PlanContract pc = AddPlanContract(m, 24, 25, 1);
  const size_t nth = static_cast<size_t>(state.range(0));
  // The instalments before the one measured are issued and charged once, outside the timing.
  for (size_t i = 0; i + 1 < nth; ++i) {
    m.tdb->db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      store::IssueInstallmentRow(c, tx, m.scope, pc.rows[i].id, m.clock.Now());
      m.svc->OnInstallmentIssuedTx(c, tx, m.scope, audit::SystemActor(), pc.contract,
                                   store::GetInstallment(c, tx, m.scope, pc.rows[i].id));
    });
  }
  const std::string id = pc.rows[nth - 1].id;
  int64_t statements = 0, charge_lines = 0;
  for (auto _ : state) {
    try {
      m.tdb->db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
        bench::StatementCounter counter(tx);
        store::IssueInstallmentRow(c, counter, m.scope, id, m.clock.Now());
        m.svc->OnInstallmentIssuedTx(c, counter, m.scope, audit::SystemActor(), pc.contract,
                                     store::GetInstallment(c, counter, m.scope, id));
        statements = counter.statements;
        store::Installment done = store::GetInstallment(c, tx, m.scope, id);
        if (done.charge_id.empty()) {
          state.SkipWithError("no charge was made");
        } else {
          charge_lines = tx.QueryRow(c, "SELECT COUNT(*) FROM charge_lines WHERE charge_id = ?",
                                     {done.charge_id})
                             ->Int(0);
        }
        throw RollBack{};
      });
    } catch (const RollBack&) {
    }
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["charge_lines"] = static_cast<double>(charge_lines);
}
BENCHMARK(BM_ChargeInstallment)->Arg(1)->Arg(24)->Unit(benchmark::kMicrosecond);

// The same rows as the 1st instalment's charge, written by plain statements and the bare store
// insert, rolled back alike.
void BM_InstallmentRawCharge(benchmark::State& state) {
  ChargeBenchMarina m(1);
  PlanContract pc = AddPlanContract(m, 24, 25, 1);
  const store::Installment& inst = pc.rows.front();
  const Time now = m.clock.Now();
  for (auto _ : state) {
    try {
      m.tdb->db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
        tx.Exec(c,
                "UPDATE installments SET status = 'issued', issued_at = ?, updated_at = ?, "
                "version = version + 1 WHERE marina_id = ? AND id = ? AND status = 'scheduled'",
                {now, now, m.scope.ID(), inst.id});
        store::Charge ch;
        ch.id = store::NewID();
        ch.marina_id = m.scope.ID();
        int64_t n = store::NextBillingNumber(c, tx, m.scope, 2025, "charge");
        ch.number = fmt::format("A2025-{:06d}", n);
        ch.customer_id = pc.contract.customer_id;
        ch.contract_id = pc.contract.id;
        ch.vessel_id = pc.contract.vessel_id;
        ch.origin_type = "installment";
        ch.origin_id = inst.id;
        ch.issued_on = calendar::Parse("2025-01-01");
        ch.due_on = inst.due_on;
        ch.total_cents = inst.amount_cents;
        ch.net_cents = inst.amount_cents * 100 / 122;
        ch.vat_cents = ch.total_cents - ch.net_cents;
        ch.created_by_actor = "system";
        ch.created_at = ch.updated_at = now;
        std::vector<store::ChargeLine> lines;
        const int64_t gross = inst.amount_cents / 24;
        for (int i = 0; i < 24; ++i) {
          lines.push_back(RawLine(m, ch, i + 1, gross, gross * 100 / 122, gross, now));
        }
        store::InsertCharge(c, tx, ch, lines);
        tx.Exec(c, "UPDATE installments SET charge_id = ?, updated_at = ? WHERE marina_id = ? "
                   "AND id = ? AND charge_id IS NULL",
                {ch.id, now, m.scope.ID(), inst.id});
        tx.Exec(c, "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, action, "
                   "entity_type, entity_id, diff, created_at) VALUES (?, ?, ?, 'system', "
                   "'charge.create', 'charge', ?, '{}', ?)",
                {store::NewID(), m.scope.OrgID(), m.scope.ID(), ch.id, now});
        for (std::string_view type : {"charge.created", "installment.charged"}) {
          tx.Exec(c, "INSERT INTO outbox_events (id, organization_id, marina_id, type, payload, "
                     "occurred_at, created_at, updated_at) VALUES (?, ?, ?, ?, '{}', ?, ?, ?)",
                  {store::NewID(), m.scope.OrgID(), m.scope.ID(), std::string(type), now, now,
                   now});
        }
        throw RollBack{};
      });
    } catch (const RollBack&) {
    }
  }
}
BENCHMARK(BM_InstallmentRawCharge)->Unit(benchmark::kMicrosecond);

void BM_BackfillMarina(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ChargeBenchMarina m(1);
  // Contracts of 2 plan lines and 4 instalments each, all issued without a charge.
  std::vector<PlanContract> contracts;
  for (int i = 0; i < n / 4; ++i) contracts.push_back(AddPlanContract(m, 2, 4, i + 1));
  m.tdb->db().Exec(m.ctx, "UPDATE installments SET status = 'issued', issued_at = ?",
                   {m.clock.Now()});
  int64_t charged = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.tdb->db().Exec(m.ctx, "UPDATE installments SET charge_id = NULL", {});
    m.tdb->db().Exec(m.ctx, "DELETE FROM charge_lines", {});
    m.tdb->db().Exec(m.ctx, "DELETE FROM charges", {});
    state.ResumeTiming();
    charge::Service::BackfillResult r = m.svc->BackfillMarina(m.ctx, m.scope);
    charged = r.counts.charges;
    if (r.err || charged < n) state.SkipWithError("not every instalment was charged");
  }
  // One transaction per page of 200 instalments, each page read before its transaction.
  state.counters["transactions"] = static_cast<double>((charged + 199) / 200);
  state.counters["peak_rss_mb"] = PeakRSSMiB();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BackfillMarina)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
