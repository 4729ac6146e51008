/*
 * Turns provider JSON into typed objects and those into normalised payment events. Text goes
 * through a Parse function, while objects nested in an event or another object enter at the
 * matching Decode function, so both paths share the same type checks. The decoders are strict and
 * throw on a wrong type, whereas the readers of optional extras such as the fee fall back to an
 * empty value. The event builders at the end combine the decoded fields with the status and token
 * mappings.
 */
#include "domain/paydriver/stripe/objects.h"

#include "base/error.h"
#include "base/utf8.h"
#include "domain/paydriver/stripe/driver.h"

namespace vorlo::paydriver::stripe {

using nlohmann::json;

namespace {

[[noreturn]] void Invalid() { throw Error("stripe: invalid response"); }

// Treats null like an absent member. The pointer refers into obj, so it must not outlive it.
const json* Member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::map<std::string, std::string> Meta(const json& obj) {
  std::map<std::string, std::string> out;
  const json* m = Member(obj, "metadata");
  if (m == nullptr) return out;
  if (!m->is_object()) Invalid();
  for (auto it = m->begin(); it != m->end(); ++it) {
    if (!it.value().is_string()) Invalid();
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

// Returns a copy, with JSON null for an absent member. RefID and ExpandedPI later sort out which
// of the two forms came.
json IdOrObject(const json& obj, const char* key) {
  const json* m = Member(obj, key);
  if (m == nullptr) return json();
  if (!m->is_string() && !m->is_object()) Invalid();
  return *m;
}

json Parse(std::string_view body) {
  // With exceptions turned off, broken JSON yields a discarded value. That is not an object
  // either, so one check covers both malformed text and a wrong top-level type.
  json j = json::parse(body, nullptr, false);
  if (!j.is_object()) Invalid();
  return j;
}

// Passes on only the two ids and leaves out empty ones: an intent_id of i with an empty marina_id
// gives a map with one entry.
std::map<std::string, std::string> EventMeta(const std::map<std::string, std::string>& m) {
  std::map<std::string, std::string> out;
  for (const char* k : {"marina_id", "intent_id"}) {
    auto it = m.find(k);
    if (it != m.end() && !it->second.empty()) out[k] = it->second;
  }
  return out;
}

}  // namespace

std::string Str(const json& obj, const char* key) {
  const json* m = Member(obj, key);
  if (m == nullptr) return "";
  if (!m->is_string()) Invalid();
  return m->get<std::string>();
}

// A number written with a fraction, such as 5.0, is not an integer here and is refused, not
// rounded.
int64_t Int(const json& obj, const char* key) {
  const json* m = Member(obj, key);
  if (m == nullptr) return 0;
  if (!m->is_number_integer()) Invalid();
  return m->get<int64_t>();
}

SessionObject DecodeSession(const json& j) {
  if (!j.is_object()) Invalid();
  SessionObject s;
  s.id = Str(j, "id");
  // The result is dropped on purpose. The call is made for its type check, so an object member
  // that is not a string still makes the session undecodable.
  Str(j, "object");
  s.mode = Str(j, "mode");
  s.status = Str(j, "status");
  s.payment_status = Str(j, "payment_status");
  s.url = Str(j, "url");
  s.expires_at = Int(j, "expires_at");
  s.amount_total = Int(j, "amount_total");
  s.currency = Str(j, "currency");
  s.customer = IdOrObject(j, "customer");
  s.payment_intent = IdOrObject(j, "payment_intent");
  // Checked for its type only, since no field keeps it.
  IdOrObject(j, "setup_intent");
  s.metadata = Meta(j);
  s.created = Int(j, "created");
  return s;
}
SessionObject ParseSession(std::string_view body) { return DecodeSession(Parse(body)); }

PaymentIntentObject DecodePaymentIntent(const json& j) {
  if (!j.is_object()) Invalid();
  PaymentIntentObject p;
  p.id = Str(j, "id");
  Str(j, "object");
  p.status = Str(j, "status");
  p.amount = Int(j, "amount");
  p.amount_received = Int(j, "amount_received");
  p.amount_capturable = Int(j, "amount_capturable");
  p.currency = Str(j, "currency");
  if (const json* t = Member(j, "payment_method_types")) {
    if (!t->is_array()) Invalid();
    for (const json& v : *t) {
      if (!v.is_string()) Invalid();
      p.payment_method_types.push_back(v.get<std::string>());
    }
  }
  p.metadata = Meta(j);
  p.latest_charge = IdOrObject(j, "latest_charge");
  if (const json* e = Member(j, "last_payment_error")) {
    if (!e->is_object()) Invalid();
    // Records that an error was present even when both of its codes are empty.
    p.has_last_payment_error = true;
    p.error_code = Str(*e, "code");
    p.error_decline_code = Str(*e, "decline_code");
  }
  p.created = Int(j, "created");
  return p;
}
PaymentIntentObject ParsePaymentIntent(std::string_view body) {
  return DecodePaymentIntent(Parse(body));
}

RefundObject DecodeRefund(const json& j) {
  if (!j.is_object()) Invalid();
  RefundObject r;
  r.id = Str(j, "id");
  Str(j, "object");
  r.status = Str(j, "status");
  r.amount = Int(j, "amount");
  r.currency = Str(j, "currency");
  r.payment_intent = IdOrObject(j, "payment_intent");
  r.failure_reason = Str(j, "failure_reason");
  r.metadata = Meta(j);
  r.created = Int(j, "created");
  return r;
}
RefundObject ParseRefund(std::string_view body) { return DecodeRefund(Parse(body)); }

// Accepts either form. An object without an id gives an empty string, but one whose id is not a
// string throws through Str.
std::string RefID(const json& member) {
  if (member.is_null()) return "";
  if (member.is_string()) return member.get<std::string>();
  if (member.is_object()) return Str(member, "id");
  return "";
}

// A bare id or an intent that does not decode gives no value, so a caller can carry on with the
// outer object.
std::optional<PaymentIntentObject> ExpandedPI(const json& member) {
  if (!member.is_object()) return std::nullopt;
  try {
    return DecodePaymentIntent(member);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Walks down step by step without throwing, because the charge or its transaction may be a bare
// id. A missing fee must not cost the caller the whole event.
int64_t Fee(const json& latest_charge) {
  if (!latest_charge.is_object()) return 0;
  auto bt = latest_charge.find("balance_transaction");
  if (bt == latest_charge.end() || !bt->is_object()) return 0;
  auto fee = bt->find("fee");
  if (fee == bt->end() || !fee->is_number_integer()) return 0;
  return fee->get<int64_t>();
}

std::string IBANLast4(const json& payment_method) {
  if (!payment_method.is_object()) return "";
  auto sepa = payment_method.find("sepa_debit");
  if (sepa == payment_method.end() || !sepa->is_object()) return "";
  auto last4 = sepa->find("last4");
  if (last4 == sepa->end() || !last4->is_string()) return "";
  std::string v = last4->get<std::string>();
  // A longer value is dropped, not shortened, so that a full account number never passes as the
  // last four. Characters are counted, not bytes.
  return CountRunes(v) <= 4 ? v : "";
}

Time Unix(int64_t seconds) {
  if (seconds <= 0) return Time{};
  return Time(std::chrono::seconds(seconds));
}

// An intent without a password or other step completed has no outcome yet, so statuses not named
// here give an empty string and not a failure.
std::string PaymentStatus(std::string_view status) {
  if (status == "succeeded") return "succeeded";
  if (status == "processing") return "processing";
  if (status == "requires_capture") return "authorized";
  if (status == "requires_payment_method" || status == "canceled") return "failed";
  return "";
}

// Unknown statuses count as pending, so a new one is never taken for a final result.
std::string RefundStatus(std::string_view status) {
  if (status == "succeeded") return "succeeded";
  if (status == "failed" || status == "canceled") return "failed";
  return "pending";
}

ext::PaymentEvent SessionEvent(const SessionObject& s, std::string kind) {
  ext::PaymentEvent e;
  e.kind = std::move(kind);
  e.session_ref = s.id;
  e.payment_ref = RefID(s.payment_intent);
  e.customer_ref = RefID(s.customer);
  e.amount_cents = s.amount_total;
  e.currency = UpperUnicode(s.currency);
  e.metadata = EventMeta(s.metadata);
  e.occurred_at = Unix(s.created);
  return e;
}

// The caller chooses the kind, because the same intent fields serve several event types. The
// failure code is filled only for the kind failed.
ext::PaymentEvent PIEvent(const PaymentIntentObject& pi, std::string kind) {
  ext::PaymentEvent e;
  e.kind = std::move(kind);
  e.payment_ref = pi.id;
  // Prefers what was really received. An authorised intent with 0 received and an amount of 9000
  // reports 9000.
  e.amount_cents = pi.amount_received != 0 ? pi.amount_received : pi.amount;
  e.currency = UpperUnicode(pi.currency);
  e.fee_cents = Fee(pi.latest_charge);
  // With several allowed types the list does not tell which one was used, so the method is set
  // only when sepa_debit is the sole entry.
  if (pi.payment_method_types.size() == 1 && pi.payment_method_types[0] == "sepa_debit") {
    e.method = "sepa_debit";
  }
  if (e.kind == "failed" && pi.has_last_payment_error) {
    e.failure_code = Token(pi.error_code);
    // The decline code is used when the main code is empty, or when Token leaves nothing of it.
    if (e.failure_code.empty()) e.failure_code = Token(pi.error_decline_code);
  }
  e.metadata = EventMeta(pi.metadata);
  e.occurred_at = Unix(pi.created);
  return e;
}

ext::PaymentEvent RefundEvent(const RefundObject& r) {
  ext::PaymentEvent e;
  std::string st = RefundStatus(r.status);
  // A pending refund gets an empty kind, which the webhook mapping takes as a sign to ignore the
  // event.
  e.kind = st == "failed" ? "refund_failed" : st == "succeeded" ? "refund_succeeded" : "";
  e.refund_ref = r.id;
  e.payment_ref = RefID(r.payment_intent);
  e.amount_cents = r.amount;
  e.currency = UpperUnicode(r.currency);
  e.failure_code = Token(r.failure_reason);
  e.metadata = EventMeta(r.metadata);
  e.occurred_at = Unix(r.created);
  return e;
}

}  // namespace vorlo::paydriver::stripe
