/*
 * Exercises the policy functions through their public interface: decoding and its refusals, the
 * round trip through text, merging with field errors, the choice of effective clauses and the
 * conversion for the planner. Merge tests go through a helper that returns the collected errors,
 * and fixed-date cases build on the built-in payment clause so that only the dates differ. Several
 * checks compare exact text or the exact order of errors, so reordering the encoder's members or
 * the validators' checks makes them fail.
 */
#include "domain/contract/policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/contract_settings.h"

namespace vorlo::contract {
namespace {

using auth::FieldError;

// Returns the field errors in the order they were added. The merged policy is copied to `out` even
// when there are errors, which lets a test look at what an invalid input produces.
std::vector<FieldError> Merge(const PolicyInput& input, const Policy& base = {},
                              Policy* out = nullptr) {
  auth::ValidationError errs;
  Policy merged = MergePolicy(errs, &input, base);
  if (out != nullptr) *out = merged;
  return errs.fields;
}

// Does not check that the shares add up to 10000, so callers can build refused schedules on
// purpose.
PaymentPolicy FixedPayment(std::vector<FixedDueOn> dates) {
  PaymentPolicy p = BuiltinPayment();
  p.schedule.mode = "fixed_dates";
  p.schedule.dates = std::move(dates);
  return p;
}

TEST(ContractPolicyDecodeTest, EmptyForms) {
  EXPECT_EQ(DecodePolicy(""), Policy{});
  EXPECT_EQ(DecodePolicy("{}"), Policy{});
  // The space makes the text miss the shortcut for "{}", so this one goes through the parser and
  // the member walk.
  EXPECT_EQ(DecodePolicy("{ }"), Policy{});
  // Decoding does not fill in the current version; a missing one stays 0 until MergePolicy stamps
  // it.
  EXPECT_EQ(DecodePolicy("{ }").version, 0);
}

TEST(ContractPolicyDecodeTest, RefusesWhatTheDocumentDoesNotDefine) {
  // The first three have unknown members at the root, in a nested object and in an array element;
  // payment_mode is known only inside online. Then come wrong types, a root that is not an object
  // and a text cut off before its closing brace. That last one fails in the parser and so takes
  // the other error path, which must give the same prefix.
  const std::vector<std::string> bad = {
      R"({"payment_mode":"full"})",
      R"({"payment":{"schedule":{"mode":"single","extra":1}}})",
      R"({"online":{"cancellation_tiers":[{"min_days_before":1,"refund_bp":2,"x":3}]}})",
      R"({"version":"2"})",
      R"({"version":1.5})",
      R"({"renewal":{"tacit":"yes"}})",
      R"([])",
      R"({"version":2)",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    try {
      DecodePolicy(text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& err) {
      // With 0 as the start position, rfind can match only at the beginning, so this tests the
      // prefix and leaves the reason open.
      EXPECT_EQ(err.message().rfind("contract policy: ", 0), 0u) << err.message();
    }
  }
}

TEST(ContractPolicyDecodeTest, RoundTrip) {
  Policy p;
  p.version = 2;
  p.release_policy = "with_consent";
  p.allow_segments = true;
  p.payment = FixedPayment({{"06-30", 5000}, {"2025-12-15", 5000}});
  // The deposit has cents present at 0 and no bp, which is the case an encoder testing values
  // instead of presence would lose.
  p.payment->deposit = DepositPolicy{std::nullopt, 0};
  p.payment->early_payment = EarlyPaymentPolicy{300, 10};
  p.payment->sepa = true;
  p.renewal = RenewalPolicy{true, 90};
  p.cancellation = CancellationPolicy{30, "none", 500};
  // The inner pairs are min_days_before and refund_bp. Their order must survive, since the vectors
  // are compared element by element.
  p.online = OnlinePolicy{{{7, 5000}, {30, 10000}}, "deposit", 3000, "credit", "never"};
  const std::string text = EncodePolicy(p);
  EXPECT_EQ(DecodePolicy(text), p);
  // The deposit's cents key is present at 0 and stays so; bp stays absent.
  EXPECT_NE(text.find(R"("deposit":{"cents":0})"), std::string::npos) << text;

  // Pins the exact stored text: the four plain members are there even at their defaults, and
  // absent clauses leave no key behind.
  Policy bare;
  EXPECT_EQ(EncodePolicy(bare),
            R"({"version":0,"reprice_on_move":false,"release_policy":"","allow_segments":false})");
  Policy single;
  // Inside a payment clause the rule differs: deposit and early_payment appear as null, while the
  // schedule shrinks to its mode because the rest is empty or 0.
  single.payment = BuiltinPayment();
  EXPECT_EQ(EncodePolicy(single),
            R"({"version":0,"reprice_on_move":false,"release_policy":"","allow_segments":false,)"
            R"("payment":{"deposit":null,"deposit_due_days":0,"schedule":{"mode":"single"},)"
            R"("issue_days_before_due":15,"rounding_unit_cents":1,"early_payment":null,"sepa":false}})");
}

struct MergeCase {
  std::string name;
  PolicyInput input;
  std::vector<FieldError> want;
};

TEST(ContractPolicyMergeTest, FieldErrors) {
  PaymentPolicy both_keys = BuiltinPayment();
  // A bp of 0 still counts as given, so together with cents it makes two keys and is refused.
  both_keys.deposit = DepositPolicy{0, 500};
  PaymentPolicy interval_zero = BuiltinPayment();
  interval_zero.schedule.mode = "interval";
  // The count is left at 0, which is what makes this interval schedule invalid.
  interval_zero.schedule.every_months = 1;

  // The date cases sit at the edges: 5000 + 4999 is 9999 and falls one short of the whole.
  // "2025-02-30" fails when Planner parses it, whereas "13-01" passes Planner and is refused by
  // the schedule check. The last case breaks every check at once and fixes the order of the
  // errors; its version 0 is refused because it is given, though a stored policy may hold 0.
  const std::vector<MergeCase> cases = {
      {"version 1", {.version = 1}, {}},
      {"version 3", {.version = 3}, {{"policy.version", "invalid"}}},
      {"release policy", {.release_policy = "sometimes"}, {{"policy.release_policy", "invalid"}}},
      {"deposit with both keys", {.payment = both_keys}, {{"policy.payment.deposit", "invalid"}}},
      {"fixed 5000+5000", {.payment = FixedPayment({{"06-30", 5000}, {"12-15", 5000}})}, {}},
      {"fixed 5000+4999",
       {.payment = FixedPayment({{"06-30", 5000}, {"12-15", 4999}})},
       {{"policy.payment", "invalid"}}},
      {"impossible full date",
       {.payment = FixedPayment({{"2025-02-30", 10000}})},
       {{"policy.payment", "invalid"}}},
      {"month 13", {.payment = FixedPayment({{"13-01", 10000}})}, {{"policy.payment", "invalid"}}},
      {"interval count 0", {.payment = interval_zero}, {{"policy.payment", "invalid"}}},
      {"cancellation without refund",
       {.cancellation = CancellationPolicy{30, "", 0}},
       {{"policy.cancellation.refund", "invalid"}}},
      {"renewal notice 365", {.renewal = RenewalPolicy{false, 365}}, {}},
      {"renewal notice 366",
       {.renewal = RenewalPolicy{false, 366}},
       {{"policy.renewal.notice_days", "invalid"}}},
      {"renewal notice -1",
       {.renewal = RenewalPolicy{false, -1}},
       {{"policy.renewal.notice_days", "invalid"}}},
      {"every error in order",
       {.version = 0,
        .release_policy = "",
        .payment = interval_zero,
        .renewal = RenewalPolicy{false, 400},
        .cancellation = CancellationPolicy{-1, "all", 10001}},
       {{"policy.version", "invalid"},
        {"policy.release_policy", "invalid"},
        {"policy.payment", "invalid"},
        {"policy.renewal.notice_days", "invalid"},
        {"policy.cancellation.refund", "invalid"},
        {"policy.cancellation.penalty_bp", "invalid"},
        {"policy.cancellation.notice_days", "invalid"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole list, so an extra, missing or reordered error fails the case.
    EXPECT_EQ(Merge(c.input), c.want);
  }
}

TEST(ContractPolicyMergeTest, CopiesOverridesAndKeepsTheRest) {
  Policy base;
  base.version = 0;
  base.reprice_on_move = true;
  base.renewal = RenewalPolicy{true, 30};
  base.online = OnlinePolicy{{}, "full", 0, "refund", "after_confirmation"};

  auth::ValidationError errs;
  // Even without any input the result is not a plain copy of the base: its version goes from 0 to
  // 2.
  EXPECT_EQ(MergePolicy(errs, nullptr, base).version, 2);

  PolicyInput input;
  input.version = 1;
  input.payment = FixedPayment({{"06-30", 10000}});
  input.allow_segments = true;
  Policy merged;
  EXPECT_TRUE(Merge(input, base, &merged).empty());
  // The input asked for version 1, which is accepted but not copied.
  EXPECT_EQ(merged.version, 2);
  // Not set in the input, so the base's true must remain; an unset flag is not the same as false.
  EXPECT_TRUE(merged.reprice_on_move);
  EXPECT_TRUE(merged.allow_segments);
  EXPECT_EQ(merged.payment, input.payment);
  EXPECT_EQ(merged.renewal, base.renewal);
  EXPECT_EQ(merged.online, base.online);

  // Invalid values are still copied; the caller must not store them.
  input = PolicyInput{.release_policy = "bad"};
  EXPECT_FALSE(Merge(input, base, &merged).empty());
  EXPECT_EQ(merged.release_policy, "bad");
}

// Covers the levels in turn: built-in clauses alone, a mix of all three levels, and a default that
// cannot be decoded.
TEST(ContractPolicyEffectiveTest, EachClauseFromTheFirstLevelThatHasIt) {
  store::ContractSettings empty_default;
  empty_default.default_policy = store::JSON("{}");
  EffectiveClauses builtin = Effective(Policy{}, &empty_default);
  EXPECT_EQ(builtin.payment.schedule.mode, "single");
  EXPECT_EQ(builtin.payment.issue_days_before_due, 15);
  EXPECT_EQ(builtin.payment.rounding_unit_cents, 1);
  EXPECT_FALSE(builtin.payment.deposit.has_value());
  EXPECT_EQ(builtin.renewal, (RenewalPolicy{false, 60}));
  EXPECT_EQ(builtin.cancellation, (CancellationPolicy{30, "pro_rata", 0}));
  // No settings at all must give the same clause as settings with an empty default.
  EXPECT_EQ(Effective(Policy{}, nullptr).payment, builtin.payment);

  store::ContractSettings with_default;
  with_default.default_policy = store::JSON(
      R"({"payment":{"deposit":null,"deposit_due_days":3,"schedule":{"mode":"interval",)"
      R"("every_months":1,"count":2},"issue_days_before_due":5,"rounding_unit_cents":100,)"
      R"("early_payment":null,"sepa":true},"cancellation":{"notice_days":10,"refund":"none",)"
      R"("penalty_bp":0}})");
  // The contract has only a cancellation clause, and the default has payment and cancellation but
  // no renewal. So cancellation comes from the contract although the default has one too, payment
  // from the default, and renewal from the built-in clause.
  Policy own;
  own.cancellation = CancellationPolicy{60, "pro_rata", 1000};
  EffectiveClauses mixed = Effective(own, &with_default);
  EXPECT_EQ(mixed.payment.schedule.mode, "interval");
  EXPECT_EQ(mixed.payment.deposit_due_days, 3);
  EXPECT_TRUE(mixed.payment.sepa);
  EXPECT_EQ(mixed.cancellation, own.cancellation);
  EXPECT_EQ(mixed.renewal, BuiltinRenewal());

  store::ContractSettings broken;
  // The unknown member makes DecodePolicy throw; Effective must absorb that and go on to the
  // built-in clause.
  broken.default_policy = store::JSON(R"({"payment_mode":"full"})");
  EXPECT_EQ(Effective(Policy{}, &broken).payment, BuiltinPayment());
}

TEST(ContractPolicyPlannerTest, Converts) {
  // One date for each way through Planner: the short form, a valid full date and a full date with
  // month 13.
  PaymentPolicy p = FixedPayment({{"06-30", 4000}, {"2025-12-15", 3000}, {"2025-13-01", 3000}});
  p.deposit = DepositPolicy{2000, std::nullopt};
  p.early_payment = EarlyPaymentPolicy{100, 5};
  p.rounding_unit_cents = 100;
  schedule::PaymentPolicy s = Planner(p);
  ASSERT_TRUE(s.deposit.has_value());
  EXPECT_EQ(*s.deposit, (schedule::Deposit{2000, 0}));
  ASSERT_EQ(s.schedule.dates.size(), 3u);
  EXPECT_EQ(s.schedule.dates[0].month_day, "06-30");
  // The short form leaves the full date unset.
  EXPECT_TRUE(s.schedule.dates[0].date.IsZero());
  EXPECT_EQ(s.schedule.dates[1].date, calendar::Parse("2025-12-15"));
  // The bad date is marked and kept, so the list still has three entries and the conversion itself
  // does not throw.
  EXPECT_EQ(s.schedule.dates[2].month_day, "invalid");
  EXPECT_EQ(s.rounding_unit, 100);
  ASSERT_TRUE(s.early_payment.has_value());
  EXPECT_EQ(*s.early_payment, (schedule::EarlyPayment{100, 5}));
  EXPECT_FALSE(Planner(BuiltinPayment()).deposit.has_value());
}

}  // namespace
}  // namespace vorlo::contract
