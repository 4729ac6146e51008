// What a rental walk needs of the catalogue, made over the API of a running server: the items
// BOAT and SKIP by the hour and ICE by the piece in the revenue class "rental", and the list
// "NOL" for transits, active over the given days, pricing the boat at 40.00 an hour and 250.00 a
// day and the skipper at 15.00 an hour.
#pragma once

#include <string>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"

namespace vorlo::cmd::e2e {

struct RentalPrices {
  std::string boat, skip, ice;  // the items' ids
};

// Throws std::runtime_error naming the answer that was not the expected one.
RentalPrices SeedRentalPrices(Client& c, calendar::Date from, calendar::Date to);

}  // namespace vorlo::cmd::e2e
