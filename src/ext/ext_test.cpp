/*
 * Exercises the extension layer with in-memory fakes: the forwarding fiscal driver, the lists that
 * assemble drivers from options, the event queue and the credentials carried in a context. The
 * fake runtime hands out a fake device, so the driver tests can follow a call from the options
 * down to the device's result. The queue tests run on one thread, except where a second one
 * requests a stop.
 */
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ext/builtin.h"
#include "ext/channel.h"
#include "ext/desktop_fiscal.h"
#include "ext/errors.h"
#include "ext/event.h"

namespace vorlo::ext {
namespace {

// Puts the request's number into its result, so a test can see that the call arrived. `fail` makes
// Issue throw, and the reference "bad" makes Void throw, both as plain errors without a Deferrer.
struct FakeDevice : FiscalDriver {
  std::string code;
  bool fail = false;
  explicit FakeDevice(std::string c) : code(std::move(c)) {}
  std::string Code() const override { return code; }
  FiscalDocumentResult Issue(const Context&, const FiscalDocumentRequest& req) override {
    if (fail) throw Error("device: paper out");
    return {"R-" + req.number, Time{}};
  }
  DeviceStatus Status(const Context&) override { return {true, "ok"}; }
  void Void(const Context&, std::string_view ref) override {
    if (ref == "bad") throw Error("device: unknown document");
  }
};

TEST(DesktopFiscal, AsksThePeripheralsAtEveryCall) {
  std::shared_ptr<FiscalDriver> current;
  // Captures `current` by reference, so assigning it later changes what the driver's next call
  // finds. A copy would stay null for the whole test.
  DesktopFiscal driver([&] { return Peripherals{.fiscal = current}; });
  Context ctx;
  FiscalDocumentRequest req;
  req.number = "20250601-0001";
  EXPECT_EQ(driver.Code(), "desktop");

  // No device: issuing and voiding defer, the status is empty and no error.
  try {
    driver.Issue(ctx, req);
    // FAIL() records the failure and returns from the test, so it does not end up in the catch
    // below.
    FAIL() << "issue without a device succeeded";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrFiscalNotConfigured));
    EXPECT_TRUE(IsDeferred(e));
    EXPECT_STREQ(e.what(), "desktop: no local fiscal device configured");
  }
  try {
    driver.Void(ctx, "R-1");
    FAIL() << "void without a device succeeded";
  } catch (const Error& e) {
    EXPECT_TRUE(IsDeferred(e));
  }
  DeviceStatus st = driver.Status(ctx);
  EXPECT_FALSE(st.online);
  EXPECT_EQ(st.message, "");

  // A device configured while running is used from the next call on, unchanged.
  auto device = std::make_shared<FakeDevice>("epson");
  current = device;
  // The fake prefixes "R-" to the number, so "20250601-0001" comes back as "R-20250601-0001" only
  // if request and result both pass through unchanged.
  EXPECT_EQ(driver.Issue(ctx, req).external_ref, "R-20250601-0001");
  EXPECT_TRUE(driver.Status(ctx).online);
  EXPECT_NO_THROW(driver.Void(ctx, "R-1"));
  // The driver reaches this same object through `current`, so the flag takes effect at its next
  // Issue.
  device->fail = true;
  try {
    driver.Issue(ctx, req);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "device: paper out");
    // A fault of a configured device must not look deferred; only the lack of a device does.
    EXPECT_FALSE(IsDeferred(e));
  }
}

// A runtime with a fiscal device and nothing else: every other operation refuses.
struct FakeRuntime : DesktopRuntime {
  std::shared_ptr<FiscalDriver> fiscal = std::make_shared<FakeDevice>("runtime");
  Peripherals CurrentPeripherals() override { return {.fiscal = fiscal}; }
  LANController* LAN() override { return nullptr; }
  // [[noreturn]] lets the overrides that have a result end in this call without a return
  // statement.
  [[noreturn]] static void Refuse() { throw Error(kErrNotInThisMode); }
  void Activate(const Context&, std::string_view) override { Refuse(); }
  BackupFile BackupNow(const Context&, const auth::Principal*) override { Refuse(); }
  BackupList Backups(const Context&, const auth::Principal*) override { Refuse(); }
  void ExitKiosk(const Context&, const AdminAuth&, const KioskExitCredentials&) override {
    Refuse();
  }
  FirstRunResult FirstRun(const Context&, const FirstRunInput&) override { Refuse(); }
  void FirstRunRestore(const Context&, std::string_view, const RestoreSource&) override {
    Refuse();
  }
  void Open(const Context&, const auth::Principal*, std::string_view) override { Refuse(); }
  void PairRemote(const Context&, const RemotePairInput&) override { Refuse(); }
  // The ext:: qualifier is needed because inside the class the plain name finds the method, which
  // hides the struct. The same holds for Settings and Status below.
  ext::PeripheralSettings PeripheralSettings(const Context&, const AdminAuth&) override {
    Refuse();
  }
  void Restore(const Context&, const auth::Principal*, const RestoreSource&) override { Refuse(); }
  std::string RevealSecretKey(const Context&, const auth::Principal*, std::string_view) override {
    Refuse();
  }
  KioskSettings SetKiosk(const Context&, const AdminAuth&, bool) override { Refuse(); }
  ext::Settings Settings(const Context&, const auth::Principal*) override { Refuse(); }
  // Returns an empty status instead of refusing, since the interface promises that this call never
  // throws.
  ext::Status Status(const Context&) override { return {}; }
  void UnpairRemote(const Context&, const AdminAuth&) override { Refuse(); }
  ext::PeripheralSettings UpdatePeripheralSettings(const Context&, const AdminAuth&,
                                                   const ext::PeripheralSettings&) override {
    Refuse();
  }
  ext::Settings UpdateSettings(const Context&, const auth::Principal*,
                               const SettingsPatch&) override {
    Refuse();
  }
};

TEST(BuiltinLists, FiscalDriversFromOptions) {
  Extensions ext;
  // Registered in the record, so it has to come before the desktop driver in the resulting list.
  ext.fiscal_drivers.push_back(std::make_shared<FakeDevice>("outside"));
  Context ctx;
  FiscalDocumentRequest req;

  EXPECT_EQ(FiscalDriverList(ext, Options{}).size(), 1u);  // no source, no desktop driver

  Options with_runtime;
  with_runtime.desktop = std::make_shared<FakeRuntime>();
  auto list = FiscalDriverList(ext, with_runtime);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Code(), "outside");
  EXPECT_EQ(list[1]->Code(), "desktop");
  // `req.number` was never set, so the fake's result is the bare prefix.
  EXPECT_EQ(list[1]->Issue(ctx, req).external_ref, "R-");  // through the runtime's device
  EXPECT_EQ(ext.fiscal_drivers.size(), 1u);               // the record is left alone

  // The options' peripherals win over the runtime's.
  Options both = with_runtime;
  // This source yields no device, which makes the winner visible: through the runtime's device
  // Issue would return "R-", while here it has to throw.
  both.peripherals = [] { return Peripherals{}; };
  auto list2 = FiscalDriverList(ext, both);
  ASSERT_EQ(list2.size(), 2u);
  EXPECT_THROW(list2[1]->Issue(ctx, req), Error);
}

TEST(BuiltinLists, DevelopmentDriversNeedTheirSwitches) {
  Extensions ext;
  int built = 0;
  // Counts its calls. A null pointer is enough as a result, because the test looks only at list
  // sizes and at the count.
  auto channel = [&] { ++built; return std::shared_ptr<BookingChannel>(); };
  EXPECT_EQ(BookingChannelList(ext, true, false, channel).size(), 0u);
  EXPECT_EQ(BookingChannelList(ext, false, true, channel).size(), 0u);
  EXPECT_EQ(BookingChannelList(ext, true, true, channel).size(), 1u);
  // Three lists were requested but one channel was built, so the factory is not run while either
  // switch is off.
  EXPECT_EQ(built, 1);

  auto source = [] { return std::shared_ptr<SensorSource>(); };
  EXPECT_EQ(SensorSourceList(ext, false, false, source).size(), 0u);
  // One switch alone is enough for the sensor source, whereas the booking channel above needed
  // both.
  EXPECT_EQ(SensorSourceList(ext, true, false, source).size(), 1u);
  EXPECT_EQ(SensorSourceList(ext, false, true, source).size(), 1u);

  // Even with a null first argument and a default record, the list holds one provider.
  EXPECT_EQ(PaymentProviderList(nullptr, ext).size(), 1u);
}

TEST(EventQueue, BoundedCloseDrainsThenReportsClosed) {
  EventQueue q(2);
  auto ev = std::make_shared<const Event>(Event{.id = "1"});
  EXPECT_TRUE(q.TryPush(ev));
  // The same event fills the second slot: the queue counts entries and does not look for
  // duplicates.
  EXPECT_TRUE(q.TryPush(ev));
  EXPECT_FALSE(q.TryPush(ev));  // full: refused, never waits
  q.Close();
  EXPECT_FALSE(q.TryPush(ev));
  std::stop_source stop;
  // Far enough away that no result below can come from the deadline; a Receive that wrongly waited
  // would stall the test instead of passing.
  auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  EventPtr got;
  EXPECT_EQ(q.Receive(stop.get_token(), far, &got), EventQueue::Receipt::kEvent);
  EXPECT_EQ(q.Receive(stop.get_token(), far, &got), EventQueue::Receipt::kEvent);
  // Both accepted events are gone by now, and the two refused ones were never stored, so the
  // closed queue is empty.
  EXPECT_EQ(q.Receive(stop.get_token(), far, &got), EventQueue::Receipt::kClosed);
}

TEST(EventQueue, ReceiveEndsOnStopAndDeadline) {
  EventQueue q(4);
  EventPtr got;
  std::stop_source stop;
  // The deadline has passed by the time the wait begins, so an empty open queue reports a timeout
  // at once.
  EXPECT_EQ(q.Receive(stop.get_token(), std::chrono::steady_clock::now(), &got),
            EventQueue::Receipt::kTimeout);
  std::thread t([&] {
    // The pause lets Receive start waiting first, but the outcome does not depend on it: a stop
    // requested earlier also gives kStopped, as the queue is empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  EXPECT_EQ(q.Receive(stop.get_token(), std::chrono::steady_clock::now() + std::chrono::hours(1),
                      &got),
            EventQueue::Receipt::kStopped);
  // The thread uses `stop` by reference, so it has to end before that goes out of scope;
  // destroying a joinable std::thread would also terminate the program.
  t.join();
}

TEST(EventQueue, NotifiesAReaderThatDoesNotWait) {
  EventQueue q(1);
  auto ev = std::make_shared<const Event>(Event{.id = "1"});
  int calls = 0;
  EventPtr got;
  EXPECT_EQ(q.TryReceive(&got), EventQueue::Receipt::kTimeout);
  // A plain int is enough, because the callback runs on the thread that pushes or closes, which is
  // this one.
  q.SetNotify([&] { ++calls; });
  EXPECT_TRUE(q.TryPush(ev));
  EXPECT_FALSE(q.TryPush(ev));  // refused: nothing new to tell
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(q.TryReceive(&got), EventQueue::Receipt::kEvent);
  EXPECT_EQ(got->id, "1");
  EXPECT_EQ(q.TryReceive(&got), EventQueue::Receipt::kTimeout);
  // Accepted again because the read above freed the only slot.
  EXPECT_TRUE(q.TryPush(ev));
  q.Close();
  // Two accepted pushes and one close make 3; the refused push added nothing.
  EXPECT_EQ(calls, 3);  // the close is news too
  q.SetNotify(nullptr);
  // With the callback removed, closing again leaves the count at 3. The event queued before the
  // first close is still there to be read.
  q.Close();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(q.TryReceive(&got), EventQueue::Receipt::kEvent);  // drained before closed
  EXPECT_EQ(q.TryReceive(&got), EventQueue::Receipt::kClosed);
}

TEST(ChannelCredentials, RoundTripAndEmptyWithoutAny) {
  Context bare;
  EXPECT_TRUE(ChannelCredentials(bare).empty());
  std::map<std::string, std::string> creds{{"marina_ref", "M-1"}, {"api_key", "k"}};
  // Yields a new context and leaves `bare` as it was, which the last check relies on.
  Context with = WithChannelCredentials(bare, creds);
  EXPECT_EQ(ChannelCredentials(with), creds);
  // A derived context still carries them; the parent does not.
  auto [child, cancel] = with.WithCancel();
  EXPECT_EQ(ChannelCredentials(child), creds);
  EXPECT_TRUE(ChannelCredentials(bare).empty());
}

}  // namespace
}  // namespace vorlo::ext
