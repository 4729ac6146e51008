// Reading photos: the upload, kept encrypted in the file store, and the short-lived links
// signed for the principal that asked for them.
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "crypto/linksign.h"
#include "crypto/secret.h"
#include "domain/audit/actor.h"
#include "domain/auth/errors.h"
#include "domain/document/errors.h"
#include "domain/utility/service.h"
#include "domain/document/upload.h"
#include "filestore/sniff.h"
#include "filestore/store.h"
#include "store/db/errors.h"
#include "store/files.h"

namespace vorlo::utility {
namespace {

// The purpose under which the key ring derives the key of reading photo links.
constexpr std::string_view kPhotoLinkPurpose = "vorlo utility reading photo link v1";
// GetPhotoLink adds this to the clock and cuts the sum to a whole second, so a link asked for at
// 12:00:00.7 expires at 12:05:00 and lives 299.3 seconds.
constexpr auto kPhotoLinkLifetime = std::chrono::seconds(300);

// The reading's current photo when its recorded digest is `sha`; empty otherwise.
std::string CurrentPhotoWithDigest(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope,
                                   const store::MeterReading& reading, std::string_view sha) {
  if (reading.photo_file_id.empty()) return "";
  try {
    const store::StoredFile f = store::GetStoredFile(ctx, r, scope, reading.photo_file_id);
    return f.sha256 == sha ? f.id : "";
  } catch (const Error& e) {
    // A reading can name a file whose record is not found. That counts as no match, so the upload
    // goes on and replaces the reference instead of failing.
    if (errors::Is(e, store::kErrNotFound)) return "";
    throw;
  }
}

}  // namespace

// Writes the blob first and then, in one transaction, the file row and the reading's reference to
// it. Returns the new file id, or the id of the current photo when the same bytes are already
// there, so a repeated upload changes nothing.
std::string Service::UploadPhoto(const Context& ctx, const Principal& p, std::string_view marina,
                                 std::string_view reading_id, const PhotoUpload& up) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kPresenceWrite});
  store::MeterReading reading;
  try {
    reading = store::GetMeterReading(ctx, *d_.db, scope, reading_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  const filestore::Sniffed sniffed =
      document::CheckUpload(up.data, up.content_type, {"image/jpeg", "image/png"}, kMaxPhotoBytes);
  if (d_.files == nullptr) throw Error(kErrFileStoreNotWired);
  const std::string sha = crypto::SHA256Hex(up.data);
  // This early check runs without the lock and spares the blob write. It is made again under the
  // lock, because the photo can change in between.
  if (std::string same = CurrentPhotoWithDigest(ctx, *d_.db, scope, reading, sha);
      !same.empty()) {
    return same;
  }
  // The id is made before the blob is written because the blob and its row are both filed under
  // it.
  const std::string file_id = store::NewID();
  std::istringstream in(up.data);
  const filestore::Blob blob = d_.files->Put(ctx, scope.ID(), file_id, in, kMaxPhotoBytes);
  filestore::BlobGuard guard(*d_.files, blob.storage_key);
  std::string existing;
  std::string replaced_key;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Both results live outside the callback. Clearing them at its start keeps a repeated run from
    // inheriting the outcome of an earlier one.
    existing.clear();
    replaced_key.clear();
    store::MeterReading r;
    try {
      // The first read only tells which meter to lock. The second sees the reading as it stands
      // under the lock, and the version used in the update comes from there.
      r = store::GetMeterReading(c, tx, scope, reading.id);
      store::LockUtilityMeter(c, tx, scope, r.meter_id);
      r = store::GetMeterReading(c, tx, scope, reading.id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    existing = CurrentPhotoWithDigest(c, tx, scope, r, sha);
    if (!existing.empty()) return;
    const Time now = Now();
    const store::StoredFile f =
        document::UploadedFile(file_id, scope.ID(), blob, sniffed, p.user_id, now);
    store::InsertStoredFile(c, tx, f);
    const std::string previous = r.photo_file_id;
    r.photo_file_id = file_id;
    try {
      store::UpdateMeterReading(c, tx, scope, r, r.version, now);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (!previous.empty()) {
      try {
        // The soft delete yields the old storage key. The blob itself is removed only after the
        // transaction, since a rollback could not bring it back. If the old record is not found,
        // the key stays empty and nothing is removed.
        replaced_key = store::SoftDeleteStoredFile(c, tx, scope, previous, now);
      } catch (const Error& e) {
        if (!errors::Is(e, store::kErrNotFound)) throw;
      }
    }
    Audit(c, tx, scope, p.Actor(), "meter_reading.photo", "meter_reading", r.id,
          nlohmann::ordered_json{{"content_type", f.content_type}, {"size_bytes", f.size_bytes}}
              .dump());
    Changed(c, tx, scope, "reading", r.id, r.meter_id, r.status);
  });
  // An equal photo was stored while this one was being written. The new blob has no row, so the
  // guard must not be committed here.
  if (!existing.empty()) return existing;
  guard.Commit();
  if (!replaced_key.empty()) {
    try {
      d_.files->Remove(replaced_key);
    } catch (const std::exception&) {
      // The record is retired; a blob left behind is only unused space.
    }
  }
  return file_id;
}

// Shared by GetPhotoLink and OpenPhoto, so both ask for the same permissions and both answer not
// found for a reading without a photo.
std::pair<store::MarinaScope, store::MeterReading> Service::PhotoReading(
    const Context& ctx, const Principal& p, std::string_view marina,
    std::string_view reading_id) const {
  const store::MarinaScope scope = AuthorizeAny(
      ctx, p, marina,
      {auth::Permission::kMarinaConfigure, auth::Permission::kPresenceWrite,
       auth::Permission::kChargesManage});
  store::MeterReading r;
  try {
    r = store::GetMeterReading(ctx, *d_.db, scope, reading_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  if (r.photo_file_id.empty()) throw Error(auth::kErrNotFound);
  return {scope, std::move(r)};
}

// The signature covers marina, reading, principal and expiry. OpenPhoto must pass the same values
// in the same order, or no link would verify.
std::string Service::PhotoSignature(std::string_view marina_id, std::string_view reading_id,
                                    std::string_view principal, int64_t exp) const {
  if (d_.keys == nullptr) throw Error(kErrKeyRingNotWired);
  const std::string expiry = std::to_string(exp);
  return crypto::SignLink(*d_.keys, kPhotoLinkPurpose, {marina_id, reading_id, principal, expiry});
}

utility::PhotoLink Service::GetPhotoLink(const Context& ctx, const Principal& p,
                                         std::string_view marina,
                                         std::string_view reading_id) const {
  auto [scope, r] = PhotoReading(ctx, p, marina, reading_id);
  const Time expires =
      std::chrono::floor<std::chrono::seconds>(d_.clock->Now() + kPhotoLinkLifetime);
  const int64_t exp =
      std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  // Signs the ids of the loaded scope and reading, the same ones that go into the path, not the
  // strings the caller passed.
  const std::string sig = PhotoSignature(scope.ID(), r.id, p.ID(), exp);
  return utility::PhotoLink{
      fmt::format("/api/admin/v1/marinas/{}/meter-readings/{}/photo/file?exp={}&sig={}",
                  scope.ID(), r.id, exp, sig),
      expires};
}

// Authorizes again before looking at the signature, so a principal that has lost its permissions
// cannot use a link it still holds. The current principal's id is part of the check, so a link
// fails for anyone else.
Photo Service::OpenPhoto(const Context& ctx, const Principal& p, std::string_view marina,
                         std::string_view reading_id, int64_t exp, std::string_view sig) const {
  auto [scope, r] = PhotoReading(ctx, p, marina, reading_id);
  if (d_.keys == nullptr) throw Error(kErrKeyRingNotWired);
  const std::string expiry = std::to_string(exp);
  if (!crypto::LinkSignatureValid(*d_.keys, kPhotoLinkPurpose,
                                  {scope.ID(), r.id, p.ID(), expiry}, sig)) {
    throw Error(document::kErrLinkInvalid);
  }
  // The end is exclusive: with exp 1000, a clock at 999.9 passes and one at 1000.0 is refused.
  if (!(d_.clock->Now() < Time{std::chrono::seconds(exp)})) throw Error(document::kErrLinkInvalid);
  store::StoredFile f;
  try {
    // The link names the reading, not a file, so it opens whatever photo is current when it is
    // used.
    f = store::GetStoredFile(ctx, *d_.db, scope, r.photo_file_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  if (d_.files == nullptr) throw Error(kErrFileStoreNotWired);
  Photo out;
  out.content = d_.files->Open(ctx, scope.ID(), f.id, f.storage_key);
  out.content_type = f.content_type;
  out.file_name = f.content_type == "image/png" ? "meter-reading.png" : "meter-reading.jpg";
  return out;
}

}  // namespace vorlo::utility
