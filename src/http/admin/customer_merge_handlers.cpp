// Customer merge and anonymisation in the admin API.
#include <any>

#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/registry.h"

namespace vorlo::http::admin {

void Handler::MergeCustomers(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view customer_id,
                             const api::MergeCustomersParams& params) const {
  // The expected version is the target's: the customer of the path.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  // Without a usable If-Match the request ends here and the body is not read. The customers in
  // source_ids carry no expected version of their own.
  if (!version) return;
  api::CustomerMergeRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Only Error becomes an answer here, and any other exception passes on to the caller. The JSON
  // is complete before it is sent, so a failed merge leaves no partial body.
  try {
    customer::Customer c =
        customers->Merge(ctx, Caller(ctx), marina_id, customer_id, *version, body.source_ids);
    // The answer shows the target after the merge, so its ETag can go straight into the If-Match
    // of the next update.
    respond::SetETag(w, c.version);
    json::Writer jw;
    view::Customer(jw, c);
    respond::JSONText(w, 200, jw.str());
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::AnonymizeCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view customer_id) const {
  api::CustomerAnonymizeRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  try {
    // A missing confirm and a false one both reach the service as false, so "{}" does not confirm.
    // The first half of the test keeps an empty optional from being read.
    customers->Anonymize(ctx, Caller(ctx), marina_id, customer_id,
                         body.confirm && body.confirm->value());
    WriteEmpty(w, 204);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void AddCustomerMergeOperations(const Handler& handler, OperationTable& ops) {
  // Both handlers use customers unchecked, so without it neither is registered.
  if (handler.customers == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["mergeCustomers"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.MergeCustomers(ctx, w, req, p.Get("marinaId"), p.Get("customerId"),
                     api::ParamsOf<api::MergeCustomersParams>(a));
  };
  ops["anonymizeCustomer"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.AnonymizeCustomer(ctx, w, req, p.Get("marinaId"), p.Get("customerId"));
  };
}

}  // namespace vorlo::http::admin
