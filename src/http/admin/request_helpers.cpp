/*
 * Holds shared steps of admin requests: reading optional dates, reading If-Match, refusing a bad
 * body and sending files. A malformed date becomes a malformed-JSON error with a field issue,
 * which DateParam answers at once, while CtrDates keeps the name so that BadPricingBody can answer
 * later. BadPricingBody looks up the marina first, so an access error takes the place of the body
 * error.
 */
#include "http/admin/request_helpers.h"

#include "base/url.h"
#include "base/utf8.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/respond/respond.h"

namespace vorlo::http::admin {

const std::map<std::string, std::string, std::less<>>& DownloadContentTypes() {
  static const std::map<std::string, std::string, std::less<>> kDownloadTypes = {
      {"csv", "text/csv; charset=utf-8"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pdf", "application/pdf"},
  };
  return kDownloadTypes;
}

namespace {

Error MalformedDate(std::string_view name) {
  auto issue = std::make_shared<api::MemberIssue>();
  issue->field = std::string(name);
  issue->code = "type";
  issue->message = "A calendar date of the form YYYY-MM-DD is expected.";
  // An unnamed date gives the bare message; the name "from" puts "from: " in front of it.
  std::string text = name.empty() ? issue->message : std::string(name) + ": " + issue->message;
  return errors::Detail(Error(respond::kErrMalformedJSON), text).WithPayload(std::move(issue));
}

}  // namespace

std::optional<calendar::Date> CtrDates::Parse(std::string_view text, std::string_view name) {
  if (text.empty()) return std::nullopt;
  try {
    return calendar::Parse(text);
  } catch (const Error&) {
    // The name is stored before `ok` is cleared; in the other order the test would fail and no
    // name would be kept.
    if (ok) bad = std::string(name);
    ok = false;
    return std::nullopt;
  }
}

Error CtrDates::Err() const { return MalformedDate(bad); }

std::optional<calendar::Date> DateParam(server::ResponseWriter& w, const Context& ctx,
                                        const server::Request& req,
                                        const std::optional<std::string>& value, bool& ok,
                                        std::string_view name) {
  // Reset on entry, so a caller with several dates must test `ok` after each call; a later good
  // date would hide an earlier refusal.
  ok = true;
  if (!value || value->empty()) return std::nullopt;
  try {
    return calendar::Parse(*value);
  } catch (const Error&) {
    respond::Error(w, ctx, req, MalformedDate(name));
    ok = false;
    return std::nullopt;
  }
}

std::optional<int64_t> IfMatchOrZero(server::ResponseWriter& w, const Context& ctx,
                                     const server::Request& req,
                                     const std::optional<std::string>& value) {
  if (value) {
    std::string_view v = TrimSpace(*value);
    // W/"0" loses its prefix, then its quotes, and compares as 0. Other versions fall through, and
    // respond::IfMatch gets the original text, not this trimmed one.
    if (v.substr(0, 2) == "W/") v.remove_prefix(2);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    if (v == "0") return 0;
  }
  std::optional<std::string_view> header;
  if (value) header = *value;
  return respond::IfMatch(w, ctx, req, header);
}

void BadPricingBody(const Handler& h, server::ResponseWriter& w, const Context& ctx,
                    const server::Request& req, std::string_view marina_id, const Error* cause) {
  try {
    // Called for its exception; the marina itself is dropped.
    if (h.marinas != nullptr) h.marinas->GetMarina(ctx, Principal(ctx), marina_id);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  respond::Error(w, ctx, req, cause != nullptr ? *cause : Error(respond::kErrMalformedJSON));
}

void BadPricingBody(const Handler& h, server::ResponseWriter& w, const Context& ctx,
                    const server::Request& req, std::string_view marina_id,
                    const CtrDates& dates) {
  Error err = dates.Err();
  BadPricingBody(h, w, ctx, req, marina_id, &err);
}

void ServeStoredFile(server::ResponseWriter& w, std::string_view content_type,
                     std::string_view file_name, std::string_view content) {
  WriteSandboxed(w, content_type, "inline; filename*=UTF-8''" + PathEscape(file_name), content);
}

void WriteCSV(server::ResponseWriter& w, std::string_view file_name, std::string_view csv) {
  // The UTF-8 byte-order mark, by which spreadsheet programs recognise the encoding.
  std::string body = "\xEF\xBB\xBF";
  body.append(csv);
  WriteDownload(w, file_name, "text/csv; charset=utf-8", body);
}

}  // namespace vorlo::http::admin
