// The quote pipeline: checks of the input against the list, the berth line, included and
// requested lines, discounts and totals, each decision explained in the trace.
#include "pricing/quote.h"

#include "pricing/arith.h"
#include "pricing/dates.h"
#include "pricing/engine.h"

namespace vorlo::pricing {
namespace {

// Both limits are inclusive: a stay of 3660 nights and a length of 200000 cm still pass.
constexpr int64_t kMaxNights = 3660;
constexpr int64_t kMaxCm = 200000;

bool DimOK(int64_t v) { return v >= 0 && v <= kMaxCm; }

std::string Str(int64_t v) { return std::to_string(v); }

}  // namespace

// A line or block of -1 marks a step that belongs to no particular line or block; real indexes
// start at 0.
void Engine::Trace(std::string code, int line, int block, std::string rule_id,
                   std::map<std::string, std::string> params) {
  trace.push_back(TraceStep{std::move(code), line, block, std::move(rule_id), std::move(params)});
}

// Must run before any pricing, as it fills in the nights and dimensions that later steps read. The
// first failing check decides which error the caller gets, so reordering them changes the reported
// field.
const Item& Engine::Preconditions() {
  const PriceList& pl = cat.price_list;
  if (in.arrival.IsZero()) throw MakeInputError("arrival", "departure_before_arrival");
  if (in.departure.IsZero() || !in.departure.After(in.arrival)) {
    throw MakeInputError("departure", "departure_before_arrival");
  }
  // The departure is exclusive, so the days between are the nights: 1 May to 11 May gives 10.
  nights = in.arrival.DaysUntil(in.departure);
  if (nights > kMaxNights) throw MakeInputError("departure", "too_many_nights");
  if (in.contract_type.empty() || !Contains(pl.contract_types, in.contract_type)) {
    throw MakeInputError("contract_type", "contract_type_not_served");
  }
  if (!KnownChannel(channel)) throw MakeInputError("channel", "invalid_channel");
  // A vessel is optional and is checked only when given; a dimension of 0 passes here.
  if (in.vessel && (!DimOK(in.vessel->loa_cm) || !DimOK(in.vessel->beam_cm))) {
    throw MakeInputError("vessel", "dimensions_required");
  }
  if (!DimOK(in.resource.length_cm) || !DimOK(in.resource.width_cm)) {
    throw MakeInputError("resource", "dimensions_required");
  }
  std::string item_id = in.item_id;
  std::string source = "input";
  if (item_id.empty()) {
    source = "primary";
    auto it = settings.primary_items.find(in.contract_type);
    if (it != settings.primary_items.end()) item_id = it->second;
  }
  // Reached when the list has no primary item for the contract type, or maps it to an empty id.
  if (item_id.empty()) {
    NoPriceError e;
    e.contract_type = in.contract_type;
    e.night = in.arrival;
    e.category = in.resource.category;
    e.reason = "no_primary_item";
    throw MakeError(std::move(e));
  }
  const Item* item = FindItem(item_id);
  if (item == nullptr || !item->active) throw MakeInputError("item_id", "unknown_item");
  // Only the arrival has to lie within the validity. A stay that runs past the end is still
  // priced, with a warning.
  if (!InRange(in.arrival, pl.valid_from, pl.valid_to)) {
    NoPriceError e;
    e.item_id = item->id;
    e.contract_type = in.contract_type;
    e.night = in.arrival;
    e.category = in.resource.category;
    e.reason = "outside_validity";
    throw MakeError(std::move(e));
  }
  dims = ResolveDims();
  Trace("list.selected", -1, -1, "", {{"price_list_id", pl.id}});
  Trace("item.resolved", 0, -1, "", {{"item_id", item->id}, {"source", source}});
  return *item;
}

// Steps follow the order of the decisions, from period and band to the modifiers, so the trace
// reads as an explanation. Discarded modifiers come from the priced block, not from the public
// one.
void Engine::TraceBlock(int line, int block, const PricedBlock& pb) {
  const Block& b = pb.b;
  Trace("period.selected", line, block, "", {{"night", DayText(b.from)}, {"period", b.period}});
  if (!pb.up.band.empty()) {
    Trace("band.selected", line, block, "",
          {{"band", pb.up.band}, {"length_cm", Str(pb.up.band_length)}});
  }
  for (const auto& r : pb.up.rounded) {
    Trace("dimensions.rounded", line, block, "",
          {{"from_cm", Str(r.from)},
           {"to_cm", Str(r.to)},
           {"step_cm", Str(r.step)},
           {"mode", settings.length_rounding.mode}});
  }
  if (pb.up.min_beam) {
    Trace("dimensions.min_beam", line, block, "",
          {{"beam_cm", Str(pb.up.min_beam->first)}, {"min_cm", Str(pb.up.min_beam->second)}});
  }
  Trace("rule.selected", line, block, b.rule_id,
        {{"unit", b.unit}, {"candidates", Str(pb.up.candidates)}});
  Trace("block.priced", line, block, b.rule_id,
        {{"unit", b.unit}, {"base_cents", Str(b.base.value())}});
  for (const auto& m : b.modifiers) {
    Trace("modifier.applied", line, block, m.rule_id, {{"delta_cents", Str(m.delta.value())}});
  }
  for (const auto& m : pb.discarded) {
    Trace("modifier.discarded", line, block, m.rule_id, {{"delta_cents", Str(m.delta.value())}});
  }
}

// Input and catalogue are moved into the engine, so everything below must read them through it.
// Lines are added in a fixed order, berth, included, requested, and their index ties the trace
// steps to them.
Breakdown QuoteWithHash(std::string hash, Input input, Catalog catalog) {
  Engine e(std::move(input), std::move(catalog));
  const Item& berth_item = e.Preconditions();
  // Hashing waits until the input has passed, and is skipped when the caller already supplies a
  // hash.
  if (hash.empty()) hash = CatalogHash(e.cat);

  Breakdown b;
  b.engine_version = kEngineVersion;
  b.price_list_id = e.cat.price_list.id;
  b.catalog_hash = std::move(hash);
  b.contract_type = e.in.contract_type;
  b.nights = e.nights;

  // The last night is the day before departure: with a list valid to 31 August, leaving on 1
  // September gives no warning.
  Date last_night = e.in.departure.AddDays(-1);
  if (last_night.After(e.cat.price_list.valid_to)) {
    b.warnings.push_back("stay_exceeds_validity");
    e.Trace("warning.stay_exceeds_validity", -1, -1, "",
            {{"valid_to", DayText(e.cat.price_list.valid_to)}});
  }
  if (e.dims.ok) {
    e.Trace("dimensions.resolved", -1, -1, "",
            {{"source", e.dims.source}, {"length_cm", Str(e.dims.l)}, {"width_cm", Str(e.dims.b)}});
  }

  std::vector<PricedBlock> blocks = e.BerthBlocks(berth_item);
  Line berth = e.NewLine("berth", berth_item, 1000);
  for (size_t i = 0; i < blocks.size(); ++i) {
    berth.blocks.push_back(blocks[i].b);
    e.TraceBlock(0, static_cast<int>(i), blocks[i]);
  }
  SumBlocks(berth);
  b.lines.push_back(std::move(berth));
  // Runs parallel to b.lines: entry i is the item of line i. Each line added must add its item
  // too, or the discounts would test the wrong one.
  std::vector<const Item*> line_items{&berth_item};

  // Inclusions come from the rule of the first block alone, even if later blocks were priced by
  // other rules.
  const Rule& base_rule = *blocks.front().up.rule;
  for (auto& [line, item] : e.IncludedLines(base_rule)) {
    e.Trace("service.included", static_cast<int>(b.lines.size()), -1, base_rule.id,
            {{"item_id", line.item_id}, {"qty_milli", Str(line.qty.value())}});
    b.lines.push_back(std::move(line));
    line_items.push_back(item);
  }

  for (const auto& req : e.in.services) {
    ServiceLineResult s = e.ServiceLine(req.item_id, req.qty.value());
    // Taken before the line is added, so it is the index the line will get. The trace steps must
    // also come before the line is moved away.
    int index = static_cast<int>(b.lines.size());
    e.TraceBlock(index, 0, s.block);
    e.Trace("service.added", index, -1, s.block.b.rule_id,
            {{"item_id", s.item->id},
             {"qty_milli", Str(s.line.qty.value())},
             {"amount_cents", Str(s.line.amount.value())}});
    b.lines.push_back(std::move(s.line));
    line_items.push_back(s.item);
  }

  // Summed before the discounts, which lower the line amounts in place. The sequence number starts
  // at 1, while the trace counts lines from 0.
  int64_t subtotal = 0;
  for (size_t i = 0; i < b.lines.size(); ++i) {
    b.lines[i].seq = static_cast<int>(i) + 1;
    subtotal = arith::Add(subtotal, b.lines[i].amount.value());
  }
  b.subtotal = Cents(subtotal);
  b.discount_total = Cents(e.ApplyDiscounts(b.lines, line_items));
  e.Finalize(b);
  // Moved out last, so that the steps recorded by the discounts are included.
  b.trace = std::move(e.trace);
  return b;
}

// The empty hash makes the engine compute it from the catalogue.
Breakdown Quote(Input in, Catalog cat) { return QuoteWithHash("", std::move(in), std::move(cat)); }

}  // namespace vorlo::pricing
