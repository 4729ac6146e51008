// The inputs and results of online stays: transits booked on the public booking pages or the
// embedded widget ("online") or received from a booking channel ("external"). The operations
// are methods of Service and run inside the caller's transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "domain/contract/inputs.h"
#include "domain/contract/records.h"
#include "domain/contract/snapshot.h"
#include "domain/contract/transit.h"
#include "domain/contract/who.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/online_bookings.h"

namespace vorlo::contract {

// One priced online stay: the snapshot and its stored text, computed once and shared by copies.
class OnlinePrice {
 public:
  OnlinePrice() = default;
  explicit OnlinePrice(Priced priced);

  // Copies of the snapshot's parts; empty values for a price that holds no snapshot.
  pricing::Breakdown Breakdown() const;
  pricelist::Resolved Resolved() const;
  // 0 for a price that holds no snapshot.
  int64_t Total() const;
  int64_t Deposit() const;
  // The snapshot, or nullptr.
  const Priced* priced() const { return p_.get(); }

 private:
  std::shared_ptr<const Priced> p_;
};

// What PriceOnline prices.
struct OnlinePriceInput {
  std::string channel;
  calendar::Date arrival;
  calendar::Date departure;  // the day after the last night
  Segment placement;         // its resource only
  std::string vessel_id;
  std::optional<NewVesselInput> vessel;  // wins over the vessel id
  std::string customer_id;
  std::vector<ServiceRequest> services;
  std::string promo_code;
};

// The online side of a new online transit; id, reference and token nonce are required.
struct OnlineBookingRow {
  std::string id;
  std::string reference;
  std::string token_nonce;  // the token is derived from it and never stored
  std::string idempotency_hash;
  std::string body_sha256;
  std::string locale;  // empty: "it"
  std::string embed_parent_origin;
  std::string inquiry_id;
};

struct OnlineTransitInput {
  std::string channel;  // "online" or "external"
  NewVesselInput vessel;  // always created anew
  calendar::Date arrival;
  calendar::Date departure;
  Segment placement;  // its nights are set from the dates
  std::vector<ServiceRequest> services;
  std::string promo_code;
  Time hold_until{};
  std::string policy;  // JSON of the online policy; may be empty
  OnlineBookingRow booking;
  std::optional<OnlinePrice> price;  // none: priced here
  std::string customer_id;
};

struct OnlineTransit {
  store::Contract contract;
  store::OnlineBooking booking;
  std::vector<store::Allocation> allocations;  // in line order
};

// The customer and vessel details attached to a held online transit.
struct OnlineCustomer {
  std::string customer_id;
  std::string vessel_name;
  std::string registration;
  std::string flag;
  std::string hull_type;  // empty: unchanged
  int64_t draft_cm = 0;   // 0: unchanged
  std::string expected_arrival_time;  // "HH:MM" or empty
  std::string notes;
};

// An approval request; the action is set by the entry point.
struct ApprovalRequest {
  Who who;
  std::string contract_id;
  std::string reason;  // "loa", "group", "always" or "no_provider"
  Time deadline{};
  std::string action;
};

// The office's rejection of a transit waiting for approval, or the lapse of its deadline.
struct Rejection {
  Who who;
  std::string contract_id;
  int64_t expected = 0;  // 0: any version
  std::string action;    // "reject" or "expire"
  std::string reason;
};

// The new stay of a confirmed online transit at the price the customer agreed to.
struct OnlineStayChange {
  calendar::Date arrival;
  calendar::Date departure;
  Segment placement;  // its nights are set from the dates
  int64_t expected_total_cents = 0;
  std::optional<OnlinePrice> price;
};

struct OnlineStayRequest {
  Who who;
  std::string contract_id;
  int64_t expected = 0;  // 0: any version
  OnlineStayChange change;
};

struct OnlineStayResult {
  store::Contract contract;
  PriceEffect effect;
};

inline constexpr size_t kMaxOnlineVesselName = 120;
inline constexpr size_t kMaxRejectReason = 500;
// How long past the approval deadline the holds of a transit waiting for approval last.
inline constexpr std::chrono::minutes kApprovalHoldGrace{15};

// Checks the input, collecting every field error into one ValidationError; trims the vessel
// name, defaults its hull type and sets the placement's nights from the dates in place.
void CheckOnlineTransit(OnlineTransitInput& in);

// The text without surrounding white space, cut to its first n code points.
std::string LimitText(std::string_view text, size_t n);

// Whether the reason is one of the four reasons for an approval.
bool ValidApprovalReason(std::string_view reason);

}  // namespace vorlo::contract
