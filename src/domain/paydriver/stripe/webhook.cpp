// The provider's signed webhooks: the body is read up to one byte over the limit, the
// "Stripe-Signature" header verified in constant time against the marina's secret, and the
// event mapped by its type.
#include <array>
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "base/utf8.h"
#include "crypto/secret.h"
#include "domain/paydriver/stripe/driver.h"
#include "domain/paydriver/stripe/objects.h"
#include "ext/errors.h"
#include "http/server/request.h"

namespace vorlo::paydriver::stripe {

// The marker keeps compilers from warning about a non-standard type in pedantic builds.
__extension__ typedef __int128 Int128;

using nlohmann::json;

// Signs the timestamp text, a dot and the body, and returns 64 hex digits. The timestamp is taken
// as text so that the exact characters from the header are signed, not a number printed again.
std::string Mac(std::string_view secret, std::string_view t, std::string_view body) {
  std::string msg;
  msg.reserve(t.size() + 1 + body.size());
  msg.append(t).push_back('.');
  msg.append(body);
  std::array<uint8_t, 32> mac = crypto::HmacSHA256(secret, msg);
  return HexEncode(mac);
}

bool Verify(std::string_view header, std::string_view body, std::string_view secret, Time now) {
  // An empty secret is refused before any comparison, since anyone can compute a signature with an
  // empty key.
  if (secret.empty() || header.empty()) return false;
  std::string_view t;
  bool have_t = false;
  std::vector<std::string_view> sigs;
  size_t start = 0;
  // The bound includes the size itself, so a header that ends in a comma yields one last empty
  // entry, which has no equals sign and is skipped.
  while (start <= header.size()) {
    size_t comma = header.find(',', start);
    std::string_view entry = TrimSpace(header.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = entry.substr(0, eq);
      std::string_view value = entry.substr(eq + 1);
      if (key == "t") {
        // A repeated t replaces the earlier one. The window check and the signature both use this
        // last value, so they cannot disagree about the time.
        t = value;
        have_t = true;
      } else if (key == "v1") {
        sigs.push_back(value);
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (!have_t || sigs.empty() || t.empty()) return false;
  int64_t ts = 0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // The text is known not to be empty at this point, so its first character can be read.
  if (*first == '+') return false;
  auto [ptr, ec] = std::from_chars(first, last, ts);
  // The number must fill the whole value. For 12abc the conversion stops after 12, and the entry
  // is refused.
  if (ec != std::errc() || ptr != last) return false;
  int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Differences that overflow are far outside the window.
  Int128 diff = static_cast<Int128>(now_s) - static_cast<Int128>(ts);
  // The window is the same in both directions, so a sender's clock may run ahead or behind by up
  // to 300 seconds, both ends included.
  if (diff > 300 || diff < -300) return false;
  std::string expected = Mac(secret, t, body);
  bool ok = false;
  for (std::string_view s : sigs) {
    // Every signature is compared, so the time does not tell which one matched.
    bool same = s.size() == expected.size() && crypto::ConstantTimeEqual(s, expected);
    ok = ok || same;
  }
  return ok;
}

namespace {

// Throws the ignored error with a payload that holds the event's id and time, so a caller can
// still record which event it skipped.
[[noreturn]] void Ignored(const std::string& id, int64_t created) {
  auto ignored = std::make_shared<ext::IgnoredEvent>();
  ignored->event.event_id = id;
  ignored->event.occurred_at = Unix(created);
  throw Error(ext::kErrEventIgnored).WithPayload(std::move(ignored));
}

// Maps one event type to a payment event. A branch that finds nothing to report leaves e empty,
// and that ends in the ignored error together with types not listed.
ext::PaymentEvent Build(const std::string& type, const json& obj) {
  // An empty kind means that the session's own payment status decides: paid gives succeeded,
  // anything else processing. Sessions in setup mode take no payment and give no event.
  auto session = [&](std::string kind) -> std::optional<ext::PaymentEvent> {
    SessionObject s = DecodeSession(obj);
    if (s.mode == "setup") return std::nullopt;
    if (kind.empty()) kind = s.payment_status == "paid" ? "succeeded" : "processing";
    return SessionEvent(s, kind);
  };
  std::optional<ext::PaymentEvent> e;
  if (type == "checkout.session.completed") {
    e = session("");
  } else if (type == "checkout.session.async_payment_succeeded") {
    e = session("succeeded");
  } else if (type == "checkout.session.async_payment_failed") {
    e = session("failed");
  } else if (type == "checkout.session.expired") {
    e = session("expired");
  } else if (type == "payment_intent.succeeded") {
    e = PIEvent(DecodePaymentIntent(obj), "succeeded");
  } else if (type == "payment_intent.processing") {
    e = PIEvent(DecodePaymentIntent(obj), "processing");
  } else if (type == "payment_intent.payment_failed") {
    e = PIEvent(DecodePaymentIntent(obj), "failed");
  } else if (type == "payment_intent.amount_capturable_updated") {
    PaymentIntentObject pi = DecodePaymentIntent(obj);
    // The intent may have moved on by the time this event arrives, so only one still waiting for
    // capture counts as authorised.
    if (pi.status == "requires_capture") {
      e = PIEvent(pi, "authorized");
      // PIEvent has filled in the received or full amount. What can be captured may be less, for
      // example 5000 of 9000, and replaces it when positive.
      if (pi.amount_capturable > 0) e->amount_cents = pi.amount_capturable;
    }
  } else if (type == "payment_intent.canceled") {
    e = PIEvent(DecodePaymentIntent(obj), "authorization_voided");
  } else if (type == "refund.created" || type == "refund.updated") {
    ext::PaymentEvent r = RefundEvent(DecodeRefund(obj));
    // RefundEvent leaves the kind empty while a refund is pending, and such an event is ignored.
    if (!r.kind.empty()) e = r;
  } else if (type == "charge.refunded") {
    if (!obj.is_object()) throw Error("stripe: invalid response");
    ext::PaymentEvent r;
    r.kind = "refund_succeeded";
    // Indexing a const JSON object with a key it does not have is undefined, hence the test with
    // contains first.
    r.payment_ref = RefID(obj.contains("payment_intent") ? obj["payment_intent"] : json());
    r.amount_cents = Int(obj, "amount_refunded");
    r.currency = UpperUnicode(Str(obj, "currency"));
    if (auto refunds = obj.find("refunds"); refunds != obj.end() && refunds->is_object()) {
      if (auto data = refunds->find("data");
          data != refunds->end() && data->is_array() && !data->empty()) {
        // When the charge lists its refunds, the first entry supplies the reference, and its own
        // amount replaces the charge's running total so that the two belong together.
        RefundObject first = DecodeRefund((*data)[0]);
        r.refund_ref = first.id;
        r.amount_cents = first.amount;
      }
    }
    e = r;
  } else if (type.starts_with("charge.dispute.") &&
             (type == "charge.dispute.created" || type == "charge.dispute.updated" ||
              type == "charge.dispute.closed" || type == "charge.dispute.funds_withdrawn" ||
              type == "charge.dispute.funds_reinstated")) {
    if (!obj.is_object()) throw Error("stripe: invalid response");
    ext::PaymentEvent d;
    d.kind = "disputed";
    d.payment_ref = RefID(obj.contains("payment_intent") ? obj["payment_intent"] : json());
    d.amount_cents = Int(obj, "amount");
    d.currency = UpperUnicode(Str(obj, "currency"));
    // A dispute that names no payment intent cannot be matched to a payment, so it is ignored.
    if (!d.payment_ref.empty()) e = d;
  } else if (type == "setup_intent.succeeded") {
    if (!obj.is_object()) throw Error("stripe: invalid response");
    // Gives JSON null for an absent member, which RefID and IBANLast4 turn into an empty string.
    auto raw = [&](const char* k) { return obj.contains(k) ? obj[k] : json(); };
    ext::PaymentEvent m;
    m.kind = "mandate_active";
    m.session_ref = Str(obj, "id");
    m.customer_ref = RefID(raw("customer"));
    m.payment_method_ref = RefID(raw("payment_method"));
    m.mandate_ref = RefID(raw("mandate"));
    m.iban_last4 = IBANLast4(raw("payment_method"));
    // More lenient than the decoders: metadata of the wrong type is skipped here and does not make
    // the event undecodable.
    if (auto meta = obj.find("metadata"); meta != obj.end() && meta->is_object()) {
      for (const char* k : {"marina_id", "intent_id"}) {
        if (auto v = meta->find(k);
            v != meta->end() && v->is_string() && !v->get<std::string>().empty()) {
          m.metadata[k] = v->get<std::string>();
        }
      }
    }
    e = m;
  } else if (type == "mandate.updated") {
    if (!obj.is_object()) throw Error("stripe: invalid response");
    std::string status = Str(obj, "status");
    // Active and pending need no action. Any other status is reported as a revoked mandate.
    if (status != "active" && status != "pending") {
      ext::PaymentEvent m;
      m.kind = "mandate_revoked";
      m.mandate_ref = Str(obj, "id");
      m.payment_method_ref = RefID(obj.contains("payment_method") ? obj["payment_method"] : json());
      e = m;
    }
  }
  if (!e) throw Error(ext::kErrEventIgnored);
  return *e;
}

}  // namespace

// Expects a body whose signature has been checked. A faulty envelope is refused with the signature
// error, while a fault in the object inside leads to an ignored event, because by then the id is
// known.
ext::PaymentEvent MapEvent(std::string_view body) {
  json env = json::parse(body, nullptr, false);
  if (!env.is_object()) throw Error(ext::kErrInvalidWebhookSignature);
  auto id_it = env.find("id");
  if (id_it == env.end() || !id_it->is_string() || id_it->get<std::string>().empty()) {
    throw Error(ext::kErrInvalidWebhookSignature);
  }
  std::string id = id_it->get<std::string>();
  std::string type;
  int64_t created = 0;
  // Stays null when the event has no data, and Build then ends in an ignored event.
  json object;
  try {
    type = Str(env, "type");
    created = Int(env, "created");
    if (auto data = env.find("data"); data != env.end() && !data->is_null()) {
      if (!data->is_object()) throw Error("stripe: invalid response");
      if (auto o = data->find("object"); o != data->end()) object = *o;
    }
  } catch (const Error&) {
    throw Error(ext::kErrInvalidWebhookSignature);
  }
  ext::PaymentEvent e;
  try {
    e = Build(type, object);
  } catch (const Error&) {
    Ignored(id, created);
  }
  e.event_id = id;
  // Replaces the object's creation time that the builders set, because the event happened later
  // than the object it is about was created.
  e.occurred_at = Unix(created);
  return e;
}

ext::PaymentEvent Driver::ParseWebhook(http::server::Request& request,
                                       std::string_view webhook_secret, Time now) {
  std::string body;
  try {
    std::array<char, 16384> buf;
    while (body.size() <= kMaxWebhookBody) {
      // Never asks for more than one byte past the limit in total. That extra byte is what tells a
      // body that is too long from one that fits exactly.
      size_t want = std::min(buf.size(), kMaxWebhookBody + 1 - body.size());
      size_t n = request.body().Read(std::span<char>(buf.data(), want));
      if (n == 0) break;
      body.append(buf.data(), n);
    }
  } catch (const Error&) {
    // A failed read is reported like a bad signature, since an incomplete body cannot be verified.
    throw Error(ext::kErrInvalidWebhookSignature);
  }
  if (body.size() > kMaxWebhookBody) throw Error(ext::kErrInvalidWebhookSignature);
  std::string header(request.headers().Get("Stripe-Signature"));
  // The signature is checked over the raw bytes before any JSON is parsed, so unsigned content
  // does not reach the mapping.
  if (!Verify(header, body, webhook_secret, now)) throw Error(ext::kErrInvalidWebhookSignature);
  return MapEvent(body);
}

}  // namespace vorlo::paydriver::stripe
