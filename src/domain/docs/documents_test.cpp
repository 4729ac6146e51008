/*
 * Drives the document service through composing, rendering, reading, signing and failing, against
 * a database and a file store in a temporary directory. In the database cases ComposeLetter
 * commits a pending row, a render call turns it into a stored PDF, and the service reads it back;
 * the tests then check the stored rows, audit entries and files directly. The fixture's clock is
 * moved by hand, so retry delays, leases and link expiry are exact. The cases at the end need no
 * database: they check letterhead formatting and the sample views.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/document/errors.h"
#include "domain/docs/service.h"
#include "domain/event/testing_test.h"
#include "store/db/errors.h"

namespace vorlo::docs {
namespace {

using namespace std::chrono_literals;

class DocsServiceTest : public event::testing::DBTest {
 protected:
  // The base set-up comes first, because the inserts below use its database, marina and time. The
  // file store must exist before the service is built, since the service is given its address.
  void SetUp() override {
    DBTest::SetUp();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer ending in them; tmpl
    // holds the real directory name only after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-gendocs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    svc_ = NewDocsService(true);
    user_ = DocsAddUser("office@example.org");
    other_user_ = DocsAddUser("desk@example.org");
    office_ = DocsOffice(user_);
    customer_ = store::NewID();
    // The first address is a single space, so code that wants a usable contact has to skip it to
    // reach the second one.
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', ?, ?, ?)",
              {customer_, marina_.ID(), std::string(R"([{"value":" "},{"value":"ada@example.com"}])"),
               now_, now_});
  }
  // The service goes first because it still points at the file store whose directory is removed
  // next.
  void TearDown() override {
    svc_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The service gets plain pointers to the fixture's members, so those must outlive it. Without
  // keys, deps.keys keeps its default, which SignedLinks uses to check that links can neither be
  // issued nor opened.
  std::unique_ptr<Service> NewDocsService(bool with_keys) {
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    if (with_keys) deps.keys = keys_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    deps.files = files_.get();
    return std::make_unique<Service>(std::move(deps));
  }
  // Users made here share one name and differ by id and email, so the caller must pass a new email
  // and keep the returned id to build a principal.
  std::string DocsAddUser(std::string email) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {id, email, "Anna Ufficio", now_, now_});
    return id;
  }
  // The only grant is the office role at the fixture's own marina; two principals from here differ
  // in nothing but the user id.
  auth::Principal DocsOffice(const std::string& user) {
    return auth::Principal{.kind = "user",
                           .user_id = user,
                           .grants = {{org_id_, marina_.ID(), auth::Role::kOffice}}};
  }
  // A letter for the customer, composed and committed.
  std::string ComposeLetter() {
    // RunInTx hands back the lambda's result, the new document's id, and the row is visible to
    // later calls because the transaction has ended by then. The subject is the same customer on
    // each call, so a second letter supersedes the first.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->ComposeTx(c, tx, marina_,
                             ComposeRequest{.kind = "letter",
                                            .subject_type = "letter",
                                            .subject_id = customer_,
                                            .locale = "EN",
                                            .created_by = user_});
    });
  }
  // Reads the row straight from the store instead of through the service, so a test sees the
  // stored status, attempts and sealed data.
  store::GeneratedDocument Row(const std::string& id) {
    return store::GetGeneratedDocumentAny(ctx_, db(), id);
  }
  // Takes the first column of the first row, so it suits COUNT queries without parameters. The
  // counts cover whole tables, not one document, and so include whatever the test did earlier.
  int64_t DocsCount(std::string_view sql) { return db().QueryRow(ctx_, std::string(sql))->Int(0); }
  // Passes only when fn throws an Error that is `want`, also through wrapping. A call that throws
  // nothing is reported and the test goes on; an exception of another type is not caught here.
  template <class F>
  void DocsExpectErr(F&& fn, const Sentinel& want, std::string_view what) {
    try {
      fn();
      ADD_FAILURE() << what << ": no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << what << ": " << e.what() << ", want " << want.text();
    }
  }

  // One generated key serves the file store and each service built with keys, so a second service
  // in the same test can work on the same documents. Members are destroyed in reverse order, which
  // keeps the service from outliving the store, outbox and audit writer it points at.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  std::unique_ptr<Service> svc_;
  std::string user_, other_user_, customer_;
  auth::Principal office_;
};

// Follows letters through their whole life: pending, ready, superseded, and failed then retried.
// The steps build on each other, and the counts near the end include the work of the earlier ones.
TEST_P(DocsServiceTest, ComposeRenderAndRead) {
  // Each entry joins marina and document id, so comparing the whole vector later shows both that
  // the hook ran once and that it got the right pair.
  std::vector<std::string> hooked;
  svc_->OnReady([&](const Context&, std::string_view marina, std::string_view id) {
    hooked.push_back(std::string(marina) + "/" + std::string(id));
  });
  std::string first = ComposeLetter();
  store::GeneratedDocument pending = Row(first);
  EXPECT_EQ(pending.status, "pending");
  // The request said "EN"; the row keeps the lower-case form, which is also the prefix of the
  // built-in reference.
  EXPECT_EQ(pending.locale, "en");
  // The part after the @ ties the row to the text it was composed with. Other tests overwrite it
  // with 00 to make a render fail.
  EXPECT_TRUE(pending.builtin_ref.starts_with("en/letter@")) << pending.builtin_ref;
  // The snapshot is sealed: the customer's name is not readable in the row.
  EXPECT_EQ(pending.data_enc.find("Rossi"), std::string::npos);
  DocsExpectErr([&] { svc_->DocumentPDF(ctx_, db(), marina_, first); }, kErrDocumentNotReady,
                "pending");

  // Nothing has rendered the letter so far: composing only leaves a pending row, and this call
  // does the work.
  svc_->RunRenderJob(ctx_);
  store::GeneratedDocument ready = Row(first);
  ASSERT_EQ(ready.status, "ready");
  EXPECT_GT(ready.pages, 0);
  EXPECT_EQ(hooked, std::vector<std::string>{marina_.ID() + "/" + first});
  auto [pdf, row] = svc_->DocumentPDF(ctx_, db(), marina_, first);
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  // The stored hash is that of the PDF as the reader gets it, after decryption, not of the blob on
  // disk.
  EXPECT_EQ(crypto::SHA256Hex(pdf), ready.sha256);
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM audit_log WHERE action = 'document.render'"), 1);
  // Rendering again changes nothing.
  svc_->RenderPending(ctx_, first);
  // A ready row is left alone, so there is still one file. An unknown id, by contrast, is an
  // error.
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM stored_files"), 1);
  DocsExpectErr([&] { svc_->RenderPending(ctx_, store::NewID()); }, auth::kErrNotFound,
                "unknown id");

  // Other marinas see nothing.
  DocsExpectErr([&] { svc_->DocumentPDF(ctx_, db(), other_, first); }, auth::kErrNotFound,
                "other marina");
  // Both lookups answer "not found" for another marina, the same answer as for an id that does not
  // exist.
  DocsExpectErr([&] { svc_->OpenStoredFile(ctx_, db(), other_, ready.file_id); },
                auth::kErrNotFound, "other marina's file");

  // A second letter supersedes the first, which can still be read.
  std::string second = ComposeLetter();
  // The first letter loses its place as soon as the second is composed, although the second has
  // not been rendered yet.
  EXPECT_EQ(Row(first).status, "superseded");
  EXPECT_NO_THROW(svc_->DocumentPDF(ctx_, db(), marina_, first));
  DocumentPage page = svc_->ListDocuments(ctx_, office_, marina_.ID(), "", 0, "letter", "", "");
  // Superseded letters stay in the list, and the newest comes first.
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].row.id, second);

  // A ready document cannot be retried; a failed one can, and renders at once.
  DocsExpectErr([&] { svc_->RetryRender(ctx_, office_, marina_.ID(), first); },
                store::kErrConflict, "retry of a superseded document");
  // Its built-in reference is left valid, so the failure written by hand below is only a state,
  // and a retry can succeed.
  std::string third = ComposeLetter();
  db().Exec(ctx_,
            "UPDATE generated_documents SET status = 'failed', attempts = 5, "
            "error_code = 'render_failed' WHERE id = ?",
            {third});
  // The status is checked right after this call with no job run in between, so the retry itself
  // must render. It also has to bring the five spent attempts back to zero.
  svc_->RetryRender(ctx_, office_, marina_.ID(), third);
  EXPECT_EQ(Row(third).status, "ready");
  EXPECT_EQ(Row(third).attempts, 0);
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM audit_log WHERE action = 'document.render'"), 3);

  // The mail attachment of a document is named from its kind and id only.
  notify::Attachment a = svc_->LoadAttachment(ctx_, marina_.ID(), third, "");
  // The suffix is the last eight characters of the id: one ending in 0a1b2c3d gives
  // "letter-0a1b2c3d.pdf".
  EXPECT_EQ(a.name, "letter-" + third.substr(third.size() - 8) + ".pdf");
  EXPECT_EQ(a.content_type, "application/pdf");
}

// Decryption alone cannot notice the swap, because the new blob is written with the right key
// under the right marina and file id. Only the hash kept in the row tells the two apart.
TEST_P(DocsServiceTest, HashMismatchIsNeverServed) {
  std::string id = ComposeLetter();
  svc_->RunRenderJob(ctx_);
  store::GeneratedDocument row = Row(id);
  // Replace the blob with another PDF that still decrypts under the same key.
  std::istringstream other("%PDF-1.7 not the rendered one");
  // Using the row's own file id makes this overwrite the rendered blob, while the row and its hash
  // stay as they were.
  files_->Put(ctx_, marina_.ID(), row.file_id, other, kMaxStoredFileBytes);
  try {
    svc_->DocumentPDF(ctx_, db(), marina_, id);
    ADD_FAILURE() << "served a replaced blob";
  } catch (const Error& e) {
    // The exact message shows that the hash comparison refused the file, and not an earlier step
    // such as decryption.
    EXPECT_EQ(e.message(), "docs: document " + id + " does not match its hash");
  }
}

// The wait doubles from 30 seconds after each failure, and the fifth failure is final. After the
// third one, for example, attempts is 3 and the next try is due 120 seconds later.
TEST_P(DocsServiceTest, FailedRendersBackOffThenGiveUp) {
  std::string id = ComposeLetter();
  // A built-in reference that no longer matches the built-in texts cannot be rendered.
  db().Exec(ctx_, "UPDATE generated_documents SET builtin_ref = 'en/letter@00' WHERE id = ?",
            {id});
  // Four waits for five attempts: the last failure schedules nothing, so waits is read only while
  // i is below 4.
  const std::chrono::seconds waits[] = {30s, 60s, 120s, 240s};
  for (int i = 0; i < 5; ++i) {
    svc_->RunRenderJob(ctx_);
    store::GeneratedDocument row = Row(id);
    EXPECT_EQ(row.attempts, i + 1);
    EXPECT_EQ(row.error_code, "render_failed");
    if (i < 4) {
      EXPECT_EQ(row.status, "pending");
      EXPECT_EQ(row.next_attempt_at, store::UTC(clock_.Now()) + waits[i]);
      // The clock lands exactly on the due time, so the job must count that moment as due. If it
      // did not, the next pass would find attempts unchanged.
      clock_.Set(row.next_attempt_at);
    } else {
      EXPECT_EQ(row.status, "failed");
    }
  }
  // The four failures that are retried leave no audit entry; only giving up does. No attempt
  // leaves a stored file behind.
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM audit_log WHERE action = 'document.fail'"), 1);
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM stored_files"), 0);
}

// A clock that runs `hook` once, on its `at`-th reading: it lets a second renderer act in the
// middle of the first one's render.
class DocsHookClock final : public clock::Clock {
 public:
  // `at` counts from 1, so 2 fires on the second reading. The base clock is held by reference and
  // must outlive this one.
  DocsHookClock(const clock::Clock& base, int at, std::function<void()> hook)
      : base_(base), at_(at), hook_(std::move(hook)) {}
  Time Now() const override {
    // The count goes up before the hook runs, so a hook that reads this clock again does not start
    // itself a second time. The base is read afterwards, so the caller sees any time the hook has
    // let pass.
    if (++reads_ == at_) hook_();
    return base_.Now();
  }

 private:
  const clock::Clock& base_;
  int at_;
  std::function<void()> hook_;
  // Changed inside a const method, hence mutable. It is a plain int, so one instance belongs to
  // one thread.
  mutable int reads_ = 0;
};

// The first renderer's lease runs out while it renders; a second renderer takes the row and
// gives up on it. When the first one's render then fails too, it no longer holds the row and
// writes nothing: one failure is recorded, by the holder.
TEST_P(DocsServiceTest, ARendererThatLostItsLeaseRecordsNothing) {
  // Both services work on this one row: the one built below reads the hooked clock, while svc_
  // reads clock_ directly and so does not add to the count of readings.
  std::string id = ComposeLetter();
  // The last attempt, of a document whose built-in text no longer matches: it fails for good.
  db().Exec(ctx_,
            "UPDATE generated_documents SET builtin_ref = 'en/letter@00', attempts = 4 "
            "WHERE id = ?",
            {id});
  // Reading 1 is the first renderer's claim; reading 2 comes when it records its failure.
  int taken_over = 0;
  // The position depends on how often a render reads the clock. If that changes, the status checks
  // inside the hook or the taken_over check below will fail.
  DocsHookClock slow(clock_, 2, [&] {
    EXPECT_EQ(Row(id).status, "rendering") << "the first renderer holds the row";
    // One second past the lease lets the second renderer claim a row that is still marked as
    // rendering.
    clock_.Advance(kRenderLease + 1s);
    svc_->RenderPending(ctx_, id);
    EXPECT_EQ(Row(id).status, "failed") << "the second renderer took the row and gave up";
    ++taken_over;
  });
  // Built by hand because NewDocsService ties the service to clock_. Everything else is shared, so
  // both renderers see the same row, keys and files.
  Deps deps;
  deps.db = &db();
  deps.clock = &slow;
  deps.keys = keys_;
  deps.audit = &audit_;
  deps.outbox = &outbox_;
  deps.files = files_.get();
  Service first(std::move(deps));
  // Must return normally even though its render failed and its lease is gone; an exception here
  // would fail the test.
  first.RenderPending(ctx_, id);
  EXPECT_EQ(taken_over, 1);

  store::GeneratedDocument row = Row(id);
  EXPECT_EQ(row.status, "failed");
  // Attempts goes from 4 to 5 once. A write by the first renderer as well would show up here or as
  // a second audit entry or event.
  EXPECT_EQ(row.attempts, 5);
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM audit_log WHERE action = 'document.fail'"), 1);
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM outbox_events WHERE type = 'document.generated'"),
            2);  // pending at composition, failed once
}

// A link is good for one user, one document and one expiry. Each refusal below changes one thing
// about a link that has just been shown to work.
TEST_P(DocsServiceTest, SignedLinks) {
  std::string id = ComposeLetter();
  svc_->RunRenderJob(ctx_);
  // Issued at .700 of a second: the expiry is cut to the whole second.
  Time issued = std::chrono::floor<std::chrono::seconds>(now_) + 700ms;
  clock_.Set(issued);
  FileLink link = svc_->DocumentLink(ctx_, office_, marina_.ID(), id);
  // The 300 seconds count from the cut second, so a link issued at .700 lives for 299.3 seconds.
  Time expires = std::chrono::floor<std::chrono::seconds>(issued) + 300s;
  EXPECT_EQ(link.expires_at, expires);
  int64_t exp = std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  std::string prefix = "/api/admin/v1/marinas/" + marina_.ID() + "/generated-documents/" + id +
                       "/file?exp=" + std::to_string(exp) + "&sig=";
  ASSERT_TRUE(link.url.starts_with(prefix)) << link.url;
  // Whatever follows the prefix is the signature: 64 characters, the length of 32 bytes in hex.
  std::string sig = link.url.substr(prefix.size());
  ASSERT_EQ(sig.size(), 64u);

  // The last valid millisecond. The same link is tried again at the expiry itself further down and
  // refused, so the end is exclusive.
  clock_.Set(expires - 1ms);
  EXPECT_EQ(svc_->OpenDocument(ctx_, office_, marina_.ID(), id, exp, sig).second.id, id);

  // As hex digits the upper-case form has the same value, yet it is refused: the signature must
  // match as text.
  std::string upper = sig;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string digit = sig;
  // A 0 becomes 1 and anything else becomes 0, so the changed signature differs from the real one
  // whatever was there.
  digit[10] = digit[10] == '0' ? '1' : '0';
  // Carries the same user id as the link's owner, so only the kind of principal and its key can
  // make the difference.
  auth::Principal key{.kind = "api_key",
                      .user_id = user_,
                      .api_key_id = store::NewID(),
                      .grants = {{org_id_, marina_.ID(), auth::Role::kNone}},
                      .scopes = {auth::Permission::kCustomersRead,
                                 auth::Permission::kContractsRead}};
  struct Case {
    const char* what;
    const auth::Principal* p;
    int64_t exp;
    std::string sig;
  };
  // Has the same role at the same marina as the owner; only the user differs.
  auth::Principal desk = DocsOffice(other_user_);
  const Case cases[] = {{"exp changed", &office_, exp + 1, sig},
                        {"upper case", &office_, exp, upper},
                        {"one digit", &office_, exp, digit},
                        {"empty", &office_, exp, ""},
                        {"another user", &desk, exp, sig},
                        {"an API key of the same user", &key, exp, sig}};
  // The clock still stands one millisecond before expiry, so none of these refusals can be put
  // down to time.
  for (const Case& c : cases) {
    DocsExpectErr([&] { svc_->OpenDocument(ctx_, *c.p, marina_.ID(), id, c.exp, c.sig); },
                  document::kErrLinkInvalid, c.what);
  }
  clock_.Set(expires);
  DocsExpectErr([&] { svc_->OpenDocument(ctx_, office_, marina_.ID(), id, exp, sig); },
                document::kErrLinkInvalid, "at expiry");

  // A service without a key issues and opens nothing.
  svc_ = NewDocsService(false);
  // Turned back to the moment of issue, so the old link is within its time again and the lack of a
  // key is the only reason left to refuse it.
  clock_.Set(issued);
  DocsExpectErr([&] { svc_->DocumentLink(ctx_, office_, marina_.ID(), id); },
                document::kErrLinkInvalid, "issue without key");
  DocsExpectErr([&] { svc_->OpenDocument(ctx_, office_, marina_.ID(), id, exp, sig); },
                document::kErrLinkInvalid, "open without key");
}

// Files are stored in two steps: PutFile writes the blob first, and a transaction then records it.
// A caller whose transaction fails has to discard the blob itself.
TEST_P(DocsServiceTest, SignedCopyAndStoredFiles) {
  std::string id = ComposeLetter();
  svc_->RunRenderJob(ctx_);
  PendingFile f = svc_->PutFile(ctx_, marina_, "application/pdf", "%PDF-1.7 signed");
  std::string copy = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->InsertSignedTx(c, tx, marina_, id, f, 1, user_);
  });
  store::GeneratedDocument row = Row(copy);
  EXPECT_TRUE(row.is_signed);
  EXPECT_EQ(row.signed_from_id, id);
  EXPECT_EQ(row.status, "ready");
  // The call names no locale; the copy has the one of the document it was signed from.
  EXPECT_EQ(row.locale, "en");
  // Unlike a second letter, a signed copy does not supersede its original.
  EXPECT_EQ(Row(id).status, "ready");
  EXPECT_EQ(svc_->DocumentPDF(ctx_, db(), marina_, copy).first, "%PDF-1.7 signed");

  // A failed recording leaves neither row nor blob once the blob is discarded.
  PendingFile lost = svc_->PutFile(ctx_, marina_, "image/jpeg", "\xFF\xD8\xFF jpeg");
  EXPECT_TRUE(std::filesystem::exists(files_->Path(lost.storage_key)));
  svc_->DiscardFile(&lost);
  // Null must be accepted, so a caller can discard without first checking that a file was put.
  svc_->DiscardFile(nullptr);
  EXPECT_FALSE(std::filesystem::exists(files_->Path(lost.storage_key)));

  PendingFile jpeg = svc_->PutFile(ctx_, marina_, "image/jpeg", "\xFF\xD8\xFF jpeg");
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    svc_->InsertFileTx(c, tx, marina_, jpeg, "");
  });
  // With no document id the attachment is the stored file itself, whose name is a fixed word plus
  // the extension for its content type.
  notify::Attachment a = svc_->LoadAttachment(ctx_, marina_.ID(), "", jpeg.id);
  EXPECT_EQ(a.name, "allegato.jpg");
  EXPECT_EQ(a.content_type, "image/jpeg");

  // One byte over the limit, the smallest size that has to be refused.
  std::string too_big(kMaxStoredFileBytes + 1, 'x');
  DocsExpectErr([&] { svc_->PutFile(ctx_, marina_, "application/pdf", too_big); },
                filestore::kErrTooLarge, "over the limit");
}

// Three threads render the same document at once. Whichever wins, one file, one audit entry and
// one blob may remain.
TEST_P(DocsServiceTest, ConcurrentRendersKeepOneFile) {
  std::string id = ComposeLetter();
  std::vector<std::thread> renderers;
  std::atomic<int> failures{0};
  for (int i = 0; i < 3; ++i) {
    renderers.emplace_back([&] {
      // The catch has to be inside the thread: an exception that leaves a thread's function ends
      // the whole process.
      try {
        svc_->RenderNow(ctx_, id);
      } catch (const Error&) {
        ++failures;  // a busy database may refuse; the job would try again
      }
    });
  }
  // All threads are joined before anything is checked, since they use id and failures by reference
  // and a joinable thread must not be destroyed.
  for (std::thread& t : renderers) t.join();
  // Covers the case where no thread finished the render; the job then has to.
  if (Row(id).status != "ready") svc_->RunRenderJob(ctx_);
  EXPECT_EQ(Row(id).status, "ready") << failures.load();
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM stored_files"), 1);
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM audit_log WHERE action = 'document.render'"), 1);
  // Counted on disk as well as in the table, because a blob left by a losing renderer would have
  // no row to betray it.
  size_t blobs = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
    if (e.is_regular_file()) ++blobs;
  }
  EXPECT_EQ(blobs, 1u);
}

// Ephemeral kinds are rendered straight from a view and returned, and no document row is written,
// as the last count checks.
TEST_P(DocsServiceTest, EphemeralDocumentsAreDatedByTheirView) {
  std::optional<View> receipt = DemoView("receipt");
  ASSERT_TRUE(receipt);
  std::string pdf = svc_->RenderEphemeral(ctx_, marina_, "receipt", "", *receipt);
  // The dates below are searched in the raw bytes, so the PDF must write them uncompressed.
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  // The creation date is the receipt's day at midnight UTC, not the time of printing.
  EXPECT_NE(pdf.find("D:20270712000000"), std::string::npos);
  std::optional<View> statement = DemoView("statement_of_account");
  pdf = svc_->RenderEphemeral(ctx_, marina_, "statement_of_account", "en", *statement);
  // The statement is dated 30 June 2027, again at midnight.
  EXPECT_NE(pdf.find("D:20270630000000"), std::string::npos);
  DocsExpectErr([&] { svc_->RenderEphemeral(ctx_, marina_, "nosuch", "", *receipt); },
                kErrNotEphemeralKind, "unknown kind");
  EXPECT_EQ(DocsCount("SELECT COUNT(*) FROM generated_documents"), 0);
}

VORLO_DB_SUITE(DocsServiceTest);

// Checks how stored JSON contacts and customer records become the lines printed on a letter, above
// all when parts are missing.
TEST(DocsLetterhead, AddressesContactsAndParties) {
  struct AddressCase {
    const char* json;
    const char* want;
  };
  const AddressCase cases[] = {
      {R"({"line1":"Via Roma 10","line2":"Scala B","postal_code":"00100","city":"Roma",)"
       R"("province":"RM","country":"IT"})",
       "Via Roma 10 Scala B, 00100 Roma (RM)"},
      {R"({"city":"Roma"})", "Roma"},
      {R"({"province":"RM"})", "(RM)"},
      {"{}", ""},
      {"", ""},
      {"[1]", ""},
  };
  // Missing parts leave no stray comma or space, and text that is not a JSON object gives an empty
  // address instead of an error.
  for (const AddressCase& c : cases) EXPECT_EQ(FormatAddress(c.json), c.want) << c.json;
  // The blank entry is skipped and the chosen one is trimmed.
  EXPECT_EQ(FirstContact(R"([{"value":"  "},{"value":" 555 12 34 "}])"), "555 12 34");
  EXPECT_EQ(FirstContact("not json"), "");

  store::Customer c;
  c.id = "01900000-0000-7000-8000-00000a1b2c3d";
  c.kind = "company";
  c.first_name = "Ada";
  c.emails = store::JSON("[]");
  c.phones = store::JSON("[]");
  // A company without a company name falls back to the personal name, and the empty last name adds
  // no trailing space.
  EXPECT_EQ(PartyOf(c).display_name, "Ada");
  // The code is the last eight characters of the id in upper case.
  EXPECT_EQ(PartyOf(c).code, "0A1B2C3D");
  c.company_name = "Cantieri Srl";
  EXPECT_EQ(PartyOf(c).display_name, "Cantieri Srl");
  // The company name is still set here, so it is the kind that decides which name is shown.
  c.kind = "person";
  c.last_name = "Lovelace";
  EXPECT_EQ(PartyOf(c).display_name, "Ada Lovelace");
}

// Each kind in the catalogue needs a sample view of the record type it declares, so adding a kind
// without one fails here.
TEST(DocsDemo, EveryKindHasASampleThatRenders) {
  for (const KindInfo& k : Catalogue()) {
    std::optional<View> v = DemoView(k.kind);
    ASSERT_TRUE(v.has_value()) << k.kind;
    EXPECT_EQ(v->type, k.view) << k.kind;
    std::optional<BuiltinSource> b = Builtin(k.kind, "it");
    // Kinds without an Italian built-in text have their sample checked but are not rendered.
    if (!b) continue;
    RenderInput in;
    in.kind = k.kind;
    in.source = b->source;
    in.view = *v;
    in.locale = "it";
    // Fixed dates keep the render independent of the day the test runs.
    in.today = "2026-11-07";
    in.at = std::chrono::sys_days{std::chrono::year{2026} / 11 / 7} + 10h + 30min;
    in.title = Title(k.kind, "it");
    EXPECT_NO_THROW(Render(in)) << k.kind;
  }
  EXPECT_FALSE(DemoView("Quote").has_value());
  EXPECT_FALSE(DemoView("nope").has_value());
  // The two samples may differ only in the overdue flag: once it is made equal, the snapshots must
  // match in full. A change to one sample's data has to be made in the other too.
  nlohmann::json reminder = nlohmann::json::parse(SnapshotJSON(*DemoView("reminder")));
  nlohmann::json notice = nlohmann::json::parse(SnapshotJSON(*DemoView("installment_notice")));
  EXPECT_TRUE(reminder["overdue"].get<bool>());
  EXPECT_FALSE(notice["overdue"].get<bool>());
  reminder["overdue"] = false;
  EXPECT_EQ(reminder, notice);
}

}  // namespace
}  // namespace vorlo::docs
