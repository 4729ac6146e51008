// Booking channels end to end, through the built executable with the development channel:
// the connection saved under its version, a credentials test, reservations posted to the
// signed webhook (booked once, cancelled, modified, refused), a manual sync with its push,
// and the dirty mark that a ledger event sets and the next push clears.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "domain/channel/fakechannel/channel.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Plays both sides over HTTP: the office through the logged-in client, the channel through signed
// webhook posts. Where it needs state beyond the answers, it queries the server's database
// directly: contract status, work items, undispatched events and push_dirty. The steps build on
// one another, so their order matters: the webhook posts are signed with the secret saved by the
// PUT, the cancel needs the booking made by R1, and the dirty checks need the outbox drained
// first.
constexpr std::string_view kWebhookSecret = "0123456789abcdef-channel";

// Parses without exceptions, so a body that is not JSON gives a discarded value. The status
// mismatch is recorded first, with the raw body, and does not stop the test.
json ChBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Compares the problem's type exactly; an object without one reads as "" and fails the check.
void ChProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
}

class BookingChannelsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(BookingChannelsEndToEndTest, WebhookBookingsPushesAndDirtyMarks) {
  e2e::Server server(GetParam(), {{"VORLO_DEV", "true"}, {"VORLO_DEV_FAKE_CHANNEL", "true"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  e2e::SeedFlatPriceList(c, e2e::TransitNightList(4000));
  Context ctx;
  store::DB& db = server.db();
  // The seeded berths are opened to online sale directly in the database, before the first
  // reservation arrives.
  for (const std::string& b : {seed.b0, seed.b1}) {
    db.Exec(ctx, "UPDATE berths SET online_sellable = ? WHERE id = ?", {true, b});
  }

  // The development channel, not yet connected.
  json list = ChBody(c.Get(base + "/booking-channels"), 200);
  // Fatal, because the checks below index item 0.
  ASSERT_EQ(list["items"].size(), 1u);
  EXPECT_EQ(list["items"][0]["code"], "fake");
  EXPECT_FALSE(list["items"][0].contains("connection"));
  EXPECT_EQ(list["items"][0]["capabilities"],
            json({{"ack", true}, {"pull", true}, {"push", true}, {"webhook", true}}));

  const std::string path = base + "/booking-channels/fake";
  json body = {{"enabled", true},
               {"push_enabled", true},
               {"category_map", {{"STD", "standard"}}},
               {"credentials", {{"marina_ref", "M-1"}}},
               {"webhook_secret", kWebhookSecret}};
  // If-Match 0 means no connection is saved yet. This save makes version 1, so repeating it with 0
  // conflicts.
  e2e::Response made = c.Put(path, body.dump(), {{"If-Match", "0"}});
  json conn = ChBody(made, 200)["connection"];
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  EXPECT_EQ(conn["version"], 1);
  EXPECT_EQ(conn["has_webhook_secret"], true);
  EXPECT_EQ(conn["webhook_url"].get<std::string>().find("/webhooks/channels/fake/" + c.MarinaID()) !=
                std::string::npos,
            true);
  // The secret is write-only: the answer admits to having one through has_webhook_secret and must
  // not echo it.
  EXPECT_EQ(made.body.find(kWebhookSecret), std::string::npos);
  ChProblem(c.Put(path, body.dump(), {{"If-Match", "0"}}), 412, "version_conflict");
  // A value that is not a number gets the same 412 as a stale version, not a 400.
  ChProblem(c.Put(path, body.dump(), {{"If-Match", "abc"}}), 412, "version_conflict");
  json short_secret = body;
  // 15 characters are refused, where the 24 of kWebhookSecret were accepted. The request carries
  // the current version, 1, so the refusal comes from the secret and not from a conflict.
  short_secret["webhook_secret"] = std::string(15, 's');
  e2e::Response refused = c.Put(path, short_secret.dump(), {{"If-Match", "1"}});
  ChProblem(refused, 400, "validation_failed");
  EXPECT_NE(refused.body.find("webhook_secret"), std::string::npos) << refused.body;
  EXPECT_EQ(ChBody(c.Post(path + "/test"), 200), json({{"ok", true}}));
  ChProblem(c.Get(base + "/channel-reservations?cursor=not-a-cursor"), 400, "bad_request");

  // Reservations posted to the webhook, signed as the channel signs them.
  const calendar::Date arrival = e2e::NightAhead(1);
  // Only the event id, the reference and the kind vary; the stay is two nights from tomorrow night
  // each time.
  auto reservation = [&](std::string event, std::string ref, std::string kind) {
    return json{{"event_id", event},         {"external_ref", ref},
                {"kind", kind},              {"category_code", "STD"},
                {"arrival", arrival.String()}, {"departure", arrival.AddDays(2).String()},
                {"loa_cm", 1000},            {"beam_cm", 350},
                {"first_name", "Ada"},       {"last_name", "Byron"},
                {"locale", "en"}};
  };
  const std::string hook = "/webhooks/channels/fake/" + c.MarinaID();
  // The payload is serialised once, so the signature covers the very bytes sent. `age` moves the
  // signing time into the past, and an empty `to` means this marina's own hook.
  auto post = [&](const json& r, std::chrono::seconds age = 0s, std::string_view to = {}) {
    std::string payload = json{{"reservations", {r}}}.dump();
    std::string sig = channel::fakechannel::Channel::Sign(
        kWebhookSecret, payload, Time(std::chrono::time_point_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now() - age)));
    return app::testing::Do(server.addr(), "POST", to.empty() ? hook : std::string(to),
                            {{"Content-Type", "application/octet-stream"},
                             {"Vorlo-Channel-Signature", sig}},
                            payload);
  };
  auto reservations = [&] { return ChBody(c.Get(base + "/channel-reservations"), 200)["items"]; };
  e2e::Response ok = post(reservation("e1", "R1", "new"));
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_TRUE(ok.body.empty());
  json items = reservations();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["status"], "booked");
  EXPECT_EQ(items[0]["transit"]["kind"], "transit");
  const std::string transit = items[0]["transit"]["id"];
  // The same event delivered twice is acknowledged again but adds no second reservation.
  EXPECT_EQ(post(reservation("e1", "R1", "new")).status, 200);
  EXPECT_EQ(reservations().size(), 1u);
  // Correctly signed, but 301 seconds ago: age alone makes the signature invalid.
  ChProblem(post(reservation("e2", "R2", "new"), 301s), 401, "invalid_signature");
  ChProblem(post(reservation("e2", "R2", "new"), 0s, "/webhooks/channels/nope/" + c.MarinaID()),
            404, "not_found");

  // The channel cancels; then it modifies another booking, which the office has to handle.
  EXPECT_EQ(post(reservation("e3", "R1", "cancel")).status, 200);
  // Index 0 is R1, the only reservation accepted so far.
  EXPECT_EQ(reservations()[0]["status"], "cancelled");
  // The cancellation must reach the contract behind the reservation, not just the reservation's
  // own status.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT status FROM contracts WHERE id = ?", {transit})->Text(0),
            "cancelled");
  EXPECT_EQ(post(reservation("e4", "R4", "new")).status, 200);
  EXPECT_EQ(post(reservation("e5", "R4", "modify")).status, 200);
  // Exactly one item: the modification opens it, and the new bookings and the cancellation before
  // it open none of this type.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM work_item_states WHERE source_type = ?",
                        {"channel_modify"})
                ->Int(0),
            1);

  // A manual sync pulls and pushes; a block marks the connection dirty, a second sync clears it.
  // The bookings above mark it dirty through the event dispatcher, after their commit: the
  // sync waits for the dispatcher to catch up, or a late mark would outlive it.
  auto undispatched = [&] {
    return db.QueryRow(ctx, "SELECT COUNT(*) FROM outbox_events WHERE marina_id = ? AND "
                            "dispatched_at IS NULL",
                       {c.MarinaID()})
        ->Int(0);
  };
  // Waits at most 200 × 100 ms, about 20 seconds, and stops as soon as no event is pending.
  for (int i = 0; i < 200 && undispatched() > 0; ++i) std::this_thread::sleep_for(100ms);
  json synced = ChBody(c.Post(path + "/sync"), 200);
  EXPECT_EQ(synced["pushed"], true);
  json after = ChBody(c.Get(base + "/booking-channels"), 200)["items"][0]["connection"];
  EXPECT_TRUE(after.contains("last_push_at")) << after.dump();
  auto dirty = [&] {
    return db.QueryRow(ctx, "SELECT push_dirty FROM channel_connections WHERE marina_id = ?",
                       {c.MarinaID()})
        ->Bool(0);
  };
  // Starting from a cleared mark shows that the block below is what sets it again.
  EXPECT_FALSE(dirty());
  // Nights 20 to 22 keep the block clear of the reservations, which end on day 3.
  json block = {{"target", {{"resource_type", "berth"}, {"resource_id", seed.b1}}},
                {"from", e2e::NightAhead(20).String()},
                {"to", e2e::NightAhead(22).String()},
                {"reason", "Lavori"}};
  ChBody(c.Post(base + "/blocks", block.dump()), 201);
  // The 201 can come before the mark, which the dispatcher sets later, so the test polls for it.
  for (int i = 0; i < 200 && !dirty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(dirty());
  ChBody(c.Post(path + "/sync"), 200);
  EXPECT_FALSE(dirty());

  // A hull type the system does not know: rejected "invalid", still answered 200.
  json kayak = reservation("e6", "R6", "new");
  // The rest of the reservation is as valid as R1's, so the hull type alone explains the
  // rejection.
  kayak["hull_type"] = "kayak";
  EXPECT_EQ(post(kayak).status, 200);
  // Without this flag the loop would pass silently if R6 had not been recorded at all.
  bool found = false;
  for (const json& r : reservations()) {
    if (r["external_ref"] != "R6") continue;
    found = true;
    EXPECT_EQ(r["status"], "rejected");
    EXPECT_EQ(r["reject_reason"], "invalid");
  }
  EXPECT_TRUE(found);
  // The server must also shut down properly; its log is printed if it does not.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Runs the whole scenario once for each store kind that TestKinds returns.
INSTANTIATE_TEST_SUITE_P(Engines, BookingChannelsEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
