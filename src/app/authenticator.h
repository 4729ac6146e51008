// The account service as the HTTP layer's authenticator: the middleware picks the credential
// kind by the bearer token's prefix (or the session cookie) and records the method; this adapter
// only forwards to the service, which refuses every credential problem as unauthenticated.
#pragma once

#include <string_view>

#include "domain/auth/service.h"
#include "domain/device/session_issuer.h"
#include "http/middleware/auth.h"

namespace vorlo::app {

class ServiceAuthenticator final : public http::middleware::Authenticator {
 public:
  // `accounts` must outlive the adapter.
  explicit ServiceAuthenticator(auth::Service& accounts) : accounts_(accounts) {}

  auth::Principal AuthenticateAPIKey(const Context& ctx, std::string_view token) override {
    return accounts_.AuthenticateAPIKey(ctx, token);
  }
  auth::Principal AuthenticateDevice(const Context& ctx, std::string_view token) override {
    return accounts_.AuthenticateDevice(ctx, token);
  }
  auth::Principal AuthenticateSession(const Context& ctx, std::string_view token) override {
    return accounts_.AuthenticateSession(ctx, token);
  }

 private:
  auth::Service& accounts_;
};

// The account service as the pairing service's source of device sessions.
class AccountDeviceSessions final : public device::DeviceSessionIssuer {
 public:
  explicit AccountDeviceSessions(auth::Service& accounts) : accounts_(accounts) {}
  device::DeviceSession CreateDeviceSessionTx(const Context& ctx, store::Runner& tx,
                                              std::string_view user_id,
                                              std::string_view device_id, Time now) override {
    return accounts_.CreateDeviceSessionTx(ctx, tx, user_id, device_id, now);
  }

 private:
  auth::Service& accounts_;
};

}  // namespace vorlo::app
