// The encrypted file store: uploaded and generated files, each sealed with the key ring in a
// file of its own under the root directory. Keys are "scope/name.bin" where scope and name
// are 1 to 64 ASCII letters, digits or hyphens, so no key can leave its scope directory. Each
// file is sealed under the context "file:" + scope + ":" + name: a file copied to another key
// does not open. The database keeps the key, size and digest (stored_files); keeping rows
// and files in step is the callers' task.
//
// The store holds no mutable state: every operation may run on any thread at once. A file
// comes into being only by renaming a complete temporary file in its directory, so readers see
// the old or the new content, never a part.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "crypto/keyring.h"

namespace vorlo::filestore {

inline constexpr Sentinel kErrInvalidKey{"filestore: invalid key"};
inline constexpr Sentinel kErrTooLarge{"filestore: file too large"};
inline constexpr Sentinel kErrCorrupt{"filestore: blob corrupt or missing"};

struct Blob {
  std::string storage_key;  // scope + "/" + name + ".bin"
  int64_t size = 0;         // plain bytes
  std::string sha256;       // of the plain bytes, 64 lower-case hex digits
};

class Store {
 public:
  // A store over `dir`, which it does not create (see New).
  Store(std::string dir, crypto::KeyRing keys) : dir_(std::move(dir)), keys_(std::move(keys)) {}

  // A store over `dir`, creating it with mode 0700 where missing; a failure to create it is
  // ignored here and reported by the first Put.
  static Store New(std::string dir, crypto::KeyRing keys);

  const std::string& Dir() const { return dir_; }

  // Reads at most limit + 1 bytes of `content` and stores them under scope/name, replacing an
  // earlier file of that key. Throws kErrInvalidKey, kErrTooLarge (more than `limit` bytes),
  // "filestore: read: <cause>", the context's error (nothing written), or
  // "filestore: mkdir|create|write|sync|close|rename: <cause>". A failed Put leaves no file
  // under the key that was not there before and no temporary file.
  Blob Put(const Context& ctx, std::string_view scope, std::string_view name,
           std::istream& content, int64_t limit) const;

  // The plain content stored under `key`, which must be scope + "/" + name + ".bin". Throws
  // kErrInvalidKey, the context's error, or kErrCorrupt ("filestore: blob corrupt or missing"
  // alone for content that does not decrypt, with ": <cause>" for a file that cannot be read).
  std::string Open(const Context& ctx, std::string_view scope, std::string_view name,
                   std::string_view key) const;

  // Deletes the file of `key`; a missing file counts as deleted. Scope directories stay.
  // Throws kErrInvalidKey or "filestore: remove: <cause>".
  void Remove(std::string_view key) const;

  // The file of `key` below Dir(), or kErrInvalidKey.
  std::string Path(std::string_view key) const;

 private:
  std::string dir_;
  crypto::KeyRing keys_;
};

// True for 1 to 64 characters out of A-Z, a-z, 0-9 and "-".
bool ValidKeyPart(std::string_view part);

// Removes a blob written before its transaction unless the owner says the transaction that
// names it committed. A failed removal is ignored: a sealed blob that no row names is harmless.
class BlobGuard {
 public:
  BlobGuard(const Store& files, std::string key) : files_(files), key_(std::move(key)) {}
  BlobGuard(const BlobGuard&) = delete;
  BlobGuard& operator=(const BlobGuard&) = delete;
  ~BlobGuard();
  void Commit() { committed_ = true; }

 private:
  const Store& files_;
  std::string key_;
  bool committed_ = false;
};

}  // namespace vorlo::filestore
