/*
 * Builds middlewares that refuse, tag or re-header a request before the next handler sees it. Each
 * factory captures its settings and returns a function that wraps a handler; the wrapped handler
 * either writes a problem answer and stops, or calls next once. The state that changes between
 * requests is the window map inside Limiter, guarded by its mutex. Order in the chain matters:
 * RateLimit reads the route, client address and principal from the context, LoopbackOnly reads the
 * tag that ListenerTag stores, and EmbedFraming edits a Content-Security-Policy that must already
 * be set to be kept.
 */
#include "http/middleware/protect.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <set>

#include "base/netip.h"
#include "domain/auth/principal.h"
#include "http/middleware/text.h"
#include "http/problem/problem.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::middleware {
namespace {

using server::Request;
using server::ResponseWriter;

// Above this many windows Allow first erases the ended ones. It starts a sweep and is no cap:
// running windows stay.
constexpr size_t kSweepThreshold = 50000;
constexpr size_t kMaxEmbedOrigins = 20;

using internal::Lower;
using internal::TrimSpace;

// Rules out file names as well as malformed slugs: "sw.js" fails on the dot and "ab" on its
// length.
bool IsSlug(std::string_view s) {
  if (s.size() < 3 || s.size() > 63) return false;
  for (char c : s) {
    if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

// Knows lower-case letters only, so callers must lower the text first.
bool HostChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void RefuseRate(ResponseWriter& w, const Context& ctx, Request& req, Duration wait) {
  problem::Write(w, ctx, &req, "rate_limited",
                 {problem::RetryAfter(std::chrono::seconds(RetryAfterSeconds(wait)))});
}

bool LoopbackPeer(std::string_view remote) {
  try {
    IPAddr a = reqctx::Unmap(ParseIPAddr(SplitHostPort(remote).host));
    const auto& b = a.bytes();
    if (a.Is4()) return b[0] == 127;
    for (int i = 0; i < 15; ++i) {
      if (b[i] != 0) return false;
    }
    return b[15] == 1;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

Limiter::Limiter(const clock::Clock& clock, int limit, Duration window)
    : clock_(clock), limit_(limit), window_(window) {}

// A key's window opens with its first request, not on a clock boundary, and refused requests are
// not counted. With limit 2 and 60 s, two requests at 1000 s pass, a third at 1020 s is refused
// with a wait of 40 s, and one at 1060 s opens a new window.
Limiter::Decision Limiter::Allow(std::string_view key) {
  std::lock_guard lock(mu_);
  Time now = clock_.Now();
  if (windows_.size() > kSweepThreshold) {
    for (auto it = windows_.begin(); it != windows_.end();) {
      it = it->second.start + window_ <= now ? windows_.erase(it) : std::next(it);
    }
  }
  auto it = windows_.find(std::string(key));
  if (it == windows_.end()) {
    it = windows_.emplace(std::string(key), Window{now, 0}).first;
  } else if (it->second.start + window_ <= now) {
    it->second = Window{now, 0};
  }
  Window& win = it->second;
  if (win.count < limit_) {
    ++win.count;
    return {true, {}};
  }
  // An ended window was restarted above, so this one is still running and the difference is the
  // time left.
  return {false, win.start + window_ - now};
}

int64_t RetryAfterSeconds(Duration wait) {
  // Without this branch a wait under half a second would round to 0 and invite an immediate retry.
  if (wait < std::chrono::seconds(1)) return 1;
  return std::llround(std::chrono::duration<double>(wait).count());
}

// The peer limit is checked before the key limit, so a request refused by peer does not use up the
// API key's count, while one refused by key has already been counted for its peer.
Middleware RateLimit(const Policies& policies, RateLimitOptions limits) {
  // One set of limiters for every route the middleware wraps: copying the map per route made
  // building the router quadratic.
  auto shared = std::make_shared<const RateLimitOptions>(std::move(limits));
  return [&policies, shared](Handler next) -> Handler {
    return [next = std::move(next), &policies, shared](const Context& ctx, Request& req,
                                                        ResponseWriter& w) {
      const RateLimitOptions& options = *shared;
      auto info = reqctx::From(ctx);
      if (const Policy* p = policies.Lookup(req.method(), info->route)) {
        if (auto it = options.by_ip.find(p->operation_id); it != options.by_ip.end()) {
          auto d = it->second->Allow(p->operation_id + "|" + reqctx::PeerKey(info->client_ip));
          if (!d.allowed) {
            RefuseRate(w, ctx, req, d.wait);
            return;
          }
        }
      }
      const auth::Principal* principal = auth::PrincipalFrom(ctx);
      if (options.api_key && info->auth_method == "api_key" && principal != nullptr) {
        auto d = options.api_key->Allow(principal->ID());
        if (!d.allowed) {
          RefuseRate(w, ctx, req, d.wait);
          return;
        }
      }
      next(ctx, req, w);
    };
  };
}

// The text is returned even when the flag is false, so callers must test the flag before using it.
std::pair<std::string, bool> ParseEmbedOrigin(std::string_view text) {
  std::string_view t = TrimSpace(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  std::string o = Lower(t);
  std::string_view rest = o;
  if (rest.substr(0, 7) == "http://") {
    rest.remove_prefix(7);
  } else if (rest.substr(0, 8) == "https://") {
    rest.remove_prefix(8);
  } else {
    return {o, false};
  }
  std::string_view host = rest.substr(0, rest.find(':'));
  if (host.size() < rest.size()) {
    std::string_view port = rest.substr(host.size() + 1);
    // Only the length and the digits are checked, not the port's range: 99999 passes and 123456
    // does not.
    if (port.empty() || port.size() > 5) return {o, false};
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return {o, false};
    }
  }
  if (host.empty() || !HostChar(host.front()) || !HostChar(host.back())) return {o, false};
  // Slashes, "@", spaces and semicolons all fail here, so an accepted origin stays a single source
  // in the directive built by EmbedFraming.
  for (char c : host) {
    if (!HostChar(c) && c != '.' && c != '-') return {o, false};
  }
  return {o, true};
}

Middleware EmbedFraming(EmbedOriginsResolver resolver) {
  return [resolver = std::move(resolver)](Handler next) -> Handler {
    return [next = std::move(next), resolver](const Context& ctx, Request& req,
                                               ResponseWriter& w) {
      std::string_view path = req.path();
      if (path.substr(0, 3) != "/b/" && path.substr(0, 3) != "/p/") {
        next(ctx, req, w);
        return;
      }
      std::string_view rest = path.substr(3);
      std::string_view slug = rest.substr(0, rest.find('/'));
      // "assets" would itself pass IsSlug and be looked up as a marina, so the folder needs its
      // own test.
      if (rest.substr(0, 7) == "assets/" || !IsSlug(slug)) {
        next(ctx, req, w);
        return;
      }
      std::vector<std::string> origins;
      auto [configured, known] = resolver(ctx, slug);
      if (known) {
        for (const std::string& o : configured) {
          auto [norm, ok] = ParseEmbedOrigin(o);
          if (ok) origins.push_back(norm);
          // The cap counts accepted origins; entries that fail to parse take no place.
          if (origins.size() == kMaxEmbedOrigins) break;
        }
      }
      std::string directive = "frame-ancestors 'self'";
      // X-Frame-Options cannot list foreign origins, so it has to go when there are some;
      // otherwise SAMEORIGIN says the same as 'self'.
      if (origins.empty()) {
        w.headers().Set("X-Frame-Options", "SAMEORIGIN");
      } else {
        for (const std::string& o : origins) directive += " " + o;
        w.headers().Del("X-Frame-Options");
      }
      // An own copy, because the views below point into it until the new header is joined.
      std::string csp(w.headers().Get("Content-Security-Policy"));
      std::vector<std::string> parts;
      bool replaced = false;
      std::string_view s = csp;
      // Splits the policy at semicolons and swaps the first frame-ancestors in place, dropping
      // repeats: "default-src 'self'; frame-ancestors 'none'" keeps its first part and gets the
      // new directive second. A policy without one gets it at the end.
      while (true) {
        size_t semi = s.find(';');
        std::string_view part = TrimSpace(s.substr(0, semi));
        if (!part.empty()) {
          std::string first = Lower(part.substr(0, part.find_first_of(" \t")));
          if (first == "frame-ancestors") {
            if (!replaced) parts.push_back(directive);
            replaced = true;
          } else {
            parts.emplace_back(part);
          }
        }
        if (semi == std::string_view::npos) break;
        s.remove_prefix(semi + 1);
      }
      if (!replaced) parts.push_back(directive);
      std::string joined;
      for (const std::string& p : parts) joined += (joined.empty() ? "" : "; ") + p;
      w.headers().Set("Content-Security-Policy", joined);
      next(ctx, req, w);
    };
  };
}

std::string NormalizeHost(std::string_view host) {
  std::string h = Lower(TrimSpace(host));
  size_t colon = h.rfind(':');
  // A colon after the first character means a port, unless the text ends in "]" as a bare IPv6
  // literal does. The dot is dropped before the port: "a.example.:80" becomes "a.example:80".
  // Empty text finds no colon, so back() is not reached.
  if (h.find(':', 1) != std::string::npos && h.back() != ']') {
    std::string name = h.substr(0, colon);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name + h.substr(colon);
  }
  if (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

Middleware HostCheck(const std::vector<std::string>& allowed) {
  std::set<std::string, std::less<>> names;
  for (const std::string& a : allowed) {
    std::string n = NormalizeHost(a);
    if (!n.empty()) names.insert(std::move(n));
  }
  return [names = std::move(names)](Handler next) -> Handler {
    // Blank entries were dropped above, so a list of blanks alone also turns the check off.
    if (names.empty()) return next;
    return [next = std::move(next), names](const Context& ctx, Request& req, ResponseWriter& w) {
      if (names.count(NormalizeHost(req.host())) == 0) {
        problem::Write(w, ctx, &req, "bad_request",
                       {problem::Status(421), problem::Detail("unexpected host")});
        return;
      }
      next(ctx, req, w);
    };
  };
}

Middleware ListenerTag(std::string kind) {
  return [kind = std::move(kind)](Handler next) -> Handler {
    return [next = std::move(next), kind](const Context& ctx, Request& req, ResponseWriter& w) {
      next(reqctx::WithListener(ctx, kind), req, w);
    };
  };
}

Middleware LoopbackOnly(std::string prefix) {
  return [prefix = std::move(prefix)](Handler next) -> Handler {
    return [next = std::move(next), prefix](const Context& ctx, Request& req, ResponseWriter& w) {
      // A plain string prefix: it should end in "/" to stop at a path segment.
      bool under = req.path().compare(0, prefix.size(), prefix) == 0;
      // Both tests are needed: a forwarded port can bring a remote peer to the loopback listener,
      // and a local peer can use another listener.
      if (under && !(reqctx::IsLoopbackListener(ctx) && LoopbackPeer(req.remote_address()))) {
        problem::Write(w, ctx, &req, "not_found");
        return;
      }
      next(ctx, req, w);
    };
  };
}

}  // namespace vorlo::http::middleware
