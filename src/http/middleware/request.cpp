/*
 * Each middleware here is built in layers: the factory takes the configuration, the function it
 * returns takes the next handler, and the innermost lambda runs once per request. What is learned
 * about a request travels in one shared record reached through the context, so a change made by an
 * inner layer is visible to an outer one once the inner call returns. RequestID must therefore
 * wrap the layers that use the record, and Route must run before BodyLimitByPolicy and
 * RequireJSON, which look up their policy by the recorded route. The body-limit variants differ
 * only in how they choose the number and share ServeLimited.
 */
#include "http/middleware/request.h"

#include <execinfo.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "crypto/secret.h"
#include "http/middleware/text.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::middleware {
namespace {

using server::Request;
using server::ResponseWriter;

// The identifier goes into a response header and the log, so both length and alphabet are checked:
// "abc" fails with 3 characters, "req-1.2_3" passes with 9. Empty text fails the length test.
bool ValidRequestID(std::string_view id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (char c : id) {
    // std::isalnum is undefined for negative values other than EOF, and a plain char may be
    // negative for bytes above 127, hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
      return false;
    }
  }
  return true;
}

// The address text (IPv4-mapped turned into IPv4), or empty when it does not parse.
std::string AddrText(std::string_view ip) {
  try {
    return reqctx::Unmap(ParseIPAddr(ip)).String();
  } catch (const Error&) {
    return {};
  }
}

// The address of the direct peer "ip:port", or empty.
std::string PeerAddress(std::string_view remote) {
  try {
    return AddrText(SplitHostPort(remote).host);
  } catch (const Error&) {
    return {};
  }
}

using internal::TrimSpace;

// Expects text already normalised by AddrText, because the address is not unmapped again here.
// Empty or unparsable text counts as untrusted, and so does any address when the list is empty.
bool Trusted(const std::vector<IPPrefix>& trusted, std::string_view ip) {
  if (ip.empty()) return false;
  IPAddr a;
  try {
    a = ParseIPAddr(ip);
  } catch (const Error&) {
    return false;
  }
  for (const IPPrefix& p : trusted) {
    if (p.Contains(a)) return true;
  }
  return false;
}

std::string StackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  // backtrace_symbols returns one malloc'ed block holding both the array and its strings, so a
  // single free releases it and the strings must not be freed one by one.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  // The symbol array is null when its allocation failed; the loop then does not run and the trace
  // is empty.
  for (int i = 0; i < n && symbols; ++i) {
    out += symbols.get()[i];
    out += '\n';
  }
  return out;
}

void ServeLimited(const Handler& next, int64_t limit, const Context& ctx, Request& req,
                  ResponseWriter& w) {
  auto declared = req.body().declared_length();
  // Refusing on the declared length means that neither the handler runs nor the body is read. A
  // length equal to the limit passes.
  if (declared && *declared > limit) {
    problem::Write(w, ctx, &req, "bad_request",
                   {problem::Status(413), problem::Detail("request body too large")});
    return;
  }
  // A body without a declared length gets past the test above, so the cap must also hold while the
  // body is read. A negative limit becomes 0.
  if (req.body().present()) req.body().LimitTo(limit < 0 ? 0 : limit);
  next(ctx, req, w);
}

}  // namespace

Middleware RequestID() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](const Context& ctx, Request& req, ResponseWriter& w) {
      std::string id(req.headers().Get("X-Request-ID"));
      // The argument 12 yields 16 characters, which itself satisfies ValidRequestID.
      if (!ValidRequestID(id)) id = crypto::RandomIdentifier(12);
      auto info = std::make_shared<reqctx::Info>();
      info->request_id = id;
      info->method = req.method();
      info->scheme = req.tls() ? "https" : "http";
      info->auth_method = "none";
      info->user_agent = reqctx::TruncateUserAgent(req.headers().Get("User-Agent"));
      // This is the direct peer; RealIP may replace it later, but uses it first to decide whether
      // forwarding headers count.
      info->client_ip = PeerAddress(req.remote_address());
      // Set before the handler runs, since headers can no longer be added once the response has
      // started.
      w.headers().Set("X-Request-ID", id);
      next(reqctx::With(ctx, std::move(info)), req, w);
    };
  };
}

Middleware RealIP(std::vector<IPPrefix> trusted) {
  return [trusted = std::move(trusted)](Handler next) -> Handler {
    return [next = std::move(next), trusted](const Context& ctx, Request& req,
                                              ResponseWriter& w) {
      auto info = reqctx::From(ctx);
      // The peer is tested before any forwarding header is read, so a client connecting directly
      // cannot choose its own address or scheme.
      if (!trusted.empty() && Trusted(trusted, info->client_ip)) {
        std::string joined;
        for (auto v : req.headers().Values("X-Forwarded-For")) {
          if (!joined.empty()) joined += ',';
          joined += v;
        }
        std::vector<std::string_view> entries;
        std::string_view rest = joined;
        while (true) {
          size_t comma = rest.find(',');
          entries.push_back(rest.substr(0, comma));
          if (comma == std::string_view::npos) break;
          rest.remove_prefix(comma + 1);
        }
        // Splitting empty text still yields one empty entry, so the presence of the header is
        // checked separately.
        if (req.headers().Has("X-Forwarded-For")) {
          for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            std::string addr = AddrText(TrimSpace(*it));
            // Nothing to the left of an unreadable entry is believed; the last good address stays.
            if (addr.empty()) break;
            // Assigned before the trust test, so a chain made only of trusted addresses ends at
            // its left-most one.
            info->client_ip = addr;
            if (!Trusted(trusted, addr)) break;
          }
        }
        auto proto = req.headers().Get("X-Forwarded-Proto");
        if (proto == "https" || proto == "http") info->scheme = std::string(proto);
      }
      next(ctx, req, w);
    };
  };
}

Middleware AccessLog(log::Logger logger, const clock::Clock& clock) {
  return [logger = std::move(logger), &clock](Handler next) -> Handler {
    return [next = std::move(next), logger, &clock](const Context& ctx, Request& req,
                                                     ResponseWriter& w) {
      Time start = clock.Now();
      // There is no try here: an exception leaving the inner handler skips the log line. Recover
      // has to sit inside this layer for a failed request to be logged with its status.
      next(respond::WithLogger(ctx, logger), req, w);
      auto info = reqctx::From(ctx);
      // A status of 0 means that the handler never set one, which is reported as 200.
      int status = w.status() == 0 ? 200 : w.status();
      log::Level level = log::Level::kInfo;
      // Tested before the probe paths, so a failing /healthz is logged as an error and not hidden
      // at debug level.
      if (status >= 500) {
        level = log::Level::kError;
      } else if (req.path() == "/healthz" || req.path() == "/readyz") {
        level = log::Level::kDebug;
      }
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start);
      logger.Log(level, "http request",
                 {{"request_id", info->request_id},
                  {"method", req.method()},
                  {"route", info->route.empty() ? std::string_view("unmatched")
                                                : std::string_view(info->route)},
                  {"status", status},
                  {"duration_ms", static_cast<int64_t>(ms.count())},
                  {"bytes", static_cast<int64_t>(w.bytes_written())},
                  {"auth_method", info->auth_method}});
    };
  };
}

Middleware Recover(log::Logger logger) {
  return [logger = std::move(logger)](Handler next) -> Handler {
    return [next = std::move(next), logger](const Context& ctx, Request& req,
                                             ResponseWriter& w) {
      std::string what;
      try {
        next(ctx, req, w);
        return;
      } catch (const Error& e) {
        // The bare throw passes on the same exception object, before anything is logged or
        // written.
        if (errors::Is(e, kErrAbortHandler)) throw;
        what = e.what();
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
        what = "unknown exception";
      }
      auto info = reqctx::From(ctx);
      logger.Error("panic in handler", {{"request_id", info->request_id},
                                        {"route", info->route},
                                        {"panic", what},
                                        {"stack", StackTrace()}});
      // Once the header is out, the status cannot be changed, so a partly sent answer is left as
      // it is and the failure shows only in the log.
      if (!w.wrote_header()) problem::Write(w, ctx, &req, "internal_error");
    };
  };
}

Middleware SecurityHeaders(bool hsts) {
  return [hsts](Handler next) -> Handler {
    return [next = std::move(next), hsts](const Context& ctx, Request& req, ResponseWriter& w) {
      // Set ahead of the handler so that they are in place when it starts the response.
      auto& h = w.headers();
      h.Set("Content-Security-Policy",
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
            "object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'");
      h.Set("X-Content-Type-Options", "nosniff");
      h.Set("X-Frame-Options", "DENY");
      h.Set("Referrer-Policy", "no-referrer");
      h.Set("Cross-Origin-Opener-Policy", "same-origin");
      h.Set("Permissions-Policy", "camera=(self), microphone=(), geolocation=(), payment=()");
      // 31536000 seconds are 365 days. Browsers remember this for that long, for subdomains too,
      // so it is opt-in.
      if (hsts) h.Set("Strict-Transport-Security", "max-age=31536000; includeSubDomains");
      next(ctx, req, w);
    };
  };
}

Middleware BodyLimit(int64_t limit) {
  return [limit](Handler next) -> Handler {
    return [next = std::move(next), limit](const Context& ctx, Request& req, ResponseWriter& w) {
      ServeLimited(next, limit, ctx, req, w);
    };
  };
}

Middleware BodyLimitExcept(int64_t limit, std::map<std::string, int64_t, std::less<>> exceptions) {
  return [limit, exceptions = std::move(exceptions)](Handler next) -> Handler {
    return [next = std::move(next), limit, exceptions](const Context& ctx, Request& req,
                                                        ResponseWriter& w) {
      // "METHOD path", on the stack when it fits.
      char small[256];
      std::string large;
      std::string_view key;
      // "POST /api/desktop/v1/restore" takes 4 + 1 + 23 = 28 bytes and fits. Both buffers are
      // declared outside the branches because `key` points into one of them until the lookup is
      // done.
      if (req.method().size() + 1 + req.path().size() <= sizeof small) {
        std::memcpy(small, req.method().data(), req.method().size());
        small[req.method().size()] = ' ';
        std::memcpy(small + req.method().size() + 1, req.path().data(), req.path().size());
        key = std::string_view(small, req.method().size() + 1 + req.path().size());
      } else {
        large = req.method() + " " + req.path();
        key = large;
      }
      // The map's transparent std::less<> lets find take the view directly, without building a
      // std::string for each request.
      auto it = exceptions.find(key);
      ServeLimited(next, it == exceptions.end() ? limit : it->second, ctx, req, w);
    };
  };
}

Middleware Route() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](const Context& ctx, Request& req, ResponseWriter& w) {
      // Without a matched pattern the route stays empty, which AccessLog prints as "unmatched".
      if (const std::string* pattern = RoutePattern(ctx)) reqctx::From(ctx)->route = *pattern;
      next(ctx, req, w);
    };
  };
}

Middleware BodyLimitByPolicy(const Policies& policies) {
  return [&policies](Handler next) -> Handler {
    return [next = std::move(next), &policies](const Context& ctx, Request& req,
                                               ResponseWriter& w) {
      int64_t limit = kDefaultOperationBodyLimit;
      if (const Policy* p = policies.Lookup(req.method(), reqctx::From(ctx)->route)) {
        // The stream size wins when both are set. A size of 0 or less counts as not set, so a
        // policy with neither keeps the default.
        if (p->max_stream_bytes > 0) {
          limit = p->max_stream_bytes;
        } else if (p->max_body_bytes > 0) {
          limit = p->max_body_bytes;
        }
      }
      ServeLimited(next, limit, ctx, req, w);
    };
  };
}

Middleware RequireJSON(const Policies& policies) {
  return [&policies](Handler next) -> Handler {
    return [next = std::move(next), &policies](const Context& ctx, Request& req,
                                               ResponseWriter& w) {
      const Policy* p = policies.Lookup(req.method(), reqctx::From(ctx)->route);
      // Operations with raw bodies skip the check; an operation without a policy does not.
      if (p != nullptr && p->BinaryBody()) {
        next(ctx, req, w);
        return;
      }
      auto declared = req.body().declared_length();
      // An undeclared length counts as a body, because its size is unknown until it is read; only
      // a declared 0 means none.
      bool has_body = req.body().present() && (!declared || *declared != 0);
      if (has_body && UnsafeMethod(req.method())) {
        std::string_view ct = req.headers().Get("Content-Type");
        // Parameters are cut off before the comparison: "application/merge-patch+json;
        // charset=utf-8" becomes "application/merge-patch+json". Without a semicolon, find returns
        // npos and substr keeps the whole value.
        ct = TrimSpace(ct.substr(0, ct.find(';')));
        std::string lower = internal::Lower(ct);
        // A missing Content-Type is let through; only a type that is named and is not JSON is
        // refused.
        if (!lower.empty() && !internal::IsJSONType(lower)) {
          problem::Write(w, ctx, &req, "unsupported_media_type");
          return;
        }
      }
      next(ctx, req, w);
    };
  };
}

}  // namespace vorlo::http::middleware
