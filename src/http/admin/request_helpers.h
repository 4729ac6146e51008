// Small helpers that the admin handlers share: optional dates in bodies and queries, an
// If-Match that may carry version 0, the answer to a body that failed the handler's own
// conversion, CSV downloads, and a request body read as a stream.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/context.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "http/server/request.h"
#include "http/api/codec.h"
#include "http/respond/respond.h"
#include "http/server/response.h"

namespace vorlo::http::admin {

struct Handler;

// Reads the request body on demand, so the service's own size cap decides how much is taken.
// A failed read ends the stream with badbit set; a caller that arms badbit as an exception
// gets the read's own typed error (the body limit's, for one) instead.
class BodyStreamBuf : public std::streambuf {
 public:
  explicit BodyStreamBuf(server::Body& body) : body_(body) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    size_t n = body_.Read(buf_);
    if (n == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  server::Body& body_;
  char buf_[64 * 1024];
};

// The Content-Type of a download by its export format key: "csv", "xlsx" and "pdf".
const std::map<std::string, std::string, std::less<>>& DownloadContentTypes();

// Collects optional dates of one body: a malformed one turns `ok` false and gives no date; the
// handler refuses the body after the last one.
struct CtrDates {
  bool ok = true;
  std::string bad;  // the name of the first malformed date, when its Parse named it
  // The empty text gives no date and leaves `ok` as it is. `name` is the member or parameter
  // the text came from.
  std::optional<calendar::Date> Parse(std::string_view text, std::string_view name = {});
  // The refusal of a malformed date: a malformed body or query (kErrMalformedJSON) whose
  // field error names the first malformed date.
  Error Err() const;
};

// A date query parameter (or body member) `name`: absent or empty gives no date; a malformed
// one answers bad_request naming it and returns false in `ok`.
std::optional<calendar::Date> DateParam(server::ResponseWriter& w, const Context& ctx,
                                        const server::Request& req,
                                        const std::optional<std::string>& value, bool& ok,
                                        std::string_view name = {});

// If-Match that also accepts version 0 ("0", "W/0", quoted or not); otherwise as
// respond::IfMatch. nullopt: answered.
std::optional<int64_t> IfMatchOrZero(server::ResponseWriter& w, const Context& ctx,
                                     const server::Request& req,
                                     const std::optional<std::string>& value);

// The answer to a body that decoded but failed the handler's conversion: the caller's access
// to the marina first (its refusal wins), then bad_request, or `cause` when given (a decoding
// error of respond::Decode, which names the member that failed).
void BadPricingBody(const Handler& h, server::ResponseWriter& w, const Context& ctx,
                    const server::Request& req, std::string_view marina_id,
                    const Error* cause = nullptr);
// The same for malformed dates: the refusal names the first of them.
void BadPricingBody(const Handler& h, server::ResponseWriter& w, const Context& ctx,
                    const server::Request& req, std::string_view marina_id,
                    const CtrDates& dates);

// Decodes the body strictly into `out` (an empty body only with `allow_empty`). On any failure
// answers the caller's access error to the marina first, else bad_request, and returns false:
// who may not see the marina learns nothing from the shape of a body.
template <class R>
bool MntDecode(const Handler& h, server::ResponseWriter& w, const Context& ctx,
               server::Request& req, std::string_view marina_id, R& out,
               bool allow_empty = false) {
  try {
    respond::Decode(
        req, [&out](const nlohmann::ordered_json& value) { Decode(value, out); }, allow_empty);
    return true;
  } catch (const Error& e) {
    BadPricingBody(h, w, ctx, req, marina_id, &e);
    return false;
  }
}

// MntDecode that also returns the top-level members sent, each with its JSON text.
template <class R>
std::optional<std::map<std::string, std::string>> MntDecodeWithFields(
    const Handler& h, server::ResponseWriter& w, const Context& ctx, server::Request& req,
    std::string_view marina_id, R& out) {
  std::map<std::string, std::string> fields;
  try {
    respond::Decode(
        req,
        [&out, &fields](const nlohmann::ordered_json& value) {
          fields = api::SentMembers(value, MemberNames(out));
          Decode(value, out);
        },
        false);
    return fields;
  } catch (const Error& e) {
    BadPricingBody(h, w, ctx, req, marina_id, &e);
    return std::nullopt;
  }
}

// A stored file answered whole and inline, sandboxed, with the stored type and never cached;
// the name is percent-encoded byte by byte.
void ServeStoredFile(server::ResponseWriter& w, std::string_view content_type,
                     std::string_view file_name, std::string_view content);

// A required date of an occupancy request: exactly YYYY-MM-DD, year 1000 or later. A malformed
// or empty text adds (name, "invalid") to `errs` and gives the zero date, so the handler can go
// on collecting the other fields.
calendar::Date ReqDate(auth::ValidationError& errs, std::string_view name, std::string_view text);

// A CSV attachment with status 200, the byte-order mark first.
void WriteCSV(server::ResponseWriter& w, std::string_view file_name, std::string_view csv);

}  // namespace vorlo::http::admin
