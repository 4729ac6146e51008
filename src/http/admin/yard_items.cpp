// The yard catalogue operations of the admin API: work types, qualifications and the yard
// settings of catalogue items. The yard-quote service holds every rule; these handlers decode,
// convert and answer.
#include <nlohmann/json.hpp>

#include "domain/yardquote/catalog.h"
#include "domain/yardquote/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/yard_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/pricing.h"

namespace vorlo::http::admin {
namespace {

namespace yq = yardquote;

api::WorkType ApiYardWorkType(const store::WorkType& t) {
  api::WorkType out{.active = t.active,
                    .code = t.code,
                    .created_at = t.created_at,
                    .id = t.id,
                    .name = YardText(t.name),
                    .sort_order = t.sort_order,
                    .updated_at = t.updated_at,
                    .version = t.version};
  // The store marks a work type without a revenue class by an empty id. Leaving the member unset
  // keeps that empty text out of the answer.
  if (!t.revenue_class_id.empty()) out.revenue_class_id = t.revenue_class_id;
  return out;
}

api::YardQualification ApiYardQualification(const store::YardQualification& q) {
  return api::YardQualification{.active = q.active,
                                .code = q.code,
                                .created_at = q.created_at,
                                .default_cost_cents = q.default_cost_cents,
                                .id = q.id,
                                .labour_item_id = q.labour_item_id,
                                .lift_operator = q.lift_operator,
                                .name = YardText(q.name),
                                .sort_order = q.sort_order,
                                .updated_at = q.updated_at,
                                .version = q.version};
}

// Joins a catalogue item with its yard settings, which may not exist yet. The item part is filled
// in either case, and configured tells the client whether the settings part follows.
api::YardItem ApiYardItem(const yq::YardItem& y) {
  const store::Item& it = y.item;
  api::YardItem out{.active = it.active,
                    .code = it.code,
                    .configured = y.settings.has_value(),
                    .item_id = it.id,
                    .item_type = api::ItemType(it.item_type),
                    .name = YardText(it.name),
                    .price_includes_vat = it.price_includes_vat,
                    .unit = api::ItemUnit(it.unit),
                    .vat_rate_bp = it.vat_rate_bp};
  // Without settings these members stay unset, so an item never configured differs from one saved
  // with yard_enabled false or a cost of 0.
  if (y.settings) {
    const store::YardItemSettings& s = *y.settings;
    out.yard_enabled = s.yard_enabled;
    out.cost_cents = s.cost_cents;
    if (!s.qualification_id.empty()) out.qualification_id = s.qualification_id;
    out.qty_formula = s.qty_formula;
    out.price_formula = s.price_formula;
    out.category = s.category;
    // The test case comes from the service's item, already typed, and not from the settings row
    // that fills the members around it.
    out.test_case = ApiYardTestCase(y.test_case);
    out.version = s.version;
  }
  return out;
}

void WriteYardItem(ResponseWriter& w, const yq::YardItem& y) {
  // The tag is a response header, so it has to be set before the record is written. It carries the
  // version of the settings, not of the catalogue item, and an item without settings gets none.
  if (y.settings) respond::SetETag(w, y.settings->version);
  WriteRecord(w, 200, ApiYardItem(y));
}

// Turns the empty cursor of a page with no successor into an unset value, so that a client does
// not send an empty cursor back as if it led somewhere.
std::optional<std::string> NextCursor(const std::string& c) {
  if (c.empty()) return std::nullopt;
  return c;
}

}  // namespace

void Handler::ListWorkTypes(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::ListWorkTypesParams& params) const {
  Answer(ctx, w, req, [&] {
    api::WorkTypeList out;
    // The active filter goes to the service as it came; nothing is filtered or sorted here, so the
    // list keeps the service's order.
    for (const auto& t : yard_quotes->ListWorkTypes(ctx, Caller(ctx), marina_id, params.active)) {
      out.items.push_back(ApiYardWorkType(t));
    }
    WriteRecord(w, 200, out);
  });
}

void Handler::CreateWorkType(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const {
  api::WorkTypeInput body;
  // False means that the answer has been written, so the handler must return without touching the
  // response again.
  if (!YardDecode(*this, w, ctx, req, marina_id, body)) return;
  // A revenue class that was not sent becomes an empty id, the same mark that ApiYardWorkType
  // reads as no class.
  yq::WorkTypeInput in{.code = body.code,
                       .name = view::I18nTextIn(body.name),
                       .revenue_class_id = body.revenue_class_id.value_or(""),
                       .active = body.active,
                       .sort_order = body.sort_order};
  Answer(ctx, w, req, [&] {
    store::WorkType t = yard_quotes->CreateWorkType(ctx, Caller(ctx), marina_id, in);
    // The new version goes out with the record, since UpdateWorkType asks for a version before it
    // changes anything.
    WriteVersioned(w, 201, t.version, ApiYardWorkType(t));
  });
}

void Handler::UpdateWorkType(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view work_type_id,
                             const api::UpdateWorkTypeParams& params) const {
  api::WorkTypePatch body;
  // The sent members are needed next to the record: an optional is empty both for a member left
  // out and for one sent as null, and for the revenue class these mean "keep" and "clear".
  auto fields = YardDecodeWithFields(*this, w, ctx, req, marina_id, body);
  if (!fields) return;
  // The body is decoded before the version is read, so a request wrong in both gets the answer for
  // its body. The row must already exist here, so the strict reader is used and not
  // YardOptionalIfMatch.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  yq::WorkTypePatch patch{.code = body.code,
                          .revenue_class_id =
                              Nullable(*fields, "revenue_class_id", body.revenue_class_id),
                          .active = body.active,
                          .sort_order = body.sort_order};
  // The name needs converting, so it is set apart from the members copied above. When it was not
  // sent, patch.name stays unset and the service sees no change to it.
  if (body.name) patch.name = view::I18nTextIn(*body.name);
  Answer(ctx, w, req, [&] {
    store::WorkType t =
        yard_quotes->UpdateWorkType(ctx, Caller(ctx), marina_id, work_type_id, *version, patch);
    WriteVersioned(w, 200, t.version, ApiYardWorkType(t));
  });
}

void Handler::ListYardQualifications(const Context& ctx, ResponseWriter& w, Request& req,
                                     std::string_view marina_id,
                                     const api::ListYardQualificationsParams& params) const {
  Answer(ctx, w, req, [&] {
    api::YardQualificationList out;
    // Both active and inactive rows can appear, as each record carries its own active flag;
    // params.active is left for the service to apply.
    for (const auto& q :
         yard_quotes->ListQualifications(ctx, Caller(ctx), marina_id, params.active)) {
      out.items.push_back(ApiYardQualification(q));
    }
    WriteRecord(w, 200, out);
  });
}

void Handler::CreateYardQualification(const Context& ctx, ResponseWriter& w, Request& req,
                                      std::string_view marina_id) const {
  api::YardQualificationInput body;
  if (!YardDecode(*this, w, ctx, req, marina_id, body)) return;
  // Apart from the name, which is converted, the members pass unchanged. Checks on them, such as
  // whether the labour item suits, are left to the service.
  yq::QualificationInput in{.code = body.code,
                            .name = view::I18nTextIn(body.name),
                            .labour_item_id = body.labour_item_id,
                            .default_cost_cents = body.default_cost_cents,
                            .lift_operator = body.lift_operator,
                            .active = body.active,
                            .sort_order = body.sort_order};
  Answer(ctx, w, req, [&] {
    store::YardQualification q = yard_quotes->CreateQualification(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, q.version, ApiYardQualification(q));
  });
}

void Handler::UpdateYardQualification(const Context& ctx, ResponseWriter& w, Request& req,
                                      std::string_view marina_id,
                                      std::string_view qualification_id,
                                      const api::UpdateYardQualificationParams& params) const {
  api::YardQualificationPatch body;
  // Unlike UpdateWorkType this needs no list of sent members: no member of this patch goes through
  // Nullable, so an empty optional simply passes on as not given.
  if (!YardDecode(*this, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Optionals are copied as optionals. Giving one a default here, such as false for lift_operator,
  // would turn a member left out into a change.
  yq::QualificationPatch patch{.code = body.code,
                               .labour_item_id = body.labour_item_id,
                               .default_cost_cents = body.default_cost_cents,
                               .lift_operator = body.lift_operator,
                               .active = body.active,
                               .sort_order = body.sort_order};
  // As with work types, the name is converted only when it was sent; reading an empty optional
  // here would be undefined.
  if (body.name) patch.name = view::I18nTextIn(*body.name);
  Answer(ctx, w, req, [&] {
    store::YardQualification q = yard_quotes->UpdateQualification(
        ctx, Caller(ctx), marina_id, qualification_id, *version, patch);
    WriteVersioned(w, 200, q.version, ApiYardQualification(q));
  });
}

void Handler::ListYardItems(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::ListYardItemsParams& params) const {
  Answer(ctx, w, req, [&] {
    // A query or category not sent becomes empty text, so the service cannot tell it from one sent
    // empty. yard_enabled is passed as it came, because false is itself something to filter by.
    yq::ItemFilter filter{.query = params.q.value_or(""),
                          .category = params.category.value_or(""),
                          .item_type = EnumText(params.item_type),
                          .yard_enabled = params.yard_enabled};
    // An absent cursor goes as empty text and an absent limit as 0. The service has to read these
    // as the first page and as no size named, since nothing here replaces them.
    yq::ItemPage page = yard_quotes->ListItems(ctx, Caller(ctx), marina_id,
                                               params.cursor.value_or(""),
                                               params.limit.value_or(0), filter);
    // The cursor is the service's own text and is handed on without being read. The items are
    // added afterwards in page order, which the cursor depends on.
    api::YardItemPage out{.next_cursor = NextCursor(page.next_cursor)};
    for (const yq::YardItem& y : page.items) out.items.push_back(ApiYardItem(y));
    WriteRecord(w, 200, out);
  });
}

void Handler::GetYardItemSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id, std::string_view item_id) const {
  Answer(ctx, w, req,
         [&] { WriteYardItem(w, yard_quotes->GetItem(ctx, Caller(ctx), marina_id, item_id)); });
}

// Saves the settings of one item, creating them on the first save. The steps run in a fixed order:
// decode the body, read the version, convert the test case, call the service. Each of the first
// three writes its own answer on failure and returns, so the service is reached at most once and
// with complete input.
void Handler::PutYardItemSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id, std::string_view item_id,
                                  const api::PutYardItemSettingsParams& params) const {
  api::YardItemSettingsInput body;
  // Set by the decoder once the record itself has been read. It is kept apart from the decode
  // result so that the version header is looked at before a bad formula value is answered.
  bool values_ok = true;
  auto fields = YardDecodeWithFields(*this, w, ctx, req, marina_id, body, &values_ok);
  if (!fields) return;
  // No header gives 0 and lets a first save through without a version, for which the strict reader
  // of the other updates has no place.
  std::optional<int64_t> version = YardOptionalIfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // The qualification can be cleared by sending null, so it goes through Nullable with the sent
  // members. A clear_test_case left out counts as false, so a save does not drop the stored test
  // case by omission.
  yq::ItemSettingsInput in{.yard_enabled = body.yard_enabled,
                           .cost_cents = body.cost_cents,
                           .qualification_id =
                               Nullable(*fields, "qualification_id", body.qualification_id),
                           .qty_formula = body.qty_formula,
                           .price_formula = body.price_formula,
                           .category = body.category,
                           .clear_test_case = body.clear_test_case.value_or(false)};
  try {
    // The flag must be tested before the conversion: a value sent as 1e3 has become the text 1000
    // by now, and YardTestCaseOf would accept it. The throw shares the catch below, so both kinds
    // of bad value get the same answer.
    if (!values_ok) throw Error(kErrInvalidFormulaValue);
    in.test_case = YardTestCaseOf(body.test_case);
  } catch (const Error&) {
    BadPricingBody(*this, w, ctx, req, marina_id);
    return;
  }
  // This is a separate block because errors from here on are the service's and not faults of the
  // body. Answer is not used, since the reply to a mismatch depends on the header: without one it
  // is 428, with an outdated "2" it is 412.
  try {
    WriteYardItem(w, yard_quotes->PutItemSettings(ctx, Caller(ctx), marina_id, item_id,
                                                  *version, in));
  } catch (const Error& e) {
    // The raw header is passed and not the version, because 0 can come from a missing header as
    // well as from "0".
    YardRespondOptional(w, ctx, req, params.if_match, e);
  }
}

void AddYardItemOperations(const Handler& handler, OperationTable& ops) {
  // The handlers call through yard_quotes without testing it, so this check is what keeps them
  // from a null pointer. Without the service the table stays as it was and none of these
  // operations is added.
  if (handler.yard_quotes == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambdas capture nothing and receive the handler with each call, so the check above covers
  // them only while calls use the handler given here. The type named in ParamsOf has to match the
  // one stored in the std::any for this operation.
  ops["listWorkTypes"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListWorkTypes(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListWorkTypesParams>(a));
  };
  // Creating takes no parameters besides the path, so the last argument stays unnamed.
  ops["createWorkType"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateWorkType(ctx, w, req, p.Get("marinaId"));
  };
  // The names given to Get must match the path's placeholders letter for letter, as the compiler
  // cannot check them.
  ops["updateWorkType"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateWorkType(ctx, w, req, p.Get("marinaId"), p.Get("workTypeId"),
                     api::ParamsOf<api::UpdateWorkTypeParams>(a));
  };
  ops["listYardQualifications"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListYardQualifications(ctx, w, req, p.Get("marinaId"),
                             api::ParamsOf<api::ListYardQualificationsParams>(a));
  };
  ops["createYardQualification"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateYardQualification(ctx, w, req, p.Get("marinaId"));
  };
  // The parameters carry the If-Match header, which the handler needs for the version; dropping
  // them here would leave it nothing to compare.
  ops["updateYardQualification"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateYardQualification(ctx, w, req, p.Get("marinaId"), p.Get("qualificationId"),
                              api::ParamsOf<api::UpdateYardQualificationParams>(a));
  };
  ops["listYardItems"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListYardItems(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListYardItemsParams>(a));
  };
  // Reading needs no version, so the parameters are ignored, while the save below passes them on
  // for its optional header.
  ops["getYardItemSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetYardItemSettings(ctx, w, req, p.Get("marinaId"), p.Get("itemId"));
  };
  ops["putYardItemSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.PutYardItemSettings(ctx, w, req, p.Get("marinaId"), p.Get("itemId"),
                          api::ParamsOf<api::PutYardItemSettingsParams>(a));
  };
}

}  // namespace vorlo::http::admin
