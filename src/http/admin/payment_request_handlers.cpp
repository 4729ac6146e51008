// The payment request operations of the admin API and the transit's payment link. The
// collection service authorises the caller and checks every value; the answers fill the
// customers' display names through one look-up per answer, which gives names only to callers
// allowed to read customers.
#include <optional>
#include <string>

#include "domain/collect/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/collect_requests.h"

namespace vorlo::http::admin {

namespace {

// The customers' names of the requests, in one call.
view::CustomerNameMap RequestNames(const collect::Service& svc, const Context& ctx,
                                   std::string_view marina_id,
                                   const std::vector<collect::RequestView>& views) {
  // The ids keep the order of the views and are not deduplicated, so two requests of one customer
  // put that id in the list twice. With no views the call is still made, with an empty list.
  std::vector<std::string> ids;
  ids.reserve(views.size());
  for (const collect::RequestView& v : views) ids.push_back(v.request.customer_id);
  return svc.CustomerNames(ctx, Caller(ctx), marina_id, ids);
}

// Builds the record of one request by wrapping the view in a one-element list, so a single answer
// takes its name from the same look-up as a page does. The list operation calls RequestNames
// itself, since going through here would cost one look-up per row.
api::PaymentRequest RequestRecord(const collect::Service& svc, const Context& ctx,
                                  std::string_view marina_id, const collect::RequestView& v) {
  return view::PaymentRequest(RequestNames(svc, ctx, marina_id, {v}), v);
}

// Puts the view's url beside the record, for the answers of create and send. Get and cancel answer
// with RequestRecord alone, so moving one of them to this helper would add the url to its answer.
api::PaymentRequestCreated Created(const collect::Service& svc, const Context& ctx,
                                   std::string_view marina_id, const collect::RequestView& v) {
  api::PaymentRequestCreated out;
  out.request = RequestRecord(svc, ctx, marina_id, v);
  out.url = view::OptionalText(v.url);
  return out;
}

void ListPaymentRequests(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                         Request& req, std::string_view marina_id,
                         const api::ListPaymentRequestsParams& params) {
  // The callback captures the parameters by reference, so it is valid just while this function
  // runs and must not be stored for later.
  Answer(ctx, w, req, [&] {
    store::PaymentRequestFilter filter;
    filter.status = EnumText(params.status);
    filter.customer_id = params.customer_id.value_or("");
    // An absent cursor, limit or customer is not refused here but goes on as the empty value or 0.
    // What a limit of 0 means is settled in ListRequests, so don't read it here as a page of no
    // rows.
    collect::RequestPage page =
        svc.ListRequests(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                         params.limit.value_or(0), filter);
    // The names are fetched once for the whole page: 50 requests lead to one CustomerNames call
    // with 50 ids.
    WriteRecord(w, 200,
                view::PaymentRequestPage(page.items, page.next_cursor,
                                         RequestNames(svc, ctx, marina_id, page.items)));
  });
}

void CreatePaymentRequest(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                          Request& req, std::string_view marina_id) {
  api::PaymentRequestCreate body;
  // DecodeBody holds the writer, and on false the handler returns without writing anything more.
  // It runs before Answer, so a body that can't be decoded never reaches the service.
  if (!DecodeBody(w, ctx, req, body)) return;
  bool ok = true;
  // An empty result alone doesn't say whether the date was missing or malformed; ok does. A
  // missing date goes on with expires empty, a malformed one ends the operation below.
  std::optional<calendar::Date> expires = DateParam(w, ctx, req, body.expires_on, ok, "expires_on");
  if (!ok) return;
  Answer(ctx, w, req, [&] {
    collect::CreateRequestInput in;
    in.customer_id = body.customer_id.value_or("");
    in.charge_ids = body.charge_ids.value_or(std::vector<std::string>{});
    // Assigned just when a date came; otherwise CreateRequest sees the input's own default.
    if (expires) in.expires_on = *expires;
    in.send = body.send.value_or(false);
    collect::RequestView v = svc.CreateRequest(ctx, Caller(ctx), marina_id, in);
    // The header has to be set before WriteRecord sends the answer. The client can return this
    // version in If-Match to send or cancel the request without reading it again.
    respond::SetETag(w, v.request.version);
    WriteRecord(w, 201, Created(svc, ctx, marina_id, v));
  });
}

void CreatePaymentRequestsBulk(const collect::Service& svc, const Context& ctx,
                               ResponseWriter& w, Request& req, std::string_view marina_id) {
  api::PaymentRequestBulk body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // An absent list of charges reaches the service as an empty one, and an absent send flag means
    // the requests are not to be sent.
    collect::BulkResult r = svc.CreateRequestsBulk(
        ctx, Caller(ctx), marina_id, body.charge_ids.value_or(std::vector<std::string>{}),
        body.send.value_or(false));
    api::PaymentRequestBulkResult out;
    out.created = r.created;
    out.skipped = r.skipped;
    out.request_ids = r.request_ids;
    // Once the service has returned, the status is 201 whatever the counts say, so a client has to
    // read created and skipped to learn whether anything was made. Just ids and counts go out,
    // hence no name look-up and no single ETag.
    WriteRecord(w, 201, out);
  });
}

void GetPaymentRequest(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                       Request& req, std::string_view marina_id, std::string_view id) {
  Answer(ctx, w, req, [&] {
    collect::RequestView v = svc.GetRequest(ctx, Caller(ctx), marina_id, id);
    respond::SetETag(w, v.request.version);
    WriteRecord(w, 200, RequestRecord(svc, ctx, marina_id, v));
  });
}

void SendPaymentRequest(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                        Request& req, std::string_view marina_id, std::string_view id,
                        const api::SendPaymentRequestParams& params) {
  // The version is settled before the body is decoded, so a request with both a bad If-Match and a
  // bad body is answered for its If-Match. Without a version the service is not called.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::PaymentRequestSend body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    // The version goes to the service instead of being compared here, so this handler needs no
    // read of its own before the change. An absent rotate counts as false.
    collect::RequestView v = svc.SendRequest(ctx, Caller(ctx), marina_id, id, *version,
                                             body.rotate.value_or(false));
    // The version is taken from the view that SendRequest returned, not from If-Match, so the
    // client's next conditional call starts from the state after the send.
    respond::SetETag(w, v.request.version);
    WriteRecord(w, 200, Created(svc, ctx, marina_id, v));
  });
}

void CancelPaymentRequest(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                          Request& req, std::string_view marina_id, std::string_view id,
                          const api::CancelPaymentRequestParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // Cancelling takes no body: the id and the expected version are the whole input.
    collect::RequestView v = svc.CancelRequest(ctx, Caller(ctx), marina_id, id, *version);
    respond::SetETag(w, v.request.version);
    WriteRecord(w, 200, RequestRecord(svc, ctx, marina_id, v));
  });
}

void CreateTransitPaymentLink(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                              Request& req, std::string_view marina_id,
                              std::string_view contract_id,
                              const api::CreateTransitPaymentLinkParams& params) {
  // The version from If-Match travels with the contract id, as the path names a contract here and
  // not a payment request.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::TransitPaymentLinkInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    collect::TransitLinkInput in;
    // Absent hours become 0, which is passed on as it is; CreateTransitLink decides what lifetime
    // that gives.
    in.expires_in_hours = body.expires_in_hours.value_or(0);
    in.send = body.send.value_or(false);
    collect::RequestView v =
        svc.CreateTransitLink(ctx, Caller(ctx), marina_id, contract_id, *version, in);
    api::TransitPaymentLink out;
    out.request = RequestRecord(svc, ctx, marina_id, v);
    out.url = v.url;
    WriteRecord(w, 200, out);
  });
}

}  // namespace

void AddPaymentRequestOperations(const Handler& handler, OperationTable& ops) {
  // Without a collection service the operations are left out of the table. The lambdas below
  // dereference h.collect unchecked and take the handler at call time, so they must be run with a
  // handler that has the service too.
  if (handler.collect == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // ParamsOf unpacks the type-erased parameters, so the type named here has to be the one stored
  // for this operation. Operations without parameters leave the last argument unnamed.
  ops["listPaymentRequests"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ListPaymentRequests(*h.collect, ctx, w, req, p.Get("marinaId"),
                        api::ParamsOf<api::ListPaymentRequestsParams>(a));
  };
  ops["createPaymentRequest"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    CreatePaymentRequest(*h.collect, ctx, w, req, p.Get("marinaId"));
  };
  ops["createPaymentRequestsBulk"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    CreatePaymentRequestsBulk(*h.collect, ctx, w, req, p.Get("marinaId"));
  };
  ops["getPaymentRequest"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    GetPaymentRequest(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("requestId"));
  };
  ops["sendPaymentRequest"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    SendPaymentRequest(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("requestId"),
                       api::ParamsOf<api::SendPaymentRequestParams>(a));
  };
  ops["cancelPaymentRequest"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    CancelPaymentRequest(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("requestId"),
                         api::ParamsOf<api::CancelPaymentRequestParams>(a));
  };
  // The second path value is contractId here, while get, send and cancel read requestId. Both are
  // plain text, so the compiler would not notice a mix-up.
  ops["createTransitPaymentLink"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    CreateTransitPaymentLink(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("contractId"),
                             api::ParamsOf<api::CreateTransitPaymentLinkParams>(a));
  };
}

}  // namespace vorlo::http::admin
