// The payment provider operations of the admin API: the registered drivers, one driver's
// settings of the marina (credentials can be written, never read back) and the credential
// test. The collection service authorises the caller and checks every value.
#include <optional>
#include <string>

#include "domain/collect/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/collect.h"

namespace vorlo::http::admin {

namespace {

// Like the other functions of this namespace, it takes the service by reference and does no null
// check; AddCollectOperations guarantees the service before it registers a caller.
void ListPaymentProviders(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                          Request& req, std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    std::vector<collect::ProviderInfo> ps = svc.ListProviders(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200, api::PaymentProviderList{.items = view::PaymentProviders(ps)});
  });
}

void GetPaymentProviderSettings(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                                Request& req, std::string_view marina_id, std::string_view code) {
  Answer(ctx, w, req, [&] {
    collect::ProviderSettings s = svc.GetProviderSettings(ctx, Caller(ctx), marina_id, code);
    // The settings' version travels with them, and the client has to send it back in If-Match to
    // update them.
    WriteVersioned(w, 200, s.row.version, view::PaymentProviderSettings(s));
  });
}

void UpdatePaymentProviderSettings(const collect::Service& svc, const Context& ctx,
                                   ResponseWriter& w, Request& req, std::string_view marina_id,
                                   std::string_view code,
                                   const api::UpdatePaymentProviderSettingsParams& params) {
  // Both early returns come before the service call, so a missing version or an undecodable body
  // changes no settings.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::PaymentProviderSettingsInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    collect::ProviderSettingsInput in;
    // An omitted `enabled` is passed on as false, not as "leave as it is", and the same goes for
    // `sepa_enabled` below. A client that wants to keep either one on has to send it with each
    // update.
    in.enabled = body.enabled.value_or(false);
    in.mode = EnumText(body.mode);
    // The methods keep the order and any duplicates they were sent with; without the field the
    // list stays as ProviderSettingsInput initialises it.
    if (body.methods) {
      for (const auto& m : *body.methods) in.methods.emplace_back(m.value());
    }
    in.sepa_enabled = body.sepa_enabled.value_or(false);
    // The keys and the descriptor are copied without a default, unlike the two flags. A
    // value_or("") here would make an omitted secret look like one sent empty.
    in.secret_key = body.secret_key;
    in.webhook_secret = body.webhook_secret;
    in.publishable_key = body.publishable_key;
    in.statement_descriptor = body.statement_descriptor;
    collect::ProviderSettings s =
        svc.UpdateProviderSettings(ctx, Caller(ctx), marina_id, code, *version, in);
    // The version written is the one of the returned settings, so the client can go on to its next
    // update without reading them again.
    WriteVersioned(w, 200, s.row.version, view::PaymentProviderSettings(s));
  });
}

void TestPaymentProvider(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                         Request& req, std::string_view marina_id, std::string_view code) {
  Answer(ctx, w, req, [&] {
    collect::ProviderTest t = svc.TestProvider(ctx, Caller(ctx), marina_id, code);
    // The status is 200 whatever result the service returns, so a client must read the outcome of
    // the test from the body.
    WriteRecord(w, 200, view::ProviderTestResult(t));
  });
}

}  // namespace

// Registers the operations only when the handler has a collection service. The lambdas dereference
// h.collect unchecked and rely on this; they only unpack the path values and parameters for the
// functions above.
void AddCollectOperations(const Handler& handler, OperationTable& ops) {
  if (handler.collect == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listPaymentProviders"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    ListPaymentProviders(*h.collect, ctx, w, req, p.Get("marinaId"));
  };
  ops["getPaymentProviderSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    GetPaymentProviderSettings(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("providerCode"));
  };
  ops["updatePaymentProviderSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    UpdatePaymentProviderSettings(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("providerCode"),
                                  api::ParamsOf<api::UpdatePaymentProviderSettingsParams>(a));
  };
  ops["testPaymentProvider"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TestPaymentProvider(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("providerCode"));
  };
}

}  // namespace vorlo::http::admin
