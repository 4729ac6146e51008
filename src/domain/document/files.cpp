// The scanned file of a document and its short-lived download links.
#include <iterator>
#include <sstream>

#include "base/base64.h"
#include "base/json.h"
#include "base/url.h"
#include "base/utf8.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/document/service.h"
#include "filestore/sniff.h"
#include "store/db/errors.h"
#include "store/files.h"
#include "store/portal.h"

namespace vorlo::document {
namespace {

using auth::Permission;

// Compared with the output of BareMediaType, so entries must be lower case and carry no
// parameters. A further type also needs its own fallback name in StageFile, or an unnamed upload
// of it is called "document.jpg".
constexpr std::string_view kAcceptedTypes[] = {"application/pdf", "image/png", "image/jpeg"};
// Links are signed and checked with the key derived for this text; changing it makes links already
// handed out fail.
constexpr std::string_view kLinkKeyPurpose = "document file links";
// Counted in code points, not bytes.
constexpr size_t kMaxFileNameRunes = 120;

// The media type without parameters, lower-cased; empty when it is not "type/subtype".
std::string BareMediaType(std::string_view declared) {
  // Without a ';' find gives npos and substr keeps the whole text. Trimming comes after the cut,
  // so "Image/PNG ; q=1" ends up as "image/png".
  std::string_view t = TrimSpace(declared.substr(0, declared.find(';')));
  size_t slash = t.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == t.size()) return "";
  std::string out;
  for (char c : t) {
    // The slash is in the set because the loop also walks over the separator between type and
    // subtype.
    bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("!#$&^_.+-/").find(c) != std::string_view::npos;
    if (!token) return "";
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

int64_t UnixSeconds(Time t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

// Reduces a client's file name to its last path component, without control characters or the
// characters in the forbidden list. "C:\scans\id card?.pdf" becomes "C:/scans/id card?.pdf", then
// "id card?.pdf", then "id card.pdf". The result can be empty, for example for "/" or ".";
// StageFile then picks a name.
std::string SanitizeFileName(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  // v points into s, so s must stay unchanged from here on. Trailing slashes go before the last
  // component is taken, so "a/b/" gives "b" and not an empty name.
  std::string_view v = TrimSpace(s);
  while (!v.empty() && v.back() == '/') v.remove_suffix(1);
  if (size_t slash = v.rfind('/'); slash != std::string_view::npos) v.remove_prefix(slash + 1);
  if (v == ".") return "";
  std::string kept;
  std::u32string_view forbidden = U"/\\:*?\"<>|";
  for (size_t i = 0; i < v.size();) {
    // DecodeRune moves i past the code point, which is why the loop has no increment; start marks
    // where its original bytes begin for the copy below.
    size_t start = i;
    char32_t r = DecodeRune(v, i);
    if (r <= 0x1F || (r >= 0x7F && r <= 0x9F)) continue;
    if (forbidden.find(r) != std::u32string_view::npos) continue;
    kept.append(v.substr(start, i - start));
  }
  // Trimmed again because a dropped character can expose a space: "? a.pdf" leaves " a.pdf".
  std::string_view t = TrimSpace(kept);
  // The cut advances by whole code points, so it can't split a UTF-8 sequence; 120 two-byte
  // letters keep all their 240 bytes.
  size_t end = 0;
  for (size_t n = 0; end < t.size() && n < kMaxFileNameRunes; ++n) DecodeRune(t, end);
  return std::string(t.substr(0, end));
}

// Binds a link to one marina, document, subject and expiry. Nothing is stored per link: OpenSigned
// calls this again with the values of the request, and a change to one of them gives a different
// signature.
std::string Service::Signature(std::string_view marina_id, std::string_view document_id,
                               std::string_view subject, int64_t expires_unix) const {
  std::vector<uint8_t> key = d_.keys->Derive(kLinkKeyPurpose, 32);
  std::string message = std::string(marina_id) + "|" + std::string(document_id) + "|" +
                        std::string(subject) + "|" + std::to_string(expires_unix);
  auto mac = crypto::HmacSHA256(key, std::span<const uint8_t>(
                                         reinterpret_cast<const uint8_t*>(message.data()),
                                         message.size()));
  // The unpadded URL alphabet turns the 32 MAC bytes into 43 characters that need no escaping in a
  // query.
  return Base64Encode(std::span<const uint8_t>(mac.data(), mac.size()), kBase64RawURL);
}

store::Document Service::LoadWithFile(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      std::string_view id) const {
  store::Document row;
  try {
    row = store::GetDocument(ctx, r, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  if (row.file_id.empty()) throw Error(auth::kErrNotFound);
  return row;
}

Document Service::UploadFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id, std::string_view declared_type,
                             std::string_view file_name, std::istream& content) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersWrite);
  try {
    // The row is discarded; the call only makes an unknown id fail before the body is read and
    // stored. UploadFileTx reads it again inside the transaction.
    store::GetDocument(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  StagedFile staged = StageFile(ctx, scope, declared_type, file_name, content);
  Document out = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    return UploadFileTx(c, tx, scope, p, id, staged);
  });
  // Reached only once the transaction has returned; if it throws, staged is destroyed without Keep
  // having been called.
  staged.Keep();
  return out;
}

// Checks the content and stores the blob, but writes no database row. The caller passes the result
// to UploadFileTx and calls Keep after the commit, as UploadFile does.
StagedFile Service::StageFile(const Context& ctx, const store::MarinaScope& scope,
                              std::string_view declared_type, std::string_view file_name,
                              std::istream& content) const {
  // A malformed type comes back empty, matches no accepted entry and is refused as unsupported.
  std::string type = BareMediaType(declared_type);
  if (std::find(std::begin(kAcceptedTypes), std::end(kAcceptedTypes), type) ==
      std::end(kAcceptedTypes)) {
    throw Error(kErrUnsupportedMediaType);
  }
  std::string bytes;
  // One byte more than the limit is requested, so an oversized body shows up without being read to
  // its end, while one of exactly kMaxFileBytes still passes.
  bytes.resize(static_cast<size_t>(kMaxFileBytes) + 1);
  content.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A body shorter than the buffer sets eof and fail, which is the normal case here; only bad
  // means a real read error. gcount then gives the true length.
  if (content.bad()) throw Error(kErrInvalidFile);
  bytes.resize(static_cast<size_t>(content.gcount()));
  if (static_cast<int64_t>(bytes.size()) > kMaxFileBytes) throw Error(kErrFileTooLarge);
  if (bytes.empty()) throw Error(kErrInvalidFile);
  StagedFile out;
  try {
    out.sniffed_ = filestore::Sniff(bytes, type);
  } catch (const Error& e) {
    if (errors::Is(e, filestore::kErrUnsupportedType)) throw Error(kErrUnsupportedMediaType);
    throw Error(kErrInvalidFile);
  }
  // Chosen before the blob is written because Put takes it; UploadFileTx uses the same id for the
  // stored file row.
  out.file_id_ = store::NewID();
  std::istringstream in(bytes);
  out.blob_ = d_.files->Put(ctx, scope.ID(), out.file_id_, in, kMaxFileBytes);
  // Set up directly after Put, so the guard is already in place if a later step throws.
  out.guard_ = std::make_unique<filestore::BlobGuard>(*d_.files, out.blob_.storage_key);
  out.name_ = SanitizeFileName(file_name);
  if (out.name_.empty()) {
    out.name_ = out.sniffed_.content_type == "image/png"         ? "document.png"
                : out.sniffed_.content_type == "application/pdf" ? "document.pdf"
                                                                 : "document.jpg";
  }
  return out;
}

// Runs on the caller's transaction, so the new file row, the changed document, the dropped old
// file and the record stand or fall together.
Document Service::UploadFileTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const Principal& p,
                               std::string_view id, const StagedFile& file) const {
  store::Document row;
  try {
    // Read afresh because the document may have changed while the upload was staged; the version
    // of this read is the one UpdateDocument is given.
    row = store::GetDocument(ctx, tx, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  CheckOwner(ctx, tx, scope, row);
  Time now = Now();
  store::StoredFile f;
  f.id = file.file_id_;
  f.marina_id = scope.ID();
  f.purpose = "document";
  f.content_type = file.sniffed_.content_type;
  f.size_bytes = file.blob_.size;
  f.sha256 = file.blob_.sha256;
  f.storage_key = file.blob_.storage_key;
  f.width_px = file.sniffed_.width;
  f.height_px = file.sniffed_.height;
  f.created_by_user_id = p.user_id;
  f.created_at = f.updated_at = now;
  store::InsertStoredFile(ctx, tx, f);
  // Saved before the overwrite, since DropFile needs the old id; it is empty when the document had
  // no file yet.
  std::string previous = row.file_id;
  row.file_id = file.file_id_;
  row.file_name = file.name_;
  row.updated_at = now;
  try {
    store::UpdateDocument(ctx, tx, scope, row.version, row);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // Comes after the update, when the document no longer refers to the old file.
  DropFile(ctx, tx, scope, previous, now);
  json::Writer w;
  w.BeginObject()
      .Key("content_type").String(f.content_type)
      .Key("size_bytes").Int(f.size_bytes)
      .EndObject();
  Record(ctx, tx, scope, p, "document.file", row, w.Take(), "file");
  return Views(ctx, tx, scope, {row}).front();
}

// Detaches the file and keeps the document itself. As in an upload, the old id is saved first and
// dropped only after the row is updated.
void Service::DeleteFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, Permission::kCustomersWrite);
    store::Document row = LoadWithFile(c, tx, scope, id);
    std::string previous = row.file_id;
    Time now = Now();
    row.file_id.clear();
    row.file_name.clear();
    row.updated_at = now;
    try {
      store::UpdateDocument(c, tx, scope, row.version, row);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    DropFile(c, tx, scope, previous, now);
    Record(c, tx, scope, p, "document.file_delete", row, "", "file");
  });
}

// The signature covers the caller's own id, so OpenFile accepts the link only from the same
// principal, who must also still hold the read permission.
FileURL Service::MakeFileURL(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  store::Document row = LoadWithFile(ctx, *d_.db, scope, id);
  int64_t exp = UnixSeconds(d_.clock->Now()) + kLinkSeconds;
  FileURL out;
  // Built from the signed whole seconds, so the reported expiry is exactly the one OpenSigned
  // enforces.
  out.expires_at = Time(std::chrono::seconds(exp));
  out.url = "/api/admin/v1/marinas/" + scope.ID() + "/documents/" + row.id +
            "/file?exp=" + std::to_string(exp) +
            "&sig=" + Signature(scope.ID(), row.id, p.ID(), exp);
  return out;
}

File Service::OpenFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id, int64_t expires_unix,
                       std::string_view signature) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  store::Document row = LoadWithFile(ctx, *d_.db, scope, id);
  return OpenSigned(ctx, scope, row, p.ID(), expires_unix, signature);
}

// Shared end of the staff and customer paths; row must have a file. With an expiry of 1000 the
// link works at second 999 and fails at 1000.
File Service::OpenSigned(const Context& ctx, const store::MarinaScope& scope,
                         const store::Document& row, std::string_view subject,
                         int64_t expires_unix, std::string_view signature) const {
  std::string want = Signature(scope.ID(), row.id, subject, expires_unix);
  bool signed_ok = !signature.empty() && signature.size() == want.size() &&
                   crypto::ConstantTimeEqual(signature, want);
  // Dead at the expiry second itself.
  if (!signed_ok || UnixSeconds(d_.clock->Now()) >= expires_unix) throw Error(kErrLinkInvalid);
  store::StoredFile f;
  try {
    // The signature names the document and not the file, so a link made before a replacement opens
    // the file attached now.
    f = store::GetStoredFile(ctx, *d_.db, scope, row.file_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  return {d_.files->Open(ctx, scope.ID(), f.id, f.storage_key), f.content_type, row.file_name};
}

// The customer counterpart of LoadWithFile: the lookup also takes the customer id, and a document
// without a file again counts as not found.
store::Document Service::CustomerDocumentWithFile(const Context& ctx, store::Runner& r,
                                                  const store::MarinaScope& scope,
                                                  std::string_view customer_id,
                                                  std::string_view id) const {
  store::Document row;
  try {
    row = store::DocumentOfCustomer(ctx, r, scope, customer_id, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  if (row.file_id.empty()) throw Error(auth::kErrNotFound);
  return row;
}

FileURL Service::CustomerFileURL(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, std::string_view slug,
                                 std::string_view customer_id, std::string_view id) const {
  store::Document row = CustomerDocumentWithFile(ctx, r, scope, customer_id, id);
  int64_t exp = UnixSeconds(d_.clock->Now()) + kLinkSeconds;
  // Must match the subject built in OpenCustomerFile character for character, or no customer link
  // verifies.
  std::string subject = "customer:" + std::string(customer_id);
  FileURL out;
  out.expires_at = Time(std::chrono::seconds(exp));
  // The customer id travels as c because the subject can't be rebuilt without it when the link is
  // opened.
  out.url = "/api/public/v1/" + PathEscape(slug) + "/account/documents/" + row.id +
            "/file?c=" + QueryEscape(customer_id) + "&exp=" + std::to_string(exp) +
            "&sig=" + QueryEscape(Signature(scope.ID(), row.id, subject, exp));
  return out;
}

File Service::OpenCustomerFile(const Context& ctx, const store::MarinaScope& scope,
                               std::string_view customer_id, std::string_view id,
                               int64_t expires_unix, std::string_view signature) const {
  store::Document row = CustomerDocumentWithFile(ctx, *d_.db, scope, customer_id, id);
  return OpenSigned(ctx, scope, row, "customer:" + std::string(customer_id), expires_unix,
                    signature);
}

}  // namespace vorlo::document
