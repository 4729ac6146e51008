// Service and included lines: the items a berth's base rule brings along at no price, and the
// extra items the input requests, each priced by its own base rule for the whole stay.
#include "pricing/arith.h"
#include "pricing/engine.h"

namespace vorlo::pricing {
namespace {

constexpr int64_t kMaxServiceQty = 1'000'000'000;  // one million units

}  // namespace

Line Engine::NewLine(std::string_view kind, const Item& item, int64_t qty) const {
  Line l;
  l.kind = std::string(kind);
  l.item_id = item.id;
  l.item_code = item.code;
  l.item_type = item.item_type;
  l.revenue_class = item.revenue_class;
  l.external_code = item.external_code;
  l.vat_rate_bp = item.vat_rate_bp;
  l.vat_nature = item.vat_nature;
  l.price_includes_vat = item.price_includes_vat;
  l.qty = Milli(qty);
  // The service period ends on the last night, one day before departure, whereas blocks run up to
  // the departure day itself.
  l.service_from = in.arrival;
  l.service_to = in.departure.AddDays(-1);
  return l;
}

// Derives the line's totals from its blocks, so it must run after the last block is added. A base
// of 10000 with an amount of 9000 gives a modifier_total of -1000.
void SumBlocks(Line& line) {
  int64_t base = 0, amount = 0;
  for (const auto& b : line.blocks) {
    base = arith::Add(base, b.base.value());
    amount = arith::Add(amount, b.amount.value());
  }
  line.base = Cents(base);
  line.amount = Cents(amount);
  line.modifier_total = Cents(arith::Sub(amount, base));
}

std::vector<std::pair<Line, const Item*>> Engine::IncludedLines(const Rule& including) const {
  std::vector<std::pair<Line, const Item*>> out;
  for (const auto& inc : including.includes) {
    const Item* item = FindItem(inc.item_id);
    if (item == nullptr) throw MakeInputError("includes", "unknown_item");
    // A quantity of zero or less means one unit, which is 1000 thousandths.
    int64_t qty = inc.qty.value() <= 0 ? 1000 : inc.qty.value();
    Line l = NewLine("included", *item, qty);
    Block b;
    b.from = in.arrival;
    b.to = in.departure;
    b.unit = "stay";
    b.nights = nights;
    b.period = periods.Of(in.arrival);
    b.rule_id = including.id;
    l.blocks.push_back(std::move(b));
    out.emplace_back(std::move(l), item);
  }
  return out;
}

// Prices one requested item over the whole stay; a quantity below 1 becomes one unit.
ServiceLineResult Engine::ServiceLine(const std::string& item_id, int64_t qty) const {
  const Item* item = FindItem(item_id);
  if (item == nullptr || !item->active) throw MakeInputError("services", "unknown_item");
  if (qty < 1) qty = 1000;
  if (qty > kMaxServiceQty) arith::Overflow();
  static constexpr std::string_view kUnits[] = {"stay", "night"};
  ServiceLineResult res;
  res.item = item;
  PricedBlock& pb = res.block;
  pb.up = SelectBase(*item, kUnits, in.arrival, qty);
  int64_t amount = pb.up.amount;
  // A metered amount already includes the quantity. Other bases are multiplied here: 700 at a qty
  // of 2500 gives 1750. Night rules are then also multiplied by the number of nights.
  if (pb.up.rule->basis != "metered") amount = arith::MulDiv(qty, amount, 1000);
  if (pb.up.rule->unit == "night") amount = arith::Mul(amount, nights);
  pb.b.from = in.arrival;
  pb.b.to = in.departure;
  pb.b.unit = pb.up.rule->unit;
  pb.b.nights = nights;
  pb.b.period = periods.Of(in.arrival);
  pb.b.rule_id = pb.up.rule->id;
  pb.b.base = Cents(amount);
  // Modifiers need the base set above, and the block is copied into the line only afterwards, so
  // that SumBlocks sees their effect.
  ApplyModifiers(pb, *item);
  res.line = NewLine("service", *item, qty);
  res.line.blocks.push_back(pb.b);
  SumBlocks(res.line);
  return res;
}

}  // namespace vorlo::pricing
