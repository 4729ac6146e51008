// The price snapshot: a contract is priced once, when it is created, and keeps the priced
// request (pinned to its list, quoting day and vessel size), what the price-list service resolved,
// the engine's breakdown and later adjustments as one self-contained JSON document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "domain/contract/inputs.h"
#include "domain/pricelist/service.h"
#include "pricing/breakdown.h"

namespace vorlo::contract {

inline constexpr int64_t kSnapshotVersion = 1;

// A later change of the price: moves ("move", "move_undo"), the early-payment choice
// ("early_payment") and addenda ("addendum", "vessel_change"). The total moves by
// new_cents - old_cents; the breakdown is not rewritten.
struct PriceAdjustment {
  std::string kind;
  std::string allocation_id;
  calendar::Date from;
  calendar::Date to;
  std::string old_resource_id;
  std::string new_resource_id;
  int64_t old_cents = 0;
  int64_t new_cents = 0;
  std::string price_list_id;
  std::string addendum_id;  // omitted when empty
};

struct PriceSnapshot {
  int64_t version = kSnapshotVersion;
  int64_t engine_version = 0;
  pricelist::QuoteRequest request;
  pricelist::Resolved resolved;
  pricing::Breakdown breakdown;
  std::vector<PriceAdjustment> adjustments;  // omitted when empty
};

// A snapshot with the exact text it is stored as.
struct Priced {
  PriceSnapshot snapshot;
  std::string raw;
};

// Extra services of a contract: an item and a quantity in thousandths.
struct ServiceRequest {
  std::string item_id;
  int64_t qty_milli = 0;
};

// What a contract is priced on.
struct PriceRequest {
  std::string contract_type;  // "annual", "seasonal", "monthly", "transit", "storage", "charter"
  calendar::Date arrival;
  calendar::Date departure;  // the day after the last night
  Segment placement;         // only its resource type and id are used
  std::string vessel_id;
  std::optional<pricing::Vessel> vessel;  // wins over the vessel id
  std::string customer_id;
  std::string channel;
  std::vector<ServiceRequest> services;
  std::string promo_code;
};

// The stored form, keys in a fixed order.
std::string EncodeSnapshot(const PriceSnapshot& s);

// Lenient: unknown keys are ignored. Empty or malformed text, or a version of 0, gives none.
std::optional<PriceSnapshot> DecodeSnapshot(std::string_view raw);

// The price-list request pinned in a snapshot, built from the contract's price request before
// the list is chosen.
pricelist::QuoteRequest QuoteRequestOf(const PriceRequest& req);

}  // namespace vorlo::contract
