// A desktop runtime for the handler tests: it keeps the runtime's access rules (an
// organisation-wide owner for every operation given a principal and for the LAN controller's
// changes, the owner or the app PIN by mode for an AdminAuth, five failed PINs or passwords per
// fifteen minutes), and offers recording printers, a reader fed by the test and a fiscal device
// whose mode is "ok", "offline" or "fail". Safe for concurrent calls. The fake never forgets a
// failure: the sixth failed PIN or password is refused by rate.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "ext/desktop.h"

namespace vorlo::ext::testing {

// Print and Printed meet under mu_, so a handler may print on one thread while the test reads on
// another. The test sets fail to make the printer refuse: Print then throws before it records, so
// a refused document is absent from Printed.
class RecordingReceiptPrinter final : public ReceiptPrinter {
 public:
  std::string Code() const override { return "fake"; }
  void Print(const Context&, const ReceiptDoc& doc) override {
    std::lock_guard lock(mu_);
    if (fail) throw Error(kErrPeripheralUnavailable);
    printed_.push_back(doc);
  }
  PeripheralStatus Status(const Context&) override { return {"fake", !fail, fail ? "offline" : "ok"}; }
  // Answers a copy, so the test can walk the list while further documents are being printed.
  std::vector<ReceiptDoc> Printed() const {
    std::lock_guard lock(mu_);
    return printed_;
  }
  bool fail = false;

 private:
  mutable std::mutex mu_;
  std::vector<ReceiptDoc> printed_;
};

// Records as the receipt printer does, but has no failure switch: Print takes what it is given and
// Status answers ok.
class RecordingLabelPrinter final : public LabelPrinter {
 public:
  std::string Code() const override { return "fake"; }
  void Print(const Context&, const LabelDoc& doc) override {
    std::lock_guard lock(mu_);
    printed_.push_back(doc);
  }
  PeripheralStatus Status(const Context&) override { return {"fake", true, "ok"}; }
  std::vector<LabelDoc> Printed() const {
    std::lock_guard lock(mu_);
    return printed_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<LabelDoc> printed_;
};

// Scans are queued by the test; Next waits for one without polling, until the context ends.
class FedReader final : public QRReader {
 public:
  std::string Code() const override { return "keyboard"; }
  void Feed(std::string text) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(text));
    }
    // Notified after the lock is released, so a woken reader does not run into a mutex still held
    // here. With several readers waiting, one takes the scan and the others find the queue empty
    // and wait again.
    cv_.notify_all();
  }
  std::string Next(const Context& ctx) override {
    std::unique_lock lock(mu_);
    std::stop_callback wake(ctx.StopToken(), [this] {
      std::lock_guard inner(mu_);
      cv_.notify_all();
    });
    // A wait can end through a new scan, the deadline or a spurious wake, so a wake proves nothing
    // by itself: the queue is tested again, and the context too while the queue is empty. Scans
    // come out in the order they were fed.
    while (queue_.empty()) {
      if (ctx.Done()) ctx.ThrowIfDone();
      if (auto deadline = ctx.Deadline()) {
        cv_.wait_until(lock, *deadline);
      } else {
        cv_.wait(lock);
      }
    }
    std::string text = std::move(queue_.front());
    queue_.pop_front();
    return text;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
};

// mode "ok": issues; "offline": its status is offline and it refuses; "fail": it refuses.
class FakeFiscalDevice final : public FiscalDriver {
 public:
  std::string Code() const override { return "fake"; }
  FiscalDocumentResult Issue(const Context&, const FiscalDocumentRequest&) override {
    std::lock_guard lock(mu_);
    // The mode is tested before a number is taken, so a refusal uses none up: calls under ok, fail
    // and ok give F-1, an error, then F-2.
    if (mode != "ok") throw Error("device: " + mode);
    return {.external_ref = "F-" + std::to_string(++issued_)};
  }
  DeviceStatus Status(const Context&) override {
    std::lock_guard lock(mu_);
    // Mode "fail" still reports online, with "fail" as the message, which gives a test a device
    // that looks reachable and yet refuses to issue.
    return {.online = mode != "offline", .message = mode};
  }
  // Obeys the mode as Issue does and leaves issued_ alone, so a voided number is not handed out
  // again.
  void Void(const Context&, std::string_view) override {
    std::lock_guard lock(mu_);
    if (mode != "ok") throw Error("device: " + mode);
  }
  // Public while mu_ is private, so a test sets it when no call is running.
  std::string mode = "ok";

 private:
  std::mutex mu_;
  int issued_ = 0;
};

// Holds one LANStatus that the changes edit and that callers get as a copy. Each change calls
// Judge before it takes mu_ or touches a field, so a refused caller alters nothing; Status asks
// for no principal.
class FakeLAN final : public LANController {
 public:
  // When set, Enable, Disable and RotateCertificate no longer judge the caller: a runtime
  // that forgot the rule.
  bool forget_owner_rule = false;

  void Disable(const Context& ctx) override {
    Judge(ctx);
    std::lock_guard lock(mu_);
    // Clears the two flags alone: port, address and fingerprint stay as they were last set.
    status_.enabled = status_.listening = false;
  }
  LANStatus Enable(const Context& ctx, const LANOptions& options) override {
    Judge(ctx);
    std::lock_guard lock(mu_);
    // Port 1 plays the port that cannot be had. It throws before any field is written, so the
    // earlier status survives the failure.
    if (options.port == 1) throw Error(kErrLANPortUnavailable);
    status_.enabled = status_.listening = true;
    // Port 0 and an empty address select the defaults; the url is then built from the values
    // chosen here, so port 0 gives a url ending in :8443.
    status_.port = options.port == 0 ? 8443 : options.port;
    status_.address = options.address.empty() ? "192.168.1.20" : options.address;
    status_.addresses = {status_.address};
    status_.url = "https://" + status_.address + ":" + std::to_string(status_.port);
    status_.fingerprint = "leaf-1";
    return status_;
  }
  LANStatus RotateCertificate(const Context& ctx, bool all) override {
    Judge(ctx);
    std::lock_guard lock(mu_);
    ++rotations;
    // Enable hands out leaf-1, hence the offset: the first rotation gives leaf-2 and the second
    // leaf-3. The CA fingerprint changes only when all is set, so a second rotation with it gives
    // ca-3 even if the first left the CA alone.
    status_.fingerprint = "leaf-" + std::to_string(rotations + 1);
    if (all) status_.ca_fingerprint = "ca-" + std::to_string(rotations + 1);
    return status_;
  }
  LANStatus Status() override {
    std::lock_guard lock(mu_);
    return status_;
  }
  int rotations = 0;

 private:
  // Reads the principal from the context, where the runtime's own operations get it as an
  // argument. No principal is forbidden in the same way as one that owns nothing.
  void Judge(const Context& ctx) const {
    if (forget_owner_rule) return;
    const auth::Principal* p = auth::PrincipalFrom(ctx);
    if (p == nullptr || !p->IsOwnerAnywhere()) throw Error(auth::kErrForbidden);
  }
  std::mutex mu_;
  LANStatus status_;
};

// Operations follow one pattern: check the caller with Owner or Admin, lock mu_, then read or
// change the state. The public fields are the test's inputs and the record of what handlers passed
// in; the private ones change through the operations.
class FakeRuntime : public DesktopRuntime, public ReceiptSource {
 public:
  // Seeds one daily backup, so a restore by id has something to find before any BackupNow.
  FakeRuntime() {
    settings_.mode = "local";
    settings_.port = 8080;
    settings_.backup_dir = "/backups";
    settings_.backup_keep_daily = 7;
    settings_.backup_keep_exit = 3;
    backups_.files.push_back({.id = "vorlo-20260601-020000-daily.tar.gz", .kind = "daily",
                              .size_bytes = 1024, .sha256 = "ab"});
    backups_.status.dir = "/backups";
  }

  // The state a test sets up; read and changed under the lock by the operations.
  std::string mode = "local";
  std::string first_run_token = "first-run-token";
  std::string instance_token = "instance-token";
  std::string password = "correct horse";
  std::string app_pin = "1234";
  std::string secret_key = "secret-key-0123";
  bool with_lan = true;
  // The peripherals are shared with the result of CurrentPeripherals, so the test inspects the
  // same objects the handlers used.
  std::shared_ptr<RecordingReceiptPrinter> receipt = std::make_shared<RecordingReceiptPrinter>();
  std::shared_ptr<RecordingLabelPrinter> label = std::make_shared<RecordingLabelPrinter>();
  std::shared_ptr<FedReader> reader = std::make_shared<FedReader>();
  std::shared_ptr<FakeFiscalDevice> fiscal = std::make_shared<FakeFiscalDevice>();
  bool with_peripherals = true;
  FakeLAN lan;
  ReceiptDoc receipt_doc;  // what BridgeReceipt answers for any known payment
  std::set<std::string> known_payments;

  // What the runtime was handed.
  int activations = 0;
  std::vector<std::string> opened;
  std::vector<std::string> restored;      // backup ids, or "upload:<bytes>"
  std::vector<RemotePairInput> pairings;

  void Activate(const Context&, std::string_view token) override {
    std::lock_guard lock(mu_);
    // The test for empty comes first, so clearing instance_token refuses each call instead of
    // letting an empty token match.
    if (token.empty() || token != instance_token) throw Error(kErrInstanceTokenInvalid);
    ++activations;
  }
  BackupFile BackupNow(const Context&, const auth::Principal* p) override {
    Owner(p);
    std::lock_guard lock(mu_);
    BackupFile f{.id = "vorlo-20260602-120000-manual.tar.gz", .kind = "manual", .size_bytes = 2048,
                 .sha256 = "cd"};
    // Put in front, so the newest backup is listed first. The id is fixed: a second call lists a
    // second entry under the same id.
    backups_.files.insert(backups_.files.begin(), f);
    return f;
  }
  BackupList Backups(const Context&, const auth::Principal* p) override {
    Owner(p);
    std::lock_guard lock(mu_);
    return backups_;
  }
  void ExitKiosk(const Context&, const AdminAuth& a, const KioskExitCredentials& creds) override {
    Admin(a);
    std::lock_guard lock(mu_);
    if (creds.password != password) throw Error(auth::kErrInvalidCredentials);
    kiosk_now_ = false;
  }
  FirstRunResult FirstRun(const Context&, const FirstRunInput& in) override {
    std::lock_guard lock(mu_);
    // The order decides the error: a finished first run is reported before a bad token, and a bad
    // token before bad fields. A refusal leaves first_run_done_ false, so the caller can try
    // again.
    if (first_run_done_) throw Error(kErrFirstRunDone);
    if (in.token.empty() || in.token != first_run_token) throw Error(kErrFirstRunTokenInvalid);
    // Both fields are named whichever one is wrong. A password of 7 bytes is refused and one of 8
    // passes.
    if (in.email.empty() || in.password.size() < 8) throw MakeSettingsError({"email", "password"});
    first_run_done_ = true;
    // Counted from Time's zero and not from the clock, so the answer is the same on each run: 24 *
    // 365 * 60 is 525600 hours.
    return {.user_id = "user-1", .session_token = "session-token-1",
            .expires_at = Time{} + std::chrono::hours(24 * 365 * 60)};
  }
  void FirstRunRestore(const Context&, std::string_view token,
                       const RestoreSource& source) override {
    {
      std::lock_guard lock(mu_);
      if (first_run_done_) throw Error(kErrFirstRunDone);
      if (token.empty() || token != first_run_token) throw Error(kErrFirstRunTokenInvalid);
    }
    // The block above has released mu_ because Take locks it again. The first run is marked done
    // after Take returns, so an unknown backup id throws and leaves the first run open.
    Take(source);
    std::lock_guard lock(mu_);
    first_run_done_ = true;
  }
  // The pointer leads into this object, so it must not outlive the runtime.
  LANController* LAN() override { return with_lan ? &lan : nullptr; }
  void Open(const Context&, const auth::Principal* p, std::string_view target) override {
    Owner(p);
    // Checked before recording, so opened holds accepted targets only.
    if (target != "data" && target != "logs" && target != "backups") {
      throw MakeSettingsError({"target"});
    }
    std::lock_guard lock(mu_);
    opened.emplace_back(target);
  }
  void PairRemote(const Context&, const RemotePairInput& in) override {
    std::lock_guard lock(mu_);
    if (mode == "remote") throw Error(kErrAlreadyPaired);
    if (in.first_run_token != first_run_token) throw Error(kErrFirstRunTokenInvalid);
    // Records the request and leaves mode as it is; a test that wants the paired state sets mode
    // to "remote" itself.
    pairings.push_back(in);
  }
  ext::PeripheralSettings PeripheralSettings(const Context&, const AdminAuth& a) override {
    Admin(a);
    std::lock_guard lock(mu_);
    return settings_.peripherals;
  }
  Peripherals CurrentPeripherals() override {
    // The empty result has null pointers for the devices, which is how a test plays a desktop with
    // nothing attached.
    if (!with_peripherals) return {};
    return {.receipt = receipt, .label = label, .reader = reader, .fiscal = fiscal};
  }
  void Restore(const Context&, const auth::Principal* p, const RestoreSource& source) override {
    // No lock is taken here, since Take takes it itself.
    Owner(p);
    Take(source);
  }
  std::string RevealSecretKey(const Context&, const auth::Principal* p,
                              std::string_view pass) override {
    Owner(p);
    std::lock_guard lock(mu_);
    if (pass != password) {
      // Failed may throw the rate error itself, and then the credentials error below is not
      // reached.
      Failed();
      throw Error(auth::kErrInvalidCredentials);
    }
    return secret_key;
  }
  KioskSettings SetKiosk(const Context&, const AdminAuth& a, bool enabled) override {
    Admin(a);
    std::lock_guard lock(mu_);
    // Changes the stored setting; Status reports kiosk_now_, which this leaves alone.
    settings_.kiosk.enabled = enabled;
    return settings_.kiosk;
  }
  ext::Settings Settings(const Context&, const auth::Principal* p) override {
    Owner(p);
    std::lock_guard lock(mu_);
    return settings_;
  }
  ext::Status Status(const Context&) override {
    std::lock_guard lock(mu_);
    ext::Status s;
    s.version = "1.0.0";
    s.mode = mode;
    s.first_run_pending = !first_run_done_;
    s.kiosk = kiosk_now_;
    return s;
  }
  void UnpairRemote(const Context&, const AdminAuth& a) override {
    Admin(a);
    throw Error(kErrNotInThisMode);
  }
  ext::PeripheralSettings UpdatePeripheralSettings(const Context&, const AdminAuth& a,
                                                   const ext::PeripheralSettings& s) override {
    Admin(a);
    std::lock_guard lock(mu_);
    settings_.peripherals = s;
    return s;
  }
  ext::Settings UpdateSettings(const Context&, const auth::Principal* p,
                               const SettingsPatch& patch) override {
    Owner(p);
    std::lock_guard lock(mu_);
    // Validated before the first assignment, so a refused patch changes nothing: a value of 0
    // throws even when the same patch carries a good backup_dir.
    if (patch.backup_keep_daily && *patch.backup_keep_daily < 1) {
      throw MakeSettingsError({"backup_keep_daily"});
    }
    // An absent field keeps its stored value; a present one replaces it, even with an empty or
    // zero value.
    if (patch.backup_dir) settings_.backup_dir = *patch.backup_dir;
    if (patch.backup_keep_daily) settings_.backup_keep_daily = *patch.backup_keep_daily;
    if (patch.backup_keep_exit) settings_.backup_keep_exit = *patch.backup_keep_exit;
    if (patch.update_check) settings_.update_check = *patch.update_check;
    if (patch.dismissed_update) settings_.dismissed_update = *patch.dismissed_update;
    return settings_;
  }
  ReceiptDoc BridgeReceipt(const Context&, const auth::Principal* p,
                           std::string_view payment_id) override {
    // Any principal will do here, unlike the owner rule of the other operations that take one. The
    // payment id is looked up after that.
    if (p == nullptr) throw Error(auth::kErrUnauthenticated);
    std::lock_guard lock(mu_);
    if (!known_payments.contains(std::string(payment_id))) throw Error(kErrDesktopNotFound);
    return receipt_doc;
  }

 private:
  static void Owner(const auth::Principal* p) {
    if (p == nullptr || !p->IsOwnerAnywhere()) throw Error(auth::kErrForbidden);
  }
  // Locks mu_ itself and lets go on return, so callers take the lock after this call, not before.
  // In remote mode the PIN alone decides and the principal is not looked at; in other modes the
  // principal decides and the PIN is ignored.
  void Admin(const AdminAuth& a) {
    std::lock_guard lock(mu_);
    if (mode == "remote") {
      if (a.app_pin != app_pin) {
        Failed();
        throw Error(kErrAppPINInvalid);
      }
      return;
    }
    Owner(a.principal);
  }
  // Called under the lock: the sixth failure within the window is refused by rate.
  void Failed() {
    // PINs and passwords share this count, and a success does not reset it. With three wrong PINs
    // and two wrong passwords it stands at 5, and the next failure of either kind makes it 6 and
    // throws the rate error.
    if (++failures_ > 5) throw auth::MakeRateLimitError(std::chrono::minutes(15));
  }
  // A listed backup is matched against the list, never joined into a path; an upload is read
  // to its end.
  void Take(const RestoreSource& source) {
    // An upload wins when the source also carries a backup id. It is read before the lock is
    // taken, so a slow upload does not hold up other operations.
    if (source.upload != nullptr) {
      std::vector<char> buf(64 * 1024);
      // Read may fill less than the buffer, so the sizes are summed until it gives 0: reads of
      // 65536 and 34464 bytes are recorded as upload:100000.
      int64_t total = 0;
      while (size_t n = source.upload->Read(buf)) total += static_cast<int64_t>(n);
      std::lock_guard lock(mu_);
      restored.push_back("upload:" + std::to_string(total));
      return;
    }
    std::lock_guard lock(mu_);
    for (const BackupFile& f : backups_.files) {
      if (f.id == source.backup_id) {
        restored.push_back(f.id);
        return;
      }
    }
    throw Error(kErrDesktopNotFound);
  }

  // Not recursive. Admin and Take lock it themselves and must be called without it, Failed must be
  // called with it held, and Owner does not touch it.
  std::mutex mu_;
  ext::Settings settings_;
  BackupList backups_;
  bool first_run_done_ = false;
  bool kiosk_now_ = false;
  int failures_ = 0;
};

}  // namespace vorlo::ext::testing
