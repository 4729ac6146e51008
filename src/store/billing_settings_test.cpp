/*
 * Exercises the billing settings store against a real database: defaults, versioned saves, origin
 * items, the contract selection and the check slot. Each case writes through the store's functions
 * and reads back through them, with direct SQL only for rows the store functions under test do not
 * create or count. The cases lean on the fixture for the context, two marinas, a user and a fixed
 * time. The last case also changes process-wide state and has to put it back.
 */
#include "store/billing_settings.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "store/charges_fixture_test.h"
#include "store/installments.h"

namespace vorlo::store {
namespace {

class BillingSettingsTest : public ChargeStoreTest {};

TEST_P(BillingSettingsTest, DefaultsStandInUntilTheFirstSave) {
  // Counts statements to show that a read of missing settings costs one query and nothing more.
  CountingRunner counting(db());
  BillingSettings b = GetBillingSettings(ctx_, counting, marina_, now_);
  EXPECT_EQ(counting.statements, 1);
  EXPECT_EQ(b, DefaultBillingSettings(marina_.ID(), now_));
  EXPECT_EQ(b.version, 0);
  EXPECT_EQ(b.default_due_days, 30);
  EXPECT_EQ(b.reminder_hour, 9);
  EXPECT_EQ(b.fiscal_driver, "none");
  // The byte counts pin the length of the two built-in documents, so an edit to either that
  // changes its length must update the number here.
  EXPECT_EQ(b.arrears_policy.bytes().size(), 56u);
  EXPECT_EQ(b.reminder_policy.bytes().size(), 237u);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM billing_settings")->Int(0), 0);
}

TEST_P(BillingSettingsTest, SavesAreVersionedAndLeaveTheBridgeDeviceAlone) {
  std::string device = NewID();
  db().Exec(ctx_,
            "INSERT INTO devices (id, marina_id, user_id, name, platform, kind, token_prefix, "
            "token_hash, created_at, updated_at) VALUES (?, ?, ?, 'Desk', 'windows', 'desktop', "
            "'p', 'h', ?, ?)",
            {device, marina_.ID(), user_id_, now_, now_});
  BillingSettings b = GetBillingSettings(ctx_, db(), marina_, now_);
  b.default_due_days = 15;
  b.fiscal_bridge_device_id = device;
  SaveBillingSettings(ctx_, db(), marina_, b, 0, now_);
  EXPECT_EQ(b.version, 1);
  BillingSettings stored = GetBillingSettings(ctx_, db(), marina_, now_);
  // PostgreSQL keeps jsonb members in an order of its own: the documents compare parsed.
  EXPECT_EQ(nlohmann::json::parse(stored.reminder_policy.bytes()),
            nlohmann::json::parse(b.reminder_policy.bytes()));
  EXPECT_EQ(nlohmann::json::parse(stored.arrears_policy.bytes()),
            nlohmann::json::parse(b.arrears_policy.bytes()));
  // With the policies already compared as parsed JSON, copying them over lets the equality below
  // check every other field, including the times and the device id.
  stored.reminder_policy = b.reminder_policy;
  stored.arrears_policy = b.arrears_policy;
  EXPECT_EQ(stored, b);

  // Works on a copy because a save writes into its argument before the outcome is known; `b` has
  // to stay as stored for the next step.
  BillingSettings again = b;
  EXPECT_CHARGE_ERR(SaveBillingSettings(ctx_, db(), marina_, again, 0, now_),
                    kErrVersionMismatch);
  // Clears the device in the record only. The update does not list that column, so the stored id
  // must survive.
  b.fiscal_bridge_device_id = "";
  b.receipt_footer = "Grazie";
  SaveBillingSettings(ctx_, db(), marina_, b, 1, now_);
  EXPECT_EQ(b.version, 2);
  stored = GetBillingSettings(ctx_, db(), marina_, now_);
  EXPECT_EQ(stored.version, 2);
  EXPECT_EQ(stored.receipt_footer, "Grazie");
  EXPECT_EQ(stored.fiscal_bridge_device_id, device) << "a save never moves the bridge device";
  // The row is at version 2 by now, so an expected 1 is stale.
  EXPECT_CHARGE_ERR(SaveBillingSettings(ctx_, db(), marina_, b, 1, now_), kErrVersionMismatch);

  b.reminder_hour = 24;  // outside the table's range
  EXPECT_THROW(SaveBillingSettings(ctx_, db(), marina_, b, 2, now_), Error);
  // The other marina has no row and still reads as defaults, whatever was saved for the first one.
  EXPECT_EQ(GetBillingSettings(ctx_, db(), other_, now_).version, 0) << "per marina";
}

// Of the five entries, the blank item and the unknown key are dropped, which leaves three rows.
// They come back sorted by key, so "common_advance" is first and "transfer_fee" last.
TEST_P(BillingSettingsTest, OriginItemsAreReplacedWhole) {
  std::string item = AddChargeItem("MOOR"), item2 = AddChargeItem("FEE");
  ReplaceOriginItems(ctx_, db(), marina_,
                     {{"opening_balance", item},
                      {"deposit_retention", ""},
                      {"not_a_key", item2},
                      {"transfer_fee", item2},
                      {"common_advance", item}},
                     now_);
  std::vector<ChargeOriginItem> got = OriginItems(ctx_, db(), marina_);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].origin_key, "common_advance");
  EXPECT_EQ(got[2].origin_key, "transfer_fee");
  EXPECT_EQ(OriginItem(ctx_, db(), marina_, "opening_balance"), item);
  EXPECT_EQ(OriginItem(ctx_, db(), marina_, "deposit_retention"), "");
  EXPECT_EQ(OriginItem(ctx_, db(), other_, "opening_balance"), "");

  // An item of another marina fails on the composite key.
  EXPECT_THROW(ReplaceOriginItems(ctx_, db(), other_, {{"opening_balance", item}}, now_), Error);
  // An empty map stops after the delete, which clears the marina's items.
  ReplaceOriginItems(ctx_, db(), marina_, {}, now_);
  EXPECT_TRUE(OriginItems(ctx_, db(), marina_).empty());
}

// Builds two contracts that qualify and five that each miss a condition of the query, so a
// condition that stops working lets an extra id through.
TEST_P(BillingSettingsTest, ContractsForTargetCheckTakeCompleteBilledContracts) {
  auto contract = [&](std::string kind, std::string status, int64_t plan) {
    Contract c = NewContract(std::move(kind));
    c.status = std::move(status);
    c.installment_plan_version = plan;
    InsertContract(ctx_, db(), c);
    return c;
  };
  // Cancels by writing the column after the insert, since the selection looks only at the charge's
  // stored status, origin and contract.
  auto charge = [&](const Contract& c, std::string origin, bool cancelled = false) {
    Charge ch = NewCharge(12200, std::move(origin), NewID());
    ch.contract_id = c.id;
    AddCharge(ch);
    if (cancelled) SetChargeColumns(ch, "payment_status = 'cancelled'");
  };
  auto instalment = [&](const Contract& c, std::string status) {
    Installment i;
    i.id = NewID();
    i.marina_id = marina_.ID();
    i.contract_id = c.id;
    i.seq = 1;
    i.kind = "single";
    i.issue_on = ContractDay(1, 1);
    i.due_on = ContractDay(1, 31);
    i.status = std::move(status);
    i.created_at = i.updated_at = now_;
    InsertInstallments(ctx_, db(), {i});
  };
  Contract done = contract("mooring", "active", 1);
  instalment(done, "issued");
  charge(done, "installment");
  // Differs from the first contract only in its instalment, which is still scheduled, so its
  // billing is not complete.
  Contract pending = contract("mooring", "active", 1);
  instalment(pending, "scheduled");
  charge(pending, "installment");
  Contract draft = contract("mooring", "draft", 1);
  charge(draft, "installment");
  // Plan version 0 rules out a mooring contract, while the transit contract below qualifies with
  // the same 0.
  Contract no_plan = contract("mooring", "active", 0);
  charge(no_plan, "installment");
  Contract transit = contract("transit", "confirmed", 0);
  charge(transit, "transit");
  Contract held = contract("transit", "held", 0);
  charge(held, "transit");
  // The manual charge has an origin that does not count and the transit charge is cancelled, so no
  // live charge is left.
  Contract manual_only = contract("transit", "arrived", 0);
  charge(manual_only, "manual");
  charge(manual_only, "transit", true);

  std::vector<std::string> ids;
  for (const Contract& c : ContractsForTargetCheck(ctx_, db(), marina_)) ids.push_back(c.id);
  std::vector<std::string> want = {done.id, transit.id};
  // New ids need not sort in creation order, and the query returns its rows by id.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);

  // The registered check is kept for a checker and never run by the store.
  int calls = 0;
  // Captures `calls` by reference, so the registration must not outlive this test.
  RegisterChargeTargetCheck([&](const Context& c, Runner& r, const MarinaScope& scope) {
    ++calls;
    std::vector<Violation> out;
    for (const Contract& k : ContractsForTargetCheck(c, r, scope)) {
      out.push_back({"B57", {k.id}, "target"});
    }
    return out;
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(RegisteredChargeTargetCheck()(ctx_, db(), marina_).size(), 2u);
  // Empties the slot, which is shared by the whole process, and shows that a null check reads back
  // as none.
  RegisterChargeTargetCheck(nullptr);
  EXPECT_FALSE(RegisteredChargeTargetCheck());
}

VORLO_STORE_SUITE(BillingSettingsTest);

}  // namespace
}  // namespace vorlo::store
