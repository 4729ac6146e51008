// getMeta, login and logout, the caller's own account, its second factor, and the event stream.
#include <chrono>

#include "domain/auth/errors.h"
#include "http/admin/frame.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/middleware/auth.h"
#include "http/problem/problem.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
namespace {

// Runs a handler's work and turns a thrown Error into the error response. A step should therefore
// do whatever can throw before it writes; an Error after that would add a second answer to a
// started one.
template <class F>
void AccountAnswer(const Context& ctx, ResponseWriter& w, Request& req, F&& step) {
  try {
    step();
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

// How the request was authenticated, as the Me record names it; a user principal came in on a
// session cookie (the only credential that yields one).
std::string_view AuthMethodOf(const Context& ctx) {
  const auth::Principal* p = Principal(ctx);
  // Without a principal the answer is "session" too; other kinds are reported under their own
  // name.
  if (p == nullptr || p->kind == auth::kKindUser) return "session";
  return p->kind;
}

}  // namespace

void Handler::GetMeta(const Context&, ResponseWriter& w, Request&) const {
  // An empty edition is reported as "server", so clients do not see a blank value.
  WriteRecord(w, 200,
              api::Meta{.api_version = meta->api_version,
                        .capabilities = meta->AllCapabilities(),
                        .demo_pairing = meta->demo_pairing,
                        .edition = meta->edition.empty() ? "server" : meta->edition,
                        .local_mode = meta->local_mode,
                        .pricing_engine_version = meta->pricing_engine_version,
                        .version = meta->version});
}

// Has its own try block around the service call because one error gets a different status here.
// The work after a successful login goes through AccountAnswer like the other handlers.
void Handler::Login(const Context& ctx, ResponseWriter& w, Request& req) const {
  // A malformed body is refused here, before the service counts an attempt.
  api::LoginRequest body;
  // On false the handler returns without writing anything more, as do the other handlers that take
  // a body.
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::LoginResult result;
  try {
    // A code missing from the request is passed on as an empty string.
    result = accounts->Login(ctx, {.email = body.email,
                                   .password = body.password,
                                   .totp_code = body.totp_code.value_or(""),
                                   .recovery_code = body.recovery_code.value_or("")});
  } catch (const Error& e) {
    // A wrong second factor at login is a failed authentication; elsewhere it is bad input.
    if (errors::Is(e, auth::kErrInvalidTOTP)) {
      problem::Write(w, ctx, &req, "invalid_totp", {problem::Status(401)});
    } else {
      respond::Error(w, ctx, req, e);
    }
    return;
  }
  AccountAnswer(ctx, w, req, [&] {
    // Read before the cookies, so that a failure leaves no half-written answer.
    auth::MeInfo me = accounts->Me(ctx, result.principal.get());
    // The last argument is true when the configuration demands it or when this request itself came
    // over TLS.
    middleware::SetSessionCookies(w, result.token, result.expires_at,
                                  secure_cookies || req.tls());
    // The method is given literally: `ctx` still describes the request as it arrived, before this
    // login created the session.
    WriteRecord(w, 200, view::Me(me, "session"));
  });
}

void Handler::Logout(const Context& ctx, ResponseWriter& w, Request& req) const {
  AccountAnswer(ctx, w, req, [&] {
    // The service ends the session before the cookies are cleared. If it throws, the browser keeps
    // its cookies and can try again.
    accounts->Logout(ctx, middleware::SessionToken(req));
    middleware::ClearSessionCookies(w, secure_cookies || req.tls());
    WriteEmpty(w, 204);
  });
}

void Handler::GetMe(const Context& ctx, ResponseWriter& w, Request& req) const {
  AccountAnswer(ctx, w, req, [&] {
    // The caller comes from the request's context, so no account id is accepted from the client.
    WriteRecord(w, 200, view::Me(accounts->Me(ctx, &Caller(ctx)), AuthMethodOf(ctx)));
  });
}

void Handler::UpdateMe(const Context& ctx, ResponseWriter& w, Request& req) const {
  // Absent and null members alike leave the value unchanged.
  api::MePatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AccountAnswer(ctx, w, req, [&] {
    const auth::Principal* p = &Caller(ctx);
    std::optional<std::string> locale;
    // Turns the typed locale into plain text; an absent one stays empty and means no change.
    if (body.locale) locale = body.locale->value();
    accounts->UpdateProfile(ctx, p, body.name, locale);
    // The account is read again after the update, so the answer shows what is stored and not what
    // was sent.
    WriteRecord(w, 200, view::Me(accounts->Me(ctx, p), AuthMethodOf(ctx)));
  });
}

void Handler::ChangePassword(const Context& ctx, ResponseWriter& w, Request& req) const {
  api::ChangePasswordRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AccountAnswer(ctx, w, req, [&] {
    // Both passwords go to the service, and a refusal comes back as an Error. No cookies are set
    // here, unlike in ConfirmTotp.
    accounts->ChangePassword(ctx, &Caller(ctx), body.current_password, body.new_password);
    WriteEmpty(w, 204);
  });
}

void Handler::RequestPasswordReset(const Context& ctx, ResponseWriter& w, Request& req) const {
  api::PasswordResetRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AccountAnswer(ctx, w, req, [&] {
    // Works without a signed-in caller. Success carries no body, so nothing the service found out
    // about the address is returned.
    accounts->RequestPasswordReset(ctx, body.email);
    WriteEmpty(w, 204);
  });
}

void Handler::ConfirmPasswordReset(const Context& ctx, ResponseWriter& w, Request& req) const {
  api::PasswordResetConfirm body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AccountAnswer(ctx, w, req, [&] {
    // The token from the request takes the place of a signed-in caller. No session cookies are
    // set, so this handler does not log the user in.
    accounts->ConfirmPasswordReset(ctx, body.token, body.new_password);
    WriteEmpty(w, 204);
  });
}

// First of two steps: it returns the secret as text, URL and QR image, and ConfirmTotp then takes
// a code. There is no request body to decode.
void Handler::EnrollTotp(const Context& ctx, ResponseWriter& w, Request& req) const {
  AccountAnswer(ctx, w, req, [&] {
    auth::TOTPEnrolment e = accounts->BeginTOTPEnrolment(ctx, &Caller(ctx));
    WriteRecord(w, 200, api::TotpEnrollment{.otpauth_url = std::move(e.otpauth_url),
                                            .qr_svg = std::move(e.qr_svg),
                                            .secret = std::move(e.secret)});
  });
}

void Handler::ConfirmTotp(const Context& ctx, ResponseWriter& w, Request& req) const {
  api::TotpCode body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AccountAnswer(ctx, w, req, [&] {
    // Returns the recovery codes together with the token of a new session. Cookies are touched
    // only after this call succeeds, so a wrong code leaves the current ones alone.
    auto [codes, token] = accounts->ConfirmTOTP(ctx, &Caller(ctx), body.code);
    // Every earlier session is gone: the browser continues on the new one.
    middleware::SetSessionCookies(w, token, clock->Now() + auth::kSessionAbsolute,
                                  secure_cookies || req.tls());
    WriteRecord(w, 200, api::RecoveryCodes{.codes = std::move(codes)});
  });
}

void Handler::DisableTotp(const Context& ctx, ResponseWriter& w, Request& req) const {
  api::TotpDisableRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AccountAnswer(ctx, w, req, [&] {
    // Password and code are both handed over, so the session alone is not what the service has to
    // go by.
    accounts->DisableTOTP(ctx, &Caller(ctx), body.password, body.code);
    WriteEmpty(w, 204);
  });
}

void Handler::RegenerateRecoveryCodes(const Context& ctx, ResponseWriter& w,
                                      Request& req) const {
  api::TotpCode body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AccountAnswer(ctx, w, req, [&] {
    // The service call is evaluated before WriteRecord starts, so a refused code still gets a
    // proper error answer.
    WriteRecord(w, 200, api::RecoveryCodes{.codes = accounts->RegenerateRecoveryCodes(
                                               ctx, &Caller(ctx), body.code)});
  });
}

// The marina lookup is made only for its exception; its result is dropped. A refusal reaches
// AccountAnswer as an ordinary error response.
void Handler::Stream(const Context& ctx, ResponseWriter& w, Request& req,
                     const api::StreamParams& params) const {
  AccountAnswer(ctx, w, req, [&] {
    const auth::Principal& p = Caller(ctx);
    // Access is checked before any stream header is written.
    stream_marinas->GetMarina(ctx, &p, params.marina_id);
    try {
      // A missing last event id becomes an empty string.
      sse->Serve(ctx, w, p.ID(), params.marina_id, params.last_event_id.value_or(""));
    } catch (const Error& e) {
      // Only the stream limit is handled here; the bare throw passes any other Error unchanged to
      // AccountAnswer, which wraps this block.
      if (!errors::Is(e, sse::kErrTooManyStreams)) throw;
      problem::Write(w, ctx, &req, "rate_limited",
                     {problem::Detail("too many concurrent streams"),
                      problem::RetryAfter(std::chrono::seconds(10))});
    }
  });
}

// Registers an operation only when the services it needs are set, because the methods use those
// pointers without testing them. The entries receive the handler with each call and do not capture
// it, so the table holds no reference to `handler`.
void AddAccountOperations(const Handler& handler, OperationTable& ops) {
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  if (handler.meta != nullptr) {
    ops["getMeta"] = [](H h, C ctx, ResponseWriter& w, Request& req, P, A) {
      h.GetMeta(ctx, w, req);
    };
  }
  if (handler.accounts != nullptr) {
    using Method = void (Handler::*)(const Context&, ResponseWriter&, Request&) const;
    // These methods share one signature, so a table of member pointers replaces a lambda for each.
    // A new operation of that shape needs only a row here.
    const std::pair<std::string_view, Method> plain[] = {
        {"login", &Handler::Login},
        {"logout", &Handler::Logout},
        {"getMe", &Handler::GetMe},
        {"updateMe", &Handler::UpdateMe},
        {"changePassword", &Handler::ChangePassword},
        {"requestPasswordReset", &Handler::RequestPasswordReset},
        {"confirmPasswordReset", &Handler::ConfirmPasswordReset},
        {"enrollTotp", &Handler::EnrollTotp},
        {"confirmTotp", &Handler::ConfirmTotp},
        {"disableTotp", &Handler::DisableTotp},
        {"regenerateRecoveryCodes", &Handler::RegenerateRecoveryCodes},
    };
    for (const auto& [id, method] : plain) {
      // `method` is captured by value, since the table is gone once this function returns.
      ops[id] = [method](H h, C ctx, ResponseWriter& w, Request& req, P, A) {
        (h.*method)(ctx, w, req);
      };
    }
  }
  // Stream uses both services: one for the access check, the other to serve the events.
  if (handler.sse != nullptr && handler.stream_marinas != nullptr) {
    // Listed apart from the table because it also takes typed parameters, unpacked from the
    // std::any.
    ops["stream"] = [](H h, C ctx, ResponseWriter& w, Request& req, P, A a) {
      h.Stream(ctx, w, req, api::ParamsOf<api::StreamParams>(a));
    };
  }
}

}  // namespace vorlo::http::admin
