#include "domain/signature/service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/document/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/magiclink/magiclink.h"
#include "domain/notify/service.h"
#include "domain/notify/transport.h"
#include "filestore/store.h"
#include "store/db/errors.h"

namespace vorlo::signature {
namespace {

using namespace std::chrono_literals;

// A provider that answers from fields the test sets and records what it was asked.
class FakeProvider final : public ext::SignatureProvider {
 public:
  void Cancel(const Context& ctx, std::string_view ref) override {
    cancelled.push_back(std::string(ref));
    const auto* creds = ctx.Value(ext::kSignatureCredentialsKey);
    seen_credentials = creds != nullptr ? *creds : ext::SignatureCredentials{};
  }
  std::string Code() const override { return "fake"; }
  ext::SignedDocument Download(const Context&, std::string_view) override { return download; }
  ext::SignatureEvent ParseWebhook(http::server::Request&, std::string_view) override {
    return {};
  }
  ext::SignatureEnvelope Request(const Context& ctx, const ext::SignatureRequest& r) override {
    requests.push_back(r);
    if (on_request) on_request();
    const auto* creds = ctx.Value(ext::kSignatureCredentialsKey);
    seen_credentials = creds != nullptr ? *creds : ext::SignatureCredentials{};
    return ext::SignatureEnvelope{.ref = next_ref, .status = "sent", .signers = {}};
  }
  ext::SignatureEnvelope Status(const Context&, std::string_view) override { return status; }

  std::function<void()> on_request;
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
  std::string Kind() const override { return "contract"; }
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

class SignatureServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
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
    svc_ = std::make_unique<Service>(std::move(deps));
    subject_ = std::make_shared<RecordingSubject>();
    svc_->RegisterSubject(subject_);

    user_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_, "office@example.org", "Anna Ufficio", now_, now_});
    office_ = auth::Principal{.kind = "user",
                              .user_id = user_,
                              .grants = {{org_id_, marina_.ID(), auth::Role::kOffice}}};
    owner_ = auth::Principal{.kind = "user",
                             .user_id = user_,
                             .grants = {{org_id_, "", auth::Role::kOwner}}};
    viewer_ = auth::Principal{.kind = "user",
                              .user_id = user_,
                              .grants = {{org_id_, marina_.ID(), auth::Role::kViewer}}};
    customer_ = AddCustomer("ada@example.com");
    doc_ = Compose();
  }
  void TearDown() override {
    svc_.reset();
    docs_.reset();
    std::filesystem::remove_all(dir_);
  }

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
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return docs_->ComposeTx(c, tx, marina_,
                              docs::ComposeRequest{.kind = "letter",
                                                   .subject_type = "letter",
                                                   .subject_id = customer_,
                                                   .locale = "it",
                                                   .created_by = user_});
    });
  }
  OpenRequest Paper() {
    return OpenRequest{.subject_type = "contract",
                       .subject_id = store::NewID(),
                       .document_id = doc_,
                       .driver = "paper",
                       .signers = {{"customer", customer_, ""}, {"marina", "", ""}},
                       .expires_at = now_ + 24h * 14};
  }
  std::string Open(const OpenRequest& in) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->OpenTx(c, tx, marina_, in);
    });
  }
  store::SignatureRequest Row(const std::string& id) {
    return store::GetSignatureRequest(ctx_, db(), marina_, id);
  }
  int64_t Count(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  template <class F>
  void ExpectErr(F&& fn, const Sentinel& want, std::string_view what) {
    try {
      fn();
      ADD_FAILURE() << what << ": no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << what << ": " << e.what() << ", want " << want.text();
    }
  }
  std::string Upload(const std::string& type, const std::string& bytes, const std::string& id) {
    std::istringstream in(bytes);
    return svc_->UploadPaperScan(ctx_, office_, marina_.ID(), id, type, in);
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  std::shared_ptr<notify::Service> mail_;
  std::unique_ptr<docs::Service> docs_;
  std::unique_ptr<magiclink::Service> links_;
  std::shared_ptr<FakeProvider> provider_;
  std::shared_ptr<RecordingSubject> subject_;
  std::unique_ptr<Service> svc_;
  std::string user_, customer_, doc_;
  auth::Principal office_, owner_, viewer_;
};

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
    try {
      Open(in);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, c.want)) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.text) << c.name;
    }
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_requests"), 0);

  OpenRequest in = Paper();
  in.signers.assign(10, {"marina", "", ""});
  std::string id = Open(in);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_signers WHERE request_id = ?", {id}), 10);
  ExpectErr([&] { Open(in); }, kErrRequestAlreadyOpen, "second open");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.open'"), 1);
}

TEST_P(SignatureServiceTest, PaperRequestIsConfirmedAndCompletedWithAClosingPage) {
  std::string id = Open(Paper());
  // The hook of the render dispatches the request.
  docs_->RunRenderJob(ctx_);
  store::SignatureRequest sent = Row(id);
  ASSERT_EQ(sent.status, "sent");
  Request r = svc_->GetRequest(ctx_, office_, marina_.ID(), id);
  ASSERT_EQ(r.signers.size(), 2u);
  EXPECT_EQ(r.signers[0].display_name, "Ada Rossi");
  EXPECT_EQ(r.signers[0].email, "ada@example.com");
  EXPECT_EQ(r.signers[0].row.locale, "en");
  EXPECT_EQ(r.signers[1].display_name, "porto-uno");
  EXPECT_EQ(r.signers[0].row.status, "waiting");
  // Without customers.read names and addresses stay empty.
  auth::Principal dock{.kind = "user",
                       .user_id = user_,
                       .grants = {{org_id_, marina_.ID(), auth::Role::kDock}}};
  if (dock.Can(org_id_, marina_.ID(), auth::Permission::kContractsRead) &&
      !dock.Can(org_id_, marina_.ID(), auth::Permission::kCustomersRead)) {
    EXPECT_EQ(svc_->GetRequest(ctx_, dock, marina_.ID(), id).signers[0].display_name, "");
  }

  ExpectErr([&] { svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, ""); },
            kErrPaperScanRequired, "no scan");
  ExpectErr([&] { Upload("image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'/>", id); },
            document::kErrUnsupportedMediaType, "svg");
  ExpectErr([&] { Upload("application/pdf", "", id); }, document::kErrInvalidFile, "empty");
  ExpectErr([&] { Upload("application/pdf", std::string(kMaxScanBytes + 1, 'x'), id); },
            document::kErrFileTooLarge, "too large");
  ExpectErr([&] { Upload("image/jpeg", "\x89PNG\r\n\x1a\n0000", id); }, document::kErrInvalidFile,
            "png as jpeg");
  std::string scan = Upload("application/pdf; charset=binary", "%PDF-1.4\n%%EOF\n", id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stored_files WHERE id = ?", {scan}), 1);
  ExpectErr(
      [&] { svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, store::NewID()); },
      auth::kErrNotFound, "unknown scan");
  ExpectErr([&] { svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 7, {}, scan); },
            store::kErrVersionMismatch, "stale version");
  // A refused confirmation changes no signer and writes no audit row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_signers WHERE status = 'signed'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.paper_confirm'"), 0);

  Request half = svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, sent.version,
                                    {r.signers[0].row.id}, scan);
  EXPECT_EQ(half.row.status, "partially_signed");
  EXPECT_EQ(half.signers[0].row.status, "signed");
  EXPECT_EQ(half.signers[0].row.paper_scan_file_id, scan);
  Evidence e = svc_->ReadEvidence(half.signers[0].row);
  EXPECT_EQ(e.method, "paper");
  EXPECT_EQ(e.confirmed_by, user_);
  EXPECT_EQ(e.request_id, id);
  EXPECT_EQ(e.signed_at, now_);

  Request done = svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, scan);
  ASSERT_EQ(done.row.status, "signed");
  ASSERT_FALSE(done.row.signed_document_id.empty());
  auto [original, orig_row] = docs_->DocumentPDF(ctx_, db(), marina_, doc_);
  auto [signed_pdf, signed_row] = docs_->DocumentPDF(ctx_, db(), marina_, done.row.signed_document_id);
  EXPECT_TRUE(signed_pdf.starts_with(original));
  EXPECT_EQ(signed_row.pages, orig_row.pages + 1);
  EXPECT_NE(signed_row.sha256, orig_row.sha256);
  ASSERT_EQ(subject_->signed_docs.size(), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.paper_confirm'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'signature.completed'"), 1);
  // Completing again does nothing; confirming again has nobody left.
  svc_->Complete(ctx_, marina_, id, nullptr);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'signature.completed'"), 1);
  ExpectErr([&] { svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, scan); },
            store::kErrConflict, "signed request");
}

TEST_P(SignatureServiceTest, OTPRequestInvitesRemindsAndCancels) {
  OpenRequest in = Paper();
  in.driver = "otp";
  in.sequential = true;
  std::string id = Open(in);
  docs_->RunRenderJob(ctx_);
  Request r = svc_->GetRequest(ctx_, office_, marina_.ID(), id);
  ASSERT_EQ(r.row.status, "sent");
  EXPECT_EQ(r.signers[0].row.status, "invited");
  EXPECT_FALSE(r.signers[0].row.link_id.empty());
  EXPECT_EQ(r.signers[1].row.status, "waiting");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'signature_request'"), 1);

  ExpectErr([&] { svc_->RemindRequest(ctx_, office_, marina_.ID(), id, r.row.version + 1); },
            store::kErrVersionMismatch, "stale reminder");
  Request reminded = svc_->RemindRequest(ctx_, office_, marina_.ID(), id, r.row.version);
  EXPECT_EQ(reminded.row.version, r.row.version + 1);
  EXPECT_EQ(reminded.row.reminders_sent, 1);
  EXPECT_NE(reminded.signers[0].row.link_id, r.signers[0].row.link_id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'signature_reminder'"), 1);

  // The marina signer is confirmed on paper; the customer only through the link.
  std::string scan = Upload("application/pdf", "%PDF-1.4\n%%EOF\n", id);
  ExpectErr([&] {
    svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {r.signers[0].row.id}, scan);
  }, store::kErrConflict, "customer of an otp request");
  Request countersigned = svc_->ConfirmPaper(ctx_, office_, marina_.ID(), id, 0, {}, scan);
  EXPECT_EQ(countersigned.row.status, "partially_signed");
  EXPECT_EQ(countersigned.signers[0].row.status, "invited");
  EXPECT_EQ(countersigned.signers[1].row.status, "signed");

  subject_->refuse = true;
  EXPECT_ANY_THROW(svc_->CancelRequest(ctx_, office_, marina_.ID(), id, 0));
  EXPECT_EQ(Row(id).status, "partially_signed");
  subject_->refuse = false;
  Request cancelled = svc_->CancelRequest(ctx_, office_, marina_.ID(), id, 0);
  EXPECT_EQ(cancelled.row.status, "cancelled");
  EXPECT_EQ(subject_->failed, std::vector<std::string>{in.subject_id + ":cancelled"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM access_links WHERE revoked_at IS NULL"), 0);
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

TEST_P(SignatureServiceTest, SettingsKeepSecretsSealed) {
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
  try {
    svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 0, {.webhook_secret = ""});
    ADD_FAILURE() << "empty secret";
  } catch (const Error& e) {
    const auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr) << e.what();
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_settings"), 0);

  Settings saved = svc_->UpdateSettings(
      ctx_, owner_, marina_.ID(), 0,
      {.provider_code = " fake ", .credentials = std::map<std::string, std::string>{{"api_key", "k-123"}},
       .webhook_secret = "whsec-1"});
  EXPECT_EQ(saved.version, 1);
  EXPECT_EQ(saved.provider_code, "fake");
  EXPECT_TRUE(saved.has_credentials);
  EXPECT_TRUE(saved.has_webhook_secret);
  EXPECT_EQ(saved.webhook_url, "https://vorlo.example/webhooks/signature/fake/" + marina_.ID());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE CAST(diff AS TEXT) LIKE '%k-123%' OR "
                  "CAST(diff AS TEXT) LIKE '%whsec%'"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature_settings.update' AND "
                  "CAST(diff AS TEXT) LIKE '%changed%'"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_settings WHERE credentials_enc LIKE '%k-123%'"),
            0);
  auto [provider, secret] = svc_->WebhookProvider(ctx_, "fake", marina_.ID());
  EXPECT_EQ(provider, provider_);
  EXPECT_EQ(secret, "whsec-1");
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
  Settings second = svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 1, {.webhook_secret = "s2"});
  EXPECT_EQ(second.version, 2);
  EXPECT_EQ(second.provider_code, "fake");
}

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
  EXPECT_EQ(provider_->seen_credentials, (ext::SignatureCredentials{{"api_key", "k"}}));
  EXPECT_EQ(Row(id).envelope_ref, "env-1");
  // A second dispatch finds the request sent and creates nothing.
  svc_->Dispatch(ctx_, marina_.ID(), id);
  EXPECT_EQ(provider_->requests.size(), 1u);

  ext::SignatureEvent unknown{.envelope_ref = "env-404", .status = "signed"};
  svc_->ApplyProviderEvent(ctx_, "fake", marina_.ID(), &unknown);
  provider_->download.pdf = "not a pdf";
  ext::SignatureEvent signed_event{.envelope_ref = "env-1", .status = "signed"};
  try {
    svc_->ApplyProviderEvent(ctx_, "fake", marina_.ID(), &signed_event);
    ADD_FAILURE() << "no pdf";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "signature: provider returned no PDF");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_signers WHERE status = 'signed'"), 2);
  EXPECT_EQ(Row(id).status, "sent");
  auto [original, orig_row] = docs_->DocumentPDF(ctx_, db(), marina_, doc_);
  provider_->download.pdf = original;
  svc_->ApplyProviderEvent(ctx_, "fake", marina_.ID(), &signed_event);
  store::SignatureRequest done = Row(id);
  EXPECT_EQ(done.status, "signed");
  // A late event for a finished request changes nothing.
  ext::SignatureEvent late{.envelope_ref = "env-1", .status = "cancelled"};
  svc_->ApplyProviderEvent(ctx_, "fake", marina_.ID(), &late);
  EXPECT_EQ(Row(id).status, "signed");
}

TEST_P(SignatureServiceTest, LosingDispatchCancelsItsEnvelope) {
  svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 0, {.provider_code = "fake"});
  OpenRequest in = Paper();
  in.driver = "provider";
  in.provider_code = "fake";
  // Another dispatch sends the request while this one waits for the provider.
  provider_->on_request = [&] {
    db().Exec(ctx_, "UPDATE signature_requests SET status = 'sent'");
  };
  std::string id = Open(in);  // renders the document and dispatches at once
  ASSERT_EQ(provider_->requests.size(), 1u);
  EXPECT_EQ(provider_->cancelled, std::vector<std::string>{"env-1"});
  EXPECT_EQ(Row(id).envelope_ref, "");
}

TEST_P(SignatureServiceTest, SyncExpiresCompletesAndReminds) {
  // An expired request, still waiting for its document.
  OpenRequest late = Paper();
  late.expires_at = now_ + 1h;
  std::string expired = Open(late);
  // An otp request invited now.
  OpenRequest otp = Paper();
  otp.driver = "otp";
  otp.expires_at = now_ + 24h * 30;
  std::string reminded = Open(otp);
  docs_->RunRenderJob(ctx_);
  ASSERT_EQ(Row(reminded).status, "sent");
  clock_.Set(now_ + 24h * 3 - 1min);
  // Expiry comes first; the otp request is not yet due for a reminder (3 days by default).
  store::SignatureRequest before = Row(reminded);
  svc_->RunSync(ctx_);
  EXPECT_EQ(Row(expired).status, "expired");
  EXPECT_EQ(Row(reminded).reminders_sent, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'signature.expire'"), 1);
  clock_.Set(now_ + 24h * 3);
  svc_->RunSync(ctx_);
  EXPECT_EQ(Row(reminded).reminders_sent, 1);
  EXPECT_EQ(Row(reminded).version, before.version + 1);
}

VORLO_DB_SUITE(SignatureServiceTest);

}  // namespace
}  // namespace vorlo::signature
