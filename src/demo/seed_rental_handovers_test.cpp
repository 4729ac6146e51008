/*
 * Pins what the rental seeding helpers return for fixed input: the hand-over and return times, the
 * checklist for a unit's category and the generated photo. The tests call the helpers directly and
 * share no state, so their order does not matter. New offsets, note text, or photo size and
 * colours must be changed here too.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "demo/seed_rental.h"
#include "domain/profile/image.h"

namespace vorlo::demo {
namespace {

using namespace std::chrono_literals;

TEST(DemoRentalHandovers, HandOverTimes) {
  const Time start = Time(std::chrono::sys_days{std::chrono::year{2027} / 6 / 9}) + 6h;
  const Time end = start + 1h + 30min;  // 08:00 to 09:30 in Rome
  struct Case {
    const char* name;
    Time now, out, in;
  };
  // The expected times are the earlier of now and a fixed point: 10 minutes before the start for
  // out, 5 minutes before the end for in. Seeded at 08:30 in Rome, that gives 07:50 and 08:30.
  const Case cases[] = {
      {"seeded in the evening", start + 12h, start - 10min, end - 5min},
      {"seeded before the start", start - 1h, start - 1h, start - 1h},
      {"seeded while out", start + 30min, start - 10min, start + 30min},
      {"seeded in the last minutes", end - 2min, start - 10min, end - 5min},
  };
  for (const Case& c : cases) {
    auto [out, in] = seedHandoverTimes(start, end, c.now);
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(in, c.in) << c.name;
  }
}

TEST(DemoRentalHandovers, ChecklistOfTheUnitsCategory) {
  rental::fleet::Settings s;
  s.checklist = {{.key = "hull"}, {.key = "sail", .categories = {"sail"}}, {.key = "engine"}};
  // Flattens a list for one comparison: + or - for ok, then ! when a note is set.
  auto keys = [](const std::vector<rental::handover::ChecklistEntry>& v) {
    std::string out;
    for (const auto& e : v) out += e.key + (e.ok ? "+" : "-") + (e.note.empty() ? "" : "!") + " ";
    return out;
  };
  EXPECT_EQ(keys(seedChecklist(s, "rib", true)), "hull+ engine+ ");
  EXPECT_EQ(keys(seedChecklist(s, "sail", true)), "hull+ sail+ engine+ ");
  EXPECT_EQ(keys(seedChecklist(s, "rib", false)), "hull-! engine+ ");
  EXPECT_EQ(seedChecklist(s, "rib", false)[0].note, "Graffio sul tubolare di dritta");
}

TEST(DemoRentalHandovers, PhotosDifferByTheirRed) {
  // As a uint8_t, -56 wraps to 200.
  for (uint8_t v : {uint8_t{0}, uint8_t{177}, static_cast<uint8_t>(-56)}) {
    profile::Image8 img = profile::decodeStraight(seedPhoto(v));
    ASSERT_EQ(img.width, 24);
    ASSERT_EQ(img.height, 16);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
      ASSERT_EQ(img.rgba[i], v);
      ASSERT_EQ(img.rgba[i + 1], 120);
      ASSERT_EQ(img.rgba[i + 2], 160);
      ASSERT_EQ(img.rgba[i + 3], 255);
    }
  }
  EXPECT_NE(seedPhoto(0), seedPhoto(1));
  // 456 also wraps to 200, so equal input must give equal bytes.
  EXPECT_EQ(seedPhoto(200), seedPhoto(static_cast<uint8_t>(200 + 256)));
}

}  // namespace
}  // namespace vorlo::demo
