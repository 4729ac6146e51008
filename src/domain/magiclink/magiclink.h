// Access links: personal URLs that let a customer act on one thing without an account (look at
// and accept a quote, answer a renewal, sign, unsubscribe). A link carries a random token of 52
// Crockford base-32 characters (260 bits); only its SHA-256 is stored, and the token is handed
// out once, to the creator, who sends it. Every refusal to open a link reads the same
// ("magiclink: invalid link"), so an expired or revoked link cannot be told from a made-up one.
//
// The token travels in the URL path ("/b/<slug>/m/<purpose>/<token>"), so the path of such a
// request must never be logged or echoed; the HTTP layer logs route patterns only.
//
// The service holds no mutable state: safe from any number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "domain/magiclink/errors.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "clock/clock.h"
#include "store/db/db.h"
#include "store/db/types.h"

namespace vorlo::magiclink {

inline constexpr std::string_view kPurposeQuote = "quote";
inline constexpr std::string_view kPurposeRenewal = "renewal";
inline constexpr std::string_view kPurposeSignature = "signature";
inline constexpr std::string_view kPurposeUnsubscribe = "unsubscribe";

inline constexpr int kTokenLength = 52;
// Links are deleted this long after they expired; signature one-time passwords this long after
// they were created.
inline constexpr Duration kLinkRetention = std::chrono::hours(24 * 90);
inline constexpr Duration kOTPRetention = std::chrono::hours(24);
// Expired links deleted per statement by Cleanup: each batch is one short write, so on SQLite
// other writers get their turn between batches even when a large backlog is cleared.
inline constexpr int64_t kCleanupBatch = 500;

// A link that opened.
struct Link {
  std::string id;
  std::string marina_id;
  std::string purpose;
  std::string subject_type;
  std::string subject_id;
  std::string customer_id;  // empty when the link names no customer
  Time expires_at{};
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  std::string base_url;  // the server's public base URL
  log::Logger log;
};

class Service {
 public:
  // `db` and `clock` must outlive the service; trailing "/" of the base URL are dropped.
  explicit Service(Deps deps);

  // Creates a link inside the caller's transaction `tx` and returns (token, link id). The
  // earlier still-valid links of the same marina, purpose and subject (only those of
  // `customer_id` when it is given) are revoked. Throws kErrInvalidRequest for an unknown
  // purpose or an empty subject, kErrExpiryInPast unless `expires_at` lies after now.
  std::pair<std::string, std::string> CreateTx(const Context& ctx, store::Runner& tx,
                                               const store::MarinaScope& scope,
                                               std::string_view purpose,
                                               std::string_view subject_type,
                                               std::string_view subject_id,
                                               std::string_view customer_id,
                                               Time expires_at) const;
  // CreateTx for each customer of the list as the link's subject (type "customer") and
  // customer, in one revocation and a few inserts: the (token, link id) of each, in the list's
  // order. Throws as CreateTx does, and kErrInvalidRequest for a customer named twice, before
  // writing anything.
  std::vector<std::pair<std::string, std::string>> CreateForCustomersTx(
      const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
      std::string_view purpose, const std::vector<std::string>& customer_ids,
      Time expires_at) const;
  // Revokes every still-valid link of the subject, whatever its customer, inside `tx`.
  void RevokeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                std::string_view purpose, std::string_view subject_type,
                std::string_view subject_id) const;
  // Opens the link of `token` under the marina `slug` and records the use. Throws
  // kErrInvalidLink for every refusal (a malformed token before any query); "magiclink:
  // resolving link: <cause>" for a database error of the lookup.
  Link Resolve(const Context& ctx, std::string_view slug, std::string_view token) const;
  // Resolve, refused (kErrInvalidLink) unless the link has exactly `purpose`.
  Link ResolvePurpose(const Context& ctx, std::string_view slug, std::string_view token,
                      std::string_view purpose) const;
  // "<base>/b/<slug>/m/<purpose>/<token>".
  std::string URL(std::string_view slug, std::string_view purpose, std::string_view token) const;
  const std::string& BaseURL() const { return d_.base_url; }
  // Deletes links expired more than 90 days ago and signature passwords older than a day (the
  // "links.cleanup" job). Store errors are thrown; what was deleted before stays deleted.
  void Cleanup(const Context& ctx) const;

 private:
  Time Now() const;
  Deps d_;
};

// Whether `token` has the form of a link token: 52 characters of the Crockford alphabet.
bool WellFormedToken(std::string_view token);

}  // namespace vorlo::magiclink
