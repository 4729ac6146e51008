// The two layers of a backup archive: a gzip stream around a tar archive.
//
// The writer is our own so that the bytes depend on nothing but the content: USTAR headers
// with mode 0600, owner and group 0, empty owner names and the given time, a PAX record only
// for a name or size USTAR cannot hold, no padding beyond the two end blocks, and a gzip header
// without time or name. The reader takes whatever tar dialect libarchive understands, behind
// our own gzip layer, so that a stream that is not gzip is told apart from a broken one.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace vorlo::backup {

// Writes a gzip-compressed tar archive to `out`, which the caller owns. Every entry is a
// regular file: Begin, then exactly `size` bytes through Write, then the next Begin or Close.
// Errors (a short entry, an output failure) throw "backup: ..." errors.
class TarGzWriter {
 public:
  explicit TarGzWriter(std::ostream& out);
  ~TarGzWriter();
  TarGzWriter(const TarGzWriter&) = delete;
  TarGzWriter& operator=(const TarGzWriter&) = delete;

  void Begin(std::string_view name, int64_t size, vorlo::Time mtime);
  void Write(std::string_view data);
  // Writes the end-of-archive blocks and closes the gzip stream.
  void Close();

 private:
  void FinishEntry();
  void Raw(std::string_view data);  // into the gzip layer

  struct Gzip;
  std::unique_ptr<Gzip> gzip_;
  int64_t remaining_ = 0;
  int64_t written_ = 0;  // bytes of the tar stream so far
  bool in_entry_ = false;
};

// Reads a gzip-compressed tar archive from `in`, which the caller owns.
class TarGzReader {
 public:
  explicit TarGzReader(std::istream& in);
  ~TarGzReader();
  TarGzReader(const TarGzReader&) = delete;
  TarGzReader& operator=(const TarGzReader&) = delete;

  // Whether the input begins as a gzip stream. Must be called first; Next fails otherwise.
  bool Open();
  // The name of the next entry as written, or nullopt at the end of the archive. A broken
  // stream throws an error carrying the reader's message.
  std::optional<std::string> Next();
  // The size the current entry's header gives, or -1 when it gives none.
  int64_t Size() const { return size_; }
  // Up to `n` bytes of the current entry; 0 at its end. A broken stream throws.
  size_t Read(char* buf, size_t n);
  // Bytes taken from the input so far, and the bytes of tar stream they expanded to: what
  // lets a reader bound its output by what the archive really holds.
  int64_t CompressedBytes() const;
  int64_t ExpandedBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int64_t size_ = -1;
};

}  // namespace vorlo::backup
