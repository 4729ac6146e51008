// Building an e-mail grows linearly with its attachment; a delivery run costs a small multiple
// of the one update that records each sent mail.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/notify/mime.h"
#include "domain/notify/service.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/db/types.h"
#include "store/mail.h"

namespace vorlo::notify {
namespace {

constexpr std::string_view kKey = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";

void BM_BuildMessage(benchmark::State& state) {
  Message m;
  m.id = "0190aaaa-0000-7000-8000-000000000001";
  m.to = "a@b.it";
  m.subject = "Preventivo \xc3\xa8";
  std::string text;
  // The accented letter is two bytes in UTF-8 and a space stands before each newline, so the text
  // is not plain ASCII that could go out unchanged.
  for (int i = 0; i < 200; ++i) text += "Riga di testo con accenti \xc3\xa8 e spazi finali \n";
  m.text = text;
  m.html = "<p>" + text + "</p>";
  // Only the attachment grows with the argument; the 200 lines of text and HTML are a fixed cost
  // in each size.
  m.attachments.push_back({"a.pdf", "application/pdf", std::string(state.range(0), '\x89')});
  for (auto _ : state) benchmark::DoNotOptimize(BuildRFC5322("o@p.it", m));
  // Counts the raw attachment bytes alone, so the fixed text weighs most on the rate at the
  // smallest size.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Runs four sizes: 64 KiB, 256 KiB, 1 MiB and 4 MiB.
BENCHMARK(BM_BuildMessage)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

struct Fixture {
  Context ctx;
  std::unique_ptr<store::TestDB> db;
  clock::Fake clock{Time(std::chrono::sys_days(std::chrono::year(2026) / 3 / 7))};
  std::filesystem::path dir;
  std::unique_ptr<Service> svc;

  Fixture() {
    db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    migrations::Migrate(ctx, db->db());
    // The new id gives each fixture its own directory, which matters because the destructor
    // removes the whole tree.
    dir = std::filesystem::temp_directory_path() / ("vorlo-bench-mail-" + store::NewID());
    svc = std::make_unique<Service>(db->db(), clock, crypto::ParseKeyRing(kKey),
                                    std::make_shared<FileTransport>(dir.string(), "o@p.it"),
                                    "https://x.it", log::Logger());
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  // A fresh dedupe_key per mail keeps the otherwise identical mails distinct, so n calls stand for
  // n mails.
  void Queue(int n) {
    for (int i = 0; i < n; ++i) {
      Mail m;
      m.template_name = "quote";
      m.to = "customer@example.org";
      m.dedupe_key = store::NewID();
      m.values = {{"quote_code", "Q-1"}, {"marina_name", "Porto"}, {"amount", "1.234,00"}};
      svc->QueueMailTx(ctx, db->db(), m);
    }
  }
};

// Per mail of a run over 1,000 queued mails with the file transport.
void BM_DeliverDuePerMail(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    // Queued with the timer paused, so that only delivery is measured; each iteration needs its
    // own 1,000 because the previous ones are already sent.
    f.Queue(1000);
    state.ResumeTiming();
    // DeliverDue handles one batch per call, so its counts are added up until the 1,000 mails of
    // this iteration are out.
    int sent = 0;
    while (sent < 1000) sent += f.svc->DeliverDue(f.ctx, kDeliverBatch);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DeliverDuePerMail)->Unit(benchmark::kMillisecond)->Iterations(3);

// One MarkMessageSent, the yardstick of the run above.
void BM_MarkMessageSent(benchmark::State& state) {
  Fixture f;
  f.Queue(1000);
  // Needs the mails queued above: their ids feed the loop, which takes its index modulo the number
  // of rows. From the 1,001st iteration on it starts again at the first row and updates it once
  // more.
  std::vector<store::Message> rows = store::ClaimMessages(f.ctx, f.db->db(), f.clock.Now(), kLease, 1000);
  size_t i = 0;
  for (auto _ : state) {
    store::MarkMessageSent(f.ctx, f.db->db(), rows[i++ % rows.size()].id, "file:x", f.clock.Now());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarkMessageSent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo::notify
