// The inputs of transits at the desk: creation (desk and walk-in), the manual confirmation and
// the checks of a creation request. The operations themselves are methods of Service.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/inputs.h"
#include "domain/contract/policy.h"
#include "domain/contract/snapshot.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/db/db.h"

namespace vorlo::contract {

// A vessel declared at the desk and created with the transit.
struct NewVesselInput {
  std::string name;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  std::string hull_type;  // empty: "other"
  std::optional<int64_t> draft_cm;
};

// Confirmation given by the desk: a free reference (stored, never logged) and whether the
// customer pays at departure.
struct ManualConfirmation {
  std::string reference;
  bool pay_at_departure = false;
};

struct TransitInput {
  std::string vessel_id;
  std::optional<NewVesselInput> new_vessel;
  std::string customer_id;
  calendar::Date arrival;
  calendar::Date departure;  // exclusive
  std::vector<Segment> placements;
  std::string channel;  // empty: "desk"
  std::string expected_arrival_time;
  std::string notes;
  std::vector<ServiceRequest> services;
  std::optional<FitOverrideInput> fit_override;
  std::optional<ManualConfirmation> confirm;
  std::string inquiry_id;
};

// The desk's edit of a transit; an absent value leaves its field alone, an empty one clears it.
struct TransitPatch {
  std::optional<std::string> customer_id;
  std::optional<std::string> notes;
  std::optional<std::string> expected_arrival_time;
  std::optional<std::string> expected_departure_time;
};

// The desk's change of a transit's stay; absent dates keep the stored ones. The extension
// target's nights are set by the operation.
struct StayChange {
  std::optional<calendar::Date> arrival;
  std::optional<calendar::Date> departure;
  std::optional<Segment> extension_target;
  std::optional<FitOverrideInput> fit_override;
};

// What the acceptance of a transit quote brings to the creation step.
struct QuoteSource {
  std::string quote_id;
  Policy policy;
  std::optional<occupancy::FitOverride> fit_override;
};

// A payment taken at the desk together with a transit's confirmation.
struct TransitPayment {
  std::string method;
  int64_t amount_cents = 0;  // 0: whatever is still open on the transit's charges
  std::string register_id;
  std::string reference;
  std::string idempotency_key;
};

// Confirms a transit together with a desk payment, in one transaction of the payments ledger.
class TransitPaymentConfirmer {
 public:
  virtual ~TransitPaymentConfirmer() = default;
  virtual void ConfirmTransitWithPayment(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id,
                                         std::string_view contract_id, int64_t expected,
                                         const TransitPayment& payment) const = 0;
};

// Called inside a walk-in's creation transaction with the new transit and its allocations; an
// exception undoes the transit.
using WalkInCallback = std::function<void(const Context&, store::Tx&, const store::Contract&,
                                          const std::vector<store::Allocation>&)>;

inline constexpr std::string_view kTransitQrPrefix = "VT1:";
inline constexpr int64_t kMaxTransitNights = 366;
inline constexpr size_t kMaxTransitNotes = 2000;
inline constexpr size_t kMaxTransitServices = 50;
inline constexpr size_t kMaxConfirmationRef = 200;
inline constexpr size_t kMaxEndReason = 500;

// Checks the input with at most `max_placements` placements, trimming notes and the fit
// override's reason and defaulting the channel and hull type in place. Field errors are thrown
// together as one ValidationError; a confirmation without customer throws
// kErrCustomerRequired at once.
void CheckTransitInput(TransitInput& in, size_t max_placements);

// The declared vessel's fields under `prefix` ("<prefix>.name", ...): the name trimmed in place,
// an empty hull type set to "other".
void CheckNewVessel(auth::ValidationError& v, std::string_view prefix, NewVesselInput& nv);

// Whether the hull type is one a transit's vessel may declare.
bool TransitHullType(std::string_view h);

// Whether a non-empty local time of day is "HH:MM" from 00:00 to 23:59.
bool ValidClockTime(std::string_view t);

// The transit id of a scanned code: "VT1:" and a UUID in either case, surrounding blanks
// ignored; nullopt for anything else.
std::optional<std::string> ParseTransitQr(std::string_view scanned);

}  // namespace vorlo::contract
