// The helpers every API handler answers through: JSON answers, error answers through the error
// map, strict decoding of JSON request bodies, and the optimistic-concurrency version in
// "ETag" / "If-Match". They fix the rules every endpoint shares: accepted media types, refusal
// of unknown members, and how an empty, oversized or malformed body is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::respond {

// The body is missing where required, empty where not allowed, not JSON, not of the target's
// shape, has members the target lacks, or has data after the value.
inline constexpr Sentinel kErrMalformedJSON{"respond: malformed JSON body"};
// A Content-Type is present and is neither application/json nor a type ending in "+json".
inline constexpr Sentinel kErrUnsupportedMediaType{"respond: unsupported media type"};
// Reading the body hit the size cap of the request pipeline.
inline constexpr Sentinel kErrBodyTooLarge{"respond: body too large"};

// A context that carries `logger` for the request.
Context WithLogger(const Context& ctx, log::Logger logger);
// The request's logger, or the process's default logger when the context carries none.
const log::Logger& Logger(const Context& ctx);

// Writes `value` as compact JSON with `status`. Sets Content-Type to application/json and
// Cache-Control to no-store unless the handler set one. An encoding failure answers a bare 500.
void JSON(server::ResponseWriter& w, int status, const nlohmann::ordered_json& value);
// The same for a body that is already encoded.
void JSONText(server::ResponseWriter& w, int status, std::string_view encoded);

// Answers `err` as a problem document through the error map and the request's logger.
void Error(server::ResponseWriter& w, const Context& ctx, const server::Request& req,
           const std::exception& err);

// Receives the decoded value and fills the target; it throws (anything) when the value does
// not have the target's shape or has members the target lacks.
using Target = std::function<void(const nlohmann::ordered_json&)>;

// Decodes the body strictly into `into`. With `allow_empty`, a missing, empty or blank body
// succeeds without calling `into`. Throws kErrMalformedJSON, kErrUnsupportedMediaType or
// kErrBodyTooLarge.
void Decode(server::Request& req, const Target& into, bool allow_empty);

// Decode; on failure answers the error and returns false.
bool DecodeOrFail(server::ResponseWriter& w, const Context& ctx, server::Request& req,
                  const Target& into, bool allow_empty);

// The version tag: the decimal version in double quotes.
std::string ETag(int64_t version);
void SetETag(server::ResponseWriter& w, int64_t version);

// Reads the expected version from an If-Match value. On a missing or blank value answers 428
// precondition_required, on anything but one positive version (weak tags accepted) answers
// 412 version_conflict, and returns nullopt.
std::optional<int64_t> IfMatch(server::ResponseWriter& w, const Context& ctx,
                               const server::Request& req,
                               std::optional<std::string_view> value);

}  // namespace vorlo::http::respond
