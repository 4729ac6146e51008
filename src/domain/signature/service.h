// The signature service: one generated document signed by one or more people, on paper, by a
// one-time code behind a personal link, or through an outside provider, and the business
// object behind the document (the subject) told when the signing succeeded or failed.
//
// Every status change is a guarded update, so a signer, the office, the job and a provider
// webhook racing on one request cannot both move it. Work that reaches outside the database
// (dispatching, completing, cancelling an envelope) runs after the commit with a context that
// keeps the caller's values but not its cancellation; its failures are logged and taken up
// again by the job "signatures.sync". The subject registry is the only mutable state.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "crypto/keyring.h"
#include "domain/auth/principal.h"
#include "domain/signature/errors.h"
#include "ext/notifier.h"
#include "ext/signature.h"
#include "store/db/db.h"
#include "store/generated_documents.h"
#include "store/signatures.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
struct Actor;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::filestore {
class Store;
}  // namespace vorlo::filestore
namespace vorlo::docs {
class Service;
struct PendingFile;
}  // namespace vorlo::docs
namespace vorlo::magiclink {
class Service;
struct Link;
}  // namespace vorlo::magiclink
namespace vorlo::notify {
class Service;
}  // namespace vorlo::notify

namespace vorlo::signature {

using Principal = auth::Principal;

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  std::optional<crypto::KeyRing> keys;
  const filestore::Store* files = nullptr;
  docs::Service* docs = nullptr;
  const magiclink::Service* links = nullptr;  // its base URL is the server's public one
  notify::Service* notify = nullptr;          // absent: no mail, no e-mail hash
  std::vector<std::shared_ptr<ext::SignatureProvider>> providers;
  std::vector<std::shared_ptr<ext::Notifier>> notifiers;
  log::Logger log;
};

// A business object that asks for signatures. Both callbacks run inside the transaction that
// moves the request; an error rolls the whole move back.
class Subject {
 public:
  virtual ~Subject() = default;
  virtual std::string Kind() const = 0;
  // The request ended "declined", "expired" or "cancelled".
  virtual void OnFailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          std::string_view subject_id, std::string_view status) = 0;
  virtual void OnSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          std::string_view subject_id, std::string_view signed_document_id,
                          Time signed_at) = 0;
};

struct SignerSpec {
  std::string role;
  std::string customer_id;  // may be empty
  std::string user_id;      // may be empty
};

struct OpenRequest {
  std::string subject_type;
  std::string subject_id;
  std::string document_id;
  std::string driver;  // paper, otp or provider
  std::string provider_code;
  std::vector<SignerSpec> signers;
  bool sequential = false;
  Time expires_at{};
  std::string created_by;
};

// A signer with its decrypted name and address: both empty unless the reader holds
// customers.read in the marina.
struct Signer {
  store::SignatureSigner row;
  std::string display_name;
  std::string email;
};

struct Request {
  store::SignatureRequest row;
  std::vector<Signer> signers;
};

struct RequestPage {
  std::vector<Request> items;
  std::string next_cursor;
};

// The sealed facts of one signer. Empty texts and zero instants are not written.
struct Evidence {
  std::string method;
  std::string declared_identity;
  std::string email_hash;
  std::string ip;
  std::string user_agent_sha256;
  Time opened_at{};
  Time otp_sent_at{};
  Time signed_at{};
  std::string document_sha256;
  std::string request_id;
  std::string confirmed_by;
  std::string scan_file_id;
};

// The provider settings as the office sees them; secrets are never part of it.
struct Settings {
  std::string provider_code;
  bool has_credentials = false;
  bool has_webhook_secret = false;
  std::vector<std::string> available_providers;
  std::string webhook_url;
  int64_t version = 0;
};

// Absent members leave the stored values unchanged.
struct SettingsInput {
  std::optional<std::string> provider_code;
  std::optional<std::map<std::string, std::string>> credentials;
  std::optional<std::string> webhook_secret;
};

// What the public page knows of its caller: the address resolved by the HTTP layer (empty when
// unknown) and the User-Agent header as sent. Only the digest of the latter is ever kept.
struct ClientMeta {
  std::string ip;
  std::string user_agent;
};

// The signer's view of the public signing page.
struct PublicSignature {
  std::string request_status;
  std::string signer_status;
  std::string role;
  std::string document_title;
  std::string name;
  std::string fiscal_code;
  int64_t attempts_left = 0;
};

// The answer of a code request, a verification or a refusal.
struct PublicResult {
  std::string signer_status;
  std::string request_status;
  int64_t attempts_left = 0;
};

// A wrong, stale or missing code: "signature: otp invalid: 3 attempt(s) left". It is
// kErrOTPInvalid, and carries this record for errors::As.
struct OTPError : ErrorPayload {
  int64_t attempts_left = 0;
};
Error MakeOTPError(int64_t attempts_left);

// The fixed rules of one-time codes.
inline constexpr int64_t kOTPMaxAttempts = 5;
inline constexpr int64_t kOTPSendLimit = 3;
inline constexpr std::chrono::minutes kOTPValidity{10};
inline constexpr std::chrono::minutes kOTPSendWindow{15};

// A signature drawn on a device of the marina.
struct ScreenSignInput {
  std::string subject_type;
  std::string subject_id;
  std::string document_id;
  std::string signer_name;
  std::string png;
  std::string device_label;
  Time at{};  // zero: now
};

struct ScreenSignResult {
  std::string request_id;
  std::string signed_document_id;
};

// The largest drawn signature.
inline constexpr size_t kMaxScreenPNGBytes = 204800;

// The largest paper scan.
inline constexpr int64_t kMaxScanBytes = 15728640;
inline constexpr int kMaxSigners = 10;
// Open requests read per page by the job.
inline constexpr int64_t kSyncPage = 200;

class Service {
 public:
  // Throws a Panic when the one-time-code key cannot be derived: codes would be kept under an
  // empty key.
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void RegisterSubject(std::shared_ptr<Subject> subject);
  std::vector<std::string> ProviderCodes() const;

  // Opening and withdrawing, inside the caller's transaction.
  std::string OpenTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const OpenRequest& in) const;
  void CancelTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                std::string_view subject_type, std::string_view subject_id) const;

  // The office.
  Request CancelRequest(const Context& ctx, const Principal& p, std::string_view marina,
                        std::string_view id, int64_t expected) const;
  RequestPage ListRequests(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view cursor, int64_t limit, std::string_view status,
                           std::string_view subject_type, std::string_view subject_id) const;
  Request GetRequest(const Context& ctx, const Principal& p, std::string_view marina,
                     std::string_view id) const;
  Request RemindRequest(const Context& ctx, const Principal& p, std::string_view marina,
                        std::string_view id, int64_t expected) const;
  std::string UploadPaperScan(const Context& ctx, const Principal& p, std::string_view marina,
                              std::string_view id, std::string_view declared_type,
                              std::istream& body) const;
  Request ConfirmPaper(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view id, int64_t expected,
                       const std::vector<std::string>& signer_ids,
                       std::string_view scan_file_id) const;

  // The signer's public page behind a personal link of purpose "signature". PublicView and
  // PublicDocument take a link the caller has already resolved; the actions resolve the token
  // themselves. Every link that does not lead to a signer of the marina is
  // magiclink::kErrInvalidLink.
  PublicSignature PublicView(const Context& ctx, const magiclink::Link& link,
                             const ClientMeta& client) const;
  std::string PublicDocument(const Context& ctx, const magiclink::Link& link) const;
  PublicResult RequestOTP(const Context& ctx, std::string_view slug, std::string_view token,
                          bool identity_confirmed, const ClientMeta& client) const;
  PublicResult VerifyOTP(const Context& ctx, std::string_view slug, std::string_view token,
                         std::string_view code, const ClientMeta& client) const;
  // The same for a signature link the caller has already resolved (and so recorded its use
  // once); kErrInvalidLink for a link of another purpose.
  PublicResult VerifyOTP(const Context& ctx, const magiclink::Link& link, std::string_view code,
                         const ClientMeta& client) const;
  PublicResult DeclinePublic(const Context& ctx, std::string_view slug, std::string_view token,
                             std::string_view reason, const ClientMeta& client) const;

  // Signs `in.document_id` with a signature drawn on screen, inside the caller's transaction:
  // the signed copy with its evidence page, a finished request of the driver "screen" with its
  // one signer, and the subject told. Never commits.
  ScreenSignResult SignOnScreenTx(const Context& ctx, store::Runner& tx,
                                  std::string_view marina_id, std::string_view org_id,
                                  const audit::Actor& actor, const ScreenSignInput& in) const;

  // Provider settings, webhooks and the job.
  Settings GetSettings(const Context& ctx, const Principal& p, std::string_view marina) const;
  Settings UpdateSettings(const Context& ctx, const Principal& p, std::string_view marina,
                          int64_t expected, const SettingsInput& in) const;
  std::pair<std::shared_ptr<ext::SignatureProvider>, std::string> WebhookProvider(
      const Context& ctx, std::string_view provider_code, std::string_view marina_id) const;
  void ApplyProviderEvent(const Context& ctx, std::string_view provider_code,
                          std::string_view marina_id, const ext::SignatureEvent* event) const;
  // The body of the job "signatures.sync": throws the first error after visiting every open
  // request.
  void RunSync(const Context& ctx) const;

  // Shared by the steps of the package; public for the job, the tests and the public pages.
  void Dispatch(const Context& ctx, std::string_view marina_id, std::string_view request_id) const;
  void Complete(const Context& ctx, const store::MarinaScope& scope, std::string_view request_id,
                const ext::SignedDocument* provider_doc) const;
  // The completion inside `tx`: false, with nothing written, when the request is not sending or
  // (without a provider's document) a signer has not signed; kErrAlreadyCompleted when another
  // completion moved it meanwhile. The signed copy's bytes go to the file store at once and
  // are named in `file`: the caller discards them when the transaction does not commit.
  bool CompleteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view request_id, const ext::SignedDocument* provider_doc,
                  std::optional<docs::PendingFile>& file) const;
  std::string OTPHMAC(std::string_view signer_id, std::string_view code) const;
  std::string SealEvidence(std::string_view signer_id, const Evidence& e) const;
  Evidence ReadEvidence(const store::SignatureSigner& s) const;
  // The instant as a date for mails: yyyy-mm-dd for "en", dd/mm/yyyy otherwise, in the marina's
  // time zone (UTC when it cannot be read).
  std::string MarinaDate(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         Time at, std::string_view locale) const;

 private:
  Time Now() const;
  std::shared_ptr<Subject> SubjectOf(std::string_view type) const;
  std::shared_ptr<ext::SignatureProvider> Provider(std::string_view code) const;
  void Write(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, const store::SignatureRequest& r,
             std::string diff, std::string_view event_type) const;
  void CancelTxImpl(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    store::SignatureRequest& r, const audit::Actor& actor,
                    bool tell_subject) const;
  void RevokeLinksTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const store::SignatureRequest& r) const;
  std::vector<Request> WithSigners(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, const Principal* p,
                                   std::vector<store::SignatureRequest> rows) const;
  Request Reread(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 const Principal* p, std::string_view id) const;
  std::string Open(std::string_view signer_id, std::string_view sealed) const;

  // The public page.
  struct SignerCtx {
    store::MarinaScope scope;
    store::SignatureRequest r;
    store::SignatureSigner sg;
  };
  SignerCtx ResolveToken(const Context& ctx, std::string_view slug, std::string_view token) const;
  SignerCtx ResolveSigner(const Context& ctx, store::Runner& db, const magiclink::Link& link) const;

  // Invitations, reminders and the provider envelope.
  void OnDocumentReady(const Context& ctx, std::string_view marina_id,
                       std::string_view doc_id) const;
  void InviteNextTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const store::SignatureRequest& r) const;
  void InviteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const store::SignatureRequest& r, store::SignatureSigner& s) const;
  std::string LinkURL(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      std::string_view token) const;
  void MailTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
              const store::SignatureRequest& r, const store::SignatureSigner& s,
              std::string_view to, std::string_view template_name, std::string_view dedupe,
              const std::map<std::string, std::string>& extra) const;
  void RemindTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                store::SignatureRequest& r, const audit::Actor& actor) const;
  Context WithCredentials(const Context& ctx, const store::MarinaScope& scope) const;
  ext::SignatureEnvelope ProviderRequest(const Context& ctx, const store::MarinaScope& scope,
                                         const store::SignatureRequest& r) const;
  void ProviderCancel(const Context& ctx, std::string_view marina_id,
                      std::string_view provider_code, std::string_view envelope_ref) const;
  std::string WebhookURL(std::string_view provider_code, std::string_view marina_id) const;

  // Completion and failure.
  bool SignerSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      store::SignatureRequest& r, store::SignatureSigner& s, Evidence e,
                      const audit::Actor& actor, std::span<const std::string_view> from) const;
  std::string ClosingPage(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope,
                          const store::SignatureRequest& r, const store::GeneratedDocument& doc,
                          const std::vector<store::SignatureSigner>& signers, Time at) const;
  void FailTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
              store::SignatureRequest& r, std::string_view status,
              const audit::Actor& actor) const;

  // The provider side of the job and the webhooks.
  void Reconcile(const Context& ctx, const store::MarinaScope& scope,
                 const store::SignatureRequest& r, const ext::SignatureEnvelope& env) const;
  void Poll(const Context& ctx, const store::MarinaScope& scope,
            const store::SignatureRequest& r) const;
  void SyncOne(const Context& ctx, const store::SignatureRequest& r) const;
  Settings SettingsView(const store::MarinaScope& scope,
                        const std::optional<store::SignatureSettings>& row) const;

  Deps d_;
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<Subject>, std::less<>> subjects_;
  std::vector<uint8_t> otp_key_;
};

}  // namespace vorlo::signature
