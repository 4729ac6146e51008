// The customer's data a marina requires before a quote is accepted through its link: what is
// still missing, and what the customer sent with the acceptance, stored in the acceptance's
// transaction so that a refused acceptance keeps none of it.
#include <algorithm>

#include "base/json.h"
#include "base/postal_address.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/contract/public_links.h"
#include "domain/contract/service.h"
#include "domain/customer/codes.h"
#include "domain/event/payloads.h"
#include "domain/event/outbox.h"
#include "domain/vessel/service.h"
#include "store/customers.h"
#include "store/registry_documents.h"
#include "store/vessels.h"

namespace vorlo::contract {
namespace {

// Pairs a member of the address with its greatest length in characters, so one loop can trim and
// check every part.
struct AddressLimit {
  std::string PostalAddress::*part;
  size_t max;
};
constexpr AddressLimit kAddressLimits[] = {
    {&PostalAddress::line1, 200},      {&PostalAddress::line2, 200},
    {&PostalAddress::postal_code, 16}, {&PostalAddress::city, 100},
    {&PostalAddress::province, 8},     {&PostalAddress::country, 2},
};
constexpr size_t kMaxRegistration = 64;

// The document types that satisfy the identity_document requirement.
bool IdentityDocument(std::string_view type) {
  return type == "identity_card" || type == "passport" || type == "driving_licence";
}

// Builds the audit detail, for example {"fields":["fiscal_code"],"via":"link"}. It names the
// changed fields but leaves out their values, so personal data does not get into it.
std::string FieldsDiff(const std::vector<std::string>& fields) {
  json::Writer w;
  w.BeginObject();
  w.Key("fields").BeginArray();
  for (const std::string& f : fields) w.String(f);
  w.EndArray();
  w.Key("via").String("link");
  w.EndObject();
  return w.Take();
}

}  // namespace

// Returns the required names that are still unmet, in the order given. A name not handled here is
// never reported, and vessel requirements count as met when there is no vessel. An empty list
// returns before anything is loaded.
std::vector<std::string> Service::MissingFields(const Context& ctx, store::Runner& runner,
                                                const store::MarinaScope& scope,
                                                const std::vector<std::string>& required,
                                                std::string_view customer_id,
                                                std::string_view vessel_id,
                                                calendar::Date day) const {
  std::vector<std::string> out;
  if (required.empty()) return out;
  store::Customer c = store::GetCustomer(ctx, runner, scope, customer_id);
  std::optional<store::Vessel> v;
  if (!vessel_id.empty()) v = store::GetVessel(ctx, runner, scope, vessel_id);
  // Filled on first use, so insurance_expiry and insurance_document share one lookup and repeated
  // names cost nothing more.
  std::optional<bool> insured;
  std::optional<bool> identified;
  for (const std::string& name : required) {
    bool missing = false;
    if (name == "address") {
      // Only the first line decides: an address with a city but a blank first line is missing.
      missing = TrimSpace(DecodePostalAddress(c.billing_address.bytes()).line1).empty();
    } else if (name == "fiscal_code") {
      // Either code is enough, so a customer with just a VAT number passes.
      missing = c.fiscal_code.empty() && c.vat_number.empty();
    } else if (name == "vessel_registration") {
      missing = v.has_value() && v->registration.empty();
    } else if (name == "insurance_expiry" || name == "insurance_document") {
      if (v.has_value()) {
        if (!insured) insured = InsuranceValid(ctx, runner, scope, v->id, day);
        missing = !*insured;
      }
    } else if (name == "identity_document") {
      if (!identified) {
        identified = false;
        for (const store::Document& d : store::DocumentsOfCustomer(ctx, runner, scope, c.id)) {
          if (IdentityDocument(d.type)) identified = true;
        }
      }
      missing = !*identified;
    }
    if (missing) out.push_back(name);
  }
  return out;
}

// Fills gaps only, in three stages: check the format of what was sent, write it, then test the
// requirements again. The last stage can throw after the writes, so the caller must let the error
// roll the transaction back. For example, with address and insurance_expiry missing, a good
// address is written, then the unmet insurance refuses the whole call.
void Service::SavePublicDataTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope,
                               const std::vector<std::string>& required,
                               std::string_view customer_id, std::string_view vessel_id,
                               calendar::Date day, const PublicData& data) const {
  std::vector<std::string> missing =
      MissingFields(ctx, tx, scope, required, customer_id, vessel_id, day);
  // Data sent when nothing is missing is ignored.
  if (missing.empty()) return;
  // Guards each field below, so a link can add a required value but not replace one the marina
  // already holds.
  auto is_missing = [&](std::string_view name) {
    return std::find(missing.begin(), missing.end(), name) != missing.end();
  };
  store::Customer c = store::GetCustomer(ctx, tx, scope, customer_id);
  auth::ValidationError v;
  std::vector<std::string> changed;
  if (is_missing("address") && data.address) {
    PostalAddress a = *data.address;
    bool too_long = false;
    for (const AddressLimit& l : kAddressLimits) {
      std::string& part = a.*l.part;
      part = std::string(TrimSpace(part));
      if (CountRunes(part) > l.max) too_long = true;
    }
    if (too_long) {
      // One error stands for the whole address, whichever part is too long. A blank first line is
      // not an error here; the final check reports it as missing.
      v.Add("customer.address", "too_long");
    } else if (!a.line1.empty()) {
      c.billing_address = store::JSON(EncodePostalAddress(a));
      changed.push_back("billing_address");
    }
  }
  if (is_missing("fiscal_code") && !data.fiscal_code.empty()) {
    std::string code = customer::NormalizeCode(data.fiscal_code);
    // Companies and persons have different code formats, so the customer's kind picks the
    // validator.
    bool valid = c.kind == "company" ? customer::ValidCompanyFiscalCode(code)
                                     : customer::ValidPersonFiscalCode(code);
    if (valid) {
      c.fiscal_code = code;
      changed.push_back("fiscal_code");
    } else {
      v.Add("customer.fiscal_code", "fiscal_code_invalid");
    }
  }
  std::optional<store::Vessel> vessel;
  if (is_missing("vessel_registration") && !data.vessel_registration.empty() &&
      !vessel_id.empty()) {
    std::string reg(TrimSpace(UpperUnicode(data.vessel_registration)));
    if (CountRunes(reg) > kMaxRegistration) {
      v.Add("vessel.registration", "too_long");
    } else {
      // Loaded only for an acceptable registration; a filled optional is what later triggers the
      // vessel's save.
      vessel = store::GetVessel(ctx, tx, scope, vessel_id);
      vessel->registration = reg;
    }
  }
  // Reports all format errors together, before the first write.
  v.ThrowIfAny();
  const Time now = Now();
  // An actor without a principal, since the data arrives through a link and not from a signed-in
  // user.
  const Who system;
  if (!changed.empty()) {
    // Recomputed after the fields have changed, so that the search text matches what is saved.
    c.search_text = customer::SearchText(c);
    c.updated_at = now;
    store::UpdateCustomer(ctx, tx, scope, c.version, c);
    WriteAudit(ctx, tx, scope, system, "customer.update", "customer", c.id, FieldsDiff(changed));
    event::CustomerUpdatedData d;
    d.customer_id = c.id;
    d.change = "updated";
    d_.outbox->Write(ctx, tx, scope, "customer.updated", d);
  }
  if (vessel) {
    // The registration is searched for, so the vessel's search text follows it.
    vessel->search_text = vessel::SearchText(*vessel);
    vessel->updated_at = now;
    store::UpdateVessel(ctx, tx, scope, vessel->version, *vessel);
    WriteAudit(ctx, tx, scope, system, "vessel.update", "vessel", vessel->id,
               FieldsDiff({"registration"}));
    event::VesselChangedData d;
    d.vessel_id = vessel->id;
    d.change = "updated";
    d_.outbox->Write(ctx, tx, scope, "vessel.changed", d);
  }
  // Reads through the same transaction and so sees the values just written. Insurance and identity
  // documents are not stored by this method, so those gaps surface here.
  for (const std::string& name : MissingFields(ctx, tx, scope, required, customer_id, vessel_id,
                                               day)) {
    v.Add("missing_fields." + name, "required");
  }
  v.ThrowIfAny();
}

}  // namespace vorlo::contract
