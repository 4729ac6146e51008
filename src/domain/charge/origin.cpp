// Charge lines priced from one catalogue item: the item kept for an origin key, or one named
// by the caller, for a gross amount.
#include "domain/charge/service.h"
#include "money/cents.h"
#include "store/db/errors.h"

namespace vorlo::charge {

// Turns an origin key into an item id and leaves the pricing to LineOfItem. An empty id means no
// item is kept for the key, and raises the same error as an id that finds no item.
pricing::chargeplan::Line Service::OriginLine(const Context& ctx, store::Runner& r,
                                              const store::MarinaScope& scope,
                                              std::string_view origin_key, int64_t gross,
                                              calendar::Date from, calendar::Date to) const {
  std::string item_id = store::OriginItem(ctx, r, scope, origin_key);
  if (item_id.empty()) throw Error(kErrBillingItemMissing);
  return LineOfItem(ctx, r, scope, item_id, gross, from, to);
}

pricing::chargeplan::Line Service::LineOfItem(const Context& ctx, store::Runner& r,
                                              const store::MarinaScope& scope,
                                              std::string_view item_id, int64_t gross,
                                              calendar::Date from, calendar::Date to) const {
  store::Item item;
  try {
    item = store::GetItem(ctx, r, scope, item_id);
  } catch (const Error& err) {
    // Only a missing item is translated; other store errors reach the caller unchanged.
    if (errors::Is(err, store::kErrNotFound)) throw Error(kErrBillingItemMissing);
    throw;
  }
  pricing::chargeplan::Line l;
  l.item_id = item.id;
  l.item_code = item.code;
  l.description = ItemNameIn(item, "it");
  l.revenue_class = RevenueClassCode(ctx, r, scope, item.revenue_class_id);
  l.external_code = item.external_code;
  // The quantity is in thousandths, so 1000 is one unit.
  l.qty = qty::Milli(1000);
  l.vat_rate_bp = item.vat_rate_bp;
  l.vat_nature = item.vat_nature;
  l.price_includes_vat = item.price_includes_vat;
  l.gross = money::Cents(gross);
  // The amount passed in is treated as gross whatever price_includes_vat says. For 12200 cents at
  // 2200 basis points the net is 12200 * 10000 / 12200 = 10000.
  l.net = money::Cents(gross).MulRat(10000, 10000 + item.vat_rate_bp);
  // VAT is the remainder rather than a second rounded product, so net plus VAT equals the gross to
  // the cent.
  l.vat = money::Cents(gross - l.net.value());
  l.service_from = from;
  l.service_to = to;
  return l;
}

// Quantity, unit price and amounts come from the part, while the descriptive fields come from the
// line it belongs to. Taking amounts from part.line instead would give the line's figures, not the
// part's.
LineInput LineOfPart(const pricing::chargeplan::Part& part) {
  LineInput l;
  l.item_id = part.line.item_id;
  l.item_code = part.line.item_code;
  l.description = part.line.description;
  l.qty = part.qty.value();
  l.unit = part.unit.value();
  l.net = part.net.value();
  l.vat = part.vat.value();
  l.gross = part.gross.value();
  l.vat_rate_bp = part.line.vat_rate_bp;
  l.vat_nature = part.line.vat_nature;
  l.price_includes_vat = part.line.price_includes_vat;
  l.revenue_class_code = part.line.revenue_class;
  l.external_code = part.line.external_code;
  l.service_from = part.line.service_from;
  l.service_to = part.line.service_to;
  l.plan_key = part.line.key;
  return l;
}

}  // namespace vorlo::charge
