// The occupancy operations of the admin API: the marina's occupancy settings, blocks, releases
// of contract nights and closures to arrivals. The ledger holds every rule; these handlers read
// the dates, convert the records and answer. Every malformed date of a request is collected
// and answered at once, after the caller's access to the marina has been confirmed.
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/occupancy.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// An optional date handed on as the zero date when absent or empty (an open end).
calendar::Date OpenDate(auth::ValidationError& errs, std::string_view name,
                        const std::optional<std::string>& text) {
  // Malformed text also ends up as the zero date, with the error noted in `errs`. Callers have to
  // check `errs` first, or a typing mistake would pass for an open end.
  return ParseDate(errs, name, text).value_or(calendar::Date());
}

// The target of a block: a placement only when x is given; y and the rotation default to 0.
occupancy::BlockInput BlockInputOf(const api::BlockCreate& body) {
  // Fills all but the period: `from` and `to` are left for CreateBlock, which needs its error list
  // to parse them.
  occupancy::BlockInput in;
  in.resource_type = body.target.resource_type.value();
  in.resource_id = body.target.resource_id;
  // The test is whether x was sent, not its value, so x 0 is a valid placement. With x 1500 alone
  // the placement is 1500, 0 with rotation 0; with y 200 alone there is no placement and the y is
  // dropped.
  if (body.target.x_cm) {
    in.placement = geo::Placement{*body.target.x_cm, body.target.y_cm.value_or(0),
                                  static_cast<geo::Angle>(body.target.rotation_dd.value_or(0))};
  }
  in.reason = body.reason;
  // A length or beam left out is handed on as 0, the same as an explicit 0.
  in.loa_cm = body.loa_cm.value_or(0);
  in.beam_cm = body.beam_cm.value_or(0);
  return in;
}

}  // namespace

// Parses a date that must be present. On failure it adds the field to `errs` and returns the zero
// date instead of throwing, so the caller can go on to the next field. Unlike OpenDate, it reports
// empty text as invalid.
calendar::Date ReqDate(auth::ValidationError& errs, std::string_view name, std::string_view text) {
  try {
    return calendar::Parse(text);  // a real day, year 1000 or later; never the empty text
  } catch (const Error&) {
  }
  errs.Add(std::string(name), "invalid");
  return calendar::Date();
}

// Answers a request whose dates are malformed. It loads the marina as the caller first and, if
// that fails, sends that error instead, so someone without access learns about the access and not
// about the dates. Callers must return right after it, since the response has been written.
void Handler::Invalid(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, const Error& err) const {
  try {
    // The marina itself is not used; the call matters only for the error it may throw. Without a
    // marina service this step is skipped.
    if (marinas != nullptr) marinas->GetMarina(ctx, Principal(ctx), marina_id);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  respond::Error(w, ctx, req, err);
}

void Handler::GetOccupancySettings(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    occupancy::Settings s = occupancy->GetSettings(ctx, Caller(ctx), marina_id);
    // The version sent here is the one a client gives back in If-Match to update the settings.
    WriteVersioned(w, 200, s.version, view::OccupancySettings(s));
  });
}

void Handler::UpdateOccupancySettings(const Context& ctx, ResponseWriter& w, Request& req,
                                      std::string_view marina_id,
                                      const api::UpdateOccupancySettingsParams& params) const {
  // Without a usable version the handler stops here, before the body is decoded.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::OccupancySettingsUpdate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The update replaces all twelve values; one left out is zero, false or empty, and the
    // service judges it.
    occupancy::Settings s = occupancy->UpdateSettings(ctx, Caller(ctx), marina_id, *version,
                                                      view::OccupancySettingsIn(body));
    WriteVersioned(w, 200, s.version, view::OccupancySettings(s));
  });
}

// Decodes the body, builds the input, adds the dates and checks them before the ledger is called,
// so a malformed date never reaches CreateBlock of the service.
void Handler::CreateBlock(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const {
  api::BlockCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  occupancy::BlockInput in = BlockInputOf(body);
  auth::ValidationError errs;
  in.from = ReqDate(errs, "from", body.from);
  in.to = ReqDate(errs, "to", body.to);
  // Err gives an error only if a field was added. With both `from` and `to` malformed, the one
  // answer names both.
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    occupancy::AllocationView a = occupancy->CreateBlock(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, a.row.version, view::Allocation(a));
  });
}

// Takes no body: the version from If-Match is the only condition the client sends, and success is
// an empty 204, with no version left to report.
void Handler::DeleteBlock(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view allocation_id,
                          const api::DeleteBlockParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    occupancy->DeleteBlock(ctx, Caller(ctx), marina_id, allocation_id, *version);
    WriteEmpty(w, 204);
  });
}

// Lists releases page by page. Both ends of the period are optional, so OpenDate is used here and
// not ReqDate; missing filters go on as empty text and a missing limit as 0.
void Handler::ListReleases(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id,
                           const api::ListReleasesParams& params) const {
  auth::ValidationError errs;
  calendar::Date from = OpenDate(errs, "from", params.from);
  calendar::Date to = OpenDate(errs, "to", params.to);
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    occupancy::ReleasePage page = occupancy->ListReleases(
        ctx, Caller(ctx), marina_id, params.cursor.value_or(""), params.limit.value_or(0), from,
        to, params.resource_id.value_or(""), params.status ? params.status->value() : "");
    // The service marks the last page with an empty cursor. It becomes an absent value in the
    // record, so clients test for the presence of a cursor and not for empty text.
    WriteRecord(w, 200,
                api::ReleasePage{.items = view::Releases(page.items),
                                 .next_cursor = page.next_cursor.empty()
                                                    ? std::nullopt
                                                    : std::optional(page.next_cursor)});
  });
}

// Both nights are required. They are named from_night and to_night in the errors, matching the
// keys of the body rather than the local variables.
void Handler::CreateRelease(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const {
  api::ReleaseCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  calendar::Date from = ReqDate(errs, "from_night", body.from_night);
  calendar::Date to = ReqDate(errs, "to_night", body.to_night);
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    occupancy::ReleaseView r =
        occupancy->CreateRelease(ctx, Caller(ctx), marina_id, body.allocation_id, from, to,
                                 body.source.value(), body.notes.value_or(""));
    WriteVersioned(w, 201, r.row.version, view::Release(r));
  });
}

// Revokes a release in whole or for some of its nights, and may answer with two releases: the
// revoked one and what remains of it.
void Handler::RevokeRelease(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view release_id,
                            const api::RevokeReleaseParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // No body, or one without nights, revokes the whole release.
  api::RevokeRequest body;
  if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
  auth::ValidationError errs;
  // Uses ParseDate directly so that a missing night stays an empty optional. OpenDate would turn
  // it into the zero date, and the service could no longer see that no night was given.
  std::optional<calendar::Date> from = ParseDate(errs, "from_night", body.from_night);
  std::optional<calendar::Date> to = ParseDate(errs, "to_night", body.to_night);
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    occupancy::RevokeResult r =
        occupancy->RevokeRelease(ctx, Caller(ctx), marina_id, release_id, *version, from, to);
    api::RevokeResult out{.release = view::Release(r.release),
                          .restored_nights = r.restored_nights};
    // `remaining` is set only when the service returns such a release; otherwise the field stays
    // absent from the answer.
    if (r.remaining) out.remaining = view::Release(*r.remaining);
    // The version is that of the release named in the request, not of the remaining one.
    WriteVersioned(w, 200, r.release.row.version, out);
  });
}

// Returns the closures as one list, with no cursor or limit; the period is the only way to narrow
// it, and either end may be left open.
void Handler::ListClosures(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id,
                           const api::ListClosuresParams& params) const {
  auth::ValidationError errs;
  calendar::Date from = OpenDate(errs, "from", params.from);
  calendar::Date to = OpenDate(errs, "to", params.to);
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    auto list = occupancy->ListClosures(ctx, Caller(ctx), marina_id, from, to);
    WriteRecord(w, 200, api::ClosureList{.items = view::Closures(list)});
  });
}

// Creates a closure from a scope, an optional resource type and two required dates. The values are
// copied as sent; whether they fit together is left to the service.
void Handler::CreateClosure(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const {
  api::ClosureCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  occupancy::ClosureInput in;
  in.scope_type = body.scope_type.value();
  // A missing scope id or resource type goes on as empty text, so the service has to tell from the
  // scope type whether that is acceptable.
  in.scope_id = body.scope_id.value_or("");
  in.resource_type = body.resource_type ? body.resource_type->value() : "";
  in.reason = body.reason;
  auth::ValidationError errs;
  // The names passed here appear in the error answer, so they have to follow the keys of the body,
  // from_date and to_date.
  in.from = ReqDate(errs, "from_date", body.from_date);
  in.to = ReqDate(errs, "to_date", body.to_date);
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    store::Closure c = occupancy->CreateClosure(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, c.version, view::Closure(c));
  });
}

// Follows the same path as DeleteBlock: version first, then the service, then an empty 204.
void Handler::DeleteClosure(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view closure_id,
                            const api::DeleteClosureParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    occupancy->DeleteClosure(ctx, Caller(ctx), marina_id, closure_id, *version);
    WriteEmpty(w, 204);
  });
}

namespace {

// Adapts a Handler method to the signature of the operation table. The method is a template
// argument, so the lambda captures nothing; the params value is ignored, which suits methods that
// take just the marina.
template <auto M>
Bound OccupancyByMarina() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any&) { (h.*M)(ctx, w, req, p.Get("marinaId")); };
}
// For methods that also take query or header params. P has to be the type that the request binding
// stored for this operation, since ParamsOf takes it out of a std::any.
template <auto M, class P>
Bound OccupancyWithParams() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), api::ParamsOf<P>(a));
  };
}
// For methods on one item below a marina. `name` is the path parameter holding its id and is kept
// as a bare pointer, so the text must live as long as the table; the string literals passed below
// do.
template <auto M, class P>
Bound OccupancyByIDWithParams(const char* name) {
  return [name](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), p.Get(name), api::ParamsOf<P>(a));
  };
}

}  // namespace

// Registers nothing when there is no occupancy service. The methods above use `occupancy` without
// a check and depend on this early return.
void AddOccupancyOperations(const Handler& h, OperationTable& ops) {
  if (h.occupancy == nullptr) return;
  ops["getOccupancySettings"] = OccupancyByMarina<&Handler::GetOccupancySettings>();
  ops["updateOccupancySettings"] =
      OccupancyWithParams<&Handler::UpdateOccupancySettings,
                          api::UpdateOccupancySettingsParams>();
  ops["createBlock"] = OccupancyByMarina<&Handler::CreateBlock>();
  // The string has to match the name of the path parameter exactly: it is looked up at request
  // time, so a misspelling would still compile.
  ops["deleteBlock"] =
      OccupancyByIDWithParams<&Handler::DeleteBlock, api::DeleteBlockParams>("allocationId");
  ops["listReleases"] = OccupancyWithParams<&Handler::ListReleases, api::ListReleasesParams>();
  ops["createRelease"] = OccupancyByMarina<&Handler::CreateRelease>();
  ops["revokeRelease"] =
      OccupancyByIDWithParams<&Handler::RevokeRelease, api::RevokeReleaseParams>("releaseId");
  ops["listClosures"] = OccupancyWithParams<&Handler::ListClosures, api::ListClosuresParams>();
  ops["createClosure"] = OccupancyByMarina<&Handler::CreateClosure>();
  ops["deleteClosure"] =
      OccupancyByIDWithParams<&Handler::DeleteClosure, api::DeleteClosureParams>("closureId");
}

}  // namespace vorlo::http::admin
