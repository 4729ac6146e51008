// The frame of the fleet service (authorisation with row checks, audit, catalogue-item checks,
// the marina's zone, error translation) and the marina's rental settings.
#include "domain/rental/fleet/service.h"

#include <set>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/rental/fleet/internal.h"
#include "store/cash.h"
#include "store/deadlines.h"

namespace vorlo::rental::fleet {

using namespace internal;
using Json = nlohmann::json;

namespace internal {

// Provides the common ground for the fleet service's operations and keeps the rental settings of a
// marina. Stored JSON is decoded leniently, so damaged text turns into empty values, while input
// is checked strictly before it is saved. Authorize yields the scope that later store calls need,
// and Audit and ItemCheck take the caller's Runner, so they join its transaction. Saving settings
// goes from version check through validation and write to audit in one transaction, followed by a
// fresh read.
std::string LabelProblem(const std::map<std::string, std::string>& label, size_t max) {
  auto it = label.find("it");
  if (it == label.end() || it->second.empty()) return "required";
  for (const auto& [lang, text] : label) {
    // The key is measured in bytes and the text in characters, so accented letters count once.
    // "ita" as a key is invalid, while an empty text passes for any language but "it".
    if (lang.size() != 2 || CountRunes(text) > max) return "invalid";
  }
  return "";
}

store::JSON LabelJSON(const std::map<std::string, std::string>& label) {
  // Starting from an explicit object makes an empty label "{}" and not "null". The map is sorted
  // by key, so equal labels give equal text.
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  for (const auto& [lang, text] : label) o[lang] = text;
  return store::JSON(o.dump());
}

}  // namespace internal

namespace {

std::map<std::string, std::string> LabelOf(const Json& o) {
  std::map<std::string, std::string> out;
  // Also catches the discarded value that a failed parse returns, so callers need not test for it.
  if (!o.is_object()) return out;
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

Json ParseArray(const store::JSON& text) {
  if (text.empty()) return Json::array();
  // With exceptions turned off, bad text gives a discarded value, which is no array and so becomes
  // an empty one on the next line.
  Json j = Json::parse(text.bytes(), nullptr, false);
  return j.is_array() ? j : Json::array();
}

// A missing key, a text such as "3" and a fraction such as 3.5 all give 0.
int64_t IntOf(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

std::string TextOf(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unreadable texts give empty lists: a read never fails on them.
Settings Decode(store::RentalSettings row) {
  Settings s;
  for (const Json& b : ParseArray(row.bands)) {
    if (!b.is_object()) continue;
    // Damaged fields become empty or 0 and the band is kept; it is skipped only when the entry is
    // not an object at all.
    s.bands.push_back(store::RentalBand{TextOf(b, "code"), IntOf(b, "from_slot"),
                                        IntOf(b, "to_slot"),
                                        LabelOf(b.value("label", Json::object()))});
  }
  for (const Json& c : ParseArray(row.checklist)) {
    if (!c.is_object()) continue;
    store::RentalChecklistItem item{TextOf(c, "key"), LabelOf(c.value("label", Json::object())),
                                    {}};
    if (auto it = c.find("categories"); it != c.end() && it->is_array()) {
      for (const Json& cat : *it) {
        if (cat.is_string()) item.categories.push_back(cat.get<std::string>());
      }
    }
    s.checklist.push_back(std::move(item));
  }
  s.deposit_modes = DecodeStrings(row.deposit_modes);
  // Moved last, because everything above still reads the row's texts.
  s.row = std::move(row);
  return s;
}

}  // namespace

// An absent list and an empty one both give "[]", so the stored text is always an array.
store::JSON EncodeStrings(const std::optional<std::vector<std::string>>& list) {
  Json a = Json::array();
  if (list) {
    for (const std::string& s : *list) a.push_back(s);
  }
  return store::JSON(a.dump());
}

// Entries that are not strings are dropped and the rest keep their order. Unreadable text gives an
// empty list, which callers cannot tell from a stored "[]".
std::vector<std::string> DecodeStrings(const store::JSON& text) {
  std::vector<std::string> out;
  for (const Json& v : ParseArray(text)) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// Empty or unreadable text gives an empty map, which LabelProblem then reports as "required".
std::map<std::string, std::string> FormulaName(const store::JSON& name) {
  if (name.empty()) return {};
  return LabelOf(Json::parse(name.bytes(), nullptr, false));
}

// The form the slot rules work on: the opening window, the buffer and the bands without their
// labels.
slots::Settings Settings::Slots() const {
  slots::Settings s{row.open_from_slot, row.open_to_slot, {}, row.buffer_slots};
  for (const store::RentalBand& b : bands) s.bands.push_back({b.code, b.from_slot, b.to_slot});
  return s;
}

Service::Service(Deps deps) : d_(std::move(deps)) {}

// The service's one source of time, in UTC for stored stamps. Where a local date matters, as in
// QuoteOn, the caller converts it.
Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// The permission is checked before the rows, so a caller without it learns nothing about which ids
// exist. The row check reads outside any transaction, so updates must fetch the row again in their
// own.
store::MarinaScope Service::Authorize(
    const Context& ctx, const Principal& p, std::string_view marina, auth::Permission perm,
    std::initializer_list<std::pair<std::string_view, std::string_view>> rows) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, perm);
  for (const auto& [table, id] : rows) {
    try {
      store::RentalExists(ctx, *d_.db, scope, table, id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
  }
  return scope;
}

void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const Principal* p, std::string_view action, std::string_view entity,
                    std::string_view id, std::string diff) const {
  // Without an audit writer the operation goes on unrecorded.
  if (d_.audit == nullptr) return;
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, auth::ActorOf(p), action, entity, id, std::move(diff)));
}

// Adds a problem to v instead of throwing, so it can run among other field checks. Errors other
// than a missing item still propagate.
void Service::ItemCheck(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        auth::ValidationError& v, std::string_view field,
                        std::string_view item_id, bool rental_only) const {
  // Empty means "no item" and passes; a caller that needs one has to add "required" itself, as
  // CreateExtra does.
  if (item_id.empty()) return;
  std::string code;
  try {
    code = store::ItemRevenueClassCode(ctx, r, scope, item_id);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
    v.Add(std::string(field), "not_found");
    return;
  }
  if (rental_only && code != "rental") v.Add(std::string(field), "not_rental");
}

// ---- Settings ----

Settings Service::LoadSettingsTx(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope) const {
  // The flag does not come from the row: it is asked for on each load, and an error from that
  // check fails the load. PutSettings does its last read without this method for that reason.
  Settings s = Decode(store::LoadRentalSettings(ctx, r, scope));
  if (d_.preauth != nullptr) s.preauth_available = d_.preauth->PreauthAvailable(ctx, r, scope);
  return s;
}

Settings Service::GetSettings(const Context& ctx, const Principal& p,
                              std::string_view marina) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kRentalManage);
  return LoadSettingsTx(ctx, *d_.db, scope);
}

// Works in two stages. The field checks gather all their problems first, and the slot rules and
// the check against existing formulas run only if there are none.
void Service::ValidateSettingsInput(const Context& ctx, store::Tx& tx,
                                    const store::MarinaScope& scope, SettingsInput& in) const {
  auth::ValidationError v;
  for (const store::RentalBand& b : in.bands) {
    if (!IsCode(b.code, 16, false)) v.Add("bands.code", "invalid");
    if (std::string problem = LabelProblem(b.label, 40); !problem.empty()) {
      v.Add("bands.label", problem);
    }
  }
  auto range = [&v](int64_t value, int64_t lo, int64_t hi, const char* field) {
    // Both ends are allowed: a desk_hold_minutes of 5 or 1440 passes, 4 or 1441 does not.
    if (value < lo || value > hi) v.Add(field, "out_of_range");
  };
  range(in.desk_hold_minutes, 5, 1440, "desk_hold_minutes");
  range(in.no_show_after_minutes, 0, 1440, "no_show_after_minutes");
  range(in.licence_threshold_kw_milli, 1, 10'000'000, "licence_threshold_kw_milli");
  if (in.checklist.empty() || in.checklist.size() > 30) v.Add("checklist", "out_of_range");
  std::set<std::string, std::less<>> keys;
  for (const store::RentalChecklistItem& item : in.checklist) {
    // A repeated key counts as invalid, because insert reports false the second time. A malformed
    // key is never inserted.
    if (!IsCode(item.key, 32, false) || !keys.insert(item.key).second) {
      v.Add("checklist.key", "invalid");
    }
    if (std::string problem = LabelProblem(item.label, 80); !problem.empty()) {
      v.Add("checklist.label", problem);
    }
    for (const std::string& c : item.categories) {
      if (!OneOf(c, kCategories)) {
        v.Add("checklist.categories", "invalid");
        // One problem per checklist item is enough; the next item is still checked.
        break;
      }
    }
  }
  range(in.checkout_min_photos, 0, 10, "checkout_min_photos");
  range(in.checkin_min_photos, 0, 10, "checkin_min_photos");
  if (in.deposit_modes.empty()) {
    v.Add("deposit_modes", "required");
  } else {
    static constexpr std::string_view kModes[] = {"cash", "card_pos", "preauth"};
    std::set<std::string, std::less<>> seen;
    for (const std::string& m : in.deposit_modes) {
      // Listing "cash" twice is as invalid as an unknown mode.
      if (!OneOf(m, kModes) || !seen.insert(m).second) {
        v.Add("deposit_modes", "invalid");
        break;
      }
    }
  }
  range(in.identity_retention_days, 30, 3650, "identity_retention_days");
  // The skipper's item must be of the "rental" revenue class, while the damage item may be of any.
  // Both may be empty.
  ItemCheck(ctx, tx, scope, v, "skipper_item_id", in.skipper_item_id, true);
  ItemCheck(ctx, tx, scope, v, "damage_item_id", in.damage_item_id, false);
  if (!in.default_register_id.empty()) {
    try {
      store::GetCashRegister(ctx, tx, scope, in.default_register_id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      v.Add("default_register_id", "not_found");
    }
  }
  if (v.Empty()) {
    std::vector<slots::Band> bands;
    for (const store::RentalBand& b : in.bands) bands.push_back({b.code, b.from_slot, b.to_slot});
    try {
      slots::ValidateSettings(in.open_from_slot, in.open_to_slot, bands, in.buffer_slots);
      std::set<std::string, std::less<>> codes;
      for (const store::RentalBand& b : in.bands) codes.insert(b.code);
      // No active filter is passed, so a switched-off formula also keeps its band in use. Dropping
      // band "am" while a half-day formula names it gives "in_use".
      for (const store::RentalFormula& f : store::ListRentalFormulas(ctx, tx, scope, std::nullopt)) {
        if (f.kind == "half_day" && !codes.contains(f.band_code)) {
          v.Add("bands", "in_use");
          break;
        }
      }
    } catch (const Error& e) {
      const slots::RangeError* re = errors::As<slots::RangeError>(e);
      // The try block also covers the store read of the formulas, whose errors must go on
      // unchanged.
      if (re == nullptr) throw;
      // Thrown as an error of its own, not as a field problem, so callers can tell a gap shorter
      // than the buffer from a malformed band.
      if (re->code == slots::kBandGapLtBuffer) throw Error(kErrBandGap);
      // Picks the field to blame: what the rule names by default, "bands" for any half-day error,
      // and "open_window" when no name is given.
      std::string field = re->expected;
      if (re->kind == "half_day") field = "bands";
      if (field.empty()) field = "open_window";
      v.Add(field, "invalid");
    }
  }
  v.ThrowIfAny();
}

Settings Service::PutSettings(const Context& ctx, const Principal& p, std::string_view marina,
                              int64_t expected, const SettingsInput& input) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kMarinaConfigure);
  SettingsInput in = input;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RentalSettings current = store::LoadRentalSettings(cx, tx, scope);
    if (current.version != expected) throw Error(kErrVersionMismatch);
    ValidateSettingsInput(cx, tx, scope, in);
    // Starts from the stored row, so columns the input does not carry keep their values.
    store::RentalSettings row = current;
    row.open_from_slot = in.open_from_slot;
    row.open_to_slot = in.open_to_slot;
    row.bands = store::EncodeRentalBands(in.bands);
    row.buffer_slots = in.buffer_slots;
    row.desk_hold_minutes = in.desk_hold_minutes;
    row.no_show_after_minutes = in.no_show_after_minutes;
    row.licence_threshold_kw_milli = in.licence_threshold_kw_milli;
    row.skipper_item_id = in.skipper_item_id;
    row.damage_item_id = in.damage_item_id;
    row.checklist = store::EncodeRentalChecklist(in.checklist);
    row.checkout_min_photos = in.checkout_min_photos;
    row.checkin_min_photos = in.checkin_min_photos;
    row.deposit_modes = EncodeStrings(in.deposit_modes);
    row.identity_retention_days = in.identity_retention_days;
    row.default_register_id = in.default_register_id;
    // The store gets the expected version as well, and Translate turns a mismatch found there into
    // the same error as the check above.
    Translate([&] { store::SaveRentalSettings(cx, tx, scope, row, expected, Now()); });
    nlohmann::ordered_json diff;
    diff["open_from_slot"] = row.open_from_slot;
    diff["open_to_slot"] = row.open_to_slot;
    diff["buffer_slots"] = row.buffer_slots;
    // The count alone, so an edit that keeps the number of bands does not show in this field.
    diff["bands"] = in.bands.size();
    Audit(cx, tx, scope, &p, "rental_settings.update", "rental_settings", scope.ID(),
          diff.dump());
  });
  // Read again after the commit. The save is stored even when the pre-authorisation check
  // fails now, so that failure only reads as "not available" instead of answering an error
  // for a write that happened.
  Settings s = Decode(store::LoadRentalSettings(ctx, *d_.db, scope));
  if (d_.preauth != nullptr) {
    try {
      s.preauth_available = d_.preauth->PreauthAvailable(ctx, *d_.db, scope);
    } catch (const Error& e) {
      d_.log.Warn("rental settings: pre-authorisation check failed after save",
                  {{"marina_id", scope.ID()}, {"err", e.what()}});
    }
  }
  return s;
}

}  // namespace vorlo::rental::fleet
