// Per-operation policies, built once at start-up from the generated operation table (or, in
// tests and for checking, from an API description in YAML): which
// authentication methods an operation accepts, whether cookie sessions need the CSRF token, its
// body limits and content types, and the vendor extensions that steer the offline guard and the
// idempotency middleware. Built once, then only read, by any number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::http::middleware {

// The largest "x-vorlo-max-body-bytes" (16 MiB) and "x-vorlo-max-stream-bytes" (4 GiB).
inline constexpr int64_t kMaxBodyBytesLimit = 16777216;
inline constexpr int64_t kMaxStreamBytesLimit = 4294967296;

struct Policy {
  std::string operation_id;
  // "session", "api_key" or "device", without duplicates, in order of first appearance; empty
  // means public.
  std::vector<std::string> methods;
  bool csrf = false;              // an alternative pairs cookieAuth with csrfToken
  int64_t max_body_bytes = 0;     // "x-vorlo-max-body-bytes"; 0 when absent
  std::vector<std::string> body_types;  // lower-cased, sorted; empty without a body
  int64_t max_stream_bytes = 0;   // "x-vorlo-max-stream-bytes"; 0 when absent
  bool instance_token = false;    // an alternative is instanceToken
  bool offline = false;           // "x-vorlo-offline": true
  bool proxy_only = false;        // every alternative is appPin or remoteCookie
  bool domain_idempotency = false;  // "x-vorlo-idempotency": "domain"

  bool Public() const { return methods.empty(); }
  bool Accepts(std::string_view method) const;
  // The operation takes a raw body: it declares body types and none of them is JSON.
  bool BinaryBody() const;
};

// Policies by key: the method in capitals, a space and the path template as written.
class Policies {
 public:
  // The policy of a request's method and recorded route, or nullptr.
  const Policy* Lookup(std::string_view method, std::string_view route) const;
  const std::map<std::string, Policy, std::less<>>& all() const { return by_key_; }
  void Add(std::string key, Policy policy) { by_key_.insert_or_assign(std::move(key), std::move(policy)); }
  size_t size() const { return by_key_.size(); }

 private:
  std::map<std::string, Policy, std::less<>> by_key_;
};

// "POST /api/admin/v1/marinas/{marinaId}/customers".
std::string PolicyKey(std::string_view method, std::string_view route);

// What an API description says of one operation, before the rules are applied.
struct OperationFacts {
  std::string method;  // any case
  std::string path;    // the path template as written
  std::string operation_id;
  // The security alternatives, each the names of its schemes; nullopt when the operation names
  // none (ParsePolicies then applies the document's own).
  std::optional<std::vector<std::vector<std::string>>> security;
  std::optional<int64_t> max_body_bytes;  // "x-vorlo-max-body-bytes"
  int64_t max_stream_bytes = 0;           // "x-vorlo-max-stream-bytes"
  bool offline = false;                   // "x-vorlo-offline"
  std::string idempotency;                // "x-vorlo-idempotency"
  std::vector<std::string> body_types;    // the request body's content types, as written
};

// Applies the description's rules to one operation. Throws the Errors ParsePolicies names.
Policy BuildPolicy(const OperationFacts& facts);

// Reads the policies of every operation of an OpenAPI document (YAML, anchors and aliases
// resolved). Throws an Error whose text is one of the refusals of the description's rules, as
// "middleware: post /x: x-vorlo-max-body-bytes out of range"; the first rule broken wins.
Policies ParsePolicies(std::string_view description);

}  // namespace vorlo::http::middleware
