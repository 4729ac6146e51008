/*
 * Checks that the sensors report gets one display name for each map of a marina, using names in
 * several JSON shapes and a map of another marina that must stay out.
 */
#include "store/report_sensors.h"

#include <gtest/gtest.h>

#include "store/sensor_fixture_test.h"

namespace vorlo::store {
namespace {

class ReportSensorMapsTest : public SensorStoreTest {
 protected:
  // Inserts the map with raw JSON text, so a test can store a name that is not an object.
  std::string AddNamedMap(const MarinaScope& scope, std::string name_json) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'yard', ?, 10000, 10000, ?, ?)",
              {id, scope.ID(), JSON(std::move(name_json)), now_, now_});
    return id;
  }
};
VORLO_STORE_SUITE(ReportSensorMapsTest);

TEST_P(ReportSensorMapsTest, NamesEveryMapOfTheMarina) {
  struct Case {
    const char* what;
    std::string name_json;
    std::string want;
  };
  const Case cases[] = {
      {"both texts", R"({"it":"Piazzale","en":"Yard"})", "Piazzale"},
      {"English only", R"({"en":"Shed"})", "Shed"},
      {"empty Italian", R"({"it":"","en":"Boxes"})", "Boxes"},
      {"neither", R"({"fr":"Hangar"})", ""},
      {"not an object", R"(["Porto"])", ""},
  };
  // The fixture's own map comes first, so entry i of `want` belongs to case i - 1; the failure
  // message below relies on that shift.
  std::vector<std::pair<std::string, std::string>> want = {{map_, "Porto"}};
  for (const Case& c : cases) want.emplace_back(AddNamedMap(marina_, c.name_json), c.want);
  AddNamedMap(other_, R"({"it":"Altrove"})");

  std::map<std::string, std::string> got = SensorReportMaps(ctx_, db(), marina_);
  // The equal size shows that the other marina's map was left out. It must be checked before the
  // loop, since operator[] adds an empty name for a missing id.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[want[i].first], want[i].second) << (i == 0 ? "fixture" : cases[i - 1].what);
  }
}

}  // namespace
}  // namespace vorlo::store
