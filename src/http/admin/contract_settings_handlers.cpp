// The marina's contract settings in the admin API: reading them and changing them field by
// field. Every member of the update body is passed on as present or absent; the contract
// service judges ranges, enumerations and formats. Also a contract's addenda: their list,
// creation, signature request, activation on paper and cancellation.
#include "domain/contract/service.h"
#include "domain/contract/settings.h"
#include "http/admin/contract_handlers.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/contract_settings.h"
#include "http/view/contracts_m4.h"

namespace vorlo::http::admin {

namespace {

using server::Request;
using server::ResponseWriter;

// Reading and updating answer the same way, so after an update the client already holds the new
// version for its next If-Match.
void WriteSettings(ResponseWriter& w, const contract::Settings& s) {
  WriteVersioned(w, 200, s.row.version, view::ContractSettings(s));
}

// Plain members are assigned as they are, so absence passes through. Enumerated ones are converted
// to text and need the test first, because an absent one has no value to read. A new setting must
// follow the same pattern, or leaving it out would overwrite the stored value.
contract::SettingsPatch SettingsPatchOf(const api::ContractSettingsUpdate& b) {
  contract::SettingsPatch p;
  // Given at all, the policy arrives with the defaults of CtrPolicyIn filled into its clauses;
  // leaving it out passes nothing.
  p.default_policy = CtrPolicyIn(b.default_policy);
  if (b.signature_driver) p.signature_driver = std::string(b.signature_driver->value());
  p.provider_code = b.provider_code;
  p.marina_countersign = b.marina_countersign;
  p.require_paper_scan = b.require_paper_scan;
  p.signature_days = b.signature_days;
  p.signature_reminder_days = b.signature_reminder_days;
  p.renewal_deadline_days = b.renewal_deadline_days;
  p.arrears_days = b.arrears_days;
  if (b.insurance_policy) p.insurance_policy = std::string(b.insurance_policy->value());
  if (b.required_fields) {
    // The list is built separately so that an empty one counts as given: [] sets the member to an
    // empty list, while leaving it out keeps the member unset.
    std::vector<std::string> fields;
    for (const auto& f : *b.required_fields) fields.emplace_back(f.value());
    p.required_fields = std::move(fields);
  }
  if (b.bank_details) {
    // The four bank details travel as one block. Sending only the holder gives "" for the IBAN,
    // bank and BIC, so a client that changes one of them has to send the others again.
    p.bank_details = contract::BankDetails{
        b.bank_details->iban.value_or(""), b.bank_details->holder.value_or(""),
        b.bank_details->bank.value_or(""), b.bank_details->bic.value_or("")};
  }
  p.office_email = b.office_email;
  return p;
}

// The version is the addendum's own, not that of its contract, so this is the one that the
// addendum operations expect back.
void WriteAddendum(ResponseWriter& w, const contract::Addendum& a, int status) {
  WriteVersioned(w, status, a.row.version, view::Addendum(a));
}

// The addendum input; an absent quantity stays 0 (the service decides what it means).
contract::AddendumInput AddendumInputOf(const api::AddendumInput& b, calendar::Date effective_on) {
  // The date comes in already parsed, because a malformed one must be answered by the caller
  // before this conversion runs. A missing kind is left at the default for the service to judge.
  contract::AddendumInput in;
  if (b.kind) in.kind = std::string(b.kind->value());
  in.effective_on = effective_on;
  // Without a payload its members keep their defaults. With one, all possible members are copied
  // whatever the kind, so a member that does not belong to the kind is not filtered out here.
  if (b.payload) {
    const api::AddendumPayload& pl = *b.payload;
    in.payload.item_id = pl.item_id.value_or("");
    in.payload.qty_milli = pl.qty_milli.value_or(0);
    in.payload.line_id = pl.line_id.value_or("");
    in.payload.land_resource_id = pl.land_resource_id.value_or("");
    in.payload.customer_id = pl.customer_id.value_or("");
    // The new total has no fallback, so a contract total set to 0 is not confused with one left
    // out. The quantity above does not make that distinction.
    in.payload.new_total_cents = pl.new_total_cents;
    in.payload.reason = pl.reason.value_or("");
    in.payload.vessel_id = pl.vessel_id.value_or("");
  }
  // The override exists only if the client sent one; its mere presence is passed on together with
  // the reason.
  if (b.fit_override) in.fit_override = contract::FitOverrideInput{b.fit_override->reason};
  return in;
}

}  // namespace

// With no contract service the settings and addendum operations are left out of the table, which
// is what lets the handlers use `h.contracts` unchecked.
void AddContractSettingsOperations(const Handler& handler, OperationTable& ops) {
  if (handler.contracts == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["getContractSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    Answer(ctx, w, req, [&] {
      WriteSettings(w, h.contracts->GetContractSettings(ctx, &Caller(ctx), p.Get("marinaId")));
    });
  };
  ops["updateContractSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    // The version is checked ahead of the body and then passed to the service along with the
    // patch, so that a change based on outdated settings can be recognised.
    auto version = respond::IfMatch(w, ctx, req,
                                    api::ParamsOf<api::UpdateContractSettingsParams>(a).if_match);
    if (!version) return;
    api::ContractSettingsUpdate body;
    if (!DecodeBody(w, ctx, req, body)) return;
    Answer(ctx, w, req, [&] {
      // The conversion runs inside the callable, after decoding has succeeded, and builds the
      // patch from `body`, which must stay alive until then.
      WriteSettings(w, h.contracts->UpdateContractSettings(ctx, &Caller(ctx), p.Get("marinaId"),
                                                           *version, SettingsPatchOf(body)));
    });
  };
  ops["listAddenda"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    Answer(ctx, w, req, [&] {
      api::AddendumList out;
      // The list carries no version header of its own, since it covers several addenda. Its items
      // use the same view as the single answers, and no addenda gives an empty list.
      for (const contract::Addendum& a :
           h.contracts->ListAddenda(ctx, &Caller(ctx), p.Get("marinaId"), p.Get("contractId"))) {
        out.items.push_back(view::Addendum(a));
      }
      WriteRecord(w, 200, out);
    });
  };
  // Creation takes no If-Match: there is no addendum version yet, and the contract's version is
  // not asked for.
  ops["createAddendum"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    api::AddendumInput body;
    if (!DecodeBody(w, ctx, req, body)) return;
    CtrDates dates;
    calendar::Date on = dates.Parse(body.effective_on.value_or(""), "effective_on").value_or(calendar::Date());
    // The service is called only with a readable date; otherwise no addendum is created.
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, p.Get("marinaId"), dates);
    Answer(ctx, w, req, [&] {
      WriteAddendum(w,
                    h.contracts->CreateAddendum(ctx, &Caller(ctx), p.Get("marinaId"),
                                                p.Get("contractId"), AddendumInputOf(body, on)),
                    201);
    });
  };
  ops["requestAddendumSignature"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version = respond::IfMatch(
        w, ctx, req, api::ParamsOf<api::RequestAddendumSignatureParams>(a).if_match);
    if (!version) return;
    // The record is put in place first because *body is decoded into on the next line, which an
    // empty optional does not allow.
    std::optional<api::SignatureRequestInput> body{api::SignatureRequestInput{}};
    if (!DecodeBody(w, ctx, req, *body, /*allow_empty=*/true)) return;
    Answer(ctx, w, req, [&] {
      // In the addendum calls the contract id comes before the version and the addendum id after
      // it. The contract calls put the version first. Both ids are text, so swapping them would
      // compile and look up the wrong records.
      WriteAddendum(w,
                    h.contracts->RequestAddendumSignature(
                        ctx, &Caller(ctx), p.Get("marinaId"), p.Get("contractId"), *version,
                        p.Get("addendumId"), CtrSignatureIn(body)),
                    200);
    });
  };
  ops["activateAddendum"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::ActivateAddendumParams>(a).if_match);
    if (!version) return;
    api::ContractActivate body;
    // As with a contract, activation without a body is accepted and reports the missing scan as
    // "".
    if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
    Answer(ctx, w, req, [&] {
      WriteAddendum(w,
                    h.contracts->ActivateAddendum(ctx, &Caller(ctx), p.Get("marinaId"),
                                                  p.Get("contractId"), *version,
                                                  p.Get("addendumId"),
                                                  body.paper_scan_file_id.value_or("")),
                    200);
    });
  };
  // Cancelling an addendum reads no body and so takes no reason, unlike cancelling a contract.
  ops["cancelAddendum"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    auto version =
        respond::IfMatch(w, ctx, req, api::ParamsOf<api::CancelAddendumParams>(a).if_match);
    if (!version) return;
    Answer(ctx, w, req, [&] {
      WriteAddendum(w,
                    h.contracts->CancelAddendum(ctx, &Caller(ctx), p.Get("marinaId"),
                                                p.Get("contractId"), *version,
                                                p.Get("addendumId")),
                    200);
    });
  };
}

}  // namespace vorlo::http::admin
