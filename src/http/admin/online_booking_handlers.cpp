// The office desk of online bookings: the list, one booking in full and the three decisions on
// a booking awaiting approval, and the office's check of an uploaded document. The booking
// service decides; these handlers read the request and build the answer records, resolving
// the names of the users a detail names in one call.
#include "domain/booking/service.h"
#include "domain/document/service.h"
#include "domain/marina/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/problem/problem.h"
#include "http/view/online_desk.h"

namespace vorlo::http::admin {

using api::PathValues;

// Runs the office's work on online bookings and uploaded documents: requests become service calls,
// and the results become answer records. A decision first needs the version from If-Match, then
// passes it to the booking service with the contract id; the detail that comes back is written by
// WriteOnlineDetail. User names are looked up just before writing, and a failed lookup costs the
// names but not the answer. That lookup sits outside the unnamed namespace because the online
// settings handlers call it too.
std::map<std::string, std::string> OnlineUserNames(const Handler& h, const Context& ctx,
                                                   std::string_view marina_id,
                                                   const std::vector<std::string>& user_ids) {
  // Users that are not set arrive as empty ids and are dropped here, so callers need not filter.
  // Repeated ids are passed on as they are.
  std::vector<std::string> ids;
  for (const std::string& id : user_ids) {
    if (!id.empty()) ids.push_back(id);
  }
  // With no ids left there is nothing to ask, and without the settings service there is nobody to
  // ask; both give an empty map.
  if (ids.empty() || h.online_conf == nullptr) return {};
  try {
    return h.online_conf->UserNames(ctx, Principal(ctx), marina_id, ids);
  } catch (const Error&) {
    // The answer goes out with empty names rather than not at all.
    return {};
  }
}

namespace {

// Dereferences without a check: the operations that use it are registered only when the booking
// service exists.
const booking::Service& DeskOf(const Handler& h) { return *h.booking; }

void WriteOnlineDetail(const Handler& h, ResponseWriter& w, const Context& ctx,
                       std::string_view marina_id, const booking::Detail& d) {
  std::map<std::string, std::string> names =
      OnlineUserNames(h, ctx, marina_id, view::OnlineDetailUserIDs(d));
  // The version comes from the detail just returned, not from the one the client sent, so a
  // decision answers with the current one.
  WriteVersioned(w, 200, d.version, view::OnlineDetailView(d, names));
}

void ListOnlineBookingsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ListOnlineBookingsParams>(a);
  // A bad date only clears dates.ok at first; the refusal waits until the marina has been read.
  CtrDates dates;
  std::optional<calendar::Date> from = dates.Parse(params.from.value_or(""), "from");
  std::optional<calendar::Date> to = dates.Parse(params.to.value_or(""), "to");
  Answer(ctx, w, req, [&] {
    if (!dates.ok) {
      // Who may not see the marina learns nothing from the shape of the query.
      h.marinas->GetMarina(ctx, Principal(ctx), p.Get("marinaId"));
      problem::Write(w, ctx, &req, "validation_failed",
                     {problem::Fields({{"from", "invalid", ""}})});
      return;
    }
    booking::ListFilter f;
    f.status = EnumText(params.status);
    f.channel = EnumText(params.channel);
    f.from = from;
    f.to = to;
    f.cursor = params.cursor.value_or("");
    // An absent cursor and limit are passed as an empty string and 0, leaving the first page and
    // its size to the service.
    f.limit = params.limit.value_or(0);
    booking::Page page = DeskOf(h).List(ctx, Caller(ctx), p.Get("marinaId"), f);
    api::OnlineBookingPage out;
    for (const booking::Summary& s : page.items) out.items.push_back(view::OnlineSummaryView(s));
    // Without a further page the field is left out instead of being sent empty.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

void GetOnlineBookingOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    booking::Detail d =
        DeskOf(h).GetDetail(ctx, Caller(ctx), p.Get("marinaId"), p.Get("contractId"));
    WriteOnlineDetail(h, w, ctx, p.Get("marinaId"), d);
  });
}

void ApproveOnlineBookingOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                            Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ApproveOnlineBookingParams>(a);
  // Comes before the service is called: without a usable version the handler stops and the booking
  // is not touched.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    booking::Detail d = DeskOf(h).Approve(ctx, Caller(ctx), p.Get("marinaId"),
                                          p.Get("contractId"), *version);
    WriteOnlineDetail(h, w, ctx, p.Get("marinaId"), d);
  });
}

void RejectOnlineBookingOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                           const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::RejectOnlineBookingParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::OnlineBookingReject body;
  // The version is settled first and the body second; failing either ends the request before the
  // booking service sees it.
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // A reason of blanks only ends up the same as no reason. The result is copied into a string
    // within this statement because value_or returns a temporary.
    std::string reason(booking::TrimSpace(body.reason.value_or("")));
    // Notifying is opt-in: a body without notify passes false.
    booking::Detail d =
        DeskOf(h).Reject(ctx, Caller(ctx), p.Get("marinaId"), p.Get("contractId"), *version,
                         reason, body.notify.value_or(false));
    WriteOnlineDetail(h, w, ctx, p.Get("marinaId"), d);
  });
}

void SendOnlineBookingPaymentLinkOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                    Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::SendOnlineBookingPaymentLinkParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    booking::Detail d = DeskOf(h).SendPaymentLink(ctx, Caller(ctx), p.Get("marinaId"),
                                                  p.Get("contractId"), *version);
    WriteOnlineDetail(h, w, ctx, p.Get("marinaId"), d);
  });
}

// Unlike the booking decisions it takes no If-Match version. The body's flag is passed on whether
// true or false, so one operation serves both outcomes.
void VerifyDocumentOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      const PathValues& p, const std::any&) {
  api::DocumentVerify body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    document::Verification v = h.documents->Verify(ctx, Caller(ctx), p.Get("marinaId"),
                                                   p.Get("documentId"), body.verified);
    // With no verifier the id is empty, OnlineUserNames drops it without a call, and verified_by
    // is left out below.
    std::string by = v.verified_by ? v.verified_by->id : "";
    std::map<std::string, std::string> names = OnlineUserNames(h, ctx, p.Get("marinaId"), {by});
    api::DocumentVerification out;
    out.document_id = v.document_id;
    out.verified = v.verified;
    // A default Time means the document has no verification time, so the field is omitted rather
    // than sent as a date that never was.
    if (v.verified_at != Time{}) out.verified_at = v.verified_at;
    if (!by.empty()) {
      auto it = names.find(by);
      // An unknown name still leaves the id in the answer, with an empty name beside it.
      out.verified_by = api::UserRef{.id = by, .name = it != names.end() ? it->second : ""};
    }
    WriteRecord(w, 200, out);
  });
}

}  // namespace

void AddOnlineBookingOperations(const Handler& h, OperationTable& ops) {
  // Documents need only their own service, so this is registered before the check that may return
  // early.
  if (h.documents != nullptr) ops["verifyDocument"] = VerifyDocumentOp;
  // The marina service is required too, because the list reads the marina before refusing a bad
  // date.
  if (h.booking == nullptr || h.marinas == nullptr) return;
  ops["listOnlineBookings"] = ListOnlineBookingsOp;
  ops["getOnlineBooking"] = GetOnlineBookingOp;
  ops["approveOnlineBooking"] = ApproveOnlineBookingOp;
  ops["rejectOnlineBooking"] = RejectOnlineBookingOp;
  ops["sendOnlineBookingPaymentLink"] = SendOnlineBookingPaymentLinkOp;
}

}  // namespace vorlo::http::admin
