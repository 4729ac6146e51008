// Contract addenda: numbered changes to a running contract from a given day (a service added or
// removed, parking, another billed customer, a new total, another vessel), with their price
// effect fixed when the draft is created and carried into the contract when it becomes active.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/date.h"
#include "domain/contract/inputs.h"
#include "store/addenda.h"

namespace vorlo::signature {
class Subject;
}

namespace vorlo::contract {

class Service;

// The kind's data, stored as the addendum's JSON payload.
struct AddendumPayload {
  std::string item_id;                     // service_add, parking
  int64_t qty_milli = 0;                   // service_add
  std::string line_id;                     // service_remove
  std::string land_resource_id;            // parking
  std::string customer_id;                 // billing_customer
  std::optional<int64_t> new_total_cents;  // price_change
  std::string reason;                      // price_change
  std::string vessel_id;                   // vessel_change
  int64_t old_remaining_cents = 0;         // set by the service
  int64_t new_remaining_cents = 0;         // set by the service
  std::string fit_override;                // the cleaned reason of a fit override
};

struct AddendumInput {
  std::string kind;
  calendar::Date effective_on;
  AddendumPayload payload;
  std::optional<FitOverrideInput> fit_override;
};

struct Addendum {
  store::ContractAddendum row;
  AddendumPayload payload;
  int64_t replanned = 0;      // instalments replanned by the activation that answers it
  bool price_effect = false;  // every kind but "billing_customer"
};

// The payload as stored, keys in a fixed order.
std::string EncodeAddendumPayload(const AddendumPayload& p);
// The view of a stored addendum; a payload that does not decode is left as far as it decoded.
Addendum DecodeAddendum(const store::ContractAddendum& row);

// The subject the signature service calls back when an addendum's request ends; `svc` must
// outlive it.
std::shared_ptr<signature::Subject> NewAddendumSubject(const Service* svc);

}  // namespace vorlo::contract
