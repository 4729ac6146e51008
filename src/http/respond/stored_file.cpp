/*
 * Sets the content type, adds the policy headers for a drawing, and only then hands the bytes to
 * ServeContent.
 */
#include "http/respond/stored_file.h"

#include <cctype>
#include <string>

#include "http/server/file.h"

namespace vorlo::http::respond {
namespace {

// The media type without parameters, lower-cased.
std::string BaseType(std::string_view t) {
  // With no ';' find returns npos and substr keeps the whole string.
  std::string out(t.substr(0, t.find(';')));
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  size_t start = out.find_first_not_of(" \t");
  out.erase(0, start == std::string::npos ? out.size() : start);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void StoredFile(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                std::string_view content_type, std::string_view bytes) {
  server::Headers& h = w.headers();
  h.Set("Content-Type", std::string(content_type));
  // Compares the base type, so "IMAGE/SVG+XML; charset=utf-8" matches too.
  if (BaseType(content_type) == "image/svg+xml") {
    h.Set("Content-Security-Policy", std::string(kSVGContentSecurityPolicy));
    h.Set("X-Content-Type-Options", "nosniff");
  }
  auto content = server::BytesContent(bytes);
  server::ServeContent(ctx, req, w, "", *content);
}

}  // namespace vorlo::http::respond
