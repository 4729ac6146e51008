// The records that cross the boundary of the pricing engine: the quote input and the catalogue
// (one price list with its items and rules) that the price-list service loads. Money is in
// cents, percentages in basis points (1 % = 100), lengths in centimetres, quantities in
// thousandths and days are calendar dates. Codes (contract types, units, bases, kinds) are plain
// strings compared byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "money/cents.h"
#include "qty/milli.h"

namespace vorlo::pricing {

using calendar::Date;
using money::Cents;
using qty::Milli;

// The contract types a list can serve; "*" stands for every other one in the settings maps.
inline constexpr const char* kContractTypes[] = {"annual",  "seasonal", "monthly",
                                                 "transit", "storage",  "charter"};
inline constexpr const char* kChannels[] = {"desk", "online", "api", "external"};
inline constexpr const char* kItemTypes[] = {"berth_fee", "service", "utility", "product",
                                             "labour",    "material", "fee",    "deposit"};

struct Vessel {
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  std::string hull_type;
};

// The berth, area or land resource being priced.
struct Resource {
  std::string category;
  int64_t length_cm = 0;
  int64_t width_cm = 0;
  std::vector<std::string> group_ids;
};

struct ServiceRequest {
  std::string item_id;
  Milli qty;  // 0 or less means one unit
};

// At most one of the two is meant to be set; the percentage wins when both are.
struct DepositPolicy {
  std::optional<int64_t> percent_bp;
  std::optional<Cents> amount_cents;
};

struct Input {
  std::string contract_type;
  Date arrival;
  Date departure;  // exclusive: the nights run from the arrival to the day before
  std::string item_id;  // empty: the list's primary item for the contract type
  std::optional<Vessel> vessel;
  Resource resource;
  std::string channel;  // empty means "desk"
  std::string customer_category;
  std::string promo_code;
  Date quoted_on;  // for lead-time conditions; may be zero
  std::vector<ServiceRequest> services;
  std::optional<DepositPolicy> deposit;  // overrides the list's deposit policy
};

struct LengthRounding {
  int64_t step_cm = 0;
  std::string mode;  // "up" or "half_even"
};

struct Ratio {
  int64_t num = 0;
  int64_t den = 0;
};

// Both ends inclusive.
struct DateRange {
  Date from;
  Date to;
};

struct ListSettings {
  std::string dimension_source;  // "vessel" (or empty), "berth", "max"
  LengthRounding length_rounding;
  std::optional<Ratio> min_beam_ratio;
  std::map<std::string, std::string> split;     // contract type or "*" → split rule
  std::map<std::string, std::string> rounding;  // contract type or "*" → total rounding
  std::map<std::string, DepositPolicy> deposits;
  std::optional<DateRange> season_window;
  std::map<std::string, std::string> primary_items;  // contract type → item id
  bool publish_matrix = false;
};

struct RatePeriod {
  std::string code;
  std::string kind;  // "season" or "event"
  std::vector<DateRange> ranges;
};

// A length band; bands are tested in list order.
struct Band {
  std::string code;
  std::optional<int64_t> max_cm;  // inclusive; absent means open-ended
  std::string category;
};

struct Item {
  std::string id;
  std::string code;
  std::string item_type;
  std::string unit;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  bool price_includes_vat = false;
  std::string revenue_class;
  std::string external_code;
  bool active = false;
};

struct Inclusion {
  std::string item_id;
  Milli qty;  // 0 or less means one unit
};

// Every empty list means "any".
struct Scope {
  std::vector<std::string> contract_types;
  std::vector<std::string> categories;
  std::vector<std::string> group_ids;
  std::vector<std::string> channels;
  std::vector<std::string> customer_categories;
  std::vector<std::string> periods;
  std::vector<std::string> time_bands;  // honoured by the rental pricer only
};

struct Conditions {
  std::vector<std::string> hull_types;  // empty: no condition
  std::optional<int64_t> overhang_min_cm;
  std::optional<int64_t> min_nights;
  std::optional<int64_t> max_nights;
  std::optional<int64_t> lead_min_days;
  std::optional<int64_t> lead_max_days;
};

// Exactly one is meant to be set; the percentage wins when both are.
struct Effect {
  std::optional<int64_t> percent_bp;
  std::optional<Cents> amount_cents;
};

struct Rule {
  std::string id;
  int64_t seq = 0;
  std::string stage;  // "base", "modifier", "discount"
  std::string name;
  bool active = false;
  int64_t priority = 0;
  bool stackable = false;
  // Base rules.
  std::string item_id;
  std::string basis;
  std::string unit;
  std::optional<Cents> amount_cents;
  std::optional<Cents> unit_cents;
  std::map<std::string, Cents> amounts;  // band or berth category → cents
  std::vector<Inclusion> includes;
  // Modifiers and discounts; both target lists empty means items of type "berth_fee".
  std::vector<std::string> target_item_ids;
  std::vector<std::string> target_item_types;
  Conditions conditions;
  Effect effect;
  // Discounts.
  std::string discount_kind;
  std::string promo_code;
  Scope scope;
};

struct PriceList {
  std::string id;
  std::string code;
  Date valid_from;
  Date valid_to;  // inclusive
  std::vector<std::string> contract_types;
  ListSettings settings;
  std::vector<RatePeriod> periods;
  std::vector<Band> bands;
};

// Read-only for the engine, which indexes the items and orders the rules itself.
struct Catalog {
  PriceList price_list;
  std::vector<Item> items;
  std::vector<Rule> rules;
};

// True when `list` holds `value` (byte comparison).
bool Contains(const std::vector<std::string>& list, std::string_view value);

// The day as YYYY-MM-DD; the zero date reads 0001-01-01.
std::string DayText(Date d);

}  // namespace vorlo::pricing
