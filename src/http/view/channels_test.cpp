/*
 * Checks the channel views by comparing their encoded JSON. The connection cases compare whole
 * objects, so an extra field such as a secret would fail them as surely as a missing one. The
 * reservation test follows a rejected reservation, a booked one without its contract and a booked
 * one with it.
 */
#include "http/view/channels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using nlohmann::json;

// Midnight UTC on a fixed day, so the expected time texts can be written out in full.
const Time kAt = Time(std::chrono::sys_days(std::chrono::year(2026) / 6 / 1));

TEST(ChannelViewTest, BookingChannelShowsFlagsNeverSecrets) {
  channel::Connection full;
  full.enabled = true;
  full.push_enabled = true;
  full.category_map = {{"STD", "standard"}};
  full.has_credentials = true;
  full.has_webhook_secret = true;
  full.webhook_url = "https://v.example/webhooks/channels/fake/m1";
  full.last_push_at = kAt;
  full.last_error = "timeout";
  full.version = 3;
  // A connection that exists but has never been used. Its flags must show as false and its map as
  // an empty object, while both times and the last error are absent.
  channel::Connection empty;
  empty.webhook_url = "https://v.example/webhooks/channels/fake/m1";
  empty.version = 1;
  const json caps = {{"ack", false}, {"pull", true}, {"push", true}, {"webhook", false}};
  struct Case {
    std::string name;
    std::optional<channel::Connection> connection;
    json want;
  };
  // In the full case last_pull_at stays unset, which shows that each time is left out on its own
  // and not together with the other.
  const Case cases[] = {
      {"none", std::nullopt, {{"code", "fake"}, {"capabilities", caps}}},
      {"full",
       full,
       {{"code", "fake"},
        {"capabilities", caps},
        {"connection",
         {{"category_map", {{"STD", "standard"}}},
          {"enabled", true},
          {"has_credentials", true},
          {"has_webhook_secret", true},
          {"last_error", "timeout"},
          {"last_push_at", "2026-06-01T00:00:00Z"},
          {"push_enabled", true},
          {"version", 3},
          {"webhook_url", "https://v.example/webhooks/channels/fake/m1"}}}}},
      {"never synchronised",
       empty,
       {{"code", "fake"},
        {"capabilities", caps},
        {"connection",
         {{"category_map", json::object()},
          {"enabled", false},
          {"has_credentials", false},
          {"has_webhook_secret", false},
          {"push_enabled", false},
          {"version", 1},
          {"webhook_url", "https://v.example/webhooks/channels/fake/m1"}}}}},
  };
  for (const Case& c : cases) {
    // The order is positional: push and pull come first and are true, then webhook and ack, both
    // false.
    ext::ChannelCapabilities cap{true, true, false, false};
    EXPECT_EQ(json::parse(api::EncodeRecord(BookingChannel("fake", cap, c.connection))), c.want)
        << c.name;
  }
}

TEST(ChannelViewTest, ReservationHasATransitOnlyOnceBooked) {
  // The last text is the contract id, empty for a rejected reservation. The reason is present here
  // and must vanish for the booked one below.
  channel::Reservation r{"r1", "fake", "R-1", "rejected", "no_space", "", kAt};
  EXPECT_EQ(json::parse(api::EncodeRecord(ChannelReservation(r))),
            json({{"channel_code", "fake"},
                  {"created_at", "2026-06-01T00:00:00Z"},
                  {"external_ref", "R-1"},
                  {"id", "r1"},
                  {"reject_reason", "no_space"},
                  {"status", "rejected"}}));
  // Only the contract id is known at this point; the contract itself is not loaded.
  r = channel::Reservation{"r2", "fake", "R-2", "booked", "", "c9", kAt};
  // A booked transit that could not be read shows no reference.
  EXPECT_FALSE(json::parse(api::EncodeRecord(ChannelReservation(r))).contains("transit"));
  store::Contract t;
  t.id = "c9";
  t.kind = "transit";
  t.status = "confirmed";
  t.year = 2026;
  t.number = 7;
  r.transit = t;
  json booked = json::parse(api::EncodeRecord(ChannelReservation(r)));
  EXPECT_EQ(booked["transit"]["id"], "c9");
  EXPECT_EQ(booked["transit"]["kind"], "transit");
  EXPECT_EQ(booked["transit"]["status"], "confirmed");
  // The code is built from the contract's year and number, with 7 padded to four digits.
  EXPECT_EQ(booked["transit"]["code"], "TRN-2026-0007");
  EXPECT_FALSE(booked["transit"].contains("term"));
  EXPECT_FALSE(booked.contains("reject_reason"));
}

}  // namespace
}  // namespace vorlo::http::view
