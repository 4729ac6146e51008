// The customer and consent operations of the admin API. The handlers only tell the registry
// what the request says: trimming, normalising and every check of a value are the registry's.
#include <map>
#include <string>
#include <vector>

#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/registry.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
namespace {

// An absent list and an empty one stay apart: no list gives nullopt, which leaves the stored
// contacts alone, while [] gives an engaged, empty vector, which empties them on an update.
// Returning an empty vector for both would wipe the contacts on each patch that doesn't mention
// them.
std::optional<std::vector<customer::Contact>> CustomerContactsIn(
    const std::optional<std::vector<api::ContactEntry>>& in) {
  if (!in) return std::nullopt;
  std::vector<customer::Contact> out;
  out.reserve(in->size());
  for (const api::ContactEntry& e : *in) out.push_back({e.label, e.value});
  return out;
}

// Null and absent both come out as nullopt here. CustomerPatchOf tells them apart afterwards
// through clear_payment_terms.
std::optional<customer::PaymentTerms> CustomerTermsIn(const std::optional<api::PaymentTerms>& in) {
  if (!in) return std::nullopt;
  return customer::PaymentTerms{in->days, in->end_of_month};
}

// The members that a create and an update read alike; a null member counts as absent.
template <class Body>
customer::Patch CustomerCommonPatch(const Body& body) {
  // The kind is not set here, because a create and an update treat a missing kind differently.
  // Each caller fills it in on the returned patch.
  customer::Patch p;
  p.first_name = body.first_name;
  p.last_name = body.last_name;
  p.company_name = body.company_name;
  p.fiscal_code = body.fiscal_code;
  p.vat_number = body.vat_number;
  p.sdi_code = body.sdi_code;
  p.pec = body.pec;
  p.billing_address = view::AddressIn(body.billing_address);
  p.nationality = body.nationality;
  // Locale and category travel as text, so an unknown value such as "de" still reaches the
  // registry and is reported there next to the other field errors.
  p.locale = OptionalEnumText(body.locale);
  p.emails = CustomerContactsIn(body.emails);
  p.phones = CustomerContactsIn(body.phones);
  p.category = OptionalEnumText(body.category);
  p.tags = body.tags;
  p.payment_terms = CustomerTermsIn(body.payment_terms);
  p.iban = body.iban;
  p.notes = body.notes;
  return p;
}

// A create: nothing is cleared, and the kind is always passed, empty when not sent, so that
// the registry refuses a missing kind like a wrong one.
customer::Patch CustomerInputPatch(const api::CustomerInput& body) {
  customer::Patch p = CustomerCommonPatch(body);
  p.kind = body.kind.value();
  return p;
}

// An update: a member sent as null clears what can be cleared (the codes, the address, the
// nationality, the category, the payment terms and the IBAN) and leaves the rest unchanged.
customer::Patch CustomerPatchOf(const api::CustomerPatch& body,
                                const std::map<std::string, std::string>& fields) {
  // The common members come first, since the loop below reads the value already in the patch and
  // replaces it where the request calls for that. By then a null has become nullopt just like an
  // absent member, so the difference has to come from fields, the members as they were sent.
  customer::Patch p = CustomerCommonPatch(body);
  p.kind = OptionalEnumText(body.kind);
  // Each name must be the JSON key that belongs to the member beside it. The braced list compiles
  // only while its entries share one type, so the address and the payment terms, which have types
  // of their own, are handled after the loop. A string member that becomes clearable needs a row
  // here, or its null will go on meaning "unchanged".
  for (auto [name, member] : {std::pair{"fiscal_code", &customer::Patch::fiscal_code},
                              std::pair{"vat_number", &customer::Patch::vat_number},
                              std::pair{"sdi_code", &customer::Patch::sdi_code},
                              std::pair{"pec", &customer::Patch::pec},
                              std::pair{"nationality", &customer::Patch::nationality},
                              std::pair{"category", &customer::Patch::category},
                              std::pair{"iban", &customer::Patch::iban}}) {
    p.*member = Nullable(fields, name, p.*member);
  }
  // Clearing the address means replacing it with an empty one. With "billing_address":null the
  // patch holds an engaged Address with no content, where an absent member leaves nullopt and so
  // the stored address.
  if (SentNull(fields, "billing_address")) p.billing_address = customer::Address{};
  // An optional of payment terms has no value that could mean "remove", so the removal goes in a
  // flag of its own.
  p.clear_payment_terms = SentNull(fields, "payment_terms");
  return p;
}

// The ETag is a header, so it is set before JSONText writes the answer. The version has to be that
// of the customer in the text, as clients send it back in If-Match.
void WriteCustomerJSON(ResponseWriter& w, int status, int64_t version, std::string text) {
  respond::SetETag(w, version);
  respond::JSONText(w, status, text);
}

}  // namespace

void Handler::ListCustomers(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::ListCustomersParams& params) const {
  Answer(ctx, w, req, [&] {
    // Parameters that were not sent become neutral values: empty text for q, category, tag and
    // cursor, 0 for the limit. For archived the default is false, which lists the live customers
    // rather than both groups.
    customer::ListFilter filter{.search = params.q.value_or(""),
                                .category = EnumText(params.category),
                                .tag = params.tag.value_or(""),
                                .archived = params.archived.value_or(false)};
    customer::SummaryPage page =
        customers->List(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                        params.limit.value_or(0), filter);
    json::Writer out;
    out.BeginObject().Key("items");
    view::CustomerSummaries(out, page.items);
    out.Key("next_cursor");
    // The registry marks the last page with an empty cursor, and the client sees null instead, so
    // it can page on until next_cursor is null.
    if (page.next_cursor.empty()) {
      out.Null();
    } else {
      out.String(page.next_cursor);
    }
    out.EndObject();
    // The JSON is built in a local writer and sent in the last statement. An error thrown by the
    // registry therefore leaves no half-written body behind.
    respond::JSONText(w, 200, out.Take());
  });
}

void Handler::CreateCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const {
  api::CustomerInput body;
  // On a body that can't be decoded the handler just returns: DecodeBody has been given the writer
  // and has answered already, so a second answer must not follow.
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Possible duplicates do not stop a create. The customer is stored and the likely matches come
    // back beside it for the caller to judge.
    customer::CreateResult created =
        customers->Create(ctx, Caller(ctx), marina_id, CustomerInputPatch(body));
    json::Writer out;
    out.BeginObject().Key("customer");
    view::Customer(out, created.customer);
    out.Key("possible_duplicates");
    view::CustomerSummaries(out, created.possible_duplicates);
    out.EndObject();
    WriteCustomerJSON(w, 201, created.customer.version, out.Take());
  });
}

void Handler::GetCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view customer_id) const {
  Answer(ctx, w, req, [&] {
    customer::Customer c = customers->Get(ctx, Caller(ctx), marina_id, customer_id);
    json::Writer out;
    view::Customer(out, c);
    WriteCustomerJSON(w, 200, c.version, out.Take());
  });
}

void Handler::UpdateCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view customer_id,
                             const api::UpdateCustomerParams& params) const {
  // The precondition is checked before the body is read, so a request without If-Match gets 428
  // even if its body is not JSON. Swapping the two steps would turn that into a 400.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::CustomerPatch body;
  // The decoded body alone can't show whether a member was null or missing. The fields returned
  // here keep that difference for CustomerPatchOf.
  auto fields = DecodeBodyWithFields(w, ctx, req, body);
  if (!fields) return;
  Answer(ctx, w, req, [&] {
    // The expected version goes down with the change so that the registry can compare them: with
    // version 5 stored, a request carrying 3 is refused with 412, and one carrying 5 leads to an
    // answer with version 6.
    customer::Customer c = customers->Update(ctx, Caller(ctx), marina_id, customer_id, *version,
                                             CustomerPatchOf(body, *fields));
    json::Writer out;
    view::Customer(out, c);
    WriteCustomerJSON(w, 200, c.version, out.Take());
  });
}

void Handler::ArchiveCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view customer_id) const {
  Answer(ctx, w, req, [&] {
    // No If-Match is asked for here or in UnarchiveCustomer. Both still raise the customer's
    // version, and the 204 carries no ETag, so a client must read the customer again before its
    // next update.
    customers->Archive(ctx, Caller(ctx), marina_id, customer_id);
    WriteEmpty(w, 204);
  });
}

void Handler::UnarchiveCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view customer_id) const {
  Answer(ctx, w, req, [&] {
    customers->Unarchive(ctx, Caller(ctx), marina_id, customer_id);
    WriteEmpty(w, 204);
  });
}

void Handler::ListConsents(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view customer_id) const {
  Answer(ctx, w, req, [&] {
    auto list = customers->ListConsents(ctx, Caller(ctx), marina_id, customer_id);
    json::Writer out;
    // The history is wrapped in an object with "items", like the customer list, but has no cursor
    // because it is not paged.
    out.BeginObject().Key("items");
    view::Consents(out, list);
    out.EndObject();
    respond::JSONText(w, 200, out.Take());
  });
}

void Handler::RecordConsent(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view customer_id) const {
  api::ConsentInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Kind and source are passed as the text that was sent, so unknown values are refused by the
    // registry, together with a bad policy version in one answer.
    customer::Consent c = customers->RecordConsent(
        ctx, Caller(ctx), marina_id, customer_id,
        {.kind = body.kind.value(),
         .policy_version = body.policy_version,
         .granted = body.granted,
         .source = body.source.value()});
    // Recording a consent leaves the customer's version as it is: no ETag.
    json::Writer out;
    view::Consent(out, c);
    respond::JSONText(w, 201, out.Take());
  });
}

void AddCustomerOperations(const Handler& handler, OperationTable& ops) {
  // The handlers use customers without checking it, so without that service none of their
  // operations may enter the table.
  if (handler.customers == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambdas capture no handler: the one to use is passed in with each call, and the handler
  // given to this function serves just for the check above. The names passed to Get must match the
  // path parameters of the operation.
  ops["listCustomers"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListCustomers(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListCustomersParams>(a));
  };
  ops["createCustomer"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateCustomer(ctx, w, req, p.Get("marinaId"));
  };
  ops["getCustomer"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetCustomer(ctx, w, req, p.Get("marinaId"), p.Get("customerId"));
  };
  ops["updateCustomer"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateCustomer(ctx, w, req, p.Get("marinaId"), p.Get("customerId"),
                     api::ParamsOf<api::UpdateCustomerParams>(a));
  };
  using Method = void (Handler::*)(const Context&, ResponseWriter&, Request&, std::string_view,
                                   std::string_view) const;
  // These four share one signature, with both ids and no parameter struct, so one lambda shape
  // serves them. A handler that takes parameters, such as UpdateCustomer, doesn't fit the Method
  // type and is registered by hand above.
  const std::pair<std::string_view, Method> by_customer[] = {
      {"archiveCustomer", &Handler::ArchiveCustomer},
      {"unarchiveCustomer", &Handler::UnarchiveCustomer},
      {"listConsents", &Handler::ListConsents},
      {"recordConsent", &Handler::RecordConsent},
  };
  for (const auto& [id, method] : by_customer) {
    // The method pointer is captured by value because by_customer is gone once this function
    // returns, while the table keeps the lambda.
    ops[id] = [method](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
      (h.*method)(ctx, w, req, p.Get("marinaId"), p.Get("customerId"));
    };
  }
}

}  // namespace vorlo::http::admin
