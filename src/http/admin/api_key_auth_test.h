// Test-only: an authenticator that knows callers by their API key token and nothing else, for
// handler tests that speak as an owner and as an outsider.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "http/middleware/auth.h"

namespace vorlo::http::admin::testing {

class ApiKeyTestAuth : public middleware::Authenticator {
 public:
  using Tokens = std::map<std::string, auth::Principal, std::less<>>;

  explicit ApiKeyTestAuth(Tokens by_token) : by_token_(std::move(by_token)) {}
  auth::Principal AuthenticateAPIKey(const Context&, std::string_view token) override {
    auto it = by_token_.find(token);
    if (it == by_token_.end()) throw Error(auth::kErrUnauthenticated);
    return it->second;
  }
  auth::Principal AuthenticateDevice(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateSession(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }

 private:
  Tokens by_token_;
};

}  // namespace vorlo::http::admin::testing
