// What one unit of a catalogue item costs on a day according to the price lists in force,
// without a stay, vessel or berth: for yard quotes and rental extras.
#pragma once

#include <string>
#include <vector>

#include "pricing/model.h"

namespace vorlo::pricing {

struct UnitPriceResult {
  Cents unit_cents;
  std::string price_list_id;
  std::string rule_id;
  bool price_includes_vat = false;  // the item's flag in the winning list
};

// The winning base rule for `item_id` on `day` across the catalogues valid on that day, scoped
// only by customer category and rate period. Throws a NoPriceError with reason "no_rule" when
// none prices. Pure and thread-safe.
UnitPriceResult UnitPrice(const std::vector<Catalog>& cats, const std::string& item_id, Date day,
                          const std::string& customer_category);

}  // namespace vorlo::pricing
