// The records of payment requests, pay links and the public pay page as the collection service
// hands them out. A request's link carries a token that only its mail and the customer see;
// these records hold the link only where the office just made or sent it (`url`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "domain/audit/actor.h"
#include "store/charges.h"
#include "store/contracts.h"
#include "store/payment_intents.h"
#include "store/payment_requests.h"
#include "store/payments.h"

namespace vorlo::collect {

// The pay-link purpose of the key ring: one key for every request token, used for nothing
// else. Changing the ring's active key changes every token, so outstanding links stop working.
inline constexpr std::string_view kPayLinkPurpose = "collect.pay_link.v1";

// A charge of a request with its current residual (both amounts are the residual now). Read
// back from a stored request, the charge holds what store::RequestChargeSummary reads.
struct RequestCharge {
  store::Charge charge;
  int64_t amount = 0;
  int64_t residual = 0;
};

struct RequestView {
  store::PaymentRequest request;
  std::vector<RequestCharge> charges;
  std::string url;  // only from creation, sending and the transit link
};

struct RequestPage {
  std::vector<RequestView> items;
  std::string next_cursor;
};

struct BulkResult {
  int64_t created = 0;
  int64_t skipped = 0;
  std::vector<std::string> request_ids;
};

struct CreateRequestInput {
  std::string customer_id;
  std::vector<std::string> charge_ids;
  calendar::Date expires_on;  // zero: today + 60 days
  bool send = false;
};

struct TransitLinkInput {
  int64_t expires_in_hours = 0;  // 0: 24
  bool send = false;
};

struct OnlineTransitLinkInput {
  audit::Actor actor;
  std::string contract_id;
  std::string customer_id;
  int64_t amount_cents = 0;
  Time expires_at{};
};

// What the mails need of a customer.
struct CustomerContact {
  std::string email;
  std::string locale;
  std::string name;
};

// A part of a payment to put on one charge.
struct Match {
  std::string charge_id;
  int64_t amount = 0;

  bool operator==(const Match&) const = default;
};

struct PayCharge {
  std::string number;
  std::string description;
  calendar::Date due_on;
  int64_t residual = 0;
};

struct PayBank {
  std::string iban;
  std::string holder;
  std::string bank;
  std::string bic;
  std::string reference;
};

// The public pay page. The amount is 0 unless the request is open.
struct PayPage {
  std::string marina_name;
  std::string default_locale;
  std::vector<std::string> locales;
  int64_t amount = 0;
  std::string currency;
  std::vector<PayCharge> charges;
  std::optional<PayBank> bank;
  bool online = false;
  std::vector<std::string> methods;
  std::string status;
  Time expires_at{};
};

// The residual rule of requests: nothing for a credit or cancelled charge.
inline int64_t Residual(const store::Charge& c) { return c.ResidualCents(); }

}  // namespace vorlo::collect
