// The lifting operations of the admin API: the booking board of a day or a work order, lift
// requests and bookings on the quarter-hour grid, and the operators of each machine. The
// lifting service holds every rule; these handlers decode, convert and answer. A body or date
// that does not read is answered after the caller's access to the marina.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/lifting/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/yard_plan_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/server/request.h"

namespace vorlo::http::admin {
namespace {

// The store view marks a missing reference with empty text, while the API leaves the field out. So
// "" becomes no value and "E1" stays "E1"; without this a client would receive empty ids that look
// like real ones.
std::optional<std::string> liftOpt(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// The initialisers must stay in the order in which the record declares its fields, which C++
// requires, so a new field has to be put at its declared place. References that may be missing go
// through liftOpt; id, slots, version and times are passed as they are.
api::EquipmentBooking ApiBooking(const store::BookingView& b) {
  return api::EquipmentBooking{.allocation_id = liftOpt(b.allocation_id),
                               .contract_id = liftOpt(b.contract_id),
                               .created_at = b.created_at,
                               .date = OptIsoDate(b.date),
                               .equipment_id = liftOpt(b.equipment_id),
                               .from_slot = b.from_slot,
                               .id = b.id,
                               .note = b.note,
                               .operator_employee_id = liftOpt(b.operator_employee_id),
                               .purpose = api::EquipmentBookingPurpose(b.purpose),
                               .source = api::EquipmentBookingSource(b.source),
                               .status = api::EquipmentBookingStatus(b.status),
                               .storage_movement_id = liftOpt(b.storage_movement_id),
                               .to_slot = b.to_slot,
                               .updated_at = b.updated_at,
                               .version = b.version,
                               .vessel_id = liftOpt(b.vessel_id),
                               .vessel_name = liftOpt(b.vessel_name),
                               .work_order_id = liftOpt(b.work_order_id)};
}

// Keeps the order of the list it is given. The day view uses it twice, for bookings and for
// requests.
std::vector<api::EquipmentBooking> ApiBookings(const std::vector<store::BookingView>& list) {
  std::vector<api::EquipmentBooking> out;
  out.reserve(list.size());
  for (const store::BookingView& b : list) out.push_back(ApiBooking(b));
  return out;
}

// Create, update, cancel and complete all answer through here, so after each change the client
// holds the version that the next If-Match needs.
void WriteBooking(ResponseWriter& w, const store::BookingView& b, int status) {
  WriteVersioned(w, status, b.version, ApiBooking(b));
}

void BookingList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, const api::ListEquipmentBookingsParams& params) {
  // The name "date" is also the key PlanDate reads back below, so the two must stay the same. When
  // the date does not read, PlanDates gives nothing back and the handler ends without calling the
  // service.
  auto dates = PlanDates(h, w, ctx, req, marina_id, {{"date", params.date}});
  if (!dates) return;
  Answer(ctx, w, req, [&] {
    // The filters are combined in one call. An absent machine or work order is passed as empty
    // text, so the service can tell which kind of board is asked for.
    lifting::DayView v = h.lifting->ListDay(
        ctx, Caller(ctx), marina_id,
        lifting::DayFilter{.date = PlanDate(*dates, "date"),
                           .equipment_id = params.equipment_id.value_or(""),
                           .status = EnumText(params.status),
                           .work_order_id = params.work_order_id.value_or("")});
    // The date in the answer is the one the service settled on, not the parameter, so the board
    // names its day even when the client sent none. Bookings and requests stay in separate lists,
    // and the window gives the first and last slot to draw.
    api::EquipmentBookingDay out{.bookings = ApiBookings(v.bookings),
                                 .date = v.date.String(),
                                 .requests = ApiBookings(v.requests),
                                 .window_from_slot = v.window.from,
                                 .window_to_slot = v.window.to};
    // out_of_service sits beside the stored row and not in it, so it is taken from `e` while the
    // other fields come from `e.row`.
    for (const lifting::DayEquipment& e : v.equipment) {
      out.equipment.push_back(api::EquipmentBookingDayEquipment{
          .capacity_kg = e.row.capacity_kg,
          .code = e.row.code,
          .default_minutes = e.row.default_minutes,
          .id = e.row.id,
          .kind = api::EquipmentKind(e.row.kind),
          .name = e.row.name,
          .out_of_service = e.out_of_service});
    }
    WriteRecord(w, 200, out);
  });
}

// Runs in the order body, date, service. The date can be parsed only once the body has been
// decoded, and each failed step returns before the next one starts.
void BookingCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id) {
  api::EquipmentBookingInput body;
  if (!PlanDecode(h, w, ctx, req, marina_id, body)) return;
  auto dates = PlanDates(h, w, ctx, req, marina_id, {{"date", body.date}});
  if (!dates) return;
  // Absent ids and an absent note become empty text, and an absent request_only becomes false, so
  // a client that wants a mere request has to say so. The slots are passed on untouched; whether
  // they fit the grid is for the service to say.
  lifting::BookingInput in{.equipment_id = body.equipment_id.value_or(""),
                           .date = PlanDate(*dates, "date"),
                           .from_slot = body.from_slot,
                           .to_slot = body.to_slot,
                           .purpose = std::string(body.purpose.value()),
                           .vessel_id = body.vessel_id.value_or(""),
                           .work_order_id = body.work_order_id.value_or(""),
                           .contract_id = body.contract_id.value_or(""),
                           .storage_movement_id = body.storage_movement_id.value_or(""),
                           .operator_employee_id = body.operator_employee_id.value_or(""),
                           .request_only = body.request_only.value_or(false),
                           .note = body.note.value_or("")};
  Answer(ctx, w, req, [&] {
    WriteBooking(w, h.lifting->CreateBooking(ctx, Caller(ctx), marina_id, in), 201);
  });
}

void BookingUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view booking_id,
                   const api::UpdateEquipmentBookingParams& params) {
  api::EquipmentBookingPatch body;
  // The decoded body cannot tell a field sent as null from one that was not sent, so the fields as
  // sent are kept beside it for the operator test below.
  auto sent = MntDecodeWithFields(h, w, ctx, req, marina_id, body);
  if (!sent) return;
  // The fields stay optional: one that is unset here means that the booking keeps its present
  // value.
  lifting::BookingPatch patch{.equipment_id = body.equipment_id,
                              .from_slot = body.from_slot,
                              .to_slot = body.to_slot,
                              .operator_employee_id = body.operator_employee_id,
                              .note = body.note};
  if (body.date) {
    // An empty date reaches the service as a missing one, which it refuses.
    auth::ValidationError v;
    // Parsed only when the client sent a date. Otherwise patch.date stays unset, and moving a
    // booking to other slots does not touch its day.
    std::optional<calendar::Date> day = ParseDate(v, "date", *body.date);
    // Comes before the If-Match test, so a request with a bad date and no version is answered for
    // the date.
    if (std::optional<Error> err = v.Err()) return PlanBad(h, w, ctx, req, marina_id, *err);
    patch.date = day.value_or(calendar::Date{});
  }
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // JSON null for the operator takes the operator off; any other null counts as absent.
  if (auto op = sent->find("operator_employee_id");
      op != sent->end() && TrimSpace(op->second) == "null") {
    // In this case body.operator_employee_id is unset, just as if it had not been sent, so the
    // flag is what tells the service to remove the operator. The raw text is trimmed first, so
    // white space around the null does not hide it.
    patch.clear_operator = true;
  }
  Answer(ctx, w, req, [&] {
    WriteBooking(
        w, h.lifting->UpdateBooking(ctx, Caller(ctx), marina_id, booking_id, *version, patch),
        200);
  });
}

// The reason is optional and reaches the service as empty text when missing. The body is read
// before If-Match, as in BookingUpdate.
void BookingCancel(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view booking_id,
                   const api::CancelEquipmentBookingParams& params) {
  api::EquipmentBookingCancelInput body;
  if (!PlanDecode(h, w, ctx, req, marina_id, body, true)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteBooking(w,
                 h.lifting->CancelBooking(ctx, Caller(ctx), marina_id, booking_id, *version,
                                          body.reason.value_or("")),
                 200);
  });
}

// There is no body to decode: the booking id and the version are all the service needs, so
// If-Match is the one check made here.
void BookingComplete(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view booking_id,
                     const api::CompleteEquipmentBookingParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteBooking(
        w, h.lifting->CompleteBooking(ctx, Caller(ctx), marina_id, booking_id, *version), 200);
  });
}

// The machine's id in the answer is copied from the path, since the service returns the employee
// ids alone. If that call throws, nothing has been written yet.
void OperatorsList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view equipment_id) {
  Answer(ctx, w, req, [&] {
    api::EquipmentOperators out{
        .employee_ids = h.lifting->ListOperators(ctx, Caller(ctx), marina_id, equipment_id),
        .equipment_id = std::string(equipment_id)};
    WriteRecord(w, 200, out);
  });
}

// Sends the whole list and not a difference: with A and B stored, a client that wants to add C has
// to send A, B and C. No If-Match is read, so the service gets no version to compare.
void OperatorsPut(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view equipment_id) {
  api::EquipmentOperatorsInput body;
  if (!PlanDecode(h, w, ctx, req, marina_id, body)) return;
  Answer(ctx, w, req, [&] {
    // A missing employee_ids is passed as an empty list, the same as sending []. The answer shows
    // the list the service returned, not the one the client sent.
    api::EquipmentOperators out{
        .employee_ids = h.lifting->PutOperators(ctx, Caller(ctx), marina_id, equipment_id,
                                                body.employee_ids.value_or(std::vector<std::string>{})),
        .equipment_id = std::string(equipment_id)};
    WriteRecord(w, 200, out);
  });
}

}  // namespace

// The lambdas only unpack: path values by name, and typed parameters out of the std::any where the
// operation has some. The type named in ParamsOf has to be the one bound for that same operation,
// because std::any hides a mismatch from the compiler.
void AddLiftingOperations(const Handler& handler, OperationTable& ops) {
  // Leaves the table unchanged when there is no lifting service, which the functions above rely on
  // when they use h.lifting.
  if (handler.lifting == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listEquipmentBookings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BookingList(h, ctx, w, req, p.Get("marinaId"),
                api::ParamsOf<api::ListEquipmentBookingsParams>(a));
  };
  ops["createEquipmentBooking"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    BookingCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["updateEquipmentBooking"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BookingUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("equipmentBookingId"),
                  api::ParamsOf<api::UpdateEquipmentBookingParams>(a));
  };
  ops["cancelEquipmentBooking"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BookingCancel(h, ctx, w, req, p.Get("marinaId"), p.Get("equipmentBookingId"),
                  api::ParamsOf<api::CancelEquipmentBookingParams>(a));
  };
  // Parameters are passed on because they carry the If-Match, although this operation has no body.
  ops["completeEquipmentBooking"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BookingComplete(h, ctx, w, req, p.Get("marinaId"), p.Get("equipmentBookingId"),
                    api::ParamsOf<api::CompleteEquipmentBookingParams>(a));
  };
  // From here on the path names a machine through equipmentId, where the three operations before
  // it name a booking through equipmentBookingId.
  ops["listEquipmentOperators"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    OperatorsList(h, ctx, w, req, p.Get("marinaId"), p.Get("equipmentId"));
  };
  ops["putEquipmentOperators"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    OperatorsPut(h, ctx, w, req, p.Get("marinaId"), p.Get("equipmentId"));
  };
}

}  // namespace vorlo::http::admin
