// The document service: the one object through which the system gets printable documents. It
// keeps the data sources through which other services give the views of their subjects, the
// hooks run when a queued document becomes ready and the wake signal of the render job, and it
// holds the operations on the marina's print templates. Every operation authorises first; all
// writes run in one transaction with their audit entry and their "template.changed" event.
// Missing templates, templates of another marina and malformed ids read as auth::kErrNotFound.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/docs/builtin.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/errors.h"
#include "domain/docs/fields.h"
#include "domain/docs/render.h"
#include "domain/event/outbox.h"
#include "domain/notify/service.h"
#include "filestore/store.h"
#include "jobs/wake.h"
#include "store/db/db.h"
#include "store/customers.h"
#include "store/files.h"
#include "store/generated_documents.h"
#include "store/templates.h"

namespace vorlo::docs {

using Principal = auth::Principal;

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  std::optional<crypto::KeyRing> keys;  // derives the download-link key when present
  const filestore::Store* files = nullptr;
  // When given, the service installs itself as the loader of mail attachments.
  notify::Service* mail = nullptr;
  log::Logger log;
};

// A provider of the views of one subsystem's subjects.
class DataSource {
 public:
  virtual ~DataSource() = default;
  // A sample view of the kind for previews.
  virtual View DemoView(std::string_view kind, std::string_view locale) const = 0;
  // The kinds it serves.
  virtual std::vector<std::string> Kinds() const = 0;
  // The view of one subject for the kind, read through `runner`.
  virtual View GetView(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                       std::string_view kind, std::string_view subject_type,
                       std::string_view subject_id, std::string_view locale) const = 0;
};

using ReadyHook =
    std::function<void(const Context& ctx, std::string_view marina_id, std::string_view doc_id)>;

// A template with the number of its published version per locale.
struct Template {
  store::Template row;
  std::map<std::string, int64_t> locales;
};

struct TemplateInput {
  std::string kind;
  std::string code;
  std::string name;
  bool is_default = false;
  bool from_builtin = false;
};

struct TemplatePatch {
  std::optional<std::string> name;
  std::optional<bool> is_default;
  std::optional<bool> archived;
};

struct VersionInput {
  std::string locale;
  std::string body;
  std::string header;
  std::string footer;
  int64_t margins_mm = 0;
  int64_t font_size_pt = 0;
};

// The text a document of a marina is printed from: a published version or a built-in.
struct ResolvedSource {
  Source source;
  std::string version_id;   // set for a marina template's version
  std::string builtin_ref;  // set for a built-in
  std::string locale;
};

// A blob written to the file store and not yet recorded in the database.
struct PendingFile {
  std::string id;  // also the blob's name in the file store
  std::string storage_key;
  std::string sha256;
  std::string content_type;
  int64_t size = 0;
};

// A generated document with the template and version number it was made from (empty and 0
// for a built-in or a version that cannot be read).
struct Document {
  store::GeneratedDocument row;
  std::string template_id;
  int64_t template_version = 0;
};

struct DocumentPage {
  std::vector<Document> items;
  std::string next_cursor;
};

// A short-lived signed download link: a path below the server's base address, with its query.
struct FileLink {
  std::string url;
  Time expires_at{};
};

// What a document service call asks to compose.
struct ComposeRequest {
  std::string kind;
  std::string subject_type;
  std::string subject_id;
  std::string locale;       // wished; may be empty
  std::string template_id;  // an explicit template; may be empty
  bool pdfa = false;
  std::string created_by;  // the composing user; empty for the system
  Time at{};               // the document's instant; zero is now
};

// What a template preview renders: a version (0: the published one, else the built-in), texts
// that replace the source's own, and a subject (empty: the kind's demo data).
struct PreviewInput {
  int64_t version = 0;
  std::string locale;
  std::optional<std::string> body;
  std::optional<std::string> header;
  std::optional<std::string> footer;
  std::string subject_type;
  std::string subject_id;
};

// The longest a stored document file may be.
inline constexpr int64_t kMaxStoredFileBytes = 15728640;
// How long a signed download link stays valid.
inline constexpr std::chrono::seconds kLinkLifetime{300};
// How long a renderer holds a claimed document.
inline constexpr std::chrono::seconds kRenderLease{120};
// Documents rendered per run of the render job.
inline constexpr int kRenderBatch = 20;

// The permission that reading a document of `subject_type` needs besides the operation's own.
auth::Permission SubjectPermission(std::string_view subject_type);

// The sample view of `kind` for previews, or nullopt for a text that is no kind.
std::optional<View> DemoView(std::string_view kind);

// The letterhead and the parties every document prints.
struct Bank {
  std::string iban;
  std::string holder;
  std::string bank;
  std::string bic;
};
struct Marina {
  std::string name;
  std::string legal_name;
  std::string address;
  std::string vat_number;
  std::string fiscal_code;
  std::string email;
  std::string phone;
  std::string website;
  calendar::Date concession_expires_on;
  Bank bank;
};
struct Party {
  std::string code;
  std::string kind;
  std::string display_name;
  std::string first_name;
  std::string last_name;
  std::string company_name;
  std::string fiscal_code;
  std::string vat_number;
  std::string address;
  std::string email;
  std::string phone;
};
// The JSON objects of the two records under their snapshot keys.
std::string MarinaJSON(const Marina& m);
std::string PartyJSON(const Party& p);
// The template values of the two records, as DecodeSnapshot gives them from that JSON.
docengine::tmpl::Value MarinaValue(const Marina& m);
docengine::tmpl::Value PartyValue(const Party& p);

// An address object as one line: "line1 line2, postal_code city (province)"; the country is
// never printed. Empty or unreadable input gives the empty text.
std::string FormatAddress(std::string_view address_json);
// The first non-blank "value" of a contact list, trimmed; else the empty text.
std::string FirstContact(std::string_view list_json);
// The letterhead of the scope's marina. Only reading the marina can fail; organisation,
// contacts and bank details that cannot be read print empty. Bank details are opened only
// with a key ring.
Marina MarinaHeader(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    const crypto::KeyRing* keys);
// The bank details of the letterhead alone, for a caller that has read the marina row
// (`marina_updated_at` is its updated_at): empty without a key ring or when they cannot be
// read or opened; never throws an Error.
Bank MarinaBank(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                const crypto::KeyRing* keys, Time marina_updated_at);
// The party of a customer.
Party PartyOf(const store::Customer& c);

class Service;
// The service's own data source: general conditions, harbour rules and letters.
std::shared_ptr<const DataSource> NewMarinaSource(const Service* svc);

// The longest body, header and footer a version may have.
inline constexpr size_t kMaxBodyBytes = 262144;
inline constexpr size_t kMaxHeaderFooterBytes = 16384;

// The page settings of a stored version's page JSON; unreadable JSON gives 0 and 0.
PageSettings PageOf(std::string_view page_json);
// The source of a stored version.
Source SourceOf(const store::TemplateVersion& v);

class Service {
 public:
  explicit Service(Deps deps);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Makes `source` serve each kind it lists, replacing an earlier source of that kind. The
  // source must outlive the service.
  void RegisterDataSource(std::shared_ptr<const DataSource> source);
  std::shared_ptr<const DataSource> DataSourceFor(std::string_view kind) const;
  void OnReady(ReadyHook hook);
  // The render job listens on this; at most one signal is pending.
  std::shared_ptr<jobs::WakeSignal> Wake() const { return wake_; }

  // The template operations of the admin API.
  std::vector<KindDetail> ListTemplateKinds(const Context& ctx, const Principal& p,
                                            std::string_view marina) const;
  std::vector<Template> ListTemplates(const Context& ctx, const Principal& p,
                                      std::string_view marina, std::string_view kind) const;
  Template GetTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view id) const;
  Template CreateTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                          const TemplateInput& in) const;
  Template UpdateTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view id, int64_t expected, const TemplatePatch& patch) const;
  std::vector<store::TemplateVersion> ListTemplateVersions(const Context& ctx,
                                                           const Principal& p,
                                                           std::string_view marina,
                                                           std::string_view id,
                                                           std::string_view locale) const;
  store::TemplateVersion CreateTemplateVersion(const Context& ctx, const Principal& p,
                                               std::string_view marina, std::string_view id,
                                               const VersionInput& in) const;
  store::TemplateVersion PublishTemplateVersion(const Context& ctx, const Principal& p,
                                                std::string_view marina, std::string_view id,
                                                int64_t version, std::string_view locale) const;

  // The source of a document of `kind`: the given template (or the marina's default one) in
  // the first candidate locale it has published, else the built-in of the first candidate
  // locale that has one, else the Italian built-in. Candidates come normalised, most
  // preferred first. Throws kErrNoTemplate ("docs: no template for <kind>") when nothing fits.
  ResolvedSource ResolveSource(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope, std::string_view kind,
                               std::string_view template_id,
                               const std::vector<std::string>& locales) const;

  // The clock's time in UTC, to the microsecond.
  Time Now() const;
  // The day of `at` in the marina's time zone (UTC when it cannot be read), YYYY-MM-DD.
  std::string Today(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    Time at) const;
  // Stored files and generated documents. "auth: not found" for rows of other marinas.
  PendingFile PutFile(const Context& ctx, const store::MarinaScope& scope,
                      std::string_view content_type, std::string_view bytes) const;
  void InsertFileTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const PendingFile& f, std::string_view user_id) const;
  // Removes the blob of a file whose recording failed; errors are ignored.
  void DiscardFile(const PendingFile* f) const;
  std::pair<std::string, store::StoredFile> OpenStoredFile(const Context& ctx,
                                                           store::Runner& runner,
                                                           const store::MarinaScope& scope,
                                                           std::string_view file_id) const;
  // The PDF of a ready or superseded document whose bytes still match its recorded hash.
  std::pair<std::string, store::GeneratedDocument> DocumentPDF(
      const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
      std::string_view doc_id) const;
  store::GeneratedDocument GetDocumentRow(const Context& ctx, store::Runner& runner,
                                          const store::MarinaScope& scope,
                                          std::string_view doc_id) const;
  DocumentPage ListDocuments(const Context& ctx, const Principal& p, std::string_view marina,
                             std::string_view cursor, int64_t limit,
                             std::string_view subject_type, std::string_view subject_id,
                             std::string_view status) const;
  Document GetDocument(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view doc_id) const;
  FileLink DocumentLink(const Context& ctx, const Principal& p, std::string_view marina,
                        std::string_view doc_id) const;
  std::pair<std::string, store::GeneratedDocument> OpenDocument(
      const Context& ctx, const Principal& p, std::string_view marina, std::string_view doc_id,
      int64_t exp, std::string_view sig) const;
  // Records the signed copy of a document in the caller's transaction; returns its id.
  std::string InsertSignedTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, std::string_view source_id,
                             const PendingFile& f, int64_t pages,
                             std::string_view user_id) const;
  // A mail attachment: a document's PDF or a stored file of the marina.
  notify::Attachment LoadAttachment(const Context& ctx, std::string_view marina_id,
                                    std::string_view doc_id, std::string_view file_id) const;
  // The marina's logo, or nullopt; never fails.
  std::optional<Logo> MarinaLogo(const Context& ctx, store::Runner& runner,
                                 const store::MarinaScope& scope) const;

  // A preview of a template on demo data or on a subject; nothing is stored.
  Rendered PreviewTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view template_id, const PreviewInput& in) const;

  // Composing and the render queue.
  std::string ComposeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const ComposeRequest& req) const;
  void RenderPending(const Context& ctx, std::string_view doc_id) const;
  void RenderNow(const Context& ctx, std::string_view doc_id) const {
    RenderPending(ctx, doc_id);
  }
  // The body of the job "documents.render".
  void RunRenderJob(const Context& ctx) const;
  void RetryRender(const Context& ctx, const Principal& p, std::string_view marina,
                   std::string_view doc_id) const;
  std::string RenderView(const Context& ctx, const store::MarinaScope& scope,
                         std::string_view kind, std::string_view locale, const View& view) const;
  // A document printed on demand and never stored (receipts, statements, export summaries),
  // dated from its view. Throws kErrNotEphemeralKind for a kind that is none.
  std::string RenderEphemeral(const Context& ctx, const store::MarinaScope& scope,
                              std::string_view kind, std::string_view locale,
                              const View& view) const;

  // One harbour map on one day as a one-page PDF, shaded by `lens` ("occupancy" when empty,
  // "contract_type" or "vessel_type"); an empty date is the marina's today, an empty locale
  // its default one. Nothing is stored.
  Rendered PrintMap(const Context& ctx, const Principal& p, std::string_view marina,
                    std::string_view map_id, std::string_view date, std::string_view lens,
                    std::string_view locale) const;

  const crypto::KeyRing* Keys() const { return d_.keys ? &*d_.keys : nullptr; }

  // Signals the render job without waiting.
  void Kick() const { wake_->Raise(); }
  // A copy of the ready hooks.
  std::vector<ReadyHook> ReadyHooks() const;

 private:
  // One audit entry and, with an event type, one event, in the caller's transaction.
  void Write(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string diff, std::string_view event_type,
             const event::Payload* payload) const;
  void WriteTemplateChange(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const Principal& p, std::string_view action,
                           std::string_view template_id, std::string diff,
                           std::string_view change) const;
  std::vector<Template> Views(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope,
                              std::vector<store::Template> rows) const;
  store::Template LoadTemplate(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view id) const;

  std::vector<Document> WithTemplate(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope,
                                     std::vector<store::GeneratedDocument> rows) const;
  std::string LinkSignature(std::string_view marina_id, std::string_view doc_id,
                            std::string_view identity, int64_t exp) const;
  // Reads the document for a principal holding the subject's permission.
  store::GeneratedDocument ReadForPrincipal(const Context& ctx, const Principal& p,
                                            const store::MarinaScope& scope,
                                            std::string_view doc_id) const;
  Rendered RenderRow(const Context& ctx, const store::MarinaScope& scope,
                     const store::GeneratedDocument& row) const;
  void RenderFailed(const Context& ctx, const store::MarinaScope& scope,
                    const store::GeneratedDocument& row, Time lease_until,
                    const Error& err) const;

  Deps d_;
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<const DataSource>, std::less<>> sources_;
  std::vector<ReadyHook> ready_;
  std::shared_ptr<jobs::WakeSignal> wake_;
  std::vector<uint8_t> link_key_;
  std::shared_ptr<class ServiceAttachmentLoader> loader_;
};

// The loader of mail attachments that reads through a service until it is detached (when the
// service is destroyed; the mail service may live on with it).
class ServiceAttachmentLoader final : public notify::AttachmentLoader {
 public:
  explicit ServiceAttachmentLoader(const Service* svc) : svc_(svc) {}
  notify::Attachment LoadAttachment(const Context& ctx, std::string_view marina_id,
                                    const notify::AttachmentRef& ref) override;
  void Detach();

 private:
  std::shared_mutex mu_;
  const Service* svc_;
};

}  // namespace vorlo::docs
