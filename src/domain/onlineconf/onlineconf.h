// A marina's online booking configuration: the settings the public booking flow applies to every
// request (stay rules, payment and refunds, approval, required guest data, arrival information,
// the look of the booking pages), the online quotas of its berth groups with their nightly caps,
// and the published versions of the texts a guest accepts.
//
// The settings live in one row with five JSON documents; a marina that never saved has the
// built-in defaults with version 0. Every change runs in one transaction with its audit entry.
// The service holds no mutable state: safe from any number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "domain/onlineconf/errors.h"
#include "store/db/db.h"
#include "store/online_settings.h"

namespace vorlo::onlineconf {

// The kinds of published booking texts.
inline constexpr std::string_view kTextKinds[] = {"terms", "privacy", "marketing"};
// The documents a booking may be required to carry.
inline constexpr std::string_view kDocumentKinds[] = {"boating_licence", "navigation_licence",
                                                      "insurance_policy",
                                                      "registration_certificate", "identity_card"};

// A text in Italian and, optionally, English.
struct LongText {
  std::string it;
  std::string en;
  bool IsZero() const { return it.empty() && en.empty(); }
  bool operator==(const LongText&) const = default;
};

// The refund share of a cancellation made at least `min_days_before` whole days before arrival.
struct Tier {
  int64_t min_days_before = 0;
  int64_t refund_bp = 0;
  bool operator==(const Tier&) const = default;
};

// When a booking waits for staff approval, and how long the hold lasts meanwhile.
struct Approval {
  std::optional<int64_t> loa_over_cm;  // none: no length rule
  std::vector<std::string> group_ids;
  bool always = false;
  int64_t hold_hours = 48;
  bool operator==(const Approval&) const = default;
};

struct RequiredFields {
  std::vector<std::string> documents;
  bool people_on_board = true;
  bool phone = true;
  bool documents_later = false;
  bool operator==(const RequiredFields&) const = default;
};

struct ArrivalInfo {
  std::string vhf_channel;
  std::string phone;
  std::string rules_url;
  LongText text;
  bool operator==(const ArrivalInfo&) const = default;
};

struct Settings {
  int64_t min_nights = 1;
  int64_t max_nights = 30;
  int64_t min_advance_hours = 2;
  int64_t max_advance_days = 365;
  std::string arrival_from = "12:00";
  std::string arrival_to = "20:00";
  std::vector<int64_t> closed_weekdays;  // 0 = Sunday … 6 = Saturday
  std::string payment_mode = "full";     // "full" or "deposit"
  int64_t deposit_bp = 3000;
  std::vector<Tier> cancellation_tiers;
  std::string refund_as = "refund";  // "refund" or "credit"
  onlineconf::Approval approval;
  onlineconf::RequiredFields required_fields;
  std::string reveal_berth = "after_confirmation";  // or "never"
  bool late_payment_recovery = true;
  bool allow_without_provider = false;
  int64_t max_live_holds = 50;
  onlineconf::ArrivalInfo arrival_info;
  std::string theme_preset = "default";
  bool hide_header_in_embed = false;
  bool show_feet = true;
  int64_t version = 0;  // 0 while the marina has no stored row

  // True once the marina's settings were stored.
  bool Saved() const { return version > 0; }
  bool operator==(const Settings&) const = default;
};

// The built-in settings, each call a fresh value with its own lists.
Settings Defaults();

// The marina's settings on `runner` (the handle or a transaction): the defaults when it has no
// row. A document that does not decode fails with "onlineconf: decode <column>: <cause>".
Settings Load(const Context& ctx, store::Runner& runner, std::string_view marina_id,
              std::string_view org_id);

// The canonical form of the input: trimmed texts, sorted lists without repeats (the required
// documents keep their order), tiers by days from high to low.
Settings Normalize(const Settings& in);
// Every field error of the settings, in a fixed order; empty when they are valid.
auth::ValidationError Validate(const Settings& s);

// The cap of a group per night: the value for "count", that share of the member berths
// (rounded down) for "percent", -1 (no cap) for any other kind.
int64_t QuotaCap(std::string_view kind, int64_t value, int64_t member_berths);

struct Quota {
  std::string group_id;
  std::string group_code;
  LongText group_name;
  std::string kind;  // "none", "count" or "percent"
  int64_t value = 0;
  int64_t member_berths = 0;
  bool has_areas = false;
};

struct QuotaSet {
  std::string group_id;
  std::string kind;
  int64_t value = 0;
};

struct QuotaNight {
  calendar::Date night;
  int64_t cap = 0;
  int64_t used = 0;
};

struct GroupUsage {
  std::string group_id;
  std::vector<QuotaNight> nights;
};

// A published version of a booking text.
struct Text {
  std::string id;
  std::string kind;
  int64_t version = 0;
  LongText texts;
  std::string sha256;
  Time published_at{};
  std::string published_by;  // user id; empty when none
};

// The lower-case hexadecimal SHA-256 of the texts' JSON document, {"it":…} with "en" only when
// not empty, written by the project's JSON writer.
std::string TextSHA256(std::string_view it, std::string_view en);
// The newest version of each kind that has one, by kind; no access check.
std::vector<Text> CurrentTexts(const Context& ctx, store::Runner& runner,
                               std::string_view marina_id, std::string_view org_id);
// The current text of `kind` when `version` is its version, else kErrTextOutdated.
Text CheckConsentVersion(const std::vector<Text>& current, std::string_view kind,
                         int64_t version);

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;  // null: no audit entries
  const event::Outbox* outbox = nullptr;
  log::Logger log;
};

class Service {
 public:
  explicit Service(Deps d) : d_(std::move(d)) {}

  // The marina's settings ("marina.configure").
  Settings Get(const Context& ctx, const auth::Principal* p, std::string_view marina_id) const;
  // Replaces the settings when `expected` is the stored version (0: never saved) and returns
  // them as stored. kErrVersionMismatch for a stale version; every field error in one
  // validation error.
  Settings Update(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                  int64_t expected, const Settings& in) const;

  // The quota of every berth group ("harbor.configure").
  std::vector<Quota> Quotas(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id) const;
  // Sets the listed groups and re-caps their nights from today on; all or nothing.
  std::vector<Quota> UpdateQuotas(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id,
                                  const std::vector<QuotaSet>& items) const;
  // Cap and use per capped group and night, from..to inclusive (at most 92 nights).
  std::vector<GroupUsage> QuotaUsage(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, calendar::Date from,
                                     calendar::Date to) const;

  // Every published version, by kind then newest first; an empty kind lists every kind.
  std::vector<Text> ListTexts(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view kind) const;
  // Publishes the next version of `kind` with the trimmed texts.
  Text PublishText(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                   std::string_view kind, std::string_view it, std::string_view en) const;
  // User id → display name for the well-formed ids of existing users ("marina.read").
  std::map<std::string, std::string> UserNames(const Context& ctx, const auth::Principal* p,
                                               std::string_view marina_id,
                                               const std::vector<std::string>& user_ids) const;

 private:
  Time Now() const;
  std::vector<Quota> ListQuotas(const Context& ctx, store::Runner& runner,
                                const store::MarinaScope& scope) const;

  Deps d_;
};

}  // namespace vorlo::onlineconf
