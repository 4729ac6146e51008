// What the desk's transit operations share with online stays: the online booking service's
// hooks, the release and reclaim of online quota and the outcome of the booking's inquiry.
#include "domain/contract/service.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"
#include "store/online_bookings.h"

namespace vorlo::contract {

namespace {

// Gives online quota back, claims it again and tells a booking's inquiry how it ended. The release
// and the inquiry step do nothing unless the contract is a transit of channel online or external,
// so callers need not test that first. The hooks pointer is shared state, written and read under
// one mutex.
bool SoldOnline(const store::Contract& c) {
  return c.kind == "transit" && (c.channel == "online" || c.channel == "external");
}

}  // namespace

void Service::SetOnlineHooks(OnlineHooks* hooks) {
  std::lock_guard<std::mutex> lock(hooks_mu_);
  online_hooks_ = hooks;
}

// Copies the pointer out under the lock, so a hook runs with the mutex free. Null means no hooks
// are set; callers test for it.
OnlineHooks* Service::Hooks() const {
  std::lock_guard<std::mutex> lock(hooks_mu_);
  return online_hooks_;
}

void Service::ReleaseQuotaTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const store::Contract& c) const {
  if (!SoldOnline(c) || d_.occupancy == nullptr) return;
  d_.occupancy->ReleaseQuotaTx(ctx, tx, scope, c.id);
}

void Service::OnlineInquiryTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const store::Contract& c,
                              std::string_view outcome) const {
  if (!SoldOnline(c)) return;
  store::OnlineBooking booking;
  try {
    booking = store::OnlineBookingByContract(ctx, tx, scope, c.id);
  } catch (const Error& err) {
    // A contract without a booking row has no inquiry to settle; other errors go on to the caller.
    if (errors::Is(err, store::kErrNotFound)) return;
    throw;
  }
  if (booking.inquiry_id.empty()) return;
  LinkInquiryTx(ctx, tx, scope, Who{}, booking.inquiry_id, outcome, "", c.id);
}

void Service::ReclaimQuotaTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const store::Contract& c) const {
  if (d_.occupancy == nullptr) return;
  // One claim per lapsed end, under the contract's own channel.
  for (const store::Allocation& a : LapsedChainEnds(ContractAllocs(ctx, tx, scope, c.id))) {
    d_.occupancy->ClaimQuotaTx(ctx, tx, scope, c.id, a.resource_type, a.resource_id,
                               a.first_night, a.last_night, c.channel);
  }
}

}  // namespace vorlo::contract
