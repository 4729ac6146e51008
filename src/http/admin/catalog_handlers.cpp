// The catalogue operations of the admin API: pricing settings, revenue classes, items, berth
// categories and the customer-category counts. The catalogue service holds every rule; these
// handlers decode, convert and answer.
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/pricing.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// Turns the typed targets into the plain strings the service takes, in the order given and with
// repeats kept. An empty list gives an empty vector, which UpdateBerthCategory relies on to
// replace the targets with none.
std::vector<std::string> CatalogTargets(const std::vector<api::CategoryTarget>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const api::CategoryTarget& t : list) out.push_back(t.value());
  return out;
}

}  // namespace

void Handler::GetPricingSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    catalog::Settings s = catalog->GetSettings(ctx, Caller(ctx), marina_id);
    // The version goes out with the settings because UpdatePricingSettings demands one through
    // If-Match: a client reads here first and then writes.
    WriteVersioned(w, 200, s.version, view::PricingSettings(s));
  });
}

void Handler::UpdatePricingSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id,
                                    const api::UpdatePricingSettingsParams& params) const {
  // As in the other updates and deletes below, a missing or unusable version ends the request
  // before anything else is read.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Both members are optional in the body, yet this is no patch. A body with just
  // default_vat_rate_bp 2200 passes on 2200 and also false for the price flag, even if the flag
  // was true before, so a client has to send both values.
  api::PricingSettingsUpdate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The update replaces both values: a member left out counts as 0 or false.
    catalog::SettingsInput in{.default_vat_rate_bp = body.default_vat_rate_bp.value_or(0),
                              .default_price_includes_vat =
                                  body.default_price_includes_vat.value_or(false)};
    catalog::Settings s = catalog->UpdateSettings(ctx, Caller(ctx), marina_id, *version, in);
    WriteVersioned(w, 200, s.version, view::PricingSettings(s));
  });
}

void Handler::ListRevenueClasses(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id,
                                 const api::ListRevenueClassesParams& params) const {
  Answer(ctx, w, req, [&] {
    // Archived classes are left out unless the client asks for them; an absent flag counts as
    // false. The berth category list uses the same default.
    auto list = catalog->ListRevenueClasses(ctx, Caller(ctx), marina_id,
                                            params.include_archived.value_or(false));
    WriteRecord(w, 200, api::RevenueClassList{.items = view::RevenueClasses(list)});
  });
}

void Handler::CreateRevenueClass(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id) const {
  api::RevenueClassCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The parent is flattened to an empty string when absent, whereas sort_order is handed over as
    // it was decoded, so its default, if one is needed, is the service's to choose.
    catalog::RevenueClassInput in{.code = body.code,
                                  .name = view::I18nTextIn(body.name),
                                  .parent_id = body.parent_id.value_or(""),
                                  .sort_order = body.sort_order};
    catalog::RevenueClass c = catalog->CreateRevenueClass(ctx, Caller(ctx), marina_id, in);
    // The answer is built from the record the service returns and not from the request, so values
    // filled in by the service, the version among them, reach the client.
    WriteVersioned(w, 201, c.version, view::RevenueClass(c));
  });
}

void Handler::UpdateRevenueClass(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id, std::string_view class_id,
                                 const api::UpdateRevenueClassParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::RevenueClassPatch body;
  // The plain body can't tell a member sent as null from one that was left out, as both decode to
  // an empty optional. This variant also returns which members were present, and an empty result
  // means the decode failed.
  auto fields = DecodeBodyWithFields(w, ctx, req, body);
  if (!fields) return;
  Answer(ctx, w, req, [&] {
    // Members not set below stay absent in the patch, which leaves the stored value alone.
    catalog::RevenueClassPatch patch;
    patch.code = body.code;
    // The conversion has to be guarded: running it for an absent name would put a text into the
    // patch and so overwrite the stored name.
    if (body.name) patch.name = view::I18nTextIn(*body.name);
    // A null parent makes the class a top class; null elsewhere is the same as absent.
    patch.parent_id = Nullable(*fields, "parent_id", body.parent_id);
    // Here and for archived the optional is copied as it is, so false and 0 are real values and
    // differ from absent. With {"archived": false} the class is brought back and nothing else is
    // touched.
    patch.sort_order = body.sort_order;
    patch.archived = body.archived;
    catalog::RevenueClass c =
        catalog->UpdateRevenueClass(ctx, Caller(ctx), marina_id, class_id, *version, patch);
    WriteVersioned(w, 200, c.version, view::RevenueClass(c));
  });
}

void Handler::DeleteRevenueClass(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id, std::string_view class_id,
                                 const api::DeleteRevenueClassParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The delete has no result to show. If it throws, WriteEmpty is skipped, so the 204 is sent
    // just for a delete that went through.
    catalog->DeleteRevenueClass(ctx, Caller(ctx), marina_id, class_id, *version);
    WriteEmpty(w, 204);
  });
}

void Handler::ListItems(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, const api::ListItemsParams& params) const {
  Answer(ctx, w, req, [&] {
    // The active filter keeps three states, true, false and absent for both kinds, so it must not
    // be given a default here. The type and the search text have no such third state and become
    // empty strings when left out.
    catalog::ItemFilter filter{.type = OptionalEnumText(params.type).value_or(""),
                               .active = params.active,
                               .q = params.q.value_or("")};
    // As in the cash lists, a missing limit is passed as 0 and the page size is left to the
    // service.
    catalog::ItemPage page = catalog->ListItems(ctx, Caller(ctx), marina_id,
                                                params.cursor.value_or(""),
                                                params.limit.value_or(0), filter);
    WriteRecord(w, 200, view::ItemPage(page.items, page.next_cursor));
  });
}

void Handler::CreateItem(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id) const {
  api::ItemCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The item is filled member by member: what the body must contain is copied, and what it may
    // omit gets a neutral value, an empty string or false, so the service's input has fewer
    // optionals than the patch in UpdateItem.
    catalog::ItemInput in;
    in.code = body.code;
    in.name = view::I18nTextIn(body.name);
    in.description = view::I18nTextOptionalIn(body.description);
    in.item_type = body.item_type.value();
    in.unit = body.unit.value();
    in.vat_rate_bp = body.vat_rate_bp;
    // An item with no VAT nature gets an empty string. Whether the rate given requires a nature is
    // a rule of the service and is not checked here.
    in.vat_nature = OptionalEnumText(body.vat_nature).value_or("");
    in.price_includes_vat = body.price_includes_vat;
    in.revenue_class_id = body.revenue_class_id;
    in.external_code = body.external_code.value_or("");
    in.active = body.active;
    // A new item is hidden online unless the client says otherwise, so forgetting the member can't
    // publish it by accident.
    in.online_visible = body.online_visible.value_or(false);
    in.sort_order = body.sort_order;
    catalog::Item item = catalog->CreateItem(ctx, Caller(ctx), marina_id, in);
    // The 201 carries the first version of the item, so the client can update or delete it without
    // reading it again.
    WriteVersioned(w, 201, item.version, view::Item(item));
  });
}

void Handler::GetItem(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view item_id) const {
  Answer(ctx, w, req, [&] {
    catalog::Item item = catalog->GetItem(ctx, Caller(ctx), marina_id, item_id);
    // The version sent with the item is the one UpdateItem and DeleteItem expect back in If-Match.
    WriteVersioned(w, 200, item.version, view::Item(item));
  });
}

void Handler::UpdateItem(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view item_id,
                         const api::UpdateItemParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ItemPatch body;
  // The list of present members is needed for vat_nature, the one member of an item that can be
  // cleared with null.
  auto fields = DecodeBodyWithFields(w, ctx, req, body);
  if (!fields) return;
  Answer(ctx, w, req, [&] {
    // For a body of {"vat_nature": null, "active": false} the patch clears the nature and sets
    // active to false, while the name, the rate and the rest stay absent and keep their stored
    // values.
    catalog::ItemPatch patch;
    patch.code = body.code;
    if (body.name) patch.name = view::I18nTextIn(*body.name);
    // The guard leaves the stored description alone when none was sent. A null description also
    // ends here as absent, so null does not remove it.
    if (body.description) patch.description = view::I18nTextOptionalIn(body.description);
    // OptionalEnumText keeps absence, unlike in CreateItem, where value_or turns a missing nature
    // into an empty string; such a default here would change the item on every update.
    patch.item_type = OptionalEnumText(body.item_type);
    patch.unit = OptionalEnumText(body.unit);
    patch.vat_rate_bp = body.vat_rate_bp;
    // A null nature clears it; null elsewhere is the same as absent.
    patch.vat_nature = Nullable(*fields, "vat_nature", OptionalEnumText(body.vat_nature));
    patch.price_includes_vat = body.price_includes_vat;
    patch.revenue_class_id = body.revenue_class_id;
    patch.external_code = body.external_code;
    patch.active = body.active;
    patch.online_visible = body.online_visible;
    patch.sort_order = body.sort_order;
    // The version from If-Match goes along with the patch, so the service can refuse a change
    // based on an outdated item. The record it returns supplies the version for the client's next
    // change.
    catalog::Item item =
        catalog->UpdateItem(ctx, Caller(ctx), marina_id, item_id, *version, patch);
    WriteVersioned(w, 200, item.version, view::Item(item));
  });
}

void Handler::DeleteItem(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view item_id,
                         const api::DeleteItemParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // Same order as for revenue classes: delete first, then the empty answer, so a refused delete
    // is never reported as done.
    catalog->DeleteItem(ctx, Caller(ctx), marina_id, item_id, *version);
    WriteEmpty(w, 204);
  });
}

void Handler::ListBerthCategories(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id,
                                  const api::ListBerthCategoriesParams& params) const {
  Answer(ctx, w, req, [&] {
    // The service returns a list type of its own and not a bare vector, and the view takes it
    // whole, so whatever accompanies the categories must be kept together with them.
    catalog::CategoryList list = catalog->ListCategories(
        ctx, Caller(ctx), marina_id, params.include_archived.value_or(false));
    WriteRecord(w, 200, view::BerthCategories(list));
  });
}

void Handler::ListCustomerCategoryCounts(const Context& ctx, ResponseWriter& w, Request& req,
                                         std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    // The counts are a computed result with no version, so they are answered as a plain record
    // that can't be used for an If-Match.
    WriteRecord(w, 200, view::CustomerCategoryCounts(
                            catalog->CustomerCategoryCounts(ctx, Caller(ctx), marina_id)));
  });
}

void Handler::CreateBerthCategory(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id) const {
  api::BerthCategoryCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Leaving out applies_to gives an empty target list, the same input as sending an empty one.
    // What a category without targets means is for the service to decide.
    catalog::CategoryInput in{.code = body.code,
                              .name = view::I18nTextIn(body.name),
                              .applies_to = CatalogTargets(body.applies_to.value_or(
                                  std::vector<api::CategoryTarget>{})),
                              .sort_order = body.sort_order};
    catalog::BerthCategory c = catalog->CreateCategory(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, c.version, view::BerthCategory(c));
  });
}

void Handler::UpdateBerthCategory(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id, std::string_view category_id,
                                  const api::UpdateBerthCategoryParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::BerthCategoryPatch body;
  // The plain decode is enough, because no member of this patch gives null a meaning of its own. A
  // member that can be cleared would need DecodeBodyWithFields and Nullable, as in
  // UpdateRevenueClass.
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The code of the category is not copied into the patch, so it can't be changed through this
    // operation, whereas UpdateRevenueClass does pass one on.
    catalog::CategoryPatch patch;
    if (body.name) patch.name = view::I18nTextIn(*body.name);
    // Absent and empty differ here, unlike at creation: without applies_to the stored targets
    // stay, while an empty list replaces them with an empty one.
    if (body.applies_to) patch.applies_to = CatalogTargets(*body.applies_to);
    patch.sort_order = body.sort_order;
    patch.archived = body.archived;
    catalog::BerthCategory c =
        catalog->UpdateCategory(ctx, Caller(ctx), marina_id, category_id, *version, patch);
    WriteVersioned(w, 200, c.version, view::BerthCategory(c));
  });
}

void Handler::DeleteBerthCategory(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id, std::string_view category_id,
                                  const api::DeleteBerthCategoryParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    catalog->DeleteCategory(ctx, Caller(ctx), marina_id, category_id, *version);
    WriteEmpty(w, 204);
  });
}

void Handler::SyncBerthCategories(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    // The sync takes neither a body nor a version. The answer lists the categories this call
    // created, so a run that creates nothing still gives 200, with an empty result.
    auto created = catalog->SyncCategories(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200, api::BerthCategorySyncResult{.created = view::BerthCategorySync(created)});
  });
}

namespace {

// Binds a method that takes the marina and, optionally, one more path value and the
// operation's parameter record.
template <auto M>
Bound CatalogByMarina() {
  // The method is a template argument, so the lambda captures nothing and the method is known at
  // compile time. A method with other parameters than the marina does not compile here, which
  // catches a binding made with the wrong template.
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any&) { (h.*M)(ctx, w, req, p.Get("marinaId")); };
}
template <auto M, class P>
Bound CatalogWithParams() {
  // P has to be written out since it is not deduced from M. The compiler checks that it suits the
  // method, but not that the any holds a P; that depends on the parameter type bound to the
  // operation's name.
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), api::ParamsOf<P>(a));
  };
}
template <auto M>
Bound CatalogByID(const char* name) {
  // Just the pointer to the name is captured, not a copy of the text, so it must outlive the
  // operation table. The string literals passed below do; a name built at run time would not.
  return [name](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                const PathValues& p, const std::any&) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), p.Get(name));
  };
}
template <auto M, class P>
Bound CatalogByIDWithParams(const char* name) {
  // The argument order is fixed as marina, id, parameters, so a method bound here must declare
  // them in that order. The name is captured as a pointer, under the same rule as in CatalogByID.
  return [name](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), p.Get(name), api::ParamsOf<P>(a));
  };
}

}  // namespace

void AddCatalogOperations(const Handler& h, OperationTable& ops) {
  // Without a catalogue service the table stays as it was, which lets the methods above use
  // catalog without a null check. The handler is not stored either; each request brings its own.
  if (h.catalog == nullptr) return;
  // Each key must be the operation's exact name, as it is plain text the compiler can't check. The
  // template beside it follows from the method's parameters: ByMarina for the marina alone,
  // WithParams for added parameters, ByID for one more path value.
  ops["getPricingSettings"] = CatalogByMarina<&Handler::GetPricingSettings>();
  ops["updatePricingSettings"] =
      CatalogWithParams<&Handler::UpdatePricingSettings, api::UpdatePricingSettingsParams>();
  ops["listRevenueClasses"] =
      CatalogWithParams<&Handler::ListRevenueClasses, api::ListRevenueClassesParams>();
  ops["createRevenueClass"] = CatalogByMarina<&Handler::CreateRevenueClass>();
  // Update and delete take the parameter record because If-Match arrives in it; a method that
  // needs the version can't be bound with CatalogByID.
  ops["updateRevenueClass"] =
      CatalogByIDWithParams<&Handler::UpdateRevenueClass, api::UpdateRevenueClassParams>(
          "revenueClassId");
  ops["deleteRevenueClass"] =
      CatalogByIDWithParams<&Handler::DeleteRevenueClass, api::DeleteRevenueClassParams>(
          "revenueClassId");
  ops["listItems"] = CatalogWithParams<&Handler::ListItems, api::ListItemsParams>();
  ops["createItem"] = CatalogByMarina<&Handler::CreateItem>();
  // Reading an item needs no version, so it is the one operation here bound with an id and no
  // parameters.
  ops["getItem"] = CatalogByID<&Handler::GetItem>("itemId");
  ops["updateItem"] =
      CatalogByIDWithParams<&Handler::UpdateItem, api::UpdateItemParams>("itemId");
  ops["deleteItem"] =
      CatalogByIDWithParams<&Handler::DeleteItem, api::DeleteItemParams>("itemId");
  ops["listBerthCategories"] =
      CatalogWithParams<&Handler::ListBerthCategories, api::ListBerthCategoriesParams>();
  ops["listCustomerCategoryCounts"] = CatalogByMarina<&Handler::ListCustomerCategoryCounts>();
  ops["createBerthCategory"] = CatalogByMarina<&Handler::CreateBerthCategory>();
  // The path value is called categoryId, without the berth prefix that the operation names have,
  // and the update and the delete have to use the same spelling as their routes.
  ops["updateBerthCategory"] =
      CatalogByIDWithParams<&Handler::UpdateBerthCategory, api::UpdateBerthCategoryParams>(
          "categoryId");
  ops["deleteBerthCategory"] =
      CatalogByIDWithParams<&Handler::DeleteBerthCategory, api::DeleteBerthCategoryParams>(
          "categoryId");
  ops["syncBerthCategories"] = CatalogByMarina<&Handler::SyncBerthCategories>();
}

}  // namespace vorlo::http::admin
