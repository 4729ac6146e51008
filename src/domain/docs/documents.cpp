// Stored document files, reading generated documents, signed download links, signed copies,
// mail attachments and the marina logo.
#include <fmt/format.h>
#include <openssl/crypto.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/json.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/document/errors.h"
#include "domain/event/payloads.h"
#include "domain/docs/service.h"
#include "filestore/sniff.h"
#include "store/db/errors.h"
#include "store/organizations.h"

namespace vorlo::docs {
namespace {

using auth::Permission;

// "store: not found" of a read of one row becomes "auth: not found": rows of other marinas
// and missing ones look alike.
template <class F>
auto AsAuthNotFound(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const Error& e) {
    // Only the not-found code is translated. Any other store error is rethrown unchanged, so a
    // database failure is not mistaken for a missing row.
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Far beyond any expiry the service issues, and safe to turn into a time point.
constexpr int64_t kMaxLinkExp = int64_t{1} << 40;

// Writes two lowercase digits per byte, high half first, so 0xAF becomes "af" and 32 bytes give 64
// characters. OpenDocument compares this text byte for byte, so changing the case or order would
// invalidate links already handed out.
std::string HexOf(const std::array<uint8_t, 32>& mac) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : mac) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace

notify::Attachment ServiceAttachmentLoader::LoadAttachment(const Context& ctx,
                                                           std::string_view marina_id,
                                                           const notify::AttachmentRef& ref) {
  // The shared lock is held for the whole load, not just the null check. Several loads can run
  // side by side, while Detach has to wait for them.
  std::shared_lock lock(mu_);
  if (svc_ == nullptr) throw Error(notify::kErrNoAttachmentLoader);
  return svc_->LoadAttachment(ctx, marina_id, ref.document_id, ref.file_id);
}

// Taking the lock exclusively means this returns only after loads in progress have ended. From
// then on the loader no longer touches the service, and later loads throw kErrNoAttachmentLoader.
void ServiceAttachmentLoader::Detach() {
  std::unique_lock lock(mu_);
  svc_ = nullptr;
}

// Gives the permission ReadForPrincipal demands for a document, chosen by what the document is
// about. An unlisted subject type falls through to kContractsRead, so a new type that needs
// another permission must be added here.
Permission SubjectPermission(std::string_view subject_type) {
  if (subject_type == "map_print") return Permission::kMapView;
  if (subject_type == "fee_notice" || subject_type == "holder_chain" ||
      subject_type == "right_transfer" || subject_type == "mandate_statement" ||
      subject_type == "common_charges_items" || subject_type == "common_charges_holder") {
    return Permission::kRightsManage;
  }
  if (subject_type == "communication") return Permission::kCommunicationsSend;
  return Permission::kContractsRead;
}

// Stores the blob before any database row refers to it. The returned PendingFile carries what
// InsertFileTx needs to write the row, or what DiscardFile needs to remove the blob if the row is
// never written.
PendingFile Service::PutFile(const Context& ctx, const store::MarinaScope& scope,
                             std::string_view content_type, std::string_view bytes) const {
  PendingFile f;
  // The id is chosen before storing because Put takes it, and InsertFileTx reuses it as the row
  // id. OpenStoredFile later hands the same id back to the file store together with the storage
  // key.
  f.id = store::NewID();
  f.content_type = std::string(content_type);
  std::istringstream in{std::string(bytes)};
  filestore::Blob b = d_.files->Put(ctx, scope.ID(), f.id, in, kMaxStoredFileBytes);
  f.storage_key = b.storage_key;
  f.sha256 = b.sha256;
  f.size = b.size;
  return f;
}

// Writes through the caller's runner, so inside a transaction the file row stands or falls with
// the other rows written there, such as the document row in InsertSignedTx.
void Service::InsertFileTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const PendingFile& f, std::string_view user_id) const {
  Time now = Now();
  store::StoredFile row;
  row.id = f.id;
  row.marina_id = scope.ID();
  row.purpose = "document";
  row.content_type = f.content_type;
  row.size_bytes = f.size;
  row.sha256 = f.sha256;
  row.storage_key = f.storage_key;
  row.created_by_user_id = std::string(user_id);
  row.created_at = row.updated_at = now;
  store::InsertStoredFile(ctx, tx, row);
}

void Service::DiscardFile(const PendingFile* f) const {
  // A null pointer or an empty storage key means no blob was stored, so cleanup code can call this
  // without checking first.
  if (f == nullptr || f->storage_key.empty()) return;
  try {
    d_.files->Remove(f->storage_key);
  } catch (const Error& e) {
    // An unreferenced blob is harmless; the caller's own failure is what matters.
    d_.log.Warn("document file not removed", {{"file_id", f->id}, {"error", e.message()}});
  }
}

std::pair<std::string, store::StoredFile> Service::OpenStoredFile(
    const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
    std::string_view file_id) const {
  // The row is looked up within the scope before the blob is opened, so an id that does not belong
  // to this marina fails without touching the file store.
  store::StoredFile row =
      AsAuthNotFound([&] { return store::GetStoredFile(ctx, runner, scope, file_id); });
  std::string bytes = d_.files->Open(ctx, scope.ID(), row.id, row.storage_key);
  return {std::move(bytes), std::move(row)};
}

store::GeneratedDocument Service::GetDocumentRow(const Context& ctx, store::Runner& runner,
                                                 const store::MarinaScope& scope,
                                                 std::string_view doc_id) const {
  return AsAuthNotFound([&] { return store::GetGeneratedDocument(ctx, runner, scope, doc_id); });
}

// The common way to PDF bytes for both OpenDocument and LoadAttachment. It checks state and
// content but not permissions, so the caller must settle access first.
std::pair<std::string, store::GeneratedDocument> Service::DocumentPDF(
    const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
    std::string_view doc_id) const {
  store::GeneratedDocument row = GetDocumentRow(ctx, runner, scope, doc_id);
  // A superseded document can still be read. Any other status than these two, or a row without a
  // file, gives kErrDocumentNotReady.
  if (row.file_id.empty() || (row.status != "ready" && row.status != "superseded")) {
    throw Error(kErrDocumentNotReady);
  }
  std::string bytes = OpenStoredFile(ctx, runner, scope, row.file_id).first;
  if (crypto::SHA256Hex(bytes) != row.sha256) {
    // Never served: the blob is not the file the row was made with.
    throw Error(fmt::format("docs: document {} does not match its hash", row.id));
  }
  return {std::move(bytes), std::move(row)};
}

// Adds the template id and version number to each row. Order and count are kept, which GetDocument
// relies on when it takes the front of a one-row result.
std::vector<Document> Service::WithTemplate(const Context& ctx, store::Runner& r,
                                            const store::MarinaScope& scope,
                                            std::vector<store::GeneratedDocument> rows) const {
  // Lookups are remembered for this call, so fifty rows made from one template version cost a
  // single query.
  std::map<std::string, std::pair<std::string, int64_t>> seen;
  std::vector<Document> out;
  out.reserve(rows.size());
  for (store::GeneratedDocument& row : rows) {
    Document d{.row = std::move(row), .template_id = {}, .template_version = 0};
    // Refers to the row inside d, since the loop's row has just been moved from. It must not be
    // used after d is moved into the result.
    const std::string& vid = d.row.template_version_id;
    if (!vid.empty()) {
      auto it = seen.find(vid);
      if (it == seen.end()) {
        std::pair<std::string, int64_t> found{"", 0};
        try {
          store::TemplateVersion v = store::GetTemplateVersionByID(ctx, r, scope, vid);
          found = {v.template_id, v.version};
        } catch (const Error&) {
          // A version that cannot be read leaves the reference empty.
        }
        // A failed lookup is stored too, as an empty id and version 0, so it is not tried again
        // for later rows with the same version.
        it = seen.emplace(vid, found).first;
      }
      d.template_id = it->second.first;
      d.template_version = it->second.second;
    }
    out.push_back(std::move(d));
  }
  return out;
}

DocumentPage Service::ListDocuments(const Context& ctx, const Principal& p,
                                    std::string_view marina, std::string_view cursor,
                                    int64_t limit, std::string_view subject_type,
                                    std::string_view subject_id, std::string_view status) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kContractsRead);
  store::Page<store::GeneratedDocument> page = store::ListGeneratedDocuments(
      ctx, *d_.db, scope, limit, subject_type, subject_id, status, cursor);
  // No row is dropped while templates are added, so the store's next_cursor still matches the
  // items returned.
  return DocumentPage{.items = WithTemplate(ctx, *d_.db, scope, std::move(page.items)),
                      .next_cursor = std::move(page.next_cursor)};
}

// The second of two access checks. Callers first authorize for the marina. The subject type, which
// decides the further permission, is known only once the row is read. A missing document therefore
// gives "not found", and an existing one the principal may not see gives kErrForbidden.
store::GeneratedDocument Service::ReadForPrincipal(const Context& ctx, const Principal& p,
                                                   const store::MarinaScope& scope,
                                                   std::string_view doc_id) const {
  store::GeneratedDocument row = GetDocumentRow(ctx, *d_.db, scope, doc_id);
  if (!p.Can(scope.OrgID(), scope.ID(), SubjectPermission(row.subject_type))) {
    throw Error(auth::kErrForbidden);
  }
  return row;
}

Document Service::GetDocument(const Context& ctx, const Principal& p, std::string_view marina,
                              std::string_view doc_id) const {
  // kMarinaRead only opens the marina; whether this document may be seen is decided in
  // ReadForPrincipal.
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kMarinaRead);
  store::GeneratedDocument row = ReadForPrincipal(ctx, p, scope, doc_id);
  return WithTemplate(ctx, *d_.db, scope, {std::move(row)}).front();
}

// Signs the four values joined by bars, for example "m1|d1|u1|1700000000". Since the principal's
// id is part of the message, a link issued to one principal does not verify for another.
// DocumentLink and OpenDocument both call this, so the field order stays the same on both sides.
std::string Service::LinkSignature(std::string_view marina_id, std::string_view doc_id,
                                   std::string_view identity, int64_t exp) const {
  std::string message = fmt::format("{}|{}|{}|{}", marina_id, doc_id, identity, exp);
  return HexOf(crypto::HmacSHA256(std::span<const uint8_t>(link_key_),
                                  std::span<const uint8_t>(
                                      reinterpret_cast<const uint8_t*>(message.data()),
                                      message.size())));
}

FileLink Service::DocumentLink(const Context& ctx, const Principal& p, std::string_view marina,
                               std::string_view doc_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kCustomersRead);
  store::GeneratedDocument row = ReadForPrincipal(ctx, p, scope, doc_id);
  // Only the presence of a file is checked at this point. The status and the hash are checked by
  // DocumentPDF when the link is opened.
  if (row.file_id.empty()) throw Error(kErrDocumentNotReady);
  // Without a key no link could be checked, so none is issued.
  if (link_key_.empty()) throw Error(document::kErrLinkInvalid);
  // Rounded down because the link carries whole seconds: an expiry at 1000.7 becomes 1000. The
  // expires_at returned to the caller is then exactly the moment that was signed.
  Time expires = std::chrono::floor<std::chrono::seconds>(Now() + kLinkLifetime);
  int64_t exp = std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  std::string sig = LinkSignature(scope.ID(), row.id, p.ID(), exp);
  // The URL carries exp and the signature but not the principal's id, which OpenDocument takes
  // from whoever makes the request.
  return FileLink{.url = fmt::format("/api/admin/v1/marinas/{}/generated-documents/{}/file?exp={}"
                                     "&sig={}",
                                     scope.ID(), row.id, exp, sig),
                  .expires_at = expires};
}

// A link does not replace signing in. The principal is authorized again and the subject permission
// checked again, so a permission withdrawn after the link was issued stops it from working.
std::pair<std::string, store::GeneratedDocument> Service::OpenDocument(
    const Context& ctx, const Principal& p, std::string_view marina, std::string_view doc_id,
    int64_t exp, std::string_view sig) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kCustomersRead);
  store::GeneratedDocument row = ReadForPrincipal(ctx, p, scope, doc_id);
  if (link_key_.empty()) throw Error(document::kErrLinkInvalid);
  // Recomputed from the exp in the request, so a link whose exp was altered to last longer no
  // longer matches its signature.
  std::string want = LinkSignature(scope.ID(), row.id, p.ID(), exp);
  // Equal lengths first, then a comparison whose time does not depend on where they differ.
  bool same = !sig.empty() && sig.size() == want.size() &&
              CRYPTO_memcmp(sig.data(), want.data(), want.size()) == 0;
  // The link works strictly before exp; any exp beyond the clock's range is forged anyway.
  bool fresh = exp > 0 && exp < kMaxLinkExp && Now() < Time(std::chrono::seconds(exp));
  // A wrong signature and an expired link give the same error, so the caller cannot tell which
  // check failed.
  if (!same || !fresh) throw Error(document::kErrLinkInvalid);
  return DocumentPDF(ctx, *d_.db, scope, row.id);
}

// Records a signed copy as a new document that points to its source through signed_from_id; the
// source row is not changed here. The file row, the document row and the call to Write share tx.
// The blob behind f must already be stored.
std::string Service::InsertSignedTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, std::string_view source_id,
                                    const PendingFile& f, int64_t pages,
                                    std::string_view user_id) const {
  // Read before anything is inserted, so an unknown source, or one of another marina, ends the
  // call with nothing written.
  store::GeneratedDocument src = GetDocumentRow(ctx, tx, scope, source_id);
  InsertFileTx(ctx, tx, scope, f, user_id);
  Time now = Now();
  store::GeneratedDocument d;
  d.id = store::NewID();
  d.marina_id = scope.ID();
  // Kind, template, locale and subject come from the source. Because the subject type is the same,
  // SubjectPermission demands the same permission for the signed copy as for the original.
  d.kind = src.kind;
  d.template_version_id = src.template_version_id;
  d.builtin_ref = src.builtin_ref;
  d.locale = src.locale;
  d.subject_type = src.subject_type;
  d.subject_id = src.subject_id;
  // The file already exists and nothing is left to render, so the copy starts as ready and
  // DocumentPDF will accept it.
  d.status = "ready";
  d.file_id = f.id;
  // The hash of the signed file, not of the source. DocumentPDF compares the stored bytes with
  // this value, so it must belong to the file named in file_id.
  d.sha256 = f.sha256;
  d.pages = pages;
  d.pdfa = src.pdfa;
  d.is_signed = true;
  d.signed_from_id = src.id;
  d.rendered_at = d.created_at = d.updated_at = now;
  d.created_by_user_id = std::string(user_id);
  store::InsertGeneratedDocument(ctx, tx, d);
  // An empty user id means no person acted, and the entry is attributed to the system.
  audit::Actor actor{.type = user_id.empty() ? "system" : "user", .id = std::string(user_id)};
  json::Writer w;
  w.BeginObject();
  w.Key("signed_from_id").String(src.id);
  w.Key("sha256").String(f.sha256);
  w.Key("pages").Int(pages);
  w.EndObject();
  event::DocumentGeneratedData data;
  data.document_id = d.id;
  data.kind = d.kind;
  data.subject_type = d.subject_type;
  data.subject_id = d.subject_id;
  data.status = "ready";
  // Tells receivers that this "document.generated" event is about a signed copy.
  data.signed_ = true;
  Write(ctx, tx, scope, actor, "document.compose", "generated_document", d.id, w.Take(),
        "document.generated", &data);
  return d.id;
}

// Runs without a principal, under a system scope, yet each lookup stays bound to the given marina.
// A non-empty doc_id wins and file_id is then ignored; otherwise file_id names a plain stored
// file.
notify::Attachment Service::LoadAttachment(const Context& ctx, std::string_view marina_id,
                                           std::string_view doc_id,
                                           std::string_view file_id) const {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  notify::Attachment a;
  if (!doc_id.empty()) {
    auto [bytes, row] = DocumentPDF(ctx, *d_.db, scope, doc_id);
    // Named from the kind and the id only: no stored text reaches the file name.
    std::string_view id = row.id;
    // Uses the last eight characters of the id, or the whole id if it is shorter. Kind "k" with id
    // "abcdef0123456789" gives "k-23456789.pdf".
    a.name = fmt::format("{}-{}.pdf", row.kind, id.substr(id.size() >= 8 ? id.size() - 8 : 0));
    a.content_type = "application/pdf";
    a.content = std::move(bytes);
    return a;
  }
  // The name is fixed and only its ending follows the stored type: anything but PNG and JPEG gets
  // the .pdf ending. The content type passed on is the stored one in every case.
  auto [bytes, row] = OpenStoredFile(ctx, *d_.db, scope, file_id);
  if (row.content_type == "image/png") {
    a.name = "allegato.png";
  } else if (row.content_type == "image/jpeg") {
    a.name = "allegato.jpg";
  } else {
    a.name = "allegato.pdf";
  }
  a.content_type = row.content_type;
  a.content = std::move(bytes);
  return a;
}

// Treats the logo as optional: an absent theme, an unusable entry or an unreadable file gives an
// empty result instead of an error, so document creation can go on without it.
std::optional<Logo> Service::MarinaLogo(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope) const {
  try {
    store::Marina m = store::GetMarina(ctx, runner, scope);
    if (m.theme.empty()) return std::nullopt;
    // With exceptions turned off, malformed JSON yields a discarded value, which the is_object
    // test below rejects.
    nlohmann::json theme = nlohmann::json::parse(m.theme.bytes(), nullptr, false);
    if (!theme.is_object()) return std::nullopt;
    auto it = theme.find("logo_file_id");
    // The type is tested before get, because get on a non-string throws the JSON library's own
    // exception, which the catch for Error at the end would not cover.
    if (it == theme.end() || !it->is_string() || it->get<std::string>().empty()) {
      return std::nullopt;
    }
    auto [bytes, row] = OpenStoredFile(ctx, runner, scope, it->get<std::string>());
    Logo logo;
    if (row.content_type == "image/png") {
      logo.type = "PNG";
    } else if (row.content_type == "image/jpeg") {
      logo.type = "JPG";
    } else {
      return std::nullopt;
    }
    // Only the header is decoded; a damaged one throws and gives no logo.
    filestore::Sniffed size = filestore::Sniff(bytes, row.content_type);
    logo.w = size.width;
    logo.h = size.height;
    // A size of zero or less cannot be laid out, so it counts as no logo.
    if (logo.w <= 0 || logo.h <= 0) return std::nullopt;
    // Moved only now, because Sniff above still needed the bytes.
    logo.data = std::move(bytes);
    return logo;
  } catch (const Error&) {
    return std::nullopt;  // a document without a usable logo prints none
  }
}

}  // namespace vorlo::docs
