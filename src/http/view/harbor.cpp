/*
 * Converts between the harbour domain's map objects and the API records, in both directions.
 * Documents, exports and generated elements travel as JSON text: the domain writes it and the API
 * codec reads it, or the reverse for requests. The other answers are assembled member by member,
 * and the larger ones reuse the smaller: an import report can hold a save result, which holds a
 * document and its issues. A mismatch on the way out is raised as Panic, one on the way in leaves
 * as an ordinary Error.
 */
#include "http/view/harbor.h"

#include "base/error.h"
#include "base/json.h"
#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

// GeneratorSpecIn joins this into the error it throws. ConvertHarbor spells the same text out by
// hand, so a change of wording has to be made in both places.
constexpr Sentinel kErrMapDocumentShape{"view: map document shape"};

// Decodes the harbour record's JSON form into the API record.
template <class R>
R ConvertHarbor(const std::string& text) {
  try {
    return api::DecodeStoredRecord<R>(text);
  } catch (const Error& e) {
    // The decoder's message is kept behind the prefix, so the panic still tells what did not
    // match. Only Error is translated; other exceptions pass through unchanged.
    throw Panic(std::string("view: map document shape: ") + e.what());
  }
}

}  // namespace

api::MapDocument MapDocument(const harbor::Document& doc) {
  return ConvertHarbor<api::MapDocument>(harbor::DocumentJSON(doc));
}

api::MapSummary MapSummary(const harbor::Summary& s) {
  api::MapSummary out;
  out.id = s.id;
  out.kind = api::MapKind(s.kind);
  // The summary carries its name as raw column bytes, which have to be decoded before the two
  // languages can be copied. BerthGroup receives its name already decoded.
  harbor::I18nText name = harbor::column::Text(s.name.bytes());
  out.name.it = name.it;
  out.name.en = name.en;
  out.icon = s.icon;
  out.width_cm = s.width_cm;
  out.height_cm = s.height_cm;
  out.sort_order = s.sort_order;
  out.version = s.version;
  // Designated initialisers must follow the order in which the struct declares its members, so a
  // new count goes in its declared place and not simply at the end.
  out.counts = api::MapCounts{.berths = s.counts.berths,
                              .decorations = s.counts.decorations,
                              .dynamic_areas = s.counts.dynamic_areas,
                              .land_resources = s.counts.land_resources,
                              .pedestals = s.counts.pedestals,
                              .structures = s.counts.structures};
  out.georeferenced = s.georeferenced;
  out.has_background = s.has_background;
  out.updated_at = s.updated_at;
  return out;
}

std::vector<api::MapSummary> MapSummaries(const std::vector<harbor::Summary>& list) {
  std::vector<api::MapSummary> out;
  out.reserve(list.size());
  for (const auto& s : list) out.push_back(MapSummary(s));
  return out;
}

std::vector<api::MapIssue> MapIssues(const std::vector<geo::Issue>& issues) {
  std::vector<api::MapIssue> out;
  out.reserve(issues.size());
  for (const geo::Issue& i : issues) {
    api::MapIssue m;
    m.code = i.code;
    m.severity = api::MapIssueSeverity(i.severity);
    m.element_type = i.kind;
    // The references are set even when empty and are then written as []. An empty field or empty
    // params, by contrast, leave the member out of the answer altogether.
    m.refs = std::vector<std::string>(i.refs.begin(), i.refs.end());
    if (!i.field.empty()) m.field = i.field;
    if (!i.params.empty()) m.params = std::map<std::string, int64_t>(i.params.begin(), i.params.end());
    out.push_back(std::move(m));
  }
  return out;
}

api::MapValidationReport MapValidationReport(const std::vector<geo::Issue>& errors,
                                             const std::vector<geo::Issue>& warnings) {
  return api::MapValidationReport{.errors = MapIssues(errors), .warnings = MapIssues(warnings)};
}

api::MapSaveResult MapSaveResult(const harbor::SaveResult& r) {
  api::MapSaveResult out;
  out.document = MapDocument(r.document);
  // Set even when no ids were mapped, so the answer carries {} rather than lacking the member.
  out.id_map = std::map<std::string, std::string>(r.id_map.begin(), r.id_map.end());
  out.warnings = MapIssues(r.warnings);
  return out;
}

api::HarborSettings HarborSettings(const harbor::Settings& s) {
  api::HarborSettings out;
  out.default_grid_cm = s.default_grid_cm;
  out.loa_tolerance_cm = s.loa_tolerance_cm;
  out.version = s.version;
  out.price_class_rule.basis = api::PriceClassRuleBasis(s.price_class_rule.basis);
  out.price_class_rule.fallback = s.price_class_rule.fallback;
  // The bands keep the order the settings give them. Both spellings, class_ and klass, avoid the
  // C++ keyword.
  for (const auto& b : s.price_class_rule.bands) {
    api::PriceBand band;
    band.class_ = b.klass;
    band.max_cm = b.max_cm;
    out.price_class_rule.bands.push_back(std::move(band));
  }
  return out;
}

harbor::SaveRequest SaveRequestIn(const api::MapSaveRequest& req) {
  // Going through JSON lets the harbour's own parser decide whether the request is readable. Its
  // error is not caught here and reaches the caller as it is.
  return harbor::ParseSaveRequest(api::EncodeRecord(req));
}

api::MapExport MapExport(const harbor::Export& e) {
  return ConvertHarbor<api::MapExport>(harbor::ExportJSON(e));
}

harbor::Export ExportIn(const api::MapExport& e) {
  return harbor::ParseExport(api::EncodeRecord(e));
}

harbor::GeneratorSpec GeneratorSpecIn(const api::RawJSON& generator) {
  // This has to come before the parser, since empty text is not valid JSON. The comparison is
  // exact: only the bare word null counts, and text with blanks around it goes on to the parser.
  if (generator.text.empty() || generator.text == "null") return harbor::GeneratorSpec{};
  try {
    return harbor::ParseGeneratorSpec(generator.text);
  } catch (const Error& e) {
    // The input comes from a request, so the failure stays an Error here and does not become a
    // Panic as in ConvertHarbor. The message is the sentinel's text, a line break and the
    // decoder's message, and both errors are joined as causes.
    throw errors::Join(std::string(kErrMapDocumentShape.text()) + "\n" + e.what(),
                       {Error(kErrMapDocumentShape), e});
  }
}

api::GenerateResult GenerateResult(const harbor::GenerateResult& r) {
  api::GenerateResult out;
  out.elements = ConvertHarbor<api::MapElements>(harbor::ElementsJSON(r.elements));
  out.counts = ConvertHarbor<api::MapCounts>(harbor::CountsJSON(r.counts));
  // A result without a report leaves the member unset, while a report without issues gives two
  // empty lists.
  if (r.report) out.report = MapValidationReport(r.report->errors, r.report->warnings);
  return out;
}

api::BerthImportReport BerthImportReport(const harbor::ImportReport& r) {
  api::BerthImportReport out;
  out.rows_total = r.rows_total;
  out.valid = r.valid;
  // Each rejected row gives one entry with all its field errors nested inside: row 3 with
  // does_not_fit on pier becomes one entry with row 3 and one error.
  for (const harbor::ImportRejected& x : r.rejected) {
    api::BerthImportRejected rej;
    rej.row = x.row;
    for (const harbor::ImportFieldError& f : x.errors) {
      rej.errors.push_back(api::FieldError{.code = f.code, .field = f.field});
    }
    out.rejected.push_back(std::move(rej));
  }
  for (const harbor::ImportDuplicate& x : r.duplicates) {
    out.duplicates.push_back(api::BerthImportDuplicate{
        .code = x.code, .reason = api::BerthImportDuplicateReason(x.reason), .row = x.row});
  }
  for (const harbor::ImportPlanned& x : r.planned) {
    out.planned.push_back(api::BerthImportPlanned{
        .code = x.code, .pier = x.pier, .row = x.row, .side = api::Side(x.side)});
  }
  // Present only when the report holds a save result; then the document, the id map and the
  // warnings all go out with it.
  if (r.document) out.document = MapSaveResult(*r.document);
  return out;
}

api::BerthSummary BerthSummary(const harbor::BerthSummary& b) {
  api::BerthSummary out;
  out.id = b.id;
  out.map_id = b.map_id;
  out.code = b.code;
  if (!b.structure_code.empty()) out.structure_code = b.structure_code;
  out.width_cm = b.width_cm;
  out.length_cm = b.length_cm;
  out.max_loa_cm = b.max_loa_cm;
  out.max_beam_cm = b.max_beam_cm;
  // A depth of zero or less is left unset and written as null, as are an empty structure code and
  // price class. The other measures go out whatever their value.
  if (b.depth_cm > 0) out.depth_cm = b.depth_cm;
  if (!b.price_class.empty()) out.price_class = b.price_class;
  out.mooring_type = api::MooringType(b.mooring_type);
  out.active = b.active;
  return out;
}

api::BerthGroup BerthGroup(const harbor::Group& g) {
  api::BerthGroup out;
  out.id = g.id;
  out.code = g.code;
  out.name.it = g.name.it;
  out.name.en = g.name.en;
  out.kind = api::BerthGroupKind(g.kind);
  out.sort_order = g.sort_order;
  out.version = g.version;
  // The group's map need not hold every kind, and a missing one counts as zero: a map with only
  // berth = 3 gives 3, 0 and 0. The group is const, so find is used instead of operator[], which
  // would insert.
  auto count = [&](const char* k) {
    auto it = g.member_counts.find(k);
    return it == g.member_counts.end() ? int64_t{0} : it->second;
  };
  out.member_counts.berth = count("berth");
  out.member_counts.dynamic_area = count("dynamic_area");
  out.member_counts.land_resource = count("land_resource");
  return out;
}

}  // namespace vorlo::http::view
