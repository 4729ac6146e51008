// The yard catalogue operations of the admin API: formula variables, band tables, the formula
// check and the yard settings. The yard-quote service holds every rule; these handlers decode,
// convert and answer. Every body fault is answered as a malformed body after the caller's
// access to the marina.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/variables.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/yard_helpers.h"
#include "http/admin/yard_quotes.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/pricing.h"

namespace vorlo::http::admin {
namespace {

namespace yq = yardquote;

// An absent text stays absent, so a patch can tell a label that was not sent from one that was.
// The create handlers pass the same optional on to the service.
std::optional<catalog::I18nText> YardTextIn(const std::optional<api::I18nText>& t) {
  if (!t) return std::nullopt;
  return view::I18nTextIn(*t);
}

// Builds the answer in two layers: the fields each view carries, then those that exist only when
// the view has a stored row. Empty texts and lists are left unset instead of being sent as "" or
// [].
api::FormulaVariable ApiYardVariable(const yq::VariableView& v) {
  api::FormulaVariable out{.builtin = v.builtin,
                           .kind = api::FormulaVariableKind(v.kind),
                           .label = view::I18nText(v.label),
                           .name = v.name,
                           .source = api::FormulaVariableSource(v.source),
                           .unit = api::FormulaUnit(v.unit)};
  if (!v.enum_values.empty()) out.enum_values = v.enum_values;
  if (v.test_value) out.test_value = ApiYardValue(*v.test_value);
  // A view without a row goes out with no id and no version, so the client gets nothing from it to
  // address an update or a delete with.
  if (v.row) {
    const store::FormulaVariable& r = *v.row;
    out.id = r.id;
    out.version = r.version;
    if (!r.expression.empty()) out.expression = r.expression;
    // The numbers are copied without a test, so a limit or default of 0 is passed on as 0. Only
    // the two texts around them treat their empty value as not given.
    out.min_milli = r.min_milli;
    out.max_milli = r.max_milli;
    out.default_milli = r.default_milli;
    if (!r.default_enum.empty()) out.default_enum = r.default_enum;
  }
  return out;
}

// The ETag is set before the record is written, since headers have to precede the body. It carries
// the row's version, the same number the update and delete handlers take back through If-Match; a
// view without a row gets no ETag.
void WriteYardVariable(ResponseWriter& w, const yq::VariableView& v, int status) {
  if (v.row) respond::SetETag(w, v.row->version);
  WriteRecord(w, status, ApiYardVariable(v));
}

// Keeps the rows in the order sent and neither sorts nor checks them. A row without up_to_milli
// gets no upper bound: {up_to_milli 6000, value_milli 1500} followed by {value_milli 2000} becomes
// two rows, the second with up_to unset.
std::vector<formula::Row> YardRowsIn(const std::vector<api::FormulaTableRow>& rows) {
  std::vector<formula::Row> out;
  out.reserve(rows.size());
  for (const api::FormulaTableRow& r : rows) {
    formula::Row row{.value = qty::Milli(r.value_milli)};
    if (r.up_to_milli) row.up_to = qty::Milli(*r.up_to_milli);
    out.push_back(row);
  }
  return out;
}

// The reverse of YardRowsIn for the rows, with the stored row's own data around them.
api::FormulaTable ApiYardTable(const yq::TableView& t) {
  api::FormulaTable out{.created_at = t.row.created_at,
                        .id = t.row.id,
                        .label = YardText(t.row.label),
                        .name = t.row.name,
                        .updated_at = t.row.updated_at,
                        .version = t.row.version};
  for (const formula::Row& r : t.rows) {
    api::FormulaTableRow row{.value_milli = r.value.value()};
    // The bound is set only when there is one, so a row without a bound does not reach the client
    // as a bound of 0.
    if (r.up_to) row.up_to_milli = r.up_to->value();
    out.rows.push_back(row);
  }
  return out;
}

// A table view always has its row, unlike a variable view, so the version can be passed on without
// a test.
void WriteYardTable(ResponseWriter& w, const yq::TableView& t, int status) {
  WriteVersioned(w, status, t.row.version, ApiYardTable(t));
}

// The service's vessel uses 0 and empty for a measure that is not given, while the API leaves such
// a field out. Length, beam and hull type are always sent.
api::YardTestVessel ApiYardTestVessel(const yq::TestVessel& v) {
  api::YardTestVessel out{.beam_cm = v.beam_cm,
                          .hull_type = api::YardTestVesselHullType(v.hull_type),
                          .loa_cm = v.loa_cm};
  // A draft_cm of 180 is sent as 180, and a draft_cm of 0 is left out. A client that sends 0
  // therefore reads the field back as absent, because both forms are the same value once
  // converted.
  if (v.draft_cm != 0) out.draft_cm = v.draft_cm;
  if (v.air_draft_cm != 0) out.air_draft_cm = v.air_draft_cm;
  if (v.lwl_cm != 0) out.lwl_cm = v.lwl_cm;
  if (v.displacement_kg != 0) out.displacement_kg = v.displacement_kg;
  if (!v.hull_material.empty()) out.hull_material = v.hull_material;
  if (!v.engines_kw.empty()) out.engines_kw = v.engines_kw;
  // Tested with > 0 where the measures use != 0, so a negative year is left out as well.
  if (v.year_built > 0) out.year_built = v.year_built;
  return out;
}

yq::TestVessel YardTestVesselIn(const api::YardTestVessel& v) {
  return yq::TestVessel{.loa_cm = v.loa_cm,
                        .beam_cm = v.beam_cm,
                        .draft_cm = v.draft_cm.value_or(0),
                        .air_draft_cm = v.air_draft_cm.value_or(0),
                        .lwl_cm = v.lwl_cm.value_or(0),
                        .displacement_kg = v.displacement_kg.value_or(0),
                        .hull_type = std::string(v.hull_type.value()),
                        .hull_material = v.hull_material.value_or(""),
                        .engines_kw = v.engines_kw.value_or(std::vector<int64_t>{}),
                        .year_built = v.year_built.value_or(0)};
}

// Serves both the read and the change of the settings, so both answer 200 with the same record and
// the row's current version.
void WriteYardSettings(ResponseWriter& w, const yq::SettingsView& s) {
  const store::YardSettings& r = s.row;
  api::YardSettings out{.advance_on_accept = r.advance_on_accept,
                        .deposit_bp = r.deposit_bp,
                        .external_markup_bp = r.external_markup_bp,
                        .fixed_includes_external = r.fixed_includes_external,
                        .lift_from_slot = r.lift_from_slot,
                        .lift_request_on_move = r.lift_request_on_move,
                        .lift_to_slot = r.lift_to_slot,
                        .quote_validity_days = r.quote_validity_days,
                        .test_vessel = ApiYardTestVessel(s.test_vessel),
                        .version = r.version,
                        .workers_issue_materials = r.workers_issue_materials};
  if (!r.external_item_id.empty()) out.external_item_id = r.external_item_id;
  WriteVersioned(w, 200, r.version, out);
}

// A partial-update field that can be cleared: present as null clears it.
yq::OptInt64 Clearable(const std::map<std::string, std::string>& fields, std::string_view name,
                       std::optional<int64_t> decoded) {
  // Three outcomes, shown for min_milli: not in the body returns out untouched, so the limit is
  // kept; null gives set = true with v empty, which clears it; 500 gives set = true with v = 500.
  // The decoded optional alone could not separate the first two, hence the field map.
  yq::OptInt64 out;
  if (!fields.contains(std::string(name))) return out;
  out.set = true;
  if (!SentNull(fields, name)) out.v = decoded;
  return out;
}

}  // namespace

// The whole list is built before anything is written, so an exception from the service or a
// conversion leaves no half-sent 200.
void Handler::ListFormulaVariables(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    api::FormulaVariableList out;
    for (const yq::VariableView& v : yard_quotes->ListVariables(ctx, Caller(ctx), marina_id)) {
      out.items.push_back(ApiYardVariable(v));
    }
    WriteRecord(w, 200, out);
  });
}

void Handler::CreateFormulaVariable(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id) const {
  api::FormulaVariableInput body;
  if (!YardDecode(*this, w, ctx, req, marina_id, body)) return;
  // Absent texts and lists become empty here, but the limits and the numeric default stay
  // optional, so that 0 remains a real value distinct from none given.
  yq::VariableInput in{.name = body.name,
                       .source = std::string(body.source.value()),
                       .kind = std::string(body.kind.value()),
                       .unit = EnumText(body.unit),
                       .expression = body.expression.value_or(""),
                       .min_milli = body.min_milli,
                       .max_milli = body.max_milli,
                       .default_milli = body.default_milli,
                       .default_enum = body.default_enum.value_or(""),
                       .enum_values = body.enum_values.value_or(std::vector<std::string>{}),
                       .label = YardTextIn(body.label)};
  Answer(ctx, w, req, [&] {
    WriteYardVariable(w, yard_quotes->CreateVariable(ctx, Caller(ctx), marina_id, in), 201);
  });
}

// Runs in a fixed order: decode the body, read the version from If-Match, build the patch, call
// the service. Each of the first two steps ends the request when it yields nothing, so no change
// is attempted without a version.
void Handler::UpdateFormulaVariable(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id, std::string_view variable_id,
                                    const api::UpdateFormulaVariableParams& params) const {
  api::FormulaVariablePatch body;
  auto fields = YardDecodeWithFields(*this, w, ctx, req, marina_id, body);
  if (!fields) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Only what was sent is carried over, with no defaults filled in as in CreateFormulaVariable; a
  // default here would overwrite a stored value the client did not mention. The three numbers go
  // through Clearable, because null has its own meaning for them.
  yq::VariablePatch patch{.unit = OptionalEnumText(body.unit),
                          .expression = body.expression,
                          .min_milli = Clearable(*fields, "min_milli", body.min_milli),
                          .max_milli = Clearable(*fields, "max_milli", body.max_milli),
                          .default_milli = Clearable(*fields, "default_milli", body.default_milli),
                          .enum_values = body.enum_values,
                          .label = YardTextIn(body.label)};
  // The same three-way rule as Clearable, but for a text, where cleared is "" and not an empty
  // optional. Both null and "" end as set = true with v = "", and ApiYardVariable then leaves out
  // an empty default.
  if (fields->contains("default_enum")) {
    patch.default_enum.set = true;
    patch.default_enum.v = SentNull(*fields, "default_enum") ? "" : body.default_enum.value_or("");
  }
  Answer(ctx, w, req, [&] {
    WriteYardVariable(
        w, yard_quotes->UpdateVariable(ctx, Caller(ctx), marina_id, variable_id, *version, patch),
        200);
  });
}

// There is no body to decode, but a version is still required, so the delete names the state of
// the variable the client last saw. The 204 is written only after the service call has returned.
void Handler::DeleteFormulaVariable(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id, std::string_view variable_id,
                                    const api::DeleteFormulaVariableParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    yard_quotes->DeleteVariable(ctx, Caller(ctx), marina_id, variable_id, *version);
    WriteEmpty(w, 204);
  });
}

void Handler::ListFormulaTables(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    api::FormulaTableList out;
    for (const yq::TableView& t : yard_quotes->ListTables(ctx, Caller(ctx), marina_id)) {
      out.items.push_back(ApiYardTable(t));
    }
    WriteRecord(w, 200, out);
  });
}

void Handler::CreateFormulaTable(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id) const {
  api::FormulaTableInput body;
  if (!YardDecode(*this, w, ctx, req, marina_id, body)) return;
  // The rows are converted directly, without a test for absence as in UpdateFormulaTable: a new
  // table takes its rows from the body as they are.
  yq::TableInput in{.name = body.name, .label = YardTextIn(body.label),
                    .rows = YardRowsIn(body.rows)};
  Answer(ctx, w, req, [&] {
    WriteYardTable(w, yard_quotes->CreateTable(ctx, Caller(ctx), marina_id, in), 201);
  });
}

// Needs no field map, unlike the variable patch, because neither the label nor the rows has a
// separate clear state in the patch.
void Handler::UpdateFormulaTable(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id, std::string_view table_id,
                                 const api::UpdateFormulaTableParams& params) const {
  api::FormulaTablePatch body;
  if (!YardDecode(*this, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  yq::TablePatch patch{.label = YardTextIn(body.label)};
  // Absent rows leave patch.rows unset. A sent list is handed over complete, even when it is
  // empty, so a client changing one band sends all the bands.
  if (body.rows) patch.rows = YardRowsIn(*body.rows);
  Answer(ctx, w, req, [&] {
    WriteYardTable(
        w, yard_quotes->UpdateTable(ctx, Caller(ctx), marina_id, table_id, *version, patch), 200);
  });
}

void Handler::ValidateFormula(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id) const {
  api::FormulaValidateInput body;
  // YardDecode can accept the body and still report through this flag that a value in it was
  // unusable. The flag is therefore checked separately below, after the decode has succeeded.
  bool values_ok = true;
  if (!YardDecode(*this, w, ctx, req, marina_id, body, &values_ok)) return;
  yq::ValidateInput in{.formula = body.formula,
                       .purpose = EnumText(body.purpose),
                       .vessel_id = body.vessel_id.value_or(""),
                       .item_id = body.item_id.value_or("")};
  // Two faults share one answer: a value already flagged during decoding, and one that
  // YardValuesOf refuses. The throw only serves to reach the catch, which answers with
  // BadPricingBody and returns before the service is called.
  try {
    if (!values_ok) throw Error(kErrInvalidFormulaValue);
    if (auto vars = YardValuesOf(body.vars)) in.vars = std::move(*vars);
  } catch (const Error&) {
    BadPricingBody(*this, w, ctx, req, marina_id);
    return;
  }
  // An absent quantity stays unset and is not turned into 0, so the service can tell the two
  // apart.
  if (body.qty_milli) in.qty = qty::Milli(*body.qty_milli);
  Answer(ctx, w, req, [&] {
    // A formula found invalid is still a 200: the outcome is in valid and issues. Value, quantity
    // and price are added only when the result has them, so a client must not expect them in each
    // answer.
    yq::ValidateResult r = yard_quotes->ValidateFormula(ctx, Caller(ctx), marina_id, in);
    api::FormulaValidateResult out{.idents = r.idents, .issues = YardIssues(r.issues),
                                   .valid = r.valid};
    if (r.value) out.value = ApiYardValue(*r.value);
    if (r.qty) out.qty_milli = r.qty->value();
    if (r.price) out.price_cents = r.price->value();
    WriteRecord(w, 200, out);
  });
}

void Handler::GetYardSettings(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id) const {
  Answer(ctx, w, req,
         [&] { WriteYardSettings(w, yard_quotes->GetSettings(ctx, Caller(ctx), marina_id)); });
}

// Handles its errors itself and does not use Answer, because the error answer also depends on the
// If-Match parameter, which Answer is not given.
void Handler::PutYardSettings(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id,
                              const api::PutYardSettingsParams& params) const {
  api::YardSettingsInput body;
  auto fields = YardDecodeWithFields(*this, w, ctx, req, marina_id, body);
  if (!fields) return;
  std::optional<int64_t> version = YardOptionalIfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // The optionals pass through unchanged, so an absent setting reaches the service as absent. The
  // external item needs a flag of its own: "external_item_id": null sets clear_external_item,
  // while leaving the field out does not.
  yq::SettingsInput in{.quote_validity_days = body.quote_validity_days,
                       .deposit_bp = body.deposit_bp,
                       .advance_on_accept = body.advance_on_accept,
                       .external_markup_bp = body.external_markup_bp,
                       .external_item_id = body.external_item_id,
                       .clear_external_item = SentNull(*fields, "external_item_id"),
                       .fixed_includes_external = body.fixed_includes_external,
                       .workers_issue_materials = body.workers_issue_materials,
                       .lift_from_slot = body.lift_from_slot,
                       .lift_to_slot = body.lift_to_slot,
                       .lift_request_on_move = body.lift_request_on_move};
  // The test vessel is converted as a whole. If a client sends only length, beam and hull type,
  // draft and the other measures arrive as 0, and the service cannot tell that they were left out;
  // a client should send the full vessel.
  if (body.test_vessel) in.test_vessel = YardTestVesselIn(*body.test_vessel);
  try {
    // Only Error is caught here; an exception of another type leaves the handler.
    WriteYardSettings(w, yard_quotes->PutSettings(ctx, Caller(ctx), marina_id, *version, in));
  } catch (const Error& e) {
    YardRespondOptional(w, ctx, req, params.if_match, e);
  }
}

// Without the yard-quote service nothing is registered, the three groups called here included. The
// handlers above use yard_quotes without testing it, so this check has to come before the
// registrations.
void AddYardCatalogOperations(const Handler& handler, OperationTable& ops) {
  if (handler.yard_quotes == nullptr) return;
  AddYardItemOperations(handler, ops);
  AddWorkPackageOperations(handler, ops);
  AddYardQuoteOperations(handler, ops);
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambdas capture nothing and get the handler with each call, so the table keeps no
  // reference to the one passed in here.
  ops["listFormulaVariables"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.ListFormulaVariables(ctx, w, req, p.Get("marinaId"));
  };
  ops["createFormulaVariable"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateFormulaVariable(ctx, w, req, p.Get("marinaId"));
  };
  // The type named in ParamsOf has to be the one belonging to this operation, since std::any hides
  // a mismatch from the compiler. Operations without such parameters leave the argument unnamed.
  ops["updateFormulaVariable"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateFormulaVariable(ctx, w, req, p.Get("marinaId"), p.Get("variableId"),
                            api::ParamsOf<api::UpdateFormulaVariableParams>(a));
  };
  ops["deleteFormulaVariable"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.DeleteFormulaVariable(ctx, w, req, p.Get("marinaId"), p.Get("variableId"),
                            api::ParamsOf<api::DeleteFormulaVariableParams>(a));
  };
  ops["listFormulaTables"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.ListFormulaTables(ctx, w, req, p.Get("marinaId"));
  };
  ops["createFormulaTable"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateFormulaTable(ctx, w, req, p.Get("marinaId"));
  };
  ops["updateFormulaTable"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateFormulaTable(ctx, w, req, p.Get("marinaId"), p.Get("tableId"),
                         api::ParamsOf<api::UpdateFormulaTableParams>(a));
  };
  ops["validateFormula"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.ValidateFormula(ctx, w, req, p.Get("marinaId"));
  };
  ops["getYardSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetYardSettings(ctx, w, req, p.Get("marinaId"));
  };
  ops["putYardSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.PutYardSettings(ctx, w, req, p.Get("marinaId"),
                      api::ParamsOf<api::PutYardSettingsParams>(a));
  };
}

}  // namespace vorlo::http::admin
