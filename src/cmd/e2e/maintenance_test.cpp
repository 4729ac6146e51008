// Maintenance end to end, through the built executable: equipment with a taken code, a plan
// whose due task the schedule run opens with its deadline, scheduling refused over a moored
// boat and accepted on free nights, a photo uploaded twice with its signed link, completion
// replayed and repeated, and field reports by a report-only key with the worklist and the map.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "clock/clock.h"
#include "cmd/e2e/harness.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/maintenance/service.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A wrong status is recorded with EXPECT, so the test goes on. A body that is not JSON becomes a
// discarded value instead of an exception here, but reading a key from that value with brackets
// throws afterwards.
json MntBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Besides the status, it compares the problem's machine-readable type, which tells apart refusals
// sharing a status, such as bad_request, validation_failed and invalid_file, all 400. The parsed
// body is returned for callers that look into the details.
json MntProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// Appends four bytes, the highest first, by shifting 24, 16, 8 and then 0 bits: 13 becomes 00 00
// 00 0D. PNG stores its lengths, dimensions and checksums in this order.
void MntBigEndian(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The head of a 16 × 9 PNG, as far as the upload's sniffing reads it.
std::string MntPhoto() {
  std::string s("\x89PNG\r\n\x1A\n", 8);
  // The length counts the chunk's data alone, not its type: 4 bytes of width, 4 of height and the
  // 5 below make 13.
  MntBigEndian(s, 13);
  std::string chunk = "IHDR";
  MntBigEndian(chunk, 16);
  MntBigEndian(chunk, 9);
  // The explicit count is needed because the literal holds zero bytes; without it the string would
  // end at the first of them and the chunk would come out short.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  // The checksum covers the chunk type and its data, 4 + 13 = 17 bytes, and leaves out the length
  // field written before them. It has to be computed after the chunk is complete.
  MntBigEndian(s, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  return s + "pixels";
}

// The parameter is the kind of database the server runs on, so the whole walk is repeated for each
// kind that the instantiation at the end supplies.
class MaintenanceEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The steps build on one another in a single server: the berth is the plan's target, the plan's
// task is scheduled, given files and completed, and the final counts depend on what the earlier
// steps left behind. A new step that adds tasks or files changes those counts.
TEST_P(MaintenanceEndToEndTest, EquipmentPlanScheduleFilesAndReports) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();
  Context ctx;
  // The test holds a handle on the server's own database, to seed rows directly and to count rows
  // that the answers do not show.
  store::DB& db = server.db();
  const Time now = store::UTC(std::chrono::system_clock::now());

  // Equipment: a crane is bookable for 30 minutes by default; its code is taken afterwards.
  json crane = MntBody(c.Post(base + "/equipment", R"({"code":"GRU-1","name":"Gru","kind":"crane"})"),
                       201);
  EXPECT_EQ(crane["bookable"], true);
  EXPECT_EQ(crane["default_minutes"], 30);
  MntProblem(c.Post(base + "/equipment", R"({"code":"GRU-1","name":"Altra","kind":"crane"})"), 409,
             "code_taken");
  // The kind and the other fields are acceptable, so the refusal comes from the unknown member
  // "extra".
  MntProblem(c.Post(base + "/equipment", R"({"code":"X","name":"x","kind":"crane","extra":1})"),
             400, "bad_request");
  // A malformed body aimed at a marina the caller cannot see answers the access error.
  MntProblem(c.Post("/api/admin/v1/marinas/" + store::NewID() + "/equipment",
                    R"({"code":"X","name":"x","kind":"crane","extra":1})"),
             404, "not_found");
  // One item is left: the duplicate and the malformed requests stored nothing.
  EXPECT_EQ(MntBody(c.Get(base + "/equipment"), 200)["items"].size(), 1u);

  // A berth with a moored boat, written straight into the server's database.
  const std::string map = store::NewID(), berth = store::NewID();
  db.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, ?, ?)",
          {map, marina, now, now});
  db.Exec(ctx,
          "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
          "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
          "created_at, updated_at) VALUES (?, ?, ?, 'A1', 0, 0, 0, 400, 1200, 1200, 400, "
          "'finger', ?, ?)",
          {berth, marina, map, now, now});

  // A plan started eleven months and more ago, every twelve months, lead 30 days: due within
  // the lead.
  const calendar::Date today = e2e::MarinaToday();
  // Twelve months after this start fall 20 or 21 days from today, depending on a leap day, which
  // is inside the lead of 30 days. Moving the start or the lead can push the due date out of
  // reach, and the run below would then open nothing.
  const std::string starts = today.AddDays(-345).String();
  json plan = MntBody(
      c.Post(base + "/maintenance/plans",
             json{{"name", "Cime"},
                  {"intervention", "pennant_replacement"},
                  {"periodicity", {{"kind", "months"}, {"every", 12}, {"starts_on", starts}}},
                  {"targets", json::array({{{"element_type", "berth"}, {"element_id", berth}}})},
                  {"lead_days", 30},
                  {"requires_free", true}}
                 .dump()),
      201);
  // The request leaves the nights out, so one is the default.
  EXPECT_EQ(plan["nights"], 1);
  // February 30 has the shape of a date but does not exist. The expected answer is bad_request,
  // unlike the validation_failed that an incomplete schedule request gets further down.
  MntProblem(c.Post(base + "/maintenance/plans",
                    json{{"name", "x"},
                         {"intervention", "general"},
                         {"periodicity", {{"kind", "months"}, {"every", 1}, {"starts_on", "2026-02-30"}}},
                         {"targets", json::array()}}
                        .dump()),
             400, "bad_request");

  // The schedule run opens one plan task and its deadline.
  clock::System system;
  // The service runs inside the test process, over the server's database, so the schedule run
  // happens at a known point. It receives pointers to the clock, the audit writer and the outbox,
  // which are declared before it and therefore outlive it.
  audit::Writer audit(system);
  event::Outbox outbox(system);
  auto svc = maintenance::NewService(
      maintenance::Deps{.db = &db, .clock = &system, .audit = &audit, .outbox = &outbox});
  EXPECT_EQ(svc->ScheduleMarina(ctx, store::SystemMarinaScope(ctx, db, marina)), 1);
  // Reading the task back over HTTP shows that the server sees what the test's own service wrote.
  json tasks = MntBody(c.Get(base + "/maintenance/tasks"), 200);
  ASSERT_EQ(tasks["items"].size(), 1u) << tasks.dump();
  // This copy keeps the version as it was right after the run; the If-Match headers of the
  // scheduling requests are made from it.
  json task = tasks["items"][0];
  EXPECT_EQ(task["source"], "plan");
  EXPECT_EQ(task["element"]["code"], "A1");
  const std::string task_path = base + "/maintenance/tasks/" + task["id"].get<std::string>();
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM deadlines WHERE kind = 'maintenance_due'", {})
                ->Int(0),
            1);

  // A boat holds the berth over nights 0..10.
  const std::string vessel = store::NewID(), contract = store::NewID(), line = store::NewID(),
                    alloc = store::NewID();
  auto night = [](int d) { return e2e::NightAhead(d).String(); };
  db.Exec(ctx,
          "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
          "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
          {vessel, marina, now, now});
  // The contract ends on night(11), the day after the last night of the allocation below, since a
  // last night is slept and an end day is not.
  db.Exec(ctx,
          "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, vessel_id, "
          "starts_on, ends_on, policy, created_at, updated_at) VALUES "
          "(?, ?, 'mooring', 'seasonal', 1, 2025, 'active', ?, ?, ?, '{}', ?, ?)",
          {contract, marina, vessel, night(0), night(11), now, now});
  db.Exec(ctx,
          "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
          "resource_type, resource_id, created_at, updated_at) VALUES "
          "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
          {line, marina, contract, berth, now, now});
  db.Exec(ctx,
          "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, resource_type, "
          "resource_id, map_id, first_night, last_night, kind, status, version, created_at, "
          "updated_at) VALUES (?, ?, ?, ?, 'berth', ?, ?, ?, ?, 'contract', 'active', 1, ?, ?)",
          {alloc, marina, line, vessel, berth, map, night(0), night(10), now, now});
  // These rows bypass the services, so they must agree with the allocation by hand: one per night
  // with both ends included, eleven for nights 0 to 10.
  for (int d = 0; d <= 10; ++d) {
    db.Exec(ctx,
            "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind) "
            "VALUES (?, ?, ?, ?, 'contract')",
            {marina, berth, night(d), alloc});
  }
  // If-Match takes the version as a quoted tag, so version 1 is sent as "1" with its quotes. The
  // same tag serves all three scheduling requests, as the two refused ones leave the version
  // alone.
  const std::string version = "\"" + std::to_string(task["version"].get<int64_t>()) + "\"";
  json conflict = MntProblem(
      c.Post(task_path + "/schedule",
             json{{"from_night", night(5)}, {"to_night", night(12)}}.dump(),
             {{"If-Match", version}}),
      409, "maintenance_conflicts");
  // Six nights clash, but they belong to one allocation and are reported as a single conflict.
  ASSERT_EQ(conflict["details"]["conflicts"].size(), 1u) << conflict.dump();
  json first = conflict["details"]["conflicts"][0];
  EXPECT_EQ(first["allocation_id"], alloc);
  EXPECT_EQ(first["vessel_id"], vessel);
  EXPECT_EQ(first["contract_id"], contract);
  // The conflict is the overlap of the two ranges: nights 5 to 12 are asked for and 0 to 10 are
  // taken, so it runs from 5 to 10, not over the boat's whole stay.
  EXPECT_EQ(first["from"], night(5));
  EXPECT_EQ(first["to"], night(10));
  EXPECT_TRUE(first["alternatives"].is_array());
  EXPECT_LE(first["alternatives"].size(), 3u);
  // The free nights 11 and 12 are not taken either: a refused request leaves no partial
  // maintenance allocation.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM allocations WHERE kind = 'maintenance'", {})
                ->Int(0),
            0);
  MntProblem(c.Post(task_path + "/schedule", json{{"from_night", night(20)}}.dump(),
                    {{"If-Match", version}}),
             400, "validation_failed");
  // Nights 20 to 22 lie beyond the boat's stay. The three of them are held by one allocation, not
  // by one per night.
  json scheduled = MntBody(c.Post(task_path + "/schedule",
                                  json{{"from_night", night(20)}, {"to_night", night(22)}}.dump(),
                                  {{"If-Match", version}}),
                           200);
  EXPECT_EQ(scheduled["status"], "scheduled");
  EXPECT_EQ(scheduled["allocation_ids"].size(), 1u);
  // The day asked for is the middle night of the range, so the allocation must show between its
  // ends too. Searching the dumped text keeps the check independent of where the map puts the id.
  json day = MntBody(c.Get(base + "/maps/" + map + "/day?date=" + night(21)), 200);
  EXPECT_NE(day.dump().find(scheduled["allocation_ids"][0].get<std::string>()), std::string::npos)
      << day.dump();

  // A photo uploaded twice is stored once; its link serves the caller who asked for it only.
  const std::string files = task_path + "/files";
  json up = MntBody(c.Post(files, MntPhoto(), {{"Content-Type", "image/png"}}), 200);
  EXPECT_EQ(MntBody(c.Post(files, MntPhoto(), {{"Content-Type", "image/png"}}), 200)["file_id"],
            up["file_id"]);
  // The bytes are a PNG and the header says JPEG: a declared type that does not match the content
  // is a 400, whereas the types refused below are a 415.
  MntProblem(c.Post(files, MntPhoto(), {{"Content-Type", "image/jpeg"}}), 400, "invalid_file");
  MntProblem(c.Post(files, "RIFF0000WEBPVP8 ", {{"Content-Type", "image/webp"}}), 415,
             "unsupported_media_type");
  MntProblem(c.Post(files, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                    {{"Content-Type", "image/svg+xml"}}),
             415, "unsupported_media_type");
  std::string big = MntPhoto();
  // Growing the photo keeps its PNG head, so the size alone decides. 8388608 bytes, which is 8 ×
  // 1024 × 1024, are still accepted, and one byte more gives 413.
  big.resize(8388608, 'x');
  EXPECT_EQ(c.Post(files, big, {{"Content-Type", "image/png"}}).status, 200);
  big.push_back('x');
  EXPECT_EQ(c.Post(files, big, {{"Content-Type", "image/png"}}).status, 413);
  MntProblem(c.Get(base + "/maintenance/tasks/not-a-uuid"), 404, "not_found");
  // Two rows remain from the successful uploads: the small photo, sent twice, and the one at the
  // size limit.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM maintenance_task_files", {})->Int(0), 2);
  e2e::Response link = c.Get(files + "/" + up["file_id"].get<std::string>() + "/link");
  json l = MntBody(link, 200);
  EXPECT_EQ(link.Header("Cache-Control"), "no-store");
  e2e::Response file = c.Get(l["url"].get<std::string>());
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, MntPhoto());
  EXPECT_EQ(file.Header("Content-Type"), "image/png");
  // The uploads sent no file name, so the name in the answer is the server's own, with the
  // extension of the stored type.
  EXPECT_EQ(file.Header("Content-Disposition"), "inline; filename*=UTF-8''maintenance-file.png");
  // The sandbox policy keeps a browser from running scripts or loading resources when the file is
  // opened as a page, and nosniff holds it to the declared type.
  EXPECT_EQ(file.Header("Content-Security-Policy"), "sandbox; default-src 'none'");
  EXPECT_EQ(file.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(file.Header("Cache-Control"), "no-store");

  // A report-only key: the link of another caller does not open for it.
  json key = MntBody(c.Post(base + "/api-keys",
                            R"({"name":"dock","scopes":["maintenance.report"]})"),
                     201);
  e2e::Client dock(server);
  dock.UseBearer(key["secret"]);
  // This address has just opened for the first client, so the refusal depends on who is asking,
  // although the type speaks of expiry.
  MntProblem(dock.Get(l["url"].get<std::string>()), 403, "download_link_expired");

  // Completion with a client reference, its replay, and another reference.
  const std::string done = json{{"outcome", "fixed"}, {"client_ref", "c-1"}}.dump();
  json completed = MntBody(c.Post(task_path + "/complete", done), 200);
  EXPECT_EQ(completed["status"], "done");
  // An equal version shows that the replay returned the finished task without writing to it again.
  EXPECT_EQ(MntBody(c.Post(task_path + "/complete", done), 200)["version"], completed["version"]);
  MntProblem(c.Post(task_path + "/complete", json{{"outcome", "ok"}, {"client_ref", "c-2"}}.dump()),
             409, "task_already_done");

  // Field reports: the same reference twice gives one task and one audit entry.
  const std::string report =
      json{{"client_ref", "rep-1"},
           {"title", "Cima lenta"},
           {"element", {{"element_type", "berth"}, {"element_id", berth}}}}
          .dump();
  // The replay answers 201 like the first report, so the status does not reveal whether the task
  // is new; the id does.
  json r1 = MntBody(dock.Post(base + "/maintenance/reports", report), 201);
  json r2 = MntBody(dock.Post(base + "/maintenance/reports", report), 201);
  EXPECT_EQ(r1["id"], r2["id"]);
  EXPECT_EQ(db.QueryRow(ctx,
                        "SELECT COUNT(*) FROM audit_log WHERE action = 'maintenance_task.report'",
                        {})
                ->Int(0),
            1);
  // Due today, the report joins every worklist of the marina.
  MntBody(c.Patch(base + "/maintenance/tasks/" + r1["id"].get<std::string>(),
                  json{{"due_on", today.String()}}.dump(),
                  {{"If-Match", "\"" + std::to_string(r1["version"].get<int64_t>()) + "\""}}),
          200);
  // The worklist is read with the key, whose one scope is maintenance.report, so that scope is
  // enough for reading it.
  json worklist = MntBody(dock.Get(base + "/maintenance/worklist"), 200);
  EXPECT_NE(worklist.dump().find(r1["id"].get<std::string>()), std::string::npos) << worklist.dump();
  json lens = MntBody(c.Get(base + "/maintenance/map?map_id=" + map), 200);
  ASSERT_EQ(lens["items"].size(), 1u) << lens.dump();
  EXPECT_EQ(lens["items"][0]["element_id"], berth);
  // The berth has had two tasks, and the plan's is done, so the report is the one still counted as
  // open.
  EXPECT_EQ(lens["items"][0]["open"], 1);

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, MaintenanceEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
