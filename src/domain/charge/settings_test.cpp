/*
 * Covers reading and saving a marina's billing settings through the service, with real rows in the
 * fixture's database. Tests start from an input that passes validation, change what they want to
 * probe, and save it with an expected version. The version starts at 0 and rises by one with each
 * accepted save, so the order of saves within a test matters, while a refused save leaves it where
 * it was. Audit and outbox rows are counted to show that refusals write nothing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "domain/auth/errors.h"
#include "domain/charge/charge_fixture_test.h"
#include "store/apikeys.h"
#include "store/db/errors.h"

namespace vorlo::charge {
namespace {

class BillingSettingsTest : public testing::ChargeDBTest {
 protected:
  // The baseline passes every rule with "none" as driver and no device. fiscal_drivers has to be
  // filled because validation looks the driver up in that list. Reminder levels and origin items
  // stay unset.
  SettingsInput Valid() {
    SettingsInput in;
    in.default_due_days = 30;
    in.auto_payment_request = true;
    in.reminder_hour = 9;
    in.arrears = {false, 60, 0};
    in.export_reminder_days = 30;
    in.fiscal_driver = "none";
    in.fiscal_drivers = {"none", "export", "bridge"};
    return in;
  }

  // Inserts the row directly into the store, so a test can create devices that the settings must
  // refuse. The prefix also forms the token hash, so each device in a test gets its own.
  store::Device AddDevice(const store::MarinaScope& scope, std::string kind, std::string prefix,
                          std::string access = "token") {
    store::Device d;
    d.id = store::NewID();
    d.marina_id = scope.ID();
    d.user_id = user_id_;
    d.name = "Cassa";
    d.platform = "windows";
    d.kind = std::move(kind);
    d.token_prefix = prefix;
    d.token_hash = "hash-" + prefix;
    d.access = std::move(access);
    d.created_at = d.updated_at = now_;
    store::InsertDevice(ctx_, db(), d);
    return d;
  }

  // Saves as the owner of the fixture's marina; the expected version must be the one currently
  // stored, or the save is refused.
  Settings Save(int64_t expected, SettingsInput in) {
    return svc_->UpdateSettings(ctx_, owner_, marina_.ID(), expected, std::move(in));
  }
};
VORLO_DB_SUITE(BillingSettingsTest);

TEST_P(BillingSettingsTest, DefaultsThenVersionedSaves) {
  Settings s = svc_->GetSettings(ctx_, owner_, marina_.ID());
  // Version 0 is what a marina reads before its first save, and it is also the version that first
  // save must name.
  EXPECT_EQ(s.row.version, 0);
  EXPECT_EQ(s.row.default_due_days, 30);
  EXPECT_EQ(s.row.reminder_hour, 9);
  EXPECT_EQ(s.row.fiscal_driver, "none");
  EXPECT_EQ(s.reminder, DefaultReminderPolicy());
  EXPECT_EQ(s.arrears, (ArrearsPolicy{false, 60, 0}));
  EXPECT_TRUE(s.origin_items.empty());

  SettingsInput in = Valid();
  in.default_due_days = 0;
  in.fiscal_driver = "  export ";
  // One level is enough: the given list replaces the default five and is not merged with them. The
  // disabled flag must survive the round trip through JSON.
  in.reminder.levels = {{"formal", 30, false}};
  in.arrears = {true, 90, 5000};
  Settings saved = Save(0, in);
  EXPECT_EQ(saved.row.version, 1);
  EXPECT_EQ(saved.row.default_due_days, 0);
  EXPECT_EQ(saved.row.fiscal_driver, "export") << "stored trimmed";
  EXPECT_EQ(saved.reminder.levels, (std::vector<ReminderLevel>{{"formal", 30, false}}));
  EXPECT_EQ(saved.arrears, (ArrearsPolicy{true, 90, 5000}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'billing_settings.update' "
                  "AND entity_id = ?", {marina_.ID()}), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'billing.changed'"), 1);

  // The stored version is 1 by now, so naming 0 again is refused although the input itself is
  // valid.
  ExpectErr([&] { Save(0, Valid()); }, kErrVersionMismatch);
  // Clearing the list is a valid change and raises the version, yet the policy reads back as the
  // defaults.
  in.reminder.levels.clear();
  Settings second = Save(1, in);
  EXPECT_EQ(second.row.version, 2);
  EXPECT_EQ(second.reminder, DefaultReminderPolicy()) << "an empty list reads as the defaults";
  ExpectErr([&] { Save(1, in); }, kErrVersionMismatch);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'billing_settings.update'"), 2)
      << "refused saves leave no audit";

  // The second marina needs a principal with its own grant, since owner_ has no access to it.
  Settings other = svc_->GetSettings(ctx_, auth::Principal{.kind = "user", .user_id = user_id_,
      .grants = {{org_id_, other_.ID(), auth::Role::kOwner}}}, other_.ID());
  EXPECT_EQ(other.row.version, 0) << "another marina keeps its defaults";
}

TEST_P(BillingSettingsTest, Permissions) {
  // The office role may read but not change, and the dock role may do neither.
  EXPECT_EQ(svc_->GetSettings(ctx_, Member(auth::Role::kOffice), marina_.ID()).row.version, 0);
  ExpectErr([&] { svc_->GetSettings(ctx_, Member(auth::Role::kDock), marina_.ID()); },
            auth::kErrForbidden);
  ExpectErr([&] {
    svc_->UpdateSettings(ctx_, Member(auth::Role::kOffice), marina_.ID(), 0, Valid());
  }, auth::kErrForbidden);
  // A marina outside the owner's grants is reported as not found, not as forbidden, so its
  // existence is not revealed.
  ExpectErr([&] { svc_->GetSettings(ctx_, owner_, other_.ID()); }, auth::kErrNotFound);
}

TEST_P(BillingSettingsTest, ValidationInRuleOrder) {
  std::string item = AddItem(marina_, "MOOR");
  struct Case {
    const char* name;
    std::function<void(SettingsInput&)> edit;
    const char* want;
  };
  // Expected results have the form "field:code", with "<no error>" for an accepted save. Limits
  // are probed one step outside, such as 366 against a maximum of 365, and the footer also exactly
  // at its limit of 1000.
  const Case cases[] = {
      {"valid", [](SettingsInput&) {}, "<no error>"},
      {"due days 366", [](SettingsInput& i) { i.default_due_days = 366; }, "default_due_days:range"},
      {"due days -1", [](SettingsInput& i) { i.default_due_days = -1; }, "default_due_days:range"},
      {"hour 24", [](SettingsInput& i) { i.reminder_hour = 24; }, "reminder_hour:range"},
      {"export 0", [](SettingsInput& i) { i.export_reminder_days = 0; },
       "export_reminder_days:range"},
      {"sepa 31", [](SettingsInput& i) { i.sepa_lead_days = 31; }, "sepa_lead_days:range"},
      {"footer 1001", [](SettingsInput& i) { i.receipt_footer.assign(1001, 'x'); },
       "receipt_footer:too_long"},
      {"footer 1000", [](SettingsInput& i) { i.receipt_footer.assign(1000, 'x'); }, "<no error>"},
      {"arrears 0 disabled", [](SettingsInput& i) { i.arrears = {false, 0, 0}; },
       "arrears_policy:invalid"},
      {"arrears negative", [](SettingsInput& i) { i.arrears = {true, 30, -1}; },
       "arrears_policy:invalid"},
      {"driver unknown", [](SettingsInput& i) { i.fiscal_driver = "epson"; },
       "fiscal_driver:unknown"},
      {"device malformed", [](SettingsInput& i) { i.fiscal_bridge_device_id = "abc"; },
       "fiscal_bridge_device_id:invalid"},
      {"bridge without device", [](SettingsInput& i) { i.fiscal_driver = "bridge"; },
       "fiscal_bridge_device_id:required"},
      {"level twice", [](SettingsInput& i) { i.reminder.levels = {{"due", 0}, {"due", 3}}; },
       "reminder_policy:invalid"},
      {"level unknown", [](SettingsInput& i) { i.reminder.levels = {{"gentle", 0}}; },
       "reminder_policy:invalid"},
      {"level -61", [](SettingsInput& i) { i.reminder.levels = {{"pre_due", -61}}; },
       "reminder_policy:invalid"},
      {"origin empty id", [](SettingsInput& i) { i.origin_items["management_fee"] = ""; },
       "origin_items:invalid"},
      {"origin unknown key", [&](SettingsInput& i) { i.origin_items["parking"] = item; },
       "origin_items:invalid"},
      {"origin unknown item",
       [](SettingsInput& i) { i.origin_items["transfer_fee"] = store::NewID(); },
       "origin_items:unknown_item"},
      {"first rule wins",
       [](SettingsInput& i) {
         // Both values are out of range, but the hour is checked before the SEPA lead days, so
         // only the hour is reported.
         i.reminder_hour = 30;
         i.sepa_lead_days = 99;
       },
       "reminder_hour:range"},
  };
  for (const Case& c : cases) {
    SettingsInput in = Valid();
    c.edit(in);
    // Two cases are accepted and raise the version, so it is read again for each one. With a fixed
    // 0, the unknown item case would stop at the version check and never reach the item lookup.
    int64_t version = svc_->GetSettings(ctx_, owner_, marina_.ID()).row.version;
    EXPECT_EQ(Refusal([&] { Save(version, in); }), c.want) << c.name;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'billing_settings.update'"), 2)
      << "only the two valid saves were written";
}

TEST_P(BillingSettingsTest, BridgeDeviceMustBeAnActiveDesktopOfTheMarina) {
  // Each refused device breaks one condition only: phone the kind, browser the access type,
  // elsewhere the marina, and revoked the empty revocation time. A check that was dropped would
  // thus show up as one failing device.
  store::Device desk = AddDevice(marina_, "desktop", "dt_a");
  store::Device phone = AddDevice(marina_, "mobile", "dt_b");
  store::Device browser = AddDevice(marina_, "desktop", "dt_c", "browser");
  store::Device elsewhere = AddDevice(other_, "desktop", "dt_d");
  store::Device revoked = AddDevice(marina_, "desktop", "dt_e");
  store::RevokeDevice(ctx_, db(), marina_, revoked.id, now_);

  for (const store::Device* d : {&phone, &browser, &elsewhere, &revoked}) {
    SettingsInput in = Valid();
    in.fiscal_driver = "bridge";
    in.fiscal_bridge_device_id = d->id;
    // Version 0 works for all four because refused saves do not raise it.
    EXPECT_EQ(Refusal([&] { Save(0, in); }), "fiscal_bridge_device_id:invalid") << d->token_prefix;
  }
  SettingsInput in = Valid();
  in.fiscal_driver = "bridge";
  // The padding shows that the id is trimmed before its length is tested; untrimmed, its 38
  // characters would fail the UUID check.
  in.fiscal_bridge_device_id = " " + desk.id + " ";
  Settings s = Save(0, in);
  EXPECT_EQ(s.row.fiscal_bridge_device_id, desk.id);

  // A later save without a device clears it.
  Settings cleared = Save(1, Valid());
  EXPECT_EQ(cleared.row.fiscal_bridge_device_id, "");
  EXPECT_EQ(cleared.row.fiscal_driver, "none");
}

TEST_P(BillingSettingsTest, OriginItemsAreReplacedWhole) {
  std::string a = AddItem(marina_, "FEE"), b = AddItem(marina_, "ADV"), c = AddItem(marina_, "OB");
  // The item has the same code as one in the first marina but belongs to the other, so the lookup
  // within the scope must not find it.
  std::string foreign = AddItem(other_, "FEE");
  SettingsInput in = Valid();
  in.origin_items = {{"management_fee", a}, {"common_advance", b}, {"opening_balance", c}};
  EXPECT_EQ(Save(0, in).origin_items.size(), 3u);

  in.origin_items = {{"management_fee", b}, {"transfer_fee", foreign}};
  // Two distinct ids are asked for and only b is found, so the whole change is refused, including
  // the valid entry. The version stays at 1, which the next save relies on.
  EXPECT_EQ(Refusal([&] { Save(1, in); }), "origin_items:unknown_item");

  // Two keys share item b, which is allowed. The keys from the first save that are missing here,
  // common_advance and opening_balance, must be gone afterwards.
  in.origin_items = {{"management_fee", b}, {"common_balance", b}};
  Settings s = Save(1, in);
  EXPECT_EQ(s.origin_items,
            (std::map<std::string, std::string>{{"common_balance", b}, {"management_fee", b}}));
  // A separate read must agree with what the save returned, since that result was read before the
  // commit.
  EXPECT_EQ(svc_->GetSettings(ctx_, owner_, marina_.ID()).origin_items, s.origin_items);
}

}  // namespace
}  // namespace vorlo::charge
