// The office's booking channels: the registered channels with the marina's connections,
// saving a connection (If-Match 0 creates it; the ETag is its version), testing its
// credentials, a manual pull and push, and the reservations received. Credentials and the
// webhook secret are write-only.
#include "domain/channel/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/channels.h"

namespace vorlo::http::admin {

namespace {

using P = const api::PathValues&;
using A = const std::any&;
using H = const Handler&;
using C = const Context&;

// Both the list and the save answer go through this one conversion, so a channel looks the same in
// either. The connection may be absent, as UpdateBookingChannel's own test of it shows.
api::BookingChannel ChannelOf(const channel::Info& i) {
  return view::BookingChannel(i.code, i.capabilities, i.connection);
}

void ListBookingChannels(H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
  Answer(ctx, w, req, [&] {
    api::BookingChannelList out;
    for (const channel::Info& i : h.channels->List(ctx, Caller(ctx), p.Get("marinaId"))) {
      out.items.push_back(ChannelOf(i));
    }
    WriteRecord(w, 200, out);
  });
}

void UpdateBookingChannel(H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
  const auto& params = api::ParamsOf<api::UpdateBookingChannelParams>(a);
  // The tag is settled before the body is decoded. An empty result ends the handler with nothing
  // more written, so the refusal has to have gone out through w already.
  std::optional<int64_t> version = IfMatchOrZero(w, ctx, req, params.if_match);
  if (!version) return;
  api::BookingChannelUpdate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  channel::Update u;
  u.enabled = body.enabled;
  u.push_enabled = body.push_enabled;
  // A map left out of the body becomes an empty one, so the service cannot tell "not sent" from
  // "sent empty".
  u.category_map = body.category_map.value_or(std::map<std::string, std::string>{});
  // Assigned only when sent; otherwise u.credentials keeps its default and the service gets no new
  // credentials from this request.
  if (body.credentials) u.credentials = *body.credentials;
  u.webhook_secret = body.webhook_secret;
  Answer(ctx, w, req, [&] {
    channel::Info saved = h.channels->Save(ctx, Caller(ctx), p.Get("marinaId"),
                                           p.Get("channelCode"), *version, u);
    // The version is read from the connection, so it must be tested first. Without a connection
    // there is no version to send, and a plain record goes out.
    if (saved.connection) {
      WriteVersioned(w, 200, saved.connection->version, ChannelOf(saved));
    } else {
      WriteRecord(w, 200, ChannelOf(saved));
    }
  });
}

void TestBookingChannel(H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
  Answer(ctx, w, req, [&] {
    // A test that does not pass is still answered with 200; the outcome is in ok and error_code,
    // not in the HTTP status.
    channel::TestResult r =
        h.channels->Test(ctx, Caller(ctx), p.Get("marinaId"), p.Get("channelCode"));
    api::ChannelTestResult out;
    out.ok = r.ok;
    // An empty code means there is none, and the field then stays unset in the answer.
    if (!r.error_code.empty()) out.error_code = r.error_code;
    WriteRecord(w, 200, out);
  });
}

void SyncBookingChannel(H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
  Answer(ctx, w, req, [&] {
    // The status is 200 whatever r.rejected holds; a caller has to read the fields to learn how
    // the run went.
    channel::SyncResult r =
        h.channels->Sync(ctx, Caller(ctx), p.Get("marinaId"), p.Get("channelCode"));
    api::ChannelSyncResult out;
    out.pulled = r.pulled;
    out.booked = r.booked;
    out.rejected = r.rejected;
    out.pushed = r.pushed;
    WriteRecord(w, 200, out);
  });
}

void ListChannelReservations(H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
  const auto& params = api::ParamsOf<api::ListChannelReservationsParams>(a);
  channel::ReservationFilter f;
  // Filters that were not sent reach the service as empty strings, and a missing limit as 0, so
  // the service has to read those values as "not given".
  f.channel = params.channel.value_or("");
  f.status = EnumText(params.status);
  f.cursor = params.cursor.value_or("");
  f.limit = params.limit.value_or(0);
  Answer(ctx, w, req, [&] {
    channel::ReservationPage page = h.channels->Reservations(ctx, Caller(ctx), p.Get("marinaId"), f);
    api::ChannelReservationPage out;
    for (const channel::Reservation& r : page.items) out.items.push_back(view::ChannelReservation(r));
    // The field is set only when the service returned a cursor; its absence tells the client that
    // there is no further page to ask for.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

}  // namespace

void AddChannelOperations(const Handler& h, OperationTable& ops) {
  // The handlers above use h.channels without testing it. This check keeps them out of the table
  // when there is no channel service, so it must stay ahead of the entries.
  if (h.channels == nullptr) return;
  ops["listBookingChannels"] = ListBookingChannels;
  ops["updateBookingChannel"] = UpdateBookingChannel;
  ops["testBookingChannel"] = TestBookingChannel;
  ops["syncBookingChannel"] = SyncBookingChannel;
  ops["listChannelReservations"] = ListChannelReservations;
}

}  // namespace vorlo::http::admin
