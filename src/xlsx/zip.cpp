/*
 * Reads and writes zip archives. For reading, FindEnd locates the end record, the Reader
 * constructor walks the central directory it points to, and Read follows one entry to its local
 * header, unpacks the data and checks it. For writing, Add emits a local header and packed data
 * while collecting the matching central record in directory_, and Close writes that directory and
 * the end record. Close therefore comes once, after the last Add.
 */
#include "xlsx/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>

namespace vorlo::xlsx::zip {
namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
// Lengths of the fixed part of each record, signature included; names, extra fields and comments
// come after it.
constexpr size_t kEndLen = 22;
constexpr size_t kCentralLen = 46;
constexpr size_t kLocalLen = 30;
// 2000-01-01 00:00:00 in MS-DOS form.
constexpr uint16_t kDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
constexpr uint16_t kDosTime = 0;

// Assembles little-endian bytes whatever the host order: 34 12 gives 0x1234. The uint8_t casts
// stop a char of 0x80 or above from sign-extending. Bounds are the caller's duty here and in U32
// and U64.
uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}
uint64_t U64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(U32(b, at)) | (static_cast<uint64_t>(U32(b, at + 4)) << 32);
}

void Le16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void Le32(std::string& out, uint32_t v) {
  Le16(out, static_cast<uint16_t>(v & 0xffff));
  Le16(out, static_cast<uint16_t>(v >> 16));
}

[[noreturn]] void Bad() { throw Error(kErrFormat); }

struct End {
  uint64_t entries = 0;
  uint64_t dir_size = 0;
  uint64_t dir_offset = 0;
};

// Finds the end of central directory record in the last 64 KiB + 22 bytes, and its zip64
// companion when the classic fields are saturated.
End FindEnd(std::string_view a) {
  if (a.size() < kEndLen) Bad();
  // The archive comment has a 16-bit length, so the record cannot start earlier: with 100000
  // bytes, lowest is 100000 - 65557 = 34443.
  size_t lowest = a.size() > 65535 + kEndLen ? a.size() - 65535 - kEndLen : 0;
  for (size_t at = a.size() - kEndLen;; --at) {
    // Scanning backwards takes the match nearest the end. The comment must fit in the archive,
    // which rejects many chance matches of the signature.
    if (U32(a, at) == kEndSig && at + kEndLen + U16(a, at + 20) <= a.size()) {
      End e;
      e.entries = U16(a, at + 10);
      e.dir_size = U32(a, at + 12);
      e.dir_offset = U32(a, at + 16);
      // The 20-byte zip64 locator sits directly before the end record. Without one, the saturated
      // values are taken literally, so a plain archive of exactly 65535 entries still works.
      if ((e.entries == 0xffff || e.dir_size == 0xffffffff || e.dir_offset == 0xffffffff) &&
          at >= 20 && U32(a, at - 20) == kEnd64LocatorSig) {
        uint64_t off = U64(a, at - 20 + 8);
        // off is compared first so that the subtraction cannot wrap; 56 bytes cover the last field
        // read, at off + 48.
        if (off > a.size() || a.size() - off < 56 || U32(a, off) != kEnd64Sig) Bad();
        e.entries = U64(a, off + 32);
        e.dir_size = U64(a, off + 40);
        e.dir_offset = U64(a, off + 48);
      }
      return e;
    }
    // Leaving before the decrement keeps the unsigned index from wrapping when lowest is 0.
    if (at == lowest) break;
  }
  Bad();
}

}  // namespace

uint64_t DeclaredEntries(std::string_view archive) { return FindEnd(archive).entries; }

Reader::Reader(std::string_view archive) : archive_(archive) {
  End end = FindEnd(archive);
  // Written as a subtraction because dir_offset + dir_size could overflow 64 bits.
  if (end.dir_offset > archive.size() || end.dir_size > archive.size() - end.dir_offset) Bad();
  std::string_view dir = archive.substr(end.dir_offset, end.dir_size);
  size_t at = 0;
  // Anything without a record signature ends the walk quietly; the count check after the loop
  // catches a directory that ended too soon.
  while (at + 4 <= dir.size() && U32(dir, at) == kCentralSig) {
    if (dir.size() - at < kCentralLen) Bad();
    Entry e;
    e.method = U16(dir, at + 10);
    e.crc32 = U32(dir, at + 16);
    e.compressed_size = U32(dir, at + 20);
    e.uncompressed_size = U32(dir, at + 24);
    size_t name_len = U16(dir, at + 28);
    size_t extra_len = U16(dir, at + 30);
    size_t comment_len = U16(dir, at + 32);
    e.header_offset = U32(dir, at + 42);
    if (dir.size() - at - kCentralLen < name_len + extra_len + comment_len) Bad();
    e.name.assign(dir.substr(at + kCentralLen, name_len));
    // Zip64 extra field: the saturated fields follow in a fixed order.
    std::string_view extra = dir.substr(at + kCentralLen + name_len, extra_len);
    for (size_t x = 0; x + 4 <= extra.size();) {
      uint16_t tag = U16(extra, x);
      size_t len = U16(extra, x + 2);
      if (extra.size() - x - 4 < len) break;
      if (tag == 0x0001) {
        std::string_view f = extra.substr(x + 4, len);
        size_t p = 0;
        // Only a saturated field has an 8-byte value here, so positions shift: if just
        // header_offset is 0xffffffff, its value is at the start of f. The order of the three
        // calls below is that of the format and must stay.
        auto next = [&](uint64_t& field) {
          if (field != 0xffffffff) return;
          if (p + 8 > f.size()) Bad();
          field = U64(f, p);
          p += 8;
        };
        next(e.uncompressed_size);
        next(e.compressed_size);
        next(e.header_offset);
      }
      x += 4 + len;
    }
    entries_.push_back(std::move(e));
    at += kCentralLen + name_len + extra_len + comment_len;
  }
  // The count of the end record is kept modulo 65536 by some writers.
  if ((entries_.size() & 0xffff) != (end.entries & 0xffff)) Bad();
}

std::string Reader::Read(size_t i, uint64_t max_bytes) const {
  const Entry& e = entries_.at(i);
  const std::string_view a = archive_;
  if (e.header_offset > a.size() || a.size() - e.header_offset < kLocalLen ||
      U32(a, e.header_offset) != kLocalSig) {
    Bad();
  }
  // The name and extra lengths come from the local header, since its extra field may differ from
  // the central one. The compressed size comes from the central record, as a local header may
  // leave it zero.
  uint64_t data_at = e.header_offset + kLocalLen + U16(a, e.header_offset + 26) +
                     U16(a, e.header_offset + 28);
  if (data_at > a.size() || e.compressed_size > a.size() - data_at) Bad();
  std::string_view data = a.substr(data_at, e.compressed_size);
  // One byte over the limit tells too long from exactly full: for max_bytes 100, cap is 101. The
  // largest value is kept as it is, since adding 1 would wrap to 0.
  const uint64_t cap = max_bytes == std::numeric_limits<uint64_t>::max() ? max_bytes : max_bytes + 1;

  std::string out;
  if (e.method == 0) {
    out.assign(data.substr(0, static_cast<size_t>(std::min<uint64_t>(cap, data.size()))));
  } else if (e.method == 8) {
    z_stream z{};
    // Negative window bits select raw deflate, which is how zip stores data, without a zlib header
    // or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw Error("zip: inflate init failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(std::min<uint64_t>(data.size(), std::numeric_limits<uInt>::max()));
    char buf[64 * 1024];
    int rc = Z_OK;
    while (out.size() < cap) {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      // The last round is trimmed to the cap: for 100000 bytes the rooms are at most 65536, then
      // 34464.
      uint64_t room = std::min<uint64_t>(sizeof buf, cap - out.size());
      z.avail_out = static_cast<uInt>(room);
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(buf, room - z.avail_out);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) {
        inflateEnd(&z);
        Bad();
      }
      if (z.avail_in == 0 && z.avail_out != 0) {  // input ended before the stream did
        inflateEnd(&z);
        Bad();
      }
    }
    inflateEnd(&z);
  } else {
    throw Error(kErrAlgorithm);
  }
  if (out.size() > max_bytes) return out;
  if (out.size() != e.uncompressed_size) Bad();
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes a uInt length, so large contents are summed in pieces of 1 GiB.
  for (size_t p = 0; p < out.size();) {
    uInt n = static_cast<uInt>(std::min<size_t>(out.size() - p, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + p), n);
    p += n;
  }
  if (static_cast<uint32_t>(crc) != e.crc32) throw Error(kErrChecksum);
  return out;
}

// offset_ grows only after a successful write and counts from this writer's first byte, not from
// the stream's position.
void Writer::Put(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out_) throw Error("zip: write failed");
  offset_ += bytes.size();
}

// Packs the whole content in memory first, so the CRC and sizes are known when the local header
// goes out and the stream never has to seek.
void Writer::Add(std::string_view name, std::string_view content) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                    static_cast<uInt>(content.size()));
  std::string packed;
  {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      throw Error("zip: deflate init failed");
    }
    // deflateBound gives the worst-case size, so one Z_FINISH call can complete the stream.
    packed.resize(deflateBound(&z, static_cast<uLong>(content.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    int rc = deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw Error("zip: deflate failed");
  }
  // 0xffffffff would announce a zip64 value, which this writer does not emit. The check precedes
  // any change to directory_ or the stream, so a refused entry leaves no trace.
  if (offset_ > 0xfffffffe || packed.size() > 0xfffffffe || content.size() > 0xfffffffe ||
      name.size() > 0xffff) {
    throw Error("zip: archive too large");
  }
  // These 26 bytes are identical in both records: 4 + 26 makes the 30 of a local header.
  auto common = [&](std::string& h) {
    Le16(h, 20);  // version needed: deflate
    Le16(h, 0);   // flags
    Le16(h, 8);   // deflate
    Le16(h, kDosTime);
    Le16(h, kDosDate);
    Le32(h, static_cast<uint32_t>(crc));
    Le32(h, static_cast<uint32_t>(packed.size()));
    Le32(h, static_cast<uint32_t>(content.size()));
    Le16(h, static_cast<uint16_t>(name.size()));
    Le16(h, 0);  // extra
  };
  std::string local;
  Le32(local, kLocalSig);
  common(local);
  local.append(name);

  Le32(directory_, kCentralSig);
  Le16(directory_, 20);  // made by: MS-DOS, 2.0
  common(directory_);
  Le16(directory_, 0);  // comment
  Le16(directory_, 0);  // disk
  Le16(directory_, 0);  // internal attributes
  Le32(directory_, 0);  // external attributes
  // Taken before Put moves offset_, so it is where the local header starts. After a first entry
  // with a 5-byte name and 100 packed bytes, the next one starts at 135.
  Le32(directory_, static_cast<uint32_t>(offset_));
  directory_.append(name);
  ++count_;

  Put(local);
  Put(packed);
}

void Writer::Close() {
  if (count_ > 0xfffe || offset_ > 0xfffffffe) throw Error("zip: archive too large");
  // Saved first because Put(directory_) advances offset_. With no entries the directory is empty
  // and the archive is just the 22-byte end record.
  uint64_t dir_at = offset_;
  Put(directory_);
  std::string end;
  Le32(end, kEndSig);
  Le16(end, 0);
  Le16(end, 0);
  Le16(end, static_cast<uint16_t>(count_));
  Le16(end, static_cast<uint16_t>(count_));
  Le32(end, static_cast<uint32_t>(directory_.size()));
  Le32(end, static_cast<uint32_t>(dir_at));
  Le16(end, 0);
  Put(end);
  // Flushing brings out failures of buffered writes while they can still be thrown.
  out_.flush();
  if (!out_) throw Error("zip: write failed");
}

}  // namespace vorlo::xlsx::zip
