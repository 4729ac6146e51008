// Paired devices: phones, tablets, desktop applications and browsers that act for one user in
// one marina without that user's password. Office users issue single-use pairing codes; a
// native client that enters one receives a bearer device token (Pair), a browser that opened
// the pair URL receives a device session instead (PairSession), and an installation with demo
// pairing configured pairs anybody as the demo user (DemoPair). The office lists and revokes
// the marina's devices; a device can read what it is (Self) and unpair itself (RevokeSelf).
//
// Device token (59 characters): reqctx::kDeviceTokenPrefix ("vo_dev_"), 8 lower-case
// characters of Crockford's base 32 (the lookup part), "_", 32 random bytes in unpadded
// base64url. The row keeps the first 15 characters (token_prefix) and the SHA-256 of the whole
// token; the token of a browser device is never handed out.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/device/errors.h"
#include "domain/device/pairing.h"
#include "domain/device/session_issuer.h"
#include "domain/event/outbox.h"
#include "store/db/db.h"

namespace vorlo::device {

inline constexpr std::string_view kKindMobile = "mobile";
inline constexpr std::string_view kKindDesktop = "desktop";
inline constexpr std::string_view kAccessToken = "token";
inline constexpr std::string_view kAccessBrowser = "browser";
inline constexpr Duration kDefaultCodeTTL = std::chrono::minutes(10);
inline constexpr Duration kMinCodeTTL = std::chrono::seconds(60);
inline constexpr Duration kMaxCodeTTL = std::chrono::hours(1);
inline constexpr size_t kMaxNameChars = 100;
inline constexpr size_t kMaxAppVersionChars = 50;

struct Options {
  std::string base_url;           // the public base URL, trailing "/" removed
  std::string demo_user_email;    // VORLO_DEMO_PAIRING_USER
  std::string demo_marina_slug;   // VORLO_DEMO_PAIRING_MARINA
  // Set only by the desktop edition's runtime; absent: the base URL, reachable.
  std::function<PairTarget()> pair_target;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  // The account service's device sessions; PairSession fails while it is absent.
  DeviceSessionIssuer* sessions = nullptr;
  log::Logger log;
  Options options;
};

struct PairingInput {
  std::string user_id;  // empty: the caller
  std::string kind;     // empty: any kind may pair
  Duration ttl{};       // zero: kDefaultCodeTTL
};

struct PairingCode {
  std::string code;        // "XXXX-XXXX", shown once
  std::string qr_payload;  // for the native clients' scanner
  std::string qr_svg;      // a QR code holding pair_url
  Time expires_at{};
  std::string pair_url;
  std::string fingerprint;  // empty when the target has none
  bool reachable = true;
};

struct PairInput {
  std::string code;
  std::string name;
  std::string platform;  // "ios", "android", "windows", "macos", "linux" or "other"
  std::string kind;      // "mobile" or "desktop"
  std::string app_version;
};

// A device as callers see it: never its token hash or pairing code.
struct Device {
  std::string id;
  std::string marina_id;
  std::string name;
  std::string platform;
  std::string kind;
  std::string access;  // "token" or "browser"
  std::string app_version;
  std::string user_id;
  std::string user_name;
  std::string token_prefix;
  Time last_used_at{};  // zero: never
  Time revoked_at{};    // zero: active
  Time created_at{};
};

struct PairResult {
  std::string token;  // the device token, shown once
  Device device;
  std::string marina_id;
  std::string user_id;
};

struct PairSessionResult {
  std::string session_token;  // shown once; the browser's session cookie
  Time expires_at{};
  bool totp_required = false;
  Device device;
  std::string user_id;
  std::string user_name;
  std::string marina_id;
  std::string marina_slug;
  std::string marina_name;
  std::vector<std::string> permissions;  // on the marina, in catalogue order
};

struct SelfInfo {
  Device device;
  std::string user_id;
  std::string user_name;
  std::string marina_id;
  std::string marina_slug;
  std::string marina_name;
  std::vector<std::string> permissions;
};

// Holds no mutable state: safe for concurrent use. The collaborators must outlive it. Every
// change commits together with its audit entry (and its event, for devices) or not at all.
class Service {
 public:
  explicit Service(Deps deps);

  // Issues a code for the caller ("devices.pair_self", users only) or for another user
  // ("devices.manage", never for an API key, and only when the caller covers that user's
  // grants on the marina). Throws the errors of Authorize, auth::kErrForbidden, a validation
  // error with ("kind", "invalid") and/or ("ttl_seconds", "out_of_range"), auth::kErrNotFound
  // for a target user who does not exist, is inactive or holds no grant on the marina.
  PairingCode CreatePairingCode(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, const PairingInput& in) const;

  // Pairs a native client with a code: uses the code up and returns the device token. Throws
  // a validation error for the input, kErrPairingCodeInvalid for anything wrong with the code
  // (a refused code stays usable).
  PairResult Pair(const Context& ctx, const PairInput& in) const;
  // Pairs a browser with a code: a device with browser access and a device session for it
  // (pending while the user's second factor is unverified). Errors as Pair.
  PairSessionResult PairSession(const Context& ctx, const PairInput& in) const;
  // Pairs as the demo user on the demo marina, without code. auth::kErrNotFound when demo
  // pairing is not configured or its marina or user cannot be used.
  PairResult DemoPair(const Context& ctx, const PairInput& in) const;
  bool DemoEnabled() const;

  // Every device of the marina, revoked ones included, newest first ("devices.manage").
  std::vector<Device> List(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id) const;
  // Revokes a device of the marina and deletes its sessions in the same transaction
  // ("devices.manage"; auth::kErrNotFound for a device not in the marina). Revoking a revoked
  // device succeeds and writes nothing.
  void Revoke(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
              std::string_view device_id) const;
  // The calling device unpairs itself: auth::kErrForbidden for a principal that is no device,
  // auth::kErrUnauthenticated when the device or its marina is gone.
  void RevokeSelf(const Context& ctx, const auth::Principal* p) const;
  // What the calling device is, for whom and where, with its permissions there. Errors as
  // RevokeSelf, and auth::kErrUnauthenticated when its user cannot be read.
  SelfInfo Self(const Context& ctx, const auth::Principal* p) const;

 private:
  struct NewDevice {
    std::string token;
    Device device;
  };
  PairTarget Target() const;
  NewDevice CreateDevice(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                         std::string_view user_id, std::string_view code_id,
                         std::string_view access, const PairInput& in, Time now) const;
  void RevokeTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                std::string_view device_id, const audit::Actor& actor) const;
  Time Now() const;

  Deps d_;
};

// The input check shared by the pairings: all failures in one validation error. Trims the
// name and keeps it trimmed; the application version is checked only when `app_version`.
void ValidatePairInput(PairInput& in, bool app_version);

}  // namespace vorlo::device
