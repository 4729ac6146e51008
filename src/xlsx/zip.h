// The zip archive layer under the workbook writer and reader: a writer of deflated entries with
// one fixed time, and a central-directory reader over bytes held in memory that inflates an
// entry only up to a bound the caller gives.
//
// The reader trusts no size from the archive for memory: entries are kept as found in the
// central directory (each record at least 46 bytes long, so their number is bounded by the
// archive size), and inflating an entry never produces more than the caller's bound + 1 bytes,
// whatever its header says. Zip64 sizes and offsets are understood.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo::xlsx::zip {

// The archive is damaged, not a zip archive, or uses what this reader does not support.
inline constexpr Sentinel kErrFormat{"zip: not a valid zip file"};
inline constexpr Sentinel kErrAlgorithm{"zip: unsupported compression algorithm"};
inline constexpr Sentinel kErrChecksum{"zip: checksum error"};

struct Entry {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;    // as declared
  uint64_t uncompressed_size = 0;  // as declared; checked, never used to size a buffer
  uint64_t header_offset = 0;      // of the local header
};

// The number of entries the end record declares, read without parsing the directory; throws
// kErrFormat when no end record is found.
uint64_t DeclaredEntries(std::string_view archive);

class Reader {
 public:
  // Parses the central directory of `archive` (not copied: it must outlive the reader).
  // Throws kErrFormat.
  explicit Reader(std::string_view archive);

  const std::vector<Entry>& entries() const { return entries_; }

  // The content of entries()[i], inflating at most `max_bytes` + 1 bytes: when the result is
  // longer than max_bytes the entry holds more than that and was cut short (nothing is
  // checked then). A complete content is checked against its declared size and CRC-32.
  // Throws kErrFormat, kErrAlgorithm or kErrChecksum.
  std::string Read(size_t i, uint64_t max_bytes) const;

 private:
  std::string_view archive_;
  std::vector<Entry> entries_;
};

// Writes an archive entry by entry; each entry is deflated and stamped 2000-01-01 00:00:00.
// Errors of the stream throw "zip: write failed". Not thread-safe.
class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Add(std::string_view name, std::string_view content);
  // Writes the central directory; the stream stays open.
  void Close();

 private:
  void Put(std::string_view bytes);
  std::ostream& out_;
  uint64_t offset_ = 0;
  std::string directory_;
  uint64_t count_ = 0;
};

}  // namespace vorlo::xlsx::zip
