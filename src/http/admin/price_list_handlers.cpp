// The price-list operations of the admin API and the three pricing tools: the simulator, the
// price matrix and the coverage report. The price-list service holds every rule; these
// handlers decode, convert and answer. Bodies that decode but do not fit the service's record
// (a date that is not YYYY-MM-DD, for one) are answered as a malformed body, after the
// caller's access to the marina.
#include <nlohmann/json.hpp>

#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/price_list.h"
#include "http/view/pricing.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// Converts a decoded request record; false when it did not fit and the answer is written.
template <class F>
bool ConvertPriceListBody(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, F&& convert) {
  // Only a record of the wrong shape is answered here. Every other Error is rethrown, so a caller
  // needs something around this call that answers it: Answer in the renewal and the simulator, a
  // catch of its own in DecodePriceListSave.
  try {
    convert();
    return true;
  } catch (const Error& e) {
    if (!errors::Is(e, view::kErrRequestShape)) throw;
    BadPricingBody(h, w, ctx, req, marina_id);
    return false;
  }
}

}  // namespace

// Reads a save document for both saving and validating. The result and ok together give three
// outcomes: ok false means the answer is already written and the caller must stop; ok true with
// nullopt means no document was sent; ok true with a value is the converted request. A caller must
// test ok before it looks at the result, as nullopt alone does not tell failure from absence.
std::optional<pricelist::SaveRequest> Handler::DecodePriceListSave(
    const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
    bool allow_empty, bool& ok) const {
  ok = false;
  std::optional<api::PriceListSave> body;
  bool decoded = respond::DecodeOrFail(
      w, ctx, req,
      [&body](const nlohmann::ordered_json& value) {
        // A JSON null leaves body unset, which is how "no document" is told apart from an empty
        // object. An object, even {}, goes on to Decode and becomes a record.
        if (value.is_null()) return;
        body.emplace();
        Decode(value, *body);
      },
      allow_empty);
  if (!decoded) return std::nullopt;
  // Reached for a null body, and for an empty one where allow_empty lets it pass. Whether that is
  // acceptable is left to the caller: validation accepts it, saving refuses it.
  if (!body) {
    ok = true;
    return std::nullopt;
  }
  std::optional<pricelist::SaveRequest> out;
  // This runs before the caller enters Answer, so errors that ConvertPriceListBody rethrows would
  // otherwise leave the handler unanswered. ok is still false on both return paths below.
  try {
    if (!ConvertPriceListBody(*this, ctx, w, req, marina_id,
                              [&] { out = view::SaveRequestIn(*body); })) {
      return std::nullopt;
    }
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return std::nullopt;
  }
  ok = true;
  return out;
}

void Handler::ListPriceLists(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id,
                             const api::ListPriceListsParams& params) const {
  // DateParam reports a malformed date through ok, since an empty optional also stands for a
  // parameter that was not sent. With on=2025-02-30 the answer is already written and the service
  // is not called.
  bool ok = true;
  std::optional<calendar::Date> on = DateParam(w, ctx, req, params.on, ok, "on");
  if (!ok) return;
  Answer(ctx, w, req, [&] {
    // Filters that were not sent still reach the service, the date as a default Date{}. That value
    // has to keep meaning "no date" on both sides.
    pricelist::ListFilter filter{.status = EnumText(params.status),
                                 .contract_type = EnumText(params.contract_type),
                                 .on = on.value_or(calendar::Date{})};
    auto list = price_lists->List(ctx, Caller(ctx), marina_id, filter);
    WriteRecord(w, 200, api::PriceListSummaryList{.items = view::PriceListSummaries(list)});
  });
}

void Handler::CreatePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id) const {
  api::PriceListCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  pricelist::CreateInput in;
  // Both dates are parsed before Answer, so the failure is caught here. Any parse error, in either
  // date, gives the same malformed-body answer, and Create is not reached.
  try {
    in.valid_from = calendar::Parse(body.valid_from);
    in.valid_to = calendar::Parse(body.valid_to);
  } catch (const Error&) {
    BadPricingBody(*this, w, ctx, req, marina_id);
    return;
  }
  in.code = body.code;
  in.name = view::I18nTextIn(body.name);
  for (const api::ContractType& t : body.contract_types) in.contract_types.push_back(t.value());
  Answer(ctx, w, req, [&] {
    // The input is moved into the service, so nothing after this call may read it. The answer is
    // built from the returned document, whose version becomes the ETag.
    pricelist::Document d = price_lists->Create(ctx, Caller(ctx), marina_id, std::move(in));
    WriteVersioned(w, 201, d.version, view::PriceListDocument(d));
  });
}

void Handler::GetPriceList(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view list_id) const {
  Answer(ctx, w, req, [&] {
    pricelist::Document d = price_lists->Get(ctx, Caller(ctx), marina_id, list_id);
    WriteVersioned(w, 200, d.version, view::PriceListDocument(d));
  });
}

void Handler::SavePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view list_id,
                            const api::SavePriceListParams& params) const {
  // The version is read before the body, so a save without If-Match is refused for that reason
  // even when its document is also bad. An empty optional means that the answer has been written.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  bool ok = false;
  std::optional<pricelist::SaveRequest> save =
      DecodePriceListSave(ctx, w, req, marina_id, false, ok);
  if (!ok) return;
  Answer(ctx, w, req, [&] {
    // A null body decodes to no document; a save needs one.
    if (!save) throw Error(respond::kErrMalformedJSON);
    // The number from If-Match travels with the document, so the service can compare it with the
    // stored version. The answer carries the version after the save: a client that sent "1" gets
    // "2" back and must use that for its next change.
    pricelist::SaveResult r =
        price_lists->Save(ctx, Caller(ctx), marina_id, list_id, *version, std::move(*save));
    WriteVersioned(w, 200, r.document.version, view::PriceListSaveResult(r));
  });
}

void Handler::ValidatePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view list_id) const {
  // Validation takes no If-Match. An empty or null body is allowed here and arrives at the service
  // as nullopt, which selects the stored draft; a sent document is checked in its place.
  bool ok = false;
  std::optional<pricelist::SaveRequest> save =
      DecodePriceListSave(ctx, w, req, marina_id, true, ok);
  if (!ok) return;
  Answer(ctx, w, req, [&] {
    auto issues = price_lists->Validate(ctx, Caller(ctx), marina_id, list_id, std::move(save));
    WriteRecord(w, 200, api::PriceListValidation{.issues = view::PriceListIssues(issues)});
  });
}

void Handler::DeletePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view list_id,
                              const api::DeletePriceListParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // Errors from Delete have to surface before the status is written, so the 204 comes after the
    // call. There is no document left to return, hence no ETag either.
    price_lists->Delete(ctx, Caller(ctx), marina_id, list_id, *version);
    WriteEmpty(w, 204);
  });
}

void Handler::ActivatePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view list_id,
                                const api::ActivatePriceListParams& params) const {
  // The checks run in a fixed order, each ending the request with its own answer: version, then
  // body, then date. The service is called once all three have passed.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::PriceListActivate body;
  // The last argument lets an empty body through. The record then keeps its defaults,
  // effective_from stays unset, and the service receives Date{}, for which it starts the list at
  // its own valid_from.
  if (!DecodeBody(w, ctx, req, body, true)) return;
  bool ok = true;
  std::optional<calendar::Date> from = DateParam(w, ctx, req, body.effective_from, ok, "effective_from");
  if (!ok) return;
  Answer(ctx, w, req, [&] {
    pricelist::ActivateResult r = price_lists->Activate(
        ctx, &Caller(ctx), marina_id, list_id, *version, from.value_or(calendar::Date{}));
    WriteVersioned(w, 200, r.document.version, view::PriceListActivateResult(r));
  });
}

void Handler::ArchivePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view list_id,
                               const api::ArchivePriceListParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // Archiving changes the document, so the answer carries the new version for the client's next
    // If-Match.
    pricelist::Document d = price_lists->Archive(ctx, Caller(ctx), marina_id, list_id, *version);
    WriteVersioned(w, 200, d.version, view::PriceListDocument(d));
  });
}

void Handler::RenewPriceList(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view list_id) const {
  api::RenewalRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    pricelist::RenewRequest in;
    // Conversion happens inside Answer here, so a rethrown error needs no extra catch as in
    // DecodePriceListSave. On false the answer is written, and the lambda must return without
    // writing another.
    if (!ConvertPriceListBody(*this, ctx, w, req, marina_id,
                              [&] { in = view::RenewRequestIn(body); })) {
      return;
    }
    pricelist::RenewResult r =
        price_lists->Renew(ctx, Caller(ctx), marina_id, list_id, std::move(in));
    // An empty created marks a dry run: the preview goes out with 200 and no ETag, because no
    // stored list has a version to quote. A real renewal answers 201 with the new draft and its
    // version.
    if (!r.created) {
      WriteRecord(w, 200, view::RenewalPreview(r));
      return;
    }
    WriteVersioned(w, 201, r.created->version, view::PriceListDocument(*r.created));
  });
}

void Handler::SimulatePrice(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const {
  api::PricingSimulateRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    pricelist::QuoteRequest in;
    if (!ConvertPriceListBody(*this, ctx, w, req, marina_id,
                              [&] { in = view::QuoteRequestIn(body); })) {
      return;
    }
    // The answer joins the computed breakdown with the resolved inputs, such as the list and the
    // channel that were used. Nothing versioned is returned, so there is no ETag.
    pricelist::QuoteResult r = price_lists->Quote(ctx, Caller(ctx), marina_id, std::move(in));
    WriteRecord(w, 200, view::PriceBreakdown(r.breakdown, r.resolved));
  });
}

void Handler::GetPriceMatrix(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view list_id,
                             const api::GetPriceMatrixParams& params) const {
  bool ok = true;
  std::optional<calendar::Date> quoted_on = DateParam(w, ctx, req, params.quoted_on, ok, "quoted_on");
  if (!ok) return;
  Answer(ctx, w, req, [&] {
    // Choices the caller left out go on as empty text or Date{}, and the service fills them in.
    // Defaults therefore belong there and not in this handler.
    pricelist::MatrixRequest in{.contract_type = EnumText(params.contract_type),
                                .item_id = params.item_id.value_or(""),
                                .rows = EnumText(params.rows),
                                .channel = EnumText(params.channel),
                                .customer_category = EnumText(params.customer_category),
                                .quoted_on = quoted_on.value_or(calendar::Date{})};
    pricelist::PriceMatrix m = price_lists->Matrix(ctx, Caller(ctx), marina_id, list_id, in);
    WriteRecord(w, 200, view::PriceMatrix(m.price_list_id, m.quoted_on, m.matrix));
  });
}

void Handler::GetPriceCoverage(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view list_id,
                               const api::GetPriceCoverageParams& params) const {
  bool ok = true;
  std::optional<calendar::Date> quoted_on = DateParam(w, ctx, req, params.quoted_on, ok, "quoted_on");
  if (!ok) return;
  Answer(ctx, w, req, [&] {
    // A missing quoted_on becomes Date{}, as for the matrix, so both tools leave the choice of day
    // to the service.
    pricelist::CoverageResult c = price_lists->Coverage(ctx, Caller(ctx), marina_id, list_id,
                                                        quoted_on.value_or(calendar::Date{}));
    WriteRecord(w, 200, view::PriceCoverage(c));
  });
}

namespace {

// The handler method is a template argument, so the lambda captures nothing and each operation
// gets its own function. The name given to p.Get must match the placeholder in the route's path.
template <auto M>
Bound PriceListByMarina() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any&) { (h.*M)(ctx, w, req, p.Get("marinaId")); };
}
// The parameters arrive type-erased in std::any. The compiler checks that P suits the method M,
// but not that P is what the binding stored for this operation; that pairing has to be kept right
// in the table below.
template <auto M, class P>
Bound PriceListWithParams() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), api::ParamsOf<P>(a));
  };
}
// For operations on one list without query or header parameters; the std::any argument is left
// unnamed because it is not read.
template <auto M>
Bound PriceListByID() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any&) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), p.Get("priceListId"));
  };
}
template <auto M, class P>
Bound PriceListByIDWithParams() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), p.Get("priceListId"), api::ParamsOf<P>(a));
  };
}

}  // namespace

// Without a price-list service nothing is registered. The handlers dereference price_lists
// unchecked and rely on this test.
void AddPriceListOperations(const Handler& h, OperationTable& ops) {
  if (h.price_lists == nullptr) return;
  // The keys must equal the operation names the router looks up. Assigning through [] replaces an
  // entry that already has the same name.
  ops["listPriceLists"] =
      PriceListWithParams<&Handler::ListPriceLists, api::ListPriceListsParams>();
  ops["createPriceList"] = PriceListByMarina<&Handler::CreatePriceList>();
  ops["getPriceList"] = PriceListByID<&Handler::GetPriceList>();
  ops["savePriceList"] =
      PriceListByIDWithParams<&Handler::SavePriceList, api::SavePriceListParams>();
  ops["validatePriceList"] = PriceListByID<&Handler::ValidatePriceList>();
  ops["deletePriceList"] =
      PriceListByIDWithParams<&Handler::DeletePriceList, api::DeletePriceListParams>();
  ops["activatePriceList"] =
      PriceListByIDWithParams<&Handler::ActivatePriceList, api::ActivatePriceListParams>();
  ops["archivePriceList"] =
      PriceListByIDWithParams<&Handler::ArchivePriceList, api::ArchivePriceListParams>();
  ops["renewPriceList"] = PriceListByID<&Handler::RenewPriceList>();
  ops["simulatePrice"] = PriceListByMarina<&Handler::SimulatePrice>();
  ops["getPriceMatrix"] =
      PriceListByIDWithParams<&Handler::GetPriceMatrix, api::GetPriceMatrixParams>();
  ops["getPriceCoverage"] =
      PriceListByIDWithParams<&Handler::GetPriceCoverage, api::GetPriceCoverageParams>();
}

}  // namespace vorlo::http::admin
