/*
 * Drives the signature service end to end against a real database, file store, document renderer
 * and link service, while the provider, the SMS channel and the contract subject are fakes that
 * record their calls. A request is opened in a committed transaction and goes out once its
 * document is rendered, so the tests mostly open, run the render job and then act on the sent
 * request. The outcome is read back from the rows, the audit log, the outbox and the fakes.
 * Services and test share one clock, which the tests move by hand to reach expiries, reminders and
 * rate limits. Three fixtures build on each other: the base one for office work, one that adds
 * signing links and codes for the public page, and one for signing on a screen.
 */
#include "domain/signature/service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/document/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/signature/pixel_png_test.h"
#include "domain/magiclink/magiclink.h"
#include "domain/notify/service.h"
#include "domain/notify/transport.h"
#include "filestore/store.h"

#include <zlib.h>
#include "store/db/errors.h"

namespace vorlo::signature {
namespace {

using namespace std::chrono_literals;

// A provider that answers from fields the test sets and records what it was asked.
class FakeProvider final : public ext::SignatureProvider {
 public:
  // Keeps the reference so that a test can see which envelope was withdrawn. The credentials
  // arrive in the context and not as an argument, so they are copied out here for later checks.
  void Cancel(const Context& ctx, std::string_view ref) override {
    cancelled.push_back(std::string(ref));
    const auto* creds = ctx.Value(ext::kSignatureCredentialsKey);
    // An absent context value resets the field to empty, so credentials seen in an earlier call
    // cannot pass for those of this one.
    seen_credentials = creds != nullptr ? *creds : ext::SignatureCredentials{};
  }
  std::string Code() const override { return "fake"; }
  ext::SignedDocument Download(const Context&, std::string_view) override { return download; }
  // The webhook parser plays no part here: the tests build a SignatureEvent by hand and give it
  // straight to ApplyProviderEvent.
  ext::SignatureEvent ParseWebhook(http::server::Request&, std::string_view) override {
    return {};
  }
  // Records the request, then runs the hook before it answers. Whatever the hook does therefore
  // happens while the dispatch is still waiting for its envelope, which is the window
  // LosingDispatchCancelsItsEnvelope needs.
  ext::SignatureEnvelope Request(const Context& ctx, const ext::SignatureRequest& r) override {
    requests.push_back(r);
    // Calling an empty std::function throws bad_function_call, and most tests leave the hook
    // unset.
    if (on_request) on_request();
    const auto* creds = ctx.Value(ext::kSignatureCredentialsKey);
    seen_credentials = creds != nullptr ? *creds : ext::SignatureCredentials{};
    return ext::SignatureEnvelope{.ref = next_ref, .status = "sent", .signers = {}};
  }
  ext::SignatureEnvelope Status(const Context&, std::string_view) override { return status; }

  std::function<void()> on_request;
  // Returned for each envelope until a test changes it. Events built by the tests must carry this
  // same reference to find their request.
  std::string next_ref = "env-1";
  std::vector<ext::SignatureRequest> requests;
  std::vector<std::string> cancelled;
  ext::SignatureCredentials seen_credentials;
  ext::SignedDocument download;
  ext::SignatureEnvelope status;
};

// A subject that records its callbacks and can refuse them.
class RecordingSubject final : public Subject {
 public:
  // Matches the subject_type that Paper() puts in its requests, so the outcomes of those requests
  // arrive at this object.
  std::string Kind() const override { return "contract"; }
  // Refuses before it records, so a refused callback leaves no entry and a later accepted one can
  // be checked as the single entry. Entries read "id:status", for example an ID followed by
  // ":cancelled".
  void OnFailedTx(const Context&, store::Runner&, const store::MarinaScope&, std::string_view id,
                  std::string_view status) override {
    if (refuse) throw Error("contract: refused");
    failed.push_back(std::string(id) + ":" + std::string(status));
  }
  void OnSignedTx(const Context&, store::Runner&, const store::MarinaScope&, std::string_view id,
                  std::string_view doc, Time) override {
    if (refuse) throw Error("contract: refused");
    signed_docs.push_back(std::string(id) + ":" + std::string(doc));
  }
  bool refuse = false;
  std::vector<std::string> failed, signed_docs;
};

// An SMS notifier that keeps what it was given, and can fail.
class RecordingSMS final : public ext::Notifier {
 public:
  std::string Channel() const override { return "sms"; }
  std::string Name() const override { return "recording"; }
  // Stores the notification before it fails, so a test can still read the code from a delivery
  // that the service saw as failed.
  void Notify(const Context&, const ext::Notification& n) override {
    std::lock_guard lock(mu);
    sent.push_back(n);
    if (fail) throw Error("sms: gateway down 123456");
  }
  // Gives the code of the newest message, or an empty string when nothing was sent. A message
  // without a "code" entry makes at() throw, so this suits code messages and no others.
  std::string LastCode() {
    std::lock_guard lock(mu);
    return sent.empty() ? "" : sent.back().data.at("code");
  }
  std::mutex mu;
  bool fail = false;
  std::vector<ext::Notification> sent;
};

// Wires the service under test to its collaborators and prepares one marina customer, one letter
// and three principals. The Deps structures hold raw pointers into this fixture, so the fixture
// must outlive the services it builds.
class SignatureServiceTest : public event::testing::DBTest {
 protected:
  // The base class goes first because its database, clock and marina are used by the lines below.
  // The order after that follows the dependencies: file store, mail, documents and links exist
  // before the signature service that points to them.
  void SetUp() override {
    DBTest::SetUp();
    // mkdtemp overwrites the six X characters in place, hence the mutable string, which afterwards
    // holds the real directory name. It returns null on failure, and the assertion then ends the
    // set-up.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-sig-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    notify::LoadTemplates();
    mail_ = std::make_shared<notify::Service>(db(), clock_, keys_,
                                              std::make_shared<notify::LogTransport>(log::Logger()),
                                              "https://vorlo.example", log::Logger());
    docs::Deps dd;
    dd.db = &db();
    dd.clock = &clock_;
    dd.keys = keys_;
    dd.audit = &audit_;
    dd.outbox = &outbox_;
    dd.files = files_.get();
    docs_ = std::make_unique<docs::Service>(std::move(dd));
    links_ = std::make_unique<magiclink::Service>(
        magiclink::Deps{&db(), &clock_, "https://vorlo.example", log::Logger()});
    provider_ = std::make_shared<FakeProvider>();
    // Takes the same database, clock, keys and file store as the document service, so both see the
    // same documents and a single clock_.Set moves time for both.
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    deps.keys = keys_;
    deps.files = files_.get();
    deps.docs = docs_.get();
    deps.links = links_.get();
    deps.notify = mail_.get();
    deps.providers = {provider_};
    sms_ = std::make_shared<RecordingSMS>();
    deps.notifiers = {sms_};
    svc_ = std::make_unique<Service>(std::move(deps));
    subject_ = std::make_shared<RecordingSubject>();
    // Registered before the first request is opened, so that the outcome callbacks have a
    // receiver.
    svc_->RegisterSubject(subject_);

    // The three principals below share this user and differ in their grants alone, so a different
    // answer from the service comes from the role and not from the person.
    user_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_, "office@example.org", "Anna Ufficio", now_, now_});
    office_ = auth::Principal{.kind = "user",
                              .user_id = user_,
                              .grants = {{org_id_, marina_.ID(), auth::Role::kOffice}}};
    // The marina part of this grant is empty, where the other two name marina_. The settings tests
    // use it on marina_ and are let through.
    owner_ = auth::Principal{.kind = "user",
                             .user_id = user_,
                             .grants = {{org_id_, "", auth::Role::kOwner}}};
    viewer_ = auth::Principal{.kind = "user",
                              .user_id = user_,
                              .grants = {{org_id_, marina_.ID(), auth::Role::kViewer}}};
    // The customer must exist first, because Compose makes the letter out to customer_.
    customer_ = AddCustomer("ada@example.com");
    doc_ = Compose();
  }
  // The signature service holds raw pointers to the document service and the file store, so it is
  // released first. The directory is removed once both services are gone.
  void TearDown() override {
    svc_.reset();
    docs_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Each customer is named Ada Rossi and has the locale "en", which differs from the "it" of the
  // letter, so a test can tell which of the two a signer received. The address is pasted into JSON
  // unescaped and must contain no quote or backslash. No phone is set; codes by SMS need WithPhone
  // as well.
  std::string AddCustomer(std::string_view email) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', ?, 'en', ?, ?)",
              {id, marina_.ID(), "[{\"value\":\"" + std::string(email) + "\"}]", now_, now_});
    return id;
  }
  // A letter for the customer, composed, committed and not yet rendered.
  std::string Compose() {
    // RunInTx hands back what the lambda returns, here the document ID, after the transaction has
    // ended.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return docs_->ComposeTx(c, tx, marina_,
                              docs::ComposeRequest{.kind = "letter",
                                                   .subject_type = "letter",
                                                   .subject_id = customer_,
                                                   .locale = "it",
                                                   .created_by = user_});
    });
  }
  // A valid request that tests alter one field at a time. The customer comes first and the marina
  // second, and the tests rely on that order when they index signers. The subject ID is new on
  // each call, so two results do not compete for one subject, while the document is the shared
  // doc_.
  OpenRequest Paper() {
    return OpenRequest{.subject_type = "contract",
                       .subject_id = store::NewID(),
                       .document_id = doc_,
                       .driver = "paper",
                       .signers = {{"customer", customer_, ""}, {"marina", "", ""}},
                       .expires_at = now_ + 24h * 14};
  }
  // Commits before it returns. An exception from OpenTx leaves through RunInTx, which is how the
  // refusal cases see it.
  std::string Open(const OpenRequest& in) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->OpenTx(c, tx, marina_, in);
    });
  }
  // Reads the stored row directly, without a principal, so status checks do not depend on the
  // permissions that GetRequest applies.
  store::SignatureRequest Row(const std::string& id) {
    return store::GetSignatureRequest(ctx_, db(), marina_, id);
  }
  // Returns the first column of the first row as an integer, so it also serves for a query such as
  // MAX(attempts).
  int64_t Count(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  // errors::Is also matches a sentinel inside a wrapped error, so the message may carry more text
  // than the sentinel. An exception that is not an Error passes through and fails the whole test.
  template <class F>
  void ExpectErr(F&& fn, const Sentinel& want, std::string_view what) {
    try {
      fn();
      ADD_FAILURE() << what << ": no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << what << ": " << e.what() << ", want " << want.text();
    }
  }
  // Uploads as the office principal and returns the ID of the stored file, which ConfirmPaper
  // takes as its scan argument.
  std::string Upload(const std::string& type, const std::string& bytes, const std::string& id) {
    std::istringstream in(bytes);
    return svc_->UploadPaperScan(ctx_, office_, marina_.ID(), id, type, in);
  }

  // One ring is shared by the file store, mail, documents and signatures. The settings test also
  // seals a value with it and writes that value into the table itself, which works because the
  // service reads with the same ring.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  // The outbox and the audit writer refer to the base class's clock, which is constructed before
  // the members of this class.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  std::shared_ptr<notify::Service> mail_;
  std::unique_ptr<docs::Service> docs_;
  std::unique_ptr<magiclink::Service> links_;
  std::shared_ptr<FakeProvider> provider_;
  std::shared_ptr<RecordingSubject> subject_;
  std::shared_ptr<RecordingSMS> sms_;
  std::unique_ptr<Service> svc_;
  std::string user_, customer_, doc_;
  auth::Principal office_, owner_, viewer_;
};

// Each case spoils one field of an otherwise valid request, so the error can only come from that
// field. The accepted request at the end covers the upper limit and the duplicate.
TEST_P(SignatureServiceTest, OpenRefusesBadInputAndKeepsOneOpenRequest) {
  struct Case {
    const char* name;
    std::function<void(OpenRequest&)> change;
    const Sentinel& want;
    const char* text;
  };
  std::vector<Case> cases = {
      {"screen driver", [](OpenRequest& r) { r.driver = "screen"; }, auth::kErrInvalidInput,
       "auth: invalid input: driver \"screen\""},
      {"unknown provider",
       [](OpenRequest& r) {
         r.driver = "provider";
         r.provider_code = "other";
       },
       kErrProviderUnknown, "signature: provider unknown"},
      {"no signers", [](OpenRequest& r) { r.signers.clear(); }, auth::kErrInvalidInput,
       "auth: invalid input: signers"},
      {"eleven signers", [](OpenRequest& r) { r.signers.assign(11, {"marina", "", ""}); },
       auth::kErrInvalidInput, "auth: invalid input: signers"},
      {"expiry now", [this](OpenRequest& r) { r.expires_at = now_; }, auth::kErrInvalidInput,
       "auth: invalid input: expiry"},
      {"document of another marina", [](OpenRequest& r) { r.document_id = store::NewID(); },
       auth::kErrNotFound, "auth: not found"},
      {"bad role", [](OpenRequest& r) { r.signers[1].role = "owner"; }, auth::kErrInvalidInput,
       "auth: invalid input: role \"owner\""},
      {"missing customer", [](OpenRequest& r) { r.signers[0].customer_id = store::NewID(); },
       auth::kErrNotFound, "auth: not found"},
  };
  for (const Case& c : cases) {
    OpenRequest in = Paper();
    c.change(in);
    // Both the sentinel and the exact text are compared: several cases share the invalid-input
    // sentinel, and the text is what shows which check answered.
    try {
      Open(in);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, c.want)) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.text) << c.name;
    }
  }
  // The refused cases must leave nothing behind, not even a request without signers.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_requests"), 0);

  OpenRequest in = Paper();
  // Ten signers pass where eleven were refused above, so the limit is inclusive. The ten are
  // identical, which also shows that repeated marina signers are accepted.
  in.signers.assign(10, {"marina", "", ""});
  std::string id = Open(in);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_signers WHERE request_id = ?", {id}), 10);
  // The same input has the same subject ID, and that makes it a duplicate. With a fresh Paper()
  // the second open would concern another subject.
  ExpectErr([&] { Open(in); }, kErrRequestAlreadyOpen, "second open");
  // One row for the one request that was opened; neither the refused cases nor the duplicate may
  // add to it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.open'"), 1);
}

// Walks a paper request from sending over refused scans and confirmations to a partial and then a
// full confirmation. The refusals come first, on purpose, so that the counts after them show an
// untouched request.
TEST_P(SignatureServiceTest, PaperRequestIsConfirmedAndCompletedWithAClosingPage) {
  std::string id = Open(Paper());
  // The hook of the render dispatches the request.
  docs_->RunRenderJob(ctx_);
  store::SignatureRequest sent = Row(id);
  ASSERT_EQ(sent.status, "sent");
  Request r = svc_->GetRequest(ctx_, office_, marina_.ID(), id);
  ASSERT_EQ(r.signers.size(), 2u);
  // Name, address and locale come from the customer record, since Paper() supplies just the
  // customer ID. The marina signer has no customer and shows "porto-uno" instead.
  EXPECT_EQ(r.signers[0].display_name, "Ada Rossi");
  EXPECT_EQ(r.signers[0].email, "ada@example.com");
  EXPECT_EQ(r.signers[0].row.locale, "en");
  EXPECT_EQ(r.signers[1].display_name, "porto-uno");
  EXPECT_EQ(r.signers[0].row.status, "waiting");
  // Without customers.read names and addresses stay empty.
  auth::Principal dock{.kind = "user",
                       .user_id = user_,
                       .grants = {{org_id_, marina_.ID(), auth::Role::kDock}}};
  // The check runs only while the dock role may read contracts but not customers. If the role's
  // permissions change, it is skipped and does not fail.
  if (dock.Can(org_id_, marina_.ID(), auth::Permission::kContractsRead) &&
      !dock.Can(org_id_, marina_.ID(), auth::Permission::kCustomersRead)) {
    EXPECT_EQ(svc_->GetRequest(ctx_, dock, marina_.ID(), id).signers[0].display_name, "");
  }

  // Version 0 skips the version check and an empty signer list means the signers still open for
  // paper, so the missing scan is the one thing wrong with this call.
  ExpectErr([&] { svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, ""); },
            kErrPaperScanRequired, "no scan");
  ExpectErr([&] { Upload("image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'/>", id); },
            document::kErrUnsupportedMediaType, "svg");
  ExpectErr([&] { Upload("application/pdf", "", id); }, document::kErrInvalidFile, "empty");
  // One byte over the limit. The content is no PDF either, so the expected error also shows that
  // size is reported ahead of content.
  ExpectErr([&] { Upload("application/pdf", std::string(kMaxScanBytes + 1, 'x'), id); },
            document::kErrFileTooLarge, "too large");
  // The declared type is compared with the leading bytes: a PNG signature sent as JPEG is refused
  // even though PNG is itself an image format.
  ExpectErr([&] { Upload("image/jpeg", "\x89PNG\r\n\x1a\n0000", id); }, document::kErrInvalidFile,
            "png as jpeg");
  // A parameter after the media type is tolerated. The few bytes of header and end marker are
  // enough for the upload, which does not ask for a readable page.
  std::string scan = Upload("application/pdf; charset=binary", "%PDF-1.4\n%%EOF\n", id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stored_files WHERE id = ?", {scan}), 1);
  // A well-formed ID without a stored file, so the lookup refuses it and not the format.
  ExpectErr(
      [&] { svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, store::NewID()); },
      auth::kErrNotFound, "unknown scan");
  // Here the scan is valid and the version is wrong, which isolates the version check.
  ExpectErr([&] { svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 7, {}, scan); },
            store::kErrVersionMismatch, "stale version");
  // A refused confirmation changes no signer and writes no audit row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_signers WHERE status = 'signed'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.paper_confirm'"), 0);

  // The version read right after sending still matches, so neither the upload nor the refused
  // confirmations moved it. Naming one signer leaves the other one waiting and the request
  // partially signed.
  Request half = svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, sent.version,
                                    {r.signers[0].row.id}, scan);
  EXPECT_EQ(half.row.status, "partially_signed");
  EXPECT_EQ(half.signers[0].row.status, "signed");
  EXPECT_EQ(half.signers[0].row.paper_scan_file_id, scan);
  // The evidence is read back from the signer's row. signed_at equals now_ because this test does
  // not move the clock.
  Evidence e = svc_->ReadEvidence(half.signers[0].row);
  EXPECT_EQ(e.method, "paper");
  EXPECT_EQ(e.confirmed_by, user_);
  EXPECT_EQ(e.request_id, id);
  EXPECT_EQ(e.signed_at, now_);

  // The empty list now covers the one signer that is left, and with that signature the request
  // completes within the same call.
  Request done = svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, scan);
  ASSERT_EQ(done.row.status, "signed");
  ASSERT_FALSE(done.row.signed_document_id.empty());
  auto [original, orig_row] = docs_->DocumentPDF(ctx_, db(), marina_, doc_);
  auto [signed_pdf, signed_row] = docs_->DocumentPDF(ctx_, db(), marina_, done.row.signed_document_id);
  // The signed file begins with the unchanged bytes of the original and the closing page is
  // appended behind them, so the text that was signed can still be compared byte for byte. One
  // page more and a different hash follow from that.
  EXPECT_TRUE(signed_pdf.starts_with(original));
  EXPECT_EQ(signed_row.pages, orig_row.pages + 1);
  EXPECT_NE(signed_row.sha256, orig_row.sha256);
  // Two confirmations were accepted, but the subject hears of the signing once, at completion. The
  // audit log below counts two rows, one per accepted confirmation.
  ASSERT_EQ(subject_->signed_docs.size(), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.paper_confirm'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'signature.completed'"), 1);
  // Completing again does nothing; confirming again has nobody left.
  svc_->Complete(ctx_, marina_, id, nullptr);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'signature.completed'"), 1);
  // The scan is valid and the version unchecked, so the conflict comes from the state of the
  // finished request.
  ExpectErr([&] { svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, scan); },
            store::kErrConflict, "signed request");
}

// Follows an otp request through invitation, reminder, countersignature and cancellation. The two
// signers behave differently throughout: the customer acts through a link, the marina signer
// through a paper scan.
TEST_P(SignatureServiceTest, OTPRequestInvitesRemindsAndCancels) {
  OpenRequest in = Paper();
  in.driver = "otp";
  in.sequential = true;
  std::string id = Open(in);
  docs_->RunRenderJob(ctx_);
  Request r = svc_->GetRequest(ctx_, office_, marina_.ID(), id);
  ASSERT_EQ(r.row.status, "sent");
  // After sending, the customer holds a link and has received a mail, while the marina signer
  // waits without an invitation; hence a single message in the log.
  EXPECT_EQ(r.signers[0].row.status, "invited");
  EXPECT_FALSE(r.signers[0].row.link_id.empty());
  EXPECT_EQ(r.signers[1].row.status, "waiting");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'signature_request'"), 1);

  // A version ahead of the stored one is refused just like an old one. The next call succeeds with
  // the version read before, so the refusal did not change the row.
  ExpectErr([&] { svc_->RemindRequest(ctx_, office_, marina_.ID(), id, r.row.version + 1); },
            store::kErrVersionMismatch, "stale reminder");
  Request reminded = svc_->RemindRequest(ctx_, office_, marina_.ID(), id, r.row.version);
  EXPECT_EQ(reminded.row.version, r.row.version + 1);
  EXPECT_EQ(reminded.row.reminders_sent, 1);
  // A reminder issues a new link and does not repeat the old one, so the signer's link_id changes
  // with it.
  EXPECT_NE(reminded.signers[0].row.link_id, r.signers[0].row.link_id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'signature_reminder'"), 1);

  // The marina signer is confirmed on paper; the customer only through the link.
  std::string scan = Upload("application/pdf", "%PDF-1.4\n%%EOF\n", id);
  ExpectErr([&] {
    svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {r.signers[0].row.id}, scan);
  }, store::kErrConflict, "customer of an otp request");
  // The empty list picks the marina signer and passes over the customer, whom the previous call
  // could not confirm by name either. The request therefore stops at partially signed.
  Request countersigned = svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, scan);
  EXPECT_EQ(countersigned.row.status, "partially_signed");
  EXPECT_EQ(countersigned.signers[0].row.status, "invited");
  EXPECT_EQ(countersigned.signers[1].row.status, "signed");

  // The subject's callback runs inside the cancelling transaction. Its exception undoes the status
  // change, so request and subject cannot disagree about the outcome.
  subject_->refuse = true;
  EXPECT_ANY_THROW(svc_->CancelRequest(ctx_, office_, marina_.ID(), id, 0));
  EXPECT_EQ(Row(id).status, "partially_signed");
  subject_->refuse = false;
  Request cancelled = svc_->CancelRequest(ctx_, office_, marina_.ID(), id, 0);
  EXPECT_EQ(cancelled.row.status, "cancelled");
  // Exactly one entry: the refused attempt threw before it could record, and the second one was
  // accepted.
  EXPECT_EQ(subject_->failed, std::vector<std::string>{in.subject_id + ":cancelled"});
  // Cancelling also revokes the customer's link, so the mail already sent no longer opens
  // anything.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM access_links WHERE revoked_at IS NULL"), 0);
  // The error joins two sentinels, so a caller may test for the signature error or for the general
  // store conflict and find it either way.
  try {
    svc_->CancelRequest(ctx_, office_, marina_.ID(), id, 0);
    ADD_FAILURE() << "second cancel";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "signature: signer cannot act: store: conflict");
    EXPECT_TRUE(errors::Is(e, kErrSignerCannotAct));
    EXPECT_TRUE(errors::Is(e, store::kErrConflict));
  }
  // A new request opens once the first has ended.
  Open(in);
}

// Saves settings with wrong and right versions, then checks that secrets show up neither in the
// audit log nor in clear in the table, and that a webhook lookup gets the usable secret back.
TEST_P(SignatureServiceTest, SettingsKeepSecretsSealed) {
  // A marina without a settings row reads as version 0, and 0 is the version its first save must
  // pass. The provider list comes from the registered drivers and not from the row.
  Settings none = svc_->GetSettings(ctx_, owner_, marina_.ID());
  EXPECT_EQ(none.version, 0);
  EXPECT_EQ(none.available_providers, std::vector<std::string>{"fake"});
  EXPECT_TRUE(none.webhook_url.empty());
  ExpectErr([&] { svc_->GetSettings(ctx_, viewer_, marina_.ID()); }, auth::kErrForbidden,
            "viewer");
  ExpectErr([&] { svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 3, {}); },
            store::kErrVersionMismatch, "first save with a version");
  ExpectErr([&] {
    svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 0, {.provider_code = "nope"});
  }, kErrProviderUnknown, "unknown provider");
  // An empty secret is invalid input, which is different from leaving the field out: the last save
  // in this test omits provider_code and keeps the stored one.
  try {
    svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 0, {.webhook_secret = ""});
    ADD_FAILURE() << "empty secret";
  } catch (const Error& e) {
    const auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr) << e.what();
  }
  // None of the refused saves may have created the row, or the next save with version 0 would
  // fail.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_settings"), 0);

  Settings saved = svc_->UpdateSettings(
      ctx_, owner_, marina_.ID(), 0,
      {.provider_code = " fake ", .credentials = std::map<std::string, std::string>{{"api_key", "k-123"}},
       .webhook_secret = "whsec-1"});
  EXPECT_EQ(saved.version, 1);
  // The code was sent as " fake " and is stored trimmed, which the webhook address and the
  // provider lookup depend on.
  EXPECT_EQ(saved.provider_code, "fake");
  EXPECT_TRUE(saved.has_credentials);
  EXPECT_TRUE(saved.has_webhook_secret);
  EXPECT_EQ(saved.webhook_url, "https://vorlo.example/webhooks/signature/fake/" + marina_.ID());
  // The audit diff may say that a secret changed but must not contain it, so both secrets are
  // searched for and the "changed" marker is expected below.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE CAST(diff AS TEXT) LIKE '%k-123%' OR "
                  "CAST(diff AS TEXT) LIKE '%whsec%'"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature_settings.update' AND "
                  "CAST(diff AS TEXT) LIKE '%changed%'"),
            1);
  // Searches the stored column for the plain key; a hit would mean the credentials were written
  // unsealed.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_settings WHERE credentials_enc LIKE '%k-123%'"),
            0);
  auto [provider, secret] = svc_->WebhookProvider(ctx_, "fake", marina_.ID());
  // Compares the pointers: the lookup returns the registered driver itself, together with the
  // unsealed secret.
  EXPECT_EQ(provider, provider_);
  EXPECT_EQ(secret, "whsec-1");
  // A marina without settings, a malformed marina ID and an unknown provider end in the same
  // error, so the answer does not tell which of them was wrong.
  ExpectErr([&] { svc_->WebhookProvider(ctx_, "fake", other_.ID()); }, kErrProviderUnknown,
            "marina without settings");
  ExpectErr([&] { svc_->WebhookProvider(ctx_, "fake", "x"); }, kErrProviderUnknown,
            "malformed marina");
  ExpectErr([&] { svc_->WebhookProvider(ctx_, "x", marina_.ID()); }, kErrProviderUnknown,
            "unknown provider");
  // An older row with an empty secret is never handed to a driver.
  db().Exec(ctx_, "UPDATE signature_settings SET webhook_secret_enc = ?",
            {keys_.EncryptString("", "signature-webhook:" + marina_.ID())});
  ExpectErr([&] { svc_->WebhookProvider(ctx_, "fake", marina_.ID()); }, kErrProviderUnknown,
            "empty stored secret");
  // The row was at version 1, so the save passes with 1 and yields 2. It also replaces the empty
  // secret written just above.
  Settings second = svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 1, {.webhook_secret = "s2"});
  EXPECT_EQ(second.version, 2);
  EXPECT_EQ(second.provider_code, "fake");
}

// Covers the provider path: the render creates the envelope, an event signs it, and completion
// fetches the signed PDF. A failed download is followed by a repeat of the same event, which must
// finish the work.
TEST_P(SignatureServiceTest, ProviderEnvelopeIsSentReconciledAndCompleted) {
  svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 0,
                       {.provider_code = "fake",
                        .credentials = std::map<std::string, std::string>{{"api_key", "k"}},
                        .webhook_secret = "w"});
  OpenRequest in = Paper();
  in.driver = "provider";
  in.provider_code = "fake";
  std::string id = Open(in);
  docs_->RunRenderJob(ctx_);
  ASSERT_EQ(provider_->requests.size(), 1u);
  EXPECT_EQ(provider_->requests[0].callback_url,
            "https://vorlo.example/webhooks/signature/fake/" + marina_.ID());
  // The credentials are sealed in the settings row and reach the driver in clear through the
  // context of the call.
  EXPECT_EQ(provider_->seen_credentials, (ext::SignatureCredentials{{"api_key", "k"}}));
  EXPECT_EQ(Row(id).envelope_ref, "env-1");
  // A second dispatch finds the request sent and creates nothing.
  svc_->Dispatch(ctx_, marina_.ID(), id);
  EXPECT_EQ(provider_->requests.size(), 1u);

  // An event for an envelope that no request carries must be taken without an exception; an error
  // here would fail the test.
  ext::SignatureEvent unknown{.envelope_ref = "env-404", .status = "signed"};
  svc_->ApplyProviderEvent(ctx_, "fake", marina_.ID(), &unknown);
  provider_->download.pdf = "not a pdf";
  // The event lists no signers, so its status applies to both signers of the request.
  ext::SignatureEvent signed_event{.envelope_ref = "env-1", .status = "signed"};
  try {
    svc_->ApplyProviderEvent(ctx_, "fake", marina_.ID(), &signed_event);
    ADD_FAILURE() << "no pdf";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "signature: provider returned no PDF");
  }
  // The signatures are kept although the download failed, and the request stays at "sent". That
  // split is what lets a repeated event complete it without signing anew.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_signers WHERE status = 'signed'"), 2);
  EXPECT_EQ(Row(id).status, "sent");
  auto [original, orig_row] = docs_->DocumentPDF(ctx_, db(), marina_, doc_);
  // The original PDF serves as the provider's answer, since this time the bytes have to be a real
  // PDF.
  provider_->download.pdf = original;
  svc_->ApplyProviderEvent(ctx_, "fake", marina_.ID(), &signed_event);
  store::SignatureRequest done = Row(id);
  EXPECT_EQ(done.status, "signed");
  // A late event for a finished request changes nothing.
  ext::SignatureEvent late{.envelope_ref = "env-1", .status = "cancelled"};
  svc_->ApplyProviderEvent(ctx_, "fake", marina_.ID(), &late);
  EXPECT_EQ(Row(id).status, "signed");
}

// Two dispatches may both reach the provider. The one that finds the request already sent must
// withdraw the envelope it has just created, or the signers would keep an envelope that belongs to
// no request.
TEST_P(SignatureServiceTest, LosingDispatchCancelsItsEnvelope) {
  svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 0, {.provider_code = "fake"});
  OpenRequest in = Paper();
  in.driver = "provider";
  in.provider_code = "fake";
  // Another dispatch sends the request while this one waits for the provider.
  provider_->on_request = [&] {
    // The statement needs no WHERE clause because the test has a single request. It leaves
    // envelope_ref empty, which the last check relies on.
    db().Exec(ctx_, "UPDATE signature_requests SET status = 'sent'");
  };
  std::string id = Open(in);  // renders the document and dispatches at once
  ASSERT_EQ(provider_->requests.size(), 1u);
  EXPECT_EQ(provider_->cancelled, std::vector<std::string>{"env-1"});
  // The losing dispatch must not write its own reference into a row that the other one has already
  // sent.
  EXPECT_EQ(Row(id).envelope_ref, "");
}

// Steps the clock to just before and then exactly onto the reminder time, with a second request
// whose expiry has passed long before.
TEST_P(SignatureServiceTest, SyncExpiresCompletesAndReminds) {
  // An expired request, still waiting for its document.
  OpenRequest late = Paper();
  late.expires_at = now_ + 1h;
  std::string expired = Open(late);
  // An otp request invited now.
  OpenRequest otp = Paper();
  otp.driver = "otp";
  // Thirty days keep this request's own expiry well away from the three-day reminder.
  otp.expires_at = now_ + 24h * 30;
  std::string reminded = Open(otp);
  docs_->RunRenderJob(ctx_);
  ASSERT_EQ(Row(reminded).status, "sent");
  // Two days, 23 hours and 59 minutes after sending: past the one-hour expiry of the first request
  // and one minute short of the reminder.
  clock_.Set(now_ + 24h * 3 - 1min);
  // Expiry comes first; the otp request is not yet due for a reminder (3 days by default).
  store::SignatureRequest before = Row(reminded);
  svc_->RunSync(ctx_);
  EXPECT_EQ(Row(expired).status, "expired");
  EXPECT_EQ(Row(reminded).reminders_sent, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.expire'"), 1);
  // Exactly three days count as due, so the limit is inclusive.
  clock_.Set(now_ + 24h * 3);
  svc_->RunSync(ctx_);
  EXPECT_EQ(Row(reminded).reminders_sent, 1);
  // One more than before the first run, so the run that sent no reminder did not touch the row
  // either.
  EXPECT_EQ(Row(reminded).version, before.version + 1);
}

// GoogleTest runs TEST_P bodies only for a suite that has been instantiated, and a derived fixture
// does not take over its base's tests. The two fixtures below therefore have lines of their own at
// the end.
VORLO_DB_SUITE(SignatureServiceTest);

// ---- The public signing page -------------------------------------------------------------

// An otp request on the letter, sent, with one signer per customer; every signer gets a
// fresh personal link (as a reminder would give it) whose token the test keeps.
struct PublicFixture {
  std::string request_id;
  // Runs parallel to tokens: the same index in both means the same signer, in the order in which
  // SignersOf returns them.
  std::vector<std::string> signer_ids;
  std::vector<std::string> tokens;
};

// Adds the signer's side to the base fixture: links, codes and phone numbers. Its helpers go
// through the same services, apart from the customer's phones and the signer's link, which they
// write to the database directly.
class SignaturePublicTest : public SignatureServiceTest {
 protected:
  // Opens and sends the request, then gives each customer a phone and each signer a new link. The
  // token in the invitation mail is not returned to the caller, so the tests need links whose
  // tokens they created themselves.
  PublicFixture OpenOTP(const std::vector<std::string>& customers) {
    OpenRequest in = Paper();
    in.driver = "otp";
    in.signers.clear();
    for (const std::string& c : customers) in.signers.push_back({"customer", c, ""});
    PublicFixture f;
    f.request_id = Open(in);
    // Needed while the letter is not rendered yet. A request on a document that is already
    // rendered is sent by Open alone.
    docs_->RunRenderJob(ctx_);
    EXPECT_EQ(Row(f.request_id).status, "sent");
    for (const std::string& c : customers) WithPhone(c);
    for (const store::SignatureSigner& s : store::SignersOf(ctx_, db(), marina_, {f.request_id})) {
      f.signer_ids.push_back(s.id);
      f.tokens.push_back(NewToken(s.id, s.customer_id));
    }
    return f;
  }
  // Creates the link and makes it the signer's current one in a single transaction. A token handed
  // out earlier stops working, which the superseded-link check in ViewRequestDeclineAndLinks uses.
  std::string NewToken(const std::string& signer_id, const std::string& customer) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      auto [token, link_id] =
          links_->CreateTx(c, tx, marina_, magiclink::kPurposeSignature, "signature_signer",
                           signer_id, customer, now_ + 24h * 14);
      store::SetSignerColumns(c, tx, marina_, signer_id, {{"link_id", link_id}}, clock_.Now());
      return token;
    });
  }
  // Requests a code with the identity confirmed and reads it from the SMS fake, so the customer
  // needs a phone number. A refused request throws past this helper, and CodeRules turns that into
  // "limited".
  std::string Send(const std::string& token) {
    PublicResult r = svc_->RequestOTP(ctx_, "porto-uno", token, true, ClientMeta{"10.0.0.1", "UA"});
    // A new code starts with the full five attempts, even after an earlier one was locked.
    EXPECT_EQ(r.attempts_left, 5);
    return sms_->LastCode();
  }
  store::SignatureSigner Signer(const std::string& id) {
    return store::GetSignatureSigner(ctx_, db(), marina_, id);
  }
  // The first entry is blank on purpose: the service has to pass over it and use the second, which
  // the check on the notification's recipient confirms.
  void WithPhone(const std::string& customer) {
    db().Exec(ctx_, "UPDATE customers SET phones = ? WHERE id = ?",
              {"[{\"value\":\" \"},{\"value\":\"+39 333 1\"}]", customer});
  }
};

// The rules of the codes, each case on a signer of its own: a list of steps and what each
// answers. "ok" is a successful code request, "signed" a successful verification, "invalid N"
// a wrong-code error with N attempts left.
TEST_P(SignaturePublicTest, CodeRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> steps;
  };
  // Times add up from the start of a case. In the rate case codes go out at 0, 60 and 60 seconds
  // and a fourth at 60 is refused. After 841 more seconds the time is 901, the first code has left
  // the 900-second window, and exactly one more passes. In the stale case 599 seconds still show
  // the code as current and 600 do not. "invalid 0" answers a missing or stale code, while
  // "locked" needs five wrong tries.
  const std::vector<Case> cases = {
      {"six digits, trimmed", {{"send", "ok"}, {"verify spaced", "signed"}}},
      {"five digits is a wrong try", {{"send", "ok"}, {"verify short", "invalid 4"}}},
      {"seven digits is a wrong try", {{"send", "ok"}, {"verify long", "invalid 4"}}},
      {"no code", {{"verify right", "invalid 0"}}},
      {"five tries, then locked",
       {{"send", "ok"},
        {"verify wrong", "invalid 4"},
        {"verify wrong", "invalid 3"},
        {"view", "view 3"},
        {"verify wrong", "invalid 2"},
        {"verify wrong", "invalid 1"},
        {"verify wrong", "invalid 0"},
        {"verify right", "locked"},
        {"send", "ok"},
        {"view", "view 5"},
        {"verify right", "signed"}}},
      {"stale after ten minutes",
       {{"send", "ok"}, {"wait 599", ""}, {"view", "view 5"}, {"wait 1", ""},
        {"verify right", "invalid 0"}, {"view", "view 5"}}},
      {"only the latest code counts",
       {{"send", "ok"}, {"send", "ok"}, {"verify first", "invalid 4"}, {"verify right", "signed"}}},
      {"three codes per fifteen minutes",
       {{"send", "ok"}, {"wait 60", ""}, {"send", "ok"}, {"send", "ok"}, {"send", "limited"},
        {"wait 841", ""}, {"send", "ok"}, {"send", "limited"}}},
      {"consumed code", {{"send", "ok"}, {"verify right", "signed"}, {"verify right", "invalid link"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases moved the clock with their waits, so it is set back. A new customer and
    // request also keep the code limit of one case from reaching into the next.
    clock_.Set(now_);
    PublicFixture f = OpenOTP({AddCustomer("rules@example.com")});
    const std::string& token = f.tokens[0];
    std::string first, last;
    for (const auto& [step, want] : c.steps) {
      SCOPED_TRACE(step);
      std::string got = "ok";
      try {
        if (step == "send") {
          last = Send(token);
          // Keeps the first code of the case, so that "verify first" can try it after a second one
          // has replaced it.
          if (first.empty()) first = last;
          ASSERT_EQ(last.size(), 6u);
        } else if (step.starts_with("wait ")) {
          // Drops the five characters of "wait " and reads the rest as seconds, so "wait 841"
          // moves the clock by 841.
          clock_.Set(clock_.Now() + std::chrono::seconds(std::stoi(step.substr(5))));
          // A wait has no answer, so the comparison at the end of the loop is skipped.
          continue;
        } else if (step == "view") {
          magiclink::Link link =
              links_->ResolvePurpose(ctx_, "porto-uno", token, magiclink::kPurposeSignature);
          got = "view " + std::to_string(svc_->PublicView(ctx_, link, {}).attempts_left);
        } else {
          std::string code = last;
          if (step == "verify spaced") code = " \t" + last + " \n";
          if (step == "verify short") code = last.substr(0, 5);
          if (step == "verify long") code = last + "0";
          if (step == "verify first") code = first;
          // Codes are not known in advance, so the wrong one is chosen to differ from the right
          // one: "000000", or "000001" if that happens to be the code.
          if (step == "verify wrong") code = last == "000000" ? "000001" : "000000";
          PublicResult r = svc_->VerifyOTP(ctx_, "porto-uno", token, code, {});
          got = r.signer_status;
        }
      } catch (const Error& e) {
        // Asked first because this error also carries the number of attempts left, which the
        // expected text needs; the sentinels below have no number.
        if (const auto* otp = errors::As<OTPError>(e)) {
          EXPECT_TRUE(errors::Is(e, kErrOTPInvalid));
          EXPECT_EQ(std::string(e.what()), "signature: otp invalid: " +
                                               std::to_string(otp->attempts_left) +
                                               " attempt(s) left");
          got = "invalid " + std::to_string(otp->attempts_left);
        } else if (errors::Is(e, kErrOTPLocked)) {
          got = "locked";
        } else if (errors::Is(e, kErrOTPRateLimited)) {
          got = "limited";
        } else if (errors::Is(e, kErrSignerCannotAct)) {
          got = "cannot act";
        } else if (errors::Is(e, magiclink::kErrInvalidLink)) {
          got = "invalid link";
        } else {
          // An error without a name in this list becomes its own text, so the comparison fails and
          // shows what happened.
          got = e.what();
        }
      }
      EXPECT_EQ(got, want);
    }
  }
  // Codes are kept only in their keyed form.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_otps WHERE LENGTH(code_hmac) <> 64"), 0);
}

// Follows two signers of one request: the first views, asks for a code and signs, the second
// declines. On the way it checks what is recorded at each step and which links still work.
TEST_P(SignaturePublicTest, ViewRequestDeclineAndLinks) {
  std::string second = AddCustomer("second@example.com");
  WithPhone(customer_);
  db().Exec(ctx_, "UPDATE customers SET fiscal_code = 'RSSDAA80A01H501U' WHERE id = ?",
            {customer_});
  PublicFixture f = OpenOTP({customer_, second});
  // Resolved once and reused for the later views, so those calls test the view itself and not the
  // lookup of the token.
  magiclink::Link link =
      links_->ResolvePurpose(ctx_, "porto-uno", f.tokens[0], magiclink::kPurposeSignature);

  // The first view records the opening; a later one changes nothing.
  PublicSignature v = svc_->PublicView(ctx_, link, ClientMeta{"192.0.2.7", "Mozilla/5.0"});
  EXPECT_EQ(v.request_status, "sent");
  EXPECT_EQ(v.signer_status, "invited");
  EXPECT_EQ(v.role, "customer");
  EXPECT_EQ(v.name, "Ada Rossi");
  EXPECT_EQ(v.fiscal_code, "RSSDAA80A01H501U");
  EXPECT_EQ(v.document_title, "Letter");
  EXPECT_EQ(v.attempts_left, 5);
  store::SignatureSigner opened = Signer(f.signer_ids[0]);
  EXPECT_EQ(opened.opened_at, now_);
  Evidence e = svc_->ReadEvidence(opened);
  EXPECT_EQ(e.method, "otp");
  EXPECT_EQ(e.ip, "192.0.2.7");
  // The browser string is kept as a hash, the address as it came.
  EXPECT_EQ(e.user_agent_sha256, crypto::SHA256Hex("Mozilla/5.0"));
  // A later time and other client data make the second view distinguishable, so an overwritten
  // first opening would show up.
  clock_.Set(now_ + 1min);
  svc_->PublicView(ctx_, link, ClientMeta{"192.0.2.8", "Other"});
  EXPECT_EQ(Signer(f.signer_ids[0]).opened_at, now_);
  EXPECT_EQ(svc_->ReadEvidence(Signer(f.signer_ids[0])).ip, "192.0.2.7");
  EXPECT_EQ(svc_->PublicDocument(ctx_, link).substr(0, 5), "%PDF-");

  // A refused code request writes nothing.
  try {
    svc_->RequestOTP(ctx_, "porto-uno", f.tokens[0], false, {});
    ADD_FAILURE() << "identity not confirmed";
  } catch (const Error& err) {
    const auto* invalid = errors::As<auth::ValidationError>(err);
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->fields, (std::vector<auth::FieldError>{{"identity_confirmed", "required"}}));
  }
  // The token is valid, but for another marina. It gets the same error as a malformed token.
  ExpectErr([&] { svc_->RequestOTP(ctx_, "porto-due", f.tokens[0], true, {}); },
            magiclink::kErrInvalidLink, "another marina");
  ExpectErr([&] { svc_->RequestOTP(ctx_, "porto-uno", "short", true, {}); },
            magiclink::kErrInvalidLink, "malformed token");
  // Three requests were refused above, and not one may leave a code or an audit row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_otps"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'signature.otp%'"), 0);

  // The code goes by mail and by the SMS notifiers; a failing notifier is only logged.
  sms_->fail = true;
  // The notifier throws here, yet the call succeeds and the code can be read, because the fake
  // stores the message before it fails.
  std::string code = Send(f.tokens[0]);
  ASSERT_EQ(sms_->sent.size(), 1u);
  EXPECT_EQ(sms_->sent[0].to, "+39 333 1");
  EXPECT_EQ(sms_->sent[0].template_name, "signature_otp");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'signature_otp'"), 1);
  e = svc_->ReadEvidence(Signer(f.signer_ids[0]));
  // Built from the customer's name and fiscal code, joined by a comma, at the moment the signer
  // confirms the identity.
  EXPECT_EQ(e.declared_identity, "Ada Rossi, RSSDAA80A01H501U");
  EXPECT_EQ(e.otp_sent_at, now_ + 1min);
  EXPECT_FALSE(e.email_hash.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.otp_sent'"), 1);

  // The first signer signs; the request is partially signed and the signer can act no more.
  PublicResult signed_one = svc_->VerifyOTP(ctx_, "porto-uno", f.tokens[0], code, {});
  EXPECT_EQ(signed_one.signer_status, "signed");
  EXPECT_EQ(signed_one.request_status, "partially_signed");
  e = svc_->ReadEvidence(Signer(f.signer_ids[0]));
  // The hash is that of the unsigned document, which is what the signer had in view.
  EXPECT_EQ(e.document_sha256, store::GetGeneratedDocument(ctx_, db(), marina_, doc_).sha256);
  EXPECT_EQ(e.request_id, f.request_id);
  // The link still opens while the request waits for the other signer, so a person who has signed
  // can look at the state again.
  PublicSignature after = svc_->PublicView(ctx_, link, {});
  EXPECT_EQ(after.signer_status, "signed");
  EXPECT_EQ(after.request_status, "partially_signed");
  EXPECT_EQ(after.attempts_left, 5);
  // The first signer's link is still valid at this point, so the refusal is a conflict and not an
  // invalid link. Once the request has ended, the same token fails as a link.
  ExpectErr([&] { svc_->DeclinePublic(ctx_, "porto-uno", f.tokens[0], "", {}); },
            store::kErrConflict, "signed signer declines");

  // A renewed link makes the old one invalid.
  std::string renewed = NewToken(f.signer_ids[1], second);
  ExpectErr([&] { svc_->DeclinePublic(ctx_, "porto-uno", f.tokens[1], "", {}); },
            magiclink::kErrInvalidLink, "superseded link");
  // One refusal ends the whole request, even though the other signer has already signed.
  PublicResult declined = svc_->DeclinePublic(ctx_, "porto-uno", renewed, "no thanks", {});
  EXPECT_EQ(declined.signer_status, "declined");
  EXPECT_EQ(declined.request_status, "declined");
  EXPECT_EQ(Row(f.request_id).status, "declined");
  EXPECT_EQ(Signer(f.signer_ids[1]).status, "declined");
  EXPECT_EQ(subject_->failed.back(), Row(f.request_id).subject_id + ":declined");
  // Every link of the ended request is revoked.
  ExpectErr(
      [&] {
        links_->ResolvePurpose(ctx_, "porto-uno", f.tokens[0], magiclink::kPurposeSignature);
      },
      magiclink::kErrInvalidLink, "ended");
  // The code was correct once, but the link is checked first and has been revoked with the
  // request.
  ExpectErr([&] { svc_->VerifyOTP(ctx_, "porto-uno", f.tokens[0], code, {}); },
            magiclink::kErrInvalidLink, "ended verify");
}

TEST_P(SignaturePublicTest, LastSignatureCompletesTheRequest) {
  std::string second = AddCustomer("second@example.com");
  PublicFixture f = OpenOTP({customer_, second});
  // The inner Send runs before VerifyOTP is entered, as an argument, so the code is already stored
  // when it is checked.
  EXPECT_EQ(svc_->VerifyOTP(ctx_, "porto-uno", f.tokens[0], Send(f.tokens[0]), {}).request_status,
            "partially_signed");
  EXPECT_EQ(svc_->VerifyOTP(ctx_, "porto-uno", f.tokens[1], Send(f.tokens[1]), {}).request_status,
            "signed");
  store::SignatureRequest r = Row(f.request_id);
  EXPECT_EQ(r.status, "signed");
  auto [original, orig_row] = docs_->DocumentPDF(ctx_, db(), marina_, doc_);
  auto [signed_pdf, signed_row] = docs_->DocumentPDF(ctx_, db(), marina_, r.signed_document_id);
  EXPECT_TRUE(signed_pdf.starts_with(original));
  EXPECT_GT(signed_row.pages, orig_row.pages);
}

// The subject refuses the outcome of the last signature: that signature does not stand, so the
// signer's answer and the request agree (nobody reads "signed" beside a request nobody can
// complete); once the subject accepts, the same code signs. Paper confirmations alike.
TEST_P(SignaturePublicTest, ARefusedOutcomeLeavesTheLastSignatureUnsigned) {
  std::string second = AddCustomer("second@example.com");
  PublicFixture f = OpenOTP({customer_, second});
  svc_->VerifyOTP(ctx_, "porto-uno", f.tokens[0], Send(f.tokens[0]), {});
  std::string code = Send(f.tokens[1]);
  // Counts the stored documents, because completion adds a signed copy, and a refused completion
  // must take that copy back as well.
  const std::string docs = "SELECT COUNT(*) FROM generated_documents";
  int64_t docs_before = Count(docs);
  subject_->refuse = true;
  try {
    svc_->VerifyOTP(ctx_, "porto-uno", f.tokens[1], code, {});
    ADD_FAILURE() << "the subject refused";
  } catch (const Error& e) {
    // The subject's own error reaches the caller with its text unchanged.
    EXPECT_STREQ(e.what(), "contract: refused");
  }
  EXPECT_EQ(Signer(f.signer_ids[1]).status, "invited");
  EXPECT_EQ(Signer(f.signer_ids[0]).status, "signed");
  EXPECT_EQ(Row(f.request_id).status, "partially_signed");
  EXPECT_EQ(Count(docs), docs_before);
  subject_->refuse = false;
  // The same code works again, so the undone attempt did not use it up.
  PublicResult r = svc_->VerifyOTP(ctx_, "porto-uno", f.tokens[1], code, {});
  EXPECT_EQ(r.signer_status, "signed");
  EXPECT_EQ(r.request_status, "signed");
  EXPECT_EQ(Signer(f.signer_ids[1]).status, "signed");
  EXPECT_EQ(subject_->signed_docs.size(), 1u);

  OpenRequest on_paper = Paper();
  // A letter of its own keeps this half apart from the document signed above.
  on_paper.document_id = Compose();
  std::string id = Open(on_paper);
  docs_->RunRenderJob(ctx_);
  ASSERT_EQ(Row(id).status, "sent");
  std::string scan = Upload("application/pdf", "%PDF-1.4\n%%EOF\n", id);
  std::vector<store::SignatureSigner> paper = store::SignersOf(ctx_, db(), marina_, {id});
  ASSERT_EQ(paper.size(), 2u);
  // Confirms one of the two signers, so the next confirmation is the one that completes the
  // request and meets the refusing subject.
  svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {paper[0].id}, scan);
  subject_->refuse = true;
  EXPECT_ANY_THROW(svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, scan));
  EXPECT_EQ(Signer(paper[1].id).status, "waiting");
  EXPECT_EQ(Row(id).status, "partially_signed");
  subject_->refuse = false;
  EXPECT_EQ(svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, scan).row.status, "signed");
}

// Sixteen tabs type the one right code at once: one signs, the others are refused, and no try
// is counted. A refusal racing a verification: exactly one of them wins.
TEST_P(SignaturePublicTest, RacesAreSettledInTheDatabase) {
  // With a single signer the winning tab also completes the request. The others may therefore meet
  // a used code, a finished signer or a revoked link, depending on when they arrive.
  PublicFixture f = OpenOTP({customer_});
  std::string code = Send(f.tokens[0]);
  std::mutex mu;
  std::vector<std::string> outcomes;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      std::string got;
      try {
        got = svc_->VerifyOTP(ctx_, "porto-uno", f.tokens[0], code, {}).signer_status;
      } catch (const Error& e) {
        const auto* otp = errors::As<OTPError>(e);
        // Zero attempts left is the answer when there is no usable code, here because the winner
        // has consumed it. A higher number would mean that the right code was counted as wrong.
        if (otp != nullptr && otp->attempts_left == 0) {
          got = "invalid 0";
        } else if (errors::Is(e, kErrOTPLocked) || errors::Is(e, kErrSignerCannotAct) ||
                   errors::Is(e, magiclink::kErrInvalidLink)) {
          got = "refused";
        } else {
          got = e.what();
        }
      }
      // Taken after the verification, so the lock guards the list and does not make the sixteen
      // calls queue.
      std::lock_guard lock(mu);
      outcomes.push_back(got);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "signed"), 1);
  for (const std::string& o : outcomes) {
    EXPECT_TRUE(o == "signed" || o == "refused" || o == "invalid 0") << o;
  }
  // The losing tabs typed the right code, so no attempt may be charged and no failure written to
  // the audit log.
  EXPECT_EQ(Count("SELECT MAX(attempts) FROM signature_otps"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.otp_failed'"), 0);

  PublicFixture g = OpenOTP({AddCustomer("race@example.com")});
  std::string code2 = Send(g.tokens[0]);
  std::atomic<int> wins{0};
  // The error is caught inside the thread, since an exception that leaves a thread function
  // terminates the process. The loser of the race is expected to throw.
  std::thread a([&] {
    try {
      svc_->VerifyOTP(ctx_, "porto-uno", g.tokens[0], code2, {});
      ++wins;
    } catch (const Error&) {
    }
  });
  std::thread b([&] {
    try {
      svc_->DeclinePublic(ctx_, "porto-uno", g.tokens[0], "", {});
      ++wins;
    } catch (const Error&) {
    }
  });
  a.join();
  b.join();
  // Two would mean the signer both signed and declined, zero that the calls blocked each other.
  EXPECT_EQ(wins.load(), 1);
}

// A database failure while reading the latest code is the server's error, never a wrong code.
TEST_P(SignaturePublicTest, CodeReadFailureIsNotAWrongCode) {
  PublicFixture f = OpenOTP({customer_});
  Send(f.tokens[0]);
  // Dropped after the code was sent, so link, signer and request are read as usual and the lookup
  // of the code is what fails.
  db().Exec(ctx_, "DROP TABLE signature_otps");
  try {
    svc_->VerifyOTP(ctx_, "porto-uno", f.tokens[0], "000000", {});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_FALSE(errors::Is(e, kErrOTPInvalid)) << e.what();
    EXPECT_EQ(errors::As<OTPError>(e), nullptr);
  }
}

// ---- On-screen signing -------------------------------------------------------------------

using testing::PixelPNG;

// The pixel declared `w` pixels wide (header checksum mended), padded to `size` bytes after
// its end.
std::string ScreenPNG(uint32_t w, size_t size = 0) {
  // A PNG starts with an 8-byte signature, followed by the header chunk: length at 8, type at 12,
  // width at 16, checksum at 29. The width is big-endian, so 16385 becomes the bytes 00 00 40 01.
  std::string png = PixelPNG();
  for (int i = 0; i < 4; ++i) png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
  // The checksum covers the chunk's type and its 13 data bytes, 17 bytes from offset 12. It has to
  // be renewed after the width changed, or the image would be damaged and not merely wide.
  uint32_t crc = static_cast<uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  // A size below the image's own length leaves it whole; nothing is cut off.
  if (size > png.size()) png.append(size - png.size(), '\0');
  return png;
}

// Builds on the public fixture and adds the call for signing in person, which needs neither link
// nor code.
class SignatureScreenTest : public SignaturePublicTest {
 protected:
  // SignOnScreenTx works in a transaction that its caller owns. Here that is a fresh one per call,
  // so an exception undoes whatever the signing had written.
  ScreenSignResult Sign(const ScreenSignInput& in, audit::Actor actor) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->SignOnScreenTx(c, tx, marina_.ID(), org_id_, actor, in);
    });
  }
};

TEST_P(SignatureScreenTest, ImageRules) {
  // Signing on screen needs the finished PDF, so the letter is rendered before the cases run.
  docs_->RunRenderJob(ctx_);
  struct Case {
    const char* name;
    std::string png;
    bool ok;
  };
  // The last two cases differ by a single byte at the same width, so the size limit alone decides
  // between them. The accepted one also shows that bytes after the image's end are tolerated.
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"jpeg", std::string("\xff\xd8\xff\xe0", 4) + std::string(100, '\0'), false},
      {"too wide", ScreenPNG(16385), false},
      {"one byte over", ScreenPNG(1, kMaxScreenPNGBytes + 1), false},
      {"at the limit", ScreenPNG(1, kMaxScreenPNGBytes), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The subject ID is the one the letter was composed for. The type differs from the letter's
    // and is still accepted, so it is the ID that ties document and subject together.
    ScreenSignInput in{.subject_type = "rental",
                       .subject_id = customer_,
                       .document_id = doc_,
                       .signer_name = "Ada",
                       .png = c.png};
    if (c.ok) {
      EXPECT_NO_THROW(Sign(in, audit::SystemActor()));
    } else {
      ExpectErr([&] { Sign(in, audit::SystemActor()); }, kErrScreenImageInvalid, c.name);
    }
  }
  // Only the accepted image signed anything.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_requests WHERE driver = 'screen'"), 1);
  // One signed copy, linked to its original through signed_from_id, for the one image that was
  // accepted.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM generated_documents WHERE signed_from_id IS NOT NULL"), 1);
}

// Signs a contract on screen while an otp request for it is still open, then compares request,
// signer, evidence and PDF with the input, and ends with a subject the document does not belong
// to.
TEST_P(SignatureScreenTest, SignsInTheCallersTransaction) {
  docs_->RunRenderJob(ctx_);
  std::string png = ScreenPNG(1);
  // An open otp request of the same subject ends cancelled, its subject not told.
  OpenRequest open = Paper();
  open.driver = "otp";
  // Gives the otp request the same type and ID as the screen input below, which is what makes the
  // two compete for one subject.
  open.subject_id = customer_;
  std::string old = Open(open);
  ASSERT_EQ(Row(old).status, "sent");
  // Remembered so that the cancellation can be shown to be silent: the subject is about to hear
  // that it is signed and must not hear of a failure as well.
  size_t told = subject_->failed.size();

  // The input is untidy on purpose: spaces around the name, a blank device label and a time with
  // 987 milliseconds.
  ScreenSignInput in{.subject_type = "contract",
                     .subject_id = customer_,
                     .document_id = doc_,
                     .signer_name = "  Ada Rossi ",
                     .png = png,
                     .device_label = "  ",
                     .at = now_ - 1h + std::chrono::milliseconds(987)};
  ScreenSignResult res = Sign(in, audit::Actor{audit::kActorUser, user_});
  EXPECT_EQ(Row(old).status, "cancelled");
  EXPECT_EQ(subject_->failed.size(), told);
  ASSERT_EQ(subject_->signed_docs.size(), 1u);

  store::SignatureRequest r = Row(res.request_id);
  EXPECT_EQ(r.status, "signed");
  EXPECT_EQ(r.driver, "screen");
  EXPECT_EQ(r.signed_document_id, res.signed_document_id);
  EXPECT_EQ(r.created_by_user_id, user_);
  std::vector<store::SignatureSigner> signers = store::SignersOf(ctx_, db(), marina_, {r.id});
  ASSERT_EQ(signers.size(), 1u);
  // The time is stored in whole seconds, so the 987 milliseconds are cut off and not rounded up to
  // the next second.
  Time at = std::chrono::time_point_cast<std::chrono::seconds>(in.at);
  EXPECT_EQ(signers[0].signed_at, at);
  Evidence e = svc_->ReadEvidence(signers[0]);
  EXPECT_EQ(e.method, "screen");
  EXPECT_EQ(e.declared_identity, "-");
  EXPECT_EQ(e.signed_at, at);
  // The actor passed to the call is recorded twice, as the creator of the request and as the one
  // who confirmed the signature.
  EXPECT_EQ(e.confirmed_by, user_);
  EXPECT_EQ(e.request_id, r.id);

  auto [original, orig_row] = docs_->DocumentPDF(ctx_, db(), marina_, doc_);
  auto [signed_pdf, signed_row] = docs_->DocumentPDF(ctx_, db(), marina_, res.signed_document_id);
  EXPECT_TRUE(signed_pdf.starts_with(original));
  EXPECT_EQ(signed_row.pages, orig_row.pages + 1);
  // As with the codes, the evidence names the hash of the original and not that of the signed
  // copy.
  EXPECT_EQ(e.document_sha256, orig_row.sha256);

  // A document of another subject: not found, and the caller's transaction carries nothing.
  in.subject_id = store::NewID();
  ExpectErr([&] { Sign(in, audit::SystemActor()); }, auth::kErrNotFound, "other subject");
  // Still the one request from before, so the refused call left no trace.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_requests WHERE driver = 'screen'"), 1);
}

VORLO_DB_SUITE(SignaturePublicTest);
VORLO_DB_SUITE(SignatureScreenTest);

}  // namespace
}  // namespace vorlo::signature
