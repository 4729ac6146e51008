#include "http/view/rental_bookings.h"

namespace vorlo::http::view {

api::RentalBlock RentalBlock(const store::RentalBlock& b) {
  api::RentalBlock out;
  out.id = b.id;
  if (!b.unit_id.empty()) out.unit_id = b.unit_id;
  if (!b.skipper_id.empty()) out.skipper_id = b.skipper_id;
  out.from = {.date = b.from_on.String(), .slot = b.from_slot};
  out.to = {.date = b.to_on.String(), .slot = b.to_slot};
  out.reason = b.reason;
  out.note = b.note;
  out.version = b.version;
  out.created_at = store::UTC(b.created_at);
  out.updated_at = store::UTC(b.updated_at);
  return out;
}

}  // namespace vorlo::http::view
