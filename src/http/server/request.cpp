/*
 * Splits a request target into path and query, and streams the request body under a byte cap. The
 * Request constructor parses at once and throws on a malformed target. Body pulls from a
 * BodySource, which for Replace and ForTest is a string held in memory. Read keeps the count that
 * the cap is checked against, and ReadAll drains through it unless the source hands over
 * everything at once. After the cap is exceeded, reading into a non-empty buffer keeps throwing
 * until Reset.
 */
#include "http/server/request.h"

#include <algorithm>
#include <cstring>

namespace vorlo::http::server {
namespace {

class StringSource : public BodySource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t Read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), bytes_.size() - pos_);
    std::memcpy(buf.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::optional<std::string> TakeAll() override {
    // Only an untouched source gives up its string. After the move pos_ no longer fits bytes_, so
    // this source must not be read again; Body::ReadAll ensures that by setting finished_ or
    // exceeded_.
    if (pos_ != 0) return std::nullopt;
    pos_ = bytes_.size();
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.push_back(raw[i]);
      continue;
    }
    // Two digits must follow the percent sign: "/a%2" has size 4 and i at 2, so it throws before
    // raw[i + 2] is touched.
    if (i + 2 >= raw.size()) throw Error(kErrBadTarget);
    int hi = HexValue(raw[i + 1]);
    int lo = HexValue(raw[i + 2]);
    if (hi < 0 || lo < 0) throw Error(kErrBadTarget);
    out.push_back(static_cast<char>(hi * 16 + lo));
    // Skips both digits, so the result is not decoded again: "%2541" gives "%41".
    i += 2;
  }
  return out;
}

}  // namespace

Body::Body(std::unique_ptr<BodySource> source, std::optional<int64_t> declared_length)
    : source_(std::move(source)), declared_length_(declared_length) {}

void Body::LimitTo(int64_t max) {
  if (max < 0) max = 0;
  // A negative limit_ means no cap yet, so the first cap is taken whatever its size.
  if (limit_ < 0 || max < limit_) limit_ = max;
}

bool Body::DeclaredTooLarge() const {
  return limit_ >= 0 && declared_length_ && *declared_length_ > limit_;
}

size_t Body::Read(std::span<char> buf) {
  // With a source present, an empty buffer gets 0 without marking the end of the body.
  if (!source_ || finished_ || buf.empty()) {
    if (!source_) finished_ = true;
    return 0;
  }
  if (exceeded_ || DeclaredTooLarge()) throw Error(kErrBodyTooLarge);
  std::span<char> want = buf;
  if (limit_ >= 0) {
    // One byte past the cap tells a body that ends exactly at the cap from one that goes on.
    int64_t room = limit_ - read_ + 1;
    // With a cap of 10 and 4 bytes read, room is 7: a seventh byte proves the body too long.
    if (static_cast<int64_t>(want.size()) > room) want = want.first(static_cast<size_t>(room));
  }
  size_t n = source_->Read(want);
  if (n == 0) {
    finished_ = true;
    return 0;
  }
  if (limit_ >= 0 && read_ + static_cast<int64_t>(n) > limit_) {
    exceeded_ = true;
    throw Error(kErrBodyTooLarge);
  }
  read_ += static_cast<int64_t>(n);
  return n;
}

std::string Body::ReadAll(const std::function<void(std::string_view)>& on_bytes) {
  // This shortcut bypasses Read, so it must check the cap and set read_ and finished_ itself.
  if (source_ && !finished_ && read_ == 0 && !exceeded_) {
    if (std::optional<std::string> whole = source_->TakeAll()) {
      if (limit_ >= 0 && static_cast<int64_t>(whole->size()) > limit_) {
        exceeded_ = true;
        throw Error(kErrBodyTooLarge);
      }
      read_ = static_cast<int64_t>(whole->size());
      finished_ = true;
      if (on_bytes && !whole->empty()) on_bytes(*whole);
      return std::move(*whole);
    }
  }
  std::string out;
  // A body that declares its length within the cap gets its buffer once; growing it as bytes
  // arrive would hold up to two copies at every step.
  if (limit_ >= 0 && declared_length_ && *declared_length_ > 0 && *declared_length_ <= limit_) {
    out.reserve(static_cast<size_t>(*declared_length_));
  }
  constexpr size_t kPiece = 65536;
  // If out holds exactly 100000 declared bytes and reads come back full, pieces of 65536 and 34464
  // fill it; the next turn finds no room and meets the end through the small buffer, without
  // growing out.
  for (;;) {
    size_t room = out.capacity() - out.size();
    if (room == 0) {
      // Full: the end is most likely here, so ask through a small buffer before growing.
      char buf[4096];
      size_t n = Read(buf);
      if (n == 0) return out;
      if (on_bytes) on_bytes(std::string_view(buf, n));
      out.append(buf, n);
      continue;
    }
    size_t old = out.size();
    size_t want = std::min(room, kPiece);
    out.resize(old + want);  // within the capacity: no new buffer
    size_t n = 0;
    try {
      n = Read(std::span<char>(out.data() + old, want));
    } catch (...) {
      out.resize(old);
      throw;
    }
    out.resize(old + n);
    if (n == 0) return out;
    if (on_bytes) on_bytes(std::string_view(out.data() + old, n));
  }
}

void Body::Replace(std::string bytes) {
  int64_t len = static_cast<int64_t>(bytes.size());
  Reset(std::make_unique<StringSource>(std::move(bytes)), len);
}

void Body::Reset(std::unique_ptr<BodySource> source, std::optional<int64_t> declared_length) {
  source_ = std::move(source);
  declared_length_ = declared_length;
  // The count restarts but limit_ stays, so the new source is measured against the full cap.
  read_ = 0;
  finished_ = false;
  exceeded_ = false;
}

Request::Request(std::string method, std::string target, int version, Headers headers)
    : method_(std::move(method)), target_(std::move(target)), version_(version),
      headers_(std::move(headers)) {
  std::string_view t = target_;
  if (t == "*") {
    raw_path_ = "*";
    path_ = "*";
    return;
  }
  // Absolute form ("http://host/path?q"): keep only the path and query.
  if (!t.empty() && t.front() != '/') {
    size_t scheme = t.find("://");
    if (scheme == std::string_view::npos) throw Error(kErrBadTarget);
    // A host followed directly by "?q=1" leaves just that part, and its empty path becomes "/"
    // below.
    size_t slash = t.find_first_of("/?", scheme + 3);
    t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
  }
  if (t.empty()) throw Error(kErrBadTarget);
  // Splitting comes before decoding, so an encoded "%3F" stays part of the path.
  size_t q = t.find('?');
  raw_path_ = std::string(t.substr(0, q));
  if (q != std::string_view::npos) raw_query_ = std::string(t.substr(q + 1));
  if (raw_path_.empty()) raw_path_ = "/";
  if (raw_path_.front() != '/') throw Error(kErrBadTarget);
  path_ = DecodePath(raw_path_);
}

std::unique_ptr<Request> Request::ForTest(std::string method, std::string target,
                                          Headers headers, std::string body) {
  auto r = std::make_unique<Request>(std::move(method), std::move(target), 11,
                                     std::move(headers));
  r->remote_address_ = "192.0.2.1:1234";
  // An empty body sets no source, so present() stays false.
  if (!body.empty()) {
    int64_t len = static_cast<int64_t>(body.size());
    r->set_body(std::make_unique<StringSource>(std::move(body)), len);
  }
  return r;
}

void Request::set_body(std::unique_ptr<BodySource> source,
                       std::optional<int64_t> declared_length) {
  body_.Reset(std::move(source), declared_length);
}

}  // namespace vorlo::http::server
