/*
 * Turns payment requests into form-encoded HTTP calls to Stripe and its JSON answers back into the
 * ext types. An operation builds a Form and hands it to Call, which adds the key found in the
 * context, sends the request through the client and returns the raw body or throws; the parse
 * functions then read that body. The base address and the client are set in the constructor and
 * not changed afterwards, so calls share no other state. References and amounts come from the
 * request, and the order of operations is up to the caller.
 */
#include "domain/paydriver/stripe/driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/url.h"
#include "domain/paydriver/stripe/objects.h"
#include "ext/errors.h"

namespace vorlo::paydriver::stripe {

using nlohmann::json;

// The most specific text wins: code "card_declined" with type "card_error" gives "card_declined",
// while a 502 answer with neither gives "http_502".
std::string APIError::ProviderCode() const {
  if (!code.empty()) return code;
  if (!type.empty()) return type;
  return "http_" + std::to_string(status);
}

std::string Token(std::string_view s) {
  std::string out;
  // Other characters are dropped, not replaced, and upper case counts as other: "Card-Declined"
  // becomes "ardeclined". This bounds what provider text can put into an error message.
  for (char c : s) {
    if (out.size() >= 64) break;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out.push_back(c);
  }
  return out;
}

std::string EncodeForm(Form form) {
  // Stable, so parameters with the same key keep the order they were added in. Keys compare as
  // text, which puts "a[10]" before "a[2]".
  std::stable_sort(form.begin(), form.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : form) {
    if (!out.empty()) out.push_back('&');
    out += QueryEscape(k);
    out.push_back('=');
    out += QueryEscape(v);
  }
  return out;
}

std::string ProviderLocale(std::string_view tag) {
  std::string t;
  for (char c : tag) t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // The search starts at index 1, so a leading separator is not taken as the cut. "de-AT" becomes
  // "de" and is accepted; "pt_BR" becomes "pt", which is not in the list and gives an empty
  // result.
  size_t cut = t.find_first_of("-_", 1);
  if (cut != std::string::npos) t.resize(cut);
  for (const char* ok : {"de", "en", "es", "fr", "it"}) {
    if (t == ok) return t;
  }
  return "";
}

namespace {

std::string LowerCurrency(std::string_view c) {
  // A request without a currency is charged in euro; otherwise the code is lowered, "CHF" to
  // "chf".
  if (c.empty()) return "eur";
  std::string out(c);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string UnixText(Time t) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

ext::ProviderPayment PaymentOf(const std::string& body) {
  PaymentIntentObject pi = ParsePaymentIntent(body);
  return ext::ProviderPayment{pi.id, PaymentStatus(pi.status)};
}

}  // namespace

Form CheckoutForm(const ext::CheckoutRequest& req) {
  // The marina and intent ids go on the session and again on the payment intent, because Stripe
  // does not copy session metadata to the payment it creates. An event about either object can
  // then be traced to the intent.
  Form f = {
      {"mode", "payment"},
      {"client_reference_id", req.intent_id},
      {"line_items[0][quantity]", "1"},
      {"line_items[0][price_data][currency]", LowerCurrency(req.currency)},
      {"line_items[0][price_data][unit_amount]", std::to_string(req.amount_cents)},
      {"line_items[0][price_data][product_data][name]",
       req.description.empty() ? "Payment" : req.description},
      {"success_url", req.success_url},
      {"cancel_url", req.cancel_url},
      {"metadata[marina_id]", req.marina_id},
      {"metadata[intent_id]", req.intent_id},
      {"payment_intent_data[metadata][marina_id]", req.marina_id},
      {"payment_intent_data[metadata][intent_id]", req.intent_id},
  };
  std::vector<std::string> types;
  // Whatever is not "sepa_debit" is offered as "card", since wallets run on the card type, and
  // duplicates are dropped. The methods card, wallet, sepa_debit thus yield two types: card at
  // index 0 and sepa_debit at index 1.
  for (const std::string& m : req.methods) {
    std::string t = m == "sepa_debit" ? "sepa_debit" : "card";
    if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
  }
  if (types.empty()) types.push_back("card");
  for (size_t i = 0; i < types.size(); ++i) {
    f.emplace_back(fmt::format("payment_method_types[{}]", i), types[i]);
  }
  // From here on, optional parameters are added only when they have a value, so an unset one is
  // left out instead of being sent empty.
  if (!IsZero(req.expires_at)) f.emplace_back("expires_at", UnixText(req.expires_at));
  if (!req.customer_ref.empty()) f.emplace_back("customer", req.customer_ref);
  if (std::string loc = ProviderLocale(req.locale); !loc.empty()) f.emplace_back("locale", loc);
  if (req.capture_manual) f.emplace_back("payment_intent_data[capture_method]", "manual");
  return f;
}

Driver::Driver(std::string base, std::shared_ptr<const Doer> client)
    : base_(std::move(base)), client_(std::move(client)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

ext::PaymentCapabilities Driver::Capabilities() const {
  ext::PaymentCapabilities c;
  c.checkout = c.mandate_setup = c.mandate_charge = c.refund = c.status_check = true;
  c.methods = {"card", "wallet", "sepa_debit"};
  return c;
}

std::string Driver::Call(const Context& ctx, std::string_view method, std::string_view path,
                         const Form& form, std::string_view idempotency_key, bool decode) const {
  // The key is looked up on each call because one driver serves many accounts. A missing or empty
  // key throws before anything is sent.
  ext::ProviderCredentialMap creds = ext::ProviderCredentials(ctx);
  auto key = creds.find("secret_key");
  if (key == creds.end() || key->second.empty()) throw Error("stripe: no credentials");
  http::client::Request req;
  req.method = std::string(method);
  req.url = base_ + std::string(path);
  std::string encoded = form.empty() ? "" : EncodeForm(form);
  // A GET carries its parameters in the URL, and other methods carry them in the body. An empty
  // form adds no "?".
  if (method == "GET") {
    if (!encoded.empty()) req.url += "?" + encoded;
  } else {
    req.body = encoded;
    req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  }
  req.headers.push_back({"Authorization", "Bearer " + key->second});
  req.headers.push_back({"Stripe-Version", std::string(kAPIVersion)});
  // With this header Stripe answers a repeated POST with the first result instead of acting twice.
  // Calls that pass an empty key go out without it.
  if (!idempotency_key.empty()) {
    req.headers.push_back({"Idempotency-Key", std::string(idempotency_key)});
  }
  http::client::Response resp;
  try {
    resp = client_->Do(ctx, req, kMaxAnswer);
  } catch (const Error& e) {
    // The cause names the failure; the request (and so the key) never enters the message.
    throw errors::Wrap("stripe: request failed", e);
  }
  if (resp.status < 300) {
    if (decode) {
      // Parsing with exceptions off turns broken JSON into a discarded value, which is not an
      // object, so it fails the same way as an array or a bare number. The parsed value serves
      // only this check; callers get the text and parse it themselves.
      json j = json::parse(resp.body, nullptr, false);
      if (!j.is_object()) throw Error("stripe: invalid response");
    }
    return resp.body;
  }
  auto err = std::make_shared<APIError>();
  err->status = resp.status;
  // An error body may be something other than JSON, such as a proxy's HTML page. Type and code
  // then stay empty and the status alone identifies the failure.
  json j = json::parse(resp.body, nullptr, false);
  if (j.is_object() && j.contains("error") && j["error"].is_object()) {
    const json& e = j["error"];
    if (e.contains("type") && e["type"].is_string())
      err->type = Token(e["type"].get<std::string>());
    if (e.contains("code") && e["code"].is_string())
      err->code = Token(e["code"].get<std::string>());
  }
  // The error is thrown in two layers with the same message: the inner one carries the APIError
  // with its status, type and code, the outer one the single provider code. A handler can use
  // either.
  auto coded = std::make_shared<ext::ProviderCoded>();
  coded->code = err->ProviderCode();
  Error out =
      Error(fmt::format("stripe: {} {} {}", err->status, err->type, err->code)).WithPayload(err);
  throw Error(out.message(), {out}).WithPayload(coded);
}

ext::CheckoutSession Driver::CreateCheckout(const Context& ctx, const ext::CheckoutRequest& req) {
  std::string body =
      Call(ctx, "POST", "/v1/checkout/sessions", CheckoutForm(req), req.idempotency_key, true);
  // An expiry of 0 or less means none was given and becomes the zero Time, not a moment in 1970.
  SessionObject s = ParseSession(body);
  return ext::CheckoutSession{s.id, RefID(s.payment_intent), s.url,
                              s.expires_at > 0 ? Unix(s.expires_at) : Time{}};
}

ext::CheckoutSession Driver::CreateMandateSetup(const Context& ctx,
                                                const ext::MandateSetupRequest& req) {
  std::string customer = req.customer_ref;
  // A mandate needs a customer to belong to, so one is created first when the request names none.
  // This request needs its own idempotency key: Stripe rejects a key reused with different
  // parameters, and the session request below uses the plain one.
  if (customer.empty()) {
    std::string body = Call(ctx, "POST", "/v1/customers", {{"metadata[marina_id]", req.marina_id}},
                            req.idempotency_key + ":customer", true);
    customer = Str(json::parse(body), "id");
  }
  Form f = {
      {"mode", "setup"},
      {"client_reference_id", req.intent_id},
      {"currency", LowerCurrency(req.currency)},
      {"customer", customer},
      {"payment_method_types[0]", "sepa_debit"},
      {"success_url", req.success_url},
      {"cancel_url", req.cancel_url},
      {"metadata[marina_id]", req.marina_id},
      {"metadata[intent_id]", req.intent_id},
      {"setup_intent_data[metadata][marina_id]", req.marina_id},
      {"setup_intent_data[metadata][intent_id]", req.intent_id},
  };
  if (std::string loc = ProviderLocale(req.locale); !loc.empty()) f.emplace_back("locale", loc);
  std::string body = Call(ctx, "POST", "/v1/checkout/sessions", f, req.idempotency_key, true);
  SessionObject s = ParseSession(body);
  // The payment reference stays empty because a set-up session collects no money.
  return ext::CheckoutSession{s.id, "", s.url, s.expires_at > 0 ? Unix(s.expires_at) : Time{}};
}

ext::ProviderPayment Driver::ChargeMandate(const Context& ctx,
                                           const ext::MandateChargeRequest& req) {
  // Creates and confirms the payment in one request, with the customer absent. The customer and
  // payment method references must come from an earlier mandate set-up.
  Form f = {
      {"amount", std::to_string(req.amount_cents)},
      {"currency", LowerCurrency(req.currency)},
      {"customer", req.customer_ref},
      {"payment_method", req.payment_method_ref},
      {"payment_method_types[0]", "sepa_debit"},
      {"confirm", "true"},
      {"off_session", "true"},
      {"metadata[marina_id]", req.marina_id},
      {"metadata[intent_id]", req.intent_id},
  };
  if (!req.description.empty()) f.emplace_back("description", req.description);
  return PaymentOf(Call(ctx, "POST", "/v1/payment_intents", f, req.idempotency_key, true));
}

ext::RefundResult Driver::Refund(const Context& ctx, const ext::RefundRequest& req) {
  Form f = {{"payment_intent", req.payment_ref},
            {"amount", std::to_string(req.amount_cents)},
            {"metadata[marina_id]", req.marina_id}};
  RefundObject r = ParseRefund(Call(ctx, "POST", "/v1/refunds", f, req.idempotency_key, true));
  return ext::RefundResult{r.id, RefundStatus(r.status)};
}

ext::ProviderPayment Driver::Capture(const Context& ctx, const ext::CaptureRequest& req) {
  // Checked first because the reference is part of the path; an empty one would leave a gap
  // between two slashes.
  if (req.payment_ref.empty()) throw Error("stripe: capture without payment reference");
  Form f;
  // Without an amount Stripe captures everything that was authorised, so 0 or less means the full
  // sum.
  if (req.amount_cents > 0) f.emplace_back("amount_to_capture", std::to_string(req.amount_cents));
  return PaymentOf(Call(ctx, "POST",
                        "/v1/payment_intents/" + PathEscape(req.payment_ref) + "/capture", f,
                        req.idempotency_key, true));
}

void Driver::VoidAuthorization(const Context& ctx, const ext::VoidRequest& req) {
  if (req.payment_ref.empty()) throw Error("stripe: void without payment reference");
  // Only success or failure matters here, so the answer is not checked to be JSON; a status of 300
  // or above still throws.
  Call(ctx, "POST", "/v1/payment_intents/" + PathEscape(req.payment_ref) + "/cancel", {},
       req.idempotency_key, false);
}

void Driver::CloseCheckout(const Context& ctx, std::string_view session_ref) {
  Call(ctx, "POST", "/v1/checkout/sessions/" + PathEscape(session_ref) + "/expire", {}, "", false);
}

// Reads the balance because that needs a valid key and changes nothing. Returning normally means
// the key was accepted; a refusal surfaces as the error from Call.
void Driver::TestCredentials(const Context& ctx) { Call(ctx, "GET", "/v1/balance", {}, "", false); }

ext::PaymentEvent Driver::Status(const Context& ctx, const ext::ProviderRef& ref) {
  // The first filled reference decides, from the narrowest object to the widest: refund, then
  // payment, then session. A payment reference passed along with a refund reference is therefore
  // ignored.
  if (!ref.refund_ref.empty()) {
    return RefundEvent(
        ParseRefund(Call(ctx, "GET", "/v1/refunds/" + PathEscape(ref.refund_ref), {}, "", true)));
  }
  if (!ref.payment_ref.empty()) {
    // The expansion puts the charge's balance transaction, where Stripe records its fee, into this
    // answer and saves a second request.
    std::string body = Call(ctx, "GET", "/v1/payment_intents/" + PathEscape(ref.payment_ref),
                            {{"expand[0]", "latest_charge.balance_transaction"}}, "", true);
    PaymentIntentObject pi = ParsePaymentIntent(body);
    return PIEvent(pi, PaymentStatus(pi.status));
  }
  if (!ref.session_ref.empty()) {
    std::string body =
        Call(ctx, "GET", "/v1/checkout/sessions/" + PathEscape(ref.session_ref),
             {{"expand[0]", "payment_intent.latest_charge.balance_transaction"}}, "", true);
    SessionObject s = ParseSession(body);
    // Stays empty for a session that is neither expired nor complete, such as one still open.
    std::string kind;
    if (s.status == "expired") {
      kind = "expired";
    } else if (s.status == "complete") {
      // A completed session need not be paid: a SEPA debit takes days to settle, so "complete"
      // with "unpaid" gives "processing".
      kind = (s.payment_status == "paid" || s.payment_status == "no_payment_required")
                 ? "succeeded"
                 : "processing";
    }
    ext::PaymentEvent e = SessionEvent(s, kind);
    if (std::optional<PaymentIntentObject> pi = ExpandedPI(s.payment_intent)) {
      e.fee_cents = Fee(pi->latest_charge);
      // Only an undecided kind is refined from the payment intent; "succeeded" and "expired"
      // stand. A status that maps to nothing leaves the kind as it was.
      if (e.kind == "processing" || e.kind.empty()) {
        if (std::string st = PaymentStatus(pi->status); !st.empty()) e.kind = st;
      }
    }
    return e;
  }
  throw Error("stripe: empty reference");
}

}  // namespace vorlo::paydriver::stripe
