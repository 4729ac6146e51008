// Signature requests: a page of the office's list with its signers against the two plain
// SELECTs of the same rows (first and last page of 10,000 requests), and the synchronisation
// job over 2,000 and 4,000 idle open requests (sent on paper, nobody signed yet), whose cost
// per request must stay fixed. Compare the times of the pairs.
#include <benchmark/benchmark.h>

#include <memory>

#include "marina_fixture.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/signature/service.h"
#include "store/generated_documents.h"
#include "store/signatures.h"

namespace vorlo::bench {
namespace {

using namespace std::chrono;

const Time kNow = Time(sys_days(2026y / 5 / 4) + 9h);

struct SignatureBench {
  BenchMarina m{store::Kind::kSQLite, 0, kNow};
  clock::Fake clock{kNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<signature::Service> svc;
  auth::Principal owner;
  std::vector<std::string> ids;  // newest first
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());

  explicit SignatureBench(int n) {
    signature::Deps deps;
    deps.db = &m.db();
    deps.clock = &clock;
    deps.audit = &audit;
    deps.outbox = &outbox;
    deps.keys = keys;
    svc = std::make_unique<signature::Service>(std::move(deps));
    owner = auth::Principal{.kind = "user",
                            .user_id = store::NewID(),
                            .grants = {{m.scope.OrgID(), "", auth::Role::kOwner}}};
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      store::GeneratedDocument d;
      d.id = store::NewID();
      d.marina_id = m.scope.ID();
      d.kind = "letter";
      d.subject_type = "letter";
      d.subject_id = store::NewID();
      d.status = "pending";
      d.builtin_ref = "it/letter@bench";
      d.created_at = d.updated_at = kNow;
      store::InsertGeneratedDocument(c, tx, d);
      for (int i = 0; i < n; ++i) {
        store::SignatureRequest r;
        r.id = store::NewID();
        r.marina_id = m.scope.ID();
        r.subject_type = "contract";
        r.subject_id = store::NewID();
        r.document_id = d.id;
        r.driver = "paper";
        r.status = "sent";
        r.expires_at = kNow + hours(24 * 30);
        r.created_at = r.updated_at = kNow;
        store::InsertSignatureRequest(c, tx, r);
        std::vector<store::SignatureSigner> signers(2);
        for (int k = 0; k < 2; ++k) {
          store::SignatureSigner& s = signers[k];
          s.id = store::NewID();
          s.marina_id = m.scope.ID();
          s.request_id = r.id;
          s.seq = k + 1;
          s.role = k == 0 ? "customer" : "marina";
          s.display_name_enc = keys.EncryptString("Ada Rossi", "signer:" + s.id);
          s.created_at = s.updated_at = kNow;
        }
        store::InsertSignatureSigners(c, tx, signers);
        ids.insert(ids.begin(), r.id);
      }
    });
  }
};

SignatureBench& Requests10k() {
  static SignatureBench b(10000);
  return b;
}

// The cursor that starts the last page of 50.
std::string LastPageCursor(SignatureBench& b) {
  std::string cursor;
  for (;;) {
    signature::RequestPage p =
        b.svc->ListRequests(b.m.ctx, b.owner, b.m.scope.ID(), cursor, 50, "", "", "");
    if (p.next_cursor.empty()) return cursor;
    cursor = p.next_cursor;
  }
}

void BM_ListRequestsPage(benchmark::State& state) {
  SignatureBench& b = Requests10k();
  std::string cursor = state.range(0) == 0 ? "" : LastPageCursor(b);
  for (auto _ : state) {
    signature::RequestPage p =
        b.svc->ListRequests(b.m.ctx, b.owner, b.m.scope.ID(), cursor, 50, "", "", "");
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_ListRequestsPage)->Arg(0)->Arg(1)->ArgName("last")->Unit(benchmark::kMicrosecond);

// The same rows by two plain statements: the page of requests, then their signers.
void BM_PlainSelectsPage(benchmark::State& state) {
  SignatureBench& b = Requests10k();
  size_t first = state.range(0) == 0 ? 0 : b.ids.size() - 50;
  std::vector<store::Value> page_ids;
  std::string marks;
  for (size_t i = first; i < first + 50 && i < b.ids.size(); ++i) {
    page_ids.push_back(b.ids[i]);
    marks += marks.empty() ? "?" : ",?";
  }
  std::vector<store::Value> page_args{b.m.scope.ID(), b.ids[first]};
  for (auto _ : state) {
    int64_t rows = 0;
    b.m.db().QueryEach(b.m.ctx,
                       "SELECT * FROM signature_requests WHERE marina_id = ? AND id <= ? "
                       "ORDER BY id DESC LIMIT 51",
                       page_args, [&](const store::Row&) { ++rows; });
    b.m.db().QueryEach(b.m.ctx,
                       "SELECT * FROM signature_signers WHERE request_id IN (" + marks +
                           ") ORDER BY request_id, seq",
                       page_ids, [&](const store::Row&) { ++rows; });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_PlainSelectsPage)->Arg(0)->Arg(1)->ArgName("last")->Unit(benchmark::kMicrosecond);

void BM_RunSyncIdle(benchmark::State& state) {
  SignatureBench b(static_cast<int>(state.range(0)));
  for (auto _ : state) b.svc->RunSync(b.m.ctx);
  state.counters["per_request_us"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunSyncIdle)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo::bench
