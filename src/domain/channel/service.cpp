// The service frame and the office's connections: listing, saving, testing, the reservation
// list, and the lookup of the webhook endpoint. Both secrets of a connection are sealed under
// one context naming the marina and the channel, so a ciphertext opens on its own row only;
// they are never answered, logged or audited, only named.
#include "domain/channel/service.h"

#include <nlohmann/json.hpp>

#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "store/db/errors.h"
#include "store/db/types.h"

namespace vorlo::channel {

namespace {

// Limits applied by Save. The lengths are in bytes, not characters, and the text limit holds for
// both the key and the value of a category.
constexpr size_t kMaxCategories = 100;
constexpr size_t kMaxCategoryText = 64;
constexpr size_t kMinSecret = 16;
constexpr size_t kMaxSecret = 256;

// Lenient by design of its result: bytes that are not a JSON object give an empty map, and one
// value that is not a string drops the whole map, so a caller never sees part of one. Credentials
// treats the same cases as errors.
std::map<std::string, std::string> DecodeMap(std::string_view bytes) {
  std::map<std::string, std::string> out;
  nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it.value().is_string()) return {};
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

nlohmann::ordered_json MapJSON(const std::map<std::string, std::string>& m) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [k, v] : m) j[k] = v;
  return j;
}

}  // namespace

// Reduces an exception to a short code, so the text of a driver's error does not reach the caller.
// No exception gives the empty string, which Test reads as success. Anything other than an
// unsupported operation or a passed deadline, including exceptions of foreign types, ends as
// "channel_error".
std::string ErrorCode(const std::exception_ptr& err) {
  if (!err) return "";
  try {
    std::rethrow_exception(err);
  } catch (const Error& e) {
    if (errors::Is(e, ext::kErrNotSupported)) return "not_supported";
    if (errors::Is(e, kErrDeadlineExceeded)) return "timeout";
  } catch (...) {
  }
  return "channel_error";
}

std::map<std::string, std::string> DecodeCategoryMap(std::string_view bytes) {
  return DecodeMap(bytes);
}

// Marks a key as running for as long as the object lives. The mutex is held only while the set is
// changed, not during the work itself, so different keys can run side by side.
class Service::Guard {
 public:
  Guard(const Service& s, std::string key) : s_(s), key_(std::move(key)) {
    std::lock_guard lock(s_.mu_);
    // A second guard on the same key throws here. Its destructor then does not run, so the first
    // holder's entry stays in place.
    if (!s_.running_.insert(key_).second) throw Error(kErrSyncRunning);
  }
  ~Guard() {
    std::lock_guard lock(s_.mu_);
    s_.running_.erase(key_);
  }
  // A copy would erase the key on its own destruction while the first guard was still at work.
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  const Service& s_;
  std::string key_;
};

// WebhookURL appends a path that begins with a slash, so trailing slashes are removed once here to
// avoid doubling them.
Service::Service(Deps deps) : d_(std::move(deps)) {
  while (!d_.base_url.empty() && d_.base_url.back() == '/') d_.base_url.pop_back();
}

// Zero and negative values become 1, so at least one day is in force after a call.
void Service::SetPushDays(int64_t n) { push_days_ = n <= 0 ? 1 : n; }

std::string Service::WebhookURL(std::string_view code, std::string_view marina_id) const {
  return d_.base_url + "/webhooks/channels/" + std::string(code) + "/" + std::string(marina_id);
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// Compares codes in configured order and returns the first match; null entries are skipped.
std::shared_ptr<ext::BookingChannel> Service::Driver(std::string_view code) const {
  for (const auto& c : d_.channels) {
    if (c && c->Code() == code) return c;
  }
  throw Error(kErrUnknownChannel);
}

// Sealing and opening must use the same text, for example "channel connection:M1:fake" for marina
// M1. Changing the format would leave the secrets already stored unable to open.
std::string Service::SealContext(std::string_view marina_id, std::string_view code) const {
  return "channel connection:" + std::string(marina_id) + ":" + std::string(code);
}

// Opens the stored credentials and returns a context that carries them to the driver. A connection
// without any gets an empty map and needs no key ring; data that opens but is not an object of
// strings is an error, so a driver is not called with half its credentials.
Context Service::Credentials(const Context& ctx, const store::ChannelConnection& c) const {
  std::map<std::string, std::string> creds;
  if (!c.credentials_enc.empty()) {
    if (!d_.keys) throw Error("channel: key ring not configured");
    std::string plain =
        d_.keys->DecryptString(c.credentials_enc, SealContext(c.marina_id, c.channel_code));
    nlohmann::json j = nlohmann::json::parse(plain, nullptr, false);
    if (!j.is_object()) throw Error("channel: credentials do not decode");
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!it.value().is_string()) throw Error("channel: credentials do not decode");
      creds[it.key()] = it.value().get<std::string>();
    }
  }
  return ext::WithChannelCredentials(ctx, std::move(creds));
}

// Builds what the office sees. The two sealed columns are reduced to whether they are filled, and
// neither is decrypted, so this works without a key ring.
Connection Service::View(std::string_view code, std::string_view marina_id,
                         const store::ChannelConnection& c) const {
  Connection v;
  v.enabled = c.enabled;
  v.push_enabled = c.push_enabled;
  v.category_map = DecodeMap(c.category_map.bytes());
  v.has_credentials = !c.credentials_enc.empty();
  v.has_webhook_secret = !c.webhook_secret_enc.empty();
  v.webhook_url = WebhookURL(code, marina_id);
  v.last_push_at = c.last_push_at;
  v.last_pull_at = c.last_pull_at;
  v.last_error = c.last_error;
  v.version = c.version;
  return v;
}

std::vector<Info> Service::List(const Context& ctx, const auth::Principal& p,
                                std::string_view marina) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kProvidersConfigure);
  std::map<std::string, store::ChannelConnection> rows =
      store::ChannelConnections(ctx, *d_.db, scope);
  std::vector<Info> out;
  for (const auto& drv : d_.channels) {
    Info i;
    i.code = drv->Code();
    i.capabilities = drv->Capabilities();
    // A channel with no saved row is still listed, with its connection left unset.
    if (auto it = rows.find(i.code); it != rows.end()) {
      i.connection = View(i.code, scope.ID(), it->second);
    }
    out.push_back(std::move(i));
  }
  return out;
}

// Creates or replaces the settings of one connection under a version check. The caller passes the
// version it last saw, or 0 when there was no connection. Permission, channel code, input and key
// ring are all checked before the transaction opens.
Info Service::Save(const Context& ctx, const auth::Principal& p, std::string_view marina,
                   std::string_view code, int64_t expected, const Update& u) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kProvidersConfigure);
  std::shared_ptr<ext::BookingChannel> drv = Driver(code);
  auth::ValidationError v;
  if (u.category_map) {
    if (u.category_map->size() > kMaxCategories) v.Add("category_map", "too_many");
    for (const auto& [k, val] : *u.category_map) {
      // The first bad pair ends the loop, so "invalid" is reported once however many pairs are
      // wrong; it can appear beside "too_many".
      if (k.empty() || val.empty() || k.size() > kMaxCategoryText ||
          val.size() > kMaxCategoryText) {
        v.Add("category_map", "invalid");
        break;
      }
    }
  }
  if (u.webhook_secret &&
      (u.webhook_secret->size() < kMinSecret || u.webhook_secret->size() > kMaxSecret)) {
    v.Add("webhook_secret", "invalid");
  }
  v.ThrowIfAny();
  if ((u.credentials || u.webhook_secret) && !d_.keys) {
    throw Error("channel: key ring not configured");
  }
  store::ChannelConnection saved;
  try {
    saved = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      Time now = Now();
      // A missing row is the normal case of a first save, so not-found leaves this empty and other
      // errors pass on. With no row there is nothing to lock, and two first saves can both get
      // this far; the unique index settles that.
      std::optional<store::ChannelConnection> found;
      try {
        found = store::LockChannelConnection(cx, tx, scope, code);
      } catch (const Error& e) {
        if (!errors::Is(e, store::kErrNotFound)) throw;
      }
      store::ChannelConnection c;
      if (!found) {
        // Expecting version 3 of a connection that has no row means the caller's view is stale, so
        // nothing is created.
        if (expected != 0) throw Error(kErrVersionMismatch);
        c.id = store::NewID();
        c.marina_id = scope.ID();
        c.channel_code = std::string(code);
        c.version = 1;
        c.created_at = c.updated_at = now;
      } else {
        if (found->version != expected) throw Error(kErrVersionMismatch);
        // Starting from the stored row keeps what this request does not set, such as the pull
        // cursor and any secret not sent again.
        c = *found;
      }
      c.enabled = u.enabled;
      c.push_enabled = u.push_enabled;
      // Switching push on asks for a push at the next run; switching it off drops one pending.
      c.push_dirty = u.push_enabled;
      c.category_map = store::MustJSON(
          MapJSON(u.category_map ? *u.category_map : std::map<std::string, std::string>{}));
      std::vector<std::string> secrets;
      std::string context = SealContext(scope.ID(), code);
      // A secret left out of the request stays as stored. Only the names of those replaced are
      // collected, for the audit entry.
      if (u.credentials) {
        c.credentials_enc = d_.keys->EncryptString(MapJSON(*u.credentials).dump(), context);
        secrets.push_back("credentials");
      }
      if (u.webhook_secret) {
        c.webhook_secret_enc = d_.keys->EncryptString(*u.webhook_secret, context);
        secrets.push_back("webhook_secret");
      }
      if (!found) {
        store::InsertChannelConnection(cx, tx, c);
      } else {
        try {
          store::UpdateChannelConnection(cx, tx, scope, expected, c, now);
        } catch (const Error& e) {
          // Translates the store's version error into this service's own, so a stale save looks
          // the same wherever it is noticed.
          if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
          throw;
        }
      }
      if (d_.audit != nullptr) {
        nlohmann::ordered_json diff = {
            {"channel_code", std::string(code)},
            {"enabled", c.enabled},
            {"push_enabled", c.push_enabled},
            {"categories", u.category_map ? u.category_map->size() : 0},
            {"secrets", secrets}};
        // Written with the same transaction as the change, so the entry and the connection are
        // committed or rolled back together.
        d_.audit->Write(cx, tx,
                        audit::InMarina(scope, auth::ActorOf(&p), "channel.update",
                                        "channel_connection", c.id, diff.dump()));
      }
      return c;
    });
  } catch (const Error& e) {
    // Two first saves of one connection meet on the unique index: the later one is stale.
    if (store::IsUniqueViolation(e)) throw Error(kErrVersionMismatch);
    throw;
  }
  Info i;
  i.code = drv->Code();
  i.capabilities = drv->Capabilities();
  i.connection = View(code, scope.ID(), saved);
  return i;
}

// Tries the connection with one real driver call. Unusable credentials and driver errors come back
// as a failed result with a code; a missing permission, an unknown channel or a missing connection
// is thrown.
TestResult Service::Test(const Context& ctx, const auth::Principal& p, std::string_view marina,
                         std::string_view code) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kProvidersConfigure);
  std::shared_ptr<ext::BookingChannel> drv = Driver(code);
  store::ChannelConnection c;
  try {
    c = store::GetChannelConnection(ctx, *d_.db, scope, code);
  } catch (const Error&) {
    throw Error(kErrNoConnection);
  }
  Context cx;
  try {
    cx = Credentials(ctx, c);
  } catch (const Error&) {
    return TestResult{false, "credentials"};
  }
  std::exception_ptr err;
  try {
    if (drv->Capabilities().pull) {
      // Reads from the stored cursor but drops both the reservations and the new cursor, so the
      // next real pull starts at the same place.
      drv->PullReservations(cx, c.pull_cursor);
    } else {
      // A channel that cannot pull is tried with an availability push that carries at most the
      // marina's reference, taken from the credentials.
      ext::ChannelAvailability a;
      std::map<std::string, std::string> creds = ext::ChannelCredentials(cx);
      if (auto it = creds.find("marina_ref"); it != creds.end()) a.marina_ref = it->second;
      drv->PushAvailability(cx, a);
    }
  } catch (const Error&) {
    err = std::current_exception();
  }
  std::string code_of = ErrorCode(err);
  // An empty code means the call went through, giving {true, ""}; a timeout gives {false,
  // "timeout"}.
  return TestResult{code_of.empty(), code_of};
}

// Returns one page of channel reservations, each with its contract where there is one. The
// contracts are fetched in a single call for the whole page and matched by id afterwards, instead
// of one lookup per row.
ReservationPage Service::Reservations(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina,
                                      const ReservationFilter& f) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kTransitsDesk);
  store::Page<store::ChannelReservation> page = store::ListChannelReservations(
      ctx, *d_.db, scope, f.limit, f.channel, f.status, f.cursor);
  ReservationPage out;
  out.next_cursor = page.next_cursor;
  std::vector<std::string> ids;
  for (const store::ChannelReservation& r : page.items) {
    // A reservation without a contract has an empty id here and must not be looked up.
    if (!r.contract_id.empty()) ids.push_back(r.contract_id);
  }
  std::map<std::string, store::Contract, std::less<>> transits;
  if (!ids.empty()) {
    for (store::Contract& c : store::ContractsByIDs(ctx, *d_.db, scope, ids)) {
      // Copied first because the contract is moved in the next call, and its id could be gone by
      // the time the key is built.
      std::string id = c.id;
      transits.emplace(std::move(id), std::move(c));
    }
  }
  for (const store::ChannelReservation& r : page.items) {
    Reservation x{r.id, r.channel_code, r.external_ref, r.status,
                  r.reject_reason, r.contract_id, r.created_at, std::nullopt};
    // A contract that was not found leaves the transit empty, and the reservation is still listed.
    if (auto it = transits.find(r.contract_id); it != transits.end()) x.transit = it->second;
    out.items.push_back(std::move(x));
  }
  return out;
}

// Finds the driver and the opened secret for a webhook, which has no signed-in user, hence the
// system scope. An unknown code is reported as such; every later Error, from an unknown marina to
// a secret that does not open, becomes the same no-connection error, so the sender cannot tell the
// causes apart.
std::pair<std::shared_ptr<ext::BookingChannel>, std::string> Service::WebhookChannel(
    const Context& ctx, std::string_view code, std::string_view marina_id) const {
  std::shared_ptr<ext::BookingChannel> drv = Driver(code);
  try {
    store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
    store::ChannelConnection c = store::GetChannelConnection(ctx, *d_.db, scope, code);
    // Checked before decrypting: a disabled connection, one without a secret or a driver without
    // webhooks has nothing to verify against.
    if (!c.enabled || c.webhook_secret_enc.empty() || !drv->Capabilities().webhook || !d_.keys) {
      throw Error(kErrNoConnection);
    }
    std::string secret =
        d_.keys->DecryptString(c.webhook_secret_enc, SealContext(scope.ID(), code));
    // Verification needs a real secret, so one that opens to nothing counts as no connection.
    if (secret.empty()) throw Error(kErrNoConnection);
    return {drv, std::move(secret)};
  } catch (const Error&) {
    throw Error(kErrNoConnection);
  }
}

}  // namespace vorlo::channel
