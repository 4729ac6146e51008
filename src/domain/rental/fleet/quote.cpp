// The rental quote: every formula that could serve a unit over a slot range, priced from the
// marina's active price lists, or why it cannot; and the same pricing as the reservation
// service's pricer, inside its transaction.
#include <algorithm>

#include "calendar/location.h"
#include "domain/pricelist/document.h"
#include "domain/rental/fleet/internal.h"
#include "domain/rental/fleet/service.h"
#include "pricing/errors.h"
#include "store/price_lists.h"
#include "store/pricing_inputs.h"

namespace vorlo::rental::fleet {

using namespace internal;

// Read once per quote and shared by every formula priced with it.
struct Service::PricingCtx {
  store::RentalUnit unit;
  Settings settings;
  // In thousandths of a kW, the unit of licence_threshold_kw_milli with which it is passed to
  // LicenceRequired. Stays 0 when no engines are found for the unit's vessel.
  int64_t kw = 0;
  std::vector<pricing::RentalExtra> extras;
  // The customer's category, empty without a customer. The unit's own category, which decides on
  // formulas and extras, is in unit.
  std::string category;
  std::string channel;
  std::vector<pricing::Catalog> cats;
};

namespace {

// An empty (or unreadable) category list fits every category.
bool Fits(const store::JSON& categories, std::string_view category) {
  std::vector<std::string> cats = DecodeStrings(categories);
  return cats.empty() || std::find(cats.begin(), cats.end(), category) != cats.end();
}

// The catalogues of the active lists that overlap the dates, with the priced items attached.
std::vector<pricing::Catalog> CatalogsTx(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope, calendar::Date first,
                                         calendar::Date last,
                                         const std::vector<std::string>& item_ids) {
  std::vector<pricing::Catalog> cats;
  for (const store::PriceList& l : store::ActivePriceLists(ctx, r, scope)) {
    // Both ends count as valid days, and a zero valid_to means no end. For a rental from 1 to 3
    // July, a list ending on 1 July is kept and one starting on 4 July is skipped.
    if ((!l.valid_to.IsZero() && l.valid_to < first) || last < l.valid_from) continue;
    store::PriceListChildren children = store::LoadPriceListChildren(ctx, r, scope, l.id);
    cats.push_back(pricelist::CatalogOf(ctx, r, scope, l, children, item_ids));
  }
  return cats;
}

}  // namespace

// Sorts failures into those a quote can show beside a formula and the rest. An empty result means
// the error is not about range or price, and QuoteOn then rethrows it.
std::string ProblemOf(const Error& e) {
  if (const slots::RangeError* re = errors::As<slots::RangeError>(e)) return re->code;
  if (errors::Is(e, pricing::kErrNoPrice) || errors::Is(e, kErrNoPrice)) return "no_price";
  return "";
}

// Gathers what does not depend on the formula. The unit comes first because its vessel, category
// and item drive the later steps, and the catalogues come last because they need the full list of
// items. A missing unit is "not found", whereas a bad customer or extra is a validation error on
// its field.
Service::PricingCtx Service::LoadPricing(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope,
                                         std::string_view unit_id, const slots::Range& range,
                                         const std::vector<ExtraQty>& extras,
                                         std::string_view customer_id, std::string_view channel,
                                         bool with_skipper) const {
  PricingCtx pc;
  Translate([&] { pc.unit = store::GetRentalUnit(ctx, r, scope, unit_id); });
  pc.settings = LoadSettingsTx(ctx, r, scope);
  store::RentalUnitRefs refs = store::LoadRentalUnitRefs(ctx, r, scope, {pc.unit});
  if (auto it = refs.vessel_engines.find(pc.unit.vessel_id); it != refs.vessel_engines.end()) {
    pc.kw = store::EngineKWMilli(it->second);
  }
  pc.channel = channel.empty() ? "desk" : std::string(channel);
  if (!customer_id.empty()) {
    try {
      pc.category = store::CustomerCategoryByID(ctx, r, scope, customer_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) {
        throw auth::MakeValidationError("customer_id", "not_found");
      }
      throw;
    }
  }
  std::vector<std::string> items = {pc.unit.item_id};
  // A missing skipper item is not an error yet. Price throws kErrNoPrice for it, so a quote still
  // lists its formulas, with "no_price" where nothing else rules them out first.
  if (with_skipper && !pc.settings.row.skipper_item_id.empty()) {
    items.push_back(pc.settings.row.skipper_item_id);
  }
  auth::ValidationError v;
  for (const ExtraQty& x : extras) {
    store::RentalExtra e;
    try {
      e = store::GetRentalExtra(ctx, r, scope, x.extra_id);
    } catch (const Error& err) {
      if (!errors::Is(err, store::kErrNotFound)) throw;
      v.Add("extras.extra_id", "not_found");
      // Without a row there is nothing to check, so go on to the next extra; all the bad extras
      // are reported together after the loop.
      continue;
    }
    bool ok = true;
    if (!e.active || !Fits(e.categories, pc.unit.category)) {
      v.Add("extras.extra_id", "not_available");
      ok = false;
    }
    // A quantity of 0 asks for the extra's default. If that is 0 as well, the result is refused;
    // with a maximum of 10000, a request for 12000 is refused too.
    int64_t qty = x.qty_milli == 0 ? e.default_qty_milli : x.qty_milli;
    if (qty <= 0 || qty > e.max_qty_milli) {
      v.Add("extras.qty_milli", "out_of_range");
      ok = false;
    }
    if (!ok) continue;
    pc.extras.push_back({e.item_id, qty::Milli(qty), e.charge_mode == "per_day"});
    // Each extra's item has to be in this list, since it tells CatalogsTx which items to attach to
    // the catalogues.
    items.push_back(e.item_id);
  }
  v.ThrowIfAny();
  pc.cats = CatalogsTx(ctx, r, scope, range.start.date, range.end.date, items);
  return pc;
}

// Prices one formula or throws. The range is validated first, so a formula that does not suit the
// range reports that even when the skipper has no item to charge.
price::Snapshot Service::Price(const PricingCtx& pc, const store::RentalFormula& f,
                               bool with_skipper, calendar::Date today,
                               const slots::Range& range) const {
  slots::Quantity q = slots::ValidateRange(f.kind, f.band_code, f.min_slots,
                                           f.max_slots.value_or(0), f.min_days, f.max_days,
                                           pc.settings.Slots(), range);
  if (with_skipper && pc.settings.row.skipper_item_id.empty()) throw Error(kErrNoPrice);
  price::BuildInput in;
  in.unit_id = pc.unit.id;
  in.unit_item_id = pc.unit.item_id;
  in.formula_id = f.id;
  in.formula_code = f.code;
  in.kind = f.kind;
  in.start = range.start.date;
  in.days = q.days;
  // Slots are passed on for hourly rentals alone; the other kinds go by days and band.
  in.slots = f.kind == "hourly" ? q.slots : 0;
  in.band = q.band;
  if (with_skipper) in.skipper_item_id = pc.settings.row.skipper_item_id;
  in.extras = pc.extras;
  in.channel = pc.channel;
  in.customer_category = pc.category;
  in.quoted_on = today;
  // With a skipper no licence is asked for, whatever the engine.
  in.licence_required =
      !with_skipper &&
      LicenceRequired(pc.unit.licence, pc.kw, pc.settings.row.licence_threshold_kw_milli);
  return price::Build(pc.cats, in);
}

std::vector<QuoteOption> Service::Quote(const Context& ctx, const Principal& p,
                                        std::string_view marina, const QuoteInput& in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kRentalManage);
  return QuoteOn(ctx, *d_.db, scope, in);
}

// Takes a Runner and does no authorisation, so it can work inside a caller's transaction; Quote is
// the authorised way in.
std::vector<QuoteOption> Service::QuoteOn(const Context& ctx, store::Runner& r,
                                          const store::MarinaScope& scope,
                                          const QuoteInput& in) const {
  if (in.unit_id.empty()) throw auth::MakeValidationError("unit_id", "required");
  if (!slots::WellFormed(in.range)) throw auth::MakeValidationError("end", "invalid");
  // Naming a skipper implies wanting one, even when the flag is unset.
  const bool with_skipper = in.with_skipper || !in.skipper_id.empty();
  if (!in.skipper_id.empty()) {
    // Called just for its error: the row is dropped, but an unknown skipper ends the quote as "not
    // found".
    Translate([&] { store::GetRentalSkipper(ctx, r, scope, in.skipper_id); });
  }
  std::vector<store::RentalFormula> formulas;
  if (!in.formula_id.empty()) {
    Translate([&] { formulas.push_back(store::GetRentalFormula(ctx, r, scope, in.formula_id)); });
  }
  PricingCtx pc = LoadPricing(ctx, r, scope, in.unit_id, in.range, in.extras, in.customer_id,
                              "", with_skipper);
  // This has to wait for LoadPricing, because the filter needs the unit's category. A formula
  // named by the caller is not filtered, so an inactive or unfitting one comes back as an option
  // with its problem.
  if (in.formula_id.empty()) {
    for (store::RentalFormula& f : store::ListRentalFormulas(ctx, r, scope, true)) {
      if (Fits(f.categories, pc.unit.category)) formulas.push_back(std::move(f));
    }
  }
  auto zone = Location(ctx, r, scope);
  // The quoting date is the marina's local one: at 23:30 UTC on 30 June, a zone two hours ahead is
  // already on 1 July.
  calendar::Date today = calendar::In(Now(), zone.get());
  std::vector<QuoteOption> options;
  options.reserve(formulas.size());
  for (const store::RentalFormula& f : formulas) {
    QuoteOption o{f.id, f.code, f.kind, false, "", {}};
    // The first problem that applies wins, and the costly pricing runs when none does. An
    // unavailable unit therefore gives every option the same answer.
    if (pc.unit.status != "available") {
      o.problem = "unit_not_bookable";
    } else if (!f.active || !Fits(f.categories, pc.unit.category)) {
      o.problem = "formula_range_mismatch";
    } else if (f.skipper == "required" && !with_skipper) {
      o.problem = "skipper_required";
    } else if (f.skipper == "none" && with_skipper) {
      o.problem = "skipper_unavailable";
    } else {
      try {
        o.snapshot = Price(pc, f, with_skipper, today, in.range);
        o.ok = true;
      } catch (const Error& e) {
        o.problem = ProblemOf(e);
        // Store failures and the like must not pass for a formula that does not fit, so they end
        // the whole quote.
        if (o.problem.empty()) throw;
      }
    }
    options.push_back(std::move(o));
  }
  // Priced options come first, cheapest on top, and the others keep their order. Totals of 120, a
  // failure and 90 come out as 90, 120, failure.
  std::stable_sort(options.begin(), options.end(), [](const QuoteOption& a, const QuoteOption& b) {
    if (a.ok != b.ok) return a.ok;
    // When neither is ok this is false without calling Total on an empty snapshot, so failed
    // options count as equal.
    return a.ok && a.snapshot.Total() < b.snapshot.Total();
  });
  return options;
}

// Reads everything through the caller's transaction and prices one formula. Problems leave as
// exceptions here, not as options with a code.
price::Snapshot Service::SnapshotTx(const Context& ctx, store::Tx& tx,
                                    const store::MarinaScope& scope,
                                    const SnapshotRequest& req) const {
  store::RentalFormula f;
  Translate([&] { f = store::GetRentalFormula(ctx, tx, scope, req.formula_id); });
  const bool with_skipper = !req.skipper_id.empty();
  PricingCtx pc = LoadPricing(ctx, tx, scope, req.unit_id, req.range, req.extras,
                              req.customer_id, req.channel, with_skipper);
  auto zone = Location(ctx, tx, scope);
  return Price(pc, f, with_skipper, calendar::In(Now(), zone.get()), req.range);
}

}  // namespace vorlo::rental::fleet
