// Billing settings: the read shared by every reader, the validation of a change and its
// application in one transaction.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/apikeys.h"
#include "store/catalog.h"
#include "store/db/errors.h"
#include "store/fiscal_documents.h"

namespace vorlo::charge {
namespace {

using auth::Permission;

constexpr std::string_view kReminderLevels[] = {"pre_due", "due", "courteous", "formal",
                                                "final_notice"};
constexpr size_t kMaxReceiptFooter = 1000;

// Checks the shape only: 36 characters, hyphens at positions 8, 13, 18 and 23, hex digits of
// either case elsewhere. The version and variant digits are not examined, and an empty string
// fails on its length.
bool IsUUIDText(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

bool KnownOriginKey(std::string_view key) {
  return std::find(std::begin(store::kOriginKeys), std::end(store::kOriginKeys), key) !=
         std::end(store::kOriginKeys);
}

[[noreturn]] void Refuse(std::string field, std::string code) {
  throw auth::MakeValidationError(std::move(field), std::move(code));
}

// Turns stored JSON into a policy without ever failing the read. Empty input, a non-object or a
// missing "levels" array gives an empty list, which SettingsOf then replaces with the defaults.
ReminderPolicy DecodeReminder(const store::JSON& raw) {
  ReminderPolicy p;
  if (raw.empty()) return p;
  try {
    nlohmann::ordered_json j = json::Parse(raw.bytes());
    if (!j.is_object() || !j.contains("levels") || !j["levels"].is_array()) return p;
    for (const auto& l : j["levels"]) {
      ReminderLevel rl;
      // A missing key takes the fallback given here, but a key of the wrong type throws. One level
      // with "days": "7" as text therefore discards the whole list, including levels already read.
      rl.level = l.value("level", "");
      rl.days = l.value("days", int64_t{0});
      rl.enabled = l.value("enabled", false);
      p.levels.push_back(std::move(rl));
    }
  } catch (const std::exception&) {
    return {};
  }
  return p;
}

// Decodes field by field, unlike the reminder list: a missing or wrongly typed field keeps the
// ArrearsPolicy default while the others are still taken. With {"enabled": true, "days_overdue":
// 30.5}, enabled becomes true and the days stay at their default.
ArrearsPolicy DecodeArrears(const store::JSON& raw) {
  ArrearsPolicy a;
  if (raw.empty()) return a;
  try {
    nlohmann::ordered_json j = json::Parse(raw.bytes());
    if (!j.is_object()) return {};
    if (j.contains("enabled") && j["enabled"].is_boolean()) a.enabled = j["enabled"].get<bool>();
    if (j.contains("days_overdue") && j["days_overdue"].is_number_integer()) {
      a.days_overdue = j["days_overdue"].get<int64_t>();
    }
    if (j.contains("min_amount_cents") && j["min_amount_cents"].is_number_integer()) {
      a.min_amount_cents = j["min_amount_cents"].get<int64_t>();
    }
  } catch (const std::exception&) {
  }
  return a;
}

// The keys written here must match those DecodeReminder looks up. An empty policy is stored as an
// empty "levels" array, so it reads back as the defaults and cannot be used to turn reminders off;
// for that, levels are kept with enabled set to false.
store::JSON EncodeReminder(const ReminderPolicy& p) {
  json::Writer w;
  w.BeginObject().Key("levels").BeginArray();
  for (const ReminderLevel& l : p.levels) {
    w.BeginObject().Key("level").String(l.level).Key("days").Int(l.days).Key("enabled").Bool(
        l.enabled);
    w.EndObject();
  }
  w.EndArray().EndObject();
  return store::JSON(w.Take());
}

store::JSON EncodeArrears(const ArrearsPolicy& a) {
  json::Writer w;
  w.BeginObject()
      .Key("enabled")
      .Bool(a.enabled)
      .Key("days_overdue")
      .Int(a.days_overdue)
      .Key("min_amount_cents")
      .Int(a.min_amount_cents)
      .EndObject();
  return store::JSON(w.Take());
}

}  // namespace

// The level names are those of kReminderLevels and the offsets, -7 to 45, lie inside the range
// Validate accepts, so a client can send this policy back unchanged.
ReminderPolicy DefaultReminderPolicy() {
  return {{{"pre_due", -7, true},
           {"due", 0, true},
           {"courteous", 7, true},
           {"formal", 21, true},
           {"final_notice", 45, true}}};
}

// Builds the view that readers get from the raw row and the origin items. The row is kept as
// stored, so s.row.reminder_policy may be empty while s.reminder holds the defaults.
Settings SettingsOf(const store::BillingSettings& row,
                    const std::vector<store::ChargeOriginItem>& items) {
  Settings s;
  s.row = row;
  s.reminder = DecodeReminder(row.reminder_policy);
  if (s.reminder.levels.empty()) s.reminder = DefaultReminderPolicy();
  s.arrears = DecodeArrears(row.arrears_policy);
  for (const store::ChargeOriginItem& it : items) s.origin_items[it.origin_key] = it.item_id;
  return s;
}

// Stops at the first broken rule, so the order of the checks decides which field is reported. It
// also changes the input: the driver and the device id are trimmed in place, and the later save
// relies on those trimmed values. Existence of devices and items needs the database and is left to
// UpdateSettings.
void SettingsInput::Validate() {
  if (default_due_days < 0 || default_due_days > 365) Refuse("default_due_days", "range");
  if (reminder_hour < 0 || reminder_hour > 23) Refuse("reminder_hour", "range");
  if (export_reminder_days < 1 || export_reminder_days > 365) {
    Refuse("export_reminder_days", "range");
  }
  if (sepa_lead_days < 0 || sepa_lead_days > 30) Refuse("sepa_lead_days", "range");
  // The limit counts bytes, not characters, so an accented letter in UTF-8 uses two of the 1000.
  if (receipt_footer.size() > kMaxReceiptFooter) Refuse("receipt_footer", "too_long");
  // These limits apply even when arrears are disabled, so a stored policy can be enabled later
  // without holding an out-of-range value.
  if (arrears.days_overdue < 1 || arrears.days_overdue > 365 || arrears.min_amount_cents < 0) {
    Refuse("arrears_policy", "invalid");
  }
  fiscal_driver = std::string(TrimSpace(fiscal_driver));
  // The accepted drivers travel in the input itself, so the caller must fill fiscal_drivers before
  // validation; with an empty list every driver is refused.
  if (std::find(fiscal_drivers.begin(), fiscal_drivers.end(), fiscal_driver) ==
      fiscal_drivers.end()) {
    Refuse("fiscal_driver", "unknown");
  }
  fiscal_bridge_device_id = std::string(TrimSpace(fiscal_bridge_device_id));
  if (!fiscal_bridge_device_id.empty() && !IsUUIDText(fiscal_bridge_device_id)) {
    Refuse("fiscal_bridge_device_id", "invalid");
  }
  // The requirement runs one way: "bridge" needs a device, but a device id may accompany another
  // driver and is then still checked and saved.
  if (fiscal_driver == "bridge" && fiscal_bridge_device_id.empty()) {
    Refuse("fiscal_bridge_device_id", "required");
  }
  std::set<std::string> seen;
  for (const ReminderLevel& l : reminder.levels) {
    bool known = std::find(std::begin(kReminderLevels), std::end(kReminderLevels), l.level) !=
                 std::end(kReminderLevels);
    // The insert fails for a level already seen, which is how duplicates are caught. Levels may be
    // left out, and an empty list passes.
    if (!known || !seen.insert(l.level).second || l.days < -60 || l.days > 365) {
      Refuse("reminder_policy", "invalid");
    }
  }
  for (const auto& [key, item] : origin_items) {
    // An empty item id is refused as well, so a mapping is removed by leaving its key out, not by
    // sending a blank value.
    if (!KnownOriginKey(key) || !IsUUIDText(item)) Refuse("origin_items", "invalid");
  }
}

// Takes any runner, so the same read serves a plain connection and an open transaction, where it
// sees the changes not yet committed.
Settings Service::SettingsTx(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope) const {
  store::BillingSettings row = store::GetBillingSettings(ctx, r, scope, Now());
  return SettingsOf(row, store::OriginItems(ctx, r, scope));
}

// Either permission is enough to read, whereas UpdateSettings asks for kMarinaConfigure alone.
Settings Service::GetSettings(const Context& ctx, const Principal& p,
                              std::string_view marina_id) const {
  store::MarinaScope scope =
      p.AuthorizeAny(ctx, *d_.db, marina_id,
                     {Permission::kChargesManage, Permission::kMarinaConfigure})
          .first;
  return SettingsTx(ctx, *d_.db, scope);
}

Settings Service::UpdateSettings(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, int64_t expected_version,
                                 SettingsInput in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kMarinaConfigure);
  // Runs before the transaction opens, so malformed input costs no database work, and it comes
  // ahead of the version check: input that is both invalid and stale is reported as invalid.
  in.Validate();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = Now();
    store::BillingSettings row = store::GetBillingSettings(c, tx, scope, now);
    // Compared before the device and item lookups, so a stale caller hears about the version
    // first.
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    if (!in.fiscal_bridge_device_id.empty()) {
      bool ok = false;
      try {
        store::Device dev = store::GetDevice(c, tx, scope, in.fiscal_bridge_device_id);
        ok = dev.marina_id == scope.ID() && dev.kind == "desktop" && dev.access == "token" &&
             IsZero(dev.revoked_at);
      } catch (const Error& err) {
        // A missing device is refused just like one of the wrong kind. Other errors, such as a
        // database failure, must go on up and not be reported as bad input.
        if (!errors::Is(err, store::kErrNotFound)) throw;
      }
      if (!ok) Refuse("fiscal_bridge_device_id", "invalid");
    }
    // The set folds repeated items, because several origin keys may share one. With two keys
    // pointing at item b, one id is looked up and one found; comparing against the two map entries
    // would wrongly refuse the input.
    std::set<std::string> ids;
    for (const auto& [key, item] : in.origin_items) ids.insert(item);
    if (!ids.empty()) {
      auto found = store::ItemsByIDs(c, tx, scope, {ids.begin(), ids.end()});
      if (found.size() < ids.size()) Refuse("origin_items", "unknown_item");
    }
    row.default_due_days = in.default_due_days;
    row.auto_payment_request = in.auto_payment_request;
    row.reminder_policy = EncodeReminder(in.reminder);
    row.arrears_policy = EncodeArrears(in.arrears);
    row.reminder_hour = in.reminder_hour;
    row.export_reminder_days = in.export_reminder_days;
    row.fiscal_driver = in.fiscal_driver;
    row.receipt_footer = in.receipt_footer;
    row.sepa_lead_days = in.sepa_lead_days;
    row.fiscal_bridge_device_id = in.fiscal_bridge_device_id;
    Mapped([&] { store::SaveBillingSettings(c, tx, scope, row, expected_version, now); });
    store::SetFiscalBridgeDevice(c, tx, scope, in.fiscal_bridge_device_id);
    // The given map replaces the stored one whole, so keys absent from the input lose their item.
    store::ReplaceOriginItems(c, tx, scope, in.origin_items, now);

    json::Writer w;
    w.BeginObject()
        .Key("default_due_days").Int(in.default_due_days)
        .Key("auto_payment_request").Bool(in.auto_payment_request)
        .Key("reminder_hour").Int(in.reminder_hour)
        .Key("export_reminder_days").Int(in.export_reminder_days)
        .Key("fiscal_driver").String(in.fiscal_driver)
        .Key("sepa_lead_days").Int(in.sepa_lead_days)
        .Key("arrears_enabled").Bool(in.arrears.enabled)
        .Key("origin_items").Int(static_cast<int64_t>(in.origin_items.size()))
        .Key("fiscal_bridge_device_id").String(in.fiscal_bridge_device_id)
        .EndObject();
    // The audit entry and the outbox event are written through the same transaction as the
    // settings, so a rollback leaves neither behind.
    Write(c, tx, scope, p.Actor(), "billing_settings.update", "billing_settings", scope.ID(),
          w.Take());
    event::BillingChangedData ev;
    ev.entity = "settings";
    ev.entity_id = scope.ID();
    ev.change = "updated";
    d_.outbox->Write(c, tx, scope, "billing.changed", ev);
    // Reads back inside the transaction, so the caller gets the new version to send with the next
    // save, and defaults where an empty reminder list was stored.
    return SettingsTx(c, tx, scope);
  });
}

}  // namespace vorlo::charge
