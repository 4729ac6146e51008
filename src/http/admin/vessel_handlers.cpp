// The vessel operations of the admin API. The registry validates everything; these handlers
// only convert the request records, telling an absent member from a null one in an update.
#include <any>

#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/view.h"
#include "http/view/vessel.h"

namespace vorlo::http::admin {
namespace {

// Used by both create and party replacement, so the two accept parties in the same shape. Order
// and duplicates are kept as sent and shares are not summed here; an empty list gives an empty
// result. The role is copied out of its enum wrapper into an owned string.
std::vector<vessel::PartyInput> PartiesIn(const std::vector<api::VesselPartyInput>& in) {
  std::vector<vessel::PartyInput> out;
  out.reserve(in.size());
  for (const api::VesselPartyInput& p : in) {
    out.push_back({.customer_id = p.customer_id,
                   .role = std::string(p.role.value()),
                   .share_millis = p.share_millis});
  }
  return out;
}

// The create body: no presence map, so null counts as absent; name and the two declared
// dimensions are always passed and the registry refuses them when missing.
vessel::Patch CreatePatch(const api::VesselInput& b) {
  vessel::Patch p;
  p.name = b.name;
  p.registration = b.registration;
  p.registry_office = b.registry_office;
  p.flag = b.flag;
  p.home_port = b.home_port;
  // Enum members go through OptionalEnumText, which yields an optional text, so an unset hull type
  // stays unset in the patch and does not turn into an empty string.
  p.hull_type = OptionalEnumText(b.hull_type);
  p.model = b.model;
  p.builder = b.builder;
  p.hull_color = b.hull_color;
  p.hull_material = b.hull_material;
  p.year_built = b.year_built;
  p.loa_cm = b.loa_cm;
  p.lwl_cm = b.lwl_cm;
  p.beam_cm = b.beam_cm;
  p.draft_cm = b.draft_cm;
  p.air_draft_cm = b.air_draft_cm;
  p.displacement_kg = b.displacement_kg;
  p.engines = view::EnginesIn(b.engines);
  p.fuel = OptionalEnumText(b.fuel);
  // On the create body this member is a wrapper whose number is read with value(), so presence is
  // tested first; when absent, the patch member is not touched.
  if (b.power_required_a) p.power_required_a = b.power_required_a->value();
  p.notes = b.notes;
  return p;
}

// The update body: null clears the optional attributes and leaves the required ones.
vessel::Patch UpdatePatch(const api::VesselPatch& b,
                          const std::map<std::string, std::string>& fields) {
  vessel::Patch p;
  p.name = b.name;
  // A null member and a missing one both leave the decoded optional empty, so the typed body
  // cannot tell them apart; the fields map can. With {"flag": null}, b.flag is empty but the map
  // knows the member was sent, and the flag is cleared. The key must therefore be spelled exactly
  // like the request member, or a null would pass for an absent one.
  p.registration = Nullable(fields, "registration", b.registration);
  p.registry_office = Nullable(fields, "registry_office", b.registry_office);
  p.flag = Nullable(fields, "flag", b.flag);
  p.home_port = Nullable(fields, "home_port", b.home_port);
  // Passed without the fields map, so a null hull type reads as not sent. The same holds for name,
  // loa_cm, beam_cm, dimensions_source, engines and notes; moving one of them to Nullable would
  // change what null means to clients.
  p.hull_type = OptionalEnumText(b.hull_type);
  p.model = Nullable(fields, "model", b.model);
  p.builder = Nullable(fields, "builder", b.builder);
  p.hull_color = Nullable(fields, "hull_color", b.hull_color);
  p.hull_material = Nullable(fields, "hull_material", b.hull_material);
  p.year_built = NullableInt(fields, "year_built", b.year_built);
  p.loa_cm = b.loa_cm;
  p.lwl_cm = NullableInt(fields, "lwl_cm", b.lwl_cm);
  p.beam_cm = b.beam_cm;
  p.draft_cm = NullableInt(fields, "draft_cm", b.draft_cm);
  p.air_draft_cm = NullableInt(fields, "air_draft_cm", b.air_draft_cm);
  p.displacement_kg = NullableInt(fields, "displacement_kg", b.displacement_kg);
  // Only an update can carry the source of the dimensions; CreatePatch never sets it.
  p.dimensions_source = OptionalEnumText(b.dimensions_source);
  p.engines = view::EnginesIn(b.engines);
  // Unlike hull_type, fuel can be cleared: the enum is first turned into optional text, then
  // combined with the map.
  p.fuel = Nullable(fields, "fuel", OptionalEnumText(b.fuel));
  p.power_required_a = NullableInt(fields, "power_required_a", b.power_required_a);
  p.notes = b.notes;
  return p;
}

// Every vessel answer: the vessel with its documents, newest first, and its version as ETag.
void WriteVessel(const Handler& h, const Context& ctx, ResponseWriter& w, int status,
                        std::string_view marina_id, const vessel::Vessel& v) {
  // The documents are looked up by the id in the returned row, not by a path value, so the same
  // helper serves a vessel that was created a moment ago and has no id in the request.
  std::vector<document::Document> docs =
      h.documents->OfVessel(ctx, Caller(ctx), marina_id, v.row.id);
  WriteVersioned(w, status, v.row.version, view::Vessel(v, docs));
}

}  // namespace

void Handler::ListVessels(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id,
                          const api::ListVesselsParams& params) const {
  Answer(ctx, w, req, [&] {
    // Absent query parameters become neutral values: empty text, false for archived, and 0 for the
    // limit below. No page size is chosen here; the 0 goes to the registry as it is.
    store::VesselFilter filter{.search = params.q.value_or(""),
                               .customer_id = params.customer_id.value_or(""),
                               .hull_type = OptionalEnumText(params.hull_type).value_or(""),
                               .archived = params.archived.value_or(false)};
    vessel::SummaryPage page = vessels->List(ctx, Caller(ctx), marina_id,
                                             params.cursor.value_or(""),
                                             params.limit.value_or(0), filter);
    WriteRecord(w, 200, api::VesselPage{.items = view::VesselSummaries(page.items),
                                        .next_cursor = view::NextCursor(page.next_cursor)});
  });
}

void Handler::CreateVessel(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id) const {
  api::VesselInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The lambda captures the body and the other locals by reference, so Answer has to run it before
  // this method returns. The same rule binds every handler in this namespace that passes a [&]
  // lambda.
  Answer(ctx, w, req, [&] {
    std::vector<vessel::PartyInput> parties;
    // An absent party list and an empty one reach the registry alike, as no parties.
    if (body.parties) parties = PartiesIn(*body.parties);
    vessel::Vessel v = vessels->Create(ctx, Caller(ctx), marina_id, parties, CreatePatch(body));
    WriteVessel(*this, ctx, w, 201, marina_id, v);
  });
}

void Handler::GetVessel(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view vessel_id) const {
  Answer(ctx, w, req, [&] {
    WriteVessel(*this, ctx, w, 200, marina_id,
                vessels->Get(ctx, Caller(ctx), marina_id, vessel_id));
  });
}

// Checks run in a fixed order: the If-Match version, then the body, then the registry call. A
// request stopped at the version never has its body decoded. On either early return nothing more
// is written here, so the helper that failed has to have given the answer.
void Handler::UpdateVessel(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view vessel_id,
                           const api::UpdateVesselParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::VesselPatch body;
  // Fills body and also returns the map of sent members that UpdatePatch needs; a plain DecodeBody
  // would lose the difference between null and absent.
  auto fields = DecodeBodyWithFields(w, ctx, req, body);
  if (!fields) return;
  Answer(ctx, w, req, [&] {
    vessel::Vessel v = vessels->Update(ctx, Caller(ctx), marina_id, vessel_id, *version,
                                       UpdatePatch(body, *fields));
    WriteVessel(*this, ctx, w, 200, marina_id, v);
  });
}

void Handler::ReplaceVesselParties(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id, std::string_view vessel_id,
                                   const api::ReplaceVesselPartiesParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::VesselPartiesReplace body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    std::vector<vessel::PartyInput> parties;
    // The list is passed on whole, not merged with the current parties, and a body without parties
    // gives the same empty list as an explicit [].
    if (body.parties) parties = PartiesIn(*body.parties);
    vessel::Vessel v =
        vessels->ReplaceParties(ctx, Caller(ctx), marina_id, vessel_id, *version, parties);
    WriteVessel(*this, ctx, w, 200, marina_id, v);
  });
}

void Handler::RecordVesselMeasurement(const Context& ctx, ResponseWriter& w, Request& req,
                                      std::string_view marina_id,
                                      std::string_view vessel_id) const {
  api::VesselMeasurementInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Length and beam are passed on as decoded, while a draft or air draft that was not measured
    // becomes 0, so 0 must keep meaning not given. No version is asked for, and the answer is the
    // whole vessel, not the measurement.
    vessel::Measurement m{.loa_cm = body.loa_cm,
                          .beam_cm = body.beam_cm,
                          .draft_cm = body.draft_cm.value_or(0),
                          .air_draft_cm = body.air_draft_cm.value_or(0)};
    vessel::Vessel v = vessels->RecordMeasurement(ctx, Caller(ctx), marina_id, vessel_id, m);
    WriteVessel(*this, ctx, w, 200, marina_id, v);
  });
}

void Handler::ArchiveVessel(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view vessel_id) const {
  Answer(ctx, w, req, [&] {
    vessels->Archive(ctx, Caller(ctx), marina_id, vessel_id);
    // The answer has no body and is given no version, so a client that wants to edit the vessel
    // afterwards has to fetch it again for a current ETag. Unarchiving answers the same way.
    WriteEmpty(w, 204);
  });
}

void Handler::UnarchiveVessel(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view vessel_id) const {
  Answer(ctx, w, req, [&] {
    vessels->Unarchive(ctx, Caller(ctx), marina_id, vessel_id);
    WriteEmpty(w, 204);
  });
}

void AddVesselOperations(const Handler& handler, OperationTable& ops) {
  // Both services are required because WriteVessel reads documents for nearly every answer. If
  // either is missing the whole group stays out of the table, even the operations that use only
  // the registry.
  if (handler.vessels == nullptr || handler.documents == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambdas capture nothing: the handler arrives with each call, and the one given to this
  // function serves only for the null check above. Query and header parameters come type-erased,
  // so the type named in ParamsOf must be the one stored for that operation.
  ops["listVessels"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListVessels(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListVesselsParams>(a));
  };
  ops["createVessel"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateVessel(ctx, w, req, p.Get("marinaId"));
  };
  ops["getVessel"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetVessel(ctx, w, req, p.Get("marinaId"), p.Get("vesselId"));
  };
  ops["updateVessel"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateVessel(ctx, w, req, p.Get("marinaId"), p.Get("vesselId"),
                   api::ParamsOf<api::UpdateVesselParams>(a));
  };
  ops["replaceVesselParties"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ReplaceVesselParties(ctx, w, req, p.Get("marinaId"), p.Get("vesselId"),
                           api::ParamsOf<api::ReplaceVesselPartiesParams>(a));
  };
  ops["recordVesselMeasurement"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.RecordVesselMeasurement(ctx, w, req, p.Get("marinaId"), p.Get("vesselId"));
  };
  ops["archiveVessel"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.ArchiveVessel(ctx, w, req, p.Get("marinaId"), p.Get("vesselId"));
  };
  ops["unarchiveVessel"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.UnarchiveVessel(ctx, w, req, p.Get("marinaId"), p.Get("vesselId"));
  };
}

}  // namespace vorlo::http::admin
