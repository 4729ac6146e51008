// The charge plan: which charge lines a contract must be billed in total (the target, derived
// from its price breakdown and later price changes, adding up exactly to the contract total),
// what remains of each after the charges issued, and how an instalment is cut from the
// remainders. Pure functions over plain records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "pricing/breakdown.h"

namespace vorlo::pricing::chargeplan {

inline constexpr Sentinel kErrTargetMismatch{
    "chargeplan: target does not match the contract total"};
inline constexpr Sentinel kErrNoLineToCharge{"chargeplan: no line to charge"};

struct Line {
  std::string key;  // the plan key: "snap:<seq>", "add:<addendum>" or the caller's own
  std::string item_id;
  std::string item_code;
  std::string description;
  std::string revenue_class;
  std::string external_code;
  Milli qty;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  bool price_includes_vat = false;
  Cents net;
  Cents vat;
  Cents gross;
  Date service_from;
  Date service_to;
};

// A change of the contract price after the breakdown.
struct Adjustment {
  std::string kind;
  std::string addendum_id;
  Cents delta_cents;
  std::vector<std::string> line_keys;  // empty: every line
  std::optional<Line> added;
};

struct ChargedLine {
  std::string key;
  Cents gross_cents;
  Cents vat_cents;
  std::optional<Line> line;
};

struct Remainder {
  Line line;
  Cents gross;
  Cents vat;
};

struct Part {
  Line line;
  Milli qty;
  Cents unit;
  Cents net;
  Cents vat;
  Cents gross;
};

std::string SnapKey(int64_t seq);
std::string AddKey(const std::string& addendum_id);
Line FromBreakdownLine(const pricing::Line& l);

// Throws an error wrapping kErrTargetMismatch when the lines do not add up to `total`, or
// when an adjustment must be spread and there is no line; allocation failures pass through.
std::vector<Line> ContractTarget(const Breakdown& b, const std::vector<Adjustment>& adjustments,
                                 Cents total);

std::vector<Remainder> Remaining(const std::vector<Line>& target,
                                 const std::vector<ChargedLine>& charged);

// Throws "chargeplan: negative instalment amount %d" for a negative amount and
// kErrNoLineToCharge when an excess has no line to go to.
std::vector<Part> Split(const std::vector<Remainder>& remainders, Cents amount);

std::vector<Part> All(const std::vector<Remainder>& remainders);

std::vector<VATBucket> Totals(const std::vector<Line>& lines);
void SortBuckets(std::vector<VATBucket>& buckets);

}  // namespace vorlo::pricing::chargeplan
