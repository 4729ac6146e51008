// Rental blocks of the admin API: list, create, change and delete. The reservation service
// holds every rule; these handlers read the slot points, report malformed input after the
// marina check, read If-Match and convert the records.
#include "domain/rental/reservation/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/rental_bookings.h"

namespace vorlo::http::admin {
namespace {

// A YYYY-MM-DD text; an absent or empty one is the zero date. False: not a date.
bool BookingDate(const std::optional<std::string>& text, calendar::Date& out) {
  out = calendar::Date();
  if (!text || text->empty()) return true;
  try {
    out = calendar::Parse(*text);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Reads a slot point under `prefix`; an absent point counts as an empty one.
rental::slots::Point SlotPointIn(auth::ValidationError& v, std::string_view prefix,
                                 const std::optional<api::RentalSlotPoint>& p) {
  rental::slots::Point out;
  const std::string date = p ? p->date : "";
  if (date.empty() || !BookingDate(date, out.date)) v.Add(std::string(prefix) + ".date", "invalid");
  const int64_t slot = p ? p->slot : 0;
  if (slot < 0 || slot > 48) v.Add(std::string(prefix) + ".slot", "invalid");
  out.slot = slot;
  return out;
}

// Refused input: the caller's access error to the marina first, else the field errors.
void RentalBad(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const auth::ValidationError& v) {
  Answer(ctx, w, req, [&] {
    h.rental_bookings->CheckAccess(ctx, Caller(ctx), marina_id);
    v.ThrowIfAny();
  });
}

void WriteBlock(ResponseWriter& w, const store::RentalBlock& b, int status) {
  WriteVersioned(w, status, b.version, view::RentalBlock(b));
}

void BlockList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const api::ListRentalBlocksParams& params) {
  auth::ValidationError v;
  rental::reservation::BlockFilter f{.unit_id = params.unit_id.value_or(""),
                                     .skipper_id = params.skipper_id.value_or("")};
  if (!BookingDate(params.from, f.from)) v.Add("from", "invalid");
  if (!BookingDate(params.to, f.to)) v.Add("to", "invalid");
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  Answer(ctx, w, req, [&] {
    api::RentalBlockList list;
    for (const auto& b : h.rental_bookings->ListBlocks(ctx, Caller(ctx), marina_id, f)) {
      list.items.push_back(view::RentalBlock(b));
    }
    WriteRecord(w, 200, list);
  });
}

void BlockCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  api::RentalBlockInput b;
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  auth::ValidationError v;
  rental::reservation::BlockInput in{.unit_id = b.unit_id.value_or(""),
                                     .skipper_id = b.skipper_id.value_or(""),
                                     .reason = b.reason.value_or(""),
                                     .note = b.note.value_or("")};
  in.range.start = SlotPointIn(v, "from", b.from);
  in.range.end = SlotPointIn(v, "to", b.to);
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  Answer(ctx, w, req, [&] {
    WriteBlock(w, h.rental_bookings->CreateBlock(ctx, Caller(ctx), marina_id, in), 201);
  });
}

void BlockUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::UpdateRentalBlockParams& params) {
  api::RentalBlockPatch b;
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  auth::ValidationError v;
  rental::reservation::BlockPatch patch{.reason = b.reason, .note = b.note};
  if (b.from.has_value() != b.to.has_value()) {
    v.Add("to", "required_with_from");
  } else if (b.from) {
    rental::slots::Range r;
    r.start = SlotPointIn(v, "from", b.from);
    r.end = SlotPointIn(v, "to", b.to);
    patch.range = r;
  }
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteBlock(w, h.rental_bookings->UpdateBlock(ctx, Caller(ctx), marina_id, id, *version, patch),
               200);
  });
}

void BlockDelete(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::DeleteRentalBlockParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    h.rental_bookings->DeleteBlock(ctx, Caller(ctx), marina_id, id, *version);
    WriteEmpty(w, 204);
  });
}

}  // namespace

void AddRentalBookingOperations(const Handler& handler, OperationTable& ops) {
  if (handler.rental_bookings == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listRentalBlocks"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BlockList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListRentalBlocksParams>(a));
  };
  ops["createRentalBlock"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    BlockCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["updateRentalBlock"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BlockUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBlockId"),
                api::ParamsOf<api::UpdateRentalBlockParams>(a));
  };
  ops["deleteRentalBlock"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BlockDelete(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBlockId"),
                api::ParamsOf<api::DeleteRentalBlockParams>(a));
  };
}

}  // namespace vorlo::http::admin
