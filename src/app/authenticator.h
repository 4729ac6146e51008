// The account service as the HTTP layer's authenticator: the middleware picks the credential
// kind by the bearer token's prefix (or the session cookie) and records the method; this adapter
// forwards to the service, which refuses every credential problem as unauthenticated, and
// session cookies, when given the database and the clock, through the principals it keeps.
#pragma once

#include <memory>
#include <string_view>

#include "domain/auth/kept_sessions.h"
#include "domain/auth/service.h"
#include "domain/device/session_issuer.h"
#include "domain/team/team.h"
#include "http/middleware/auth.h"

namespace vorlo::app {

class ServiceAuthenticator final : public http::middleware::Authenticator {
 public:
  // `accounts` must outlive the adapter. Every request reads its session in full.
  explicit ServiceAuthenticator(auth::Service& accounts) : accounts_(accounts) {}
  // Keeps the principals of session cookies between requests (auth::KeptSessions); `db` and
  // `clock` are the service's own and must outlive the adapter.
  ServiceAuthenticator(auth::Service& accounts, store::DB& db, const clock::Clock& clock)
      : accounts_(accounts), sessions_(std::make_unique<auth::KeptSessions>(accounts, db, clock)) {}

  auth::Principal AuthenticateAPIKey(const Context& ctx, std::string_view token) override {
    return accounts_.AuthenticateAPIKey(ctx, token);
  }
  auth::Principal AuthenticateDevice(const Context& ctx, std::string_view token) override {
    return accounts_.AuthenticateDevice(ctx, token);
  }
  auth::Principal AuthenticateSession(const Context& ctx, std::string_view token) override {
    if (sessions_) return sessions_->AuthenticateSession(ctx, token);
    return accounts_.AuthenticateSession(ctx, token);
  }

 private:
  auth::Service& accounts_;
  std::unique_ptr<auth::KeptSessions> sessions_;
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

// The account service as the team service's issuer of invitations and password resets.
class TeamAccounts final : public team::AccountTokens {
 public:
  explicit TeamAccounts(auth::Service& accounts) : accounts_(accounts) {}
  void IssueInvitation(const Context& ctx, store::Runner& tx, const store::User& user,
                       std::string_view marina_id, std::string_view marina_name,
                       std::string_view inviter_name) override {
    accounts_.IssueInvitation(ctx, tx,
                              auth::InvitationInput{user, std::string(marina_id),
                                                    std::string(marina_name),
                                                    std::string(inviter_name)});
  }
  void IssuePasswordReset(const Context& ctx, store::Runner& tx, const store::User& user) override {
    accounts_.IssuePasswordReset(ctx, tx, user);
  }

 private:
  auth::Service& accounts_;
};

}  // namespace vorlo::app
