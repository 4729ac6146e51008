// Background images of maps: the upload into the encrypted file store and the reading back.
#include <sstream>

#include "base/json.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/harbor/errors.h"
#include "domain/harbor/maps.h"
#include "filestore/sniff.h"
#include "filestore/store.h"
#include "store/db/errors.h"
#include "store/files.h"

namespace vorlo::harbor {

// Checks the right and the map first, then the bytes, then writes the blob, and last the database
// row. The blob lies outside the transaction, so a failed transaction has to remove it by hand.
UploadedBackground MapService::UploadBackground(const Context& ctx, const auth::Principal& p,
                                                std::string_view marina_id,
                                                std::string_view map_id,
                                                std::string_view declared_type,
                                                std::istream* body) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  // Read before the body, so a failure here ends the request before any of the upload is consumed.
  store::Map m = d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return store::GetMap(c, tx, scope, map_id);
  });
  if (body == nullptr) throw Error(kErrInvalidFile);
  std::string bytes;
  try {
    char buf[64 * 1024];
    while (static_cast<int64_t>(bytes.size()) <= kMaxBackgroundBytes) {
      // Asks for at most one byte beyond the limit. That byte is enough to tell a file of exactly
      // the limit, which passes, from a larger one, without holding the rest in memory.
      size_t want = std::min<size_t>(sizeof buf, kMaxBackgroundBytes + 1 - bytes.size());
      body->read(buf, static_cast<std::streamsize>(want));
      // The last block is usually short, so the count comes from gcount; a read that yields
      // nothing ends the loop.
      std::streamsize got = body->gcount();
      if (got <= 0) break;
      bytes.append(buf, static_cast<size_t>(got));
    }
  } catch (const Error& e) {
    throw errors::Wrap("harbor: read upload", e);
  }
  // The normal end of the body sets the eof and fail bits, so only bad() marks a real read
  // failure.
  if (body->bad()) throw Error(kErrInvalidFile);
  if (static_cast<int64_t>(bytes.size()) > kMaxBackgroundBytes) throw Error(kErrFileTooLarge);
  if (bytes.empty()) throw Error(kErrInvalidFile);

  filestore::Sniffed sniffed;
  try {
    sniffed = filestore::Sniff(bytes, declared_type);
  } catch (const Error& e) {
    if (errors::Is(e, filestore::kErrUnsupportedType)) throw Error(kErrUnsupportedMediaType);
    throw Error(kErrInvalidFile);
  }
  // Only these three types pass, whatever else the sniffer recognises. The type stored later is
  // the sniffed one, not the declared one.
  if (sniffed.content_type != "image/png" && sniffed.content_type != "image/jpeg" &&
      sniffed.content_type != "image/svg+xml") {
    throw Error(kErrUnsupportedMediaType);
  }
  if (sniffed.width <= 0 || sniffed.height <= 0) throw Error(kErrInvalidFile);
  if (files_ == nullptr) throw Error(kErrInvalidFile);

  // Made before the write because the blob and the database row share this id.
  std::string file_id = store::NewID();
  std::istringstream content(bytes);
  filestore::Blob blob;
  try {
    blob = files_->Put(ctx, scope.ID(), file_id, content, kMaxBackgroundBytes);
  } catch (const Error& e) {
    if (errors::Is(e, filestore::kErrTooLarge)) throw Error(kErrFileTooLarge);
    throw;
  }
  try {
    // The file row and its audit entry commit together or not at all.
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::StoredFile f;
      f.id = file_id;
      f.marina_id = std::string(scope.ID());
      f.purpose = "map_background";
      f.map_id = m.id;
      f.content_type = sniffed.content_type;
      f.size_bytes = blob.size;
      f.sha256 = blob.sha256;
      f.storage_key = blob.storage_key;
      f.width_px = sniffed.width;
      f.height_px = sniffed.height;
      // Other kinds of principal leave the creator empty.
      f.created_by_user_id = p.kind == "user" ? p.user_id : "";
      f.created_at = store::UTC(d_.clock->Now());
      f.updated_at = f.created_at;
      store::InsertStoredFile(c, tx, f);
      json::Writer diff;
      diff.BeginObject()
          .Key("file_id").String(file_id)
          .Key("content_type").String(sniffed.content_type)
          .Key("size_bytes").Int(blob.size)
          .EndObject();
      Audit(c, tx, p, scope, "map.background_upload", m.id, diff.Take());
    });
  } catch (...) {
    try {
      files_->Remove(blob.storage_key);
    } catch (const Error&) {
      // The transaction's error is the one that matters.
    }
    // Rethrows the transaction's exception, since the inner handler has already ended.
    throw;
  }
  return UploadedBackground{file_id, sniffed.content_type, sniffed.width, sniffed.height,
                            blob.size};
}

BackgroundImage MapService::Background(const Context& ctx, const auth::Principal& p,
                                       std::string_view marina_id, std::string_view map_id,
                                       std::string_view file_id) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  store::StoredFile f = d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map m = store::GetMap(c, tx, scope, map_id);
    store::StoredFile file = store::GetStoredFile(c, tx, scope, file_id);
    // A file belongs here if it was uploaded for this map or is the map's current background.
    // Anything else is answered as not found, even though the row exists.
    if (file.purpose != "map_background" ||
        (file.map_id != m.id && m.background_file_id != file.id)) {
      throw Error(store::kErrNotFound);
    }
    return file;
  });
  if (files_ == nullptr) throw Error(store::kErrNotFound);
  // Uses the copied row, after the read transaction is over.
  return BackgroundImage{f.content_type, files_->Open(ctx, scope.ID(), f.id, f.storage_key)};
}

}  // namespace vorlo::harbor
