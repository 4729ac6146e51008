// What every admin handler is made of. A handler runs, in this order and each step only where
// its operation needs it: the bound parameters (done by the router), the expected version from
// If-Match, the strict body, the caller, one service call, the answer. A failing step writes
// its own answer and ends the handler; errors reach the client only through the error map.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "http/api/codec.h"
#include "http/respond/respond.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::admin {

// The text of an optional enumeration value of a record: empty, or none, when it is absent.
std::string EnumText(const auto& e) { return e ? std::string(e->value()) : std::string(); }
std::optional<std::string> OptionalEnumText(const auto& e) {
  if (!e) return std::nullopt;
  return std::string(e->value());
}

// Runs the service step of a handler, answering its error through the error map.
template <class F>
void Answer(const Context& ctx, server::ResponseWriter& w, server::Request& req, F&& step) {
  try {
    step();
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

// The caller the authentication middleware stored, or nullptr (a public operation, or nothing
// authenticated).
const auth::Principal* Principal(const Context& ctx);
// The caller, for services that take one by reference; throws auth::kErrUnauthenticated (401)
// when there is none, which is what those services would answer.
const auth::Principal& Caller(const Context& ctx);

// Decodes the body strictly into the request record `out`; answers the problem itself and
// returns false on failure. With `allow_empty` a missing or empty body leaves `out` as it is.
template <class R>
bool DecodeBody(server::ResponseWriter& w, const Context& ctx, server::Request& req, R& out,
                bool allow_empty = false) {
  return respond::DecodeOrFail(
      w, ctx, req, [&out](const nlohmann::ordered_json& value) { Decode(value, out); },
      allow_empty);
}

// DecodeBody that also returns the top-level members present, each with its JSON text, for a
// partial update that tells a member sent as null from one not sent. The members are keyed by
// the record's names, matched as the decoder matches them, so a value and its presence never
// disagree. The body must be an object. nullopt: answered.
template <class R>
std::optional<std::map<std::string, std::string>> DecodeBodyWithFields(
    server::ResponseWriter& w, const Context& ctx, server::Request& req, R& out) {
  std::map<std::string, std::string> fields;
  bool decoded = respond::DecodeOrFail(
      w, ctx, req,
      [&out, &fields](const nlohmann::ordered_json& value) {
        fields = api::SentMembers(value, MemberNames(out));
        Decode(value, out);
      },
      false);
  if (!decoded) return std::nullopt;
  return fields;
}

// Writes the record as JSON with `status` (Content-Type application/json, Cache-Control
// no-store unless set).
template <class R>
void WriteRecord(server::ResponseWriter& w, int status, const R& record) {
  respond::JSONText(w, status, api::EncodeRecord(record));
}
// A versioned record: ETag with its version, then the record.
template <class R>
void WriteVersioned(server::ResponseWriter& w, int status, int64_t version, const R& record) {
  respond::SetETag(w, version);
  WriteRecord(w, status, record);
}
// An answer without a body: 204 (done) or 202 (accepted for later).
void WriteEmpty(server::ResponseWriter& w, int status);

// The Content-Disposition of an attachment: the name between double quotes with every byte
// outside [A-Za-z0-9._-] replaced by "_", and, when any was, the whole name percent-encoded as
// filename*, so a name taken from stored data (a berth code, a customer's name) can neither
// break the header nor be lost.
std::string AttachmentDisposition(std::string_view file_name);
// Files written whole with status 200, named by AttachmentDisposition.
void WriteDownload(server::ResponseWriter& w, std::string_view file_name,
                   std::string_view content_type, std::string_view bytes);
void WriteAttachment(server::ResponseWriter& w, std::string_view content_type,
                     std::string_view file_name, std::string_view bytes);
// Bytes shown inline under `disposition`: never stored, rendered in a sandbox, their type never
// guessed by the browser.
void WriteSandboxed(server::ResponseWriter& w, std::string_view content_type,
                    std::string_view disposition, std::string_view bytes);
// A PDF shown inline, sandboxed; X-Vorlo-Pages only for a page count above 0.
void WritePDF(server::ResponseWriter& w, std::string_view pdf, std::string_view file_name,
              int pages);

// Field presence in a partial update. Absent from `fields`: the decoded value unchanged; sent
// as null: a present empty text (the service clears the field); otherwise the decoded value.
std::optional<std::string> Nullable(const std::map<std::string, std::string>& fields,
                                    std::string_view name, std::optional<std::string> decoded);
// The same for an integer: null gives a present 0.
std::optional<int64_t> NullableInt(const std::map<std::string, std::string>& fields,
                                   std::string_view name, std::optional<int64_t> decoded);
// True when `name` was sent as null.
bool SentNull(const std::map<std::string, std::string>& fields, std::string_view name);
// An optional date text: none gives none (no change), empty text a present zero date (clear),
// otherwise a calendar date YYYY-MM-DD; an invalid one adds (name, "invalid") to `errs` and
// gives none.
std::optional<calendar::Date> ParseDate(auth::ValidationError& errs, std::string_view name,
                                        const std::optional<std::string>& text);

}  // namespace vorlo::http::admin
