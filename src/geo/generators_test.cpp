/*
 * Checks the generators that place things along a structure: piers with side, finger and head
 * berths, berths on an existing quay, and linear areas. Golden tests pin positions, codes and refs
 * that can be worked out by hand from the fixture sizes, and the error tests compare the complete
 * ordered list of field errors with what FieldsOf collects. Several results also go through the
 * map validation. A parameter set is often reused within a test, so a block depends on the edits
 * made since its last reset.
 */
#include "geo/generators.h"

#include <gtest/gtest.h>

#include "geo/generate_test_util.h"
#include "geo/generators_fixtures.h"
#include "geo/polyline.h"
#include "geo/structure.h"
#include "geo/validate.h"

namespace vorlo::geo {
namespace {

TEST(GeneratePier, ContinuousGolden) {
  const Generated g = GeneratePier(BasePier());
  ASSERT_EQ(g.structures.size(), 1u);
  const Structure& s = g.structures[0];
  EXPECT_EQ(s.ref, "k:s1");
  EXPECT_EQ(s.points, (std::vector<Point>{{0, 0}, {2000, 0}}));
  EXPECT_EQ(s.depth, (std::vector<DepthSpan>{{0, 2000, 300}}));
  EXPECT_EQ(Codes(g), (std::vector<std::string>{"A-1", "A-2", "A-3", "A-4", "A-5", "A-6", "A-7",
                                                "A-8", "A-9", "A-10"}));
  // The left edge lies half the pier width from the axis, at y = -100, and the berth points away
  // from it at 2700. Slots are 400 wide, so the centres run from 200 to 1800. The right side
  // starts again at 200 with the opposite rotation, while the codes carry on from A-6.
  EXPECT_EQ(g.berths[0].rect, (Rect{{200, -100}, 400, 1000, 2700}));
  EXPECT_EQ(g.berths[4].rect.anchor, (Point{1800, -100}));
  EXPECT_EQ(g.berths[5].rect, (Rect{{200, 100}, 400, 1000, 900}));
  EXPECT_EQ(g.berths[9].rect.anchor, (Point{1800, 100}));
  const Berth& b = g.berths[0];
  EXPECT_EQ(b.ref, "k:b1");
  EXPECT_EQ(b.structure, "k:s1");
  EXPECT_EQ(b.side, "left");
  EXPECT_EQ(b.max_loa, 1000);
  // The beam leaves 50 of the 400 cm slot free.
  EXPECT_EQ(b.max_beam, 350);
  EXPECT_EQ(b.price_class, "M");
  EXPECT_EQ(b.mooring, "mooring_line");
  EXPECT_EQ(g.berths[6].position, 10);
  // With the pier at the origin its left berths have negative coordinates, so it is moved into the
  // map before validation.
  PierParams shifted = BasePier();
  shifted.origin = {10000, 10000};
  const Report r = ValidateGenerated(GeneratePier(shifted));
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << Describe(r);
}

TEST(GeneratePier, SchemesFingersHeads) {
  PierParams p = BasePier();
  p.numbering.scheme = "odd_left_even_right";
  // The list stays in side order, left then right; only the numbers interleave.
  EXPECT_EQ(Codes(GeneratePier(p)), (std::vector<std::string>{"A-1", "A-3", "A-5", "A-7", "A-9",
                                                              "A-2", "A-4", "A-6", "A-8", "A-10"}));
  // The side letter goes between prefix and number, and the count starts again at 1 on the right.
  p.numbering.scheme = "per_side";
  EXPECT_EQ(Codes(GeneratePier(p)),
            (std::vector<std::string>{"A-L1", "A-L2", "A-L3", "A-L4", "A-L5", "A-R1", "A-R2",
                                      "A-R3", "A-R4", "A-R5"}));

  p = BasePier();
  p.finger_every = 2;
  Generated g = GeneratePier(p);
  // Two berths take 800 cm and the finger 60, so the second pair runs from 860 to 1660. A fifth
  // berth would pass 2000, which leaves four on each side and one finger between the pairs.
  EXPECT_EQ(g.berths.size(), 8u);
  ASSERT_EQ(g.structures.size(), 3u);
  EXPECT_EQ(g.structures[1].ref, "k:f1");
  EXPECT_EQ(g.structures[1].code, "P1-F1");
  // Centred at 800 + 30, and 750 long beside berths of 1000.
  EXPECT_EQ(g.structures[1].rect, (Rect{{830, -100}, 60, 750, 2700}));
  EXPECT_EQ(g.structures[2].ref, "k:f2");
  EXPECT_EQ(g.structures[2].code, "P1-F2");
  // The third slot starts behind the finger: 860 + 200 = 1060.
  EXPECT_EQ(g.berths[2].rect.anchor, (Point{1060, -100}));
  EXPECT_EQ(g.berths[0].mooring, "finger");
  p.origin = {10000, 10000};
  Report r = ValidateGenerated(GeneratePier(p));
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << Describe(r);

  p = BasePier();
  p.head_berths = 2;
  g = GeneratePier(p);
  ASSERT_EQ(g.berths.size(), 12u);
  // Head berths stand at the end of the axis, x = 2000, and are centred across it: two widths of
  // 400 give -200 and 200. They reach past the 200 cm head, so the pier is widened to 800 before
  // it is validated below.
  EXPECT_EQ(g.berths[10].rect, (Rect{{2000, -200}, 400, 1000, 0}));
  EXPECT_EQ(g.berths[11].rect.anchor, (Point{2000, 200}));
  EXPECT_EQ(g.berths[10].code, "A-11");
  EXPECT_EQ(g.berths[11].code, "A-12");
  EXPECT_EQ(g.berths[11].side, "head");
  EXPECT_EQ(g.structures[0].sides, (std::vector<std::string>{"left", "right", "head"}));
  p.origin = {10000, 10000};
  p.width_cm = 800;  // a head as wide as its row of berths holds them all
  r = ValidateGenerated(GeneratePier(p));
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << Describe(r);
  // Origin and width go back to the base values; head_berths stays at 2 for the H codes.
  p.origin = {};
  p.width_cm = 200;
  p.numbering.scheme = "per_side";
  g = GeneratePier(p);
  EXPECT_EQ(g.berths[10].code, "A-H1");
  EXPECT_EQ(g.berths[11].code, "A-H2");

  p = BasePier();
  // Sides may be empty as long as there are head berths; with neither, the sides field is reported
  // as required.
  p.sides.clear();
  p.head_berths = 2;
  p.numbering.start = 7;
  g = GeneratePier(p);
  EXPECT_EQ(g.structures[0].sides, (std::vector<std::string>{"head"}));
  EXPECT_EQ(Codes(g), (std::vector<std::string>{"A-7", "A-8"}));

  p = BasePier();
  p.finger_every = 3;
  p.head_berths = 1;
  g = GeneratePier(p);
  // Fingers change the mooring of the side berths alone; the head berth, which is last in the
  // list, keeps the default.
  EXPECT_EQ(g.berths.front().mooring, "finger");
  EXPECT_EQ(g.berths.back().mooring, "mooring_line");
}

TEST(GeneratePier, TaperAndTilt) {
  PierParams p = BasePier();
  p.berths_per_side = 5;
  p.berth_width_end_cm = 300;
  p.sides = {"left"};
  Generated g = GeneratePier(p);
  std::vector<Cm> widths;
  for (const auto& b : g.berths) widths.push_back(b.rect.width);
  // The width falls evenly from first to last berth: 100 cm over four steps is 25 each. Together
  // they take 1750 of the 2000 cm.
  EXPECT_EQ(widths, (std::vector<Cm>{400, 375, 350, 325, 300}));

  p = BasePier();
  p.origin = {100000, 100000};
  p.rotation_dd = 450;
  // Tilted slots start 402 apart, so a fifth would end at 4 * 402 + 400 = 2008, just past the
  // pier's end. Four is the most that fits.
  p.berths_per_side = 4;
  p.head_berths = 1;
  g = GeneratePier(p);
  const Report r = ValidateGenerated(g);
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << Describe(r);
  // Slots start 402 apart along the axis: the 2 cm gap between tilted neighbours.
  const Point a = g.berths[0].rect.anchor, b = g.berths[1].rect.anchor;
  EXPECT_EQ(SegLen(a, b), 402);
}

TEST(GeneratePier, Errors) {
  struct Case { std::string name; std::function<void(PierParams&)> edit; std::vector<FieldError> want; };
  // A shortage of room is reported on the field that caused it. Six berths need 2400 cm, and as
  // the count was requested the error names berths_per_side; with no count, an offset of 1700
  // leaves 300 cm for a 400 cm berth and the error names length_cm.
  const Case cases[] = {
      {"six per side", [](PierParams& p) { p.berths_per_side = 6; },
       {{"berths_per_side", "does_not_fit"}}},
      {"first does not fit", [](PierParams& p) { p.start_offset_cm = 1700; },
       {{"length_cm", "does_not_fit"}}},
      {"offset equals length", [](PierParams& p) { p.start_offset_cm = 2000; },
       {{"start_offset_cm", "invalid"}}},
      {"sides", [](PierParams& p) { p.sides = {"left", "top"}; p.mooring_type = "buoy"; },
       {{"sides", "invalid"}, {"mooring_type", "invalid"}}},
      {"required", [](PierParams& p) { p.sides.clear(); }, {{"sides", "required"}}},
      {"ranges", [](PierParams& p) {
         // Puts fifteen fields out of range at once. The expected list follows the order of the
         // generator's checks, not of these edits: origin is set last here but reported before
         // code.
         p.length_cm = 0; p.width_cm = 500001; p.berth_width_cm = 1; p.berth_length_cm = 0;
         p.berth_width_end_cm = 1; p.berth_length_end_cm = -1; p.start_offset_cm = -1;
         p.finger_width_cm = 500001; p.finger_length_cm = -2; p.rotation_dd = 3600;
         p.code = ""; p.berths_per_side = 2001; p.finger_every = 101; p.head_berths = 5;
         p.origin = {100000001, 0};
       },
       {{"length_cm", "invalid"}, {"width_cm", "invalid"}, {"berth_width_cm", "invalid"},
        {"berth_length_cm", "invalid"}, {"berth_width_end_cm", "invalid"},
        {"berth_length_end_cm", "invalid"}, {"start_offset_cm", "invalid"},
        {"finger_width_cm", "invalid"}, {"finger_length_cm", "invalid"},
        {"rotation_dd", "invalid"}, {"origin", "invalid"}, {"code", "invalid"},
        {"berths_per_side", "invalid"}, {"finger_every", "invalid"}, {"head_berths", "invalid"}}},
      {"code too long", [](PierParams& p) { p.numbering.prefix = " A"; },
       {{"numbering.prefix", "code_too_long"}}},
      {"too many", [](PierParams& p) {
         // Slots of 2 cm on 500000 cm would make 250000 berths per side.
         p.length_cm = 500000; p.berth_width_cm = 2; p.berth_length_cm = 2; },
       {{"generator", "too_many"}}},
  };
  for (const auto& c : cases) {
    // A fresh base for each case keeps one edit from leaking into the next.
    PierParams p = BasePier();
    c.edit(p);
    EXPECT_EQ(FieldsOf([&] { GeneratePier(p); }), c.want) << c.name;
  }
}

TEST(GenerateQuay, GoldenAndErrors) {
  Generated g = GenerateQuayBerths(BaseQuay());
  EXPECT_EQ(Codes(g), (std::vector<std::string>{"Q-1", "Q-2", "Q-3"}));
  // Centres lie at 150, 450 and 750; the last 100 cm of the quay stay empty.
  EXPECT_EQ(g.berths[0].rect, (Rect{{150, 0}, 300, 1000, 2700}));
  EXPECT_EQ(g.berths[1].rect.anchor, (Point{450, 0}));
  EXPECT_EQ(g.berths[2].rect.anchor, (Point{750, 0}));
  EXPECT_EQ(g.berths[2].ref, "nb3");
  EXPECT_EQ(g.berths[2].structure, "q");

  QuayBerthsParams p = BaseQuay();
  p.count = 2;
  EXPECT_EQ(GenerateQuayBerths(p).berths.size(), 2u);
  // Without a count the generator places what fits; a count is a demand, and four berths would
  // need 1200 cm.
  p.count = 4;
  EXPECT_EQ(FieldsOf([&] { GenerateQuayBerths(p); }),
            (std::vector<FieldError>{{"count", "does_not_fit"}}));
  p = BaseQuay();
  // A reversed range and one that ends a centimetre past the 1000 cm quay both give
  // outside_structure on to_cm.
  p.from_cm = 500;
  p.to_cm = 400;
  EXPECT_EQ(FieldsOf([&] { GenerateQuayBerths(p); }),
            (std::vector<FieldError>{{"to_cm", "outside_structure"}}));
  p.from_cm = 0;
  p.to_cm = 1001;
  EXPECT_EQ(FieldsOf([&] { GenerateQuayBerths(p); }),
            (std::vector<FieldError>{{"to_cm", "outside_structure"}}));
  p = BaseQuay();
  // A quay with a rectangle cannot carry generated berths, nor can a closed one below; both are
  // reported as quay_id.
  p.quay.rect = Rect{{0, 0}, 100, 100, 0};
  p.side = "head";
  p.count = -1;
  p.mooring_type = "buoy";
  p.berth_width_cm = 1;
  EXPECT_EQ(FieldsOf([&] { GenerateQuayBerths(p); }),
            (std::vector<FieldError>{{"berth_width_cm", "invalid"}, {"side", "invalid"},
                                     {"count", "invalid"}, {"quay_id", "invalid"},
                                     {"mooring_type", "invalid"}}));
  p = BaseQuay();
  p.quay.closed = true;
  EXPECT_EQ(FieldsOf([&] { GenerateQuayBerths(p); }),
            (std::vector<FieldError>{{"quay_id", "invalid"}}));
}

TEST(GenerateQuay, BentQuaySkipsTheBend) {
  QuayBerthsParams p = BaseQuay();
  p.quay.points = {{1000, 1000}, {1600, 1000}, {1600, 2000}};
  p.quay.sides = {"right"};
  p.side = "right";
  // The two legs measure 600 and 1000 cm, so this is the whole quay.
  p.to_cm = 1600;
  p.berth_length_cm = 500;
  const Generated g = GenerateQuayBerths(p);
  // Two berths on the first leg (0..300, 300..600), then the second leg from 600 on. Its first
  // candidates cut into the second berth at the inner corner and are skipped in 10 cm steps
  // until the one at 1100 only touches it.
  ASSERT_EQ(g.berths.size(), 3u);
  EXPECT_EQ(g.berths[0].rect, (Rect{{1150, 1000}, 300, 500, 900}));
  EXPECT_EQ(g.berths[1].rect.anchor, (Point{1450, 1000}));
  // Position 1100 is 500 cm into the second leg, y = 1500, and half a width more gives 1650. The
  // second berth reaches 500 cm out from y = 1000, so it ends at exactly 1500 and the two only
  // touch.
  EXPECT_EQ(g.berths[2].rect, (Rect{{1600, 1650}, 300, 500, 1800}));
  Map m;
  m.width = m.height = 5000;
  m.structures = {p.quay};
  m.berths = g.berths;
  const Report r = ValidateMap(50, 0, m);
  EXPECT_TRUE(r.errors.empty()) << Describe(r);
}

TEST(GenerateLinearArea, GoldenAndErrors) {
  Structure pier;
  pier.ref = "p";
  pier.kind = "pier";
  pier.code = "P";
  pier.points = {{1000, 1000}, {1000, 5000}};
  pier.width = 200;
  LinearAreaParams p;
  p.key_prefix = "x";
  p.code = "LA";
  p.structure = pier;
  p.side = "left";
  p.from_cm = 100;
  p.to_cm = 3000;
  p.mode = "alongside";
  p.margin_cm = 100;
  Generated g = GenerateLinearArea(p);
  ASSERT_EQ(g.areas.size(), 1u);
  const DynamicArea& a = g.areas[0];
  EXPECT_EQ(a.ref, "xa1");
  // cell_cm is left unset, so this is the default cell size.
  EXPECT_EQ(a.cell, 50);
  EXPECT_EQ(a.kind, "linear");
  EXPECT_EQ(a.structure, "p");
  EXPECT_EQ(a.from, 100);
  EXPECT_EQ(a.to, 3000);
  // The area names the pier by ref, so the pier has to be on the map as well.
  const Report r = ValidateGenerated(g, {pier});
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << Describe(r);

  struct Case { std::string name; std::function<void(LinearAreaParams&)> edit; std::vector<FieldError> want; };
  // The pier has no declared sides: left is accepted then, but head must be listed, and a quay
  // without sides accepts none. For the walkway only the structure is reported, although "top" is
  // no valid side either. The last case ends 1 cm past the 4000 cm axis.
  const Case cases[] = {
      {"cell 5", [](LinearAreaParams& q) { q.cell_cm = 5; }, {{"cell_cm", "invalid"}}},
      {"head on pier without sides", [](LinearAreaParams& q) { q.side = "head"; },
       {{"side", "invalid"}}},
      {"head allowed", [](LinearAreaParams& q) {
         // The head is as long as the pier is wide, so 200 is the end of its range.
         q.side = "head"; q.structure.sides = {"head"}; q.from_cm = 0; q.to_cm = 200; }, {}},
      {"quay without sides", [](LinearAreaParams& q) { q.structure.kind = "quay"; },
       {{"side", "invalid"}}},
      {"walkway", [](LinearAreaParams& q) { q.structure.kind = "walkway"; q.side = "top"; },
       {{"structure_id", "invalid"}}},
      {"ranges", [](LinearAreaParams& q) {
         q.key_prefix = "a b"; q.code = " x"; q.mode = "raft"; q.margin_cm = 1001;
         q.max_loa_cm = -1; q.max_beam_cm = 500001; },
       {{"key_prefix", "invalid"}, {"code", "invalid"}, {"mode", "invalid"},
        {"margin_cm", "invalid"}, {"max_loa_cm", "invalid"}, {"max_beam_cm", "invalid"}}},
      {"outside", [](LinearAreaParams& q) { q.to_cm = 4001; }, {{"to_cm", "outside_structure"}}},
  };
  for (const auto& c : cases) {
    LinearAreaParams q = p;
    c.edit(q);
    EXPECT_EQ(FieldsOf([&] { GenerateLinearArea(q); }), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vorlo::geo
