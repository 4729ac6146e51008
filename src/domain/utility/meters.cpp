// The marina's utility settings and its meters.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/audit/actor.h"
#include "domain/auth/errors.h"
#include "domain/utility/service.h"
#include "store/catalog.h"
#include "store/closures.h"
#include "store/db/errors.h"
#include "store/maintenance_tasks.h"

namespace vorlo::utility {
namespace {

using OJson = nlohmann::ordered_json;

// An empty result means the kind is unknown; ValidateMeter and ListMeters both use it as their
// test for a valid kind.
std::string_view UnitOf(std::string_view kind) {
  for (const auto& [k, u] : kKindUnits) {
    if (k == kind) return u;
  }
  return {};
}

// Trims the text fields in place, so the caller goes on to store the trimmed values, and collects
// the field errors to throw them together. Both CreateMeter and UpdateMeter call it before
// WriteMeter, which relies on its rules.
void ValidateMeter(store::UtilityMeter& m) {
  auth::ValidationError v;
  auto clean = [](std::string& s) { s = std::string(TrimSpace(s)); };
  for (std::string* s : {&m.code, &m.kind, &m.unit, &m.pedestal_id, &m.socket_code, &m.serial,
                         &m.resource_type, &m.resource_id, &m.equipment_id, &m.item_id}) {
    clean(*s);
  }
  // Lengths are counted in runes, not bytes, so 32 accented letters still fit.
  if (m.code.empty() || CountRunes(m.code) > 32) v.Add("code", "invalid");
  const std::string_view unit = UnitOf(m.kind);
  if (unit.empty()) {
    v.Add("kind", "invalid");
  } else if (m.unit != unit) {
    v.Add("unit", "invalid");
  }
  if (CountRunes(m.socket_code) > 32) v.Add("socket_code", "too_long");
  if (CountRunes(m.serial) > 64) v.Add("serial", "too_long");
  // A resource is named by type and id together or not at all. CheckMeterRefs depends on this when
  // it tests only the id.
  if (m.resource_type.empty() != m.resource_id.empty()) v.Add("resource_id", "invalid");
  if (!m.resource_type.empty()) {
    if (std::find(std::begin(kResourceTypes), std::end(kResourceTypes), m.resource_type) ==
        std::end(kResourceTypes)) {
      v.Add("resource_type", "invalid");
    }
    // Only power and water meters may be tied to a resource. An unknown kind with a resource
    // therefore gets this error in addition to its own.
    if (m.kind != "power" && m.kind != "water") v.Add("resource_type", "not_chargeable");
  }
  if (m.multiplier_milli < 1) v.Add("multiplier_milli", "invalid");
  // Absent is the way to say no rollover; an explicit 0 is refused here, although the consumption
  // arithmetic would read it as none.
  if (m.rollover_milli && *m.rollover_milli < 1) v.Add("rollover_milli", "invalid");
  if (m.daily_threshold_milli && *m.daily_threshold_milli < 1) {
    v.Add("daily_threshold_milli", "invalid");
  }
  v.ThrowIfAny();
}

// The audit text holds the values after the write, in the order listed, since ordered_json keeps
// insertion order. A change to another field, such as the multiplier, does not show in it.
std::string MeterDiff(const store::UtilityMeter& m) {
  return OJson{{"code", m.code},
               {"kind", m.kind},
               {"resource_type", m.resource_type},
               {"active", m.active}}
      .dump();
}

}  // namespace

store::UtilitySettings Service::GetSettings(const Context& ctx, const Principal& p,
                                            std::string_view marina) const {
  const store::MarinaScope scope = AuthorizeAny(
      ctx, p, marina, {auth::Permission::kMarinaConfigure, auth::Permission::kChargesManage});
  return store::GetUtilitySettings(ctx, *d_.db, scope, Now());
}

// An empty id means no item and passes. The form of the id is tested first, so a malformed one is
// refused without a lookup, with the same error as an unknown one. The runner is a parameter so
// that callers can check inside their own transaction.
void Service::CheckItem(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        std::string_view item_id) const {
  if (item_id.empty()) return;
  if (!store::ValidID(item_id) ||
      store::ItemsByIDs(ctx, r, scope, {std::string(item_id)}).empty()) {
    throw Error(kErrElementInvalid);
  }
}

store::UtilitySettings Service::UpdateSettings(const Context& ctx, const Principal& p,
                                               std::string_view marina, int64_t version,
                                               const SettingsInput& in) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kMarinaConfigure});
  // Field errors are gathered and thrown before the transaction opens.
  auth::ValidationError v;
  if (in.mode != "with_installment" && in.mode != "monthly") v.Add("mode", "invalid");
  if (in.power_daily_threshold_milli && *in.power_daily_threshold_milli < 1) {
    v.Add("power_daily_threshold_milli", "invalid");
  }
  if (in.water_daily_threshold_milli && *in.water_daily_threshold_milli < 1) {
    v.Add("water_daily_threshold_milli", "invalid");
  }
  v.ThrowIfAny();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    CheckItem(c, tx, scope, in.power_item_id);
    CheckItem(c, tx, scope, in.water_item_id);
    const Time now = Now();
    // Starts from the defaults and copies every input over them, so this replaces the settings
    // rather than merging them: a threshold absent from the input is written as absent, whatever
    // was stored before.
    store::UtilitySettings s = store::DefaultUtilitySettings(scope.ID(), now);
    s.power_item_id = in.power_item_id;
    s.water_item_id = in.water_item_id;
    s.mode = in.mode;
    s.power_daily_threshold_milli = in.power_daily_threshold_milli;
    s.water_daily_threshold_milli = in.water_daily_threshold_milli;
    try {
      // The caller's version goes with the write. A failure leaves the lambda here, before the
      // audit entry and the change notice are made.
      store::UpdateUtilitySettings(c, tx, scope, s, version, now);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Audit and Changed receive the same transaction as the update, so they belong to one unit of
    // work with it.
    Audit(c, tx, scope, p.Actor(), "utility_settings.update", "marina", scope.ID(),
          OJson{{"mode", s.mode},
                {"power_item_id", s.power_item_id},
                {"water_item_id", s.water_item_id}}
              .dump());
    Changed(c, tx, scope, "settings", scope.ID(), "", "");
  });
  return store::GetUtilitySettings(ctx, *d_.db, scope, Now());
}

void Service::CheckMeterRefs(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope,
                             const store::UtilityMeter& m) const {
  // Pedestal and equipment are gathered by type so that one lookup serves both. The result is
  // keyed by type and id joined with a colon, as in "pedestal:" followed by the id.
  std::map<std::string, std::vector<std::string>> ask;
  if (!m.pedestal_id.empty()) ask["pedestal"].push_back(m.pedestal_id);
  if (!m.equipment_id.empty()) ask["equipment"].push_back(m.equipment_id);
  if (!ask.empty()) {
    const auto found = store::ElementInfos(ctx, r, scope, ask);
    if ((!m.pedestal_id.empty() && !found.contains("pedestal:" + m.pedestal_id)) ||
        (!m.equipment_id.empty() && !found.contains("equipment:" + m.equipment_id))) {
      throw Error(kErrElementInvalid);
    }
  }
  if (!m.resource_id.empty() &&
      !store::ResourceExists(ctx, r, scope, m.resource_type, m.resource_id)) {
    throw Error(kErrElementInvalid);
  }
  CheckItem(ctx, r, scope, m.item_id);
}

// Shared by create and update: without a version the meter is inserted, with one it is updated
// against that version. The meter must have passed ValidateMeter already. Reference checks, write,
// audit entry and change notice share one transaction.
void Service::WriteMeter(const Context& ctx, const Principal& p, const store::MarinaScope& scope,
                         store::UtilityMeter& m, std::optional<int64_t> version) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    CheckMeterRefs(c, tx, scope, m);
    try {
      if (version) {
        store::UpdateUtilityMeter(c, tx, scope, m, *version, Now());
      } else {
        store::InsertUtilityMeter(c, tx, scope, m);
      }
    } catch (const Error& e) {
      if (store::IsUniqueViolation(e)) throw Error(kErrCodeTaken);
      // The references were checked above, but one can still disappear before the write; the
      // foreign key then gives the same refusal as the check.
      if (store::IsForeignKeyViolation(e)) throw Error(kErrElementInvalid);
      throw VersionErr(e);
    }
    Audit(c, tx, scope, p.Actor(), version ? "utility_meter.update" : "utility_meter.create",
          "utility_meter", m.id, MeterDiff(m));
    // Multiplier, rollover and threshold feed the deltas and anomaly codes, so an update has to
    // recompute them, after the new row is written. A meter just created has a fresh id and no
    // readings to recompute.
    if (version) Recompute(c, tx, scope, m);
    Changed(c, tx, scope, "meter", m.id, m.id, "");
  });
}

MeterView Service::CreateMeter(const Context& ctx, const Principal& p, std::string_view marina,
                               const MeterInput& in) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kMarinaConfigure});
  store::UtilityMeter m;
  m.id = store::NewID();
  m.code = in.code;
  m.kind = in.kind;
  m.unit = in.unit;
  m.pedestal_id = in.pedestal_id;
  m.socket_code = in.socket_code;
  m.serial = in.serial;
  m.resource_type = in.resource_type;
  m.resource_id = in.resource_id;
  m.equipment_id = in.equipment_id;
  m.item_id = in.item_id;
  m.active = in.active.value_or(true);
  // Zero stands for a multiplier not given and becomes 1000, a factor of one. A negative value is
  // kept, so that ValidateMeter refuses it.
  m.multiplier_milli = in.multiplier_milli == 0 ? 1000 : in.multiplier_milli;
  m.rollover_milli = in.rollover_milli;
  m.daily_threshold_milli = in.daily_threshold_milli;
  m.created_at = m.updated_at = Now();
  ValidateMeter(m);
  WriteMeter(ctx, p, scope, m, std::nullopt);
  return MeterViewOf(ctx, scope, m.id);
}

// Loads the stored meter, applies the patch keys over it, then validates the whole result, so a
// patch that is fine by itself can fail against fields it does not touch, for example a
// resource_id without a resource_type.
MeterView Service::UpdateMeter(const Context& ctx, const Principal& p, std::string_view marina,
                               std::string_view id, int64_t version,
                               const MeterPatch& patch) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kMarinaConfigure});
  store::UtilityMeter m;
  try {
    m = store::GetUtilityMeter(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  // Refuses a stale version early. The row was read outside the transaction, so the version is
  // passed on to WriteMeter as well, to cover a change made in between.
  if (m.version != version) throw Error(kErrVersionMismatch);
  // The text fields a patch may set. Kind and unit are not among them, so a patch naming either
  // leaves it as stored; unknown keys are likewise passed over.
  std::pair<std::string_view, std::string*> texts[] = {
      {"code", &m.code},           {"pedestal_id", &m.pedestal_id},
      {"socket_code", &m.socket_code}, {"serial", &m.serial},
      {"resource_type", &m.resource_type}, {"resource_id", &m.resource_id},
      {"equipment_id", &m.equipment_id},   {"item_id", &m.item_id}};
  for (const auto& [key, raw] : patch.set) {
    OJson v;
    try {
      // An empty or unparsable value is treated as null, which resets the field in the branches
      // below instead of failing the request.
      v = OJson::parse(raw.bytes().empty() ? std::string("null") : raw.bytes());
    } catch (const std::exception&) {
      v = nullptr;
    }
    for (auto& [name, field] : texts) {
      // Anything but a string clears the field. For code this means a refusal, since ValidateMeter
      // requires it.
      if (key == name) *field = v.is_string() ? v.get<std::string>() : std::string();
    }
    if (key == "multiplier_milli") {
      // A value that is not an integer, null or 2.5 for instance, returns the multiplier to 1000.
      // An integer 0 is kept and then refused by ValidateMeter, unlike in CreateMeter.
      m.multiplier_milli = v.is_number_integer() ? v.get<int64_t>() : 1000;
    } else if (key == "rollover_milli") {
      m.rollover_milli =
          v.is_number_integer() ? std::optional<int64_t>(v.get<int64_t>()) : std::nullopt;
    } else if (key == "daily_threshold_milli") {
      m.daily_threshold_milli =
          v.is_number_integer() ? std::optional<int64_t>(v.get<int64_t>()) : std::nullopt;
    } else if (key == "active" && v.is_boolean()) {
      // Reached only for a real boolean, so null leaves the flag as it was.
      m.active = v.get<bool>();
    }
  }
  ValidateMeter(m);
  WriteMeter(ctx, p, scope, m, version);
  return MeterViewOf(ctx, scope, m.id);
}

MeterView Service::GetMeter(const Context& ctx, const Principal& p, std::string_view marina,
                            std::string_view id) const {
  const store::MarinaScope scope = AuthorizeAny(
      ctx, p, marina, {auth::Permission::kMarinaConfigure, auth::Permission::kPresenceWrite});
  return MeterViewOf(ctx, scope, id);
}

// Reads through the database handle, not a transaction, so CreateMeter and UpdateMeter call it
// only after WriteMeter has returned. A meter without readings keeps the default value of last.
MeterView Service::MeterViewOf(const Context& ctx, const store::MarinaScope& scope,
                               std::string_view id) const {
  MeterView view;
  try {
    view.row = store::GetUtilityMeter(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  auto last = store::LastMeterReadings(ctx, *d_.db, scope, {view.row.id});
  if (auto it = last.find(view.row.id); it != last.end()) view.last = it->second;
  return view;
}

std::pair<std::vector<MeterView>, std::string> Service::ListMeters(const Context& ctx,
                                                                   const Principal& p,
                                                                   std::string_view marina,
                                                                   const MeterFilter& f) const {
  const store::MarinaScope scope = AuthorizeAny(
      ctx, p, marina, {auth::Permission::kMarinaConfigure, auth::Permission::kPresenceWrite});
  auth::ValidationError v;
  store::UtilityMeterFilter sf;
  if (!f.kind.empty()) {
    if (UnitOf(f.kind).empty()) {
      v.Add("kind", "invalid");
    } else {
      sf.kinds = {f.kind};
    }
  }
  sf.active = f.active;
  if (f.route == "dock") {
    // The dock route overrides the caller's active filter and narrows the list to power and water,
    // unless a kind was given, which then stands.
    sf.active = true;
    if (f.kind.empty()) sf.kinds = {"power", "water"};
  } else if (!f.route.empty()) {
    v.Add("route", "invalid");
  }
  v.ThrowIfAny();
  sf.pedestal_id = f.pedestal_id;
  sf.resource_id = f.resource_id;
  sf.q = f.q;
  sf.cursor = f.cursor;
  store::Page<store::UtilityMeter> page = store::ListUtilityMeters(ctx, *d_.db, scope, sf, f.limit);
  // The last readings are fetched in one call for the whole page rather than meter by meter.
  std::vector<std::string> ids;
  for (const auto& m : page.items) ids.push_back(m.id);
  auto last = store::LastMeterReadings(ctx, *d_.db, scope, ids);
  std::vector<MeterView> out;
  out.reserve(page.items.size());
  for (store::UtilityMeter& m : page.items) {
    MeterView view;
    // The lookup comes before the move below, which may leave m.id empty.
    if (auto it = last.find(m.id); it != last.end()) view.last = it->second;
    view.row = std::move(m);
    out.push_back(std::move(view));
  }
  return {std::move(out), page.next_cursor};
}

}  // namespace vorlo::utility
