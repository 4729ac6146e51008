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
void Service::SetFiscal(std::shared_ptr<FiscalRecorder> fiscal) { fiscal_ = std::move(fiscal); }
void Service::SetProviderRefunder(std::shared_ptr<ProviderRefunder> refunder) {
  refunder_ = std::move(refunder);
}

std::string UserOf(const audit::Actor& a) { return a.type == "user" ? a.id : std::string(); }

std::string ActorString(const audit::Actor& a) {
  if (a.type.empty() && a.id.empty()) return "system";
  if (a.type.empty() || a.type == "system") return a.id.empty() ? "system" : a.id;
  if (a.id.empty()) return a.type;
  return a.type + ":" + a.id;
}

std::string LedgerNumber(std::string_view prefix, int year, int64_t counter) {
  return fmt::format("{}{:04d}-{:06d}", prefix, year, counter);
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

calendar::Date Service::TodayTx(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope) const {
  std::shared_ptr<const calendar::Location> zone;
  try {
    zone = calendar::LoadLocation(store::MarinaTimezone(ctx, r, scope));
  } catch (const Error&) {
    zone = nullptr;  // UTC
  }
  return calendar::In(Now(), zone.get());
}

void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_id, std::string data) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = action;
  e.entity_type = "payment";
  e.entity_id = entity_id;
  e.diff = std::move(data);
  d_.audit->Write(ctx, r, e);
}

Detail Service::DetailOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const auth::Principal* p, std::string_view payment_id) const {
  Detail d;
  d.payment = store::GetPayment(ctx, r, scope, payment_id);
  d.vat_split = DecodeSplit(d.payment.vat_split.bytes());
  d.matches = store::MatchesOfPayments(ctx, r, scope, {d.payment.id});
  std::vector<std::string> ids;
  for (const store::PaymentMatch& m : d.matches) ids.push_back(m.charge_id);
  d.charge_numbers = store::LedgerChargeNumbers(ctx, r, scope, ids);
  d.refunds = store::RefundsOfPayments(ctx, r, scope, {d.payment.id});
  if (!d.payment.customer_id.empty() &&
      auth::Can(p, scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead)) {
    auto found = store::CustomersByIDs(ctx, r, scope, {d.payment.customer_id});
    if (!found.empty()) d.customer_name = customer::DisplayName(found.front());
  }
  return d;
}

Detail Service::Get(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                    std::string_view payment_id) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kPaymentsCollect);
  return DetailOf(ctx, *d_.db, scope, &p, payment_id);
}

}  // namespace vorlo::payment
