#include "http/middleware/auth.h"

#include <ctime>

#include <fmt/format.h>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "http/middleware/text.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::middleware {
namespace {

using server::Request;
using server::ResponseWriter;

using internal::TrimSpace;

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool ValidCSRF(const Request& req) {
  std::string_view header = req.headers().Get(kCSRFHeader);
  std::string_view cookie = CookieValue(req, kCSRFCookie);
  if (header.empty() || cookie.empty()) return false;
  return crypto::ConstantTimeEqual(header, cookie);
}

std::string HTTPDate(Time t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::string Cookie(std::string_view name, std::string_view value, std::string_view expiry,
                   bool http_only, bool secure) {
  std::string c = fmt::format("{}={}; Path=/; {}", name, value, expiry);
  if (http_only) c += "; HttpOnly";
  if (secure) c += "; Secure";
  c += "; SameSite=Lax";
  return c;
}

}  // namespace

std::string_view CookieValue(const Request& req, std::string_view name) {
  for (std::string_view line : req.headers().Values("Cookie")) {
    while (!line.empty()) {
      size_t semi = line.find(';');
      std::string_view part = TrimSpace(line.substr(0, semi));
      line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
      size_t eq = part.find('=');
      if (eq == std::string_view::npos || TrimSpace(part.substr(0, eq)) != name) continue;
      std::string_view value = TrimSpace(part.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
  }
  return {};
}

Middleware Authenticate(Authenticator& auth) {
  return [&auth](Handler next) -> Handler {
    return [next = std::move(next), &auth](const Context& ctx, Request& req, ResponseWriter& w) {
      std::optional<auth::Principal> principal;
      std::string method;
      std::string_view header = req.headers().Get("Authorization");
      if (!header.empty()) {
        try {
          size_t space = header.find(' ');
          std::string_view token;
          if (space != std::string_view::npos &&
              server::EqualFold(header.substr(0, space), "Bearer")) {
            token = TrimSpace(header.substr(space + 1));
          }
          if (!token.empty() && StartsWith(token, reqctx::kAPIKeyPrefix)) {
            principal = auth.AuthenticateAPIKey(ctx, token);
            method = "api_key";
          } else if (!token.empty() && StartsWith(token, reqctx::kDeviceTokenPrefix)) {
            principal = auth.AuthenticateDevice(ctx, token);
            method = "device";
          } else if (token.empty() || (!StartsWith(token, reqctx::kGatewayKeyPrefix) &&
                                       !StartsWith(token, reqctx::kSensorKeyPrefix))) {
            throw Error(auth::kErrUnauthenticated);
          }
          // Sensor and gateway keys go on without a principal: the ingest handler checks them.
        } catch (const Error& e) {
          if (errors::Is(e, auth::kErrUnauthenticated)) {
            w.headers().Set("WWW-Authenticate", "Bearer realm=\"vorlo\"");
            problem::Write(w, ctx, &req, "unauthorized");
          } else {
            respond::Error(w, ctx, req, e);
          }
          return;
        }
      } else if (std::string_view session = CookieValue(req, kSessionCookie); !session.empty()) {
        try {
          principal = auth.AuthenticateSession(ctx, session);
          method = "session";
        } catch (const Error& e) {
          // A stale cookie leaves the request anonymous; public operations still work.
          if (!errors::Is(e, auth::kErrUnauthenticated)) {
            respond::Error(w, ctx, req, e);
            return;
          }
        }
      }
      if (!principal) {
        next(ctx, req, w);
        return;
      }
      reqctx::From(ctx)->auth_method = method;
      next(auth::WithPrincipal(ctx, std::move(*principal)), req, w);
    };
  };
}

Middleware Enforce(const Policies& policies, EnforceOptions options) {
  return [&policies, options = std::move(options)](Handler next) -> Handler {
    return [next = std::move(next), &policies, options](const Context& ctx, Request& req,
                                                         ResponseWriter& w) {
      auto info = reqctx::From(ctx);
      const Policy* p = policies.Lookup(req.method(), info->route);
      if (p == nullptr) {
        problem::Write(w, ctx, &req, "forbidden");
        return;
      }
      if (p->Public()) {
        next(ctx, req, w);
        return;
      }
      if (info->auth_method == "none" || !p->Accepts(info->auth_method)) {
        problem::Write(w, ctx, &req, "unauthorized");
        return;
      }
      // Every unsafe cookie-session request needs the token, whatever the policy's flag says:
      // the browser sends the cookie on cross-site requests too.
      if (info->auth_method == "session" && UnsafeMethod(req.method()) && !ValidCSRF(req)) {
        problem::Write(w, ctx, &req, "csrf_failed");
        return;
      }
      const auth::Principal* principal = auth::PrincipalFrom(ctx);
      if (principal != nullptr && principal->totp_enrolment_required &&
          std::find(options.totp_allowed.begin(), options.totp_allowed.end(), p->operation_id) ==
              options.totp_allowed.end()) {
        problem::Write(w, ctx, &req, "totp_enrolment_required");
        return;
      }
      next(ctx, req, w);
    };
  };
}

void SetSessionCookies(ResponseWriter& w, std::string_view token, Time expires, bool secure) {
  std::string csrf = crypto::RandomToken(32);
  std::string expiry = "Expires=" + HTTPDate(expires);
  w.headers().Add("Set-Cookie", Cookie(kSessionCookie, token, expiry, true, secure));
  w.headers().Add("Set-Cookie", Cookie(kCSRFCookie, csrf, expiry, false, secure));
}

void ClearSessionCookies(ResponseWriter& w, bool secure) {
  w.headers().Add("Set-Cookie", Cookie(kSessionCookie, "", "Max-Age=0", true, secure));
  w.headers().Add("Set-Cookie", Cookie(kCSRFCookie, "", "Max-Age=0", false, secure));
}

std::string SessionToken(const Request& req) { return std::string(CookieValue(req, kSessionCookie)); }

}  // namespace vorlo::http::middleware
