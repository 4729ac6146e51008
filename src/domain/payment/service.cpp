/*
 * Holds the plumbing the payment operations share: the late-set hooks, the clock, the marina's
 * calendar day, actor names, ledger numbers and audit entries. The setters must run before the
 * service is used by several threads, as they take no lock. Business dates flow from Now through
 * LocationTx to TodayTx.
 */
#include "domain/payment/service.h"

#include <fmt/format.h>

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/customer/codes.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::payment {

Service::Service(Deps deps) : d_(std::move(deps)) {}

void Service::SetCash(std::shared_ptr<CashSessions> cash) { cash_ = std::move(cash); }
void Service::SetRequestCloser(std::shared_ptr<RequestCloser> closer) {
  requests_ = std::move(closer);
}
void Service::SetFiscal(std::shared_ptr<FiscalRecorder> fiscal) { fiscal_ = std::move(fiscal); }
void Service::SetProviderRefunder(std::shared_ptr<ProviderRefunder> refunder) {
  refunder_ = std::move(refunder);
}

std::string UserOf(const audit::Actor& a) { return a.type == "user" ? a.id : std::string(); }

std::string ActorString(const audit::Actor& a) {
  if (a.type.empty() && a.id.empty()) return "system";
  // A system actor with an id gives the id alone, whereas type "user" with id "u1" gives
  // "user:u1".
  if (a.type.empty() || a.type == "system") return a.id.empty() ? "system" : a.id;
  if (a.id.empty()) return a.type;
  return a.type + ":" + a.id;
}

// Zero padding keeps numbers of one prefix sorting as text: "R", 2025 and 42 give "R2025-000042".
// A counter above 999999 simply grows wider.
std::string LedgerNumber(std::string_view prefix, int year, int64_t counter) {
  return fmt::format("{}{:04d}-{:06d}", prefix, year, counter);
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

std::shared_ptr<const calendar::Location> Service::LocationTx(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const {
  try {
    return calendar::LoadLocation(store::MarinaTimezone(ctx, r, scope));
  } catch (const Error&) {
    return nullptr;  // UTC
  }
}

calendar::Date Service::TodayTx(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope) const {
  // The day is the marina's, not UTC's: at 23:30 UTC a marina two hours ahead is already on the
  // next date.
  return calendar::In(Now(), LocationTx(ctx, r, scope).get());
}

void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_id, std::string data) const {
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, actor, action, "payment", entity_id, std::move(data)));
}

}  // namespace vorlo::payment
