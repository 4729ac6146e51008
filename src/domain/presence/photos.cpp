// Presence photos: the upload checked by its bytes and stored sealed, and short-lived links
// bound to the caller through which alone the image is served.
#include <algorithm>
#include <sstream>

#include "base/base64.h"
#include "base/json.h"
#include "base/utf8.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/document/errors.h"
#include "domain/document/upload.h"
#include "domain/presence/errors.h"
#include "domain/presence/service.h"
#include "filestore/sniff.h"
#include "filestore/store.h"
#include "store/db/errors.h"
#include "store/files.h"

namespace vorlo::presence {
namespace {

// 8 MiB, or 8,388,608 bytes, applied both to the upload check and to the file store's Put.
constexpr int64_t kMaxPhotoBytes = 8 * 1024 * 1024;
constexpr auto kPhotoLinkLifetime = std::chrono::minutes(5);
// Links are signed with the key derived for this purpose, so changing the text would stop links
// already handed out from verifying.
constexpr std::string_view kPhotoKeyPurpose = "presences.photo_url";
constexpr std::string_view kNoFileStore = "presence: file store not wired";
constexpr std::string_view kNoKeyRing = "presence: key ring not wired";

// The media type without parameters, lower-cased.
std::string PhotoMediaType(std::string_view declared) {
  // Without a semicolon find returns npos and substr keeps the whole text. "Image/JPEG; q=1"
  // becomes "image/jpeg".
  std::string out(TrimSpace(declared.substr(0, declared.find(';'))));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Turns the store's not-found into the one callers see and passes other errors on. It never
// returns, so code after a catch block that calls it can rely on the row having been read.
[[noreturn]] void PhotoNotFound(const Error& e) {
  if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
  throw e;
}

}  // namespace

// Without a key ring the photo key stays empty; the service still works, but PhotoSignature then
// refuses to make or check links.
Service::Service(Deps deps) : d_(deps) {
  if (d_.keys != nullptr) photo_key_ = d_.keys->Derive(kPhotoKeyPurpose, 32);
}

// Returns the id of the presence's current photo when its digest matches, else none. A photo whose
// file row is missing counts as no match, so the upload goes ahead and replaces it. UploadPhoto
// asks twice: before storing anything and again under the row lock.
std::optional<std::string> Service::CurrentPhotoWithDigest(const Context& ctx,
                                                           store::Runner& runner,
                                                           const store::MarinaScope& scope,
                                                           std::string_view presence_id,
                                                           std::string_view sha256) const {
  store::Presence row;
  try {
    row = store::GetPresence(ctx, runner, scope, presence_id);
  } catch (const Error& e) {
    PhotoNotFound(e);
  }
  if (row.photo_file_id.empty()) return std::nullopt;
  try {
    store::StoredFile f = store::GetStoredFile(ctx, runner, scope, row.photo_file_id);
    if (f.sha256 == sha256) return f.id;
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  return std::nullopt;
}

// Checks the caller, the presence and the bytes, writes the blob, then records it in a
// transaction. The blob goes first because the file row needs its storage key and digest; the
// guard covers the blob until that transaction has succeeded.
std::string Service::UploadPhoto(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id, std::string_view presence_id,
                                 std::string_view declared_type, std::istream& body) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kPresenceWrite);
  try {
    store::GetPresence(ctx, *d_.db, scope, presence_id);
  } catch (const Error& e) {
    PhotoNotFound(e);
  }
  std::string type = PhotoMediaType(declared_type);
  if (type != "image/jpeg" && type != "image/png") throw Error(document::kErrUnsupportedMediaType);
  // One byte above the limit, so an oversized body is seen as such: a body of 8,388,609 bytes or
  // more fills the buffer and exceeds the limit given to CheckUpload, instead of being cut to a
  // size that would pass.
  std::string bytes(static_cast<size_t>(kMaxPhotoBytes) + 1, '\0');
  body.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Tests bad and not fail, because a body shorter than the buffer ends the read with both eof and
  // fail set, which is the normal case.
  if (body.bad()) throw Error(document::kErrInvalidFile);
  bytes.resize(static_cast<size_t>(body.gcount()));
  const filestore::Sniffed sniffed =
      document::CheckUpload(bytes, type, {"image/jpeg", "image/png"}, kMaxPhotoBytes);
  if (d_.files == nullptr) throw Error(std::string(kNoFileStore));
  std::string digest = crypto::SHA256Hex(bytes);
  // Sending the same image again returns the existing file id and writes no blob, row or audit
  // entry.
  if (std::optional<std::string> same =
          CurrentPhotoWithDigest(ctx, *d_.db, scope, presence_id, digest)) {
    return *same;
  }

  std::string file_id = store::NewID();
  std::istringstream in(bytes);
  filestore::Blob blob = d_.files->Put(ctx, scope.ID(), file_id, in, kMaxPhotoBytes);
  filestore::BlobGuard guard(*d_.files, blob.storage_key);
  std::optional<std::string> won;
  std::string previous_key;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Reset on entry so that a run of this body starts without values left by an earlier one.
    won.reset();
    previous_key.clear();
    // The row lock makes overlapping uploads take turns on PostgreSQL: the later one sees the
    // earlier photo and retires it.
    store::Presence row;
    try {
      row = store::LockPresence(c, tx, scope, presence_id);
    } catch (const Error& e) {
      PhotoNotFound(e);
    }
    // An overlapping upload of the same bytes may have committed since the first check. Its id is
    // then the answer, and this upload's blob is left to the uncommitted guard.
    if ((won = CurrentPhotoWithDigest(c, tx, scope, presence_id, blob.sha256))) return;
    Time now = Now();
    const store::StoredFile f =
        document::UploadedFile(file_id, scope.ID(), blob, sniffed, p.user_id, now);
    store::InsertStoredFile(c, tx, f);
    store::SetPresencePhoto(c, tx, scope, presence_id, file_id, now);
    // The row was read before SetPresencePhoto, so it still names the previous photo.
    if (!row.photo_file_id.empty()) {
      try {
        // The old blob's key is kept for after the transaction: removing the blob here would lose
        // the current photo if the transaction rolled back.
        previous_key = store::SoftDeleteStoredFile(c, tx, scope, row.photo_file_id, now);
      } catch (const Error& e) {
        if (!errors::Is(e, store::kErrNotFound)) throw;
      }
    }
    json::Writer w;
    w.BeginObject()
        .Key("content_type").String(f.content_type)
        .Key("size_bytes").Int(f.size_bytes)
        .EndObject();
    audit::Entry entry;
    entry.organization_id = scope.OrgID();
    entry.marina_id = scope.ID();
    entry.actor = p.Actor();
    entry.action = "presence.photo";
    entry.entity_type = "presence";
    entry.entity_id = std::string(presence_id);
    entry.diff = w.Take();
    d_.audit->Write(c, tx, entry);
  });
  if (won) return *won;
  // Reached only when the transaction has stored the row for this blob; from here the blob must
  // stay.
  guard.Commit();
  if (!previous_key.empty()) {
    try {
      d_.files->Remove(previous_key);
    } catch (const Error&) {
      // The retired row is gone from every read; a leftover blob is only disk space.
    }
  }
  return file_id;
}

// Signs marina, presence, actor and expiry joined by bars, for example "m1|p1|u1|1750000000", so a
// link changed in one of them, or used by another actor, no longer matches. The 32-byte code
// becomes 43 characters in the unpadded URL alphabet and needs no escaping in the query.
std::string Service::PhotoSignature(std::string_view marina_id, std::string_view presence_id,
                                    std::string_view actor, int64_t exp) const {
  if (photo_key_.empty()) throw Error(std::string(kNoKeyRing));
  std::string text =
      std::string(marina_id) + "|" + std::string(presence_id) + "|" + std::string(actor) + "|" +
      std::to_string(exp);
  std::string_view key(reinterpret_cast<const char*>(photo_key_.data()), photo_key_.size());
  std::array<uint8_t, 32> mac = crypto::HmacSHA256(key, text);
  return Base64Encode(std::span<const uint8_t>(mac.data(), mac.size()), kBase64RawURL);
}

// A missing presence and a presence without a photo give the same not-found error.
store::Presence Service::PresenceWithPhoto(const Context& ctx, store::Runner& runner,
                                           const store::MarinaScope& scope,
                                           std::string_view presence_id) const {
  store::Presence row;
  try {
    row = store::GetPresence(ctx, runner, scope, presence_id);
  } catch (const Error& e) {
    PhotoNotFound(e);
  }
  if (row.photo_file_id.empty()) throw Error(auth::kErrNotFound);
  return row;
}

presence::PhotoLink Service::PhotoLink(const Context& ctx, const auth::Principal& p,
                                       std::string_view marina_id,
                                       std::string_view presence_id) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kCustomersRead);
  // The row is not needed here; the call refuses a link to a photo that does not exist.
  PresenceWithPhoto(ctx, *d_.db, scope, presence_id);
  // The link carries whole seconds, so the expiry is rounded down before signing and expires_at
  // agrees with it: 10:20:00.7 gives 10:25:00.
  Time expires = std::chrono::floor<std::chrono::seconds>(Now() + kPhotoLinkLifetime);
  int64_t exp =
      std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  std::string sig = PhotoSignature(scope.ID(), presence_id, p.ID(), exp);
  presence::PhotoLink out;
  out.url = "/api/admin/v1/marinas/" + scope.ID() + "/presences/" + std::string(presence_id) +
            "/photo/file?exp=" + std::to_string(exp) + "&sig=" + sig;
  out.expires_at = expires;
  return out;
}

// The signature does not replace the permission: the caller is authorized afresh, and the
// signature is recomputed with the caller's own id.
Photo Service::OpenPhoto(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                         std::string_view presence_id, int64_t exp, std::string_view sig) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kCustomersRead);
  store::Presence row = PresenceWithPhoto(ctx, *d_.db, scope, presence_id);
  std::string want = PhotoSignature(scope.ID(), presence_id, p.ID(), exp);
  Time expires{std::chrono::seconds(exp)};
  // The expiry comes from the request and counts because the signature covers it. A link is
  // already refused at the exact second it expires, and a wrong signature and a late one give the
  // same error.
  if (sig.empty() || sig.size() != want.size() || !crypto::ConstantTimeEqual(sig, want) ||
      !(Now() < expires)) {
    throw Error(document::kErrLinkInvalid);
  }
  store::StoredFile f;
  try {
    f = store::GetStoredFile(ctx, *d_.db, scope, row.photo_file_id);
  } catch (const Error& e) {
    PhotoNotFound(e);
  }
  if (d_.files == nullptr) throw Error(std::string(kNoFileStore));
  Photo out;
  // Opened under the same marina and file id that UploadPhoto passed to Put.
  out.content = d_.files->Open(ctx, scope.ID(), f.id, f.storage_key);
  out.content_type = f.content_type;
  out.file_name = f.content_type == "image/png" ? "presence-photo.png" : "presence-photo.jpg";
  return out;
}

}  // namespace vorlo::presence
