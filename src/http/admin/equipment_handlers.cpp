// The equipment register of the admin API: list, create, read and change. The maintenance
// service holds every rule; these handlers convert the records, including the PATCH rule for
// the nullable position, map and capacity.
#include "domain/maintenance/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/maintenance.h"

namespace vorlo::http::admin {
namespace {

// Create, read and change answer through this function, so the version always comes from the row
// that is shown in the same body.
void WriteEquipmentView(server::ResponseWriter& w, int status,
                        const maintenance::EquipmentView& v) {
  WriteVersioned(w, status, v.row.version, view::Equipment(v));
}

void EquipList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const api::ListEquipmentParams& params) {
  Answer(ctx, w, req, [&] {
    // An absent kind, cursor or limit is replaced by an empty value, but active is passed as
    // received, so the service can still tell "not asked" from false.
    auto [items, next] = h.maintenance->ListEquipment(
        ctx, Caller(ctx), marina_id, EnumText(params.kind), params.active,
        params.cursor.value_or(""), params.limit.value_or(0));
    api::EquipmentPage page;
    for (const auto& v : items) page.items.push_back(view::Equipment(v));
    // An empty cursor from the service leaves next_cursor unset, so the last page shows no cursor
    // at all instead of an empty one.
    if (!next.empty()) page.next_cursor = next;
    WriteRecord(w, 200, page);
  });
}

void EquipCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  api::EquipmentInput body;
  // The decoder also gets the handler and the marina, unlike DecodeBody in the other handlers.
  // When it returns false the handler stops without writing anything further.
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  // Just map_id is flattened to "" when absent. Position, capacity and the remaining fields keep
  // the form they have in the body, so the service sees which were left out.
  maintenance::EquipmentInput in{.code = body.code,
                                 .name = body.name,
                                 .kind = body.kind,
                                 .map_id = body.map_id.value_or(""),
                                 .x = body.x_cm,
                                 .y = body.y_cm,
                                 .capacity_kg = body.capacity_kg,
                                 .active = body.active,
                                 .bookable = body.bookable,
                                 .default_minutes = body.default_minutes};
  Answer(ctx, w, req, [&] {
    WriteEquipmentView(w, 201, h.maintenance->CreateEquipment(ctx, Caller(ctx), marina_id, in));
  });
}

void EquipGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, std::string_view id) {
  Answer(ctx, w, req, [&] {
    WriteEquipmentView(w, 200, h.maintenance->GetEquipment(ctx, Caller(ctx), marina_id, id));
  });
}

void EquipUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::UpdateEquipmentParams& params) {
  api::EquipmentPatch body;
  // Besides filling the body, this returns which fields were sent. The patch needs that, because a
  // field sent as null and one left out look alike in the decoded record.
  auto fields = MntDecodeWithFields(h, w, ctx, req, marina_id, body);
  if (!fields) return;
  // The version is read after the body here, so a request that is wrong in both is answered for
  // its body first.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  maintenance::EquipmentPatch patch;
  patch.code = body.code;
  patch.name = body.name;
  patch.kind = body.kind;
  const bool map_null = SentNull(*fields, "map_id");
  // Three cases are kept apart: null becomes an empty string, which takes the equipment off its
  // map; a value is passed on; an absent field stays nullopt and changes nothing.
  patch.map_id = map_null ? std::optional<std::string>(std::string()) : body.map_id;
  // A position has meaning on a map, so dropping the map clears it too. With {"map_id": null}
  // map_id is "" and clear_position true; {"x_cm": null} alone also sets the flag; {"x_cm": 300}
  // leaves it false and sets x to 300.
  patch.clear_position = SentNull(*fields, "x_cm") || SentNull(*fields, "y_cm") || map_null;
  patch.x = body.x_cm;
  patch.y = body.y_cm;
  // Null capacity needs its own flag, since capacity_kg is empty both for null and for an absent
  // field.
  patch.clear_capacity = SentNull(*fields, "capacity_kg");
  patch.capacity_kg = body.capacity_kg;
  patch.active = body.active;
  patch.bookable = body.bookable;
  patch.default_minutes = body.default_minutes;
  Answer(ctx, w, req, [&] {
    WriteEquipmentView(
        w, 200, h.maintenance->UpdateEquipment(ctx, Caller(ctx), marina_id, id, *version, patch));
  });
}

}  // namespace

void AddEquipmentOperations(const Handler& handler, OperationTable& ops) {
  // Without a maintenance service the equipment operations stay out of the table; the functions
  // above use the pointer without a test of their own.
  if (handler.maintenance == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listEquipment"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    EquipList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListEquipmentParams>(a));
  };
  ops["createEquipment"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    EquipCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getEquipment"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    EquipGet(h, ctx, w, req, p.Get("marinaId"), p.Get("equipmentId"));
  };
  ops["updateEquipment"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    EquipUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("equipmentId"),
                api::ParamsOf<api::UpdateEquipmentParams>(a));
  };
}

}  // namespace vorlo::http::admin
