/*
 * Answers public marina requests either with data or with an HTML page carrying the marina's own
 * head, and lets clients revalidate the profile answers by ETag. The profile operations run their
 * service call inside withProfiles, which turns a missing service or a thrown error into an
 * answer, and pass the result to cached or writeImage. GetPublicMarina stands apart: it reads the
 * marina service and asks the profile service only for one flag. ProfilePage::Serve checks the
 * path, picks the index document, fetches the head and splices it in with injectHead. Headers are
 * set before the status is written, so a 304 carries them too.
 */
#include "http/public/profile_handlers.h"

#include <any>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/marina/service.h"
#include "domain/pricelist/errors.h"
#include "domain/profile/service.h"
#include "http/api/route_table.h"
#include "http/public/operations.h"
#include "http/respond/respond.h"

namespace vorlo::http::publicapi {
namespace {

using OJ = nlohmann::ordered_json;

// Keeps a title, a "</head>" and the exact `<html lang="it"` text, because injectHead looks for
// all three.
constexpr std::string_view kFallbackIndex =
    "<!doctype html><html lang=\"it\"><head><meta charset=\"utf-8\"><title>Vorlo</title></head>"
    "<body><div id=\"root\"></div></body></html>";

// Both the JSON operations and the page consult this list, so an error added here is hidden behind
// the not-found answer in both.
bool isProfileNotFound(const Error& e) {
  return errors::Is(e, profile::kErrNotPublished) ||
         errors::Is(e, pricelist::kErrNoPublicTransitMatrix) || errors::Is(e, auth::kErrNotFound);
}

// Every reason not to show a profile answers the same 404, kept out of search indexes.
void profileErr(server::ResponseWriter& w, const Context& ctx, server::Request& req,
                const Error& e) {
  // The original error is replaced by kErrNotPublished, so the caller cannot tell which of the
  // reasons applied. Other errors pass through unchanged.
  if (isProfileNotFound(e)) {
    w.headers().Set("X-Robots-Tag", "noindex");
    respond::Error(w, ctx, req, Error(profile::kErrNotPublished));
    return;
  }
  respond::Error(w, ctx, req, e);
}

// Sends the record, or a bare 304 when the client already holds this tag. The record is encoded
// only when it is really sent.
void cached(server::ResponseWriter& w, server::Request& req, std::string_view cache_control,
            const std::string& etag, const OJ& record) {
  w.headers().Set("Cache-Control", cache_control);
  w.headers().Set("ETag", etag);
  w.headers().Set("Vary", "Accept-Encoding");
  if (etagMatch(req.headers().Get("If-None-Match"), etag)) {
    w.WriteHeader(304);
    return;
  }
  respond::JSONText(w, 200, json::Encode(record));
}

void writeImage(server::ResponseWriter& w, server::Request& req, const profile::Image& img,
                std::string_view cache_control) {
  w.headers().Set("Content-Type", img.content_type);
  w.headers().Set("Cache-Control", cache_control);
  w.headers().Set("X-Content-Type-Options", "nosniff");
  // An image without a tag skips revalidation and is sent in full each time.
  if (!img.etag.empty()) {
    w.headers().Set("ETag", img.etag);
    if (etagMatch(req.headers().Get("If-None-Match"), img.etag)) {
      w.WriteHeader(304);
      return;
    }
  }
  w.WriteHeader(200);
  if (!req.IsHead()) (void)w.Write(img.body);
}

// The first value of the query parameter, percent-decoded; empty when absent.
std::string queryValue(std::string_view query, std::string_view name) {
  // Works on one key or value after the query has been split, so an encoded "%26" or "%3D" inside
  // a value does not act as a separator. For "%41" the digits 4 and 1 give 4 * 16 + 1 = 65, the
  // letter "A". A broken escape such as "%zz" or a trailing "%4" stays as written.
  auto decode = [](std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        auto hex = [](char c) -> int {
          if (c >= '0' && c <= '9') return c - '0';
          if (c >= 'a' && c <= 'f') return c - 'a' + 10;
          if (c >= 'A' && c <= 'F') return c - 'A' + 10;
          return -1;
        };
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0) {
          out += s[i];
          continue;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    size_t eq = piece.find('=');
    std::string key = decode(piece.substr(0, eq));
    // With "a=1&a=2" the first match wins and gives "1". A key without "=" gives an empty string,
    // the same as an absent key.
    if (key != name) continue;
    return eq == std::string_view::npos ? "" : decode(piece.substr(eq + 1));
  }
  return "";
}

std::string langParam(server::Request& req) {
  std::string lang = queryValue(req.raw_query(), "lang");
  return lang.empty() ? "it" : lang;
}

// Changes ASCII letters only and keeps the length, so injectHead can use positions found in the
// lowered copy on the original text.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The slug of "/p/{slug}" or "/p/{slug}/": 3 to 63 of a-z, 0-9 and "-".
std::optional<std::string> pageSlug(std::string_view path) {
  // "/p/abc/" loses its prefix and one trailing slash and yields "abc". "/p/abc//" and "/p/a/b"
  // fail because a slash remains, and "/p/" because nothing is left.
  if (!path.starts_with("/p/")) return std::nullopt;
  path.remove_prefix(3);
  if (path.ends_with("/")) path.remove_suffix(1);
  if (path.size() < 3 || path.size() > 63) return std::nullopt;
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::nullopt;
  }
  return std::string(path);
}

// 12 hex digits of the SHA-256 of the finished page.
std::string shortETag(std::string_view page) { return crypto::SHA256Hex(page).substr(0, 12); }

void profileNotFound(server::ResponseWriter& w) {
  w.headers().Set("X-Robots-Tag", "noindex");
  w.headers().Set("Cache-Control", "no-store");
  w.headers().Set("Content-Type", "text/plain; charset=utf-8");
  w.headers().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(404);
  (void)w.Write("404 page not found\n");
}

// The service's answer, or the not-found answer without a profile service.
template <class F>
void withProfiles(const Handler& h, const Context& ctx, server::Request& req,
                  server::ResponseWriter& w, F f) {
  // AddProfileOperations binds the profile operations even without a profile service, so its
  // absence has to be handled on each call.
  if (h.profiles == nullptr) {
    profileErr(w, ctx, req, Error(profile::kErrNotPublished));
    return;
  }
  try {
    f(*h.profiles);
  } catch (const Error& e) {
    profileErr(w, ctx, req, e);
  }
}

}  // namespace

std::string_view FallbackIndex() { return kFallbackIndex; }

// Compares weakly: "W/" is dropped from both sides. For the tag "b" in quotes and the header value
// `W/"a", "b"`, the first part fails, the second is trimmed and matches.
bool etagMatch(std::string_view value, std::string_view tag) {
  if (value.empty()) return false;
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  while (true) {
    size_t comma = value.find(',');
    std::string_view part = value.substr(0, comma);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    if (part == "*") return true;
    if (part.starts_with("W/")) part.remove_prefix(2);
    if (part == tag) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// Old titles go first and the head is inserted afterwards, so a title inside the new head
// survives. A title that is never closed ends the removal and stays in the text. Without a
// "</head>" the head is left out.
std::string injectHead(std::string_view doc, std::string_view head, std::string_view lang) {
  // 1. Titles out, with the white space after each; letter case ignored, shortest match.
  std::string low = lower(std::string(doc));
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t open = low.find("<title>", pos);
    if (open == std::string::npos) break;
    size_t close = low.find("</title>", open + 7);
    if (close == std::string::npos) break;
    out.append(doc.substr(pos, open - pos));
    size_t end = close + 8;
    while (end < doc.size() && (doc[end] == ' ' || doc[end] == '\t' || doc[end] == '\n' ||
                                doc[end] == '\r' || doc[end] == '\f' || doc[end] == '\v')) {
      ++end;
    }
    pos = end;
  }
  out.append(doc.substr(pos));
  // 2-3. The head before the first "</head>".
  size_t at = lower(out).find("</head>");
  if (at != std::string::npos) out.insert(at, head);
  // 4. The document's language.
  if (lang == "en") {
    // The search is case-sensitive, and 15 is the length of the text being replaced.
    size_t l = out.find("<html lang=\"it\"");
    if (l != std::string::npos) out.replace(l, 15, "<html lang=\"en\"");
  }
  return out;
}

void ProfilePage::Serve(const Context& ctx, server::Request& req, server::ResponseWriter& w) {
  std::optional<std::string> slug = pageSlug(req.path());
  if (!slug || profiles_ == nullptr) return profileNotFound(w);
  w.headers().Set("Content-Type", "text/html; charset=utf-8");
  w.headers().Set("Referrer-Policy", "strict-origin-when-cross-origin");
  std::optional<std::string_view> idx = index ? index() : std::nullopt;
  std::string_view doc = idx && !idx->empty() ? *idx : kFallbackIndex;
  // Any non-empty value counts, "preview=0" included. The profile service is not asked, so the
  // plain index is served even for an unpublished marina, and it is kept out of caches and search
  // indexes.
  if (!queryValue(req.raw_query(), "preview").empty()) {
    w.headers().Set("Cache-Control", "no-store");
    w.headers().Set("X-Robots-Tag", "noindex");
    w.WriteHeader(200);
    if (!req.IsHead()) (void)w.Write(doc);
    return;
  }
  // Lowered so that "EN" also meets injectHead's test for "en". Unlike langParam, an absent
  // language stays empty here.
  std::string lang = lower(queryValue(req.raw_query(), "lang"));
  std::shared_ptr<const profile::Head> head;
  try {
    head = profiles_->PageHead(ctx, *slug, lang);
  } catch (const Error& e) {
    if (isProfileNotFound(e)) return profileNotFound(w);
    respond::Error(w, ctx, req, e);
    return;
  }
  std::string page = injectHead(doc, head->html, lang);
  // The tag joins the head's own tag with a hash of the finished page, so a new index document
  // changes it even when the profile has not changed. The quotes are stripped first to avoid
  // nesting them: `"abc"` with the hash 0123456789ab becomes `"abc-0123456789ab"`.
  std::string inner = head->etag;
  if (inner.size() >= 2 && inner.front() == '"' && inner.back() == '"') {
    inner = inner.substr(1, inner.size() - 2);
  }
  std::string tag = "\"" + inner + "-" + shortETag(page) + "\"";
  w.headers().Set("Cache-Control", "public, max-age=300");
  w.headers().Set("ETag", tag);
  w.headers().Set("Vary", "Accept-Encoding");
  if (etagMatch(req.headers().Get("If-None-Match"), tag)) {
    w.WriteHeader(304);
    return;
  }
  w.WriteHeader(200);
  if (!req.IsHead()) (void)w.Write(page);
}

void Handler::GetPublicProfile(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view slug) const {
  withProfiles(*this, ctx, req, w, [&](profile::Service& s) {
    profile::Public pub = s.PublicProfile(ctx, slug, langParam(req));
    cached(w, req, "public, max-age=300", pub.etag, pub.data);
  });
}

void Handler::GetPublicProfileMap(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view slug) const {
  withProfiles(*this, ctx, req, w, [&](profile::Service& s) {
    profile::Tagged t = s.PublicMap(ctx, slug);
    cached(w, req, "public, max-age=3600", t.etag, t.data);
  });
}

void Handler::GetPublicProfilePrices(const Context& ctx, ResponseWriter& w, Request& req,
                                     std::string_view slug) const {
  withProfiles(*this, ctx, req, w, [&](profile::Service& s) {
    profile::Tagged t = s.PublicPrices(ctx, slug, langParam(req));
    cached(w, req, "public, max-age=3600", t.etag, t.data);
  });
}

void Handler::GetPublicOccupancy(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view slug) const {
  withProfiles(*this, ctx, req, w, [&](profile::Service& s) {
    profile::Tagged t = s.PublicOccupancy(ctx, slug);
    cached(w, req, "public, max-age=60", t.etag, t.data);
  });
}

void Handler::GetPublicProfilePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view slug, std::string_view file_id) const {
  withProfiles(*this, ctx, req, w, [&](profile::Service& s) {
    // Caches may keep a photo for a year (365 * 86400 seconds) without asking again, so a file id
    // has to keep standing for the same image.
    writeImage(w, req, s.PublicPhoto(ctx, slug, file_id), "public, max-age=31536000, immutable");
  });
}

// Errors go out as the service raised them, without the mapping in profileErr.
void Handler::GetPublicMarina(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view slug) const {
  try {
    marina::PublicMarina m = marinas->PublicBySlug(ctx, slug);
    OJ o = {{"booking_enabled", m.booking_enabled},
            {"default_locale", m.default_locale},
            {"locales", m.locales}};
    // The embed origins and the published flag are left out when empty or false, so a reader must
    // take a missing member as that value.
    if (!m.embed_origins.empty()) o["embed_origins"] = m.embed_origins;
    o["name"] = m.name;
    if (profiles != nullptr && profiles->Published(ctx, m.slug)) o["profile_published"] = true;
    o["slug"] = m.slug;
    w.headers().Set("Cache-Control", "public, max-age=60");
    respond::JSONText(w, 200, json::Encode(o));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void AddProfileOperations(const Handler& h, OperationTable& ops) {
  using Method = void (Handler::*)(const Context&, ResponseWriter&, Request&, std::string_view)
      const;
  auto bind = [&ops](std::string_view id, Method m) {
    ops[id] = [m](const Handler& hh, const Context& ctx, ResponseWriter& w, Request& req,
                  const api::PathValues& path, const std::any&) {
      (hh.*m)(ctx, w, req, path.Get("slug"));
    };
  };
  // GetPublicMarina uses the marina service without a null check, so it is bound only when that
  // service is set.
  if (h.marinas != nullptr) bind("getPublicMarina", &Handler::GetPublicMarina);
  bind("getPublicProfile", &Handler::GetPublicProfile);
  bind("getPublicProfileMap", &Handler::GetPublicProfileMap);
  bind("getPublicProfilePrices", &Handler::GetPublicProfilePrices);
  bind("getPublicOccupancy", &Handler::GetPublicOccupancy);
  ops["getPublicProfilePhoto"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                    Request& req, const api::PathValues& path, const std::any&) {
    hh.GetPublicProfilePhoto(ctx, w, req, path.Get("slug"), path.Get("fileId"));
  };
}

}  // namespace vorlo::http::publicapi
