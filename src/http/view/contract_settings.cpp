/*
 * Builds the API answer for the contract settings from the stored row and the parts the service
 * has already decoded, such as the policy and the bank details. Optional texts that are empty are
 * left unset. The required fields are still JSON in the row and are decoded here, without letting
 * a bad value fail the whole answer.
 */
#include "http/view/contract_settings.h"

#include <nlohmann/json.hpp>

#include "http/view/contracts_m4.h"

namespace vorlo::http::view {

namespace {

std::optional<std::string> SettingsText(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

api::ContractSettings ContractSettings(const contract::Settings& s) {
  const store::ContractSettings& r = s.row;
  api::ContractSettings out;
  contract::Policy policy = s.policy;
  // Version 0 is replaced by 2 before PolicyOf reads the policy. The change is made on a local
  // copy, so the caller's settings stay as they were.
  if (policy.version == 0) policy.version = 2;
  out.default_policy = PolicyOf(policy);
  out.signature_driver = api::SignatureDriver(r.signature_driver);
  out.provider_code = SettingsText(r.provider_code);
  out.marina_countersign = r.marina_countersign;
  out.require_paper_scan = r.require_paper_scan;
  out.signature_days = r.signature_days;
  out.signature_reminder_days = r.signature_reminder_days;
  out.renewal_deadline_days = r.renewal_deadline_days;
  out.arrears_days = r.arrears_days;
  out.insurance_policy = api::InsurancePolicy(r.insurance_policy);
  // The list is taken whole or not at all: ["a", 5] first adds "a", then meets the number and
  // clears everything. Text that doesn't parse and JSON that isn't an array also give an empty
  // list.
  try {
    auto list = nlohmann::json::parse(r.required_fields.bytes());
    if (list.is_array()) {
      for (const auto& f : list) {
        if (!f.is_string()) {
          out.required_fields.clear();
          break;
        }
        out.required_fields.push_back(api::RequiredField(f.get<std::string>()));
      }
    }
  } catch (const nlohmann::json::exception&) {
    out.required_fields.clear();
  }
  // Without bank details the member stays unset; with them, each empty text inside is unset by
  // itself.
  if (s.bank) {
    api::BankDetails b;
    b.iban = SettingsText(s.bank->iban);
    b.holder = SettingsText(s.bank->holder);
    b.bank = SettingsText(s.bank->bank);
    b.bic = SettingsText(s.bank->bic);
    out.bank_details = b;
  }
  out.office_email = SettingsText(s.office_email);
  out.version = r.version;
  return out;
}

}  // namespace vorlo::http::view
