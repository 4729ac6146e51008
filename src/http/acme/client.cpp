/*
 * Takes one domain through an ACME order, from the authority's directory to a checked PEM chain.
 * Obtain runs the steps in order: discover the URLs, register the account, create the order, have
 * each authorization validated through the Solver, send the CSR and download the chain. Signed
 * requests go through Post, which spends one nonce and keeps the one that comes back. The URLs,
 * the account's kid_ and the spare nonces stay in the client between orders, and Obtain holds the
 * mutex throughout because the steps share them.
 */
#include "http/acme/client.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json.h"

namespace vorlo::http::acme {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kAnswerLimit = 1 << 20;

// Marks a failure with kErrACME, which lets Obtain pass it on unchanged instead of wrapping it a
// second time.
Error Fail(std::string_view detail) { return errors::Detail(Error(kErrACME), detail); }

// JOSE fields use the URL alphabet without padding, so ordinary Base64 would not be accepted here.
std::string B64(std::string_view s) { return Base64Encode(s, kBase64RawURL); }

// Returns only objects, so callers can look up members without checking again. For what = "order",
// the body [] gives "order: not a JSON object" and a broken body gives "order: malformed answer".
Json ParseJSON(const std::string& body, std::string_view what) {
  try {
    Json j = json::Parse(body);
    if (!j.is_object()) throw Fail(fmt::format("{}: not a JSON object", what));
    return j;
  } catch (const Error& e) {
    // The error thrown a few lines up lands here too and keeps its more exact text.
    if (errors::Is(e, kErrACME)) throw;
    throw Fail(fmt::format("{}: malformed answer", what));
  } catch (const std::exception&) {
    throw Fail(fmt::format("{}: malformed answer", what));
  }
}

// A member that is absent, not a string or empty fails in the same way, for example "directory: no
// newAccount".
std::string Text(const Json& j, const char* member, std::string_view what) {
  auto it = j.find(member);
  if (it == j.end() || !it->is_string() || it->get<std::string>().empty()) {
    throw Fail(fmt::format("{}: no {}", what, member));
  }
  return it->get<std::string>();
}

// The problem document of a refused request, as "type: detail".
std::string Problem(const std::string& body) {
  // Runs while another failure is being reported, so a body that cannot be read must not throw and
  // hide the status.
  try {
    Json j = json::Parse(body);
    if (j.is_object()) {
      std::string type = j.value("type", "");
      std::string detail = j.value("detail", "");
      if (!type.empty() || !detail.empty()) return type + ": " + detail;
    }
  } catch (const std::exception&) {
  }
  return "no problem document";
}

// An unreadable body counts as some other refusal, so Post reports it and does not repeat the
// request.
bool IsBadNonce(const std::string& body) {
  try {
    Json j = json::Parse(body);
    return j.is_object() && j.value("type", "") == "urn:ietf:params:acme:error:badNonce";
  } catch (const std::exception&) {
    return false;
  }
}

// The wait an answer asks for, within reason.
std::chrono::milliseconds RetryAfter(const std::string& header) {
  int seconds = 1;
  // At most four digits keep stoi from overflowing. A missing value or an HTTP date falls back to
  // 1 s; "0" becomes 1 s and "120" becomes 10 s.
  if (!header.empty() && header.size() <= 4 &&
      std::all_of(header.begin(), header.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    seconds = std::stoi(header);
  }
  return std::chrono::seconds(std::clamp(seconds, 1, 10));
}

}  // namespace

Client::Client(ClientOptions options, Key account_key)
    : options_(std::move(options)), key_(std::move(account_key)) {
  client::ClientOptions o;
  o.timeout = options_.request_timeout;
  o.allow_http = options_.allow_http;
  o.ca_pem = options_.ca_pem;
  http_ = std::make_unique<client::Client>(std::move(o));
}

std::string Client::KeyAuthorization(const std::string& token) const {
  // Joining the token to the thumbprint of the account key ties the challenge answer to this
  // account.
  return token + "." + key_.Thumbprint();
}

void Client::KeepNonce(const client::Response& r) {
  std::string nonce = r.Get("Replay-Nonce");
  if (!nonce.empty()) nonces_.push_back(std::move(nonce));
}

// The URLs are fetched once per client. new_order_url_ is set last and doubles as the sign that
// all three are known, so a directory that fails halfway is read again next time.
void Client::Discover(const Context& ctx) {
  if (!new_order_url_.empty()) return;
  client::Response r = http_->Do(ctx, {.url = options_.directory_url}, kAnswerLimit);
  if (r.status != 200) throw Fail(fmt::format("directory: status {}", r.status));
  Json dir = ParseJSON(r.body, "directory");
  new_nonce_url_ = Text(dir, "newNonce", "directory");
  new_account_url_ = Text(dir, "newAccount", "directory");
  new_order_url_ = Text(dir, "newOrder", "directory");
}

// A nonce is good for one request, so it is taken out of the store. Only an empty store costs an
// extra HEAD request.
std::string Client::Nonce(const Context& ctx) {
  if (nonces_.empty()) {
    client::Response r = http_->Do(ctx, {.method = "HEAD", .url = new_nonce_url_}, 0);
    if (r.status != 200 && r.status != 204) throw Fail(fmt::format("new nonce: status {}", r.status));
    KeepNonce(r);
    if (nonces_.empty()) throw Fail("new nonce: no Replay-Nonce");
  }
  std::string nonce = std::move(nonces_.back());
  nonces_.pop_back();
  return nonce;
}

// Signs and sends one request. A payload of nullopt only reads the resource, while "{}" is a real,
// empty object and is sent as e30.
Client::Answer Client::Post(const Context& ctx, const std::string& url,
                            const std::optional<std::string>& payload, bool use_jwk) {
  for (int attempt = 0;; ++attempt) {
    std::string nonce = Nonce(ctx);
    // The authority knows no account URL before registration, so that request carries the whole
    // public key; later ones name the account by kid_.
    std::string key_member = use_jwk ? "\"jwk\":" + key_.JWK() : "\"kid\":" + json::QuoteString(kid_);
    std::string header = fmt::format(R"({{"alg":"ES256",{},"nonce":{},"url":{}}})", key_member,
                                     json::QuoteString(nonce), json::QuoteString(url));
    std::string protected64 = B64(header);
    std::string payload64 = payload ? B64(*payload) : "";  // empty: POST-as-GET
    // The signature covers the encoded strings exactly as they are sent, so both are encoded once
    // and reused in the body.
    std::string signature = key_.SignES256(protected64 + "." + payload64);
    std::string body = fmt::format(R"({{"protected":"{}","payload":"{}","signature":"{}"}})",
                                   protected64, payload64, signature);
    client::Response r = http_->Do(
        ctx,
        {.method = "POST",
         .url = url,
         .headers = {{"Content-Type", "application/jose+json"}},
         .body = std::move(body)},
        kAnswerLimit);
    // Done before the status is looked at, because a refusal brings a nonce too. The retry takes
    // the newest nonce, which is the one just received.
    KeepNonce(r);
    // Only the first attempt may be repeated; a second badNonce falls through to the error below,
    // so the loop ends after two requests.
    if (r.status == 400 && attempt == 0 && IsBadNonce(r.body)) continue;
    if (r.status < 200 || r.status > 299) {
      throw Fail(fmt::format("{}: status {}: {}", url, r.status, Problem(r.body)));
    }
    if (r.truncated) throw Fail(fmt::format("{}: answer too large", url));
    return {r.status, r.Get("Location"), std::move(r.body), r.Get("Content-Type"),
            r.Get("Retry-After")};
  }
}

// kid_ is set only after the account is known to be valid, so a failed registration is tried again
// by the next order.
void Client::Register(const Context& ctx) {
  if (!kid_.empty()) return;
  Answer a = Post(ctx, new_account_url_, R"({"termsOfServiceAgreed":true})", true);
  if (a.location.empty()) throw Fail("new account: no Location");
  Json account = ParseJSON(a.body, "account");
  if (account.value("status", "") != "valid") throw Fail("new account: account not valid");
  kid_ = a.location;
}

// Asks at once, then waits as the answer suggests. The limit is checked after an answer, so there
// is at least one request, and the last wait may run past the limit.
std::string Client::PollUntil(const Context& ctx, const std::string& url, const std::string& wanted,
                              const std::string& what) {
  auto end = std::chrono::steady_clock::now() + options_.poll_limit;
  for (;;) {
    Answer a = Post(ctx, url, std::nullopt);
    Json j = ParseJSON(a.body, what);
    std::string status = j.value("status", "");
    if (status == wanted) return a.body;
    // These three statuses can still change, while others are final and end the wait. "ready" is
    // among them because an order may still show it just after the CSR was sent.
    if (status != "pending" && status != "processing" && status != "ready") {
      std::string why;
      if (auto it = j.find("error"); it != j.end() && it->is_object()) {
        // An order carries its error itself, an authorization inside its challenges; when several
        // challenges have one, the last is reported.
        why = ": " + it->value("type", "") + ": " + it->value("detail", "");
      } else if (auto ch = j.find("challenges"); ch != j.end() && ch->is_array()) {
        for (const auto& c : *ch) {
          if (c.is_object() && c.contains("error") && c["error"].is_object()) {
            why = ": " + c["error"].value("type", "") + ": " + c["error"].value("detail", "");
          }
        }
      }
      throw Fail(fmt::format("{} {}{}", what, status.empty() ? "without status" : status, why));
    }
    if (std::chrono::steady_clock::now() >= end) throw Fail(what + " still " + status);
    if (!ctx.SleepFor(RetryAfter(a.retry_after))) throw Fail(what + ": cancelled");
  }
}

void Client::Authorize(const Context& ctx, const std::string& domain, const std::string& authz_url,
                       Solver& solver) {
  Answer a = Post(ctx, authz_url, std::nullopt);
  Json authz = ParseJSON(a.body, "authorization");
  std::string status = authz.value("status", "");
  // The authority may already hold a valid authorization for the name, and then there is no
  // challenge to answer.
  if (status == "valid") return;
  if (status != "pending") throw Fail("authorization " + status);
  auto challenges = authz.find("challenges");
  if (challenges == authz.end() || !challenges->is_array()) throw Fail("authorization: no challenges");
  // The solver's types form the outer loop, so its order of preference decides and not the order
  // of the authority's list. Only the first match is tried; if it fails, the error goes to the
  // caller.
  for (const std::string& type : solver.Types()) {
    for (const auto& c : *challenges) {
      if (!c.is_object() || c.value("type", "") != type) continue;
      std::string token = Text(c, "token", "challenge");
      std::string url = Text(c, "url", "challenge");
      // Tokens travel in a URL path and a file-like name: refuse anything else than base64url.
      if (!std::all_of(token.begin(), token.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                   ch == '-' || ch == '_';
          })) {
        throw Fail("challenge: invalid token");
      }
      // The answer must be in place before the Post below, since the authority may connect as soon
      // as it is told.
      solver.Present(domain, type, token, KeyAuthorization(token));
      try {
        Post(ctx, url, "{}");
        PollUntil(ctx, authz_url, "valid", "authorization");
      } catch (...) {
        // The answer is withdrawn after a failure or a cancelled wait as well as after success.
        solver.CleanUp(domain, type, token);
        throw;
      }
      solver.CleanUp(domain, type, token);
      return;
    }
  }
  throw Fail("authorization: no challenge of a supported type");
}

std::string Client::Obtain(const Context& ctx, const std::string& domain, const Key& cert_key,
                           Solver& solver) {
  std::lock_guard lock(mu_);
  try {
    Discover(ctx);
    Register(ctx);
    std::string order_payload = fmt::format(R"({{"identifiers":[{{"type":"dns","value":{}}}]}})",
                                            json::QuoteString(domain));
    Answer created = Post(ctx, new_order_url_, order_payload);
    if (created.location.empty()) throw Fail("new order: no Location");
    std::string order_url = created.location;
    Json order = ParseJSON(created.body, "order");
    auto authzs = order.find("authorizations");
    if (authzs == order.end() || !authzs->is_array()) throw Fail("order: no authorizations");
    std::string finalize = Text(order, "finalize", "order");
    for (const auto& url : *authzs) {
      if (!url.is_string()) throw Fail("order: malformed authorization");
      Authorize(ctx, domain, url.get<std::string>(), solver);
    }
    // Authorizations can be valid a moment before the order notices, so the CSR waits until the
    // order is ready.
    PollUntil(ctx, order_url, "ready", "order");
    // Made with the certificate's own key; the account key only signs the requests.
    std::string csr = MakeCSR(cert_key, domain);
    Post(ctx, finalize, fmt::format(R"({{"csr":"{}"}})", csr));
    // The finalize answer is not used, because the certificate may still be in the making; the
    // order is polled until it names the certificate's URL.
    Json done = ParseJSON(PollUntil(ctx, order_url, "valid", "order"), "order");
    std::string cert_url = Text(done, "certificate", "order");
    Answer chain = Post(ctx, cert_url, std::nullopt);
    if (chain.body.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      throw Fail("certificate: not a PEM chain");
    }
    // Nothing is returned until the chain has been checked against the requested key and domain.
    CheckChain(chain.body, cert_key, domain);
    return chain.body;
  } catch (const Error& e) {
    // A failed exchange may leave stale nonces or a registration the authority forgot.
    nonces_.clear();
    if (errors::Is(e, kErrACME)) throw;
    // Joins both errors, so a caller can test for kErrACME as well as for the underlying cause.
    throw errors::Join(fmt::format("acme: {}", e.message()), {Error(kErrACME), e});
  }
}

}  // namespace vorlo::http::acme
