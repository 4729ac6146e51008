// Signature requests of contracts: the input, its checks, the document kind a contract is
// printed as, and the contract's side of the signature service (subject "contract").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "store/contracts.h"

namespace vorlo::signature {
class Subject;
}

namespace vorlo::contract {

class Service;

struct SignerInput {
  std::string role;
  std::string customer_id;
  std::string user_id;
};

struct SignatureInput {
  std::string driver;  // empty: the marina's default driver
  std::vector<SignerInput> signers;
  bool sequential = false;
};

// What opening a request gave.
struct SignatureOpened {
  std::string request_id;
  std::string document_id;
  Time expires_at{};
};

// One validation error with every problem: `driver` "invalid", `signers` "too_many" (over 6),
// `signers.role` "required", `signers.customer_id` "invalid" (a signer other than "marina"
// must name exactly one of a customer and a user).
void ValidateSignatureInput(const SignatureInput& in);

// "charter" for a charter contract, else "contract_" + its term ("annual" for any other term).
std::string_view ContractDocumentKind(const store::Contract& c);

// The subject the signature service calls back when a contract's request ends; `svc` must
// outlive it.
std::shared_ptr<signature::Subject> NewSignatureSubject(const Service* svc);

}  // namespace vorlo::contract
