/*
 * Creates a payment request for one reminder mail and later records that mail on it, both inside
 * the caller's transaction, with the id from the creation as the key for the recording.
 */
#include "domain/collect/reminder_requests.h"

#include "store/payment_requests.h"

namespace vorlo::collect {

ReminderRequest PayLinkReminderRequests::CreateReminderRequestTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    const audit::Actor& actor, std::string_view customer_id,
    const std::vector<store::Charge>& charges, Time expires_at) const {
  auto [request, token] =
      svc_.CreateRequestTx(ctx, tx, scope, actor, customer_id, "reminder", charges, 0, expires_at);
  auto [slug, marina_name] = svc_.MarinaSlug(ctx, tx, scope);
  const CustomerContact contact = svc_.ContactOf(ctx, tx, scope, customer_id);
  ReminderRequest out;
  out.request_id = request.id;
  out.link = svc_.PayURL(slug, token);
  // The amount printed in the mail is the request's own, not a second sum over the charges.
  out.values = svc_.MailValues(ctx, tx, scope, marina_name, contact.name, charges,
                               request.amount_cents);
  return out;
}

void PayLinkReminderRequests::RequestSentTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope,
                                            std::string_view request_id,
                                            std::string_view message_id) const {
  // The row is read again in this transaction, so the update starts from its current state.
  store::PaymentRequest r = store::GetPaymentRequest(ctx, tx, scope, request_id);
  r.last_message_id = std::string(message_id);
  store::UpdateRequestSent(ctx, tx, scope, r, 0, svc_.Now());
}

}  // namespace vorlo::collect
