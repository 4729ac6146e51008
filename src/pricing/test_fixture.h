// Small builders for the pricing tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "calendar/date.h"
#include "pricing/errors.h"
#include "pricing/model.h"

namespace vorlo::pricing::testing {

inline Date D(std::string_view s) { return calendar::Parse(s); }

// VAT rates are in basis points, so the default 2200 is 22%. Prices include VAT unless a test
// changes the flag, which makes rule amounts gross.
inline Item BerthItem(std::string id = "berth", int64_t vat = 2200) {
  Item i;
  i.id = id;
  i.code = "C-" + id;
  i.item_type = "berth_fee";
  i.unit = "night";
  i.vat_rate_bp = vat;
  i.price_includes_vat = true;
  i.active = true;
  return i;
}

// Differs from the berth item only in type and unit. The derived code, the VAT flag and the active
// flag come from BerthItem.
inline Item ServiceItem(std::string id, int64_t vat = 2200) {
  Item i = BerthItem(std::move(id), vat);
  i.item_type = "service";
  i.unit = "piece";
  return i;
}

// Puts `amount` where the basis looks for it: the default "flat" fills amount_cents, while
// "per_meter" or "metered" fills unit_cents. The other field stays unset.
inline Rule Base(std::string id, std::string item, std::string unit, int64_t amount,
                 std::string basis = "flat") {
  Rule r;
  r.id = std::move(id);
  r.stage = "base";
  r.active = true;
  r.item_id = std::move(item);
  r.unit = std::move(unit);
  r.basis = std::move(basis);
  // Tests r.basis because the parameter has already been moved from.
  if (r.basis == "flat" || r.basis == "per_berth" || r.basis == "length_band") {
    r.amount_cents = Cents(amount);
  } else {
    r.unit_cents = Cents(amount);
  }
  return r;
}

// Both effects are passed through as given. A valid rule has exactly one of them, so pass
// std::nullopt for the other.
inline Rule Modifier(std::string id, std::optional<int64_t> pct, std::optional<int64_t> amount,
                     bool stackable = false) {
  Rule r;
  r.id = std::move(id);
  r.stage = "modifier";
  r.active = true;
  r.stackable = stackable;
  r.effect.percent_bp = pct;
  if (amount) r.effect.amount_cents = Cents(*amount);
  return r;
}

// Builds on Modifier, then overwrites the stage.
inline Rule Discount(std::string id, std::string kind, std::optional<int64_t> pct,
                     std::optional<int64_t> amount, bool stackable = false) {
  Rule r = Modifier(std::move(id), pct, amount, stackable);
  r.stage = "discount";
  r.discount_kind = std::move(kind);
  return r;
}

// A list valid through 2025 serving every contract type, primary item "berth" for all.
inline Catalog BaseCatalog() {
  // The list starts without rules or periods, so a test must add a base rule before it can expect
  // a price.
  Catalog c;
  c.price_list.id = "pl1";
  c.price_list.code = "2025";
  c.price_list.valid_from = D("2025-01-01");
  c.price_list.valid_to = D("2025-12-31");
  c.price_list.contract_types = {"annual", "seasonal", "monthly", "transit", "storage", "charter"};
  for (const char* ct : kContractTypes) c.price_list.settings.primary_items[ct] = "berth";
  c.items.push_back(BerthItem());
  return c;
}

// `to` is the departure day: 2025-05-01 to 2025-05-02 is one night.
inline Input Stay(std::string ct, std::string_view from, std::string_view to) {
  Input in;
  in.contract_type = std::move(ct);
  in.arrival = D(from);
  in.departure = D(to);
  return in;
}

// The code of an InputError, "no_price:<reason>", the sentinel text, or "" on success.
template <class F>
std::string Failure(F f) {
  try {
    f();
  } catch (const Error& e) {
    // An input error reads "field/code". The specific types are tried first, and other errors fall
    // through to their message.
    if (const auto* ie = errors::As<InputError>(e)) return ie->field + "/" + ie->code;
    if (const auto* np = errors::As<NoPriceError>(e)) return "no_price:" + np->reason;
    return e.message();
  }
  return "";
}

}  // namespace vorlo::pricing::testing
