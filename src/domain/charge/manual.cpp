// Manual charges and the pricer of item lines.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "money/cents.h"
#include "pricing/errors.h"
#include "qty/milli.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/price_lists.h"
#include "store/vessels.h"

namespace vorlo::charge {
namespace {

// Upper bound on the lines of one PriceLines call: 200 lines pass, 201 are refused as lines:count.
constexpr size_t kMaxLines = 200;

// Does not return, so a caller may treat the code after a failed check as reached with valid
// values only.
[[noreturn]] void RefuseLine(std::string field, std::string code) {
  throw auth::MakeValidationError(std::move(field), std::move(code));
}

// The store read, with a missing row as auth's kErrNotFound.
template <class F>
void MustExist(F&& fn) {
  try {
    // The result of fn is dropped, since only whether it throws matters here.
    fn();
  } catch (const Error& err) {
    // Other store errors leave through the bare throw below, which keeps their original type for
    // the caller.
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

}  // namespace

// An empty id means the charge has no such reference and is skipped. The reads are limited to the
// marina scope, so a customer of another marina gives the same kErrNotFound as an unknown one.
void Service::CheckRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        std::string_view customer_id, std::string_view contract_id,
                        std::string_view vessel_id) const {
  // The customer goes through a batch read that reports a missing row as an empty result, so it is
  // tested here instead of through MustExist.
  if (!customer_id.empty() &&
      store::CustomersByIDs(ctx, r, scope, {std::string(customer_id)}).empty()) {
    throw Error(auth::kErrNotFound);
  }
  if (!contract_id.empty()) MustExist([&] { store::GetContract(ctx, r, scope, contract_id); });
  if (!vessel_id.empty()) MustExist([&] { store::GetVessel(ctx, r, scope, vessel_id); });
}

namespace {

// Being noreturn lets ItemPrice and DayPrices::Of end on this call without a return statement. The
// error carries the item and the day, so a caller can read them as typed fields.
[[noreturn]] void NoPrice(std::string_view item_id, calendar::Date day) {
  pricing::NoPriceError e;
  e.item_id = item_id;
  e.night = day;
  e.reason = "no_rule";
  throw pricing::MakeError(std::move(e));
}

}  // namespace

int64_t Service::ItemPrice(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           std::string_view item_id, calendar::Date day) const {
  // The optional is tested for presence, not for its value, so a price of 0 cents is a real price
  // and does not lead to NoPrice.
  if (std::optional<int64_t> price = store::BaseRulePrice(ctx, tx, scope, item_id, day)) {
    return *price;
  }
  NoPrice(item_id, day);
}

// Reads the rules of several items in one call; the day is passed as both ends of the range. An
// item without a price does not fail here but later, when Of is asked for it.
DayPrices Service::ItemPrices(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope,
                              const std::vector<std::string>& item_ids, calendar::Date day) const {
  return DayPrices(store::ActiveBaseRulesOfItems(ctx, tx, scope, item_ids, day, day), day);
}

DayPrices::DayPrices(std::vector<store::DatedBaseRule> rules, calendar::Date day)
    : rules_(std::move(rules)), day_(day) {}

// Filters the loaded rules on each call without touching the store. The pointers in mine point
// into rules_, so they must not outlive this object or a change to that vector.
int64_t DayPrices::Of(std::string_view item_id) const {
  std::vector<const store::DatedBaseRule*> mine;
  for (const store::DatedBaseRule& r : rules_) {
    if (r.rule.item_id == item_id) mine.push_back(&r);
  }
  if (std::optional<int64_t> price = store::BaseRulePriceOn(mine, day_)) return *price;
  NoPrice(item_id, day_);
}

// Turns item lines into charge lines with net, VAT and gross, in input order. One bad line throws
// and refuses the whole call. With allow_negative, quantities, units, discounts and totals below
// zero pass, but a quantity of 0 is still refused.
std::vector<LineInput> Service::PriceLines(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const std::vector<ItemLine>& lines,
                                           bool allow_negative) const {
  if (lines.empty() || lines.size() > kMaxLines) RefuseLine("lines", "count");
  std::set<std::string> ids;
  // The set removes duplicates, so an item used on several lines is asked for once.
  for (const ItemLine& l : lines) ids.insert(l.item_id);
  std::map<std::string, store::Item, std::less<>> items;
  for (store::Item& it : store::ItemsByIDs(ctx, tx, scope, {ids.begin(), ids.end()})) {
    // The id is copied out first because the item itself is moved into the map in the next
    // statement.
    std::string id = it.id;
    items.emplace(std::move(id), std::move(it));
  }
  // Read only for a line that is priced here.
  std::optional<calendar::Date> today;
  std::string locale;
  std::map<std::string, std::string> class_codes;

  std::vector<LineInput> out;
  out.reserve(lines.size());
  for (const ItemLine& l : lines) {
    auto found = items.find(l.item_id);
    // The items were read within the marina scope, so an item of another marina ends here too.
    if (found == items.end()) throw Error(auth::kErrNotFound);
    const store::Item& item = found->second;
    if (l.qty == 0 || (l.qty < 0 && !allow_negative)) RefuseLine("lines.qty_milli", "invalid");
    // The day is read at most once, so the lines without a unit price are priced for the same day.
    // It also guarantees that today is set where the next line dereferences it.
    if (!l.unit && !today) today = TodayTx(ctx, tx, scope);
    int64_t unit = l.unit ? *l.unit : ItemPrice(ctx, tx, scope, item.id, *today);
    // A negative discount is refused under the unit_cents field as well; lines.discount_cents is
    // kept for a discount larger than the amount.
    if (!allow_negative && (unit < 0 || l.discount < 0)) RefuseLine("lines.unit_cents", "invalid");
    int64_t amount = 0;
    try {
      // Quantities are in thousandths: 1500 at 1000 cents gives 1500 cents.
      amount = qty::Milli(l.qty).MulCents(money::Cents(unit)).value();
    } catch (const Error& err) {
      if (!errors::Is(err, qty::kErrOverflow)) throw;
      RefuseLine("lines.unit_cents", "overflow");
    }
    // The discount applies to the whole line, not to each unit: 2000 at 500 cents with a discount
    // of 200 gives 1000 - 200 = 800.
    if (__builtin_sub_overflow(amount, l.discount, &amount)) {
      RefuseLine("lines.unit_cents", "overflow");
    }
    if (!allow_negative && amount < 0) RefuseLine("lines.discount_cents", "invalid");

    // Class codes are cached by class id, so lines that share a class cause one read.
    auto cls = class_codes.find(item.revenue_class_id);
    if (cls == class_codes.end()) {
      cls = class_codes
                .emplace(item.revenue_class_id,
                         RevenueClassCode(ctx, tx, scope, item.revenue_class_id))
                .first;
    }
    LineInput p;
    // The rate is in basis points: 2200 means 22 %.
    int64_t rate = item.vat_rate_bp;
    money::Cents a(amount);
    if (item.price_includes_vat) {
      p.gross = amount;
      // The gross is fixed and the net is rounded; taking the VAT as the difference keeps net +
      // vat equal to gross. For 100 cents at 22 %, 100 * 10000 / 12200 rounds to 82, which leaves
      // 18 of VAT.
      p.net = a.MulRat(10000, 10000 + rate).value();
      p.vat = p.gross - p.net;
    } else {
      p.net = amount;
      // Here the net is fixed and VAT is added on top: 1500 * 2200 / 10000 = 330, so the gross is
      // 1830.
      p.vat = a.MulRat(rate, 10000).value();
      if (__builtin_add_overflow(p.net, p.vat, &p.gross)) {
        RefuseLine("lines.unit_cents", "overflow");
      }
    }
    p.description = std::string(TrimSpace(l.description));
    if (p.description.empty()) {
      // The locale is read only when a line has no text of its own, then reused for later lines.
      if (locale.empty()) locale = MarinaLocale(ctx, tx, scope);
      p.description = ItemNameIn(item, locale);
    }
    p.item_id = item.id;
    p.item_code = item.code;
    p.qty = l.qty;
    p.unit = unit;
    p.discount = l.discount;
    p.vat_rate_bp = rate;
    p.vat_nature = item.vat_nature;
    p.price_includes_vat = item.price_includes_vat;
    p.revenue_class_code = cls->second;
    p.external_code = item.external_code;
    p.service_from = l.service_from;
    p.service_to = l.service_to;
    out.push_back(std::move(p));
  }
  return out;
}

store::Charge Service::CreateManualTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const audit::Actor& actor,
                                      ManualInput in) const {
  // Other origins, such as "transit", are refused here so that a manual request cannot pose as one
  // of them.
  if (in.origin_type != "manual" && in.origin_type != "counter_sale") {
    RefuseLine("origin_type", "invalid");
  }
  CheckRefs(ctx, tx, scope, in.customer_id, in.contract_id, in.vessel_id);
  CreateInput c;
  // Passing false keeps negative quantities, units and discounts out of manual charges.
  c.lines = PriceLines(ctx, tx, scope, in.lines, false);
  c.origin_type = in.origin_type;
  c.customer_id = in.customer_id;
  c.contract_id = in.contract_id;
  c.vessel_id = in.vessel_id;
  c.due_on = in.due_on;
  c.fiscal_mode = in.fiscal_mode;
  c.description = std::string(TrimSpace(in.description));
  Created made = CreateTx(ctx, tx, scope, actor, std::move(c));
  // CreateTx can come back with no charge, as for a single line priced at 0; that is an error for
  // a manual request, which must return a charge.
  if (made.Empty()) RefuseLine("lines", "zero_total");
  return std::move(made.charge);
}

}  // namespace vorlo::charge
