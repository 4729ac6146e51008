// Stored files: the record of every blob the encrypted file store keeps (map backgrounds,
// generated and signed documents, scans, photos), with what the system needs without opening
// the blob. A record is never deleted while other rows refer to it: a file is retired by
// setting deleted_at, and the caller removes the blob once its transaction has committed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct StoredFile {
  std::string id;
  std::string marina_id;
  std::string purpose;  // "map_background" or "document"
  std::string map_id;   // a map background's map; empty is NULL
  std::string content_type;  // "image/png", "image/jpeg", "image/svg+xml", "application/pdf"
  int64_t size_bytes = 0;    // 1 to 15 MiB
  std::string sha256;        // of the plaintext
  std::string storage_key;   // the file store's key of the encrypted blob; unique
  int64_t width_px = 0;      // pictures only; 0 is NULL
  int64_t height_px = 0;     // pictures only; 0 is NULL
  std::string created_by_user_id;  // empty is NULL
  Time deleted_at{};               // zero (NULL) while live
  Time created_at{};
  Time updated_at{};
};

// Inserts the record as filled. An id or storage key already in use throws kErrConflict.
void InsertStoredFile(const Context& ctx, Runner& runner, const StoredFile& file);

// The live file `id` of the scope's marina. A malformed id, a file of another marina and a
// retired file all throw kErrNotFound.
StoredFile GetStoredFile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id);

// Retires the live file `id` and returns its storage key, for the caller to remove the blob
// after its transaction commits. Throws kErrNotFound as GetStoredFile does, also when another
// caller retired the file in between.
std::string SoftDeleteStoredFile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id, Time now);

// The live files of the scope's marina among `ids` (malformed ones dropped), in no particular
// order; retired files and files of other marinas are left out.
std::vector<StoredFile> StoredFilesByIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& ids);

}  // namespace vorlo::store
