// The general-purpose middleware: the six that run for every request before routing (request
// identifier, client address, access log, panic recovery, security headers, body cap) and three
// of the per-operation chain (route recording, the per-operation body limit, the JSON
// content-type check). They share the request information record (reqctx::Info): RequestID
// creates it, the others fill it in place, and the access log reads it after the handler.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/netip.h"
#include "clock/clock.h"
#include "http/middleware/middleware.h"
#include "http/middleware/policy.h"

namespace vorlo::http::middleware {

// The router-wide body cap (16 MiB) and the per-operation default (1 MiB).
inline constexpr int64_t kDefaultBodyLimit = 16777216;
inline constexpr int64_t kDefaultOperationBodyLimit = 1048576;

// Accepts an "X-Request-ID" of 8 to 64 characters of [A-Za-z0-9._-], otherwise makes one (16
// characters); echoes it in the answer and stores the request information record.
Middleware RequestID();

// Believes "X-Forwarded-For" and "X-Forwarded-Proto" only from a direct peer inside one of
// `trusted`: the client is the right-most forwarded address that is not a trusted proxy.
Middleware RealIP(std::vector<IPPrefix> trusted);

// One line "http request" per request, after the handler; stores `logger` as the request logger.
// `clock` must outlive the handler.
Middleware AccessLog(log::Logger logger, const clock::Clock& clock);

// Turns an exception escaping the handler into a logged "panic in handler" and an
// internal_error answer (when nothing was sent yet). kErrAbortHandler passes through.
Middleware Recover(log::Logger logger);

// The fixed security headers; strict transport only with `hsts`.
Middleware SecurityHeaders(bool hsts);

// Answers 413 when the declared length exceeds `limit`, otherwise caps the body at `limit`.
Middleware BodyLimit(int64_t limit);

// BodyLimit with the exception's limit when "METHOD path" is in `exceptions`, else `limit`.
Middleware BodyLimitExcept(int64_t limit, std::map<std::string, int64_t, std::less<>> exceptions);

// Copies the matched route pattern (WithRoutePattern) into the request information record.
Middleware Route();

// BodyLimit with the operation's stream size, else its body size, else 1 MiB. `policies` must
// outlive the handler.
Middleware BodyLimitByPolicy(const Policies& policies);

// Refuses (415) a body whose Content-Type is neither JSON nor "+json" on an unsafe request to an
// operation that does not take a raw body. `policies` must outlive the handler.
Middleware RequireJSON(const Policies& policies);

}  // namespace vorlo::http::middleware
