/*
 * Keeps a booking channel entirely in memory. Injected reservations join a queue that pulls read
 * by index without removing anything, so an old cursor can be replayed; pushes and
 * acknowledgements are appended to lists that can be read back. Webhooks take a separate path that
 * leaves the queue alone: the body is read under a cap, checked against its signature and only
 * then decoded for the caller. Signing and verifying share one MAC helper, so both sides build the
 * same message. One mutex guards the queue, the lists, the armed errors and the pull counter.
 */
#include "domain/channel/fakechannel/channel.h"

#include <nlohmann/json.hpp>
#include <array>
#include <charconv>
#include <span>

#include "base/hex.h"
#include "crypto/secret.h"
#include "ext/errors.h"
#include "http/server/request.h"

namespace vorlo::channel::fakechannel {

namespace {

// Fractions of a second are cut off. Sign and Verify both go through here, so they round alike.
int64_t UnixSeconds(Time t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Takes the time as text so that the MAC covers the very characters sent in the header. A stamp of
// 100 and a body of {} are signed as "100.{}"; the result is 64 hex digits.
std::string SignatureOf(std::string_view secret, std::string_view stamp, std::string_view body) {
  std::string message(stamp);
  message.push_back('.');
  message.append(body);
  std::array<uint8_t, 32> mac = crypto::HmacSHA256(secret, message);
  return HexEncode(std::span<const uint8_t>(mac.data(), mac.size()));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An absent or null member gives the type's empty value: "", 0 or false. A member of another type
// makes get throw, which Decode turns into an ignored event.
template <class T>
T Member(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return T{};
  return it->get<T>();
}

// All or nothing: a single entry that cannot be read rejects the whole webhook, including the
// entries decoded before it.
std::vector<ext::ChannelReservation> Decode(std::string_view body, Time now) {
  // With exceptions switched off, malformed JSON yields a discarded value, which is not an object
  // and so fails the next check.
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) throw Error(ext::kErrEventIgnored);
  auto list = doc.find("reservations");
  if (list == doc.end() || !list->is_array() || list->empty()) throw Error(ext::kErrEventIgnored);
  std::vector<ext::ChannelReservation> out;
  try {
    for (const nlohmann::json& o : *list) {
      if (!o.is_object()) throw Error(ext::kErrEventIgnored);
      ext::ChannelReservation r;
      r.event_id = Member<std::string>(o, "event_id");
      r.external_ref = Member<std::string>(o, "external_ref");
      r.kind = Member<std::string>(o, "kind");
      r.marina_ref = Member<std::string>(o, "marina_ref");
      r.category_code = Member<std::string>(o, "category_code");
      r.arrival = Member<std::string>(o, "arrival");
      r.departure = Member<std::string>(o, "departure");
      r.loa_cm = Member<int64_t>(o, "loa_cm");
      r.beam_cm = Member<int64_t>(o, "beam_cm");
      r.draft_cm = Member<int64_t>(o, "draft_cm");
      r.hull_type = Member<std::string>(o, "hull_type");
      r.guest.first_name = Member<std::string>(o, "first_name");
      r.guest.last_name = Member<std::string>(o, "last_name");
      r.guest.email = Member<std::string>(o, "email");
      r.guest.phone = Member<std::string>(o, "phone");
      r.guest.country = Member<std::string>(o, "country");
      r.guest.locale = Member<std::string>(o, "locale");
      r.amount_cents = Member<int64_t>(o, "amount_cents");
      r.currency = Member<std::string>(o, "currency");
      r.paid_to_channel = Member<bool>(o, "paid_to_channel");
      // The receipt time comes from the caller's clock and not from the payload.
      r.received_at = now;
      out.push_back(std::move(r));
    }
  } catch (const nlohmann::json::exception&) {
    throw Error(ext::kErrEventIgnored);  // a member of the wrong kind
  }
  return out;
}

}  // namespace

Channel::Channel(std::string code, size_t max_batch)
    : code_(std::move(code)), max_batch_(max_batch) {}

void Channel::Acknowledge(const Context&, const ext::ChannelAck& ack) {
  std::lock_guard lock(mu_);
  // Throws a copy, so the armed error stays in force for later calls until it is cleared.
  if (ack_err_) throw *ack_err_;
  acks_.push_back(ack);
}

ext::ChannelCapabilities Channel::Capabilities() const {
  return ext::ChannelCapabilities{true, true, true, true};
}

std::string Channel::Code() const { return code_; }

std::pair<std::vector<ext::ChannelReservation>, std::string> Channel::PullReservations(
    const Context&, std::string_view cursor) {
  std::lock_guard lock(mu_);
  // Counted before the cursor is parsed, so a pull refused for a bad cursor counts too.
  ++pulls_;
  uint64_t at = 0;
  if (!cursor.empty()) {
    auto [end, ec] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), at);
    // For an unsigned target from_chars accepts no sign, and the end check refuses trailing text
    // such as "1x".
    if (ec != std::errc() || end != cursor.data() + cursor.size()) throw Error(kErrBadCursor);
  }
  // Clamping keeps the iterators below within the queue: cursor 999 on 150 reservations gives an
  // empty batch and the cursor "150".
  size_t start = std::min<uint64_t>(at, queue_.size());
  // With 150 queued and a batch of 100, the empty cursor returns indices 0 to 99 and "100"; "100"
  // then returns 100 to 149 and "150". Reservations injected later start at that index.
  size_t stop = std::min(start + max_batch_, queue_.size());
  return {std::vector<ext::ChannelReservation>(queue_.begin() + static_cast<ptrdiff_t>(start),
                                               queue_.begin() + static_cast<ptrdiff_t>(stop)),
          std::to_string(stop)};
}

void Channel::PushAvailability(const Context&, const ext::ChannelAvailability& a) {
  std::lock_guard lock(mu_);
  if (push_err_) throw *push_err_;
  avail_.push_back(a);
}

void Channel::PushRates(const Context&, const ext::ChannelRates& r) {
  std::lock_guard lock(mu_);
  if (push_err_) throw *push_err_;
  rates_.push_back(r);
}

std::vector<ext::ChannelReservation> Channel::ParseWebhook(http::server::Request& request,
                                                           std::string_view webhook_secret,
                                                           Time now) {
  std::lock_guard lock(mu_);
  std::string body;
  try {
    // Beyond the cap the read fails: an unreadable body proves nothing.
    request.body().LimitTo(static_cast<int64_t>(kMaxWebhookBody));
    body = request.body().ReadAll();
  } catch (const Error&) {
    throw Error(ext::kErrInvalidWebhookSignature);
  }
  std::string header(request.headers().Get(kSignatureHeader));
  // The signature is checked over the raw bytes before any JSON is parsed; a body without a valid
  // signature never reaches Decode.
  if (!Verify(webhook_secret, header, body, now)) throw Error(ext::kErrInvalidWebhookSignature);
  return Decode(body, now);
}

void Channel::Inject(const std::vector<ext::ChannelReservation>& reservations) {
  std::lock_guard lock(mu_);
  // Appending keeps the index of every queued reservation, on which cursors already handed out
  // depend.
  queue_.insert(queue_.end(), reservations.begin(), reservations.end());
}

void Channel::FailPush(std::optional<Error> err) {
  std::lock_guard lock(mu_);
  push_err_ = std::move(err);
}

void Channel::FailAcknowledge(std::optional<Error> err) {
  std::lock_guard lock(mu_);
  ack_err_ = std::move(err);
}

std::pair<std::vector<ext::ChannelAvailability>, std::vector<ext::ChannelRates>> Channel::Pushed()
    const {
  std::lock_guard lock(mu_);
  return {avail_, rates_};
}

std::vector<ext::ChannelAck> Channel::Acks() const {
  std::lock_guard lock(mu_);
  return acks_;
}

int64_t Channel::Pulls() const {
  std::lock_guard lock(mu_);
  return pulls_;
}

std::string Channel::Sign(std::string_view secret, std::string_view body, Time at) {
  std::string stamp = std::to_string(UnixSeconds(at));
  return "t=" + stamp + ",v1=" + SignatureOf(secret, stamp, body);
}

bool Channel::Verify(std::string_view secret, std::string_view header, std::string_view body,
                     Time now) {
  // An empty secret would give a MAC that anyone can compute, so it never verifies.
  if (secret.empty()) return false;
  std::optional<std::string_view> stamp;
  std::optional<std::string_view> sig;
  size_t pos = 0;
  // The bound includes the header's length, so an empty header gets one harmless pass; after the
  // last part pos is one past the length and the loop ends.
  while (pos <= header.size()) {
    size_t comma = header.find(',', pos);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view part = Trim(header.substr(pos, comma - pos));
    size_t eq = part.find('=');
    if (eq != std::string_view::npos) {
      std::string_view name = part.substr(0, eq);
      // A repeated name overwrites the earlier value, so the last t and the last v1 count.
      if (name == "t") stamp = part.substr(eq + 1);
      if (name == "v1") sig = part.substr(eq + 1);
    }
    pos = comma + 1;
  }
  if (!stamp || !sig) return false;
  int64_t at = 0;
  auto [end, ec] = std::from_chars(stamp->data(), stamp->data() + stamp->size(), at);
  if (ec != std::errc() || end != stamp->data() + stamp->size()) return false;
  // Positive for a signature from the past, negative for one from the future; exactly 300 seconds
  // either way still passes.
  int64_t skew = UnixSeconds(now) - at;
  if (skew > kSignatureToleranceSeconds || skew < -kSignatureToleranceSeconds) return false;
  // The time must be written exactly as Sign writes it: no sign, no leading zeros.
  if (std::to_string(at) != *stamp) return false;
  // Comparing decoded bytes makes upper and lower case hex equal. The message uses the stamp as
  // received.
  std::optional<std::vector<uint8_t>> want = HexDecode(SignatureOf(secret, *stamp, body));
  std::optional<std::vector<uint8_t>> got = HexDecode(*sig);
  if (!want || !got || want->size() != got->size()) return false;
  // The comparison time does not reveal how many leading bytes matched.
  return crypto::ConstantTimeEqual(
      std::string_view(reinterpret_cast<const char*>(want->data()), want->size()),
      std::string_view(reinterpret_cast<const char*>(got->data()), got->size()));
}

}  // namespace vorlo::channel::fakechannel
