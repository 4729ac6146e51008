// The provider objects the driver reads from answers and events, and their mapping to
// normalised payment events. Members not listed are ignored; id-or-object members are kept
// raw. A member of the wrong type makes the object undecodable ("stripe: invalid response").
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ext/payment.h"

namespace vorlo::paydriver::stripe {

struct SessionObject {
  std::string id;
  std::string mode;
  std::string status;
  std::string payment_status;
  std::string url;
  int64_t expires_at = 0;
  int64_t amount_total = 0;
  std::string currency;
  nlohmann::json customer;
  nlohmann::json payment_intent;
  std::map<std::string, std::string> metadata;
  int64_t created = 0;
};

struct PaymentIntentObject {
  std::string id;
  std::string status;
  int64_t amount = 0;
  int64_t amount_received = 0;
  int64_t amount_capturable = 0;
  std::string currency;
  std::vector<std::string> payment_method_types;
  std::map<std::string, std::string> metadata;
  nlohmann::json latest_charge;
  bool has_last_payment_error = false;
  std::string error_code;
  std::string error_decline_code;
  int64_t created = 0;
};

struct RefundObject {
  std::string id;
  std::string status;
  int64_t amount = 0;
  std::string currency;
  nlohmann::json payment_intent;
  std::string failure_reason;
  std::map<std::string, std::string> metadata;
  int64_t created = 0;
};

SessionObject DecodeSession(const nlohmann::json& j);
SessionObject ParseSession(std::string_view body);
PaymentIntentObject DecodePaymentIntent(const nlohmann::json& j);
PaymentIntentObject ParsePaymentIntent(std::string_view body);
RefundObject DecodeRefund(const nlohmann::json& j);
RefundObject ParseRefund(std::string_view body);

// Typed member reads of an object: absent and null give the empty value.
std::string Str(const nlohmann::json& obj, const char* key);
int64_t Int(const nlohmann::json& obj, const char* key);

// The id of an id-or-object member; empty for absent or null.
std::string RefID(const nlohmann::json& member);
// The member as a payment intent when it came expanded and decodes.
std::optional<PaymentIntentObject> ExpandedPI(const nlohmann::json& member);
// The fee of an expanded latest charge with an expanded balance transaction, else 0.
int64_t Fee(const nlohmann::json& latest_charge);
// The last four of a SEPA payment method that came expanded, else empty.
std::string IBANLast4(const nlohmann::json& payment_method);
// Positive Unix seconds as a time, else the zero time.
Time Unix(int64_t seconds);

// Payment intent status -> "succeeded", "processing", "authorized", "failed" or empty.
std::string PaymentStatus(std::string_view status);
// Refund status -> "succeeded", "failed" or "pending".
std::string RefundStatus(std::string_view status);

ext::PaymentEvent SessionEvent(const SessionObject& s, std::string kind);
ext::PaymentEvent PIEvent(const PaymentIntentObject& pi, std::string kind);
ext::PaymentEvent RefundEvent(const RefundObject& r);

}  // namespace vorlo::paydriver::stripe
