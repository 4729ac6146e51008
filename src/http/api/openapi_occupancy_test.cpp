// The occupancy settings, block, release and closure operations are described with their
// records: no body or answer of theirs is a placeholder, and every reference resolves.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <set>

#include "http/api/operation.h"
#include "http/api/route_table.h"

namespace vorlo::http::api {
namespace {

// Every schema reachable from `todo`; each one that is an object must have its properties.
std::set<std::string> WrittenSchemas(const YAML::Node& schemas, std::set<std::string> todo) {
  std::set<std::string> done;
  while (!todo.empty()) {
    std::string name = *todo.begin();
    todo.erase(todo.begin());
    if (!done.insert(name).second) continue;
    const YAML::Node s = schemas[name];
    EXPECT_TRUE(s) << name;
    // The failure is already recorded; an absent schema has nothing to follow, and the other names
    // are still checked.
    if (!s) continue;
    // Enumerations and plain types such as strings have no properties to show, and references
    // inside them are not followed. A schema that states no type goes on and must have properties.
    if (s["enum"] || (s["type"] && s["type"].as<std::string>() != "object")) continue;
    EXPECT_TRUE(s["properties"]) << name << " is a placeholder";
    // Searching the dumped text finds references at any depth, in array items or alternatives
    // alike, without walking the tree.
    std::string text = YAML::Dump(s);
    for (size_t at = text.find("#/components/schemas/"); at != std::string::npos;
         at = text.find("#/components/schemas/", at + 1)) {
      // 21 is the length of "#/components/schemas/", so from is the first letter of the name.
      size_t from = at + 21;
      // The name ends at the first character that is not a letter or digit. If the text ends with
      // the name, end is npos and the substr below simply takes the rest.
      size_t end = text.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", from);
      todo.insert(text.substr(from, end - from));
    }
  }
  // A name with no schema is in the result too, but by then it has failed the check above.
  return done;
}

TEST(OpenApiOccupancy, OperationsAnswerWrittenRecords) {
  YAML::Node doc = YAML::Load(std::string(OpenApiYaml()));
  const YAML::Node schemas = doc["components"]["schemas"];
  const std::map<std::string, std::pair<int, std::string>> want = {
      {"getOccupancySettings", {200, "OccupancySettings"}},
      {"updateOccupancySettings", {200, "OccupancySettings"}},
      {"createBlock", {201, "Allocation"}},
      {"deleteBlock", {204, ""}},
      {"listReleases", {200, "ReleasePage"}},
      {"createRelease", {201, "Release"}},
      {"revokeRelease", {200, "RevokeResult"}},
      {"listClosures", {200, "ClosureList"}},
      {"createClosure", {201, "Closure"}},
      {"deleteClosure", {204, ""}}};
  std::set<std::string> todo, seen;
  for (const Operation* op : AllOperations()) {
    auto it = want.find(std::string(op->operation_id));
    if (it == want.end()) continue;
    seen.insert(it->first);
    EXPECT_EQ(op->answer_status, it->second.first) << it->first;
    EXPECT_EQ(op->answer_record, it->second.second) << it->first;
    // A revocation without a body revokes the whole release.
    EXPECT_EQ(op->body_optional, it->first == "revokeRelease") << it->first;
    // Bodies and answers both seed the walk. A 204 answer has no record, and an empty name would
    // be looked up as a missing schema.
    if (!op->body_record.empty()) todo.insert(std::string(op->body_record));
    if (!op->answer_record.empty()) todo.insert(std::string(op->answer_record));
  }
  // seen holds only ids taken from want, so equal sizes mean that each expected operation was
  // found.
  EXPECT_EQ(seen.size(), want.size());
  std::set<std::string> done = WrittenSchemas(schemas, std::move(todo));
  // None of these but Allocation is an answer in the map above; they must turn up as a body or
  // through a reference, which shows that the walk went past the answers.
  for (const char* name : {"Allocation", "NightRange", "FitOverride", "PlacementInput",
                           "OccupancySettingsUpdate", "RevokeRequest", "ClosureCreate"}) {
    EXPECT_TRUE(done.count(name)) << name;
  }
  // Release notes: the office writes at most 1,000 characters.
  const YAML::Node notes = schemas["ReleaseCreate"]["properties"]["notes"];
  // Asserted first, because converting a missing node to a string would throw.
  ASSERT_TRUE(notes["$ref"]);
  std::string ref = notes["$ref"].as<std::string>();
  // The part after the last slash is the schema's name, so the limit is read from the schema that
  // notes refers to.
  EXPECT_EQ(schemas[ref.substr(ref.rfind('/') + 1)]["maxLength"].as<int>(), 1000);
}

// The planner's reads answer their records, every part of them written out.
TEST(OpenApiOccupancy, ViewsAnswerWrittenRecords) {
  YAML::Node doc = YAML::Load(std::string(OpenApiYaml()));
  const YAML::Node schemas = doc["components"]["schemas"];
  // These reads share one expected status, 200, so the map holds only the answer record.
  const std::map<std::string, std::string> want = {{"getMapDay", "DayView"},
                                                   {"getMapOccupancy", "MapOccupancy"},
                                                   {"getAllocation", "AllocationDetail"}};
  size_t seen = 0;
  for (const Operation* op : AllOperations()) {
    auto it = want.find(std::string(op->operation_id));
    if (it == want.end()) continue;
    ++seen;
    EXPECT_EQ(op->answer_status, 200) << it->first;
    EXPECT_EQ(op->answer_record, it->second) << it->first;
  }
  EXPECT_EQ(seen, want.size());
  // The walk starts from the three answers alone; the names checked next must be reached from them
  // by reference.
  std::set<std::string> done =
      WrittenSchemas(schemas, {"DayView", "MapOccupancy", "AllocationDetail"});
  for (const char* name : {"DayElement", "AreaPlacement", "CellsRange", "UnplacedVessel",
                           "DayPresence", "DayFit", "DayRelease", "DayDeadlines", "DayUtilities",
                           "MapAllocation", "ContractBrief", "VesselBrief", "CustomerBrief",
                           "Release"}) {
    EXPECT_TRUE(done.count(name)) << name;
  }
  // Being written out is not enough for this record: these particular members must be among its
  // properties.
  const YAML::Node detail = schemas["AllocationDetail"]["properties"];
  for (const char* member : {"id", "version", "released", "contract", "releases",
                             "moved_from_chain"}) {
    EXPECT_TRUE(detail[member]) << member;
  }
}

}  // namespace
}  // namespace vorlo::http::api
