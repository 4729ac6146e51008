// The render road of a contract: contract_annual from its Italian built-in with 50 berths and
// 24 instalments (the scale argument multiplies both), as PDF and as PDF/A, and the validation
// of a source, whose field list comes from the cache after the first call.
//
// The render queue: BM_RenderJob composes 200 letters and times the render job until all are
// ready (documents per second, SQLite on a file, encrypted file store on disk).
// BM_DueDocuments times the due-rows query of the job over 20 pending rows with 0 or 100,000
// ready rows beside them, on every engine of the test environment (PostgreSQL when
// VORLO_TEST_PG_URL is set): only unfinished rows may be read, so both cost about the same.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/docs/builtin.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/render.h"
#include "domain/docs/service.h"
#include "domain/event/outbox.h"
#include "filestore/store.h"
#include "migrations/runner.h"
#include "store/db/testdb.h"
#include "store/generated_documents.h"

namespace {

using vorlo::docs::View;

View ContractFixture(int scale) {
  std::string berths;
  for (int i = 0; i < 50 * scale; ++i) {
    berths += fmt::format(
        R"({}{{"code":"B{}","structure":"Molo A","length_cm":1400,"first_night":"2027-01-01","last_night":"2027-12-31"}})",
        i ? "," : "", i);
  }
  std::string inst;
  for (int i = 0; i < 24 * scale; ++i) {
    inst += fmt::format(R"({}{{"seq":{},"issue_on":"2027-01-01","due_on":"2027-02-01","amount_cents":12500}})",
                        i ? "," : "", i + 1);
  }
  std::string json = fmt::format(
      R"({{"marina":{{"name":"Marina Bench","legal_name":"Marina Bench Srl"}},"customer":{{"display_name":"Mario Rossi"}},)"
      R"("vessel":{{"name":"Aria","loa_cm":1250,"beam_cm":420}},"contract":{{"code":"C-1"}},)"
      R"("berths":[{}],"installments":[{}],"lines":[{{"description":"Ormeggio","amount_cents":350000}}]}})",
      berths, inst);
  return vorlo::docs::DecodeView("contract_annual", json);
}

void BM_RenderContract(benchmark::State& state) {
  int scale = static_cast<int>(state.range(0));
  bool pdfa = state.range(1) != 0;
  vorlo::docs::RenderInput in;
  in.kind = "contract_annual";
  in.source = vorlo::docs::Builtin("contract_annual", "it")->source;
  in.view = ContractFixture(scale);
  in.locale = "it";
  in.today = "2026-11-06";
  in.pdfa = pdfa;
  in.title = "Contratto";
  size_t bytes = 0;
  int pages = 0;
  for (auto _ : state) {
    vorlo::docs::Rendered r = vorlo::docs::Render(in);
    bytes = r.pdf.size();
    pages = r.pages;
    benchmark::DoNotOptimize(r);
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
  state.counters["pages"] = pages;
}
BENCHMARK(BM_RenderContract)
    ->ArgsProduct({{1, 10}, {0, 1}})
    ->ArgNames({"scale", "pdfa"})
    ->Unit(benchmark::kMillisecond);

void BM_ValidateSource(benchmark::State& state) {
  vorlo::docs::Source s = vorlo::docs::Builtin("contract_annual", "it")->source;
  for (auto _ : state) {
    vorlo::docs::ValidateSource("contract_annual", s.body, s.header, s.footer);
  }
}
BENCHMARK(BM_ValidateSource)->Unit(benchmark::kMicrosecond);

// A migrated database with one marina, its user and one customer.
struct DocsBenchMarina {
  vorlo::Context ctx;
  std::unique_ptr<vorlo::store::TestDB> tdb;
  vorlo::clock::Fake clock{vorlo::Time(std::chrono::seconds(1735689600))};
  vorlo::store::MarinaScope scope;
  std::string user, customer;

  explicit DocsBenchMarina(vorlo::store::Kind kind) {
    using vorlo::Time;
    tdb = std::make_unique<vorlo::store::TestDB>(kind, true);
    vorlo::store::DB& db = tdb->db();
    vorlo::migrations::Migrate(ctx, db);
    Time now = clock.Now();
    std::string org = vorlo::store::NewID(), marina = vorlo::store::NewID();
    user = vorlo::store::NewID();
    scope = vorlo::store::MarinaScope::Unchecked(marina, org);
    db.RunInTx(ctx, [&](const vorlo::Context& c, vorlo::store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) "
                 "VALUES (?, 'O', ?, ?)", {org, now, now});
      tx.Exec(c, "INSERT INTO marinas (id, organization_id, slug, name, created_at, "
                 "updated_at) VALUES (?, ?, 'bench', 'Marina Bench', ?, ?)",
              {marina, org, now, now});
      tx.Exec(c, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                 "(?, 'o@bench.it', 'Owner', ?, ?)", {user, now, now});
      customer = AddCustomer(c, tx);
    });
  }

  std::string AddCustomer(const vorlo::Context& c, vorlo::store::Tx& tx) {
    std::string id = vorlo::store::NewID();
    vorlo::Time now = clock.Now();
    tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, "
               "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', ?, ?)",
            {id, scope.ID(), now, now});
    return id;
  }
};

void BM_RenderJob(benchmark::State& state) {
  namespace docs = vorlo::docs;
  DocsBenchMarina m(vorlo::store::Kind::kSQLite);
  std::string dir = (std::filesystem::temp_directory_path() / "vorlo-docsbench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  vorlo::crypto::KeyRing keys = vorlo::crypto::ParseKeyRing(vorlo::crypto::GenerateKey());
  vorlo::filestore::Store files = vorlo::filestore::Store::New(dir, keys);
  vorlo::audit::Writer audit{m.clock};
  vorlo::event::Outbox outbox{m.clock};
  docs::Deps deps;
  deps.db = &m.tdb->db();
  deps.clock = &m.clock;
  deps.keys = keys;
  deps.audit = &audit;
  deps.outbox = &outbox;
  deps.files = &files;
  docs::Service svc(std::move(deps));
  constexpr int kQueued = 200;
  int64_t rendered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.tdb->db().RunInTx(m.ctx, [&](const vorlo::Context& c, vorlo::store::Tx& tx) {
      // One letter per customer: a second letter to the same customer supersedes the first
      // before it is rendered.
      for (int i = 0; i < kQueued; ++i) {
        svc.ComposeTx(c, tx, m.scope,
                      docs::ComposeRequest{.kind = "letter",
                                           .subject_type = "letter",
                                           .subject_id = m.AddCustomer(c, tx),
                                           .created_by = m.user});
      }
    });
    state.ResumeTiming();
    while (!vorlo::store::DueDocumentIDs(m.ctx, m.tdb->db(), svc.Now(), 1).empty()) {
      svc.RunRenderJob(m.ctx);
    }
    rendered += kQueued;
  }
  // A render that fails leaves the queue as quickly as one that succeeds; only finished documents
  // make the figure mean anything.
  vorlo::store::Rows statuses = m.tdb->db().Query(
      m.ctx, "SELECT status, count(*) FROM generated_documents GROUP BY status");
  for (const auto& row : statuses) {
    std::string status = row.Text(0);
    if (status != "ready") {
      state.SkipWithError(("documents left " + status + ": " + std::to_string(row.Int(1))).c_str());
      break;
    }
  }
  state.counters["docs_per_second"] =
      benchmark::Counter(static_cast<double>(rendered), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RenderJob)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DueDocuments(benchmark::State& state) {
  std::vector<vorlo::store::Kind> kinds = vorlo::store::TestKinds();
  auto engine = static_cast<size_t>(state.range(0));
  if (engine >= kinds.size()) {
    state.SkipWithError("engine not configured");
    return;
  }
  DocsBenchMarina m(kinds[engine]);
  state.SetLabel(std::string(vorlo::store::KindName(kinds[engine])));
  const int64_t ready = state.range(1);
  vorlo::Time now = m.clock.Now();
  std::string file = vorlo::store::NewID();
  m.tdb->db().RunInTx(m.ctx, [&](const vorlo::Context& c, vorlo::store::Tx& tx) {
    tx.Exec(c, "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, "
               "sha256, storage_key, created_at, updated_at) VALUES (?, ?, 'document', "
               "'application/pdf', 1, 'aa', ?, ?, ?)",
            {file, m.scope.ID(), file, now, now});
    // The finished rows come first, so that their ids sort before the pending ones.
    for (int64_t i = 0; i < ready + 20; ++i) {
      bool done = i < ready;
      tx.Exec(c, "INSERT INTO generated_documents (id, marina_id, kind, builtin_ref, "
                 "subject_type, subject_id, status, file_id, sha256, pages, created_at, "
                 "updated_at) VALUES (?, ?, 'letter', 'it/letter@x', 'letter', ?, ?, ?, ?, ?, "
                 "?, ?)",
              {vorlo::store::NewID(), m.scope.ID(), m.customer,
               std::string(done ? "ready" : "pending"),
               done ? vorlo::store::Value(file) : vorlo::store::Value(),
               done ? vorlo::store::Value(std::string("aa")) : vorlo::store::Value(),
               int64_t{done ? 1 : 0}, now, now});
    }
  });
  if (m.tdb->db().kind() == vorlo::store::Kind::kPostgres) {
    m.tdb->db().Exec(m.ctx, "ANALYZE generated_documents");
  } else {
    m.tdb->db().Exec(m.ctx, "ANALYZE");
  }
  size_t due = 0;
  for (auto _ : state) {
    due = vorlo::store::DueDocumentIDs(m.ctx, m.tdb->db(), now, vorlo::docs::kRenderBatch).size();
    benchmark::DoNotOptimize(due);
  }
  state.counters["due"] = static_cast<double>(due);
}
BENCHMARK(BM_DueDocuments)
    ->ArgsProduct({{0, 1}, {0, 100000}})
    ->ArgNames({"engine", "ready"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
