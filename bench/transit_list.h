// A transit price list of one base rule a night, made active the way the office makes it: its
// revenue class and nightly item, then the list created, saved and activated.
#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/principal.h"
#include "domain/pricelist/service.h"
#include "store/db/db.h"

namespace vorlo::bench {

// `basis` "flat" charges `cents` a night; any other basis charges `cents` a unit of it.
inline void ActivateTransitList(const Context& ctx, store::DB& db, pricelist::Service& prices,
                                const auth::Principal& owner, const store::MarinaScope& scope,
                                calendar::Date valid_from, const std::string& basis,
                                int64_t cents, Time now) {
  const std::string rc = store::NewID(), item = store::NewID();
  db.Exec(ctx, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at,"
               " updated_at) VALUES (?, ?, 'trn', '{\"it\":\"Transiti\"}', ?, ?)",
          {rc, scope.ID(), now, now});
  db.Exec(ctx, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp,"
               " revenue_class_id, created_at, updated_at) VALUES (?, ?, 'TRANSIT',"
               " '{\"it\":\"Transito\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
          {item, scope.ID(), rc, now, now});
  pricelist::Document d = prices.Create(
      ctx, owner, scope.ID(),
      {"TRN", {"Transiti", std::nullopt}, valid_from, calendar::Date::FromCivil(2027, 12, 31),
       {"transit"}});
  pricelist::SaveRequest r{d.code, d.name, d.valid_from, d.valid_to, d.contract_types,
                           d.settings, d.periods, d.bands, d.rules};
  r.settings.primary_items["transit"] = item;
  pricing::Rule rule;
  rule.stage = "base";
  rule.name = "Notte";
  rule.item_id = item;
  rule.basis = basis;
  rule.unit = "night";
  if (basis == "flat") {
    rule.amount_cents = money::Cents(cents);
  } else {
    rule.unit_cents = money::Cents(cents);
  }
  r.rules.push_back({rule, std::nullopt, "night"});
  auto saved = prices.Save(ctx, owner, scope.ID(), d.id, d.version, r);
  prices.Activate(ctx, &owner, scope.ID(), d.id, saved.document.version, {});
}

}  // namespace vorlo::bench
