// The payment requests behind reminder mails, made by the collection service itself: each
// reminder mail carries the pay link of a request of source "reminder" over its charges, and
// its sending is recorded on that request.
#pragma once

#include <string_view>
#include <vector>

#include "domain/collect/service.h"

namespace vorlo::collect {

// Safe from any thread; borrows the service, which must outlive it.
class PayLinkReminderRequests final : public ReminderRequests {
 public:
  explicit PayLinkReminderRequests(const Service& svc) : svc_(svc) {}

  // An open request over the charges (amount: their residuals), with the pay link and the mail
  // values of a payment request (marina, customer, amount, due date, reference, charges and
  // the marina's bank details). kErrChargesNotOpen for a charge of another customer or with
  // nothing left to pay.
  ReminderRequest CreateReminderRequestTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          const audit::Actor& actor, std::string_view customer_id,
                                          const std::vector<store::Charge>& charges,
                                          Time expires_at) const override;
  // The request's last message becomes `message_id`, its sent count one more.
  void RequestSentTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     std::string_view request_id, std::string_view message_id) const override;

 private:
  const Service& svc_;
};

}  // namespace vorlo::collect
