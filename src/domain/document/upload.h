// What every upload of a photo or a scan goes through before its bytes are stored: a declared
// type among those the caller accepts, a size within its limit, some bytes, and bytes that are
// what the type says; then the stored-file row of the blob. Header-only: the callers link the
// file store already.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/mediatype.h"
#include "base/time.h"
#include "domain/document/errors.h"
#include "filestore/sniff.h"
#include "filestore/store.h"
#include "store/files.h"

namespace vorlo::document {

// The sniffed upload. Throws kErrUnsupportedMediaType for a declared type that does not parse,
// is not accepted or does not match the bytes, kErrFileTooLarge above `max_bytes`, and
// kErrInvalidFile for no bytes or bytes that do not read as their type.
inline filestore::Sniffed CheckUpload(std::string_view data, std::string_view declared,
                                      std::initializer_list<std::string_view> accepted,
                                      int64_t max_bytes) {
  const std::string media = ParseMediaType(declared).value_or("");
  if (std::find(accepted.begin(), accepted.end(), media) == accepted.end()) {
    throw Error(kErrUnsupportedMediaType);
  }
  if (static_cast<int64_t>(data.size()) > max_bytes) throw Error(kErrFileTooLarge);
  if (data.empty()) throw Error(kErrInvalidFile);
  try {
    return filestore::Sniff(data, media);
  } catch (const Error& e) {
    if (errors::Is(e, filestore::kErrUnsupportedType)) throw Error(kErrUnsupportedMediaType);
    throw Error(kErrInvalidFile);
  }
}

// The stored-file row ("document") of an uploaded blob.
inline store::StoredFile UploadedFile(std::string id, std::string marina_id,
                                      const filestore::Blob& blob, const filestore::Sniffed& s,
                                      std::string user_id, Time now) {
  store::StoredFile f;
  f.id = std::move(id);
  f.marina_id = std::move(marina_id);
  f.purpose = "document";
  f.content_type = s.content_type;
  f.size_bytes = blob.size;
  f.sha256 = blob.sha256;
  f.storage_key = blob.storage_key;
  f.width_px = s.width;
  f.height_px = s.height;
  f.created_by_user_id = std::move(user_id);
  f.created_at = f.updated_at = now;
  return f;
}

}  // namespace vorlo::document
