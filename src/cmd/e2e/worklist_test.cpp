// The office work list end to end, through the built executable: a signature request about to
// expire becomes a deadline through the engine sync, and the work list shows it beside a raised
// late payment; the office takes the deadline in hand, a member who reads contracts only sees
// the deadline and may not touch the payment, and every refusal changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "store/generated_documents.h"
#include "store/signatures.h"
#include "store/work_items.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// GetParam() chooses the store kind the server is started on, so the same steps and the same
// answers must hold for every kind that store::TestKinds() returns.
class WorklistEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The type is looked for as plain text in the body, without parsing it. Where a test also cares
// about the field or the error code, it parses the body itself.
void ExpectWorkProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_NE(r.body.find(std::string(type)), std::string::npos) << r.body;
}

// The items of a work list answer as "type/id".
std::vector<std::string> WorkKeys(const e2e::Response& r) {
  // The keys keep the order of the page. The body must be a page with an items array: json::parse
  // throws on other text, and operator[] on a const json needs the key to exist.
  std::vector<std::string> out;
  const json page = json::parse(r.body);
  for (const json& it : page["items"]) {
    out.push_back(it["source_type"].get<std::string>() + "/" + it["source_id"].get<std::string>());
  }
  return out;
}

TEST_P(WorklistEndToEndTest, OfficeWorksThroughDeadlinesAndRaisedItems) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  Context ctx;
  // The test talks to the server over HTTP, and uses this handle to plant rows and to read back
  // what the answers leave out, such as the note.
  store::DB& db = server.db();
  const std::string org =
      db.QueryRow(ctx, "SELECT organization_id FROM marinas WHERE id = ?", {c.MarinaID()})->Text(0);
  const std::string owner =
      db.QueryRow(ctx, "SELECT id FROM users WHERE email = ?", {std::string(e2e::kOwnerEmail)})
          ->Text(0);
  // The scope is built straight from the two ids and serves the direct store calls below, which do
  // not go through the HTTP login.
  store::MarinaScope scope = store::MarinaScope::Unchecked(c.MarinaID(), org);

  // An open OTP signature request that expires in two days, and a late payment raised by the
  // online collection.
  Time now = std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now());
  store::GeneratedDocument doc;
  doc.id = store::NewID();
  doc.marina_id = c.MarinaID();
  doc.kind = "contract";
  doc.builtin_ref = "it/contract@" + std::string(64, 'a');
  doc.subject_type = "contract";
  // No contract row is inserted for this id. The signature request below repeats it, so that both
  // rows name the same subject.
  doc.subject_id = store::NewID();
  doc.status = "pending";
  doc.created_at = doc.updated_at = now;
  store::InsertGeneratedDocument(ctx, db, doc);
  store::SignatureRequest sig;
  sig.id = store::NewID();
  sig.marina_id = c.MarinaID();
  sig.subject_type = "contract";
  sig.subject_id = doc.subject_id;
  sig.document_id = doc.id;
  sig.driver = "otp";
  sig.status = "sent";
  // The sync below is expected to turn an expiry 48 hours ahead into one deadline.
  sig.expires_at = now + std::chrono::hours(48);
  sig.created_by_user_id = owner;
  sig.created_at = sig.updated_at = now;
  store::InsertSignatureRequest(ctx, db, sig);
  // This id belongs to no payment row; it only serves as the source id of the raised item. Unlike
  // the deadline, this item is on the work list without any sync.
  const std::string late = store::NewID();
  store::RaiseWorkItem(ctx, db, scope, "late_payment", late, "event:evt_1", now);

  // The sync has to run before the deadlines and the work list are read, since it creates the
  // deadline. It counts 1 because the raised payment is not a deadline.
  e2e::Response synced = c.Post(m + "/deadlines/sync");
  ASSERT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(json::parse(synced.body)["created"], 1) << synced.body;
  json deadlines = json::parse(c.Get(m + "/deadlines").body);
  ASSERT_EQ(deadlines["items"].size(), 1u) << deadlines.dump();
  EXPECT_EQ(deadlines["items"][0]["kind"], "signature_expiring");
  EXPECT_EQ(deadlines["items"][0]["source_id"], sig.id);
  // Two ids are in play: source_id points back to the signature request, while id is the
  // deadline's own. The work list uses the second one in its keys and paths.
  const std::string deadline = deadlines["items"][0]["id"];

  e2e::Response listed = c.Get(m + "/worklist");
  ASSERT_EQ(listed.status, 200) << listed.body;
  // The order of the two items is left open on purpose of the matcher; only the set must be exact.
  EXPECT_THAT(WorkKeys(listed), ::testing::UnorderedElementsAre("deadline/" + deadline,
                                                             "late_payment/" + late));
  const json listed_page = json::parse(listed.body);
  for (const json& it : listed_page["items"]) {
    EXPECT_EQ(it["status"], "open");
    // Amounts stay out of the work list even for the owner, who may see both items.
    EXPECT_FALSE(it.contains("amount_cents")) << it.dump();
    if (it["source_type"] == "deadline") {
      EXPECT_EQ(it["kind"], "deadline");
    }
  }

  const std::string item = m + "/worklist/deadline/" + deadline;
  e2e::Response taken = c.Patch(
      item, R"({"status":"in_progress","assignee_user_id":")" + owner + R"(","note":" chiamare "})");
  ASSERT_EQ(taken.status, 200) << taken.body;
  json t = json::parse(taken.body);
  EXPECT_EQ(t["status"], "in_progress");
  EXPECT_EQ(t["assignee_user_id"], owner);
  EXPECT_EQ(t["kind"], "deadline");
  EXPECT_FALSE(t.contains("note")) << "the note is not shown";
  // The note was sent as " chiamare " and is stored without the outer spaces. The answer does not
  // carry it, so it can only be checked through the store.
  EXPECT_EQ(store::GetWorkItemState(ctx, db, scope, "deadline", deadline).note, "chiamare");
  // An item in progress stays on the list when no status is asked for, while the filter on done
  // finds nothing yet.
  EXPECT_THAT(WorkKeys(c.Get(m + "/worklist")), ::testing::Contains("deadline/" + deadline));
  EXPECT_EQ(WorkKeys(c.Get(m + "/worklist?status=done")).size(), 0u);
  // No dispute was raised, and a filter that matches nothing still answers 200 with no next page.
  e2e::Response by_kind = c.Get(m + "/worklist?kind=dispute");
  ASSERT_EQ(by_kind.status, 200) << by_kind.body;
  EXPECT_TRUE(json::parse(by_kind.body)["next_cursor"].is_null());

  // A key that reads contracts only sees the deadline and may not touch the payment.
  e2e::Response key =
      c.Post(m + "/api-keys", R"({"name":"desk","scopes":["contracts.read"]})");
  ASSERT_EQ(key.status, 201) << key.body;
  // A second client carries only the key, so the owner's session in c stays usable for the
  // requests that follow.
  e2e::Client reader(server);
  reader.UseBearer(json::parse(key.body)["secret"]);
  e2e::Response seen = reader.Get(m + "/worklist");
  ASSERT_EQ(seen.status, 200) << seen.body;
  // ElementsAre is exact: the late payment must be missing from the list. Naming it directly in
  // the patch that follows answers 403.
  EXPECT_THAT(WorkKeys(seen), ::testing::ElementsAre("deadline/" + deadline));
  ExpectWorkProblem(reader.Patch(m + "/worklist/late_payment/" + late, R"({"status":"done"})"), 403,
                "forbidden");

  // Refusals: an assignee of another organisation, a long note, an unknown type or member.
  const std::string stranger = store::NewID(), other_org = store::NewID();
  // The stranger is a real user with a real membership, but in another organisation. The refusal
  // therefore depends on the organisation and not on a user that does not exist.
  db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
          {other_org, "Altro", now, now});
  db.Exec(ctx,
          "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
          {stranger, std::string("altro@example.com"), std::string("Altro"), now, now});
  db.Exec(ctx,
          "INSERT INTO memberships (id, user_id, organization_id, role, created_at, updated_at) "
          "VALUES (?, ?, ?, 'owner', ?, ?)",
          {store::NewID(), stranger, other_org, now, now});
  e2e::Response foreign =
      c.Patch(item, R"({"status":"done","assignee_user_id":")" + stranger + R"("})");
  ExpectWorkProblem(foreign, 400, "validation_failed");
  // The answer calls the assignee unknown although the user exists, so it does not reveal people
  // of other organisations.
  EXPECT_EQ(json::parse(foreign.body)["errors"][0]["field"], "assignee_user_id") << foreign.body;
  EXPECT_EQ(json::parse(foreign.body)["errors"][0]["code"], "unknown") << foreign.body;
  std::string note;
  for (int i = 0; i < 501; ++i) note += "\xC3\xA8";  // "è": 501 code points, 1002 bytes
  // Like the other refused patches of this item, except the null status, this one also asks for
  // done. If any part of it were applied, the status check after the refusals would no longer read
  // in_progress.
  e2e::Response long_note = c.Patch(item, R"({"status":"done","note":")" + note + R"("})");
  ExpectWorkProblem(long_note, 400, "validation_failed");
  EXPECT_EQ(json::parse(long_note.body)["errors"][0]["code"], "too_long") << long_note.body;
  // For status, null is an invalid value and is reported on its field. For the assignee, null is a
  // valid value that clears it, as shown further down.
  e2e::Response no_status = c.Patch(item, R"({"status":null})");
  ExpectWorkProblem(no_status, 400, "validation_failed");
  EXPECT_EQ(json::parse(no_status.body)["errors"][0]["field"], "status") << no_status.body;
  // An unknown source type and a malformed id both answer 404, as an item that cannot be found,
  // and not as a validation error.
  ExpectWorkProblem(c.Patch(m + "/worklist/nope/" + deadline, R"({"status":"done"})"), 404,
                "not_found");
  ExpectWorkProblem(c.Patch(m + "/worklist/deadline/not-a-uuid", R"({"status":"done"})"), 404,
                "not_found");
  // A member the request does not know is bad_request, a fault in the shape of the body;
  // validation_failed is kept for known fields with unacceptable values.
  ExpectWorkProblem(c.Patch(item, R"({"status":"done","extra":1})"), 400, "bad_request");
  ExpectWorkProblem(c.Get(m + "/worklist?cursor=bm9wZQ"), 400, "bad_request");
  EXPECT_EQ(store::GetWorkItemState(ctx, db, scope, "deadline", deadline).status, "in_progress");

  // null removes the assignee; leaving it out keeps it.
  ASSERT_EQ(c.Patch(item, R"({"status":"in_progress","assignee_user_id":null})").status, 200);
  EXPECT_EQ(store::GetWorkItemState(ctx, db, scope, "deadline", deadline).assignee_user_id, "");

  e2e::Response audit = c.Get(m + "/audit-log");
  ASSERT_EQ(audit.status, 200) << audit.body;
  int updates = 0;
  const json entries = json::parse(audit.body);
  for (const json& e : entries["items"]) {
    // The log also holds entries for other actions, so only the work item updates are counted.
    if (e["action"] != "work_item.update") continue;
    ++updates;
    EXPECT_EQ(e["entity_type"], "work_item");
    // The audit entry names the item by source type and id together, in the same form as WorkKeys.
    EXPECT_EQ(e["entity_id"], "deadline/" + deadline);
    EXPECT_TRUE(e["diff"].contains("from_status")) << e.dump();
    // Both statuses are required in each entry, including the second update, which goes from
    // in_progress to in_progress and only changes the assignee.
    EXPECT_TRUE(e["diff"].contains("status")) << e.dump();
  }
  // The two updates are taking the deadline in hand and removing its assignee. The seven refused
  // patches, the key's included, must leave no entry.
  EXPECT_EQ(updates, 2) << audit.body;

  EXPECT_TRUE(server.Stop()) << server.Log();
}

// TEST_P only defines the test; this creates one run per store kind, and KindNamer supplies the
// suffix of its name.
INSTANTIATE_TEST_SUITE_P(Engines, WorklistEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
