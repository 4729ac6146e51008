/*
 * Turns entries into a gzip-compressed tar stream and reads such a stream back. When writing,
 * Begin, Write and Close send their tar bytes through Raw, which feeds the compressor and adds to
 * written_, the count that entry padding is worked out from. When reading, libarchive pulls data
 * through ReadCallback, which runs Inflate, which in turn refills its input through Fill. Open
 * must succeed before Next, and Next must return an entry before Read is called.
 */
#include "backup/tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vorlo::backup {
namespace {

constexpr size_t kBlock = 512;
constexpr size_t kChunk = 64 * 1024;
// The 12-byte size field holds these digits and a NUL, so the limit is 8^11 - 1 = 8589934591
// bytes; Begin moves larger sizes to a PAX record.
constexpr int64_t kMaxUstarSize = 077777777777;  // eleven octal digits

// "0000600\0": `value` in octal, zero-filled to the field's width less one, then NUL.
void Octal(char* field, size_t width, int64_t value) {
  // The value must fit in width - 1 digits: the copy takes the leading characters, so a longer
  // number would lose its low digits.
  std::string digits = fmt::format("{:0{}o}", value, width - 1);
  std::memcpy(field, digits.data(), width - 1);
  field[width - 1] = '\0';
}

bool IsASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Splits a long name into USTAR's prefix and name fields at a "/", as tar writers do; false
// when no split fits.
bool SplitUstar(std::string_view name, std::string_view& prefix, std::string_view& rest) {
  if (name.size() <= 100) {
    prefix = {};
    rest = name;
    return true;
  }
  size_t length = name.size();
  if (length > 156) {
    length = 156;
  } else if (name[length - 1] == '/') {
    --length;
  }
  // The last slash in range leaves the shortest rest, so if that is over 100 bytes no earlier
  // slash can help. A 150-byte name with its last slash at index 60 splits into 60 and 89 bytes;
  // with it at 40 the rest is 109 and the split fails.
  size_t i = name.substr(0, length).rfind('/');
  if (i == std::string_view::npos || i == 0) return false;
  size_t nlen = name.size() - i - 1;
  if (nlen > 100 || nlen == 0 || i > 155) return false;
  prefix = name.substr(0, i);
  rest = name.substr(i + 1);
  return true;
}

std::array<char, kBlock> Header(std::string_view prefix, std::string_view name, int64_t size,
                                int64_t mtime, char type) {
  std::array<char, kBlock> h{};
  if (!name.empty()) std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
  Octal(h.data() + 100, 8, 0600);
  Octal(h.data() + 108, 8, 0);
  Octal(h.data() + 116, 8, 0);
  Octal(h.data() + 124, 12, size);
  Octal(h.data() + 136, 12, mtime);
  // The checksum counts its own field as eight spaces, so they must be in place before the sum is
  // taken.
  std::memset(h.data() + 148, ' ', 8);
  h[156] = type;
  // The literal is in two parts because \0 followed directly by 00 would be read as one octal
  // escape.
  std::memcpy(h.data() + 257, "ustar\0" "00", 8);
  Octal(h.data() + 329, 8, 0);
  Octal(h.data() + 337, 8, 0);
  if (!prefix.empty()) std::memcpy(h.data() + 345, prefix.data(), std::min<size_t>(prefix.size(), 155));
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  // Width 7 gives six digits and a NUL and leaves the last space standing. The largest possible
  // sum, 512 * 255 = 130560, is 377000 in octal, so it fits.
  Octal(h.data() + 148, 7, sum);
  return h;
}

// One PAX record: "<length> <key>=<value>\n", the length counting itself.
std::string PaxRecord(std::string_view key, std::string_view value) {
  size_t base = 1 + key.size() + 1 + value.size() + 1;
  // Adding the length's own digits can make it longer, so the loop repeats until both agree: with
  // base 98 it tries 99, then 100, and settles on 101.
  size_t len = base + 1;
  while (std::to_string(len).size() + base != len) len = std::to_string(len).size() + base;
  return fmt::format("{} {}={}\n", len, key, value);
}

}  // namespace

struct TarGzWriter::Gzip {
  std::ostream& out;
  z_stream z{};
  bool open = false;
  std::vector<unsigned char> buf = std::vector<unsigned char>(kChunk);

  explicit Gzip(std::ostream& o) : out(o) {
    // windowBits 31: a gzip wrapper with zlib's default header (no time, no name).
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw Error("backup: gzip: cannot start the compressor");
    }
    open = true;
  }
  ~Gzip() {
    if (open) deflateEnd(&z);
  }
  // Runs deflate until it leaves room in buf, which means the input is used up; with Z_FINISH it
  // goes on to Z_STREAM_END. If the output fills buf exactly, the extra round may return
  // Z_BUF_ERROR, which only means there was nothing to do.
  void Feed(std::string_view data, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw Error("backup: gzip: compressor failed");
      size_t n = buf.size() - z.avail_out;
      if (n > 0) {
        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n));
        if (!out) throw Error("backup: write failed");
      }
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }
};

TarGzWriter::TarGzWriter(std::ostream& out) : gzip_(std::make_unique<Gzip>(out)) {}
TarGzWriter::~TarGzWriter() = default;

void TarGzWriter::Raw(std::string_view data) {
  // zlib takes at most 4 GiB per call.
  while (!data.empty()) {
    size_t n = std::min<size_t>(data.size(), 1u << 30);
    gzip_->Feed(data.substr(0, n), Z_NO_FLUSH);
    data.remove_prefix(n);
    written_ += static_cast<int64_t>(n);
  }
}

void TarGzWriter::Begin(std::string_view name, int64_t size, vorlo::Time mtime) {
  FinishEntry();
  int64_t secs = std::chrono::floor<std::chrono::seconds>(mtime).time_since_epoch().count();
  std::string_view prefix, rest;
  bool fits = IsASCII(name) && SplitUstar(name, prefix, rest);
  std::string pax;
  if (!fits) pax += PaxRecord("path", name);
  if (size > kMaxUstarSize) pax += PaxRecord("size", std::to_string(size));
  if (!pax.empty()) {
    std::string base(name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1));
    std::string pax_name = ("PaxHeaders.0/" + base).substr(0, 100);
    // The cut at 100 bytes can fall inside a multi-byte character, so a name that is not ASCII is
    // replaced whole.
    if (!IsASCII(pax_name)) pax_name = "PaxHeaders.0/entry";
    auto h = Header({}, pax_name, static_cast<int64_t>(pax.size()), secs, 'x');
    Raw(std::string_view(h.data(), h.size()));
    Raw(pax);
    // The outer modulo turns a full block of padding into none: 30 bytes get 482 zeros, 512 get 0.
    Raw(std::string((kBlock - pax.size() % kBlock) % kBlock, '\0'));
    if (!fits) {
      // Readers that know PAX take the path record instead; this shortened name is a fallback for
      // the others.
      prefix = {};
      rest = name.substr(0, std::min<size_t>(name.size(), 100));
    }
  }
  auto h = Header(prefix, rest, size > kMaxUstarSize ? 0 : size, secs, '0');
  Raw(std::string_view(h.data(), h.size()));
  remaining_ = size;
  in_entry_ = true;
}

void TarGzWriter::Write(std::string_view data) {
  // Checked before anything is written, so a refused call adds no bytes to the stream.
  if (!in_entry_ || static_cast<int64_t>(data.size()) > remaining_) {
    throw Error("backup: archive entry longer than its header says");
  }
  Raw(data);
  remaining_ -= static_cast<int64_t>(data.size());
}

void TarGzWriter::FinishEntry() {
  if (!in_entry_) return;
  if (remaining_ != 0) throw Error("backup: archive entry shorter than its header says");
  in_entry_ = false;
  // Headers and padding fill whole blocks, so written_ % 512 is the content's own overhang: 700
  // bytes reach 188 into a block and get 324 zeros.
  Raw(std::string((kBlock - static_cast<size_t>(written_) % kBlock) % kBlock, '\0'));
}

// Needed for a complete archive: the destructor only frees the compressor and writes nothing.
// Z_FINISH makes zlib emit what it still holds and the gzip trailer.
void TarGzWriter::Close() {
  FinishEntry();
  Raw(std::string(2 * kBlock, '\0'));
  gzip_->Feed({}, Z_FINISH);
  gzip_->out.flush();
  if (!gzip_->out) throw Error("backup: write failed");
}

struct TarGzReader::Impl {
  std::istream& in;
  z_stream z{};
  bool inflating = false;
  bool input_done = false;
  bool member_done = false;
  std::vector<char> inbuf = std::vector<char>(kChunk);
  std::vector<char> outbuf = std::vector<char>(kChunk);
  archive* ar = nullptr;
  bool opened = false;
  int64_t in_total = 0;
  int64_t out_total = 0;

  explicit Impl(std::istream& i) : in(i) {}
  ~Impl() {
    if (ar != nullptr) archive_read_free(ar);
    if (inflating) inflateEnd(&z);
  }

  // Reads only when inflate has used up inbuf, since a read overwrites it. False means that the
  // input has ended.
  bool Fill() {
    if (z.avail_in > 0) return true;
    if (input_done) return false;
    in.read(inbuf.data(), static_cast<std::streamsize>(inbuf.size()));
    std::streamsize n = in.gcount();
    if (n <= 0) {
      // A short last read also sets the fail bit, so only bad() tells a real read error from the
      // end.
      if (in.bad()) throw Error("read failed");
      input_done = true;
      return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(inbuf.data());
    z.avail_in = static_cast<uInt>(n);
    in_total += n;
    return true;
  }

  // The next piece of decompressed data; an empty result at the end of the stream. Members
  // that follow one another are read as one stream, as gzip readers do.
  size_t Inflate() {
    while (true) {
      if (member_done) {
        if (!Fill()) return 0;
        // The reset keeps next_in and avail_in, so the next member starts with bytes already
        // buffered behind the last one.
        inflateReset(&z);
        member_done = false;
      }
      // Even without new input inflate is called, as it may still hold output. Only when it can
      // make no progress either is the stream cut short.
      bool have_input = Fill();
      z.next_out = reinterpret_cast<Bytef*>(outbuf.data());
      z.avail_out = static_cast<uInt>(outbuf.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      size_t n = outbuf.size() - z.avail_out;
      if (rc == Z_STREAM_END) {
        member_done = true;
      } else if (rc == Z_BUF_ERROR && !have_input) {
        throw Error("gzip: unexpected end of stream");
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw Error(fmt::format("gzip: {}", z.msg != nullptr ? z.msg : "invalid data"));
      }
      // A round may consume input and yield nothing, for instance within the gzip header.
      // Returning 0 then would tell libarchive that the stream had ended, so the loop goes on.
      if (n > 0) {
        out_total += static_cast<int64_t>(n);
        return n;
      }
    }
  }

  // Exceptions must not pass through libarchive's C code, so the message is stored in the archive
  // and Fail throws it again on the other side.
  static la_ssize_t ReadCallback(archive* a, void* self, const void** buf) {
    auto* impl = static_cast<Impl*>(self);
    try {
      size_t n = impl->Inflate();
      *buf = impl->outbuf.data();
      return static_cast<la_ssize_t>(n);
    } catch (const std::exception& e) {
      archive_set_error(a, EIO, "%s", e.what());
      return -1;
    }
  }

  [[noreturn]] void Fail() {
    const char* msg = archive_error_string(ar);
    throw Error(msg != nullptr ? msg : "unreadable archive");
  }
};

TarGzReader::TarGzReader(std::istream& in) : impl_(std::make_unique<Impl>(in)) {}
TarGzReader::~TarGzReader() = default;

bool TarGzReader::Open() {
  Impl& m = *impl_;
  // The fixed start of a gzip member: magic bytes and the deflate method.
  char head[3];
  m.in.read(head, 3);
  std::streamsize got = m.in.gcount();
  if (got != 3 || head[0] != '\x1f' || head[1] != '\x8b' || head[2] != '\x08') return false;
  std::memcpy(m.inbuf.data(), head, 3);
  m.z.next_in = reinterpret_cast<Bytef*>(m.inbuf.data());
  m.z.avail_in = 3;
  m.in_total = 3;
  // The three bytes read stay at the start of the buffer; Fill only reads more once they are
  // consumed, and inflate consumes them before asking.
  if (inflateInit2(&m.z, 31) != Z_OK) throw Error("backup: gzip: cannot start the reader");
  m.inflating = true;
  m.ar = archive_read_new();
  if (m.ar == nullptr) throw Error("backup: out of memory");
  // No libarchive filter is enabled, because it receives data that is already decompressed.
  archive_read_support_format_tar(m.ar);
  if (archive_read_open(m.ar, &m, nullptr, &Impl::ReadCallback, nullptr) != ARCHIVE_OK) m.Fail();
  m.opened = true;
  return true;
}

std::optional<std::string> TarGzReader::Next() {
  Impl& m = *impl_;
  if (!m.opened) throw Error("backup: archive not open");
  archive_entry* entry = nullptr;
  int rc = archive_read_next_header(m.ar, &entry);
  if (rc == ARCHIVE_EOF) return std::nullopt;
  if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) m.Fail();
  size_ = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : -1;
  const char* name = archive_entry_pathname(entry);
  // The entry and its name belong to the archive and are reused, hence the copy.
  return std::string(name != nullptr ? name : "");
}

size_t TarGzReader::Read(char* buf, size_t n) {
  la_ssize_t got = archive_read_data(impl_->ar, buf, n);
  if (got < 0) impl_->Fail();
  return static_cast<size_t>(got);
}

// Counts whole reads by Fill, so it can run up to 64 KiB ahead of what has been inflated.
int64_t TarGzReader::CompressedBytes() const { return impl_->in_total; }
int64_t TarGzReader::ExpandedBytes() const { return impl_->out_total; }

}  // namespace vorlo::backup
