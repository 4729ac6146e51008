// The price breakdown: the result of a quote, stored as JSON in the price snapshots of
// contracts, quotes and transits and turned into charges by the charge plan.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pricing/model.h"

namespace vorlo::json {
class Writer;
}

namespace vorlo::pricing {

inline constexpr int kEngineVersion = 1;

// One effect on a block (a modifier) or on a line (a discount share, always negative).
struct Applied {
  std::string rule_id;
  Cents delta;
};

// One priced span of a line; `to` is exclusive and may lie after the departure when a whole
// unit is charged.
struct Block {
  Date from;
  Date to;
  std::string unit;
  int64_t nights = 0;
  std::string period;
  std::string rule_id;
  Cents base;
  std::vector<Applied> modifiers;
  Cents amount;  // base plus the modifier deltas, never below 0
};

struct Line {
  int seq = 0;
  std::string kind;  // "berth", "included" or "service"
  std::string item_id;
  std::string item_code;
  std::string item_type;
  std::string revenue_class;
  std::string external_code;
  Milli qty;
  std::vector<Block> blocks;
  Cents base;
  Cents modifier_total;
  std::vector<Applied> discounts;
  Cents amount;
  Cents rounding_share;
  Cents gross;
  Cents net;
  Cents vat;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  bool price_includes_vat = false;
  Date service_from;
  Date service_to;  // the last night, inclusive
};

struct VATBucket {
  int64_t rate_bp = 0;
  std::string nature;
  Cents net;
  Cents vat;
  Cents gross;
};

// One explained decision of a quote; line and block are -1 when the step concerns none.
struct TraceStep {
  std::string code;
  int line = -1;
  int block = -1;
  std::string rule_id;
  std::map<std::string, std::string> params;
};

struct Breakdown {
  int engine_version = 0;
  std::string price_list_id;
  std::string catalog_hash;
  std::string contract_type;
  int64_t nights = 0;
  std::vector<Line> lines;
  Cents subtotal;
  Cents discount_total;
  Cents rounding_total;
  Cents total;
  Cents net;
  Cents vat;
  std::vector<VATBucket> vat_summary;
  Cents deposit;
  std::vector<TraceStep> trace;
  std::vector<std::string> warnings;
};

// JSON forms. Members in the stored order; every list is an array, never null.
void WriteJSON(json::Writer& w, const Breakdown& b);
void WriteJSON(json::Writer& w, const Input& in);
void WriteJSON(json::Writer& w, const VATBucket& b);
std::string ToJSON(const Breakdown& b);
std::string ToJSON(const Input& in);

// The date as JSON: a "YYYY-MM-DD" string, the zero date as null.
void WriteDate(json::Writer& w, Date d);

}  // namespace vorlo::pricing
