// Authentication and the per-operation access policy. Authenticate turns the caller's credential
// (a bearer API key or device token, else the session cookie) into a principal in the request
// context; Enforce applies the operation's policy: public or not, the accepted methods, the CSRF
// double-submit check for cookie sessions, and the TOTP enrolment rule. The session cookie
// helpers are used by the login, logout and desktop handlers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "http/middleware/middleware.h"
#include "http/middleware/policy.h"
#include "reqctx/identity.h"

namespace vorlo::http::middleware {

inline constexpr std::string_view kSessionCookie = "vorlo_session";
inline constexpr std::string_view kCSRFCookie = "vorlo_csrf";
inline constexpr std::string_view kCSRFHeader = "X-CSRF-Token";

// Resolves credentials to principals; implemented by the accounts service. Each call throws an
// Error that is auth::kErrUnauthenticated (possibly wrapped) for an invalid, unknown, expired
// or revoked credential; any other error is a fault. Must be safe on many threads at once.
class Authenticator {
 public:
  virtual ~Authenticator() = default;
  virtual auth::Principal AuthenticateAPIKey(const Context& ctx, std::string_view token) = 0;
  virtual auth::Principal AuthenticateDevice(const Context& ctx, std::string_view token) = 0;
  virtual auth::Principal AuthenticateSession(const Context& ctx, std::string_view token) = 0;
};

// Per-operation middleware. `auth` must outlive the handler.
Middleware Authenticate(Authenticator& auth);

struct EnforceOptions {
  // Operation ids open to a user who must enrol in TOTP first.
  std::vector<std::string> totp_allowed;
};

// Per-operation middleware. `policies` must outlive the handler.
Middleware Enforce(const Policies& policies, EnforceOptions options);

// The value of the first cookie named `name` of the request, or empty.
std::string_view CookieValue(const server::Request& req, std::string_view name);

// Sets the session cookie (HttpOnly) and a fresh CSRF cookie readable by scripts, both with
// path "/", `expires`, SameSite Lax and Secure when `secure`. Throws when the random source
// fails, before any cookie is set.
void SetSessionCookies(server::ResponseWriter& w, std::string_view token, Time expires, bool secure);
// Deletes both cookies.
void ClearSessionCookies(server::ResponseWriter& w, bool secure);
// The session cookie's value, or empty.
std::string SessionToken(const server::Request& req);

}  // namespace vorlo::http::middleware
