/*
 * Decodes JSON request bodies, writes JSON and problem answers, and handles version tags for the
 * handlers. Decode runs in a fixed order: presence, media type, size, blankness, syntax, then the
 * caller's target. What it throws, DecodeOrFail hands to Error, which answers through MapError and
 * the logger found in the context. JSON encodes first and passes the text to JSONText. IfMatch
 * writes its own problem document, so a caller that gets nullopt must not answer again.
 */
#include "http/respond/respond.h"

#include <cctype>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/mediatype.h"
#include "http/api/codec.h"
#include "http/problem/problem.h"
#include "http/respond/errormap.h"

namespace vorlo::http::respond {
namespace {

constexpr ContextKey<log::Logger> kLoggerKey{"respond.logger"};

std::string_view Trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

void CheckContentType(const server::Request& req) {
  auto ct = req.headers().Find("Content-Type");
  // An absent or empty header counts as JSON, so a client that names no type is still decoded.
  if (!ct || ct->empty()) return;
  auto mt = ParseMediaType(*ct);
  if (!mt) throw vorlo::Error(kErrUnsupportedMediaType);
  bool json = *mt == "application/json" || (mt->size() >= 5 && mt->ends_with("+json"));
  if (!json) throw vorlo::Error(kErrUnsupportedMediaType);
}

// The whole body within the pipeline's cap.
std::string ReadBody(server::Request& req) {
  try {
    return req.body().ReadAll();
  } catch (const vorlo::Error& e) {
    // The pipeline's cap has its own sentinel; it is changed into this namespace's one so that the
    // error map can answer 413. Other read failures count as malformed.
    if (errors::Is(e, server::kErrBodyTooLarge)) throw vorlo::Error(kErrBodyTooLarge);
    throw vorlo::Error(kErrMalformedJSON);
  }
}

// A body refused as a whole: kErrMalformedJSON naming the body (an empty field) and why.
vorlo::Error BodyError(std::string code, std::string message) {
  auto issue = std::make_shared<api::MemberIssue>();
  issue->code = std::move(code);
  issue->message = std::move(message);
  // A copy, so that the text does not depend on issue, which is moved away in the same expression.
  std::string text = issue->message;
  return errors::Detail(vorlo::Error(kErrMalformedJSON), text).WithPayload(std::move(issue));
}

nlohmann::ordered_json ParseStrict(std::string_view body) {
  try {
    return json::Parse(body);
  } catch (const vorlo::Error& e) {
    std::string why = e.message();
    // The depth refusal is recognised by the end of the parser's message; if that wording changed,
    // it would be reported as malformed instead of too_deep.
    if (why.ends_with("nesting too deep")) {
      throw BodyError("too_deep", fmt::format("The body nests deeper than {} levels.",
                                              json::ParseOptions{}.max_depth));
    }
    // The parser's own words after its "[json.exception.parse_error.101] " tag.
    size_t tag = why.find("] ");
    if (tag != std::string::npos) why = why.substr(tag + 2);
    throw BodyError("malformed", "The body is not well-formed JSON: " + why + ".");
  }
}

}  // namespace

Context WithLogger(const Context& ctx, log::Logger logger) {
  return ctx.WithValue(kLoggerKey, std::move(logger));
}

const log::Logger& Logger(const Context& ctx) {
  if (const log::Logger* l = ctx.Value(kLoggerKey)) return *l;
  return problem::DefaultLogger();
}

void JSONText(server::ResponseWriter& w, int status, std::string_view encoded) {
  server::Headers& h = w.headers();
  h.Set("Content-Type", "application/json");
  if (!h.Has("Cache-Control")) h.Set("Cache-Control", "no-store");
  // The headers must be complete by now, since the status line and headers go out together.
  w.WriteHeader(status);
  w.Write(encoded);
}

void JSON(server::ResponseWriter& w, int status, const nlohmann::ordered_json& value) {
  std::string body;
  try {
    // Encoded before any header is set, so a value without a JSON form, such as NaN, can still be
    // answered with a bare 500.
    body = json::Encode(value);
  } catch (const std::exception&) {
    w.WriteHeader(500);
    return;
  }
  JSONText(w, status, body);
}

// Inside this namespace the plain name Error means this function, so the exception type has to be
// written vorlo::Error.
void Error(server::ResponseWriter& w, const Context& ctx, const server::Request& req,
           const std::exception& err) {
  problem::WriteError(w, ctx, &req, err, &MapError, &Logger(ctx));
}

void Decode(server::Request& req, const Target& into, bool allow_empty) {
  if (!req.body().present()) {
    if (allow_empty) return;
    throw BodyError("required", "A JSON body is required.");
  }
  // Comes before the read, so a wrong type is refused even when the body is blank and allow_empty
  // is set.
  CheckContentType(req);
  std::string body = ReadBody(req);
  if (Trim(body).empty()) {
    if (allow_empty) return;
    throw BodyError("required", "A JSON body is required.");
  }
  nlohmann::ordered_json value = ParseStrict(body);  // trailing data is refused here
  try {
    into(value);
  } catch (const vorlo::Error& e) {
    // A member out of its bound or missing is the caller's input to correct; anything else
    // that does not fit the record is a malformed body. Either names its member.
    if (errors::Is(e, api::kErrMemberInvalid)) throw;
    if (errors::As<api::MemberIssue>(e) != nullptr) throw errors::Wrap("respond", e).WithSentinel(kErrMalformedJSON);
    throw vorlo::Error(kErrMalformedJSON);
  } catch (const std::exception&) {
    throw vorlo::Error(kErrMalformedJSON);
  }
}

bool DecodeOrFail(server::ResponseWriter& w, const Context& ctx, server::Request& req,
                  const Target& into, bool allow_empty) {
  try {
    Decode(req, into, allow_empty);
    return true;
  } catch (const vorlo::Error& e) {
    Error(w, ctx, req, e);
    return false;
  }
}

std::string ETag(int64_t version) { return "\"" + std::to_string(version) + "\""; }

void SetETag(server::ResponseWriter& w, int64_t version) { w.headers().Set("ETag", ETag(version)); }

std::optional<int64_t> IfMatch(server::ResponseWriter& w, const Context& ctx,
                               const server::Request& req,
                               std::optional<std::string_view> value) {
  std::string_view v = value ? Trim(*value) : std::string_view();
  if (v.empty()) {
    problem::Write(w, ctx, &req, "precondition_required",
                   {problem::Detail("If-Match header required")});
    return std::nullopt;
  }
  if (v.size() > 1 && v.substr(0, 2) == "W/") v.remove_prefix(2);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  std::string_view digits = v;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t version = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // The number must use up the whole text. The list "1", "2" loses its outer quotes, stops at the
  // quote after 1 and is refused; 0 and -3 parse but are not positive.
  if (!digits.empty() && ec == std::errc() && p == digits.data() + digits.size() && version > 0) {
    return version;
  }
  problem::Write(w, ctx, &req, "version_conflict");
  return std::nullopt;
}

}  // namespace vorlo::http::respond
