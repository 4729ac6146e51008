/*
 * Tests the map print at three depths: path text and the polygons read from it, the boxes DrawMap
 * lays on the sheets, and the finished document for a harbour stored in a database. The path and
 * drawing tests build their input in memory and need no database. MapPrintTest seeds one harbour,
 * reads its shades through MapPrintDraws, then checks the text and the errors of PrintMap. Several
 * box checks go by position in the page's list, so a change of drawing order breaks them even
 * where the sheet would look the same.
 */
#include "domain/docs/mapprint.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "store/allocations.h"
#include "store/occupancy_rows.h"

namespace vorlo::docs {
namespace {

using docengine::layout::Box;
using docengine::layout::Layout;

TEST(MapPrintPathTest, SilhouettesAndTheirPolygons) {
  EXPECT_EQ(VesselPath(1000, 300, "monohull_motor"),
            "M0 -138 L550 -150 Q920 -150 1000 0 Q920 150 550 150 L0 138 Z");
  EXPECT_EQ(VesselPath(1000, 300, "gozzo"),
            "M0 0 Q120 -150 500 -150 Q880 -150 1000 0 Q880 150 500 150 Q120 150 0 0 Z");
  // A move and a line give one point each and a curve gives six, so this hull has 1 + 1 + 6 + 6 +
  // 1 = 15; the closing Z adds none.
  EXPECT_EQ(PathPolygons(VesselPath(1000, 300, "monohull_motor")).at(0).size(), 15u);
  // One move and four curves give 1 + 4 * 6 = 25. The last curve ends on the starting point 0 0,
  // and that repeated point is kept.
  EXPECT_EQ(PathPolygons(VesselPath(1000, 300, "gozzo")).at(0).size(), 25u);
  struct Case {
    int64_t loa, beam;
    const char* hull;
    size_t polygons;
  };
  // The number of polygons depends on the hull type: 3 for a catamaran, 4 for a trimaran, 2 for a
  // rib, 1 for the others here. The first two rows set one size to 0 each, so either size alone
  // must be enough to empty the path.
  for (const Case& c : std::vector<Case>{{0, 300, "monohull_sail", 0},
                                         {1000, 0, "catamaran", 0},
                                         {1200, 600, "catamaran", 3},
                                         {1200, 700, "trimaran", 4},
                                         {600, 250, "rib", 2},
                                         {700, 250, "gozzo", 1},
                                         {1200, 400, "monohull_sail", 1},
                                         {1200, 400, "monohull_motor", 1},
                                         {1200, 400, "other", 1}}) {
    EXPECT_EQ(PathPolygons(VesselPath(c.loa, c.beam, c.hull)).size(), c.polygons)
        << c.hull << " " << c.loa << "x" << c.beam;
  }
  EXPECT_EQ(VesselPath(0, 300, "other"), "");
}

TEST(MapPrintPathTest, NumbersAndPathParsing) {
  // The exact halves tell the rounding rules apart: rounding halves away from zero would give 3
  // for 2.5 and -3 for -2.5, and cutting off the fraction would give 3 for 3.5.
  EXPECT_EQ(PathNum(2.5), "2");
  EXPECT_EQ(PathNum(3.5), "4");
  // Rounding -0.4 in floating point yields a negative zero; the text must still be "0", not "-0".
  EXPECT_EQ(PathNum(-0.4), "0");
  EXPECT_EQ(PathNum(-2.6), "-3");
  EXPECT_EQ(PathNum(-2.5), "-2");
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::infinity()), 0);
  // A curve after a move gives 1 + 6 points; the curve ends on its end point.
  auto polys = PathPolygons("M0 0 Q5 10 10 0 Z");
  ASSERT_EQ(polys.size(), 1u);
  ASSERT_EQ(polys[0].size(), 7u);
  EXPECT_DOUBLE_EQ(polys[0].back().first, 10);
  EXPECT_DOUBLE_EQ(polys[0].back().second, 0);
  // A sub-path of only two points is dropped; an open last one with three is kept.
  EXPECT_EQ(PathPolygons("M0 0 L1 1 Z M0 0 L4 0 L4 4").size(), 1u);
}

TEST(MapPrintPathTest, NamesAndLegends) {
  const char* name = R"({"it":"Darsena","en":"Basin","de":""})";
  // The region is ignored when the name is looked up: "en-GB" finds the "en" entry.
  EXPECT_EQ(I18nName(name, "en-GB"), "Basin");
  // The "de" entry exists but is empty, which counts as missing, so the Italian name is used.
  EXPECT_EQ(I18nName(name, "de"), "Darsena");
  // Neither "en" nor "it" is present. The order is that of the keys, not of the text, so "de" wins
  // although "fr" is written first.
  EXPECT_EQ(I18nName(R"({"fr":"Bassin","de":"Becken"})", "en"), "Becken");
  EXPECT_EQ(I18nName("not json", "it"), "");
  EXPECT_EQ(LensLegend("it", "occupancy").size(), 2u);
  EXPECT_EQ(LensLegend("en", "contract_type").at(3).label, "Charter / berth right");
  EXPECT_TRUE(LensLegend("de", "occupancy").empty());
}

// The frame box of a drawing below a heading ending at 3000.
Box MapPrintFrame(int64_t w_cm, int64_t h_cm) {
  // Without berths there is nothing to crop to, so the frame takes the proportions of the map
  // itself. The heading is of kind "text", so the first "cell" found after DrawMap is the frame.
  Layout laid;
  laid.pages.emplace_back();
  Box heading;
  heading.kind = "text";
  heading.y = 2000;
  heading.h = 1000;
  laid.pages[0].boxes.push_back(heading);
  DrawMap(laid, w_cm, h_cm, {}, LensLegend("it", "occupancy"));
  auto& boxes = laid.pages[0].boxes;
  auto it = std::find_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.kind == "cell"; });
  return it == boxes.end() ? Box{} : *it;
}

TEST(MapPrintDrawTest, AnEmptyMapFillsTheLandscapeSheetByItsShape) {
  struct Case {
    int64_t w_cm, h_cm;
    int64_t frame_w, frame_h;
  } cases[] = {
      {10000, 5000, 25700, 12850},  // wide: 25700 / 10000 page units per cm
      {1000, 20000, 725, 14500},    // tall: the 14500 between heading and legend
  };
  // The smaller of the two scales decides. For 10000 x 5000 cm the width allows 25700 / 10000 =
  // 2.57 and the height 14500 / 5000 = 2.9, so 2.57 wins and the frame is 12850 high. For 1000 x
  // 20000 cm the height allows 0.725, which gives a width of 725.
  for (const Case& c : cases) {
    Box frame = MapPrintFrame(c.w_cm, c.h_cm);
    EXPECT_EQ(frame.x, 2000) << c.w_cm;
    // The heading ends at 2000 + 1000 = 3000 and the frame starts 500 below it.
    EXPECT_EQ(frame.y, 3500) << c.w_cm;
    EXPECT_EQ(frame.w, c.frame_w) << c.w_cm;
    EXPECT_EQ(frame.h, c.frame_h) << c.w_cm;
  }
}

// Every box of a sheet lies on it; a polygon's points too.
void ExpectOnTheSheet(const docengine::layout::Page& page, size_t index) {
  // Page units are hundredths of a millimetre: 29700 by 21000 is A4 landscape, 297 by 210 mm.
  EXPECT_EQ(page.width, 29700);
  EXPECT_EQ(page.height, 21000);
  for (const Box& b : page.boxes) {
    for (const auto& [x, y] : b.points) {
      EXPECT_TRUE(x >= 0 && x <= page.width && y >= 0 && y <= page.height)
          << "sheet " << index << " point " << x << "," << y;
    }
    // Text and cells are placed by x, y, w and h, whereas polygons are placed by their points,
    // which the loop above has checked.
    if (b.kind == "text" || b.kind == "cell") {
      EXPECT_TRUE(b.x >= 0 && b.x + b.w <= page.width && b.y >= 0 && b.y + b.h <= page.height)
          << "sheet " << index << " " << b.kind << " " << b.text << " at " << b.x << "," << b.y;
    }
  }
}

TEST(MapPrintDrawTest, BerthsSilhouettesCodesAndLegend) {
  Layout laid;
  store::Vessel v;
  v.loa_cm = 1000;
  v.beam_cm = 300;
  v.hull_type = "monohull_motor";
  // Rotated by 90 degrees: the berth runs along y from its anchor.
  BerthDraw berth{.code = "A1",
                  .rect = {.anchor = {1000, 0}, .width = 400, .length = 1200, .rotation = 900},
                  .fill = 200,
                  .vessel = v};
  DrawMap(laid, 10000, 5000, {berth}, LensLegend("en", "occupancy"));
  ASSERT_EQ(laid.pages.size(), 1u) << "a code of a lone berth is readable on sheet 1";
  ExpectOnTheSheet(laid.pages[0], 0);
  const auto& boxes = laid.pages[0].boxes;
  // frame, berth, one hull, code, then two legend entries of two boxes each
  ASSERT_EQ(boxes.size(), 8u);
  const Box& frame = boxes[0];
  EXPECT_EQ(frame.kind, "cell");
  EXPECT_EQ(boxes[1].kind, "polygon");
  EXPECT_EQ(boxes[1].fill, 200);
  EXPECT_EQ(boxes[2].fill, 255);
  ASSERT_EQ(boxes[2].points.size(), 15u);
  // The drawing is cropped to the berth with a margin: the berth spans most of the frame's height.
  int64_t top = INT64_MAX, bottom = 0, left = INT64_MAX, right = 0;
  for (const auto& [x, y] : boxes[1].points) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    left = std::min(left, x);
    right = std::max(right, x);
  }
  EXPECT_GT(top, frame.y);
  EXPECT_LT(bottom, frame.y + frame.h);
  // This fails if the whole map is drawn: at 2.57 units per cm the berth's 1200 cm would take 3084
  // of a frame height of 12850, about a quarter.
  EXPECT_GT(bottom - top, frame.h * 7 / 10);
  // The hull sits inside the berth, bow toward the anchor's end, on the berth's axis.
  for (const auto& [x, y] : boxes[2].points) {
    EXPECT_TRUE(x >= left && x <= right && y >= top && y <= bottom) << x << "," << y;
  }
  // Point 0 is the move to a corner of the stern, point 1 the line along the side, and points 2 to
  // 7 the first curve, which ends at the tip of the bow. A change in the points per curve moves
  // this index.
  auto bow = boxes[2].points[7];
  auto stern = boxes[2].points[0];
  EXPECT_LT(bow.second, stern.second);
  // The tolerance of 2 units leaves room for rounding to whole page units.
  EXPECT_NEAR(static_cast<double>(bow.first), (left + right) / 2.0, 2);
  // The code runs along the berth, centred on it, at the largest size it may take.
  const Box& code = boxes[3];
  EXPECT_EQ(code.kind, "text");
  EXPECT_EQ(code.text, "A1");
  // Angles are in tenths of a degree, so 900 is the berth's own quarter turn.
  EXPECT_EQ(code.rotation_dd, 900);
  EXPECT_EQ(code.style.size, 90);
  EXPECT_NEAR(static_cast<double>(code.x + code.w / 2), (left + right) / 2.0, 2);
  EXPECT_NEAR(static_cast<double>(code.y + code.h / 2), (top + bottom) / 2.0, 2);
  // The legend along the foot of the sheet.
  EXPECT_EQ(boxes[4].points[0], (std::pair<int64_t, int64_t>{2000, 18600}));
  // The legend keeps its grey level as text; here it has become the number 245, the same as the
  // default fill of a BerthDraw.
  EXPECT_EQ(boxes[4].fill, 245);
  EXPECT_EQ(boxes[5].text, "Free");
  EXPECT_EQ(boxes[5].x, 2550);
  // The next entry starts after the width of the label before it: the label begins 550 right of
  // its swatch, and 600 of space follows its end, 1150 together.
  EXPECT_EQ(boxes[6].points[0].first, 2000 + boxes[5].w + 1150);
  EXPECT_EQ(boxes[7].text, "Occupied");
}

TEST(MapPrintDrawTest, CodesTooSmallOnTheWholeHarbourGetDetailSheets) {
  // Ten piers of forty narrow berths across 600 m: on one sheet a code would print near 3 pt.
  std::vector<BerthDraw> berths;
  // Neighbouring piers face opposite ways. The berths stretch over some 52200 cm, so on a sheet
  // with 25700 units of width a 300 cm berth is at most about 148 units, 1.5 mm, across; 6 pt text
  // is about 2.1 mm high.
  for (int pier = 0; pier < 10; ++pier) {
    for (int i = 0; i < 40; ++i) {
      // Codes run from A-01 to J-40, all different. The hyphen matters: the checks below use it to
      // tell berth codes from tile numbers and legend labels.
      berths.push_back(BerthDraw{
          .code = fmt::format("{}-{:02}", static_cast<char>('A' + pier), i + 1),
          .rect = {.anchor = {2000 + pier * 5800, 1000 + i * 300},
                   .width = 300,
                   .length = 1200,
                   .rotation = pier % 2 == 0 ? 0 : 1800}});
    }
  }
  Layout laid;
  DrawMap(laid, 60000, 14000, berths, LensLegend("it", "occupancy"));
  ASSERT_GT(laid.pages.size(), 1u);
  std::map<std::string, int> drawn_on_details;
  int numbered_tiles = 0;
  for (size_t i = 0; i < laid.pages.size(); ++i) {
    ExpectOnTheSheet(laid.pages[i], i);
    for (const Box& b : laid.pages[i].boxes) {
      if (b.kind != "text" || b.text.find('-') == std::string::npos) {
        // On sheet 1 the bold texts without a hyphen are taken for tile numbers, so a bold legend
        // label would upset the count.
        if (i == 0 && b.kind == "text" && b.style.bold) ++numbered_tiles;
        continue;
      }
      // Codes of berths turned 180 degrees still read left to right.
      EXPECT_EQ(b.rotation_dd, 0) << b.text;
      // Sheet 1 may leave out codes or print them small, so size and count are checked on the
      // detail sheets alone; the reading direction is checked on both.
      if (i == 0) continue;
      ++drawn_on_details[b.text];
      // Text sizes are in tenths of a point: 60 is 6 pt.
      EXPECT_GE(b.style.size, 60) << b.text << " on sheet " << i;
    }
  }
  EXPECT_EQ(drawn_on_details.size(), berths.size()) << "every berth on a detail sheet";
  // A berth at the edge between two tiles must go to one of them, not to both.
  for (const auto& [code, times] : drawn_on_details) EXPECT_EQ(times, 1) << code;
  // Sheet 1 carries one number for each detail sheet, hence one fewer than the pages.
  EXPECT_EQ(numbered_tiles, static_cast<int>(laid.pages.size()) - 1);
}

// A harbour of four berths on 1 July 2025: B1 a sailing yacht in transit, B2 an annual
// contract's vessel of hull type "other", B3 blocked, B4 free.
class MapPrintTest : public event::testing::DBTest {
 protected:
  // The rows are built in the order in which their ids are needed: map and berths, vessels,
  // customer, contract, contract line, and last the allocations that point to them.
  void SetUp() override {
    DBTest::SetUp();
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    svc_ = std::make_unique<Service>(std::move(deps));
    harbour_ = occupancy::testing::AddLedgerHarbour(
        ctx_, db(), marina_, now_, [](store::MapElements& e) {
          // B4 is a copy of the harbour's last berth with its own id, code and position. It gets
          // no allocation below, which makes it the free berth.
          store::Berth b = e.berths.back();
          b.id = store::NewID();
          b.code = "B4";
          b.anchor_x_cm = 1500;
          e.berths.push_back(b);
        });
    db().Exec(ctx_, "UPDATE maps SET name = ? WHERE id = ?",
              {std::string(R"({"it":"Darsena","en":"Basin"})"), harbour_.map_id});
    sail_ = MapPrintVessel("Brezza", "monohull_sail");
    raft_ = MapPrintVessel("Zattera", "other");
    std::string customer = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, created_at, "
              "updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', ?, ?)",
              {customer, marina_.ID(), now_, now_});
    std::string contract = store::NewID(), line = store::NewID();
    // The annual term is what sets B2 apart under the contract_type lens; the period reaches well
    // beyond both ends of the allocations.
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, customer_id, starts_on, ends_on, policy, created_at, updated_at) "
              "VALUES (?, ?, 'mooring', 'annual', 1, 2025, 'active', ?, ?, ?, ?, "
              "'{\"release_policy\":\"never\"}', ?, ?)",
              {contract, marina_.ID(), raft_, customer, kDay.AddDays(-30), kDay.AddDays(300),
               now_, now_});
    // The line ties the contract to the second berth. Its id goes into B2's allocation, the link
    // from there to the contract.
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
              {line, marina_.ID(), contract, harbour_.berths[1], now_, now_});
    MapPrintAllocate(harbour_.berths[0], "transit", sail_, "");
    MapPrintAllocate(harbour_.berths[1], "contract", raft_, line);
    MapPrintAllocate(harbour_.berths[2], "block", "", "");
  }

  std::string MapPrintVessel(const char* name, const char* hull) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, hull_type, loa_cm, beam_cm, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 1000, 350, ?, ?)",
              {id, marina_.ID(), std::string(name), std::string(hull), now_, now_});
    return id;
  }

  // Stores an allocation of five nights, 29 June to 3 July, with one occupancy row per night. An
  // empty vessel or line means that the allocation has none.
  void MapPrintAllocate(const std::string& berth, const char* kind, const std::string& vessel,
                        const std::string& line) {
    store::Allocation a;
    a.id = store::NewID();
    a.resource_type = "berth";
    a.resource_id = berth;
    a.map_id = harbour_.map_id;
    a.first_night = kDay.AddDays(-2);
    a.last_night = kDay.AddDays(2);
    a.kind = kind;
    a.contract_line_id = line;
    a.vessel_id = vessel;
    if (a.kind == "block") a.block_reason = "works";
    a.created_at = a.updated_at = now_;
    store::InsertAllocation(ctx_, db(), marina_, a);
    std::vector<store::OccRow> rows;
    // The last night is included, so the bound is <= and five rows result.
    for (calendar::Date n = a.first_night; n <= a.last_night; n = n.AddDays(1)) {
      rows.push_back({a.resource_id, 0, n});
    }
    store::InsertOccupancyRows(ctx_, db(), marina_, a, rows);
  }

  auth::Principal MapPrintUser(auth::Role role) {
    return auth::Principal{.kind = "user",
                           .user_id = store::NewID(),
                           .grants = {{org_id_, marina_.ID(), role}}};
  }

  static inline const calendar::Date kDay = calendar::Date::FromCivil(2025, 7, 1);
  std::unique_ptr<Service> svc_;
  occupancy::testing::LedgerHarbour harbour_;
  std::string sail_, raft_;
};

TEST_P(MapPrintTest, LensesShadeTheDaysAllocations) {
  struct Case {
    const char* lens;
    std::vector<int> fills;  // B1..B4
  };
  // Under contract_type, transit and block share 210 and the annual contract has 150. Under
  // vessel_type, the sailing yacht has 210, while hull type "other" and the blocked berth without
  // a vessel both get 230. A free berth is 245 under each lens.
  for (const Case& c : std::vector<Case>{{"occupancy", {200, 200, 200, 245}},
                                         {"contract_type", {210, 150, 210, 245}},
                                         {"vessel_type", {210, 230, 230, 245}}}) {
    std::vector<BerthDraw> draws =
        MapPrintDraws(ctx_, db(), marina_, harbour_.map_id, kDay, c.lens);
    // Stops before the loop could read past the four expected fills.
    ASSERT_EQ(draws.size(), 4u) << c.lens;
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_EQ(draws[i].code, "B" + std::to_string(i + 1));
      EXPECT_EQ(draws[i].fill, c.fills[i]) << c.lens << " " << draws[i].code;
    }
    ASSERT_TRUE(draws[0].vessel.has_value());
    EXPECT_EQ(draws[0].vessel->id, sail_);
    EXPECT_FALSE(draws[2].vessel.has_value());
  }
  // The day after the allocations every berth is free.
  for (const BerthDraw& d :
       MapPrintDraws(ctx_, db(), marina_, harbour_.map_id, kDay.AddDays(3), "contract_type")) {
    EXPECT_EQ(d.fill, 245) << d.code;
  }
}

TEST_P(MapPrintTest, PrintsOnePageWithCodesAndLegend) {
  auth::Principal staff = MapPrintUser(auth::Role::kOffice);
  // With lens and locale left empty the print falls back to the occupancy lens and Italian, as
  // "Libero" and "Occupato" show.
  Rendered it = svc_->PrintMap(ctx_, staff, marina_.ID(), harbour_.map_id, "2025-07-01", "", "");
  EXPECT_EQ(it.pages, 1);
  EXPECT_TRUE(it.pdf.starts_with("%PDF-"));
  for (const char* want : {"Darsena", "B1", "B4", "Libero", "Occupato"}) {
    EXPECT_NE(it.text.find(want), std::string::npos) << want << " in " << it.text;
  }
  // The date is empty here, so the checks look for the map name and legend labels, which do not
  // depend on the day.
  Rendered en =
      svc_->PrintMap(ctx_, staff, marina_.ID(), harbour_.map_id, "", "vessel_type", "en-US");
  for (const char* want : {"Basin", "Motor", "Multihull", "Free"}) {
    EXPECT_NE(en.text.find(want), std::string::npos) << want << " in " << en.text;
  }
  // An unknown locale prints the Italian legend.
  Rendered de = svc_->PrintMap(ctx_, staff, marina_.ID(), harbour_.map_id, "", "", "de");
  // LensLegend itself returns nothing for "de", so the fallback to Italian has to happen in
  // PrintMap before the legend is looked up.
  EXPECT_NE(de.text.find("Libero"), std::string::npos);
}

TEST_P(MapPrintTest, RefusesBadInputAndForeignMaps) {
  auth::Principal staff = MapPrintUser(auth::Role::kOffice);
  // Reduces the outcome to one string: field and code of the first validation error, the message
  // of another error, or "no error". A mismatch then shows what really happened.
  auto field_of = [&](std::string_view date, std::string_view lens) -> std::string {
    try {
      svc_->PrintMap(ctx_, staff, marina_.ID(), harbour_.map_id, date, lens, "");
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        return v->fields.at(0).field + "/" + v->fields.at(0).code;
      }
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(field_of("", "colour"), "lens/invalid");
  EXPECT_EQ(field_of("2025-13-01", ""), "date/invalid");
  EXPECT_EQ(field_of("1/7/2025", "occupancy"), "date/invalid");
  // A well-formed id without a map and a text that is no id must both end as not found, rather
  // than the second as a database error.
  for (const std::string& map : {store::NewID(), std::string("junk")}) {
    try {
      svc_->PrintMap(ctx_, staff, marina_.ID(), map, "", "", "");
      ADD_FAILURE() << "no error for " << map;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, auth::kErrNotFound)) << e.what();
    }
  }
  // The map is not printed through another marina.
  auth::Principal elsewhere{.kind = "user",
                            .user_id = store::NewID(),
                            .grants = {{org_id_, other_.ID(), auth::Role::kOffice}}};
  try {
    svc_->PrintMap(ctx_, elsewhere, other_.ID(), harbour_.map_id, "", "", "");
    ADD_FAILURE() << "printed another marina's map";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, auth::kErrNotFound)) << e.what();
  }
}

VORLO_DB_SUITE(MapPrintTest);

}  // namespace
}  // namespace vorlo::docs
