// The account mails and the interface through which the account service queues them; the mail
// service implements it. Both operations take the caller's query runner, so that a mail is
// queued only when the caller's transaction commits.
#pragma once

#include <string>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"

namespace vorlo::auth {

struct PasswordResetMail {
  std::string user_id;
  std::string email;
  std::string name;
  std::string locale;
  std::string token;  // the reset token in clear; it leaves only inside the mail's link
  Time expires_at{};
};

struct InvitationMail {
  std::string user_id;
  std::string email;
  std::string name;
  std::string locale;
  std::string token;
  std::string marina_id;
  std::string marina_name;
  std::string inviter_name;
  Time expires_at{};
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  virtual void EnqueueInvitation(const Context& ctx, store::Runner& runner,
                                 const InvitationMail& mail) = 0;
  virtual void EnqueuePasswordReset(const Context& ctx, store::Runner& runner,
                                    const PasswordResetMail& mail) = 0;
};

}  // namespace vorlo::auth
