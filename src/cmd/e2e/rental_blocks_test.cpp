// Rental blocks end to end, through the built executable: a unit and a skipper, a block on the
// unit with its ETag, listing by target, malformed input answered after the marina check, a
// PATCH of the note and of the range, an overlapping block refused with its owner, a delete
// that needs If-Match and frees the slots, and the audit log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Records a wrong status without stopping the test, and yields a discarded value if the body is
// not JSON.
json BlockBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Returns the problem so that the caller can also look for field names or the id of a conflicting
// block in it.
json BlockProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// Parameterised by storage kind; the whole walk is repeated on a new server for each.
class RentalBlocksEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(RentalBlocksEndToEndTest, BlocksOfUnitsAndSkippers) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  json vessel = BlockBody(c.Post(base + "/vessels",
                                 R"({"name":"Gabbiano","hull_type":"monohull_motor",)"
                                 R"("loa_cm":600,"beam_cm":250})"),
                          201);
  // Items refer to a revenue class by id, so the id is looked up by its code. The check after the
  // loop is fatal because the unit needs the item, and the blocks need the unit.
  std::string rental_class;
  const json classes = BlockBody(c.Get(base + "/revenue-classes"), 200);
  for (const json& rc : classes["items"]) {
    if (rc["code"] == "rental") rental_class = rc["id"];
  }
  ASSERT_FALSE(rental_class.empty());
  json item = BlockBody(c.Post(base + "/items", json{{"code", "BOAT"},
                                                     {"name", {{"it", "Barca"}}},
                                                     {"item_type", "service"},
                                                     {"unit", "hour"},
                                                     {"price_includes_vat", true},
                                                     {"revenue_class_id", rental_class}}
                                                    .dump()),
                        201);
  // A unit joins a vessel to the item it is sold as, so both must exist first.
  json unit = BlockBody(c.Post(base + "/rental/units",
                               json{{"vessel_id", vessel["id"]}, {"code", "RIB-01"},
                                    {"category", "rib"}, {"seats", 6}, {"licence", "never"},
                                    {"fuel_type", "petrol"}, {"tank_milli", 60000},
                                    {"deposit_cents", 50000}, {"item_id", item["id"]}}
                                   .dump()),
                        201);
  json skipper = BlockBody(c.Post(base + "/rental/skippers", R"({"name":"Marco"})"), 201);
  const std::string unit_id = unit["id"], skipper_id = skipper["id"];
  // All the blocks lie on this one day, so whether they collide depends only on their slots and
  // their target.
  const std::string day = e2e::NightAhead(10).String();
  // A slot counts half hours from midnight: 20 is 10:00, 22 is 11:00. A range stops before its end
  // slot, so 20 to 24 takes slots 20, 21, 22 and 23.
  auto point = [&](int64_t slot) { return json{{"date", day}, {"slot", slot}}; };

  // Malformed input: the points first, in order; a missing target after them.
  json p = BlockProblem(c.Post(base + "/rental/blocks", R"({"reason":"closure"})"), 400,
                        "validation_failed");
  // Both missing points are reported in one answer, so the client need not correct them one at a
  // time.
  EXPECT_NE(p.dump().find("from.date"), std::string::npos) << p.dump();
  EXPECT_NE(p.dump().find("to.date"), std::string::npos) << p.dump();
  BlockProblem(c.Post(base + "/rental/blocks", ""), 400, "bad_request");
  // A day has 48 half hours, so 49 lies beyond its end; the start at 20 is valid.
  BlockProblem(c.Post(base + "/rental/blocks",
                      json{{"from", point(20)}, {"to", point(49)}, {"reason", "closure"},
                           {"unit_id", unit_id}}
                          .dump()),
               400, "validation_failed");

  e2e::Response created = c.Post(base + "/rental/blocks",
                                 json{{"unit_id", unit_id}, {"from", point(20)},
                                      {"to", point(24)}, {"reason", "maintenance"},
                                      {"note", " oil "}}
                                     .dump());
  json block = BlockBody(created, 201);
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  // The note was sent as " oil ": the spaces around it are trimmed before it is stored.
  EXPECT_EQ(block["note"], "oil");
  // The target that was not given is left out of the answer, not sent as null.
  EXPECT_FALSE(block.contains("skipper_id"));
  const std::string path = base + "/rental/blocks/" + block["id"].get<std::string>();

  // Another block over 11:00 is refused and names the first.
  p = BlockProblem(c.Post(base + "/rental/blocks",
                          json{{"unit_id", unit_id}, {"from", point(22)}, {"to", point(26)},
                               {"reason", "closure"}}
                              .dump()),
                   409, "rental_slot_taken");
  // The ranges 20 to 24 and 22 to 26 share slots 22 and 23. The refusal carries the first block's
  // id, so the desk can see what is in the way.
  EXPECT_NE(p.dump().find(block["id"].get<std::string>()), std::string::npos) << p.dump();
  // The skipper's block covers the hours already blocked for the unit and is still accepted:
  // overlaps are judged per target.
  json day_off = BlockBody(c.Post(base + "/rental/blocks",
                                  json{{"skipper_id", skipper_id}, {"from", point(20)},
                                       {"to", point(30)}, {"reason", "day_off"}}
                                      .dump()),
                           201);
  EXPECT_FALSE(day_off.contains("unit_id"));

  EXPECT_EQ(BlockBody(c.Get(base + "/rental/blocks?unit_id=" + unit_id), 200)["items"].size(),
            1u);
  // Without a target the list holds both blocks, the unit's and the skipper's.
  EXPECT_EQ(BlockBody(c.Get(base + "/rental/blocks?from=" + day), 200)["items"].size(), 2u);
  // The filter takes the unit's id. Its code matches nothing and gives an empty list, not an
  // error.
  EXPECT_TRUE(BlockBody(c.Get(base + "/rental/blocks?unit_id=RIB-01"), 200)["items"].empty());
  BlockProblem(c.Get(base + "/rental/blocks?from=2030-13-01"), 400, "validation_failed");

  // PATCH: one point alone, a bad point without If-Match (400 before 428), then the note and
  // the range with If-Match.
  p = BlockProblem(c.Patch(path, json{{"to", point(30)}}.dump(), {{"If-Match", "\"1\""}}), 400,
                   "validation_failed");
  // The end cannot be moved alone: a range is changed with both its points.
  EXPECT_NE(p.dump().find("required_with_from"), std::string::npos) << p.dump();
  BlockProblem(c.Patch(path, json{{"from", point(-1)}, {"to", point(30)}}.dump()), 400,
               "validation_failed");
  BlockProblem(c.Patch(path, R"({"note":"x"})"), 428, "precondition_required");
  // The block is still at version 1, so "7" is a mismatch (412), while leaving the header out is a
  // missing precondition (428).
  BlockProblem(c.Patch(path, R"({"note":"x"})", {{"If-Match", "\"7\""}}), 412,
               "version_conflict");
  // The new range 22 to 28 overlaps the block's own old slots 22 and 23, which must not count
  // against it.
  e2e::Response patched =
      c.Patch(path, json{{"note", nullptr}, {"from", point(22)}, {"to", point(28)}}.dump(),
              {{"If-Match", "\"1\""}});
  json moved = BlockBody(patched, 200);
  // Only the successful change raised the version; the refused ones before it left it at 1.
  EXPECT_EQ(patched.Header("ETag"), "\"2\"");
  // The patch sent null for the note and the old text stays: here null means no change, not
  // removal.
  EXPECT_EQ(moved["note"], "oil");
  EXPECT_EQ(moved["from"]["slot"], 22);

  // Delete needs If-Match; afterwards the slots take a new block.
  BlockProblem(c.Delete(path), 428, "precondition_required");
  // Needs the version left by the patch; "1" would be stale by now.
  EXPECT_EQ(c.Delete(path, {{"If-Match", "\"2\""}}).status, 204);
  // The same range on the same unit was refused above. It lies within the deleted block's 22 to
  // 28, so it succeeds only if the delete freed those slots.
  BlockBody(c.Post(base + "/rental/blocks",
                   json{{"unit_id", unit_id}, {"from", point(22)}, {"to", point(26)},
                        {"reason", "closure"}}
                       .dump()),
            201);

  // The log is searched as plain text for the action names, so the order and shape of its entries
  // do not matter.
  const std::string audit = BlockBody(c.Get(base + "/audit-log?limit=200"), 200).dump();
  for (const char* action :
       {"rental_block.create", "rental_block.update", "rental_block.delete"}) {
    EXPECT_NE(audit.find(action), std::string::npos) << action;
  }
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Runs the walk once per kind that TestKinds returns.
INSTANTIATE_TEST_SUITE_P(Engines, RentalBlocksEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
