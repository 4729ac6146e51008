// Boat rental pricing: the boat, an optional skipper and the extras of one rental request,
// priced from the same price lists as moorings with rules in "hour", "half_day", "day" and
// "week". The rental breakdown is stored in a reservation's price snapshot.
#pragma once

#include <string>
#include <vector>

#include "pricing/model.h"

namespace vorlo::json {
class Writer;
}

namespace vorlo::pricing {

struct RentalExtra {
  std::string item_id;
  Milli qty;  // 0 means one unit
  bool per_day = false;
};

struct RentalInput {
  std::string item_id;
  std::string kind;  // "hourly", "half_day", "day", "multi_day", "week"
  Date start;
  int64_t days = 0;   // "multi_day" and "week": 1 to 3660
  int64_t slots = 0;  // "hourly": 30-minute slots, 1 to 48
  std::string band;   // "half_day": the half-day band
  std::string skipper_item_id;
  std::vector<RentalExtra> extras;
  std::string channel;  // empty means "desk"
  std::string customer_category;
  Date quoted_on;
};

struct RentalLine {
  int seq = 0;
  std::string kind;  // "unit", "skipper" or "extra"
  std::string item_id;
  std::string item_code;
  Milli qty;
  Cents unit_cents;
  Cents amount;
  std::vector<std::string> rule_ids;
  bool price_includes_vat = false;
  std::string revenue_class;
};

struct RentalBreakdown {
  std::vector<RentalLine> lines;
  Cents total;
  int engine_version = 0;
  std::vector<std::string> trace;
};

// Prices the request against the catalogues, in the caller's order. Throws an InputError for
// an invalid request, a NoPriceError ("no_rule") for a missing price and kErrAmountOverflow
// past 64 bits or a total above 10,000,000,000 cents. Pure and thread-safe.
RentalBreakdown RentalQuote(const std::vector<Catalog>& cats, RentalInput in);

void WriteJSON(json::Writer& w, const RentalBreakdown& b);

}  // namespace vorlo::pricing
