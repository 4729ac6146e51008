// The rental fleet operations are described with their records: every body is required and
// named, every answer names its record, and no record they use is a placeholder.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <set>
#include <string>

#include "http/api/operation.h"
#include "http/api/route_table.h"

namespace vorlo::http::api {
namespace {

TEST(OpenApiRentalFleet, NoPlaceholderAmongTheOperations) {
  YAML::Node doc = YAML::Load(std::string(OpenApiYaml()));
  const YAML::Node schemas = doc["components"]["schemas"];
  std::set<std::string> records;
  size_t seen = 0;
  for (const Operation* op : AllOperations()) {
    if (op->section != "Rental fleet") continue;
    ++seen;
    EXPECT_FALSE(op->answer_record.empty()) << op->operation_id;
    records.insert(std::string(op->answer_record));
    if (op->body == BodyKind::kNone) continue;
    EXPECT_FALSE(op->body_optional) << op->operation_id;
    EXPECT_FALSE(op->body_record.empty()) << op->operation_id;
    records.insert(std::string(op->body_record));
  }
  EXPECT_EQ(seen, 17u);
  for (const char* nested : {"RentalBand", "RentalChecklistTemplateItem", "RentalQuoteOption",
                             "RentalPriceLine", "RentalSlotPoint", "RentalExtraQty",
                             "RentalSkipperHoursRow"}) {
    records.insert(nested);
  }
  for (const std::string& name : records) {
    EXPECT_TRUE(schemas[name]["properties"]) << name << " is a placeholder";
  }
}

}  // namespace
}  // namespace vorlo::http::api
