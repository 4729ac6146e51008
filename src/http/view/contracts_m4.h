// The contract answers that show the whole policy and the payment plan: the contract completed
// with signing, suspension, renewal, termination, plan and charter data; the policy clauses;
// instalments and the instalment plan with its early-payment alternative.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "domain/contract/addenda.h"
#include "domain/contract/records.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::Contract ContractM4(const contract::Detail& d);
std::optional<api::ContractPolicy> PolicyM4(std::string_view stored);
api::ContractPolicy PolicyOf(const contract::Policy& p);
api::PaymentPolicy PaymentPolicy(const contract::PaymentPolicy& p);
api::Installment Installment(const store::Installment& i, std::string_view contract_code);
std::vector<api::Installment> Installments(const std::vector<store::Installment>& rows);
api::InstallmentPlan InstallmentPlan(std::string_view contract_id, const contract::PlanView& v,
                                     std::string_view contract_code);
std::vector<api::PlannedInstallment> Planned(const std::vector<schedule::Item>& items);
// An addendum with its decoded payload (the stored fit override is not shown) and, but for a
// change of billing customer, its price effect.
api::Addendum Addendum(const contract::Addendum& a);

}  // namespace vorlo::http::view
