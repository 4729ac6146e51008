// The rental fleet service: the configuration side of boat rental. It keeps the marina's rental
// settings, the units (registry vessels offered for rent), the skippers with their weekly hours,
// the formulas and extras, and prices rentals: the desk's quote and the snapshot the
// reservation service stores with a booking. Reads and the units and skippers need
// "rental.manage"; writes of settings, formulas and extras need "marina.configure". Every write
// holds its row and one audit entry in one transaction; fleet changes write no events. The
// service keeps no state after wiring and is shared by every thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/rental/fleet/errors.h"
#include "domain/rental/price/price.h"
#include "domain/rental/slots/slots.h"
#include "store/db/db.h"
#include "store/rental_fleet.h"
#include "store/rental_settings.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::crypto {
class KeyRing;
}  // namespace vorlo::crypto
namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar

namespace vorlo::rental::fleet {

using Principal = auth::Principal;

inline constexpr std::string_view kCategories[] = {"rib", "open", "cabin", "sail", "pedalo", "sup"};

// Whether card pre-authorisation of deposits is available to the marina.
class PreauthChecker {
 public:
  virtual ~PreauthChecker() = default;
  virtual bool PreauthAvailable(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope) const = 0;
};

struct Deps {
  store::DB* db = nullptr;                      // required
  const clock::Clock* clock = nullptr;          // required
  const audit::Writer* audit = nullptr;         // absent: no audit entries
  log::Logger log;                              // one warning: an unreadable skipper contact
  const crypto::KeyRing* keys = nullptr;        // seals skipper contacts; absent: none shown
  const PreauthChecker* preauth = nullptr;      // absent: pre-authorisation reads false
};

// ---- Settings ----

// The decoded settings of a marina: the stored row (or the defaults at version 0) and its
// three JSON lists.
struct Settings {
  store::RentalSettings row;
  std::vector<store::RentalBand> bands;
  std::vector<store::RentalChecklistItem> checklist;
  std::vector<std::string> deposit_modes;
  bool preauth_available = false;

  slots::Settings Slots() const;
};

struct SettingsInput {
  int64_t open_from_slot = 0;
  int64_t open_to_slot = 0;
  std::vector<store::RentalBand> bands;
  int64_t buffer_slots = 0;
  int64_t desk_hold_minutes = 0;
  int64_t no_show_after_minutes = 0;
  int64_t licence_threshold_kw_milli = 0;
  std::string skipper_item_id;
  std::string damage_item_id;
  std::vector<store::RentalChecklistItem> checklist;
  int64_t checkout_min_photos = 0;
  int64_t checkin_min_photos = 0;
  std::vector<std::string> deposit_modes;
  int64_t identity_retention_days = 0;
  std::string default_register_id;
};

// ---- Units ----

struct UnitInput {
  std::string vessel_id;
  std::string code;
  std::string category;
  int64_t seats = 0;
  std::string licence;
  std::string fuel_type;
  int64_t tank_milli = 0;
  int64_t deposit_cents = 0;
  std::string status;
  std::string home_berth_id;
  std::string item_id;
  std::string ownership;
  std::string owner_customer_id;
  std::string note;
  int64_t sort = 0;
};

// Absent fields keep the stored value; an empty home berth or owner clears it.
struct UnitPatch {
  std::optional<std::string> code;
  std::optional<std::string> category;
  std::optional<int64_t> seats;
  std::optional<std::string> licence;
  std::optional<std::string> fuel_type;
  std::optional<int64_t> tank_milli;
  std::optional<int64_t> deposit_cents;
  std::optional<std::string> status;
  std::optional<std::string> home_berth_id;
  std::optional<std::string> item_id;
  std::optional<std::string> ownership;
  std::optional<std::string> owner_customer_id;
  std::optional<std::string> note;
  std::optional<int64_t> sort;
};

struct UnitFilter {
  std::string status;
  std::string category;
  std::string cursor;
  int64_t limit = 0;
};

struct UnitView {
  store::RentalUnit unit;
  std::string vessel_name;
  int64_t engine_kw_milli = 0;
  bool licence_required = false;
  std::string home_berth_code;
};

// Whether a renter without a skipper needs a licence: "always", "never", or "threshold" when
// the power is strictly above the marina's threshold.
bool LicenceRequired(std::string_view licence, int64_t kw_milli, int64_t threshold_kw_milli);

// ---- Skippers ----

struct SkipperInput {
  std::string name;
  std::string phone;
  std::string email;
  calendar::Date licence_expires_on;  // zero: none
  std::string user_id;
  std::optional<bool> active;  // absent: active
  int64_t sort = 0;
};

struct SkipperPatch {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<calendar::Date> licence_expires_on;
  bool clear_licence = false;  // wins over a given date
  std::optional<std::string> user_id;
  std::optional<bool> active;
  std::optional<int64_t> sort;
};

struct HoursRow {
  int64_t weekday = 0;
  int64_t from_slot = 0;
  int64_t to_slot = 0;
};

struct SkipperView {
  store::RentalSkipper skipper;
  std::string phone;
  std::string email;
  std::vector<store::RentalSkipperHours> hours;
};

// ---- Formulas and extras ----

struct FormulaInput {
  std::string code;
  std::map<std::string, std::string> name;
  std::string kind;
  std::string band_code;
  int64_t min_slots = 0;
  int64_t max_slots = 0;
  int64_t min_days = 0;
  int64_t max_days = 0;
  std::string skipper;
  std::string fuel;
  std::string fuel_item_id;
  std::string late_item_id;
  std::optional<int64_t> grace_minutes;
  int64_t late_step_minutes = 0;
  std::optional<std::vector<std::string>> categories;
  std::optional<bool> active;
  int64_t sort = 0;
};

struct FormulaPatch {
  std::optional<std::string> code;
  std::optional<std::map<std::string, std::string>> name;
  std::optional<std::string> band_code;
  std::optional<int64_t> min_slots;
  std::optional<int64_t> max_slots;  // 0 or less removes the maximum
  std::optional<int64_t> min_days;
  std::optional<int64_t> max_days;
  std::optional<std::string> skipper;
  std::optional<std::string> fuel;
  std::optional<std::string> fuel_item_id;
  std::optional<std::string> late_item_id;
  std::optional<int64_t> grace_minutes;
  std::optional<int64_t> late_step_minutes;
  std::optional<std::vector<std::string>> categories;
  std::optional<bool> active;
  std::optional<int64_t> sort;
};

struct ExtraInput {
  std::string item_id;
  std::string charge_mode;
  int64_t default_qty_milli = 0;
  int64_t max_qty_milli = 0;
  std::optional<std::vector<std::string>> categories;
  std::optional<bool> active;
  int64_t sort = 0;
};

struct ExtraPatch {
  std::optional<std::string> charge_mode;
  std::optional<int64_t> default_qty_milli;
  std::optional<int64_t> max_qty_milli;
  std::optional<std::vector<std::string>> categories;
  std::optional<bool> active;
  std::optional<int64_t> sort;
};

using ExtraView = store::RentalExtraRow;

// A JSON array of texts; an absent list is "[]".
store::JSON EncodeStrings(const std::optional<std::vector<std::string>>& list);
// The texts of such an array; empty for an empty or unreadable text.
std::vector<std::string> DecodeStrings(const store::JSON& text);
// A formula's name as language → text; empty for an absent or unreadable name.
std::map<std::string, std::string> FormulaName(const store::JSON& name);

// ---- Quote ----

struct ExtraQty {
  std::string extra_id;
  int64_t qty_milli = 0;  // 0: the extra's default
};

struct QuoteInput {
  std::string unit_id;
  slots::Range range;
  std::string formula_id;
  std::string skipper_id;
  bool with_skipper = false;
  std::vector<ExtraQty> extras;
  std::string customer_id;
};

struct QuoteOption {
  std::string formula_id;
  std::string formula_code;
  std::string kind;
  bool ok = false;
  std::string problem;
  price::Snapshot snapshot;
};

struct SnapshotRequest {
  std::string unit_id;
  std::string formula_id;
  std::string skipper_id;  // non-empty: a skipper line
  slots::Range range;
  std::vector<ExtraQty> extras;
  std::string customer_id;
  std::string channel;  // "desk" when empty
};

// Prices a booking inside the caller's transaction (the reservation service's pricer).
class Pricer {
 public:
  virtual ~Pricer() = default;
  virtual price::Snapshot SnapshotTx(const Context& ctx, store::Tx& tx,
                                     const store::MarinaScope& scope,
                                     const SnapshotRequest& req) const = 0;
};

class Service : public Pricer {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // ---- Settings.
  Settings GetSettings(const Context& ctx, const Principal& p, std::string_view marina) const;
  Settings LoadSettingsTx(const Context& ctx, store::Runner& r,
                          const store::MarinaScope& scope) const;
  Settings PutSettings(const Context& ctx, const Principal& p, std::string_view marina,
                       int64_t expected, const SettingsInput& in) const;

  // ---- Units.
  UnitView CreateUnit(const Context& ctx, const Principal& p, std::string_view marina,
                      const UnitInput& in) const;
  UnitView UpdateUnit(const Context& ctx, const Principal& p, std::string_view marina,
                      std::string_view id, int64_t expected, const UnitPatch& patch) const;
  UnitView GetUnit(const Context& ctx, const Principal& p, std::string_view marina,
                   std::string_view id) const;
  std::pair<std::vector<UnitView>, std::string> ListUnits(const Context& ctx, const Principal& p,
                                                          std::string_view marina,
                                                          const UnitFilter& f) const;

  // ---- Skippers.
  std::pair<std::vector<SkipperView>, std::string> ListSkippers(
      const Context& ctx, const Principal& p, std::string_view marina,
      std::optional<bool> active, std::string_view cursor, int64_t limit) const;
  SkipperView CreateSkipper(const Context& ctx, const Principal& p, std::string_view marina,
                            const SkipperInput& in) const;
  SkipperView UpdateSkipper(const Context& ctx, const Principal& p, std::string_view marina,
                            std::string_view id, int64_t expected,
                            const SkipperPatch& patch) const;
  SkipperView PutSkipperHours(const Context& ctx, const Principal& p, std::string_view marina,
                              std::string_view id, int64_t expected,
                              const std::vector<HoursRow>& rows) const;

  // ---- Formulas and extras.
  std::vector<store::RentalFormula> ListFormulas(const Context& ctx, const Principal& p,
                                                 std::string_view marina,
                                                 std::optional<bool> active) const;
  store::RentalFormula CreateFormula(const Context& ctx, const Principal& p,
                                     std::string_view marina, const FormulaInput& in) const;
  store::RentalFormula UpdateFormula(const Context& ctx, const Principal& p,
                                     std::string_view marina, std::string_view id,
                                     int64_t expected, const FormulaPatch& patch) const;
  std::vector<ExtraView> ListExtras(const Context& ctx, const Principal& p,
                                    std::string_view marina, std::optional<bool> active) const;
  ExtraView CreateExtra(const Context& ctx, const Principal& p, std::string_view marina,
                        const ExtraInput& in) const;
  ExtraView UpdateExtra(const Context& ctx, const Principal& p, std::string_view marina,
                        std::string_view id, int64_t expected, const ExtraPatch& patch) const;

  // ---- Quote.
  std::vector<QuoteOption> Quote(const Context& ctx, const Principal& p, std::string_view marina,
                                 const QuoteInput& in) const;
  // The quote's reads and pricing through `r` for a scope already authorised: the unit,
  // settings, engines, extras and catalogues are read once whatever the number of formulas.
  std::vector<QuoteOption> QuoteOn(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, const QuoteInput& in) const;
  price::Snapshot SnapshotTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                             const SnapshotRequest& req) const override;

  // The scope after checking `perm` and that each (table, id) is a row of the marina
  // ("auth: not found" otherwise). Public for the handlers' refusals of bad input.
  store::MarinaScope Authorize(const Context& ctx, const Principal& p, std::string_view marina,
                               auth::Permission perm,
                               std::initializer_list<std::pair<std::string_view, std::string_view>>
                                   rows = {}) const;

 private:
  struct PricingCtx;

  Time Now() const;
  std::shared_ptr<const calendar::Location> Location(const Context& ctx, store::Runner& r,
                                                     const store::MarinaScope& scope) const;
  void Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const Principal* p, std::string_view action, std::string_view entity,
             std::string_view id, std::string diff) const;
  void ItemCheck(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 auth::ValidationError& v, std::string_view field, std::string_view item_id,
                 bool rental_only) const;
  void ValidateSettingsInput(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                             SettingsInput& in) const;
  void ValidateUnit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const store::RentalUnit& u, bool check_vessel) const;
  std::vector<UnitView> UnitViews(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope,
                                  std::vector<store::RentalUnit> units) const;
  UnitView UnitViewOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view id) const;
  std::string SealContact(std::string_view skipper_id, std::string_view phone,
                          std::string_view email) const;
  std::pair<std::string, std::string> OpenContact(const store::RentalSkipper& s) const;
  void WriteSkipper(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                    store::RentalSkipper& s, std::string_view phone, std::string_view email,
                    std::optional<int64_t> expected, bool reseal) const;
  std::vector<SkipperView> SkipperViews(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope,
                                        std::vector<store::RentalSkipper> skippers) const;
  SkipperView SkipperViewOf(const Context& ctx, store::Runner& r,
                            const store::MarinaScope& scope, std::string_view id) const;
  void ValidateFormula(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       store::RentalFormula& f) const;
  ExtraView ExtraByID(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view id) const;
  PricingCtx LoadPricing(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         std::string_view unit_id, const slots::Range& range,
                         const std::vector<ExtraQty>& extras, std::string_view customer_id,
                         std::string_view channel, bool with_skipper) const;
  price::Snapshot Price(const PricingCtx& pc, const store::RentalFormula& f, bool with_skipper,
                        calendar::Date today, const slots::Range& range) const;

  Deps d_;
};

// The problem code of a formula that could not be priced: a range rule's code, "no_price", or
// empty for any other error.
std::string ProblemOf(const Error& e);

}  // namespace vorlo::rental::fleet
