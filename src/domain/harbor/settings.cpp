/*
 * Reads, checks and changes the harbour settings of a marina, with built-in defaults in place of a
 * row that has not been stored yet. LoadSettings turns a stored row into Settings through
 * SettingsOf, and map creation and validation use it too. An update checks the whole patch first,
 * then reads or inserts the row, overwrites the fields present and writes it under a version
 * check. The audit entry and the event belong to the same transaction, so they exist only if the
 * change does.
 */
#include "domain/harbor/settings.h"

#include <fmt/format.h>

#include "base/json.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/harbor/errors.h"
#include "geo/geo_json.h"
#include "store/db/errors.h"

namespace vorlo::harbor {
namespace {

constexpr size_t kMaxPriceBands = 32;
constexpr int64_t kMaxBandCm = 500000;

// The band limits are in centimetres and rise strictly, as CheckRule demands of a rule sent by a
// client. The last argument is the fallback class outside the bands.
geo::PriceClassRule DefaultRule() {
  return geo::PriceClassRule{"width",
                             {{300, "L8"},
                              {350, "L10"},
                              {400, "L12"},
                              {450, "L14"},
                              {500, "L16"},
                              {550, "L18"},
                              {650, "L20"}},
                             "L25"};
}

// Writes the form that SettingsOf parses back.
store::JSON RuleJSON(const geo::PriceClassRule& rule) {
  json::Writer w;
  geo::WriteJSON(w, rule);
  return store::JSON(w.Take());
}

}  // namespace

Settings DefaultSettings() {
  Settings s;
  s.price_class_rule = DefaultRule();
  return s;
}

Settings SettingsOf(const store::HarborSettings& row) {
  Settings s;
  try {
    if (!row.price_class_rule.empty()) {
      s.price_class_rule = geo::ParsePriceClassRuleJSON(row.price_class_rule.bytes());
    }
  } catch (const Error&) {
    s.price_class_rule = {};  // a broken stored rule reads as the default
  }
  // An empty basis marks both a row without a rule and one that failed to parse, so the two cases
  // share this fallback. The other settings of the row are still used.
  if (s.price_class_rule.basis.empty()) s.price_class_rule = DefaultRule();
  s.loa_tolerance_cm = row.loa_tolerance_cm;
  s.default_grid_cm = row.default_grid_cm;
  s.version = row.version;
  return s;
}

// Only a missing row gives the defaults, and nothing is stored for it. Other errors are passed on.
Settings LoadSettings(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope) {
  try {
    return SettingsOf(store::GetHarborSettings(ctx, runner, scope));
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return DefaultSettings();
    throw;
  }
}

// Adds every fault it finds to `ve` and does not throw, so the caller can report them together
// with those of other fields.
void CheckRule(auth::ValidationError& ve, const geo::PriceClassRule& rule) {
  if (rule.basis != "width") ve.Add("price_class_rule.basis", "invalid");
  if (rule.bands.size() > kMaxPriceBands) ve.Add("price_class_rule.bands", "too_many");
  int64_t previous = 0;
  for (size_t i = 0; i < rule.bands.size(); ++i) {
    const geo::PriceBand& band = rule.bands[i];
    std::string field = fmt::format("price_class_rule.bands[{}]", i);
    // `previous` starts at 0, so the first limit must be at least 1. It follows each band, even a
    // refused one: for 300, 200, 250 only the 200 is reported, because 250 is compared with 200. A
    // limit above kMaxBandCm gets the same code.
    if (previous >= band.max_cm || band.max_cm > kMaxBandCm) {
      ve.Add(field + ".max_cm", "not_increasing");
    }
    if (!geo::ValidCode(band.klass)) ve.Add(field + ".class", "invalid");
    previous = band.max_cm;
  }
  if (!geo::ValidCode(rule.fallback)) ve.Add("price_class_rule.fallback", "invalid");
}

Settings SettingsService::GetSettings(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  return LoadSettings(ctx, *d_.db, scope);
}

Settings SettingsService::UpdateSettings(const Context& ctx, const auth::Principal& p,
                                         std::string_view marina_id, int64_t expected_version,
                                         const SettingsPatch& patch) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  auth::ValidationError ve;
  if (patch.price_class_rule) CheckRule(ve, *patch.price_class_rule);
  // The bounds are inclusive, and a field absent from the patch is neither checked nor changed.
  if (patch.loa_tolerance_cm && (*patch.loa_tolerance_cm < 0 || *patch.loa_tolerance_cm > 500)) {
    ve.Add("loa_tolerance_cm", "out_of_range");
  }
  if (patch.default_grid_cm && (*patch.default_grid_cm < 1 || *patch.default_grid_cm > 10000)) {
    ve.Add("default_grid_cm", "out_of_range");
  }
  ve.ThrowIfAny();

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    store::HarborSettings row;
    try {
      row = store::GetHarborSettings(c, tx, scope);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      // The first change of a marina on its defaults: the row starts at version 1, so a client
      // that read the defaults names version 1.
      row.id = store::NewID();
      row.price_class_rule = RuleJSON(DefaultRule());
      row.created_at = row.updated_at = now;
      // If the client named another version, the update below throws and the rollback removes this
      // row again.
      store::InsertHarborSettings(c, tx, scope, row);
    }
    // Lists the fields present in the patch, even if a value equals the stored one. The audit
    // entry records these names, not the values.
    std::vector<std::string> fields;
    if (patch.price_class_rule) {
      row.price_class_rule = RuleJSON(*patch.price_class_rule);
      fields.push_back("price_class_rule");
    }
    if (patch.loa_tolerance_cm) {
      row.loa_tolerance_cm = *patch.loa_tolerance_cm;
      fields.push_back("loa_tolerance_cm");
    }
    if (patch.default_grid_cm) {
      row.default_grid_cm = *patch.default_grid_cm;
      fields.push_back("default_grid_cm");
    }
    row.updated_at = now;
    try {
      store::UpdateHarborSettings(c, tx, scope, row, expected_version);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      throw;
    }

    json::Writer diff;
    diff.BeginObject().Key("fields").BeginArray();
    for (const std::string& f : fields) diff.String(f);
    // row.version is read after the update, so this has to stay below it.
    diff.EndArray().Key("version").Int(row.version).EndObject();
    audit::Entry entry;
    entry.organization_id = scope.OrgID();
    entry.marina_id = scope.ID();
    entry.actor = p.Actor();
    entry.action = "harbor_settings.update";
    entry.entity_type = "harbor_settings";
    entry.entity_id = row.id;
    entry.diff = diff.Take();
    d_.audit->Write(c, tx, entry);

    event::MapChangedData data;
    // No map id is set, since the change concerns the marina's settings and not one map.
    data.change = "settings";
    d_.outbox->Write(c, tx, scope, "config.map_changed", data);
    return SettingsOf(row);
  });
}

}  // namespace vorlo::harbor
