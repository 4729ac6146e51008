#include "http/middleware/idempotency.h"

#include <cctype>
#include <chrono>

#include "crypto/keyring.h"
#include "crypto/secret.h"
#include "crypto/sha256.h"
#include "domain/auth/principal.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::middleware {
namespace {

using server::Request;
using server::ResponseWriter;
using namespace std::chrono_literals;

constexpr ContextKey<bool> kOfflineRouteKey{"middleware.offline_route"};
constexpr auto kDetachedTimeout = 5s;

bool ValidKey(std::string_view key) {
  if (key.size() < 8 || key.size() > 128) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != ':' &&
        c != '.') {
      return false;
    }
  }
  return true;
}

bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Keeps what the handler writes, up to kMaxStoredAnswer, while passing everything on.
class RecordingWriter : public ResponseWriter {
 public:
  explicit RecordingWriter(ResponseWriter& w) : w_(w) {}
  server::Headers& headers() override { return w_.headers(); }
  void WriteHeader(int status) override {
    if (status_ == 0) status_ = status;
    w_.WriteHeader(status);
  }
  bool Write(std::string_view data) override {
    if (status_ == 0) status_ = 200;
    if (!overflow_) {
      if (buffer_.size() + data.size() <= kMaxStoredAnswer) {
        buffer_.append(data);
      } else {
        overflow_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
      }
    }
    return w_.Write(data);
  }
  bool Flush() override { return w_.Flush(); }
  int status() const override { return w_.status(); }
  int64_t bytes_written() const override { return w_.bytes_written(); }
  void SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point> d) override {
    w_.SetWriteDeadline(d);
  }

  int recorded_status() const { return status_ == 0 ? 200 : status_; }
  bool overflow() const { return overflow_; }
  const std::string& buffer() const { return buffer_; }

 private:
  ResponseWriter& w_;
  int status_ = 0;
  std::string buffer_;
  bool overflow_ = false;
};

std::string Scope(const Context& ctx, const Request& req, const reqctx::Info& info) {
  std::string scope;
  if (const auth::Principal* p = auth::PrincipalFrom(ctx)) {
    scope = p->ID();
  } else {
    scope = "anon:" + reqctx::IPPrefixKey(info.client_ip);
    std::string creds;
    for (std::string_view name :
         {"Vorlo-Booking-Token", "Vorlo-Customer-Session", "Vorlo-Status-Token"}) {
      std::string_view v = req.headers().Get(name);
      if (v.empty()) continue;
      creds.append(name).append("\n").append(v).append("\n");
    }
    if (!creds.empty()) scope += "|cred:" + crypto::SHA256Hex(creds);
  }
  return scope + "|" + req.method() + " " + info.route;
}

// The sealing context of a stored answer: it names the row, so that a body copied into another
// row does not open there.
std::string SealContext(std::string_view scope, std::string_view key) {
  std::string context = "idempotency:";
  context.append(scope).append(":").append(key);
  return context;
}

std::span<const uint8_t> SealBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool IsOfflineRoute(const Context& ctx) {
  const bool* v = ctx.Value(kOfflineRouteKey);
  return v != nullptr && *v;
}

bool ParseRFC3339(std::string_view s, Time* out) {
  int y, mo, d, h, mi, sec;
  if (!Digits(s, 0, 4, &y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, &mo) ||
      s[7] != '-' || !Digits(s, 8, 2, &d) || (s[10] != 'T' && s[10] != 't') ||
      !Digits(s, 11, 2, &h) || s[13] != ':' || !Digits(s, 14, 2, &mi) || s[16] != ':' ||
      !Digits(s, 17, 2, &sec)) {
    return false;
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 9) return false;
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < n ? s[start + i] - '0' : 0);
  }
  if (pos >= s.size()) return false;
  int offset_min = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    if (pos + 1 != s.size()) return false;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (s.size() != pos + 6 || !Digits(s, pos + 1, 2, &oh) || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return false;
    }
    offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
  } else {
    return false;
  }
  using namespace std::chrono;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return false;
  auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - minutes(offset_min);
  *out = time_point_cast<microseconds>(t) + duration_cast<microseconds>(nanoseconds(nanos));
  return true;
}

Middleware OfflineGuard(const Policies& policies, const clock::Clock& clock) {
  return [&policies, &clock](Handler next) -> Handler {
    return [next = std::move(next), &policies, &clock](const Context& in, Request& req,
                                                       ResponseWriter& w) {
      auto info = reqctx::From(in);
      const Policy* p = policies.Lookup(req.method(), info->route);
      bool offline = p != nullptr && p->offline;
      Context ctx = offline ? in.WithValue(kOfflineRouteKey, true) : in;
      std::string_view header = req.headers().Get("Vorlo-Offline-Queued-At");
      if (header.empty()) {
        next(ctx, req, w);
        return;
      }
      if (!offline) {
        problem::Write(w, ctx, &req, "offline_not_allowed");
        return;
      }
      Time queued{};
      bool ok = ParseRFC3339(header, &queued) && queued <= clock.Now() + std::chrono::minutes(10) &&
                !req.headers().Get("Idempotency-Key").empty();
      if (!ok) {
        problem::Write(w, ctx, &req, "validation_failed",
                       {problem::Status(422),
                        problem::Fields({{"Vorlo-Offline-Queued-At", "invalid", ""}})});
        return;
      }
      info->offline_queued_at = queued;
      next(ctx, req, w);
    };
  };
}

Middleware Idempotency(IdempotencyOptions options) {
  if (options.keys == nullptr) throw Panic("idempotency: no key ring to seal stored answers");
  return [options](Handler next) -> Handler {
    return [next = std::move(next), options](const Context& ctx, Request& req, ResponseWriter& w) {
      auto info = reqctx::From(ctx);
      std::string key(req.headers().Get("Idempotency-Key"));
      if (key.empty() || req.method() != "POST" ||
          info->route.find("/auth/") != std::string::npos) {
        next(ctx, req, w);
        return;
      }
      const Policy* policy = options.policies->Lookup(req.method(), info->route);
      // Streamed uploads may be gigabytes long: holding one in memory to hash it would let a
      // single request exhaust the process, so they handle repetition themselves.
      if (policy != nullptr && (policy->domain_idempotency || policy->max_stream_bytes > 0)) {
        next(ctx, req, w);
        return;
      }
      if (!ValidKey(key)) {
        problem::Write(w, ctx, &req, "validation_failed",
                       {problem::Fields({{"Idempotency-Key", "invalid", ""}})});
        return;
      }
      // The body is read once, into one buffer that the handler then takes over, and hashed
      // while it arrives: holding further copies of a body of up to the 16 MiB cap would
      // multiply the memory of concurrent uploads.
      std::string hash;
      try {
        crypto::SHA256Hasher hasher;
        for (std::string_view part : {std::string_view(req.method()), std::string_view(info->route),
                                      std::string_view(req.raw_path())}) {
          hasher.Update(part);
          hasher.Update("\n");
        }
        std::string body = req.body().ReadAll([&](std::string_view d) { hasher.Update(d); });
        hash = hasher.HexDigest();
        req.body().Replace(std::move(body));
      } catch (const Error&) {
        respond::Error(w, ctx, req, Error(respond::kErrMalformedJSON));
        return;
      }

      std::string scope = Scope(ctx, req, *info);
      bool offline = IsOfflineRoute(ctx);
      Time now = options.clock->Now();
      Time expires = now + (offline ? std::chrono::hours(24 * 7) : std::chrono::hours(24));
      IdempotencyStore::ClaimResult claim;
      bool holds = false;
      try {
        claim = options.store->Claim(ctx, scope, key, hash, now, expires);
        holds = claim.claimed;
        const IdempotencyRecord& r = claim.record;
        if (!holds && offline && !r.completed && r.request_hash == hash &&
            r.updated_at <= now - std::chrono::minutes(2)) {
          holds = options.store->TakeOver(ctx, r.id, r.updated_at, now);
        }
      } catch (const Error& e) {
        respond::Error(w, ctx, req, e);
        return;
      }
      const IdempotencyRecord& record = claim.record;
      if (!holds) {
        if (record.request_hash != hash) {
          problem::Write(w, ctx, &req, "idempotency_key_reused");
        } else if (record.completed) {
          // An answer that does not open (changed bytes, copied from another row, its key gone
          // from the ring) is an error of the server, and never a reason to run the request a
          // second time: the row stays until it expires.
          std::vector<uint8_t> body;
          try {
            body = options.keys->Decrypt(record.body, SealBytes(SealContext(scope, key)));
          } catch (const Error& e) {
            respond::Logger(ctx).Error(
                "open idempotent response",
                {{"error", e.what()}, {"id", record.id}, {"request_id", info->request_id}});
            problem::Write(w, ctx, &req, "internal_error");
            return;
          }
          if (!record.content_type.empty()) w.headers().Set("Content-Type", record.content_type);
          w.headers().Set("Cache-Control", "no-store");
          w.headers().Set("Idempotent-Replayed", "true");
          w.WriteHeader(record.status);
          w.Write(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        } else {
          problem::Write(w, ctx, &req, "idempotency_in_progress");
        }
        return;
      }

      // However the handler ends, a claim that was not completed is released so that the
      // request can be sent again. Both steps outlive a client that went away.
      struct Releaser {
        const IdempotencyOptions& options;
        const Context& ctx;
        const std::string& id;
        const std::string& request_id;
        bool completed = false;
        ~Releaser() {
          if (completed) return;
          try {
            auto [detached, cancel] = Context().WithTimeout(kDetachedTimeout);
            options.store->Release(detached, id);
          } catch (const std::exception& e) {
            respond::Logger(ctx).Warn("release idempotency key",
                                      {{"error", e.what()}, {"request_id", request_id}});
          }
        }
      } releaser{options, ctx, record.id, info->request_id};

      RecordingWriter rw(w);
      next(ctx, req, rw);
      if (rw.recorded_status() < 500 && !rw.overflow() && !w.headers().Has("Retry-After")) {
        try {
          std::string sealed =
              options.keys->Encrypt(SealBytes(rw.buffer()), SealBytes(SealContext(scope, key)));
          auto [detached, cancel] = Context().WithTimeout(kDetachedTimeout);
          options.store->Complete(detached, record.id, rw.recorded_status(),
                                  w.headers().Get("Content-Type"), sealed, options.clock->Now());
          releaser.completed = true;
        } catch (const Error& e) {
          respond::Logger(ctx).Warn("store idempotent response",
                                    {{"error", e.what()}, {"request_id", info->request_id}});
        }
      }
    };
  };
}

}  // namespace vorlo::http::middleware
