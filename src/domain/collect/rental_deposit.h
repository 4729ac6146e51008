// What the collection service offers the rental handover: a card pre-authorisation of the
// security deposit, and pay links over open rental charges. The handover hears back through
// the hooks it installs on the service.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/time.h"
#include "domain/audit/actor.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/payment_intents.h"

namespace vorlo::collect {

// Implemented by the rental handover. Each call runs inside the caller's transaction and its
// error rolls that transaction back (a provider event is then applied again later). The actor
// is the one the change is audited under.
class RentalDepositHooks {
 public:
  virtual ~RentalDepositHooks() = default;
  virtual void OnRentalDepositAuthorizedTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const audit::Actor& actor,
                                           const store::PaymentIntent& intent) const = 0;
  virtual void OnRentalDepositCapturedTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         const audit::Actor& actor,
                                         const store::PaymentIntent& intent, int64_t amount_cents,
                                         std::string_view payment_ref) const = 0;
  virtual void OnRentalDepositVoidedTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope, const audit::Actor& actor,
                                       const store::PaymentIntent& intent) const = 0;
};

// The provider's page where the renter authorises the deposit.
struct RentalDepositAuthorization {
  std::string intent_id;
  std::string checkout_url;
  Time expires_at{};
};

// A pay link over rental charges. `request_id` names the payment request behind the link;
// `reused` is true when an open request over exactly these charges was taken again.
struct ChargeLink {
  std::string request_id;
  std::string url;
  Time expires_at{};
  bool reused = false;
  int64_t amount_cents = 0;
};

}  // namespace vorlo::collect
