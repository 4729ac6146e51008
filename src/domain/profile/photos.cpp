// Profile photos: upload (re-encoded, stored encrypted, marked by its audit entry), deletion,
// and the reads of the administration and of the public page.
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/mediatype.h"
#include "domain/auth/errors.h"
#include "domain/profile/image.h"
#include "domain/profile/service.h"
#include "filestore/store.h"
#include "store/db/errors.h"
#include "store/files.h"
#include "store/public_profile.h"

namespace vorlo::profile {
namespace {

using OJ = nlohmann::ordered_json;

// 8 MiB for the upload as received.
constexpr int64_t kMaxBody = 8388608;
// 15 MiB for the re-encoded image, which can be larger than the upload it came from.
constexpr int64_t kStoreLimit = 15728640;

bool photoNotFound(const Error& e) {
  return errors::Is(e, store::kErrNotFound) || errors::Is(e, auth::kErrNotFound);
}

}  // namespace

// The stored type alone does not make a file a profile photo, because UploadPhoto files it under
// the general purpose "document". The second test looks for the upload mark, and a missing file
// answers false while other errors pass through.
bool Service::isProfilePhoto(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::string_view file_id) const {
  store::StoredFile f;
  try {
    f = store::GetStoredFile(ctx, r, scope, file_id);
  } catch (const Error& e) {
    if (photoNotFound(e)) return false;
    throw;
  }
  if (f.content_type != "image/jpeg" && f.content_type != "image/png") return false;
  return store::ProfilePhotoUploaded(ctx, r, scope, file_id);
}

// Does not check that the file is a profile photo. Callers do that first: GetPhoto through
// isProfilePhoto, PublicPhoto through the lists of the published profile.
Image Service::readPhoto(const Context& ctx, const store::MarinaScope& scope,
                         std::string_view file_id) const {
  store::StoredFile f;
  try {
    f = store::GetStoredFile(ctx, *d_.db, scope, file_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  if (d_.files == nullptr) throw Error(kErrFileStoreNotWired);
  Image img;
  img.content_type = f.content_type;
  img.body = d_.files->Open(ctx, scope.ID(), f.id, f.storage_key);
  // The tag is the hash of the stored content in quotes, so it changes only with the bytes.
  img.etag = "\"" + f.sha256 + "\"";
  return img;
}

// Permission, declared type and size are checked before the costly decoding. The blob is stored
// before the transaction, and the row and its audit entry are then written together, so neither
// exists without the other.
PhotoFile Service::UploadPhoto(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view content_type, std::istream& body) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMarinaConfigure);
  std::optional<std::string> media = ParseMediaType(content_type);
  if (!media || (*media != "image/jpeg" && *media != "image/png")) {
    throw Error(kErrUnsupportedMediaType);
  }
  std::string data;
  try {
    // Asking for one byte over the limit tells a full body from an oversized one: 8388608 bytes
    // pass, while 8388609 are refused without reading the rest.
    data.resize(kMaxBody + 1);
    body.read(data.data(), kMaxBody + 1);
    if (body.bad()) throw Error(kErrPhotoInvalid);
    // A short body ends the read with end-of-file, which is not bad(); gcount() gives the real
    // length.
    data.resize(static_cast<size_t>(body.gcount()));
  } catch (const Error&) {
    throw Error(kErrPhotoInvalid);
  } catch (const std::ios_base::failure&) {
    throw Error(kErrPhotoInvalid);
  }
  if (static_cast<int64_t>(data.size()) > kMaxBody) throw Error(kErrPhotoTooLarge);
  Encoded enc = reencode(data, *media);
  data.clear();
  if (d_.files == nullptr) throw Error(kErrFileStoreNotWired);
  std::string id = store::NewID();
  std::istringstream in(enc.bytes);
  filestore::Blob blob = d_.files->Put(ctx, scope.ID(), id, in, kStoreLimit);
  // Holds the new blob until Commit below. An exception from the transaction skips Commit, so the
  // guard is destroyed uncommitted.
  filestore::BlobGuard guard(*d_.files, blob.storage_key);
  Time at = now();
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::StoredFile f;
    f.id = id;
    f.marina_id = scope.ID();
    f.purpose = "document";
    f.content_type = *media;
    f.size_bytes = blob.size;
    f.sha256 = blob.sha256;
    f.storage_key = blob.storage_key;
    f.width_px = enc.width;
    f.height_px = enc.height;
    f.created_by_user_id = p.user_id;
    f.created_at = f.updated_at = at;
    store::InsertStoredFile(cx, tx, f);
    OJ diff = {{"file_id", id},
               {"content_type", *media},
               {"width", enc.width},
               {"height", enc.height},
               {"size_bytes", blob.size}};
    // This entry is more than a log line: it is what later marks the file as a profile photo.
    write(cx, tx, &p, "marina_profile.photo_upload", diff, scope, "profile_photo", id, "photo");
  });
  guard.Commit();
  return PhotoFile{id, *media, enc.width, enc.height, blob.size};
}

// Takes the photo out of both lists, retires its row and writes the audit entry in one
// transaction. The blob goes only afterwards, so a rolled-back deletion still has its bytes.
View Service::DeletePhoto(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view file_id, int64_t expected) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMarinaConfigure);
  std::string key;
  View v = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    Loaded l = load(cx, tx, scope, true);
    // Checked before the version, so an unknown photo is reported as not found even when the
    // caller's version is stale.
    if (!isProfilePhoto(cx, tx, scope, file_id)) throw Error(auth::kErrNotFound);
    if (l.profile.version != expected) throw Error(kErrVersionMismatch);
    std::vector<Photo> photos = photosOf(l.profile.photos);
    std::vector<Photo> access = photosOf(l.profile.access_images);
    // Comparing the combined count before and after the erasing shows whether either list named
    // the file. An uploaded photo that was never listed leaves the profile unsaved.
    size_t before = photos.size() + access.size();
    std::erase_if(photos, [&](const Photo& ph) { return ph.file_id == file_id; });
    std::erase_if(access, [&](const Photo& ph) { return ph.file_id == file_id; });
    store::MarinaProfile next = l.profile;
    if (next.version > 0 && photos.size() + access.size() != before) {
      OJ a = OJ::array(), b = OJ::array();
      for (const Photo& ph : photos) a.push_back(photoJSON(ph));
      for (const Photo& ph : access) b.push_back(photoJSON(ph));
      next.photos = store::JSON(json::Encode(a));
      next.access_images = store::JSON(json::Encode(b));
      save(cx, tx, scope, expected, next);
    }
    try {
      // The key is carried out of the transaction for the removal below; it stays empty if there
      // is no blob to remove.
      key = store::SoftDeleteStoredFile(cx, tx, scope, file_id, now());
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    OJ diff = {{"file_id", std::string(file_id)}, {"version", next.version}};
    write(cx, tx, &p, "marina_profile.photo_delete", diff, scope, "profile_photo", file_id,
          "photo");
    return view(cx, tx, scope, next, l.marina);
  });
  if (d_.files != nullptr && !key.empty()) {
    try {
      d_.files->Remove(key);
    } catch (const std::exception&) {
      // An unreachable blob is harmless; the row is retired.
    }
  }
  forget(scope.ID());
  return v;
}

// Unlike PublicPhoto, this also serves photos that no list names yet, so an administrator can see
// an upload before placing it in the profile.
Image Service::GetPhoto(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view file_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMarinaRead);
  if (!isProfilePhoto(ctx, *d_.db, scope, file_id)) throw Error(auth::kErrNotFound);
  return readPhoto(ctx, scope, file_id);
}

}  // namespace vorlo::profile
