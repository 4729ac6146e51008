/*
 * Tests the fake runtime itself, so that handler tests built on it rest on checked behaviour: its
 * owner rule, PIN limit, restores and blocking reader. Outcome reduces a call to "ok" or its error
 * text, which lets the cases be compared as strings.
 */
#include "http/device/fake_runtime_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vorlo::ext::testing {
namespace {

// Catches only Error; another exception type would escape and fail the test.
std::string Outcome(const std::function<void()>& fn) {
  try {
    fn();
    return "ok";
  } catch (const Error& e) {
    return e.what();
  }
}

auth::Principal User(std::string marina, auth::Role role, bool enrolment = false) {
  return auth::Principal{.kind = "user",
                         .user_id = "u",
                         .grants = {{"org", std::move(marina), role}},
                         .totp_enrolment_required = enrolment};
}

TEST(FakeRuntime, OnlyAnOrganisationWideOwnerPasses) {
  const auth::Principal owner = User("", auth::Role::kOwner);
  const auth::Principal marina_owner = User("m1", auth::Role::kOwner);
  const auth::Principal enrolling = User("", auth::Role::kOwner, true);
  const auth::Principal director = User("", auth::Role::kDirector);
  struct Case {
    const char* name;
    const auth::Principal* p;
    std::string want;
  };
  const Case cases[] = {
      {"owner", &owner, "ok"},
      {"owner of one marina", &marina_owner, "auth: forbidden"},
      {"owner still enrolling", &enrolling, "auth: forbidden"},
      {"director", &director, "auth: forbidden"},
      {"nobody", nullptr, "auth: forbidden"},
  };
  FakeRuntime rt;
  Context ctx;
  // Each caller is tried on three entry points, since settings, peripherals and the LAN controller
  // receive the principal in different ways and must agree.
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { rt.Settings(ctx, c.p); }), c.want) << c.name;
    EXPECT_EQ(Outcome([&] { rt.PeripheralSettings(ctx, {c.p, ""}); }), c.want) << c.name;
    // The LAN controller judges the principal of its context.
    Context with = c.p == nullptr ? ctx : auth::WithPrincipal(ctx, *c.p);
    EXPECT_EQ(Outcome([&] { rt.lan.Enable(with, {}); }), c.want) << c.name;
  }
  // This context has no principal, so "ok" shows that the flag really turns the check off.
  rt.lan.forget_owner_rule = true;
  EXPECT_EQ(Outcome([&] { rt.lan.RotateCertificate(ctx, false); }), "ok");
}

TEST(FakeRuntime, RemoteModeAsksForThePinAndLimitsFailures) {
  FakeRuntime rt;
  rt.mode = "remote";
  Context ctx;
  EXPECT_EQ(Outcome([&] { rt.SetKiosk(ctx, {nullptr, "1234"}, true); }), "ok");
  // Five wrong PINs are answered as invalid; the sixth, below, meets the limit. The correct PIN
  // before the loop does not use up an attempt.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Outcome([&] { rt.SetKiosk(ctx, {nullptr, "0000"}, true); }),
              "desktop: app PIN invalid");
  }
  try {
    rt.SetKiosk(ctx, {nullptr, "0000"}, true);
    // Reached only if the sixth attempt is accepted. FAIL records a failure and returns without
    // throwing, so the catch does not hide it.
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(errors::As<auth::RateLimitError>(e), nullptr);
  }
}

TEST(FakeRuntime, RestoreMatchesTheListAndReadsUploads) {
  FakeRuntime rt;
  const auth::Principal owner = User("", auth::Role::kOwner);
  Context ctx;
  EXPECT_EQ(Outcome([&] { rt.Restore(ctx, &owner, {.backup_id = "../x"}); }),
            "desktop: not found");
  EXPECT_EQ(Outcome([&] {
              rt.Restore(ctx, &owner, {.backup_id = "vorlo-20260601-020000-daily.tar.gz"});
            }),
            "ok");
  // Counts bytes without filling the buffer, as only the length matters. With a 65536-byte buffer
  // it would return 65536 three times, then 3392, then 0 to end the stream.
  struct Bytes final : UploadStream {
    size_t left = 200000;
    size_t Read(std::span<char> buf) override {
      size_t n = std::min(left, buf.size());
      left -= n;
      return n;
    }
  } upload;
  rt.Restore(ctx, &owner, {.upload = &upload});
  // The refused "../x" left no entry, and the upload is recorded by its full size.
  EXPECT_EQ(rt.restored,
            (std::vector<std::string>{"vorlo-20260601-020000-daily.tar.gz", "upload:200000"}));
}

TEST(FakeRuntime, TheReaderWaitsForAScanOrTheDeadline) {
  FakeRuntime rt;
  auto [ctx, cancel] = Context().WithTimeout(std::chrono::milliseconds(50));
  // Nothing has been fed yet, so Next has to block until the 50 ms deadline ends the wait.
  EXPECT_EQ(Outcome([&] { rt.reader->Next(ctx); }), "context deadline exceeded");
  std::thread feeder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rt.reader->Feed("QR-1");
  });
  // Five seconds is only an upper bound; the scan arrives after about 20 ms.
  auto [ctx2, cancel2] = Context().WithTimeout(std::chrono::seconds(5));
  EXPECT_EQ(rt.reader->Next(ctx2), "QR-1");
  // Needed before the thread object is destroyed, since destroying a joinable std::thread ends the
  // program.
  feeder.join();
  rt.fiscal->mode = "offline";
  EXPECT_FALSE(rt.fiscal->Status(Context()).online);
}

}  // namespace
}  // namespace vorlo::ext::testing
