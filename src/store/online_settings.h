// A marina's online booking configuration: its settings row (a missing row means the service's
// defaults), the published versions of the booking texts customers accept (insert-only; a guard
// refuses any change of kind, version, texts or hash), and the online quota of berth groups
// with the re-cap of their usage. The store neither parses nor validates the JSON columns.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/online_quota.h"

namespace vorlo::store {

// The row of "online_booking_settings".
struct OnlineBookingSettings {
  std::string marina_id;
  int64_t min_nights = 1;
  int64_t max_nights = 30;
  int64_t min_advance_hours = 2;
  int64_t max_advance_days = 365;
  std::string arrival_from = "12:00";
  std::string arrival_to = "20:00";
  JSON closed_weekdays{"[]"};
  std::string payment_mode = "full";
  int64_t deposit_bp = 3000;
  JSON cancellation_tiers{"[]"};
  std::string refund_as = "refund";
  JSON approval{"{}"};
  JSON required_fields{"{}"};
  std::string reveal_berth = "after_confirmation";
  bool late_payment_recovery = true;
  bool allow_without_provider = false;
  int64_t max_live_holds = 50;
  JSON arrival_info{"{}"};
  std::string theme_preset = "default";
  bool hide_header_in_embed = false;
  bool show_feet = true;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const OnlineBookingSettings&) const = default;
};

// A row of "booking_texts".
struct BookingText {
  std::string id;
  std::string marina_id;
  std::string kind;  // "terms", "privacy", "marketing"
  int64_t version = 1;
  JSON texts;
  std::string sha256;  // 64 hex characters
  Time published_at{};
  std::string published_by_user_id;  // empty is NULL
  Time created_at{};

  bool operator==(const BookingText&) const = default;
};

// kErrNotFound when the marina has no row.
OnlineBookingSettings GetOnlineBookingSettings(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope);
// Writes every column of the record for the scope's marina (updated_at = now). Expected version
// 0 inserts version 1 (created_at = now); otherwise the row at that version is updated and its
// version raised. s.version then holds the new version. kErrVersionMismatch when the row has
// another version, is missing, or already exists for expected version 0.
void SaveOnlineBookingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t expected, OnlineBookingSettings& s, Time now);

// Every version, by kind, newest first within a kind; an empty kind lists every kind.
std::vector<BookingText> ListBookingTexts(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view kind);
// The newest version of each kind that has one, by kind.
std::vector<BookingText> CurrentBookingTexts(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope);
// 1 for a kind without versions, else the highest version + 1.
int64_t NextBookingTextVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view kind);
// Serialises the publishers of one kind until the transaction ends (PostgreSQL; SQLite's single
// writer already does).
void LockBookingTextKind(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view kind);
// Inserts the version as filled; kErrConflict when the marina already has that kind and version.
void InsertBookingText(const Context& ctx, Runner& runner, const BookingText& t);

// Sets the group's quota kind and value (updated_at = now, the group's version unchanged).
// kErrNotFound for a malformed id (no statement) or a group not in the marina.
void UpdateOnlineQuota(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view group_id, std::string_view kind, int64_t value, Time now);
// Gives the group's usage rows from `first` on the new cap, or their use when that is larger.
void RecapOnlineQuotaUsage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view group_id, calendar::Date first, int64_t cap,
                           Time now);
// Usage rows of every group on the nights first..last (inclusive), by group, then night.
std::vector<OnlineQuotaUsage> OnlineQuotaUsageRange(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    calendar::Date first, calendar::Date last);
// The groups with a dynamic area among their members, active or not.
std::set<std::string> GroupsWithAreas(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope);
// Active member berths per group; groups without one are absent.
std::map<std::string, int64_t> ActiveMemberBerths(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);

}  // namespace vorlo::store
