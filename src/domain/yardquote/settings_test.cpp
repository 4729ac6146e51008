/*
 * Covers the yard settings from the service down to the stored row, and the small helpers for
 * texts, codes and errors. The first two tests run against a database: they save through
 * PutSettings, compare the returned view and count rows to see what was or was not written. Both
 * start from a marina without saved settings, which is why their first save passes version 0. The
 * last two call free functions only and need neither service nor database.
 */
#include <gtest/gtest.h>

#include <functional>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/yardquote/fixture_test.h"
#include "domain/yardquote/service.h"
#include "store/db/errors.h"

namespace vorlo::yardquote {
namespace {

class YardSettingsTest : public testing::YardServiceTest {
};

VORLO_DB_SUITE(YardSettingsTest);

// Follows the version through its life: 0 for the defaults, 1 after the first save, a refused save
// that still sends 0, then 2.
TEST_P(YardSettingsTest, DefaultsFirstSaveAndVersions) {
  SettingsView v = svc_->GetSettings(ctx_, owner_, marina_.ID());
  EXPECT_EQ(v.row.version, 0);
  EXPECT_EQ(v.row.quote_validity_days, 30);
  EXPECT_EQ(v.row.deposit_bp, 3000);
  EXPECT_TRUE(v.row.advance_on_accept);
  EXPECT_EQ(v.row.external_markup_bp, 2000);
  EXPECT_EQ(v.row.external_item_id, "");
  EXPECT_EQ(v.row.lift_from_slot, 28);
  EXPECT_EQ(v.row.lift_to_slot, 76);
  EXPECT_FALSE(v.row.lift_request_on_move);
  // The default row stores its vessel as JSON, so this also passes through TestVesselJSON and
  // TestVesselOf.
  EXPECT_EQ(v.test_vessel, TestVessel{});
  EXPECT_EQ(v.test_vessel.engines_kw, std::vector<int64_t>{55});

  // Both values are the highest accepted ones.
  SettingsInput in;
  in.quote_validity_days = 365;
  in.external_markup_bp = 100000;
  v = svc_->PutSettings(ctx_, owner_, marina_.ID(), 0, in);
  EXPECT_EQ(v.row.version, 1);
  EXPECT_EQ(v.row.quote_validity_days, 365);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'yard_settings.update'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'yard_catalog.changed'"), 1);

  EXPECT_EQ(Outcome([&] { svc_->PutSettings(ctx_, owner_, marina_.ID(), 0, in); }),
            std::vector<std::string>{"yardquote: version mismatch"});
  // An input without fields is still a save and raises the version.
  v = svc_->PutSettings(ctx_, owner_, marina_.ID(), 1, SettingsInput{});
  EXPECT_EQ(v.row.version, 2);
}

// Every refused case sends version 0 and gets field errors back, not a version mismatch, which
// already shows that no earlier case left a row behind.
TEST_P(YardSettingsTest, FieldErrorsWriteNothing) {
  struct Case {
    std::function<void(SettingsInput&)> set;
    std::vector<std::string> want;
  };
  // Starts from the default vessel, so only the changed fields can fail. The zero year is allowed
  // and adds no error.
  TestVessel bad;
  bad.engines_kw = {-1, 5, -2};
  bad.year_built = 0;
  TestVessel many;
  // Nine engines are one above the limit, and the size check reports once for the list.
  many.engines_kw = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The expected errors follow the order of checks in ValidTestVessel, so draft comes before hull
  // type although it is set after it here.
  TestVessel shape;
  shape.loa_cm = 0;
  shape.beam_cm = 5001;
  shape.hull_type = "raft";
  shape.draft_cm = -1;
  // In the first case 76 lies within the range of lift_from_slot but is not below the default
  // lift_to_slot of 76, so the error names the other field. In the second, 97 breaks only the
  // range and gives a single error.
  const Case cases[] = {
      {[](SettingsInput& i) { i.lift_from_slot = 76; }, {"lift_to_slot:invalid"}},
      {[](SettingsInput& i) { i.lift_to_slot = 97; }, {"lift_to_slot:invalid"}},
      {[](SettingsInput& i) { i.quote_validity_days = 0; }, {"quote_validity_days:invalid"}},
      {[](SettingsInput& i) { i.deposit_bp = 10001; }, {"deposit_bp:invalid"}},
      {[](SettingsInput& i) { i.external_markup_bp = -1; }, {"external_markup_bp:invalid"}},
      {[](SettingsInput& i) { i.external_item_id = store::NewID(); }, {"external_item_id:not_found"}},
      {[&](SettingsInput& i) { i.test_vessel = bad; },
       {"test_vessel.engines_kw:invalid", "test_vessel.engines_kw:invalid"}},
      {[&](SettingsInput& i) { i.test_vessel = many; }, {"test_vessel.engines_kw:invalid"}},
      {[&](SettingsInput& i) { i.test_vessel = shape; },
       {"test_vessel.loa_cm:invalid", "test_vessel.beam_cm:invalid", "test_vessel.draft_cm:invalid",
        "test_vessel.hull_type:invalid"}},
  };
  for (const auto& c : cases) {
    SettingsInput in;
    c.set(in);
    EXPECT_EQ(Outcome([&] { svc_->PutSettings(ctx_, owner_, marina_.ID(), 0, in); }), c.want);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM yard_settings"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 0);

  // The edges that are accepted; clearing the external item wins over naming one.
  SettingsInput ok;
  // The highest pair that passes: 95 is the last start, and the end must lie above it.
  ok.lift_from_slot = 95;
  ok.lift_to_slot = 96;
  ok.test_vessel = TestVessel{};
  ok.test_vessel->year_built = 0;
  // A fresh id that no item has; it would give not_found, as in the case above, if it were looked
  // up.
  ok.external_item_id = store::NewID();
  ok.clear_external_item = true;
  SettingsView v = svc_->PutSettings(ctx_, owner_, marina_.ID(), 0, ok);
  EXPECT_EQ(v.row.lift_from_slot, 95);
  EXPECT_EQ(v.row.external_item_id, "");
  EXPECT_EQ(v.test_vessel.year_built, 0);
}

TEST(YardTestVessel, StoredFormsAndDefaults) {
  EXPECT_EQ(TestVesselOf(store::JSON("{}")), TestVessel{});
  EXPECT_EQ(TestVesselOf(store::JSON()), TestVessel{});
  // The beam is dropped too, because a length of zero discards the whole vessel.
  EXPECT_EQ(TestVesselOf(store::JSON(R"({"loa_cm":0,"beam_cm":300})")), TestVessel{});
  EXPECT_EQ(TestVesselOf(store::JSON("not json")), TestVessel{});
  TestVessel v = TestVesselOf(store::JSON(R"({"loa_cm":900,"beam_cm":300,"hull_type":"rib"})"));
  EXPECT_EQ(v.loa_cm, 900);
  EXPECT_EQ(v.draft_cm, 0);
  EXPECT_TRUE(v.engines_kw.empty());
  // Compares the exact text, so key order counts. Air draft, waterline length, displacement and
  // hull material are unset in the default and must not appear.
  EXPECT_EQ(TestVesselJSON(TestVessel{}),
            R"({"loa_cm":1200,"beam_cm":400,"draft_cm":150,"hull_type":"monohull_sail","engines_kw":[55],"year_built":2010})");
  EXPECT_EQ(TestVesselOf(store::JSON(TestVesselJSON(TestVessel{}))), TestVessel{});
}

TEST(YardHelpers, TextsCodesAndErrors) {
  // The two bytes are one character in UTF-8, so the text has 1000 bytes but 500 characters. It
  // passes a limit of 500, which shows that characters are counted; one more fails.
  std::string e500;
  for (int i = 0; i < 500; ++i) e500 += "\xc3\xa9";
  EXPECT_TRUE(CleanText(e500, 500).second);
  EXPECT_FALSE(CleanText(e500 + "\xc3\xa9", 500).second);
  // The byte 0xff cannot occur in valid UTF-8.
  EXPECT_FALSE(CleanText("ab\xff", 500).second);
  // Blank text is trimmed to nothing and still counts as valid; a caller that needs text must test
  // for empty itself.
  EXPECT_EQ(CleanText("   ", 10), (std::pair<std::string, bool>{"", true}));
  EXPECT_EQ(CleanText("  a b\n ", 10).first, "a b");

  const std::optional<std::string> en = "Lift";
  // The language matches regardless of case and region. A shortened tag, an empty one or an empty
  // translation falls back to the first text.
  EXPECT_EQ(Localized("Alaggio", en, "EN-GB"), "Lift");
  EXPECT_EQ(Localized("Alaggio", en, "e"), "Alaggio");
  EXPECT_EQ(Localized("Alaggio", en, ""), "Alaggio");
  EXPECT_EQ(Localized("Alaggio", en, "it"), "Alaggio");
  EXPECT_EQ(Localized("Alaggio", std::string(""), "en"), "Alaggio");

  EXPECT_TRUE(ValidUpperCode("HAUL-OUT_1"));
  EXPECT_FALSE(ValidUpperCode("haul"));
  EXPECT_FALSE(ValidUpperCode(std::string(17, 'A')));
  EXPECT_TRUE(ValidLowerCode("rigger-2"));
  EXPECT_TRUE(ValidFormulaName("hull_band"));
  EXPECT_FALSE(ValidFormulaName("1band"));
  EXPECT_FALSE(ValidFormulaName("a-b"));
  EXPECT_TRUE(ValidFormulaName(std::string(32, 'a')));
  EXPECT_FALSE(ValidFormulaName(std::string(33, 'a')));
  EXPECT_TRUE(ValidEnumValue("9mm"));
  EXPECT_FALSE(ValidEnumValue(""));

  // Errors of the store come out as those of the domain, which is what callers of the service test
  // for.
  EXPECT_TRUE(errors::Is(VersionErr(Error(store::kErrNotFound)), auth::kErrNotFound));
  EXPECT_TRUE(errors::Is(VersionErr(Error(store::kErrVersionMismatch)), kErrVersionMismatch));
  // Even with an empty list the error keeps its kind, so errors::Is works without looking at the
  // issues.
  EXPECT_TRUE(errors::Is(MakeBlockingError({}), kErrNoPrice));
  EXPECT_EQ(std::string(MakeBlockingError({}).what()), "yardquote: blocking issues");
  EXPECT_TRUE(errors::Is(MakeFormulaError({}), kErrFormulaInvalid));
}

}  // namespace
}  // namespace vorlo::yardquote
