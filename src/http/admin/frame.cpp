#include "http/admin/frame.h"

#include <nlohmann/json.hpp>

namespace vorlo::http::admin {

const auth::Principal* Principal(const Context& ctx) { return auth::PrincipalFrom(ctx); }

const auth::Principal& Caller(const Context& ctx) {
  const auth::Principal* p = Principal(ctx);
  if (p == nullptr) throw Error(auth::kErrUnauthenticated);
  return *p;
}

void WriteEmpty(server::ResponseWriter& w, int status) { w.WriteHeader(status); }

void WriteDownload(server::ResponseWriter& w, std::string_view file_name,
                   std::string_view content_type, std::string_view bytes) {
  server::Headers& h = w.headers();
  h.Set("Content-Type", content_type);
  h.Set("Content-Disposition", "attachment; filename=\"" + std::string(file_name) + "\"");
  h.Set("Cache-Control", "no-store");
  w.WriteHeader(200);
  w.Write(bytes);
}

void WriteAttachment(server::ResponseWriter& w, std::string_view content_type,
                     std::string_view file_name, std::string_view bytes) {
  WriteDownload(w, file_name, content_type, bytes);
}

void WriteSandboxed(server::ResponseWriter& w, std::string_view content_type,
                    std::string_view disposition, std::string_view bytes) {
  server::Headers& h = w.headers();
  h.Set("Content-Type", content_type);
  h.Set("Content-Length", std::to_string(bytes.size()));
  h.Set("Content-Disposition", disposition);
  h.Set("Cache-Control", "no-store");
  h.Set("Content-Security-Policy", "sandbox; default-src 'none'");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(200);
  w.Write(bytes);
}

void WritePDF(server::ResponseWriter& w, std::string_view pdf, std::string_view file_name,
              int pages) {
  if (pages > 0) w.headers().Set("X-Vorlo-Pages", std::to_string(pages));
  WriteSandboxed(w, "application/pdf", "inline; filename=\"" + std::string(file_name) + "\"",
                 pdf);
}

bool SentNull(const std::map<std::string, std::string>& fields, std::string_view name) {
  auto it = fields.find(std::string(name));
  if (it == fields.end()) return false;
  std::string compact;
  for (char c : it->second) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
  }
  return compact == "null";
}

std::optional<std::string> Nullable(const std::map<std::string, std::string>& fields,
                                    std::string_view name, std::optional<std::string> decoded) {
  if (SentNull(fields, name)) return std::string();
  return decoded;
}

std::optional<int64_t> NullableInt(const std::map<std::string, std::string>& fields,
                                   std::string_view name, std::optional<int64_t> decoded) {
  if (SentNull(fields, name)) return 0;
  return decoded;
}

std::optional<calendar::Date> ParseDate(auth::ValidationError& errs, std::string_view name,
                                        const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (text->empty()) return calendar::Date();
  try {
    return calendar::Parse(*text);  // a real day, year 1000 or later
  } catch (const Error&) {
  }
  errs.Add(std::string(name), "invalid");
  return std::nullopt;
}

}  // namespace vorlo::http::admin
