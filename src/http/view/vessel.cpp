/*
 * Converts vessels, their engines, parties and documents into API records, and reads engines back
 * from a request. Vessel is the full record and nests the other converters; VesselSummary is the
 * short form used for lists. Optional texts, times and dates go through shared view helpers, and a
 * local helper treats zero as a missing number. Values computed by the domain, such as the
 * effective dimensions, are copied and not worked out again here.
 */
#include "http/view/vessel.h"

#include "http/view/view.h"

namespace vorlo::http::view {
namespace {

// Zero is the only value taken as missing: 0 gives none, while 250 gives 250. Use it only for
// fields where a real zero has no meaning of its own.
std::optional<int64_t> PositiveOrNone(int64_t v) {
  return v == 0 ? std::nullopt : std::optional<int64_t>(v);
}

}  // namespace

// Hours and power are passed on as they are, so a zero there is not turned into none. EnginesIn is
// the opposite direction.
api::Engine Engine(const vessel::Engine& e) {
  return {.hours = e.hours,
          .make = OptionalText(e.make),
          .model = OptionalText(e.model),
          .power_hp = e.power_hp,
          .power_kw = e.power_kw,
          .serial = OptionalText(e.serial)};
}

api::VesselParty VesselParty(const vessel::Party& p) {
  return {.customer_id = p.customer_id,
          .display_name = p.display_name,
          .role = api::VesselPartyRole(p.role),
          .share_millis = PositiveOrNone(p.share_millis)};
}

// The documents are passed in separately because the domain vessel does not supply them here; the
// caller has to provide those that belong to this vessel.
api::Vessel Vessel(const vessel::Vessel& v, const std::vector<document::Document>& documents) {
  const store::Vessel& r = v.row;
  api::Vessel out;
  out.id = r.id;
  out.name = r.name;
  out.registration = OptionalText(r.registration);
  out.registry_office = OptionalText(r.registry_office);
  out.flag = OptionalText(r.flag);
  out.home_port = OptionalText(r.home_port);
  out.hull_type = api::HullType(r.hull_type);
  out.model = OptionalText(r.model);
  out.builder = OptionalText(r.builder);
  out.year_built = PositiveOrNone(r.year_built);
  out.hull_color = OptionalText(r.hull_color);
  out.hull_material = OptionalText(r.hull_material);
  // Length and beam are copied directly, so the answer always has them. Waterline length, draft
  // and the other figures below that pass through PositiveOrNone may be absent.
  out.loa_cm = r.loa_cm;
  out.lwl_cm = PositiveOrNone(r.lwl_cm);
  out.beam_cm = r.beam_cm;
  out.draft_cm = PositiveOrNone(r.draft_cm);
  out.air_draft_cm = PositiveOrNone(r.air_draft_cm);
  out.displacement_kg = PositiveOrNone(r.displacement_kg);
  out.measured_loa_cm = PositiveOrNone(r.measured_loa_cm);
  out.measured_beam_cm = PositiveOrNone(r.measured_beam_cm);
  out.measured_draft_cm = PositiveOrNone(r.measured_draft_cm);
  out.measured_air_draft_cm = PositiveOrNone(r.measured_air_draft_cm);
  out.measured_at = OptionalTime(r.measured_at);
  // The measuring user is added from the view only when known, independently of measured_at.
  if (v.measured_by) {
    out.measured_by = api::UserRef{.id = v.measured_by->id, .name = v.measured_by->name};
  }
  out.dimensions_source = api::DimensionsSource(r.dimensions_source);
  // The effective figures come from the domain vessel, beside the declared and measured ones, so a
  // client need not choose between them. A draft of zero still means unknown.
  out.effective_loa_cm = v.effective_loa_cm;
  out.effective_beam_cm = v.effective_beam_cm;
  out.effective_draft_cm = PositiveOrNone(v.effective_draft_cm);
  out.unit_class = api::UnitClass(v.unit_class);
  out.engines = Map<api::Engine>(v.engines, Engine);
  // An empty fuel is left unset, because wrapping it would produce an enum with no text.
  if (!r.fuel.empty()) out.fuel = api::Fuel(r.fuel);
  out.power_required_a = PositiveOrNone(r.power_required_a);
  out.notes = r.notes;
  out.parties = Map<api::VesselParty>(v.parties, VesselParty);
  out.documents = Documents(documents);
  out.archived_at = OptionalTime(r.archived_at);
  out.version = r.version;
  out.created_at = r.created_at;
  out.updated_at = r.updated_at;
  return out;
}

api::VesselSummary VesselSummary(const vessel::Summary& s) {
  api::VesselSummary out;
  out.id = s.id;
  out.name = s.name;
  out.registration = OptionalText(s.registration);
  out.hull_type = api::HullType(s.hull_type);
  out.loa_cm = s.loa_cm;
  out.beam_cm = s.beam_cm;
  out.effective_loa_cm = s.effective_loa_cm;
  out.effective_beam_cm = s.effective_beam_cm;
  out.dimensions_source = api::DimensionsSource(s.dimensions_source);
  out.unit_class = api::UnitClass(s.unit_class);
  // Owners are reduced to id and name; the roles and shares of the full vessel record are not part
  // of the summary.
  for (const vessel::Owner& o : s.owners) {
    out.owners.push_back({.customer_id = o.customer_id, .display_name = o.display_name});
  }
  out.archived_at = OptionalTime(s.archived_at);
  return out;
}

std::vector<api::VesselSummary> VesselSummaries(const std::vector<vessel::Summary>& list) {
  return Map<api::VesselSummary>(list, VesselSummary);
}

api::Document Document(const document::Document& d) {
  const store::Document& r = d.row;
  api::Document out;
  out.id = r.id;
  out.owner_type = api::DocumentOwnerType(r.owner_type);
  out.customer_id = OptionalText(r.customer_id);
  out.vessel_id = OptionalText(r.vessel_id);
  out.type = api::DocumentType(r.type);
  // The number is read from the domain document, not from the row like the issuer and dates around
  // it.
  out.number = OptionalText(d.number);
  out.issuer = OptionalText(r.issuer);
  out.issued_on = OptionalDate(r.issued_on);
  out.expires_on = OptionalDate(r.expires_on);
  out.has_file = d.has_file;
  // File details are shown only when there is a file, so a name still held in the row does not
  // appear without one. With a file, a size of 0 is reported as none.
  if (d.has_file) {
    out.file_name = OptionalText(r.file_name);
    out.content_type = OptionalText(d.content_type);
    out.size_bytes = PositiveOrNone(d.size_bytes);
  }
  out.notes = r.notes;
  out.version = r.version;
  out.created_at = r.created_at;
  out.updated_at = r.updated_at;
  return out;
}

std::vector<api::Document> Documents(const std::vector<document::Document>& list) {
  return Map<api::Document>(list, Document);
}

// Keeps an absent list apart from an empty one: no list gives none, while an empty list gives an
// empty vector. A caller can thus tell "not sent" from "no engines".
std::optional<std::vector<vessel::Engine>> EnginesIn(
    const std::optional<std::vector<api::Engine>>& in) {
  if (!in) return std::nullopt;
  std::vector<vessel::Engine> out;
  out.reserve(in->size());
  for (const api::Engine& e : *in) {
    // The domain engine holds its texts as plain strings, so a missing make, model or serial
    // becomes "". Hours and power keep their form.
    out.push_back({.make = e.make.value_or(""),
                   .model = e.model.value_or(""),
                   .power_kw = e.power_kw,
                   .power_hp = e.power_hp,
                   .serial = e.serial.value_or(""),
                   .hours = e.hours});
  }
  return out;
}

}  // namespace vorlo::http::view
