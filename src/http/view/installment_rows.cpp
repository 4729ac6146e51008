/*
 * Builds the API record of an instalment calendar row and the page of such rows with its totals.
 */
#include "http/view/installment_rows.h"

#include "base/error.h"
#include "http/view/contracts_m4.h"
#include "http/view/view.h"

namespace vorlo::http::view {

api::Installment Installment(const contract::InstallmentRow& r) {
  // The two-argument overload fills the instalment itself; the lines below add only what the row
  // knows beyond it.
  api::Installment out = Installment(r.installment, r.contract_code);
  if (r.customer) {
    api::CustomerBrief c;
    c.id = r.customer->id;
    if (!r.customer->name.empty()) c.display_name = r.customer->name;
    out.customer = std::move(c);
  }
  out.overdue = r.overdue;
  if (!r.reference.empty()) out.settlement_reference = r.reference;
  return out;
}

api::InstallmentPage InstallmentPage(const std::vector<contract::InstallmentRow>& rows,
                                     const std::string& next_cursor) {
  api::InstallmentPage out;
  out.items.reserve(rows.size());
  int64_t sum = 0;
  for (const contract::InstallmentRow& r : rows) {
    out.items.push_back(Installment(r));
    // Signed overflow would be undefined in plain addition, so the builtin reports it and the
    // whole page fails rather than show a wrong total. Amounts of 5000 and 2500 give 7500.
    if (__builtin_add_overflow(sum, r.installment.amount_cents, &sum)) {
      throw Error("installments: page total overflows");
    }
  }
  out.next_cursor = NextCursor(next_cursor);
  out.totals.amount_cents = sum;
  out.totals.count = static_cast<int64_t>(rows.size());
  return out;
}

}  // namespace vorlo::http::view
