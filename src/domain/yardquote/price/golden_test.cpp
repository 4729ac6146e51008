/*
 * Pins the stored JSON and the pricing arithmetic of quotes to literal text, so that a changed
 * byte or cent fails a comparison. The first test parses the snapshot, writes it back, prices it
 * through Compute, then prices a re-read copy through Recompute and compares both results. The
 * second gives the reader sparse, null-filled and malformed input and checks the issue list in
 * both directions. The three literals belong together: changing a quantity, price or rate in the
 * snapshot shifts figures in the lines, and through them in the totals.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/yardquote/price/snapshot.h"

namespace vorlo::yardquote::price {
namespace {

// A stored snapshot with every kind of member: it must read and write back byte for byte, and
// pricing it must give exactly these lines and totals, every time.
constexpr std::string_view kGoldenSnapshot =
    R"j({"language_version":1,"quoted_on":"2026-03-14",)j"
    R"j("vessel":{"beam":{"kind":"number","num":4250},"hull_type":{"kind":"enum","enum":"sail"},"loa":{"kind":"number","num":12000}},)j"
    R"j("vessel_overrides":{"loa":{"kind":"number","num":12500}},)j"
    R"j("job_inputs":{"coats":{"kind":"number","num":2000},"heated":{"kind":"bool","bool":true}},)j"
    R"j("derived":[{"name":"area","src":"loa * beam","value":{"kind":"number","num":53125}},{"name":"surcharge","src":"band(loa, hull_band) + area","value":{"kind":""}}],)j"
    R"j("tables":[{"name":"hull_band","rows":[{"up_to_milli":10000,"value_milli":100000},{"up_to_milli":null,"value_milli":150000}]}],)j"
    R"j("lines":[{"seq":2,"source":"package","package_id":"p1","package_version":3,"package_line_seq":1,"item_id":"paint","work_type_id":"wt1","description":"Antifouling","qty_formula":"round(area * coats, 1)","price_formula":"list_price + if(hull_type == \"sail\", 1, 0)","task":{"title":{"en":"Paint","it":"Pittura"},"checklist":["sand","paint"]}},)j"
    R"j({"seq":1,"source":"item","item_id":"lift","work_type_id":"wt1","qty_formula":"1"},)j"
    R"j({"seq":3,"source":"manual","item_id":"fee","work_type_id":"wt2","description":"Extra","manual_qty_milli":1500,"manual_unit_cents":1999},)j"
    R"j({"seq":4,"source":"item","item_id":"labour","work_type_id":"wt2","qty_formula":"surcharge / 100000"},)j"
    R"j({"seq":5,"source":"item","item_id":"ghost","work_type_id":"wt2"}],)j"
    R"j("overrides":[{"seq":3,"discount_cents":500,"description":""},{"seq":5,"remove":true}],)j"
    R"j("prices":{"labour":{"item_id":"labour","unit_cents":5500,"price_list_id":"pl1","price_includes_vat":false,"found":true},"lift":{"item_id":"lift","unit_cents":24400,"price_list_id":"pl1","rule_id":"r9","price_includes_vat":true,"found":true},"paint":{"item_id":"paint","unit_cents":3250,"price_list_id":"pl1","price_includes_vat":false,"found":true}},)j"
    R"j("items":{"fee":{"item_id":"fee","code":"FEE","item_type":"fee","unit":"pc","vat":{"vat_rate_bp":0,"vat_nature":"N2","price_includes_vat":false},"cost_cents":0},"labour":{"item_id":"labour","code":"LAB","item_type":"labour","unit":"h","vat":{"vat_rate_bp":2200,"price_includes_vat":false},"cost_cents":3000,"qualification_id":"q1"},"lift":{"item_id":"lift","code":"LIFT","item_type":"service","unit":"pc","vat":{"vat_rate_bp":2200,"price_includes_vat":false},"cost_cents":0},"paint":{"item_id":"paint","code":"PAINT","item_type":"material","unit":"l","vat":{"vat_rate_bp":1000,"price_includes_vat":false},"cost_cents":1200}},)j"
    R"j("deposit_bp":3000,)j"
    R"j("selections":[{"package_id":"p1"},{"item_id":"lift"}],)j"
    R"j("customer_category":"member",)j"
    R"j("job_vars":[{"name":"coats","kind":"number","unit":"n","label":{"en":"Coats","it":"Mani"},"min_milli":1000,"max_milli":5000,"default":{"kind":"number","num":2000}},{"name":"heated","kind":"bool","unit":""},{"name":"finish","kind":"enum","unit":"","enum":["matt","gloss"]}]})j";

// Paint takes loa from the override: 12.5 * 4.25 = 53.125, times 2 coats = 106.25, which
// round(..., 1) turns into 106.2 because the tie goes to the even digit. Its price is 32.50 + 1
// for a sail hull = 33.50, so net is 106.2 * 33.50 = 3557.70. The price of lift includes VAT, so
// 244.00 is the gross and the net is 244.00 / 1.22 = 200.00; vat_data carries true from the price
// record although the item record says false. Seq 5 is absent because its override removes it.
constexpr std::string_view kGoldenLines =
    R"j([{"spec":{"seq":1,"source":"item","item_id":"lift","work_type_id":"wt1","qty_formula":"1"},"qty_milli":1000,"unit_cents":24400,"discount_cents":0,"qty_overridden":false,"price_overridden":false,"net_cents":20000,"vat_cents":4400,"gross_cents":24400,"vat_data":{"vat_rate_bp":2200,"price_includes_vat":true},"unit_cost_cents":0,"estimated_hours_milli":0,"price_list_id":"pl1","rule_id":"r9"},)j"
    R"j({"spec":{"seq":2,"source":"package","package_id":"p1","package_version":3,"package_line_seq":1,"item_id":"paint","work_type_id":"wt1","description":"Antifouling","qty_formula":"round(area * coats, 1)","price_formula":"list_price + if(hull_type == \"sail\", 1, 0)","task":{"title":{"en":"Paint","it":"Pittura"},"checklist":["sand","paint"]}},"qty_milli":106200,"unit_cents":3350,"discount_cents":0,"qty_overridden":false,"price_overridden":false,"net_cents":355770,"vat_cents":35577,"gross_cents":391347,"vat_data":{"vat_rate_bp":1000,"price_includes_vat":false},"unit_cost_cents":1200,"estimated_hours_milli":0,"price_list_id":"pl1"},)j"
    R"j({"spec":{"seq":3,"source":"manual","item_id":"fee","work_type_id":"wt2","manual_qty_milli":1500,"manual_unit_cents":1999},"qty_milli":1500,"unit_cents":1999,"discount_cents":500,"qty_overridden":false,"price_overridden":true,"net_cents":2498,"vat_cents":0,"gross_cents":2498,"vat_data":{"vat_rate_bp":0,"vat_nature":"N2","price_includes_vat":false},"unit_cost_cents":0,"estimated_hours_milli":0},)j"
    R"j({"spec":{"seq":4,"source":"item","item_id":"labour","work_type_id":"wt2","qty_formula":"surcharge / 100000"},"qualification_id":"q1","qty_milli":2,"unit_cents":5500,"discount_cents":0,"qty_overridden":false,"price_overridden":false,"net_cents":11,"vat_cents":2,"gross_cents":13,"vat_data":{"vat_rate_bp":2200,"price_includes_vat":false},"unit_cost_cents":3000,"estimated_hours_milli":2,"price_list_id":"pl1"}])j";
// Lift and labour share the 2200 bucket: 20000 + 11 = 20011 net and 4400 + 2 = 4402 VAT. The gross
// is 24413 + 391347 + 2498 = 418258, and 3000 basis points of it are 125477.4, rounded to 125477.
// Only labour has a qualification, so q1 holds its 2 thousandths of an hour.
constexpr std::string_view kGoldenTotals =
    R"j({"net_cents":378279,"vat_cents":39979,"gross_cents":418258,"deposit_amount_cents":125477,"vat":[{"vat_rate_bp":2200,"net_cents":20011,"vat_cents":4402,"gross_cents":24413},{"vat_rate_bp":1000,"net_cents":355770,"vat_cents":35577,"gross_cents":391347},{"vat_rate_bp":0,"vat_nature":"N2","net_cents":2498,"vat_cents":0,"gross_cents":2498}],"estimated_hours":{"q1":2},"blocking":false})j";

TEST(PriceGolden, RoundTripAndPricing) {
  const Snapshot s = UnmarshalSnapshot(kGoldenSnapshot);
  // Byte equality needs the literal to list map keys sorted, as std::map yields them (beam,
  // hull_type, loa), and to leave out the members the writer omits. New sample data must follow
  // both rules.
  EXPECT_EQ(MarshalSnapshot(s), kGoldenSnapshot);
  EXPECT_EQ(UnmarshalSnapshot(MarshalSnapshot(s)), s);

  const Priced first = Compute(s);
  // The fee is 1.5 * 1999 = 2998.5 cents less a discount of 500, which comes to 2498, the half
  // going to the even cent; the empty description in its override clears "Extra". The stored
  // surcharge has an empty kind, yet labour is priced from 150 + 53.125 = 203.125: divided by
  // 100000 that leaves 0.002, and 0.002 * 5500 = 11 cents.
  EXPECT_EQ(MarshalLines(first.lines), kGoldenLines);
  EXPECT_EQ(MarshalTotals(first.totals), kGoldenTotals);
  const Priced again = Recompute(UnmarshalSnapshot(MarshalSnapshot(s)));
  EXPECT_EQ(again.lines, first.lines);
  EXPECT_EQ(again.totals, first.totals);
}

TEST(PriceJSON, LenientReading) {
  // Missing members are zero, null is empty, unknown members are ignored.
  const Snapshot s = UnmarshalSnapshot(
      R"({"quoted_on":"2026-01-01","vessel":null,"lines":null,"extra":{"x":1},"prices":{},"items":{}})");
  EXPECT_EQ(s.language_version, 0);
  EXPECT_TRUE(s.lines.empty());
  // Defaults become visible on writing: language_version appears as 0, the null vessel as {},
  // while empty lines stay null and the unknown member is gone.
  EXPECT_EQ(MarshalSnapshot(s),
            R"({"language_version":0,"quoted_on":"2026-01-01","vessel":{},"lines":null,"prices":{},"items":{}})");
  // In order: an object where an array belongs, a fraction for an integer, a number for a string,
  // a root that is not an object, a string for a number two levels down, and text that is not
  // JSON.
  for (std::string_view bad : {R"({"lines":{}})", R"({"deposit_bp":1.5})", R"({"quoted_on":3})",
                               R"([1])", R"({"vessel":{"loa":{"num":"12"}}})", "{"}) {
    EXPECT_THROW(UnmarshalSnapshot(bad), Error) << bad;
  }
  const std::vector<LineIssue> issues = {{"syntax", "qty_formula", 3, ""}, {"no_price", "unit_cents", 0, "it1"}};
  const std::string text = MarshalLineIssues(issues);
  EXPECT_EQ(text, R"([{"code":"syntax","field":"qty_formula","pos":3},{"code":"no_price","field":"unit_cents","ref":"it1"}])");
  EXPECT_EQ(UnmarshalLineIssues(text), issues);
  EXPECT_TRUE(UnmarshalLineIssues("null").empty());
}

}  // namespace
}  // namespace vorlo::yardquote::price
