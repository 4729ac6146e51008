// The marina's contract settings in the admin API: reading them and changing them field by
// field. Every member of the update body is passed on as present or absent; the contract
// service judges ranges, enumerations and formats.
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

namespace vorlo::http::admin {

namespace {

using server::Request;
using server::ResponseWriter;

void WriteSettings(ResponseWriter& w, const contract::Settings& s) {
  WriteVersioned(w, 200, s.row.version, view::ContractSettings(s));
}

contract::SettingsPatch SettingsPatchOf(const api::ContractSettingsUpdate& b) {
  contract::SettingsPatch p;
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
    std::vector<std::string> fields;
    for (const auto& f : *b.required_fields) fields.emplace_back(f.value());
    p.required_fields = std::move(fields);
  }
  if (b.bank_details) {
    p.bank_details = contract::BankDetails{
        b.bank_details->iban.value_or(""), b.bank_details->holder.value_or(""),
        b.bank_details->bank.value_or(""), b.bank_details->bic.value_or("")};
  }
  p.office_email = b.office_email;
  return p;
}

}  // namespace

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
    auto version = respond::IfMatch(w, ctx, req,
                                    api::ParamsOf<api::UpdateContractSettingsParams>(a).if_match);
    if (!version) return;
    api::ContractSettingsUpdate body;
    if (!DecodeBody(w, ctx, req, body)) return;
    Answer(ctx, w, req, [&] {
      WriteSettings(w, h.contracts->UpdateContractSettings(ctx, &Caller(ctx), p.Get("marinaId"),
                                                           *version, SettingsPatchOf(body)));
    });
  };
}

}  // namespace vorlo::http::admin
