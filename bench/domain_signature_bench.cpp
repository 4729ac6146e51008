// Signature requests: a page of the office's list with its signers against the two plain
// SELECTs of the same rows (first and last page of 10,000 requests), and the synchronisation
// job over 2,000 and 4,000 idle open requests (sent on paper, nobody signed yet), whose cost
// per request must stay fixed; and completing a request on a 100-page and a 200-page
// document. Compare the times of the pairs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "marina_fixture.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "docengine/pdf/reader.h"
#include "domain/audit/audit.h"
#include "domain/docs/render.h"
#include "domain/docs/service.h"
#include "domain/event/outbox.h"
#include "domain/signature/service.h"
#include "filestore/store.h"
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

// Completing a paper request whose two signers have signed: the closing note is rendered and
// appended to the document by an incremental update, so the cost must follow the document's
// size only through reading and storing it.
struct CompletionBench {
  SignatureBench base{0};
  std::filesystem::path dir;
  std::unique_ptr<filestore::Store> files;
  std::unique_ptr<docs::Service> docs;
  std::unique_ptr<signature::Service> svc;
  std::string doc_id;
  int64_t pages = 0;

  explicit CompletionBench(int want_pages) {
    dir = std::filesystem::temp_directory_path() / ("vorlo-sig-bench-" + store::NewID());
    std::filesystem::create_directories(dir);
    files = std::make_unique<filestore::Store>(filestore::Store::New(dir.string(), base.keys));
    docs::Deps dd;
    dd.db = &base.m.db();
    dd.clock = &base.clock;
    dd.audit = &base.audit;
    dd.outbox = &base.outbox;
    dd.keys = base.keys;
    dd.files = files.get();
    docs = std::make_unique<docs::Service>(std::move(dd));
    signature::Deps deps;
    deps.db = &base.m.db();
    deps.clock = &base.clock;
    deps.audit = &base.audit;
    deps.outbox = &base.outbox;
    deps.keys = base.keys;
    deps.files = files.get();
    deps.docs = docs.get();
    svc = std::make_unique<signature::Service>(std::move(deps));
    // The note prints about 36 lines a page.
    std::vector<std::string> lines(static_cast<size_t>(want_pages) * 36, "Riga del contratto.");
    std::string pdf = docs::RenderNote("Contratto", lines, "it", kNow);
    docs::PendingFile f = docs->PutFile(base.m.ctx, base.m.scope, "application/pdf", pdf);
    base.m.db().RunInTx(base.m.ctx, [&](const Context& c, store::Tx& tx) {
      docs->InsertFileTx(c, tx, base.m.scope, f, "");
      store::GeneratedDocument d;
      d.id = store::NewID();
      d.marina_id = base.m.scope.ID();
      d.kind = "letter";
      d.subject_type = "letter";
      d.subject_id = store::NewID();
      d.status = "ready";
      d.builtin_ref = "it/letter@bench";
      d.file_id = f.id;
      d.sha256 = f.sha256;
      d.pages = docengine::pdf::PageCount(pdf);
      this->pages = d.pages;
      d.created_at = d.updated_at = kNow;
      store::InsertGeneratedDocument(c, tx, d);
      doc_id = d.id;
    });
  }
  ~CompletionBench() { std::filesystem::remove_all(dir); }

  // A sent paper request on the document whose signers have both signed on paper.
  std::string SignedRequest() {
    return base.m.db().RunInTx(base.m.ctx, [&](const Context& c, store::Tx& tx) {
      store::SignatureRequest r;
      r.id = store::NewID();
      r.marina_id = base.m.scope.ID();
      r.subject_type = "contract";
      r.subject_id = store::NewID();
      r.document_id = doc_id;
      r.driver = "paper";
      r.status = "partially_signed";
      r.expires_at = kNow + hours(24 * 30);
      r.created_at = r.updated_at = kNow;
      store::InsertSignatureRequest(c, tx, r);
      std::vector<store::SignatureSigner> signers(2);
      for (int k = 0; k < 2; ++k) {
        store::SignatureSigner& s = signers[k];
        s.id = store::NewID();
        s.marina_id = base.m.scope.ID();
        s.request_id = r.id;
        s.seq = k + 1;
        s.role = k == 0 ? "customer" : "marina";
        s.display_name_enc = base.keys.EncryptString("Ada Rossi", "signer:" + s.id);
        s.status = "signed";
        s.signed_at = kNow;
        s.evidence_enc = svc->SealEvidence(
            s.id, signature::Evidence{.method = "paper", .signed_at = kNow, .request_id = r.id});
        s.created_at = s.updated_at = kNow;
      }
      store::InsertSignatureSigners(c, tx, signers);
      return r.id;
    });
  }
};

void BM_CompleteDocument(benchmark::State& state) {
  CompletionBench b(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::string id = b.SignedRequest();
    state.ResumeTiming();
    b.svc->Complete(b.base.m.ctx, b.base.m.scope, id, nullptr);
  }
  state.counters["document_pages"] = static_cast<double>(b.pages);
}
BENCHMARK(BM_CompleteDocument)->ArgName("pages")->Arg(100)->Arg(200)->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo::bench
