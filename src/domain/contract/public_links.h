// What a customer sees and does through the personal link of a quote or a renewal proposal: a
// narrow picture of the one subject, the customer's data completed before a quote is accepted,
// and the deposit asked after an acceptance. These records carry no note, breakdown, policy,
// hold state or identifier but the option ids; the public endpoints present them.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "base/postal_address.h"
#include "calendar/date.h"
#include "domain/contract/settings.h"
#include "domain/magiclink/magiclink.h"

namespace vorlo::contract {

struct PublicMarina {
  std::string name;
  std::string default_locale;
  std::vector<std::string> locales;
};

struct PublicOption {
  std::string id;
  std::string label;
  int64_t seq = 0;
  calendar::Date starts_on;
  calendar::Date ends_on;
  int64_t total_cents = 0;
  int64_t deposit_cents = 0;
  std::optional<int64_t> early_payment_total_cents;
  std::vector<std::string> resource_codes;
};

struct PublicQuoteView {
  std::string code;
  std::string status;
  calendar::Date valid_until;
  std::string customer_name;
  std::string vessel_name;
  std::vector<PublicOption> options;
  std::vector<std::string> required_fields;
  std::vector<std::string> missing_fields;
};

struct PublicRenewalView {
  std::string status;
  calendar::Date deadline_on;
  int64_t old_total_cents = 0;
  int64_t new_total_cents = 0;  // 0 while the proposal is not priced
  std::string customer_name;
  std::string vessel_name;
  // Only once the proposal has a successor contract.
  calendar::Date new_starts_on;
  calendar::Date new_ends_on;
  std::vector<std::string> resource_codes;
  std::optional<int64_t> early_payment_total_cents;
};

struct PublicLinkView {
  magiclink::Link link;  // shown only by its purpose and expiry
  PublicMarina marina;
  std::optional<PublicQuoteView> quote;
  std::optional<PublicRenewalView> renewal;
};

// What the customer is asked to pay first: the first live instalment of the contract.
struct PublicDeposit {
  int64_t amount_cents = 0;
  calendar::Date due_on;
  std::optional<BankDetails> bank;
  std::string reference;  // the contract's code
};

struct PublicAcceptance {
  std::string contract_code;    // empty when none
  std::string proposal_status;  // renewals only
  std::optional<PublicDeposit> deposit;
  std::string signature_request_id;
};

// The customer's data sent with a quote acceptance.
struct PublicData {
  std::optional<PostalAddress> address;
  std::string fiscal_code;
  std::string vessel_registration;
};

// A document the customer uploads through a link; `expires_on` zero when none.
struct PublicUpload {
  std::string type;
  calendar::Date expires_on;
  std::string content_type;
  std::string file_name;
  std::istream* body = nullptr;
};

// The names of the marina's required fields in stored order; empty when the stored text does
// not decode as a list of texts.
std::vector<std::string> RequiredFieldsOf(std::string_view stored);

}  // namespace vorlo::contract
