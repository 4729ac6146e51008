// The customer portal of a marina: a customer who booked a transit there signs in without a
// password. The only credentials are an e-mailed login link (used once, 30 minutes), the
// booking link of a confirmation mail (reusable until 30 days after the stay) and the session
// token either is exchanged for (7 days, ended earlier by 8 idle hours or by signing out).
// Tokens are 52 Crockford base-32 characters; only their SHA-256 is stored, and a link token
// travels in the fragment of the portal address, so it never reaches a server log.
//
// Every refusal of a link, session, slug or customer is the one kErrPortalLinkInvalid, and a
// login request answers alike whether or not the address belongs to a customer. The service is
// shared by every serving thread; its only changing state is the login limiter, which guards
// itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/booking/service.h"
#include "domain/document/service.h"
#include "store/db/db.h"
#include "store/db/types.h"
#include "store/organizations.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::notify {
class Service;
}  // namespace vorlo::notify
namespace vorlo::ext {
class BotProtection;
}  // namespace vorlo::ext

namespace vorlo::portal {

// The length of every portal token.
inline constexpr size_t kTokenLength = 52;

// The login requests let through per marina and address in any 15 minutes, and the map size
// at which stale keys are swept.
inline constexpr size_t kLoginsPerWindow = 5;
inline constexpr size_t kLimiterSweepAt = 10000;

// At most kLoginsPerWindow allowed instants per key in any 15 minutes; refused requests are
// not counted. Guards itself; safe from any thread.
class EmailLimiter {
 public:
  bool Allow(const std::string& key, Time now);
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Time>, std::less<>> hits_;
  // Every key of `hits_` but the one being counted, by its last allowed instant: a sweep takes
  // the stale keys from the front instead of walking every live one.
  std::multimap<Time, std::string> by_last_;
};

// The collaborators, fixed at construction; pointers are borrowed.
struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  log::Logger log;
  const booking::Service* booking = nullptr;
  const document::Service* documents = nullptr;
  notify::Service* notify = nullptr;
  ext::BotProtection* bot_protection = nullptr;  // absent: no check
  std::string base_url;                          // trailing "/" removed by the service
};

// The customer of a resolved session (not a staff principal).
struct Principal {
  store::MarinaScope scope;
  std::string customer_id;
  std::string session_id;
};

// An opened session; the token is a secret handed to the customer only.
struct Session {
  std::string token;
  Time expires_at{};  // absolute; idle sessions end earlier
};

// A vessel of the customer, to fill in the next search.
struct Vessel {
  std::string id;
  std::string name;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;
  std::string hull_type;
};

// Whether the stored address list (a JSON array of {"value": …}) holds the normalised address;
// undecodable lists and malformed entries never match.
bool HasEmail(std::string_view stored, std::string_view normalized);
// Exactly kTokenLength ASCII letters and digits.
bool WellFormedToken(std::string_view token);

class Service final : public booking::Links {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // base "/b/" slug "/a#t=" token.
  std::string LinkURL(std::string_view slug, std::string_view token) const override;

  // Queues a login mail to each customer of the marina with a transit and the address. The
  // answer says nothing about whether a mail went: only a malformed address (a validation
  // error on "email"), an unknown slug, bot protection and the random source fail.
  void RequestLink(const Context& ctx, std::string_view slug, std::string_view email,
                   std::string_view locale, std::string_view bot_token,
                   std::string_view client_address) const;
  Session OpenSession(const Context& ctx, std::string_view slug, std::string_view token) const;
  // Moves the session's last use on at most once a minute.
  Principal Resolve(const Context& ctx, std::string_view slug, std::string_view token) const;
  void CloseSession(const Context& ctx, std::string_view slug, std::string_view token) const;
  // A booking link for the customer's transit, inside the caller's transaction.
  std::string IssueBookingLinkTx(const Context& ctx, store::Runner& runner,
                                 const store::MarinaScope& scope, std::string_view customer_id,
                                 std::string_view contract_id) const override;
  // Deletes links and sessions expired more than 7 days ago.
  void Cleanup(const Context& ctx) const;

  // --- the customer's transits, each behind the session ---
  std::vector<Vessel> Vessels(const Context& ctx, std::string_view slug,
                              std::string_view token) const;
  std::vector<booking::CustomerBooking> Bookings(const Context& ctx, std::string_view slug,
                                                 std::string_view token) const;
  booking::CustomerBooking Booking(const Context& ctx, std::string_view slug,
                                   std::string_view token, std::string_view contract_id) const;
  booking::Document UploadDocument(const Context& ctx, std::string_view slug,
                                   std::string_view token, std::string_view contract_id,
                                   const booking::DocumentUpload& up) const;
  document::FileURL DocumentURL(const Context& ctx, std::string_view slug,
                                std::string_view token, std::string_view document_id) const;
  // No session: the signed link is the credential.
  document::File OpenDocument(const Context& ctx, std::string_view slug,
                              std::string_view customer_id, std::string_view document_id,
                              int64_t expires_unix, std::string_view signature) const;
  booking::CancellationPreview PreviewCancellation(const Context& ctx, std::string_view slug,
                                                   std::string_view token,
                                                   std::string_view contract_id) const;
  booking::CancelResult Cancel(const Context& ctx, std::string_view slug, std::string_view token,
                               std::string_view contract_id, int64_t expected_refund) const;
  booking::DateChangePreview PreviewDateChange(const Context& ctx, std::string_view slug,
                                               std::string_view token,
                                               std::string_view contract_id,
                                               calendar::Date arrival,
                                               calendar::Date departure) const;
  booking::DateChangeResult ChangeDates(const Context& ctx, std::string_view slug,
                                        std::string_view token, std::string_view contract_id,
                                        calendar::Date arrival, calendar::Date departure,
                                        std::optional<int64_t> expected_total) const;
  booking::PayBalanceResult PayBalance(const Context& ctx, std::string_view slug,
                                       std::string_view token,
                                       std::string_view contract_id) const;

  EmailLimiter& Limiter() const { return *limiter_; }

 private:
  Time Now() const;
  // Inserts the login link and queues its mail in one transaction; a mail already sent in
  // this ten-minute bucket rolls the link back and counts as success.
  void SendLogin(const Context& ctx, const store::Marina& m, const store::MarinaScope& scope,
                 std::string_view customer_id, std::string_view email, std::string_view locale,
                 std::string_view token_hash, const std::string& token, Time expires_at,
                 int64_t bucket) const;
  std::vector<std::string> MatchCustomers(const Context& ctx, const store::MarinaScope& scope,
                                          std::string_view email) const;
  const booking::Service& BookingService() const;

  Deps d_;
  std::unique_ptr<EmailLimiter> limiter_;
};

}  // namespace vorlo::portal
