/*
 * Serves the admin operations: a table maps each operation id to a callable that unpacks path
 * values and parameters and calls a Handler method. NewArea moves the Handler into an Area, which
 * builds the table once; Find then looks an operation up and returns a function that keeps the
 * Handler alive. The methods defined here cover event types, webhooks and the audit log, and run
 * their work inside Answer, so that a thrown Error becomes the response. The webhook, audit and
 * tenancy operations are left out of the table when their service pointer is null.
 */
#include "http/admin/handler.h"

#include <functional>
#include <map>

#include "domain/event/registry.h"
#include "http/admin/frame.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// The view points into the optional's own string, so the optional must outlive it; a temporary
// would leave it dangling. Absent and empty text both come out as an empty view.
std::string_view TextOr(const std::optional<std::string>& v) {
  return v ? std::string_view(*v) : std::string_view();
}

}  // namespace

// Needs neither a caller nor a service: the list comes straight from the event registry, which is
// why Operations adds it without a null check.
void Handler::ListEventTypes(const Context& ctx, ResponseWriter& w, Request& req) const {
  Answer(ctx, w, req, [&] {
    api::EventTypeList list;
    for (const event::TypeInfo& t : event::Types()) {
      list.items.push_back({.public_ = t.is_public,
                            .topic = std::string(t.topic),
                            .type = std::string(t.type)});
    }
    WriteRecord(w, 200, list);
  });
}

void Handler::ListWebhookEndpoints(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    // Caller is evaluated inside the step, so a request without a principal ends in Answer's catch
    // before the service is reached.
    auto endpoints = webhooks->List(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200, api::WebhookEndpointList{
                            view::Map<api::WebhookEndpoint>(endpoints, view::WebhookEndpoint)});
  });
}

void Handler::CreateWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id) const {
  api::WebhookEndpointCreate body;
  // Decoding comes before the Caller check, so a bad body is answered as such even when nobody is
  // authenticated. DecodeBody has already written that answer, and writing another here would send
  // two.
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // An absent description is flattened to empty text on creation, so the service cannot tell the
    // two apart.
    webhook::CreateInput in{.url = body.url,
                            .description = body.description.value_or(""),
                            .events = body.events};
    webhook::Created created = webhooks->Create(ctx, Caller(ctx), marina_id, in);
    // The secret travels beside the endpoint in a member of its own. The ETag gives the client the
    // version it needs for a first update without a Get in between.
    WriteVersioned(w, 201, created.endpoint.version,
                   api::WebhookEndpointCreated{.endpoint = view::WebhookEndpoint(created.endpoint),
                                               .secret = created.secret});
  });
}

void Handler::GetWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id, std::string_view endpoint_id) const {
  Answer(ctx, w, req, [&] {
    webhook::Endpoint e = webhooks->Get(ctx, Caller(ctx), marina_id, endpoint_id);
    WriteVersioned(w, 200, e.version, view::WebhookEndpoint(e));
  });
}

void Handler::UpdateWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id, std::string_view endpoint_id,
                                    const api::UpdateWebhookEndpointParams& params) const {
  // The version is read before the body, so a problem with If-Match is answered first and the body
  // is not decoded. The test below asks whether a version is present, not whether it is nonzero: a
  // version of 0 would pass on to the service.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Absent and null members alike leave the value unchanged: nothing here can be cleared.
  api::WebhookEndpointPatch body;
  // Plain DecodeBody is enough because a null need not be told from an absent member; a field that
  // could be cleared would need DecodeBodyWithFields and Nullable.
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    webhook::UpdateInput in{.url = body.url,
                            .description = body.description,
                            .events = body.events,
                            .active = body.active};
    webhook::Endpoint e =
        webhooks->Update(ctx, Caller(ctx), marina_id, endpoint_id, *version, in);
    // The ETag carries the version Update returned, not the one the client sent, so the client can
    // chain another update from this answer.
    WriteVersioned(w, 200, e.version, view::WebhookEndpoint(e));
  });
}

void Handler::DeleteWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id,
                                    std::string_view endpoint_id) const {
  Answer(ctx, w, req, [&] {
    // Unlike the update, a delete takes no expected version, so it applies whatever version the
    // client last saw. The 204 is written only once Delete has returned; if it throws, nothing has
    // been sent yet and Answer can still write the error.
    webhooks->Delete(ctx, Caller(ctx), marina_id, endpoint_id);
    WriteEmpty(w, 204);
  });
}

void Handler::RotateWebhookSecret(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id,
                                  std::string_view endpoint_id) const {
  Answer(ctx, w, req, [&] {
    webhook::Rotated r = webhooks->RotateSecretUntil(ctx, Caller(ctx), marina_id, endpoint_id);
    // The answer pairs the new secret with the time limit of the previous one, so a receiver can
    // plan its changeover. It has no ETag; a client that wants the version afterwards has to fetch
    // the endpoint.
    WriteRecord(w, 200, api::WebhookSecretRotated{.previous_valid_until = r.previous_valid_until,
                                                  .secret = r.secret});
  });
}

void Handler::TestWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id,
                                  std::string_view endpoint_id) const {
  Answer(ctx, w, req, [&] {
    std::string id = webhooks->SendTest(ctx, Caller(ctx), marina_id, endpoint_id);
    // 202 says the test was accepted, not that it arrived; the client gets the delivery id to
    // follow it up.
    WriteRecord(w, 202, api::WebhookTestResult{.delivery_id = id});
  });
}

void Handler::ListWebhookDeliveries(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id, std::string_view endpoint_id,
                                    const api::ListWebhookDeliveriesParams& params) const {
  Answer(ctx, w, req, [&] {
    // Missing query parameters become neutral values instead of being rejected: with none sent,
    // the service receives limit 0, status "" and an empty cursor. An explicit limit of 0 that got
    // this far would look the same as no limit.
    std::string_view status = params.status ? std::string_view(params.status->value()) : "";
    auto page = webhooks->ListDeliveries(ctx, Caller(ctx), marina_id, endpoint_id,
                                         params.limit.value_or(0), status, TextOr(params.cursor));
    // next_cursor comes from the service's page and goes back to the client, which passes it as
    // the cursor parameter to continue the list.
    WriteRecord(w, 200,
                api::WebhookDeliveryPage{
                    .items = view::Map<api::WebhookDelivery>(page.items, view::WebhookDelivery),
                    .next_cursor = view::NextCursor(page.next_cursor)});
  });
}

void Handler::RedeliverWebhook(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view endpoint_id,
                               std::string_view delivery_id) const {
  Answer(ctx, w, req, [&] {
    // Nothing is returned from the service, so the answer is a bare 202, without the delivery id
    // that the test operation gives.
    webhooks->Redeliver(ctx, Caller(ctx), marina_id, endpoint_id, delivery_id);
    WriteEmpty(w, 202);
  });
}

void Handler::ListAuditLog(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id,
                           const api::ListAuditLogParams& params) const {
  Answer(ctx, w, req, [&] {
    auditlog::Filter filter;
    // Absent texts become empty, while absent times are not assigned at all, so from and to keep
    // whatever default the Filter gives them.
    filter.entity_type = params.entity_type.value_or("");
    filter.entity_id = params.entity_id.value_or("");
    filter.actor_id = params.actor_id.value_or("");
    if (params.from) filter.from = params.from->ToTime();
    if (params.to) filter.to = params.to->ToTime();
    // Passes the pointer from Principal, not the reference from Caller: without a principal the
    // service receives nullptr and decides the outcome itself, where the webhook methods throw
    // before their service is called.
    auto page = audit->List(ctx, Principal(ctx), marina_id, TextOr(params.cursor),
                            params.limit.value_or(0), filter);
    WriteRecord(w, 200,
                api::AuditEntryPage{
                    .items = view::Map<api::AuditEntry>(page.items, view::AuditEntry),
                    .next_cursor = view::NextCursor(page.next_cursor)});
  });
}

namespace {

// Binds a method whose only parameters are path values, named in order.
template <auto M, class... Names>
Bound ByPath(Names... names) {
  // M is fixed at compile time and p.Get(names)... expands to one argument per name, so
  // ByPath<&Handler::RemoveMember>("marinaId", "userId") calls RemoveMember(ctx, w, req, marina,
  // user). A wrong number of names does not compile, but two names in the wrong order do, and
  // would swap the values. The names are captured as pointers, so pass string literals, which live
  // as long as the program.
  return [names...](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    const PathValues& p, const std::any&) { (h.*M)(ctx, w, req, p.Get(names)...); };
}

// The keys are string_views and the map does not own their text, so operation ids have to be
// literals or otherwise outlive the table. Each group depends on one service pointer, tested here
// once and not again per request.
void AddTenancyOperations(const Handler& handler, std::map<std::string_view, Bound>& ops) {
  if (handler.marinas != nullptr) {
    ops["listOrganizations"] = ByPath<&Handler::ListOrganizations>();
    // Written out as a lambda because ByPath ignores the std::any holding the parameter record,
    // and this method needs that record.
    ops["updateOrganization"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                   Request& req, const PathValues& p, const std::any& a) {
      h.UpdateOrganization(ctx, w, req, p.Get("organizationId"),
                           api::ParamsOf<api::UpdateOrganizationParams>(a));
    };
    ops["listMarinas"] = ByPath<&Handler::ListMarinas>("organizationId");
    ops["createMarina"] = ByPath<&Handler::CreateMarina>("organizationId");
    ops["getMarina"] = ByPath<&Handler::GetMarina>("marinaId");
    ops["updateMarina"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any& a) {
      h.UpdateMarina(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::UpdateMarinaParams>(a));
    };
    ops["archiveMarina"] = ByPath<&Handler::ArchiveMarina>("marinaId");
  }
  if (handler.team != nullptr) {
    ops["listOrgOwners"] = ByPath<&Handler::ListOrgOwners>("organizationId");
    ops["addOrgOwner"] = ByPath<&Handler::AddOrgOwner>("organizationId");
    // Names follow the order of the method's parameters: the containing organization or marina
    // first, then the user.
    ops["removeOrgOwner"] = ByPath<&Handler::RemoveOrgOwner>("organizationId", "userId");
    ops["listMembers"] = ByPath<&Handler::ListMembers>("marinaId");
    ops["addMember"] = ByPath<&Handler::AddMember>("marinaId");
    ops["updateMember"] = ByPath<&Handler::UpdateMember>("marinaId", "userId");
    ops["removeMember"] = ByPath<&Handler::RemoveMember>("marinaId", "userId");
    ops["sendMemberPasswordReset"] =
        ByPath<&Handler::SendMemberPasswordReset>("marinaId", "userId");
  }
  if (handler.api_keys != nullptr) {
    ops["listApiKeys"] = ByPath<&Handler::ListApiKeys>("marinaId");
    ops["createApiKey"] = ByPath<&Handler::CreateApiKey>("marinaId");
    ops["revokeApiKey"] = ByPath<&Handler::RevokeApiKey>("marinaId", "apiKeyId");
  }
  if (handler.devices != nullptr) {
    ops["createPairingCode"] = ByPath<&Handler::CreatePairingCode>("marinaId");
    ops["listDevices"] = ByPath<&Handler::ListDevices>("marinaId");
    ops["revokeDevice"] = ByPath<&Handler::RevokeDevice>("marinaId", "deviceId");
  }
}

// The operations served, each unpacking its path values and parameter record for its method.
OperationTable Operations(const Handler& handler) {
  OperationTable ops;
  AddAccountOperations(handler, ops);
  // The callables capture no Handler; they get it as their first argument on each call. The
  // handler given to Operations only decides what is registered, so the table holds no reference
  // to it through these entries.
  ops["listEventTypes"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                             const PathValues&, const std::any&) { h.ListEventTypes(ctx, w, req); };
  if (handler.webhooks != nullptr) {
    ops["listWebhookEndpoints"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                     Request& req, const PathValues& p, const std::any&) {
      h.ListWebhookEndpoints(ctx, w, req, p.Get("marinaId"));
    };
    ops["createWebhookEndpoint"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                      Request& req, const PathValues& p, const std::any&) {
      h.CreateWebhookEndpoint(ctx, w, req, p.Get("marinaId"));
    };
    ops["getWebhookEndpoint"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                   Request& req, const PathValues& p, const std::any&) {
      h.GetWebhookEndpoint(ctx, w, req, p.Get("marinaId"), p.Get("endpointId"));
    };
    // Takes the parameter record as well as the path values, since If-Match reaches
    // UpdateWebhookEndpoint through params.if_match.
    ops["updateWebhookEndpoint"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                      Request& req, const PathValues& p, const std::any& a) {
      h.UpdateWebhookEndpoint(ctx, w, req, p.Get("marinaId"), p.Get("endpointId"),
                              api::ParamsOf<api::UpdateWebhookEndpointParams>(a));
    };
    ops["deleteWebhookEndpoint"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                      Request& req, const PathValues& p, const std::any&) {
      h.DeleteWebhookEndpoint(ctx, w, req, p.Get("marinaId"), p.Get("endpointId"));
    };
    ops["rotateWebhookSecret"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                    Request& req, const PathValues& p, const std::any&) {
      h.RotateWebhookSecret(ctx, w, req, p.Get("marinaId"), p.Get("endpointId"));
    };
    ops["testWebhookEndpoint"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                    Request& req, const PathValues& p, const std::any&) {
      h.TestWebhookEndpoint(ctx, w, req, p.Get("marinaId"), p.Get("endpointId"));
    };
    ops["listWebhookDeliveries"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                      Request& req, const PathValues& p, const std::any& a) {
      h.ListWebhookDeliveries(ctx, w, req, p.Get("marinaId"), p.Get("endpointId"),
                              api::ParamsOf<api::ListWebhookDeliveriesParams>(a));
    };
    ops["redeliverWebhook"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                 Request& req, const PathValues& p, const std::any&) {
      h.RedeliverWebhook(ctx, w, req, p.Get("marinaId"), p.Get("endpointId"),
                         p.Get("deliveryId"));
    };
  }
  // These calls fill the same table. Assigning through ops[...] replaces an existing entry without
  // a sign, so an operation id used in two groups would be served by whichever was added last;
  // keep ids unique across groups.
  AddTenancyOperations(handler, ops);
  AddHarborOperations(handler, ops);
  AddCustomerOperations(handler, ops);
  AddCatalogOperations(handler, ops);
  AddVesselOperations(handler, ops);
  AddDocumentOperations(handler, ops);
  AddCustomerMergeOperations(handler, ops);
  AddOccupancyOperations(handler, ops);
  AddOccupancySearchOperations(handler, ops);
  AddOccupancyViewOperations(handler, ops);
  AddOccupancyMoveOperations(handler, ops);
  AddPresenceOperations(handler, ops);
  AddSensorOperations(handler, ops);
  AddSensorWatchOperations(handler, ops);
  AddProfileOperations(handler, ops);
  AddTemplateOperations(handler, ops);
  AddPriceListOperations(handler, ops);
  AddCustomerOverviewOperations(handler, ops);
  AddDeadlineOperations(handler, ops);
  AddWorklistOperations(handler, ops);
  AddPaymentOperations(handler, ops);
  AddCashOperations(handler, ops);
  AddImportOperations(handler, ops);
  AddCommunicationOperations(handler, ops);
  AddSignatureOperations(handler, ops);
  AddContractOperations(handler, ops);
  AddChargeOperations(handler, ops);
  AddChargeExportOperations(handler, ops);
  AddEquipmentOperations(handler, ops);
  AddRentalFleetOperations(handler, ops);
  AddRentalBookingOperations(handler, ops);
  AddRentalHandoverOperations(handler, ops);
  AddMaintenanceOperations(handler, ops);
  AddStorageOperations(handler, ops);
  AddUtilityOperations(handler, ops);
  AddYardCatalogOperations(handler, ops);
  AddWorkOrderOperations(handler, ops);
  AddYardPlanOperations(handler, ops);
  AddLiftingOperations(handler, ops);
  AddCollectOperations(handler, ops);
  AddPaymentRequestOperations(handler, ops);

  AddDunningOperations(handler, ops);
  AddInquiryOperations(handler, ops);
  AddQuoteOperations(handler, ops);
  AddRenewalOperations(handler, ops);
  AddCharterOperations(handler, ops);
  AddRightsOperations(handler, ops);
  AddOnlineSettingsOperations(handler, ops);
  AddChannelOperations(handler, ops);
  AddOnlineBookingOperations(handler, ops);
  AddReportOperations(handler, ops);
  AddMoneyReportOperations(handler, ops);
  // Tested like the other services: without an audit service, listAuditLog stays out of the table
  // and Find returns nullptr for it.
  if (handler.audit != nullptr) {
    ops["listAuditLog"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any& a) {
      h.ListAuditLog(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListAuditLogParams>(a));
    };
  }
  return ops;
}

// Owns the Handler and the table built from it. Neither is changed after construction by the code
// here, so the service pointers must be set before the Handler is passed in: one filled in later
// would not add its operations.
class Area : public router::AreaHandler {
 public:
  explicit Area(Handler h)
      : handler_(std::make_shared<const Handler>(std::move(h))), ops_(Operations(*handler_)) {}

  // Looks up the operation id exactly as written, case included. A null result means this area
  // does not serve the operation, and the caller has to test for it before calling.
  router::OperationHandler Find(const api::Operation& op) const override {
    auto it = ops_.find(op.operation_id);
    if (it == ops_.end()) return nullptr;
    // Captures a shared pointer and a copy of the callable, not this, so the returned function
    // stays usable after the Area is gone. It also reorders the arguments: the router passes the
    // request before the writer, the bound callables take the writer first.
    return [h = handler_, bound = it->second](const Context& ctx, Request& req, ResponseWriter& w,
                                              const PathValues& path, const std::any& params) {
      bound(*h, ctx, w, req, path, params);
    };
  }

 private:
  // Must stay declared before ops_: members are initialized in declaration order, and Operations
  // dereferences handler_ to build the table.
  std::shared_ptr<const Handler> handler_;
  OperationTable ops_;
};

}  // namespace

// Takes the Handler by value and moves it on, so the area works on its own Handler and later
// changes to the caller's object do not reach it.
std::shared_ptr<const router::AreaHandler> NewArea(Handler handler) {
  return std::make_shared<Area>(std::move(handler));
}

}  // namespace vorlo::http::admin
