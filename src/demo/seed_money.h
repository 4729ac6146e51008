// The money side of the demo: the contract settings with the season's instalments, the renewal
// campaign, the addenda and the waiting list; the berth rights with their fees and common
// charges; billing, payments, the cash desk and collection. The pure rules are here so that
// they can be tested on their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "demo/rand.h"
#include "demo/seed.h"
#include "domain/contract/policy.h"
#include "domain/contract/records.h"
#include "store/charges.h"
#include "store/db/db.h"
#include "store/db/types.h"
#include "store/maps.h"

namespace vorlo::demo {

// The marina's time zone; throws when it cannot be read or does not load.
std::shared_ptr<const calendar::Location> seedMarinaZone(const Context& ctx, app::App& a,
                                                         const store::MarinaScope& scope);

// The demo marina's "today": the day of the application clock's instant in the marina's zone,
// UTC when the zone cannot be read or loaded.
calendar::Date calendarToday(app::App& a, const store::MarinaScope& scope);

// The days on which the marina's scheduled and issued instalments were issued or fell due, up
// to `today`, with `today` itself; ascending, each once.
std::vector<calendar::Date> seedInstallmentDays(const Context& ctx, app::App& a,
                                                const store::MarinaScope& scope,
                                                calendar::Date today);

// The marina's default payment policy of the demo: 30 % deposit due in 7 days, three quarterly
// parts issued 15 days ahead, 3 % off for early payment.
contract::PaymentPolicy seedDemoPaymentPolicy();

// Issues and settles the marina's instalments on the days they fell due, through a clock
// application; at most six recent ones (due within 60 days) stay unpaid.
void seedSettleInstallments(const Context& ctx, app::App& a, const auth::Principal& p,
                            const store::MarinaScope& scope, Rand& rnd);
// Next year's list activated and a renewal campaign for it launched and partly answered.
void seedRenewalCampaign(const Context& ctx, app::App& a, const auth::Principal& p,
                         const store::MarinaScope& scope, SeedResult& r);
// Price-change addenda on the first three running contracts that end more than 30 days ahead.
void seedAddenda(const Context& ctx, app::App& a, const auth::Principal& p,
                 const store::MarinaScope& scope, SeedResult& r,
                 const std::vector<contract::Summary>& contracts);

// Whether berth code `x` comes before `y` in the rights' order: prefixes (up to the first "-")
// descending, then shorter suffixes first, equal lengths ascending.
bool seedBerthCodeBefore(std::string_view x, std::string_view y);
// The marina's active berths with a "-" in their code that no active berth allocation uses on
// any night from `from` to `to`, in the rights' berth-code order, at most `n`.
std::vector<store::Berth> seedFreeBerths(const Context& ctx, store::DB& db,
                                         const store::MarinaScope& scope, size_t n,
                                         calendar::Date from, calendar::Date to);
// A thousandths table made, filled over `ids` by berth area (length × width / 100, at least 1;
// 1000 split by largest remainders) and activated; its identifier.
std::string seedMillesimal(const Context& ctx, app::App& a, const auth::Principal& p,
                           std::string_view m, std::string_view name, std::string_view code,
                           const std::vector<store::Berth>& berths,
                           const std::vector<std::string>& ids);

// The seven billing items by code: found by code, or made when the look-up finds none.
std::map<std::string, std::string> seedBillingItems(const Context& ctx, app::App& a,
                                                    const auth::Principal& p,
                                                    std::string_view m);
// The termination charge of the marina's first terminated contract with an amount, once.
void seedTerminationCharge(const Context& ctx, app::App& a, const auth::Principal& p,
                           const store::MarinaScope& scope);
// Opening balances of up to twelve customers (the last one a credit), due `base` + 15 days,
// imported through `a`; the number of charges made.
int64_t seedOpeningBalances(const Context& ctx, app::App& a, const auth::Principal& p,
                            const store::MarinaScope& scope, calendar::Date base);

// The method of a paid charge by the draw `d` below 100: transfer, card at the counter, cheque.
std::string_view seedPaymentMethod(uint64_t d);
// What the payments step pays of `c` after the draw `h` (below 75): the rest, halved (half to
// even) for 60 to 74; 0 for a cancelled charge or a total below 1 cent.
int64_t seedPaidAmount(const store::Charge& c, uint64_t h);

// An item the cash desk sells and its unit price in cents.
struct saleItem {
  std::string id;
  int64_t unit = 0;
};
// The marina's first five active items of type product, service or utility by code, priced
// 18.50, 3.00, 5.00, 45.00 and 7.50 by position.
std::vector<saleItem> demoSaleItems(const Context& ctx, app::App& a,
                                    const store::MarinaScope& scope);
// Dunning exclusions, payment requests and the reminder run over the overdue charges.
void seedCollect(const Context& ctx, app::App& a, const auth::Principal& p,
                 const store::MarinaScope& scope, SeedResult& r);

}  // namespace vorlo::demo
