// Harbour settings: one record per marina with the price-class rule (a berth's width → its
// price class), the tolerance on a vessel's length overall that the layout validation allows,
// and the grid a new map gets when it names none. Until someone saves settings the built-in
// defaults apply and no row exists; the first update creates the row.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "geo/generate.h"
#include "store/berth_groups.h"
#include "store/db/db.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event

namespace vorlo::harbor {

struct Settings {
  geo::PriceClassRule price_class_rule;
  int64_t loa_tolerance_cm = 50;  // 0 to 500
  int64_t default_grid_cm = 50;   // 1 to 10000
  int64_t version = 1;            // 1 for the defaults
};

// The fields an update changes; absent fields stay.
struct SettingsPatch {
  std::optional<geo::PriceClassRule> price_class_rule;
  std::optional<int64_t> loa_tolerance_cm;
  std::optional<int64_t> default_grid_cm;
};

// The defaults of a marina without settings: widths up to 300, 350, 400, 450, 500, 550 and
// 650 cm give "L8" to "L20", wider berths "L25"; tolerance 50, grid 50, version 1.
Settings DefaultSettings();

// The settings of a stored row. The rule is read leniently: an empty, null or broken rule, or
// one without basis, reads as the default rule.
Settings SettingsOf(const store::HarborSettings& row);

// The marina's settings, or the defaults when it has no row; other store errors unchanged.
Settings LoadSettings(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope);

// Adds the rule's field errors: basis other than "width"; more than 32 bands; bands whose limit
// does not rise above the previous one (starting at 0) or exceeds 500000 ("not_increasing");
// band classes and fallback that are not valid codes.
void CheckRule(auth::ValidationError& ve, const geo::PriceClassRule& rule);

// What the settings operations need; everything must outlive the service.
struct SettingsDeps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
};

// Reading and changing the harbour settings. Safe for concurrent use.
class SettingsService {
 public:
  explicit SettingsService(SettingsDeps deps) : d_(deps) {}

  // Permission map.view.
  Settings GetSettings(const Context& ctx, const auth::Principal& p, std::string_view marina_id);
  // Permission harbor.configure. Every field error comes back in one validation error before
  // anything is read; a stale version throws kErrVersionMismatch and leaves no row behind.
  // Writes the audit entry "harbor_settings.update" and the event "config.map_changed".
  Settings UpdateSettings(const Context& ctx, const auth::Principal& p,
                          std::string_view marina_id, int64_t expected_version,
                          const SettingsPatch& patch);

 private:
  SettingsDeps d_;
};

}  // namespace vorlo::harbor
