/*
 * Checks that the stored JSON forms survive a write, a read and a second write, and that damaged
 * text raises the stored-value error. The round trips compare serialized text, so a member the
 * writer emits but the reader drops shows up as a difference. FullCatalog supplies the
 * wide-ranging data; tests that price with it first change a few rules and items on their own
 * copy.
 */
#include "pricing/stored_json.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "pricing/errors.h"
#include "pricing/quote.h"
#include "pricing/test_fixture.h"

namespace vorlo::pricing {
namespace {

using testing::D;

// A catalogue that sets every member the writers know, at least once.
Catalog FullCatalog() {
  // Starts from the shared fixture and adds to it, so entries at a fixed index may come from that
  // fixture and not from the lines below.
  Catalog c = testing::BaseCatalog();
  ListSettings& s = c.price_list.settings;
  s.dimension_source = "max";
  s.length_rounding = {50, "half_even"};
  s.min_beam_ratio = Ratio{1, 3};
  s.split["*"] = "pro_rata_daily";
  s.split["annual"] = "whole_months";
  s.rounding["*"] = "euro";
  // One policy has only an amount and the next only a percentage, so a reader that filled the
  // unset half with 0 would change the output.
  s.deposits["transit"] = {std::nullopt, Cents(5000)};
  s.deposits["*"] = {3000, std::nullopt};
  s.season_window = DateRange{D("2025-04-01"), D("2025-10-31")};
  s.publish_matrix = true;
  c.price_list.periods.push_back({"HIGH", "season", {{D("2025-07-01"), D("2025-08-31")}}});
  c.price_list.periods.push_back({"EV", "event", {}});
  c.price_list.bands.push_back({"S", 1000, ""});
  // Covers an unset limit together with characters that some JSON writers escape.
  c.price_list.bands.push_back({"XL", std::nullopt, "L<8>&"});
  Item svc = testing::ServiceItem("water", 0);
  svc.vat_nature = "N4";
  svc.revenue_class = "services";
  svc.external_code = "W-1";
  svc.active = false;
  c.items.push_back(svc);
  Rule base = testing::Base("r1", "berth", "night", 0, "length_band");
  base.seq = 7;
  base.priority = -1000;
  // INT64_MAX here and INT64_MIN in the discount below are the ends of the integer range; a detour
  // through a double would not bring INT64_MAX back intact.
  base.amounts = {{"S", Cents(2500)}, {"XL", Cents(INT64_MAX)}};
  base.includes = {{"water", qty::Milli(1500)}};
  base.scope.periods = {"HIGH"};
  base.scope.channels = {"desk", "online"};
  c.rules.push_back(base);
  Rule mod = testing::Modifier("r2", 1500, std::nullopt, true);
  mod.conditions = {{"catamaran"}, 50, 2, 30, 0, 90};
  mod.target_item_types = {"berth_fee"};
  mod.name = "Multiscafo \xe2\x80\xa8 <b>";
  c.rules.push_back(mod);
  Rule disc = testing::Discount("r3", "promo", std::nullopt, INT64_MIN);
  disc.promo_code = "SUMMER";
  disc.target_item_ids = {"berth"};
  disc.scope.customer_categories = {"member"};
  c.rules.push_back(disc);
  return c;
}

// The default Catalog{} checks the other extreme, where nearly everything is empty or unset. Equal
// bytes matter because the hash must be the same for a catalogue that has been stored and
// reloaded.
TEST(PricingJsonRead, CatalogueRoundTripsToTheSameBytesAndHash) {
  for (const Catalog& c : {testing::BaseCatalog(), FullCatalog(), Catalog{}}) {
    std::string once = CanonicalJSON(c);
    Catalog back = ReadCatalog(once);
    EXPECT_EQ(CanonicalJSON(back), once);
    EXPECT_EQ(CatalogHash(back), CatalogHash(c));
  }
}

TEST(PricingJsonRead, RulesAndSettingsRoundTrip) {
  Catalog c = FullCatalog();
  for (const Rule& r : c.rules) {
    std::string once = ToJSON(r);
    EXPECT_EQ(ToJSON(ReadRule(once)), once) << once;
  }
  std::string settings = ToJSON(c.price_list.settings);
  EXPECT_EQ(ToJSON(ReadSettings(settings)), settings);
}

TEST(PricingJsonRead, BreakdownAndInputRoundTrip) {
  Catalog c = FullCatalog();
  Input in = testing::Stay("transit", "2025-07-30", "2025-08-02");
  in.vessel = Vessel{950, 320, "catamaran"};
  in.resource = {"L8", 1000, 400, {"g1"}};
  in.services = {{"water", qty::Milli(2000)}};
  in.deposit = DepositPolicy{1000, std::nullopt};
  in.quoted_on = D("2025-06-01");
  // These edits make rules[0] usable for pricing: both bands get ordinary amounts, and with the
  // period list cleared Matches no longer limits it to certain nights.
  c.rules[0].amounts["S"] = Cents(2500);
  c.rules[0].amounts["XL"] = Cents(3000);
  c.rules[0].scope.periods.clear();
  c.items[1].active = true;
  pricing::Input priced = in;
  priced.services.clear();  // no rule of the fixture prices the service
  Breakdown b = Quote(priced, c);
  ASSERT_FALSE(b.lines.empty());
  std::string once = ToJSON(b);
  EXPECT_EQ(ToJSON(ReadBreakdown(once)), once);
  // Writes `in`, not `priced`, so the services list is part of the input round trip even though it
  // was not priced.
  std::string input = ToJSON(in);
  EXPECT_EQ(ToJSON(ReadInput(input)), input);
}

TEST(PricingJsonRead, StoredColumnsThatDoNotReadAreErrors) {
  // Missing, null and unknown members read; anything else that does not read is an error,
  // never the zero value a damaged row would price with.
  struct Case {
    std::string json;
    bool reads;
    std::string want_name;
    // The two wanted values are compared only for cases that read; in the others they are fillers.
    int64_t want_priority;
  };
  // The failing cases differ in kind: text that is no JSON, valid JSON that is no object, members
  // of a wrong kind, a fraction, an integer beyond 64 signed bits, and wrong values inside a map
  // or an array.
  for (const Case& c : std::vector<Case>{
           {"", true, "", 0},
           {R"({"name":"A","priority":12,"extra":{"x":1}})", true, "A", 12},
           {R"({"name":null,"conditions":null,"amounts":{}})", true, "", 0},
           {"not json", false, "", 0},
           {"null", false, "", 0},
           {R"([1,2])", false, "", 0},
           {R"({"name":"A","priority":"high"})", false, "", 0},
           {R"({"name":7})", false, "", 0},
           {R"({"priority":1.5})", false, "", 0},
           {R"({"priority":18446744073709551615})", false, "", 0},
           {R"({"amounts":{"S":"25"}})", false, "", 0},
           {R"({"amounts":[2500]})", false, "", 0},
           {R"({"scope":{"channels":["desk",1]}})", false, "", 0},
           {R"({"includes":[7]})", false, "", 0},
       }) {
    SCOPED_TRACE(c.json);
    if (c.reads) {
      Rule r = ReadRule(c.json);
      EXPECT_EQ(r.name, c.want_name);
      EXPECT_EQ(r.priority, c.want_priority);
    } else {
      try {
        ReadRule(c.json);
        // Reached only if the call above did not throw; without it a silent success would pass the
        // test.
        ADD_FAILURE() << "read";
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrStoredValue)) << e.what();
      }
    }
  }
  // Each text has one fault inside a nested member or a flag. February 30 has the right shape but
  // is no calendar day.
  for (std::string settings : {R"({"dimension_source":"berth","length_rounding":3})",
                               R"({"season_window":{"from":"2025-02-30","to":null}})",
                               R"({"deposits":{"*":5}})", R"({"publish_matrix":"yes"})"}) {
    SCOPED_TRACE(settings);
    EXPECT_THROW(ReadSettings(settings), Error);
  }
  // Shows that "berth" itself reads, so the first text above fails because of its length_rounding.
  EXPECT_EQ(ReadSettings(R"({"dimension_source":"berth"})").dimension_source, "berth");
  // 200 levels is far past the bound of 64. The next check passes an object where ReadRanges wants
  // an array.
  std::string deep(200, '[');
  EXPECT_THROW(ReadCatalog(deep + std::string(200, ']')), Error);
  EXPECT_THROW(ReadRanges(R"({"from":"2025-01-01"})"), Error);
  EXPECT_FALSE(ValidJSON("{"));
}

TEST(PricingJsonRead, ABreakdownParsedWithinADocumentReadsAsItsText) {
  // A breakdown read as a member of a document already parsed (a contract's price snapshot)
  // gives what its own text gives, whatever the order of its members, and fails where the
  // text fails.
  Catalog c = FullCatalog();
  c.rules[0].amounts["S"] = Cents(2500);
  c.rules[0].amounts["XL"] = Cents(3000);
  c.rules[0].scope.periods.clear();
  Input in = testing::Stay("transit", "2025-07-30", "2025-08-02");
  in.vessel = Vessel{950, 320, "catamaran"};
  in.resource = {"L8", 1000, 400, {"g1"}};
  Breakdown b = Quote(in, c);
  ASSERT_FALSE(b.lines.empty());
  b.trace.push_back({"step", 0, -1, "r1", {{"z", "1"}, {"a", "2"}}});
  b.warnings = {"w1"};
  std::string once = ToJSON(b);
  struct Case {
    std::string json;
    bool reads;
  };
  // The second case scrambles the member order and leaves many members out. The failing ones are
  // all well-formed JSON, so json::Parse succeeds and the error has to come from the reader.
  for (const Case& k : std::vector<Case>{
           {once, true},
           {R"({"warnings":["w"],"trace":[{"params":{"b":"1","a":"2"},"line":2,"code":"x"}],)"
            R"("total_cents":5,"lines":[{"service_to":"2025-08-02","seq":1,"kind":"berth",)"
            R"("blocks":[{"nights":3,"from":"2025-07-30","modifiers":[{"rule_id":"m",)"
            R"("delta_cents":-4}]}]}],"engine_version":3})",
            true},
           {"{}", true},
           {R"({"lines":[{"seq":"1"}]})", false},
           {R"({"lines":[{"blocks":[{"from":"2025-02-30"}]}]})", false},
           {R"({"trace":[{"params":{"a":1}}]})", false},
           {R"({"nights":1.5})", false},
           {R"({"total_cents":18446744073709551615})", false},
           {R"({"warnings":[1]})", false},
           {R"({"vat_summary":{}})", false},
       }) {
    SCOPED_TRACE(k.json);
    nlohmann::ordered_json parsed = json::Parse(k.json);
    if (!k.reads) {
      // Runs the parsed document first, then the text, since both routes must fail with the same
      // error.
      for (int from_text = 0; from_text < 2; ++from_text) {
        try {
          from_text ? ReadBreakdown(k.json) : ReadParsedBreakdown(parsed);
          ADD_FAILURE() << "read, from text " << from_text;
        } catch (const Error& e) {
          EXPECT_TRUE(errors::Is(e, kErrStoredValue)) << e.what();
        }
      }
      continue;
    }
    EXPECT_EQ(ToJSON(ReadParsedBreakdown(parsed)), ToJSON(ReadBreakdown(k.json)));
    // Only the writer's own output can come back byte for byte; the handwritten cases lack members
    // that the writer would add.
    if (k.json == once) EXPECT_EQ(ToJSON(ReadParsedBreakdown(parsed)), once);
  }
}

TEST(PricingJsonRead, NestingBoundHoldsAtItsEdge) {
  // A value nested 64 deep reads, 65 deep does not, also after a string that ends in an
  // escaped backslash; brackets inside strings are no nesting.
  auto nested = [](std::string_view name, int depth) {
    // The outer object is one level, hence depth - 1 brackets: 64 means the object and 63 arrays
    // around the number 1.
    return R"({"name":")" + std::string(name) + R"(","extra":)" + std::string(depth - 1, '[') +
           "1" + std::string(depth - 1, ']') + "}";
  };
  // The second name ends in an escaped backslash, so the quote after it closes the string. The
  // third has an escaped quote, so its bracket is still inside the string. A scan that misjudged
  // either would miscount the levels.
  for (std::string_view name : {"A", R"(\\)", R"(\"[)"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(ReadRule(nested(name, 64)));
    try {
      ReadRule(nested(name, 65));
      ADD_FAILURE() << "read";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrStoredValue)) << e.what();
    }
  }
  // 100 brackets would exceed the bound if those inside strings were counted.
  std::string brackets(100, '[');
  EXPECT_EQ(ReadRule(R"({"name":")" + brackets + R"("})").name, brackets);
}

}  // namespace
}  // namespace vorlo::pricing
