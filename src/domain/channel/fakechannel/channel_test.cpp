// The development channel: its pull cursor, recording and failing on command, and the webhook
// signature scheme with its time window, body cap and malformed headers.
#include "domain/channel/fakechannel/channel.h"

#include <gtest/gtest.h>

#include "base/hex.h"
#include "crypto/secret.h"
#include "ext/errors.h"
#include "http/server/request.h"

namespace vorlo::channel::fakechannel {
namespace {

using namespace std::chrono_literals;

// A fixed instant, 15 June 2025 at 10:00 UTC, so the signatures and the time window do not depend
// on when the test runs.
const Time kNow = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 15) + 10h);

// Gives each reservation an id that tells its place in the queue, so that a batch can be checked
// by its first element.
ext::ChannelReservation Numbered(int i) {
  ext::ChannelReservation r;
  r.event_id = "e" + std::to_string(i);
  r.external_ref = "R" + std::to_string(i);
  r.kind = "new";
  return r;
}

TEST(FakeChannel, PullsInBatchesFromItsCursor) {
  Channel ch("fake", 100);
  std::vector<ext::ChannelReservation> all;
  for (int i = 0; i < 150; ++i) all.push_back(Numbered(i));
  ch.Inject(all);
  Context ctx;
  auto [first, c1] = ch.PullReservations(ctx, "");
  EXPECT_EQ(first.size(), 100u);
  EXPECT_EQ(c1, "100");
  auto [second, c2] = ch.PullReservations(ctx, c1);
  EXPECT_EQ(second.size(), 50u);
  EXPECT_EQ(second.front().event_id, "e100");
  EXPECT_EQ(c2, "150");
  auto [third, c3] = ch.PullReservations(ctx, c2);
  EXPECT_TRUE(third.empty());
  EXPECT_EQ(c3, "150");
  // A cursor past the end is not an error: it is brought back to the queue's length.
  auto [past, c4] = ch.PullReservations(ctx, "999");
  EXPECT_TRUE(past.empty());
  EXPECT_EQ(c4, "150");
  // Covers a sign, plain text and a number with trailing text; each must be refused as a whole and
  // not read as far as it goes.
  for (std::string_view bad : {"-1", "abc", "1x", "+1"}) {
    try {
      ch.PullReservations(ctx, bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrBadCursor)) << bad;
    }
  }
  // Four good pulls and four refused ones: the counter moves before the cursor is checked.
  EXPECT_EQ(ch.Pulls(), 8);
}

TEST(FakeChannel, RecordsPushesAndAcksUnlessToldToFail) {
  Channel ch("fake", 100);
  Context ctx;
  // One armed error must stop both kinds of push, and must still be armed for the second.
  ch.FailPush(errors::Wrap("fake", Error(ext::kErrNotSupported)));
  EXPECT_THROW(ch.PushAvailability(ctx, ext::ChannelAvailability{"M", {}}), Error);
  EXPECT_THROW(ch.PushRates(ctx, ext::ChannelRates{}), Error);
  ch.FailPush(std::nullopt);
  ch.PushAvailability(ctx, ext::ChannelAvailability{"M", {}});
  ch.FailAcknowledge(Error("fake: down"));
  EXPECT_THROW(ch.Acknowledge(ctx, ext::ChannelAck{}), Error);
  ch.FailAcknowledge(std::nullopt);
  ch.Acknowledge(ctx, ext::ChannelAck{"R1", "e1", "accepted", "ABCD1234", ""});
  auto [avail, rates] = ch.Pushed();
  // Two availability pushes were made, but only the one after clearing is recorded.
  ASSERT_EQ(avail.size(), 1u);
  EXPECT_EQ(avail[0].marina_ref, "M");
  EXPECT_TRUE(rates.empty());
  ASSERT_EQ(ch.Acks().size(), 1u);
  EXPECT_EQ(ch.Acks()[0].reference, "ABCD1234");
}

TEST(FakeChannel, VerifiesTheSignatureWithinFiveMinutes) {
  const std::string secret = "0123456789abcdef";
  const std::string body = R"({"reservations":[]})";
  auto at = [](int64_t seconds) { return kNow + std::chrono::seconds(seconds); };
  std::string good = Channel::Sign(secret, body, at(0));
  // Skips the three characters of "v1=", leaving the bare hex signature for building headers by
  // hand.
  std::string sig = good.substr(good.find("v1=") + 3);
  std::string stamp = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(kNow.time_since_epoch()).count());
  // The same signature in upper case, to show that the case of the hex digits does not matter.
  std::string upper = sig;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  struct Case {
    std::string header;
    Time signed_now;
    std::string key;
    bool ok;
  };
  // The window is tested at its edge: signed 300 seconds ago passes, 301 seconds ago or ahead
  // fails. With two v1 parts only the last decides, so the same pair passes or fails by its order.
  // The time must be in its plain decimal form, so a leading 0 or + fails. Dropping two hex digits
  // leaves 31 bytes against 32, and "zz" is not hex.
  const Case cases[] = {
      {good, at(0), secret, true},
      {Channel::Sign(secret, body, at(-299)), kNow, secret, true},
      {Channel::Sign(secret, body, at(-300)), kNow, secret, true},
      {Channel::Sign(secret, body, at(-301)), kNow, secret, false},
      {Channel::Sign(secret, body, at(301)), kNow, secret, false},
      {good, kNow, "", false},
      {good, kNow, "another-secret-!!", false},
      {" t=" + stamp + " , v1=" + upper, kNow, secret, true},
      {"t=" + stamp + ",v1=" + std::string(64, '0') + ",v1=" + sig, kNow, secret, true},
      {"t=" + stamp + ",v1=" + sig + ",v1=" + std::string(64, '0'), kNow, secret, false},
      {"t=0" + stamp + ",v1=" + sig, kNow, secret, false},
      {"t=+" + stamp + ",v1=" + sig, kNow, secret, false},
      {"t=" + stamp, kNow, secret, false},
      {"v1=" + sig, kNow, secret, false},
      {"t=" + stamp + ",v1=" + sig.substr(2), kNow, secret, false},
      {"t=" + stamp + ",v1=zz" + sig.substr(2), kNow, secret, false},
      {"", kNow, secret, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Channel::Verify(c.key, c.header, body, c.signed_now), c.ok) << c.header;
  }
  // One added space changes the signed message, although it would mean nothing to a JSON parser.
  EXPECT_FALSE(Channel::Verify(secret, good, body + " ", kNow));
}

TEST(FakeChannel, ParsesSignedWebhooks) {
  const std::string secret = "0123456789abcdef";
  Channel ch("fake", 100);
  // Signs the body correctly unless a header is given, so a failing case without one fails because
  // of its body.
  auto post = [&](const std::string& body, std::optional<std::string> header = std::nullopt) {
    http::server::Headers h;
    h.Set(kSignatureHeader, header ? *header : Channel::Sign(secret, body, kNow));
    auto req = http::server::Request::ForTest("POST", "/webhooks/channels/fake/m", h, body);
    return ch.ParseWebhook(*req, secret, kNow);
  };
  // The sentinel is compared as well, since an ignored event and a refused signature are different
  // answers to the sender.
  auto fails = [&](const std::string& body, const Sentinel& want,
                   std::optional<std::string> header = std::nullopt) {
    try {
      post(body, header);
      ADD_FAILURE() << body.substr(0, 40);
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << body.substr(0, 40) << ": " << e.what();
    }
  };
  // The unknown member "extra" is passed over, and the members left out keep their empty values.
  std::vector<ext::ChannelReservation> got = post(
      R"({"reservations":[{"event_id":"e1","external_ref":"R1","kind":"new","loa_cm":1000,)"
      R"("first_name":"Ada","paid_to_channel":true,"extra":1}]})");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event_id, "e1");
  EXPECT_EQ(got[0].loa_cm, 1000);
  EXPECT_EQ(got[0].guest.first_name, "Ada");
  EXPECT_TRUE(got[0].paid_to_channel);
  EXPECT_EQ(got[0].received_at, kNow);

  // These three bodies carry valid signatures and are turned down only when decoded: an empty
  // list, broken JSON and text where a number belongs.
  fails(R"({"reservations":[]})", ext::kErrEventIgnored);
  fails("{not json", ext::kErrEventIgnored);
  fails(R"({"reservations":[{"loa_cm":"long"}]})", ext::kErrEventIgnored);
  // The body would decode, so this shows that the signature is checked first.
  fails(R"({"reservations":[{"event_id":"e1"}]})", ext::kErrInvalidWebhookSignature, "t=1,v1=00");
  // The cap is 256 KiB: exactly that is read and verified, one byte more is refused.
  std::string padded = R"({"reservations":[{"event_id":"e1"}],"pad":")";
  // The 2 leaves room for the closing quote and brace, which brings the body to exactly the cap.
  padded += std::string(kMaxWebhookBody - padded.size() - 2, 'x') + "\"}";
  ASSERT_EQ(padded.size(), kMaxWebhookBody);
  EXPECT_EQ(post(padded).size(), 1u);
  // The extra byte goes inside the pad string, so the JSON stays valid and post signs the longer
  // body; size alone is the reason for the refusal.
  padded.insert(padded.size() - 2, "x");
  fails(padded, ext::kErrInvalidWebhookSignature);
}

}  // namespace
}  // namespace vorlo::channel::fakechannel
