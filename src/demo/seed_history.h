// The demo marina's past: the previous year's price list, contracts, transits, instalments
// and payments, and the chain of seasonal contracts renewed and expired across the years.
// Everything dated in the past is made through a clock application set to the instant an
// office would have done the work.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/context.h"
#include "calendar/date.h"
#include "demo/rand.h"
#include "demo/seed.h"
#include "domain/auth/principal.h"
#include "domain/contract/policy.h"
#include "domain/contract/records.h"
#include "store/db/types.h"

namespace vorlo::app {
class App;
}  // namespace vorlo::app

namespace vorlo::demo {

// An activated mooring contract of `term` from `starts_on` to `ends_on` on one berth, every
// night from the start to the night before the end; no policy of its own.
contract::MooringInput seedMooringInput(std::string_view term, std::string_view customer_id,
                                        std::string_view vessel_id, std::string_view berth_id,
                                        calendar::Date starts_on, calendar::Date ends_on);

// The previous year: skipped once any contract starts before 1 January of this year, and on a
// marina without contracts.
void seedHistory(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);

// The price list "LST-<year>" built from the marina's items, saved and activated from its
// first day, through `a` (the clock application).
void seedPreviousPriceList(const Context& ctx, app::App& a, const auth::Principal& p,
                           std::string_view marina_id, int year);

// One weekly payment run of the history on day `day`, through `a`: each open charge issued
// before `year_start` and due by `day` is looked at once per run (`paid`); most are paid in
// full on their due day by a method drawn from `rnd`.
void seedHistoryPayments(const Context& ctx, app::App& a, const auth::Principal& p,
                         const store::MarinaScope& scope, std::set<std::string>& paid,
                         calendar::Date day, calendar::Date year_start, Rand& rnd, SeedResult& r);

// The payment and renewal clauses of a stored policy, for a contract of the year before; none
// when the document does not decode or names no payment policy.
std::optional<contract::PolicyInput> seedPolicyOf(std::string_view stored_policy);

// The seasonal chain: season contracts of the year before on free summer berths, renewed into
// this season and expired, and renewed again for the next one once this year's 1 September
// has passed. Done once the season boat registered "GA07000" exists.
void seedSeasonalRenewals(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);

// Whether the berth has any occupied night from 1 May to 30 September of year − 1, year or
// year + 1.
bool seasonsBusy(const Context& ctx, app::App& a, const store::MarinaScope& scope,
                 std::string_view berth_id, int year);

}  // namespace vorlo::demo
