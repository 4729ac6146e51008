/*
 * Turns a request and a block of random-access content into an HTTP answer: 304, 416, the whole
 * content, one range, or several ranges as multipart. The content is either a borrowed byte view
 * or an owned file descriptor, and both are read by offset, so serving keeps no shared read
 * position. ServeContent settles the content type first, then the cache check, then the ranges,
 * and fixes every header before WriteHeader. Body bytes then pass through SendRange, which copies
 * them in bounded chunks and stops at the first failure.
 */
#include "http/server/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "base/mediatype.h"

namespace vorlo::http::server {
namespace {

class Bytes : public Content {
 public:
  explicit Bytes(std::string_view b) : b_(b) {}
  int64_t Size() const override { return static_cast<int64_t>(b_.size()); }
  size_t ReadAt(int64_t offset, std::span<char> buf) const override {
    // Guards the subtraction below, which is unsigned and would wrap for an offset past the end.
    // Callers pass offsets that are not negative.
    if (offset >= Size()) return 0;
    size_t n = std::min(buf.size(), b_.size() - static_cast<size_t>(offset));
    std::memcpy(buf.data(), b_.data() + offset, n);
    return n;
  }

 private:
  std::string_view b_;
};

// Owns the descriptor from construction and closes it on destruction. The size is the one measured
// at opening, so bytes appended later are not served.
class File : public Content {
 public:
  File(int fd, int64_t size) : fd_(fd), size_(size) {}
  ~File() override { ::close(fd_); }
  int64_t Size() const override { return size_; }
  size_t ReadAt(int64_t offset, std::span<char> buf) const override {
    for (;;) {
      // pread takes the offset as an argument and leaves the descriptor's own position alone. An
      // interrupted call is retried; after another error the 0 returned makes SendRange give up.
      ssize_t r = ::pread(fd_, buf.data(), buf.size(), offset);
      if (r >= 0) return static_cast<size_t>(r);
      if (errno != EINTR) return 0;
    }
  }

 private:
  int fd_;
  int64_t size_;
};

// A resolved range: start lies inside the content and length is at least 1 once ParseRanges has
// stored it. "bytes=0-499" becomes {0, 500}, since the header's end is inclusive.
struct ByteRange {
  int64_t start;
  int64_t length;
};

// kNone means the whole content is sent; ServeContent picks it itself, and ParseRanges returns
// only the other two.
enum class RangeResult { kNone, kOK, kUnsatisfiable };

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts a number only if it fills the whole string: "12x", an overflowing value and "-5" all
// fail. After a failure `out` may still have been changed, so callers must not use it.
bool ParseInt(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

// Reads a Range header against a content of `size` bytes. Ranges that start past the end
// are dropped; when every range is dropped the request cannot be satisfied.
RangeResult ParseRanges(std::string_view header, int64_t size, std::vector<ByteRange>& out) {
  constexpr std::string_view kPrefix = "bytes=";
  if (header.substr(0, kPrefix.size()) != kPrefix) return RangeResult::kUnsatisfiable;
  header.remove_prefix(kPrefix.size());
  bool any = false;
  // Walks the comma-separated list. Empty elements are skipped, so "bytes=0-1,,5-6" gives two
  // ranges, while a malformed element rejects the whole header, even after good ones.
  while (true) {
    size_t comma = header.find(',');
    std::string_view spec = TrimSpace(header.substr(0, comma));
    if (!spec.empty()) {
      any = true;
      size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return RangeResult::kUnsatisfiable;
      std::string_view a = TrimSpace(spec.substr(0, dash));
      std::string_view b = TrimSpace(spec.substr(dash + 1));
      ByteRange r{};
      if (a.empty()) {
        int64_t suffix;
        if (!ParseInt(b, suffix)) return RangeResult::kUnsatisfiable;
        if (suffix == 0) {
          // "-0" asks for nothing: it never overlaps the content.
        } else {
          // A suffix counts back from the end and is capped at the size: for 1000 bytes, "-200"
          // gives {800, 200} and "-2000" gives {0, 1000}. Empty content leaves length 0, which is
          // not stored.
          suffix = std::min(suffix, size);
          r = {size - suffix, suffix};
          if (r.length > 0) out.push_back(r);
        }
      } else {
        int64_t start;
        if (!ParseInt(a, start)) return RangeResult::kUnsatisfiable;
        int64_t end = size - 1;
        if (!b.empty()) {
          // The order is checked before the end is capped, so "5-3" is malformed, whereas
          // "2000-2500" of 1000 bytes is well formed and merely dropped below.
          if (!ParseInt(b, end) || end < start) return RangeResult::kUnsatisfiable;
          end = std::min(end, size - 1);
        }
        if (start < size) out.push_back({start, end - start + 1});
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (!any) return RangeResult::kUnsatisfiable;
  return out.empty() ? RangeResult::kUnsatisfiable : RangeResult::kOK;
}

// Weak comparison: the W/ prefix is ignored on both sides, so W/"b" in the list matches the tag
// "b". A "*" matches any tag that is set, but an empty tag matches nothing.
bool ETagMatches(std::string_view list, std::string_view etag) {
  if (etag.empty()) return false;
  auto strip = [](std::string_view t) {
    t = TrimSpace(t);
    if (t.substr(0, 2) == "W/") t.remove_prefix(2);
    return t;
  };
  std::string_view want = strip(etag);
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view t = TrimSpace(list.substr(0, comma));
    if (t == "*" || strip(t) == want) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Sends `length` bytes from `start` through a buffer of at most 32 KiB, and looks for cancellation
// before each chunk. Short reads are fine, as both counters advance by what was read. False means
// that the body is incomplete, so nothing more may follow it.
bool SendRange(const Context& ctx, ResponseWriter& w, const Content& c, int64_t start,
               int64_t length) {
  std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(length, 32 * 1024)));
  while (length > 0) {
    if (ctx.Done()) return false;
    size_t want = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(buf.size())));
    size_t n = c.ReadAt(start, std::span<char>(buf.data(), want));
    if (n == 0) return false;  // the content shrank under us: the framing is already broken
    if (!w.Write(std::string_view(buf.data(), n))) return false;
    start += static_cast<int64_t>(n);
    length -= static_cast<int64_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<Content> BytesContent(std::string_view bytes) {
  return std::make_unique<Bytes>(bytes);
}

std::unique_ptr<Content> FileContent(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(fmt::format("http: open {}: {}", path, std::strerror(errno)));
  struct stat st {};
  // The descriptor has no owner yet, so this path closes it by hand; on success File takes it
  // over.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(fmt::format("http: open {}: not a regular file", path));
  }
  return std::make_unique<File>(fd, static_cast<int64_t>(st.st_size));
}

std::string_view TypeByExtension(std::string_view name) {
  size_t slash = name.find_last_of('/');
  // Drops the directories first, so the dot in "v1.2/readme" is not taken for an extension. Only
  // the last dot counts: "a.tar.gz" is looked up as ".gz".
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(name.substr(dot));
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".gif", "image/gif"},
      {".gz", "application/gzip"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".md", "text/markdown; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xml", "text/xml; charset=utf-8"},
      {".zip", "application/zip"},
  };
  for (const auto& [e, t] : kTypes) {
    if (e == ext) return t;
  }
  return "";
}

void ServeContent(const Context& ctx, Request& req, ResponseWriter& w, std::string_view name,
                  const Content& content) {
  Headers& h = w.headers();
  const int64_t size = content.Size();
  // A copy, because the Content-Type header is replaced for a multipart answer while each part
  // still names this original type.
  std::string ctype(h.Get("Content-Type"));
  // Tests for presence, not for a value: a Content-Type that the caller set to an empty string is
  // kept and nothing is sniffed.
  if (!h.Has("Content-Type")) {
    ctype = TypeByExtension(name);
    if (ctype.empty()) {
      char head[512];
      size_t n = content.ReadAt(0, std::span<char>(head, sizeof head));
      ctype = vorlo::SniffContentType(std::string_view(head, n));
    }
    h.Set("Content-Type", ctype);
  }
  h.Del("Last-Modified");

  std::string etag(h.Get("ETag"));
  const bool get_or_head = req.method() == "GET" || req.method() == "HEAD";
  if (get_or_head && !etag.empty()) {
    // Decided before any range is looked at, so a client whose copy is current gets 304 even if it
    // also sent Range.
    if (auto inm = req.headers().Find("If-None-Match"); inm && ETagMatches(*inm, etag)) {
      h.Del("Content-Type");
      h.Del("Content-Length");
      w.WriteHeader(304);
      return;
    }
  }

  h.Set("Accept-Ranges", "bytes");
  std::string_view range_header = req.headers().Get("Range");
  if (auto if_range = req.headers().Find("If-Range")) {
    // Without a matching strong tag the client's partial copy is stale: send everything.
    std::string_view t = TrimSpace(*if_range);
    // Strong comparison, unlike If-None-Match: weak tags do not qualify. A date in If-Range does
    // not equal the tag either, so it also leads to the whole content.
    if (etag.empty() || t.substr(0, 2) == "W/" || t != etag) range_header = {};
  }
  std::vector<ByteRange> ranges;
  RangeResult rr = range_header.empty() || !get_or_head
                       ? RangeResult::kNone
                       : ParseRanges(range_header, size, ranges);
  if (rr == RangeResult::kUnsatisfiable) {
    h.Set("Content-Range", fmt::format("bytes */{}", size));
    h.Set("Content-Type", "text/plain; charset=utf-8");
    h.Del("Content-Length");
    std::string_view msg = "invalid range: failed to overlap";
    h.Set("Content-Length", std::to_string(msg.size()));
    w.WriteHeader(416);
    w.Write(msg);
    return;
  }
  if (rr == RangeResult::kOK) {
    // For 1000 bytes, "0-599,400-999" adds up to 1200 and is answered with 200 and everything.
    // Overlapping ranges whose sum still fits are sent as asked.
    int64_t sum = 0;
    for (const auto& r : ranges) sum += r.length;
    // Ranges that ask for more than the whole content are answered with the whole content
    // (a client repeating ranges must not multiply the transfer).
    if (sum > size) rr = RangeResult::kNone;
  }

  if (rr == RangeResult::kNone) {
    h.Set("Content-Length", std::to_string(size));
    w.WriteHeader(200);
    if (req.IsHead()) return;
    SendRange(ctx, w, content, 0, size);
    return;
  }
  if (ranges.size() == 1) {
    const ByteRange& r = ranges[0];
    // Content-Range names the last byte inclusively: {0, 500} of 1000 bytes reads "bytes
    // 0-499/1000".
    h.Set("Content-Range", fmt::format("bytes {}-{}/{}", r.start, r.start + r.length - 1, size));
    h.Set("Content-Length", std::to_string(r.length));
    w.WriteHeader(206);
    if (req.IsHead()) return;
    SendRange(ctx, w, content, r.start, r.length);
    return;
  }
  std::random_device rd;
  // Three 32-bit values as padded hex make 24 characters. The boundary is random because the
  // content is not searched for it.
  std::string boundary = fmt::format("{:08x}{:08x}{:08x}", rd(), rd(), rd());
  std::vector<std::string> part_heads;
  int64_t total = 0;
  // The part heads are built before anything is sent, since Content-Length must count them along
  // with the data and the tail. Each head after the first starts with the CRLF that ends the
  // previous part's data; changing the framing here must keep `total` in step.
  for (size_t i = 0; i < ranges.size(); ++i) {
    const ByteRange& r = ranges[i];
    part_heads.push_back(fmt::format(
        "{}--{}\r\nContent-Range: bytes {}-{}/{}\r\nContent-Type: {}\r\n\r\n",
        i == 0 ? "" : "\r\n", boundary, r.start, r.start + r.length - 1, size, ctype));
    total += static_cast<int64_t>(part_heads.back().size()) + r.length;
  }
  std::string tail = fmt::format("\r\n--{}--\r\n", boundary);
  total += static_cast<int64_t>(tail.size());
  h.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  h.Set("Content-Length", std::to_string(total));
  w.WriteHeader(206);
  if (req.IsHead()) return;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // A failure ends the answer without the closing boundary, so a truncated body does not look
    // complete.
    if (!w.Write(part_heads[i])) return;
    if (!SendRange(ctx, w, content, ranges[i].start, ranges[i].length)) return;
  }
  w.Write(tail);
}

}  // namespace vorlo::http::server
