// One issued berth charge with its single line at 22 % VAT, written straight to the store: the
// material of the dunning and collection tests, walks and benches.
#pragma once

#include <functional>
#include <string>

#include "calendar/date.h"
#include "store/charges.h"

namespace vorlo::collect::testing {

// The charge's net is what remains after VAT, so net and VAT add up to total even where the
// integer division drops a fraction: 12200 gives 2200 VAT and 10000 net. The charge is returned as
// it was handed to the insert.
inline store::Charge SeedCharge(const Context& ctx, store::Runner& runner,
                                std::string_view marina_id, std::string_view customer_id,
                                std::string number, calendar::Date due, Time now,
                                int64_t total = 12200, std::string origin_type = "manual",
                                const std::function<void(store::Charge&)>& adjust = {}) {
  store::Charge c;
  c.id = store::NewID();
  c.marina_id = std::string(marina_id);
  c.number = std::move(number);
  c.customer_id = std::string(customer_id);
  c.origin_type = std::move(origin_type);
  c.origin_id = c.id;
  c.issued_on = due.AddDays(-60);
  c.due_on = due;
  c.total_cents = total;
  c.vat_cents = total * 22 / 122;
  c.net_cents = total - c.vat_cents;
  c.created_at = c.updated_at = now;
  // Runs before the line is built, so a changed id, net or VAT carries over to the line. Unit and
  // gross come from the total argument instead, so a different amount belongs there.
  if (adjust) adjust(c);
  store::ChargeLine l;
  l.id = store::NewID();
  l.marina_id = c.marina_id;
  l.charge_id = c.id;
  l.seq = 1;
  l.description = "Ormeggio";
  l.unit_cents = l.gross_cents = total;
  l.net_cents = c.net_cents;
  l.vat_cents = c.vat_cents;
  l.vat_rate_bp = 2200;
  l.revenue_class_code = "BERTH";
  l.created_at = l.updated_at = now;
  store::InsertCharge(ctx, runner, c, {l});
  return c;
}

}  // namespace vorlo::collect::testing
