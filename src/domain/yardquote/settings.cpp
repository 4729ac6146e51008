// Yard settings: one row per marina, the built-in defaults (version 0) until the first save.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/yardquote/service.h"
#include "store/catalog.h"
#include "store/db/errors.h"

namespace vorlo::yardquote {

// Optional measures that are zero and empty lists or texts are left out, while loa_cm, beam_cm and
// hull_type are written whatever they hold. TestVesselOf reads a missing key back as zero, so the
// two stay a pair: year_built 0 leaves no key and comes back as 0, not as the default 2010.
std::string TestVesselJSON(const TestVessel& v) {
  json::Writer w;
  w.BeginObject().Key("loa_cm").Int(v.loa_cm).Key("beam_cm").Int(v.beam_cm);
  if (v.draft_cm != 0) w.Key("draft_cm").Int(v.draft_cm);
  if (v.air_draft_cm != 0) w.Key("air_draft_cm").Int(v.air_draft_cm);
  if (v.lwl_cm != 0) w.Key("lwl_cm").Int(v.lwl_cm);
  if (v.displacement_kg != 0) w.Key("displacement_kg").Int(v.displacement_kg);
  w.Key("hull_type").String(v.hull_type);
  if (!v.hull_material.empty()) w.Key("hull_material").String(v.hull_material);
  if (!v.engines_kw.empty()) {
    w.Key("engines_kw").BeginArray();
    for (int64_t kw : v.engines_kw) w.Int(kw);
    w.EndArray();
  }
  if (v.year_built != 0) w.Key("year_built").Int(v.year_built);
  w.EndObject();
  return w.Take();
}

namespace {

// Missing and null both read as 0. Any other value that is not an integer, such as 9.5 or "9",
// throws, and TestVesselOf turns that into the default vessel.
int64_t SettingsInt(const nlohmann::ordered_json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return 0;
  if (!it->is_number_integer()) throw Error(json::kErrInvalidJSON);
  return it->get<int64_t>();
}

std::string SettingsStr(const nlohmann::ordered_json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return "";
  if (!it->is_string()) throw Error(json::kErrInvalidJSON);
  return it->get<std::string>();
}

}  // namespace

// Gives either the vessel as stored or the complete default one, never a mix of both, so a caller
// needs no error path for a damaged row.
TestVessel TestVesselOf(const store::JSON& stored) {
  // Two bytes or fewer cannot hold a member, so "{}" and an empty value mean that no vessel was
  // chosen and yield the defaults.
  if (stored.bytes().size() <= 2) return TestVessel{};
  try {
    const auto o = json::Parse(stored.bytes());
    if (!o.is_object()) return TestVessel{};
    // Keys left out of the stored form are zero, not the defaults.
    TestVessel v{0, 0, 0, 0, 0, 0, "", "", {}, 0};
    v.loa_cm = SettingsInt(o, "loa_cm");
    v.beam_cm = SettingsInt(o, "beam_cm");
    v.draft_cm = SettingsInt(o, "draft_cm");
    v.air_draft_cm = SettingsInt(o, "air_draft_cm");
    v.lwl_cm = SettingsInt(o, "lwl_cm");
    v.displacement_kg = SettingsInt(o, "displacement_kg");
    v.hull_type = SettingsStr(o, "hull_type");
    v.hull_material = SettingsStr(o, "hull_material");
    // A missing list leaves the engines empty instead of bringing back the default engine. One bad
    // element gives up the whole vessel.
    if (auto it = o.find("engines_kw"); it != o.end() && !it->is_null()) {
      if (!it->is_array()) return TestVessel{};
      for (const auto& e : *it) {
        if (!e.is_number_integer()) return TestVessel{};
        v.engines_kw.push_back(e.get<int64_t>());
      }
    }
    v.year_built = SettingsInt(o, "year_built");
    // A vessel without a positive length counts as not set. {"loa_cm":0,"beam_cm":300} therefore
    // gives the default beam of 400, not 300.
    if (v.loa_cm <= 0) return TestVessel{};
    return v;
  } catch (const Error&) {
    return TestVessel{};
  }
}

// Adds to ve and does not throw, so PutSettings can report these errors together with those of the
// other fields. Zero passes for the measures that TestVesselJSON leaves out, because there it
// means "not given".
void ValidTestVessel(auth::ValidationError& ve, const TestVessel& v) {
  if (v.loa_cm < 1 || v.loa_cm > 20000) ve.Add("test_vessel.loa_cm", "invalid");
  if (v.beam_cm < 1 || v.beam_cm > 5000) ve.Add("test_vessel.beam_cm", "invalid");
  if (v.draft_cm < 0) ve.Add("test_vessel.draft_cm", "invalid");
  if (v.air_draft_cm < 0) ve.Add("test_vessel.air_draft_cm", "invalid");
  if (v.lwl_cm < 0) ve.Add("test_vessel.lwl_cm", "invalid");
  if (v.displacement_kg < 0) ve.Add("test_vessel.displacement_kg", "invalid");
  if (std::find(std::begin(kHullTypes), std::end(kHullTypes), v.hull_type) == std::end(kHullTypes)) {
    ve.Add("test_vessel.hull_type", "invalid");
  }
  if (v.engines_kw.size() > 8) ve.Add("test_vessel.engines_kw", "invalid");
  // Each negative entry adds its own error under the same field: {-1, 5, -2} gives two.
  for (int64_t kw : v.engines_kw) {
    if (kw < 0) ve.Add("test_vessel.engines_kw", "invalid");
  }
  if (v.year_built < 0 || v.year_built > 9999) ve.Add("test_vessel.year_built", "invalid");
}

// Fields not set here keep the initial values of the struct. Version 0 is what a caller has to
// send with the first save.
store::YardSettings DefaultSettings(std::string_view marina_id) {
  store::YardSettings s;
  s.marina_id = marina_id;
  s.test_vessel = store::JSON(TestVesselJSON(TestVessel{}));
  s.version = 0;
  return s;
}

// Only a missing row turns into defaults; other store errors pass through, so a failed read is not
// mistaken for a marina that never saved. Taking a Runner lets the same read work on the plain
// database and inside the transaction of PutSettings.
store::YardSettings Service::SettingsTx(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope) const {
  try {
    return store::GetYardSettings(ctx, r, scope);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return DefaultSettings(scope.ID());
    throw;
  }
}

SettingsView Service::GetSettings(const Context& ctx, const Principal& p,
                                  std::string_view marina_id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::YardSettings row = SettingsTx(ctx, *d_.db, scope);
  // Decoded before the return statement moves row away.
  TestVessel vessel = TestVesselOf(row.test_vessel);
  return {std::move(row), std::move(vessel)};
}

// Merges the given fields into the current settings, checks the result and saves it in one
// transaction. Fields absent from the input keep their value, and an empty input still saves and
// raises the version.
SettingsView Service::PutSettings(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, int64_t version,
                                  const SettingsInput& in) const {
  const store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::YardSettings s = SettingsTx(cx, tx, scope);
    // A stale version is refused before the fields are looked at, so the caller gets this error
    // and no field errors. For a marina without a row the matching version is 0.
    if (s.version != version) throw Error(kErrVersionMismatch);
    auth::ValidationError ve;
    if (in.test_vessel) {
      ValidTestVessel(ve, *in.test_vessel);
      // Refused values are copied into s as well, here and below. They go no further, because
      // ve.Err() throws before the save.
      s.test_vessel = store::JSON(TestVesselJSON(*in.test_vessel));
    }
    if (in.quote_validity_days) {
      if (*in.quote_validity_days < 1 || *in.quote_validity_days > 365) {
        ve.Add("quote_validity_days", "invalid");
      }
      s.quote_validity_days = *in.quote_validity_days;
    }
    if (in.deposit_bp) {
      if (*in.deposit_bp < 0 || *in.deposit_bp > 10000) ve.Add("deposit_bp", "invalid");
      s.deposit_bp = *in.deposit_bp;
    }
    if (in.external_markup_bp) {
      if (*in.external_markup_bp < 0 || *in.external_markup_bp > 100000) {
        ve.Add("external_markup_bp", "invalid");
      }
      s.external_markup_bp = *in.external_markup_bp;
    }
    if (in.lift_from_slot) {
      if (*in.lift_from_slot < 0 || *in.lift_from_slot > 95) ve.Add("lift_from_slot", "invalid");
      s.lift_from_slot = *in.lift_from_slot;
    }
    if (in.lift_to_slot) {
      if (*in.lift_to_slot < 1 || *in.lift_to_slot > 96) ve.Add("lift_to_slot", "invalid");
      s.lift_to_slot = *in.lift_to_slot;
    }
    // Compares the merged pair, so a change of one end is checked against the stored other end:
    // sending only lift_from_slot 76 fails against the default lift_to_slot 76. The error is put
    // on lift_to_slot whichever end was sent.
    if (s.lift_from_slot >= s.lift_to_slot) ve.Add("lift_to_slot", "invalid");
    if (in.advance_on_accept) s.advance_on_accept = *in.advance_on_accept;
    if (in.fixed_includes_external) s.fixed_includes_external = *in.fixed_includes_external;
    if (in.workers_issue_materials) s.workers_issue_materials = *in.workers_issue_materials;
    if (in.lift_request_on_move) s.lift_request_on_move = *in.lift_request_on_move;
    if (in.clear_external_item) {
      s.external_item_id.clear();
    } else if (in.external_item_id) {
      // An unknown item becomes a field error, reported along with the rest; any other store error
      // ends the transaction. When clearing is asked for, the given id is not looked up at all.
      try {
        store::GetItem(cx, tx, scope, *in.external_item_id);
      } catch (const Error& e) {
        if (!errors::Is(e, store::kErrNotFound)) throw;
        ve.Add("external_item_id", "not_found");
      }
      s.external_item_id = *in.external_item_id;
    }
    if (auto err = ve.Err()) throw *err;
    try {
      // The expected version goes to the store too, and VersionErr turns the store's version error
      // into the one this domain reports.
      store::SaveYardSettings(cx, tx, scope, s, version, Now());
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Holds the merged values, so fields the caller left out appear with the value they kept.
    json::Writer diff;
    diff.BeginObject()
        .Key("quote_validity_days").Int(s.quote_validity_days)
        .Key("deposit_bp").Int(s.deposit_bp)
        .Key("advance_on_accept").Bool(s.advance_on_accept)
        .Key("external_markup_bp").Int(s.external_markup_bp)
        .Key("lift_from_slot").Int(s.lift_from_slot)
        .Key("lift_to_slot").Int(s.lift_to_slot)
        .EndObject();
    // Runs inside the transaction, so the audit entry and the change event stand or fall with the
    // saved row.
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "yard_settings.update", "settings",
                   scope.ID(), diff.Take());
  });
  // Read again after the transaction, so the view carries the new version that the next save must
  // send.
  return GetSettings(ctx, p, marina_id);
}

}  // namespace vorlo::yardquote
