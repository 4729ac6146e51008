/*
 * Builds the answers and reads the partial-update values that the admin handlers share. The Write
 * functions set their headers first and send the status and any body last; WriteAttachment and
 * WritePDF mostly arrange arguments for WriteDownload and WriteSandboxed. On the input side,
 * Nullable and NullableInt ask SentNull how a member was sent and turn a null into a present empty
 * value, which the decoded optional alone cannot express.
 */
#include "http/admin/frame.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace vorlo::http::admin {

const auth::Principal* Principal(const Context& ctx) { return auth::PrincipalFrom(ctx); }

// Throws instead of writing an answer, so a handler calls it inside the step given to Answer,
// which turns the Error into the response.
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
  h.Set("Content-Disposition", AttachmentDisposition(file_name));
  h.Set("Cache-Control", "no-store");
  w.WriteHeader(200);
  w.Write(bytes);
}

std::string AttachmentDisposition(std::string_view file_name) {
  std::string plain;
  plain.reserve(file_name.size());
  bool changed = false;
  for (char ch : file_name) {
    const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
    // Replacement goes byte by byte, so a two-byte UTF-8 letter leaves two underscores.
    plain += keep ? ch : '_';
    changed = changed || !keep;
  }
  std::string out = "attachment; filename=\"" + plain + "\"";
  if (!changed) return out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "; filename*=UTF-8''";
  for (char ch : file_name) {
    // Unsigned, since where char is signed a byte above 0x7F would be negative: std::isalnum is
    // undefined for it and b >> 4 would index before kHex. As unsigned, 0xC3 gives kHex[12] and
    // kHex[3], written %C3.
    const auto b = static_cast<unsigned char>(ch);
    if (std::isalnum(b) != 0 || ch == '.' || ch == '_' || ch == '-' || ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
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
    // Quotes stay in the text, so the JSON string "null" compares as six characters and is not
    // taken for a null.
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
  // A sent 0 and a sent null give the same result here; only an absent member can stay nullopt.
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
  // The nullopt returned next is the same one that means no change, so a caller has to look at
  // errs before applying the result.
  errs.Add(std::string(name), "invalid");
  return std::nullopt;
}

}  // namespace vorlo::http::admin
