// File answers: full content, HEAD, and single or multiple byte ranges (206 with
// Content-Range or multipart/byteranges, 416 for unsatisfiable ranges), with Accept-Ranges.
// The content type comes from the name's extension, else from the first bytes. No
// Last-Modified is sent; an ETag that the caller set takes part in If-None-Match and If-Range.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::server {

// Random-access content of a known size.
class Content {
 public:
  virtual ~Content() = default;
  virtual int64_t Size() const = 0;
  // Reads up to buf.size() bytes at `offset`; returns the count (0 only at the end).
  virtual size_t ReadAt(int64_t offset, std::span<char> buf) const = 0;
};

// Content of an in-memory byte string (not copied: the bytes must outlive the answer).
std::unique_ptr<Content> BytesContent(std::string_view bytes);
// Content of an open file; throws an Error when the file cannot be opened.
std::unique_ptr<Content> FileContent(const std::string& path);

// Answers `req` with `content`; `name` gives the extension for the content type. Headers the
// caller set on `w` (Content-Type, ETag, Cache-Control, Content-Disposition) are kept.
void ServeContent(const Context& ctx, Request& req, ResponseWriter& w, std::string_view name,
                  const Content& content);

// The media type for a file name's extension ("a.pdf" gives "application/pdf"), or "".
std::string_view TypeByExtension(std::string_view name);
// Without a Content-Type or a known extension, ServeContent names the type from the first 512
// bytes (vorlo::SniffContentType).

}  // namespace vorlo::http::server
