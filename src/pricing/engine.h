// The per-quote engine state and the steps of the quote pipeline that work on it: base
// selection, modifiers and discounts, stay blocks, service and included lines, totals.
// Package-internal: one engine lives for one quote and is never shared.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pricing/breakdown.h"
#include "pricing/errors.h"
#include "pricing/model.h"
#include "pricing/rules.h"

namespace vorlo::pricing {

// The dimensions a stay is priced by.
struct Dims {
  bool ok = false;
  std::string source;  // "vessel", "berth" or "max"
  int64_t l = 0;
  int64_t b = 0;
};

// One length rounding that changed a value.
struct Rounding {
  int64_t from = 0;
  int64_t to = 0;
  int64_t step = 0;
};

// The outcome of pricing one base rule.
struct UnitPrice {
  const Rule* rule = nullptr;
  int64_t amount = 0;  // one unit of the rule's time unit; "metered" already times the quantity
  int candidates = 0;
  std::string band;
  int64_t band_length = 0;
  std::vector<Rounding> rounded;
  std::optional<std::pair<int64_t, int64_t>> min_beam;  // beam before, minimum used
};

struct ProRata {
  int64_t nights = 0;       // charged
  int64_t unit_nights = 0;  // of the whole unit
  int64_t unit_cents = 0;   // price of the whole unit
};

struct PricedBlock {
  Block b;
  UnitPrice up;
  std::vector<Applied> discarded;
  std::optional<ProRata> pro_rata;
};

struct ServiceLineResult {
  const Item* item = nullptr;
  Line line;
  PricedBlock block;
};

// Statuses of UnitAmount.
enum class AmountStatus { kPriced = 0, kNoAmount = 1, kNoBand = 2, kNoDims = 3 };

class Engine {
 public:
  Engine(Input in, Catalog cat);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Rule selection and base amounts.
  RuleContext CtxAt(Date night) const;
  Dims ResolveDims() const;
  int64_t Round(UnitPrice& up, int64_t value) const;
  AmountStatus UnitAmount(const Rule& r, int64_t qty, UnitPrice& up) const;
  UnitPrice SelectBase(const Item& item, std::span<const std::string_view> units, Date night,
                       int64_t qty) const;

  // Modifiers and discounts.
  bool ConditionsHold(const Conditions& c) const;
  void ApplyModifiers(PricedBlock& pb, const Item& item) const;
  bool DiscountMatches(const Rule& r, std::string_view kind, std::string_view promo) const;
  int64_t ApplyDiscounts(std::vector<Line>& lines, const std::vector<const Item*>& items);

  // Stay blocks.
  std::vector<PricedBlock> BerthBlocks(const Item& item);
  Date UnitEnd(std::string_view unit, Date day) const;
  std::vector<std::pair<Date, Date>> FullUnits(std::string_view unit, Date* reached) const;
  std::vector<std::pair<Date, Date>> MonthSpans() const;
  std::vector<PricedBlock> UnitBlocks(const Item& item, std::string_view unit,
                                      const std::vector<std::pair<Date, Date>>& spans) const;
  PricedBlock PriceBlock(const Item& item, std::string_view unit, Date from, Date to) const;
  PricedBlock ProRataBlock(const Item& item, std::string_view unit, Date from,
                           int64_t whole_units) const;
  std::vector<PricedBlock> BestCombination(const Item& item) const;

  // Lines and totals.
  Line NewLine(std::string_view kind, const Item& item, int64_t qty) const;
  std::vector<std::pair<Line, const Item*>> IncludedLines(const Rule& including) const;
  ServiceLineResult ServiceLine(const std::string& item_id, int64_t qty) const;
  void Finalize(Breakdown& b);

  // The quote pipeline.
  const Item& Preconditions();
  void TraceBlock(int line, int block, const PricedBlock& pb);
  void Trace(std::string code, int line, int block, std::string rule_id,
             std::map<std::string, std::string> params = {});

  const Item* FindItem(const std::string& id) const;

  Input in;
  Catalog cat;
  ListSettings settings;
  std::map<std::string, const Item*> items;
  PeriodIndex periods;
  std::string channel;
  int64_t nights = 0;
  Dims dims;
  std::vector<const Rule*> rules;
  std::vector<TraceStep> trace;
};

// Sets the line's base, amount and modifier total from its blocks.
void SumBlocks(Line& line);

// Rounds a length to a multiple of step (below 1 counts as 1): "half_even" to the nearest,
// anything else up.
int64_t RoundLength(int64_t value, int64_t step, std::string_view mode);

// cents per square metre × length × width (cm) ÷ 10000, half to even.
int64_t Area(int64_t unit_cents, int64_t length, int64_t width);

// An amount rounded half to even to a multiple of step (above 0).
int64_t RoundToStep(int64_t amount, int64_t step);

// True when the error is a missing price or missing dimensions.
bool IsNoPriceOrDims(const Error& e);

// The time unit of the berth line for a contract type.
std::string_view BlockUnit(std::string_view contract_type);

// The split rule of a contract type: its entry, else "*", else "pro_rata_daily".
std::string SplitRuleOf(const ListSettings& s, std::string_view contract_type);

// Whether the rule reaches the item.
bool Targets(const Rule& r, const Item& item);

// Delta of an effect on a base.
int64_t EffectDelta(const std::optional<int64_t>& percent_bp, const std::optional<Cents>& amount,
                    int64_t base);

// The quote pipeline with a catalogue hash given (empty: compute it).
Breakdown QuoteWithHash(std::string hash, Input in, Catalog cat);

}  // namespace vorlo::pricing
