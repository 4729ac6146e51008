// What the server uses of the desktop runtime that a desktop host hands in: the app's status,
// first run, settings, backups and restores, kiosk and remote pairing, its LAN listener and its
// local peripherals (the fiscal device among them). The host implements it; its state may
// change while the server runs, so callers ask anew each time, and calls arrive concurrently.
//
// Access rules the runtime applies: an operation given a principal refuses anyone but an
// organisation-wide owner with "auth: forbidden"; the LAN controller's Enable, Disable and
// RotateCertificate judge the principal of their context the same way. An AdminAuth is judged
// by mode: the owner in local mode, the app PIN in remote mode ("desktop: app PIN invalid").
// A wrong password is "auth: invalid credentials"; repeated PIN or password failures are a
// rate-limit error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "ext/desktop_errors.h"
#include "ext/fiscal.h"

namespace vorlo::auth {
struct Principal;
}  // namespace vorlo::auth

namespace vorlo::ext {

// Peripherals.

// A peripheral's state: its driver code ("none", "fake", "escpos", "zpl", "keyboard" or a
// fiscal driver's code), whether it is ready, and a status code (never personal data).
struct PeripheralStatus {
  std::string driver;
  bool ready = false;
  std::string message;
};

struct ReceiptLine {
  std::string description;
  int64_t qty_milli = 1000;
  int64_t gross_cents = 0;
  int64_t vat_rate_bp = 0;
};

struct ReceiptVAT {
  int64_t rate_bp = 0;
  std::string nature;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;
};

// The document a receipt printer prints.
struct ReceiptDoc {
  std::string marina_name;
  std::string legal_name;
  std::string address;
  std::string vat_number;
  std::string number;
  std::string date;
  std::string method;
  int64_t amount_cents = 0;
  std::vector<ReceiptLine> lines;
  std::vector<ReceiptVAT> vat;
  std::string fiscal_number;
  std::string footer;
  bool not_fiscal = false;
  int width = 0;  // paper width in millimetres, 0: the printer's setting
};

// One printed line per entry.
struct LabelDoc {
  std::vector<std::string> lines;
  int copies = 1;
};

class ReceiptPrinter {
 public:
  virtual ~ReceiptPrinter() = default;
  virtual std::string Code() const = 0;
  virtual void Print(const Context& ctx, const ReceiptDoc& doc) = 0;
  virtual PeripheralStatus Status(const Context& ctx) = 0;
};

class LabelPrinter {
 public:
  virtual ~LabelPrinter() = default;
  virtual std::string Code() const = 0;
  virtual void Print(const Context& ctx, const LabelDoc& doc) = 0;
  virtual PeripheralStatus Status(const Context& ctx) = 0;
};

class QRReader {
 public:
  virtual ~QRReader() = default;
  virtual std::string Code() const = 0;
  // The text of the next scan; throws when none came before the context ended.
  virtual std::string Next(const Context& ctx) = 0;
};

// The current local peripherals; each may be absent (not configured).
struct Peripherals {
  std::shared_ptr<ReceiptPrinter> receipt;
  std::shared_ptr<LabelPrinter> label;
  std::shared_ptr<QRReader> reader;
  std::shared_ptr<FiscalDriver> fiscal;
};

using PeripheralsSource = std::function<Peripherals()>;

struct ReceiptPrinterSettings {
  std::string driver;
  std::string target;
  int width = 0;  // millimetres, 0: not set
};

struct LabelPrinterSettings {
  std::string driver;
  std::string target;
};

struct QRReaderSettings {
  std::string driver;
};

struct LocalFiscalSettings {
  std::string driver;
  std::string fake_mode;
};

struct PeripheralSettings {
  ReceiptPrinterSettings receipt;
  LabelPrinterSettings label;
  QRReaderSettings reader;
  LocalFiscalSettings fiscal;
};

// The courtesy receipt of a payment for the local printer. A runtime may offer it beside
// DesktopRuntime; the caller's right to the payment is judged by the source.
class ReceiptSource {
 public:
  virtual ~ReceiptSource() = default;
  // `principal` is null when the request has none.
  virtual ReceiptDoc BridgeReceipt(const Context& ctx, const auth::Principal* principal,
                                   std::string_view payment_id) = 0;
};

// The LAN listener.

struct LANOptions {
  int port = 0;         // 0: the runtime's choice
  std::string address;  // empty: automatic
};

struct LANStatus {
  bool enabled = false;
  bool listening = false;
  std::string url;
  std::string address;
  std::vector<std::string> addresses;
  int port = 0;
  std::string fingerprint;
  std::string ca_fingerprint;
  Time cert_expires_at{};  // zero: unset
  std::string error;
  bool ca_constrained = false;
  std::string ca_download_url;
};

class LANController {
 public:
  virtual ~LANController() = default;
  virtual void Disable(const Context& ctx) = 0;
  virtual LANStatus Enable(const Context& ctx, const LANOptions& options) = 0;
  // A new leaf certificate; `all` renews the CA too.
  virtual LANStatus RotateCertificate(const Context& ctx, bool all) = 0;
  virtual LANStatus Status() = 0;
};

// Status, first run, settings, backups.

struct UpdateInfo {
  std::string version;
  std::string url;
};

struct RemoteStatus {
  std::string url;
  std::string marina_id;
  std::string marina_name;
  bool reachable = false;
  Time paired_at{};
  bool version_mismatch = false;
};

struct Status {
  std::string version;
  std::string mode;  // "local" or "remote"
  bool first_run_pending = false;
  std::optional<UpdateInfo> update;
  std::string secret_store;  // "keyring" or "file"
  bool kiosk = false;
  std::optional<RemoteStatus> remote;
};

struct FirstRunInput {
  std::string token;
  std::string organization;
  std::string name;
  std::string email;
  std::string password;
  bool update_check = false;
};

struct FirstRunResult {
  std::string user_id;
  std::string session_token;
  Time expires_at{};
};

// A byte stream the runtime reads an uploaded archive from.
class UploadStream {
 public:
  virtual ~UploadStream() = default;
  // Up to buf.size() bytes; 0 at the end. Throws when the stream cannot be read.
  virtual size_t Read(std::span<char> buf) = 0;
};

// A listed backup (by its file name) or an upload (its stream).
struct RestoreSource {
  std::string backup_id;
  UploadStream* upload = nullptr;
};

struct KioskSettings {
  bool enabled = false;
};

struct RemoteSettings {
  std::string url;
  std::string device_id;
  std::string marina_id;
  std::string marina_name;
  std::string leaf_fp;
  std::string ca_fp;
  Time paired_at{};
};

struct Settings {
  std::string mode;
  int port = 0;
  bool lan_enabled = false;
  int lan_port = 0;
  std::string lan_address;
  std::string backup_dir;
  int backup_keep_daily = 0;
  int backup_keep_exit = 0;
  bool update_check = false;
  std::string dismissed_update;
  std::string data_dir;
  std::string logs_dir;
  KioskSettings kiosk;
  PeripheralSettings peripherals;
  std::optional<RemoteSettings> remote;
};

// Absent fields leave the setting unchanged.
struct SettingsPatch {
  std::optional<std::string> backup_dir;
  std::optional<int> backup_keep_daily;
  std::optional<int> backup_keep_exit;
  std::optional<bool> update_check;
  std::optional<std::string> dismissed_update;
};

struct BackupFile {
  std::string id;    // the file name
  std::string kind;  // "daily", "exit", "manual", "pre-restore"
  int64_t size_bytes = 0;
  Time created_at{};
  std::string sha256;
};

struct BackupStatus {
  std::string dir;
  bool fallback = false;
  Time last_daily_at{};
  std::string last_error;
  Time next_due_at{};
};

// The backup files, newest first, and the state of the backups.
struct BackupList {
  std::vector<BackupFile> files;
  BackupStatus status;
};

// Who asks for an administrative change: the request's principal (null when none) and the
// app PIN header (empty when absent).
struct AdminAuth {
  const auth::Principal* principal = nullptr;
  std::string app_pin;
};

struct KioskExitCredentials {
  std::string email;
  std::string password;
};

struct RemotePairInput {
  std::string first_run_token;
  std::string link;
  std::string url;
  std::string code;
  std::string fingerprint;
  std::string pin;
  std::string name;
};

// The operations take the request's context first; a principal is null when the request has
// none. Failures are thrown as the errors above, the auth errors or a rate-limit error.
class DesktopRuntime {
 public:
  virtual ~DesktopRuntime() = default;
  // Brings the window to the front.
  virtual void Activate(const Context& ctx, std::string_view instance_token) = 0;
  virtual ext::BackupFile BackupNow(const Context& ctx, const auth::Principal* p) = 0;
  virtual ext::BackupList Backups(const Context& ctx, const auth::Principal* p) = 0;
  // Leaves kiosk mode until the next launch.
  virtual void ExitKiosk(const Context& ctx, const ext::AdminAuth& a,
                         const ext::KioskExitCredentials& creds) = 0;
  // Creates the owner and the organisation.
  virtual ext::FirstRunResult FirstRun(const Context& ctx, const ext::FirstRunInput& in) = 0;
  // Schedules a restore; the token is spent only once the archive is accepted.
  virtual void FirstRunRestore(const Context& ctx, std::string_view token,
                               const ext::RestoreSource& source) = 0;
  // The LAN controller, or nullptr when the runtime has none.
  virtual LANController* LAN() = 0;
  virtual void Open(const Context& ctx, const auth::Principal* p, std::string_view target) = 0;
  // Pairs with an online instance and schedules a restart in remote mode.
  virtual void PairRemote(const Context& ctx, const ext::RemotePairInput& in) = 0;
  virtual ext::PeripheralSettings PeripheralSettings(const Context& ctx,
                                                     const ext::AdminAuth& a) = 0;
  virtual ext::Peripherals CurrentPeripherals() = 0;  // "Peripherals"
  virtual void Restore(const Context& ctx, const auth::Principal* p,
                       const ext::RestoreSource& source) = 0;
  virtual std::string RevealSecretKey(const Context& ctx, const auth::Principal* p,
                                      std::string_view password) = 0;
  // The kiosk setting as stored for the next launch.
  virtual ext::KioskSettings SetKiosk(const Context& ctx, const ext::AdminAuth& a,
                                      bool enabled) = 0;
  virtual ext::Settings Settings(const Context& ctx, const auth::Principal* p) = 0;
  virtual ext::Status Status(const Context& ctx) = 0;  // never throws
  virtual void UnpairRemote(const Context& ctx, const ext::AdminAuth& a) = 0;
  virtual ext::PeripheralSettings UpdatePeripheralSettings(
      const Context& ctx, const ext::AdminAuth& a, const ext::PeripheralSettings& settings) = 0;
  virtual ext::Settings UpdateSettings(const Context& ctx, const auth::Principal* p,
                                       const ext::SettingsPatch& patch) = 0;
};

}  // namespace vorlo::ext
