// Work orders end to end, through the built executable: an order opened by hand with a labour
// and a material line, the refusal of a job input that is no formula value, the list search by
// number, the six columns of the yard board, the order's tasks and their dependencies, and the
// moves of the order under its version.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Takes one work order from its creation to a completed and patched state, checking each answer
// through OrderBody or OrderProblem. Items, work type and qualification are set up first, because
// the order's lines and tasks refer to them. From then on the test follows versions by hand: each
// successful change moves the ETag by one, a refusal leaves it, and orders and tasks count
// separately. A step added or removed in the middle therefore shifts the If-Match values that come
// after it.
json OrderBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// The type is checked along with the status because bad_request and validation_failed both answer
// 400. It returns nothing, as no caller needs more of the problem.
void OrderProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
}

// Appends the highest byte first, the order PNG uses for its numbers: 13 becomes 00 00 00 0D.
void WoBigEndian(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The head of an 8 × 6 PNG, as far as the upload's sniffing reads it.
std::string WoPhoto() {
  std::string s("\x89PNG\r\n\x1A\n", 8);
  // The length of the chunk's data alone: two numbers of 4 bytes and 5 single bytes make 13. The
  // chunk's name is not counted.
  WoBigEndian(s, 13);
  // Name and data are gathered apart from the rest because the checksum covers exactly these, 4 +
  // 13 = 17 bytes, and not the length before them.
  std::string chunk = "IHDR";
  WoBigEndian(chunk, 8);
  WoBigEndian(chunk, 6);
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  WoBigEndian(s, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  // These bytes stand where the next chunk would begin; they form no chunk themselves.
  return s + "hull";
}

// Empty on purpose: each run gets its store kind as the parameter and starts its own server.
class WorkOrdersEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(WorkOrdersEndToEndTest, ManualOrderBoardAndMoves) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  // Supplies the customer and the vessel that the order is opened for.
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  const std::string base = c.MarinaPath();
  const std::string yard = base + "/yard";

  json classes = OrderBody(c.Get(base + "/revenue-classes"), 200);
  ASSERT_FALSE(classes["items"].empty());
  const std::string rc = classes["items"][0]["id"];
  // Creates a catalogue item and returns its id; the code doubles as the name.
  auto item = [&](std::string_view code, std::string_view type, std::string_view unit) {
    json made = OrderBody(c.Post(base + "/items", json{{"code", code},
                                                       {"name", {{"it", code}}},
                                                       {"item_type", type},
                                                       {"unit", unit},
                                                       {"price_includes_vat", false},
                                                       {"revenue_class_id", rc}}
                                                      .dump()),
                          201);
    return made["id"].get<std::string>();
  };
  const std::string labour = item("LAB", "labour", "hour");
  const std::string material = item("OIL", "material", "piece");
  const std::string work_type =
      OrderBody(c.Post(yard + "/work-types",
                       json{{"code", "ENG"}, {"name", {{"it", "Motore"}}}}.dump()),
                201)["id"];
  OrderBody(c.Post(yard + "/qualifications", json{{"code", "mech"},
                                                  {"name", {{"it", "Meccanico"}}},
                                                  {"labour_item_id", labour},
                                                  {"default_cost_cents", 2500}}
                                                 .dump()),
            201);

  // Kept as a constant because the refused variants below copy it and change one member each, so
  // the refusal can be traced to that member.
  const json input = {{"customer_id", seed.customer_id},
                      {"vessel_id", seed.vessel_id},
                      {"work_type_id", work_type},
                      {"position_note", "pontile A"},
                      {"manual_lines",
                       {{{"item_id", labour}, {"qty_milli", 2500}, {"unit_cents", 4000},
                         {"description", "Tagliando"}},
                        {{"item_id", material}, {"qty_milli", 4000}, {"unit_cents", 1200}}}}};
  e2e::Response made = c.Post(yard + "/work-orders", input.dump());
  json order = OrderBody(made, 201);
  // A new order answers with version 2, not 1; the moves below start from there.
  EXPECT_EQ(made.Header("ETag"), "\"2\"");
  const std::string number = order["number"];
  // The four characters between the letter and the dash are left unchecked. The counter is at its
  // first value because the store is new.
  EXPECT_EQ(number.substr(0, 1), "C");
  EXPECT_EQ(number.substr(5), "-000001");
  EXPECT_EQ(order["status"], "planned");
  EXPECT_EQ(order["billing_mode"], "actual");
  ASSERT_EQ(order["lines"].size(), 2u) << order.dump();
  EXPECT_EQ(order["lines"][0]["item_code"], "LAB");
  // 2500 thousandths of an hour at 4000 cents give 10000; below, 4 pieces at 1200 give 4800.
  EXPECT_EQ(order["lines"][0]["net_cents"], 10000);
  EXPECT_EQ(order["lines"][1]["net_cents"], 4800);
  // The labour line alone counts as hours; the 4000 thousandths of the material line are pieces.
  EXPECT_EQ(order["hours_estimated_milli"], 2500);
  EXPECT_EQ(order["warnings"], json::array());
  // Notes that were not sent come back as an empty text, while an unset deposit is left out
  // altogether.
  EXPECT_EQ(order["notes"], "");
  EXPECT_FALSE(order.contains("deposit_cents"));
  const std::string id = order["id"];
  const std::string path = yard + "/work-orders/" + id;

  // Extra works are quoted as a variation of the order, on the order's customer and vessel.
  json variation = OrderBody(
      c.Post(path + "/variations",
             json{{"customer_id", store::NewID()},
                  {"vessel_id", seed.vessel_id},
                  {"selections", json::array()},
                  {"manual_lines",
                   {{{"item_id", material}, {"qty_milli", 1000}, {"unit_cents", 1200}}}}}
                 .dump()),
      201);
  EXPECT_EQ(variation["kind"], "variation");
  EXPECT_EQ(variation["customer_id"], seed.customer_id);
  EXPECT_EQ(variation["work_order_id"], id);
  EXPECT_EQ(c.Post(yard + "/work-orders/" + store::NewID() + "/variations",
                   json{{"customer_id", seed.customer_id},
                        {"vessel_id", seed.vessel_id},
                        {"selections", json::array()}}
                       .dump())
                .status,
            404);

  // Bad input: a fractional job input, a planned date in the wrong form, an unknown member.
  json fractional = input;
  fractional["job_inputs"] = {{"x", 1.5}};
  OrderProblem(c.Post(yard + "/work-orders", fractional.dump()), 400, "bad_request");
  json bad_date = input;
  bad_date["planned_start_on"] = "31/01/2025";
  OrderProblem(c.Post(yard + "/work-orders", bad_date.dump()), 400, "bad_request");
  json bad_mode = input;
  bad_mode["billing_mode"] = "monthly";
  OrderProblem(c.Post(yard + "/work-orders", bad_mode.dump()), 400, "validation_failed");
  // None of the refusals spent a number.
  json page = OrderBody(c.Get(yard + "/work-orders"), 200);
  // The variation is not listed either: it is a quote that points to the order, not a second
  // order.
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_TRUE(page["next_cursor"].is_null());

  // A plain 1 finds the number ending in -000001, so the leading zeros need not be typed.
  json found = OrderBody(c.Get(yard + "/work-orders?q=1"), 200);
  ASSERT_EQ(found["items"].size(), 1u);
  EXPECT_EQ(found["items"][0]["id"], id);
  // List rows leave the lines empty although the order has two; they come with the single order.
  EXPECT_EQ(found["items"][0]["lines"], json::array());
  EXPECT_EQ(OrderBody(c.Get(yard + "/work-orders?open_only=true&status=delivered"), 200)["items"],
            json::array());

  json board = OrderBody(c.Get(yard + "/board"), 200);
  // All six columns are sent even when they hold no cards, with an empty list and not null.
  ASSERT_EQ(board["columns"].size(), 6u);
  EXPECT_EQ(board["columns"][0]["status"], "planned");
  ASSERT_EQ(board["columns"][0]["cards"].size(), 1u);
  EXPECT_EQ(board["columns"][0]["cards"][0]["number"], number);
  EXPECT_EQ(board["columns"][5]["cards"], json::array());

  // Tasks: the labour line made the first; a second follows it; a cycle is refused.
  json tasks = OrderBody(c.Get(path + "/tasks"), 200);
  // One task from two lines: the material line makes none. Title and hours are those of the labour
  // line.
  ASSERT_EQ(tasks["items"].size(), 1u) << tasks.dump();
  const json first = tasks["items"][0];
  EXPECT_EQ(first["title"], "Tagliando");
  EXPECT_EQ(first["estimated_hours_milli"], 2500);
  EXPECT_EQ(first["checklist"], json::array());
  // The checklist is sent as plain labels. The server turns each into an entry with a key by
  // position, c1 and c2, and not yet done.
  e2e::Response second_made = c.Post(
      path + "/tasks", json{{"title", "Prova in mare"},
                            {"estimated_hours_milli", 500},
                            {"checklist", {"motore", "timone"}},
                            {"depends_on", {first["id"]}}}
                           .dump());
  json second = OrderBody(second_made, 201);
  EXPECT_EQ(second_made.Header("ETag"), "\"1\"");
  EXPECT_EQ(second["seq"], 2);
  EXPECT_EQ(second["depends_on"], json::array({first["id"]}));
  EXPECT_EQ(second["checklist"][1], (json{{"done", false}, {"key", "c2"}, {"label", "timone"}}));
  const std::string first_deps = yard + "/tasks/" + first["id"].get<std::string>() +
                                 "/dependencies";
  // The second task already waits for the first, so this would close a circle. The version sent is
  // right, which leaves the circle as the reason for the refusal.
  OrderProblem(c.Put(first_deps, json{{"depends_on", {second["id"]}}}.dump(),
                     {{"If-Match", "\"1\""}}),
               422, "dependency_violation");
  OrderProblem(c.Put(first_deps, json{{"depends_on", json::array()}}.dump()), 428,
               "precondition_required");
  // Version 1 still matches, so the two refusals changed nothing. An empty list is a valid
  // replacement and moves the task to version 2.
  e2e::Response none = c.Put(first_deps, json{{"depends_on", json::array()}}.dump(),
                             {{"If-Match", "\"1\""}});
  EXPECT_EQ(OrderBody(none, 200)["depends_on"], json::array());
  EXPECT_EQ(none.Header("ETag"), "\"2\"");
  OrderProblem(c.Post(path + "/tasks", json{{"title", " "}}.dump()), 400, "validation_failed");
  EXPECT_EQ(OrderBody(c.Get(path + "/tasks"), 200)["items"].size(), 2u);

  e2e::Response got = c.Get(path);
  EXPECT_EQ(OrderBody(got, 200)["id"], id);
  // Still version 2: work on the tasks does not move the order's own version.
  EXPECT_EQ(got.Header("ETag"), "\"2\"");
  OrderProblem(c.Get(yard + "/work-orders/nope"), 404, "not_found");

  // Moves: the version guards them; completing with open tasks warns.
  const std::string move = path + "/transition";
  OrderProblem(c.Post(move, json{{"action", "start"}}.dump()), 428, "precondition_required");
  // An unknown member is refused before the absent If-Match is noticed, otherwise this would be
  // 428.
  OrderProblem(c.Post(move, R"({"action":"start","colour":1})"), 400, "bad_request");
  OrderProblem(c.Post(move, json{{"action", "start"}}.dump(), {{"If-Match", "\"1\""}}), 412,
               "version_conflict");
  OrderProblem(c.Post(move, json{{"action", "invoice"}}.dump(), {{"If-Match", "\"2\""}}), 400,
               "validation_failed");
  e2e::Response started = c.Post(move, json{{"action", "start"}}.dump(), {{"If-Match", "\"2\""}});
  EXPECT_EQ(OrderBody(started, 200)["status"], "in_progress");
  EXPECT_EQ(started.Header("ETag"), "\"3\"");
  // Both tasks are still open, and that does not stop the completion; it is reported as a warning.
  json completed = OrderBody(
      c.Post(move, json{{"action", "complete"}}.dump(), {{"If-Match", "\"3\""}}), 200);
  EXPECT_EQ(completed["status"], "completed");
  EXPECT_EQ(completed["warnings"], json::array({"tasks_incomplete"}));
  // The version is current, so the refusal is about the state: a completed order can no longer be
  // cancelled.
  OrderProblem(c.Post(move, json{{"action", "cancel"}, {"reason", "gone"}}.dump(),
                      {{"If-Match", "\"4\""}}),
               409, "invalid_transition");
  // The warning belonged to the answer of the move and is not kept with the order.
  EXPECT_EQ(OrderBody(c.Get(path), 200)["warnings"], json::array());

  // Patch of the completed order: the body is judged before the version.
  const json patch = {{"notes", " Cliente avvisato "},
                      {"planned_start_on", "2025-03-01"},
                      {"consumed", {{{"line_id", order["lines"][1]["id"]},
                                     {"consumed_qty_milli", 3000}}}}};
  OrderProblem(c.Patch(path, R"({"notes":"x","colour":1})"), 400, "bad_request");
  OrderProblem(c.Patch(path, patch.dump()), 428, "precondition_required");
  // The form is right but 2025 has no 30 February, so the date is checked against the calendar and
  // not by its shape alone.
  OrderProblem(c.Patch(path, json{{"planned_start_on", "2025-02-30"}}.dump(),
                       {{"If-Match", "\"4\""}}),
               400, "bad_request");
  OrderProblem(c.Patch(path, patch.dump(), {{"If-Match", "\"3\""}}), 412, "version_conflict");
  e2e::Response patched = c.Patch(path, patch.dump(), {{"If-Match", "\"4\""}});
  json after = OrderBody(patched, 200);
  EXPECT_EQ(patched.Header("ETag"), "\"5\"");
  EXPECT_EQ(after["notes"], "Cliente avvisato");
  EXPECT_EQ(after["planned_start_on"], "2025-03-01");
  // Not part of the patch, so it keeps its value. In the same way the labour line, which the patch
  // did not name, gains no consumed quantity.
  EXPECT_EQ(after["position_note"], "pontile A");
  EXPECT_EQ(after["lines"][1]["consumed_qty_milli"], 3000);
  EXPECT_FALSE(after["lines"][0].contains("consumed_qty_milli"));

  // Progress, edit and removal of the second task.
  const std::string task = yard + "/tasks/" + second["id"].get<std::string>();
  // Progress needs no If-Match; the report carries a client_ref instead, which must not be empty.
  // 5000 is half of the 10000 that means done, and a checklist entry is addressed by its key.
  e2e::Response reported =
      c.Post(task + "/progress", json{{"client_ref", "r1"},
                                      {"progress_bp", 5000},
                                      {"checklist", {{{"key", "c1"}, {"done", true}}}}}
                                     .dump());
  json progressed = OrderBody(reported, 200);
  EXPECT_EQ(reported.Header("ETag"), "\"2\"");
  EXPECT_EQ(progressed["status"], "in_progress");
  EXPECT_EQ(progressed["checklist"][0]["done"], true);
  // The order's completion follows its tasks, even though the order itself is already completed.
  EXPECT_GT(OrderBody(c.Get(path), 200)["completion_bp"], 0);
  OrderProblem(c.Post(task + "/progress", json{{"client_ref", ""}}.dump()), 400,
               "validation_failed");
  OrderProblem(c.Patch(task, json{{"status", "done"}}.dump()), 428, "precondition_required");
  e2e::Response edited =
      c.Patch(task, json{{"title", "Prova"}, {"status", "done"}}.dump(), {{"If-Match", "\"2\""}});
  json done = OrderBody(edited, 200);
  // The patch sent no progress; setting the status to done fills it to 10000.
  EXPECT_EQ(done["progress_bp"], 10000);
  EXPECT_EQ(done["title"], "Prova");
  EXPECT_EQ(edited.Header("ETag"), "\"3\"");
  OrderProblem(c.Delete(task), 428, "precondition_required");
  // No other task waits for this one, since the first task's dependencies were emptied above.
  e2e::Response removed = c.Delete(task, {{"If-Match", "\"3\""}});
  EXPECT_EQ(removed.status, 204) << removed.body;
  EXPECT_EQ(removed.body, "");
  EXPECT_EQ(OrderBody(c.Get(path + "/tasks"), 200)["items"].size(), 1u);

  // A photo of the first task: sent twice under one key, it is one file.
  const std::string first_task = yard + "/tasks/" + first["id"].get<std::string>();
  const app::testing::HeaderList photo_headers = {{"Content-Type", "image/png"},
                                         {"Idempotency-Key", "photo-key-0001"}};
  json photo = OrderBody(c.Post(first_task + "/photos", WoPhoto(), photo_headers), 200);
  EXPECT_EQ(photo["kind"], "photo");
  EXPECT_EQ(OrderBody(c.Post(first_task + "/photos", WoPhoto(), photo_headers), 200)["file_id"],
            photo["file_id"]);
  OrderProblem(c.Post(first_task + "/photos", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                      {{"Content-Type", "image/svg+xml"}}),
               415, "unsupported_media_type");
  // PNG bytes declared as JPEG. The added byte makes the content differ from the photo already
  // stored.
  OrderProblem(c.Post(first_task + "/photos", WoPhoto() + "x", {{"Content-Type", "image/jpeg"}}),
               400, "invalid_file");
  json listed = OrderBody(c.Get(first_task + "/files"), 200);
  // Neither the repeated upload nor the two refused ones added a file.
  ASSERT_EQ(listed["items"].size(), 1u);
  EXPECT_EQ(listed["items"][0]["file_id"], photo["file_id"]);
  e2e::Response link =
      c.Get(first_task + "/files/" + photo["file_id"].get<std::string>() + "/link");
  json l = OrderBody(link, 200);
  EXPECT_EQ(link.Header("Cache-Control"), "no-store");
  e2e::Response file = c.Get(l["url"].get<std::string>());
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, WoPhoto());
  // The upload carried no name; the server supplies one, with the ending of the stored type.
  EXPECT_EQ(file.Header("Content-Disposition"), "inline; filename*=UTF-8''yard-task-file.png");
  // Another caller cannot use the link.
  json key = OrderBody(
      c.Post(base + "/api-keys", R"({"name":"yard desk","scopes":["yard.read"]})"), 201);
  // A second client that does not log in and holds just the key. The key may read the yard, and
  // the problem type shows that it is the link that is refused.
  e2e::Client desk(server);
  desk.UseBearer(key["secret"]);
  OrderProblem(desk.Get(l["url"].get<std::string>()), 403, "download_link_expired");
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Repeats the whole sequence for each store kind under test, named after the kind.
INSTANTIATE_TEST_SUITE_P(Engines, WorkOrdersEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
