// Signature requests: a page of the office's list with its signers against the two plain
// SELECTs of the same rows (first and last page of 10,000 requests), and the synchronisation
// job over 2,000 and 4,000 idle open requests (sent on paper, nobody signed yet), whose cost
// per request must stay fixed; completing a request on a 100-page and a 200-page document;
// and a wrong one-time code among 100,000 recent codes of other signers against one plain
// transaction doing the same reads and the same update. Compare the times of the pairs.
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
#include "domain/magiclink/magiclink.h"
#include "domain/signature/service.h"
#include "filestore/store.h"
#include "crypto/secret.h"
#include "store/generated_documents.h"
#include "store/signatures.h"

namespace vorlo::bench {
namespace {

using namespace std::chrono;

// 4 May 2026, 09:00 UTC. The fixture, its fake clock and the seeded rows share this fixed time, so
// expiry and age do not depend on the day of the run.
const Time kNow = Time(sys_days(2026y / 5 / 4) + 9h);

// Declaration order matters here: clock comes before audit and outbox, which are built from it,
// and all three come before svc, which is given their addresses. Destruction runs the other way,
// so svc goes first.
struct SignatureBench {
  BenchMarina m{store::Kind::kSQLite, 0, kNow};
  clock::Fake clock{kNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<signature::Service> svc;
  auth::Principal owner;
  std::vector<std::string> ids;  // newest first
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());

  // Seeds n paper requests with two signers each, none of them signed. With n = 0 it leaves just
  // the marina, one document and the service, which the completion and one-time code benchmarks
  // build on.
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
      // One document without a file serves all the requests. It is inserted first because each
      // request names its id.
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
        // Thirty days after the stopped clock, 3 June 2026, so no request reaches its expiry
        // during a run and the synchronisation finds them idle each time.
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
          // The text passed along with the name contains the signer's id, so s.id must be set
          // before this line. Reading the name back takes the same text.
          s.display_name_enc = keys.EncryptString("Ada Rossi", "signer:" + s.id);
          s.created_at = s.updated_at = kNow;
        }
        store::InsertSignatureSigners(c, tx, signers);
        // Inserting at the front gives newest first: after three requests the list is third,
        // second, first. It shifts the whole list each time, which is paid in the setup and not in
        // a measured loop.
        ids.insert(ids.begin(), r.id);
      }
    });
  }
};

// Built on first use and then kept, so the service's page and the plain selects read the same
// 10,000 requests, and the library's repeated calls of a benchmark do not seed them again. The
// users of this fixture must only read it.
SignatureBench& Requests10k() {
  static SignatureBench b(10000);
  return b;
}

// The cursor that starts the last page of 50.
std::string LastPageCursor(SignatureBench& b) {
  std::string cursor;
  // Follows next_cursor until a page has none and returns the cursor that fetched that page, not
  // the empty one it came back with. For 10,000 requests at 50 a page that is about 200 calls. If
  // everything fits on one page the result is the empty cursor, the same as the start.
  for (;;) {
    signature::RequestPage p =
        b.svc->ListRequests(b.m.ctx, b.owner, b.m.scope.ID(), cursor, 50, "", "", "");
    if (p.next_cursor.empty()) return cursor;
    cursor = p.next_cursor;
  }
}

void BM_ListRequestsPage(benchmark::State& state) {
  SignatureBench& b = Requests10k();
  // Argument 0 measures the first page and 1 the last. The walk to the last page happens here,
  // before the loop, so only the single page call is timed.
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
  // For the last page this is 10,000 - 50 = 9,950, the start of the fifty oldest. The subtraction
  // is unsigned, so the fixture must hold at least 50 requests.
  size_t first = state.range(0) == 0 ? 0 : b.ids.size() - 50;
  std::vector<store::Value> page_ids;
  std::string marks;
  for (size_t i = first; i < first + 50 && i < b.ids.size(); ++i) {
    page_ids.push_back(b.ids[i]);
    // Builds one placeholder per id, "?,?,?" for three, so the IN list and the bound values keep
    // the same length.
    marks += marks.empty() ? "?" : ",?";
  }
  // The page is cut by id, from ids[first] downwards, while the signers are fetched for the ids at
  // the same positions in the list. The two agree only as long as ids sort in the order they were
  // created.
  std::vector<store::Value> page_args{b.m.scope.ID(), b.ids[first]};
  for (auto _ : state) {
    // The first page gives 51 requests, one past the page, and the last gives the 50 that remain;
    // either way 100 signers follow, so rows ends at 151 or 150. Rows are counted without being
    // decoded into records.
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
  // The fixture is local and not shared, because the number of open requests in the database has
  // to equal the argument.
  SignatureBench b(static_cast<int>(state.range(0)));
  for (auto _ : state) b.svc->RunSync(b.m.ctx);
  // The two flags together give the time divided by requests times iterations, in seconds: 4,000
  // requests at 20 ms a run come out as 0.000005, five microseconds. Equal values for 2,000 and
  // 4,000 mean the cost per request is fixed.
  state.counters["per_request_us"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunSyncIdle)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Completing a paper request whose two signers have signed: the closing note is rendered and
// appended to the document by an incremental update, so the cost must follow the document's
// size only through reading and storing it.
struct CompletionBench {
  // The base supplies the marina, clock, keys, audit and outbox, but its own svc was made without
  // files or docs. Completion has to go through the svc declared below, which gets both.
  SignatureBench base{0};
  std::filesystem::path dir;
  std::unique_ptr<filestore::Store> files;
  std::unique_ptr<docs::Service> docs;
  std::unique_ptr<signature::Service> svc;
  std::string doc_id;
  int64_t pages = 0;

  explicit CompletionBench(int want_pages) {
    // The new id in the name gives each fixture a directory of its own, so repeated or parallel
    // runs do not meet in the same files. The destructor removes it with its content.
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
    // The order is files, then docs, then the signature service, since each is handed a pointer to
    // the one before. As the members are declared in that order too, they are destroyed users
    // first.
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
    // The content is stored before the transaction opens; InsertFileTx then records the file
    // inside it, ahead of the document row that names the file's id.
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
      // Counted from the finished PDF because 36 lines a page is an estimate: 3,600 lines are
      // meant to give 100 pages, and the reported counter shows what they really gave.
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
      // Both signers below are signed, yet the request still stands at partially_signed, which
      // leaves the last step to Complete, the call being measured.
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
        // The evidence is sealed for this signer's id and names this request, so both ids must
        // exist by now. Its method and time repeat the request's driver and the signed_at column,
        // which keeps the row consistent.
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
    // Completing uses a request up, so each pass needs a fresh one, created while the timer is
    // stopped. All these requests name the same document.
    state.PauseTiming();
    std::string id = b.SignedRequest();
    state.ResumeTiming();
    b.svc->Complete(b.base.m.ctx, b.base.m.scope, id, nullptr);
  }
  state.counters["document_pages"] = static_cast<double>(b.pages);
}
BENCHMARK(BM_CompleteDocument)->ArgName("pages")->Arg(100)->Arg(200)->Unit(
    benchmark::kMillisecond);

// One invited signer of an otp request with a live code, behind a link of its own, beside
// 1,000 signers of other requests with 100 codes each, all sent within the last 15 minutes.
struct OTPBench {
  SignatureBench base{0};
  std::unique_ptr<magiclink::Service> links;
  std::unique_ptr<signature::Service> svc;
  std::string token, signer_id, request_id, otp_id, link_id;

  OTPBench() {
    store::DB& db = base.m.db();
    const store::MarinaScope& scope = base.m.scope;
    links = std::make_unique<magiclink::Service>(
        magiclink::Deps{&db, &base.clock, "https://bench.example", log::Logger()});
    signature::Deps deps;
    deps.db = &db;
    deps.clock = &base.clock;
    deps.audit = &base.audit;
    deps.outbox = &base.outbox;
    deps.keys = base.keys;
    deps.links = links.get();
    svc = std::make_unique<signature::Service>(std::move(deps));
    // Index 1,000 is the signer under test and the 1,000 before it are the crowd: 1,000 × 100
    // codes plus 1 makes 100,001 rows. They are written in one transaction to avoid a commit for
    // each.
    db.RunInTx(base.m.ctx, [&](const Context& c, store::Tx& tx) {
      store::GeneratedDocument d;
      d.id = store::NewID();
      d.marina_id = scope.ID();
      d.kind = "letter";
      d.subject_type = "letter";
      d.subject_id = store::NewID();
      d.status = "pending";
      d.builtin_ref = "it/letter@bench";
      d.created_at = d.updated_at = kNow;
      store::InsertGeneratedDocument(c, tx, d);
      for (int i = 0; i <= 1000; ++i) {
        store::SignatureRequest r;
        r.id = store::NewID();
        r.marina_id = scope.ID();
        r.subject_type = "contract";
        r.subject_id = store::NewID();
        r.document_id = d.id;
        r.driver = "otp";
        r.status = "sent";
        r.expires_at = kNow + hours(24 * 30);
        r.created_at = r.updated_at = kNow;
        store::InsertSignatureRequest(c, tx, r);
        store::SignatureSigner sg;
        sg.id = store::NewID();
        sg.marina_id = scope.ID();
        sg.request_id = r.id;
        sg.role = "customer";
        sg.status = "invited";
        sg.display_name_enc = base.keys.EncryptString("Ada Rossi", "signer:" + sg.id);
        sg.created_at = sg.updated_at = kNow;
        store::InsertSignatureSigners(c, tx, {sg});
        int codes = i == 1000 ? 1 : 100;
        for (int k = 0; k < codes; ++k) {
          store::SignatureOTP o;
          o.id = store::NewID();
          o.marina_id = scope.ID();
          o.signer_id = sg.id;
          // The hash takes in the signer's id, so the same code "123456" is stored per signer. The
          // benchmark tries "000000", which does not match it.
          o.code_hmac = svc->OTPHMAC(sg.id, "123456");
          // Codes of one signer are a microsecond apart, so the latest is well defined. Sent a
          // minute before the clock and valid for ten, they stay live for nine more minutes on a
          // clock that does not move.
          o.sent_at = o.created_at = o.updated_at = kNow - minutes(1) + microseconds(k);
          o.expires_at = o.created_at + minutes(10);
          store::InsertSignatureOTP(c, tx, o);
          // Overwritten by each code; the signer under test comes last and has a single code, so
          // the value left at the end is that code's id.
          otp_id = o.id;
        }
        if (i == 1000) {
          signer_id = sg.id;
          request_id = r.id;
          // The link is created first and its id then written to the signer's row, so both sides
          // refer to each other. It expires together with the request. The token is kept here
          // because the database is searched by its hash.
          auto [tok, id] = links->CreateTx(c, tx, scope, magiclink::kPurposeSignature,
                                           "signature_signer", sg.id, "", r.expires_at);
          token = tok;
          link_id = id;
          store::SetSignerColumns(c, tx, scope, sg.id, {{"link_id", id}}, kNow);
        }
      }
    });
  }
  // A wrong try raises attempts, and the hand-written update below counts a try only while
  // attempts is under 5. Without this reset the sixth pass would find the limit reached and
  // measure a different path.
  void ResetAttempts() {
    base.m.db().Exec(base.m.ctx, "UPDATE signature_otps SET attempts = 0 WHERE id = ?",
                     {otp_id});
  }
};

OTPBench& Codes100k() {
  static OTPBench b;
  return b;
}

void BM_VerifyOTPWrongCode(benchmark::State& state) {
  OTPBench& b = Codes100k();
  for (auto _ : state) {
    state.PauseTiming();
    b.ResetAttempts();
    state.ResumeTiming();
    // The expected outcome is an exception, and throwing and catching it falls within the timed
    // part. Another error, such as a refused link or spent attempts, is thrown on and stops the
    // run instead of being timed as a wrong code.
    try {
      b.svc->VerifyOTP(b.base.m.ctx, "bench", b.token, "000000", {});
    } catch (const Error& e) {
      if (!errors::Is(e, signature::kErrOTPInvalid)) throw;
    }
  }
}
BENCHMARK(BM_VerifyOTPWrongCode)->Unit(benchmark::kMicrosecond);

// The same reads (link, marina, signer, request, latest code) and the counted try, by hand, in
// one transaction (without the audit entry the service also writes).
void BM_VerifyOTPPlainSQL(benchmark::State& state) {
  OTPBench& b = Codes100k();
  // The link is looked up by the hash of its token. Hashing once here leaves it out of the timed
  // loop, which then holds only database work.
  const std::string hash = crypto::SHA256Hex(b.token);
  const std::string marina = b.base.m.scope.ID();
  for (auto _ : state) {
    state.PauseTiming();
    b.ResetAttempts();
    state.ResumeTiming();
    int64_t rows = 0;
    auto count = [&](const store::Row&) { ++rows; };
    using Args = std::vector<store::Value>;
    b.base.m.db().RunInTx(b.base.m.ctx, [&](const Context& c, store::Tx& tx) {
      tx.QueryEach(c,
                   "SELECT a.*, m.slug FROM access_links AS a JOIN marinas AS m ON m.id = "
                   "a.marina_id WHERE a.token_hash = ? LIMIT 1",
                   Args{hash}, count);
      tx.Exec(c, "UPDATE access_links SET last_used_at = ?, use_count = use_count + 1 WHERE id = ?",
              Args{kNow, b.link_id});
      tx.QueryEach(c, "SELECT id, organization_id, archived_at FROM marinas WHERE id = ?",
                   Args{marina}, count);
      tx.QueryEach(c, "SELECT * FROM signature_signers WHERE marina_id = ? AND id = ?",
                   Args{marina, b.signer_id}, count);
      tx.QueryEach(c, "SELECT * FROM signature_requests WHERE marina_id = ? AND id = ?",
                   Args{marina, b.request_id}, count);
      // In SQLite the unary plus keeps marina_id from being used for an index search, leaving
      // signer_id to select the rows. All 100,001 codes belong to one marina, so a search by
      // marina would visit every one of them to find the newest of this signer.
      tx.QueryEach(c,
                   "SELECT * FROM signature_otps WHERE signer_id = ? AND +marina_id = ? "
                   "ORDER BY created_at DESC, id DESC LIMIT 1",
                   Args{b.signer_id, marina}, count);
      // An update with RETURNING yields a row, so it runs as a query. After the reset attempts
      // goes from 0 to 1 and one row comes back; at 5 attempts or with a consumed code there would
      // be none. With the five reads before it, rows ends at 6.
      tx.QueryEach(c,
                   "UPDATE signature_otps SET attempts = attempts + 1, updated_at = ? WHERE id = "
                   "? AND attempts < 5 AND consumed_at IS NULL RETURNING attempts",
                   Args{kNow, b.otp_id}, count);
    });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_VerifyOTPPlainSQL)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo::bench
