// Communications: campaigns to audiences of a marina's customers with one row per recipient,
// the registry of mails queued for a customer (customer_messages), the lookup of a queued mail
// by its dedupe key, the latest consent of a kind per customer, and the audience queries from
// which campaigns are addressed. The mail queue (message_log) is read here, never written.
//
// Every function runs on the runner it is given and opens no transaction of its own; database
// errors pass unchanged. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct CustomerMessage {
  std::string id;
  std::string marina_id;
  std::string customer_id;
  std::string message_id;  // the message_log row; one registry row per mail
  std::string category;    // service, promotional, transactional
  std::string source_type;  // what caused the mail, may be empty
  std::string source_id;    // empty is NULL
  std::string template_name;
  Time created_at{};

  bool operator==(const CustomerMessage&) const = default;
};

// A customer message with the state of its mail.
struct CustomerMessageRow {
  CustomerMessage message;
  std::string status;  // the mail's status in message_log
  Time sent_at{};      // zero when not sent
};

struct CommCampaign {
  std::string id;
  std::string marina_id;
  std::string name;      // 1 to 120 characters
  std::string category;  // service, promotional
  JSON audience;         // an object; the caller always fills it
  Strings channels;
  std::string template_id;  // empty is NULL
  std::string subject;
  std::string body_md;
  JSON attachments;      // an array; the caller always fills it
  Time scheduled_at{};   // zero is NULL; required when scheduled
  std::string status = "draft";  // draft, scheduled, sending, sent, cancelled
  JSON counts;           // recipient status -> number; the caller always fills it
  Time sent_at{};        // zero is NULL
  Time cancelled_at{};   // zero is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const CommCampaign&) const = default;
};

struct CommRecipient {
  std::string id;
  std::string marina_id;
  std::string campaign_id;
  std::string customer_id;
  std::string status = "pending";  // pending, queued, skipped_no_consent, skipped_no_email, failed
  std::string message_id;          // the queued mail; empty is NULL
  Time created_at{};
  Time updated_at{};

  bool operator==(const CommRecipient&) const = default;
};

// A recipient with the state of its mail.
struct CommRecipientRow {
  CommRecipient recipient;
  std::string delivery;  // the mail's status; empty without a mail
  Time sent_at{};        // zero when not sent
};

// Inserts the row with no conflict clause: a second row for the same mail fails with the
// database's unique violation.
void InsertCustomerMessage(const Context& ctx, Runner& runner, const CustomerMessage& m);

// The id of the queued mail with `dedupe_key` in the marina, or among the mails of no marina
// when `marina_id` is empty; kErrNotFound when there is none.
std::string MessageIDByDedupe(const Context& ctx, Runner& runner, std::string_view marina_id,
                              std::string_view dedupe_key);

// Newest first.
Page<CustomerMessageRow> ListCustomerMessages(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, int64_t limit,
                                              std::string_view customer_id,
                                              std::string_view cursor);

// Inserts the record, no conflict clause.
void InsertCommCampaign(const Context& ctx, Runner& runner, const CommCampaign& c);
// kErrNotFound for a missing campaign or a malformed id.
CommCampaign GetCommCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// Newest first; the status filter applies when not empty.
Page<CommCampaign> ListCommCampaigns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     int64_t limit, std::string_view status,
                                     std::string_view cursor);
// Writes the campaign's content, schedule, status, counts and times and raises its version,
// when its version is `expected_version` (0: the record's own) and its status is among
// `allowed` (an empty list allows none). Sets the record's version on success; a stale version
// or a status outside `allowed` gives kErrVersionMismatch, a missing campaign kErrNotFound.
void UpdateCommCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        int64_t expected_version, const std::vector<std::string>& allowed,
                        CommCampaign& c);
// Over all marinas by id: scheduled campaigns due at `now` and every campaign still sending.
std::vector<CommCampaign> DueCommCampaigns(const Context& ctx, Runner& runner, Time now,
                                           int64_t limit);

// One insert of all records; a recipient whose id or (campaign, customer) exists is skipped
// silently. Nothing for an empty list.
void InsertCommRecipients(const Context& ctx, Runner& runner,
                          const std::vector<CommRecipient>& recipients);
// The campaign's pending recipients by id, at most `limit`.
std::vector<CommRecipient> PendingRecipients(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, int64_t limit,
                                             std::string_view campaign_id);
// Moves a pending recipient to `status` with its mail (empty: none); false when it is no
// longer pending or does not exist.
bool SetRecipientStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view recipient_id, std::string_view status,
                        std::string_view message_id, Time now);
// A pending recipient and its mail, for SetRecipientsQueued.
struct QueuedRecipient {
  std::string recipient_id;
  std::string message_id;
};
// SetRecipientStatus to "queued" for many recipients, each with its mail, in one statement per
// 500 of them; returns how many moved (a recipient no longer pending, missing or malformed
// stays as it was).
int64_t SetRecipientsQueued(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            const std::vector<QueuedRecipient>& recipients, Time now);
// The campaign's recipients per status; statuses without recipients are absent.
std::map<std::string, int64_t> RecipientCounts(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view campaign_id);
// Oldest first; the status filter applies when not empty.
Page<CommRecipientRow> ListCommRecipients(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t limit,
                                          std::string_view campaign_id, std::string_view status,
                                          std::string_view cursor);

// The latest consent of `kind` per customer (latest recorded_at, then greatest id); customers
// without one have no entry. An empty list gives an empty map without a statement.
std::map<std::string, bool> LatestConsents(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view kind,
                                           const std::vector<std::string>& customer_ids);

// Audiences: distinct customer ids. None of them but ReachableCustomerIDs (ordered by id) leaves
// out merged, anonymised or archived customers; callers intersect with it.
std::vector<std::string> ReachableCustomerIDs(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope);
// Customers of contracts in one of `statuses` (an empty list matches nothing), of one of
// `kinds` and `terms` when those are not empty.
std::vector<std::string> ContractCustomerIDs(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope,
                                             const std::vector<std::string>& statuses,
                                             const std::vector<std::string>& kinds,
                                             const std::vector<std::string>& terms);
// Customers with an active allocation (through its contract) overlapping the inclusive night
// range. Each filter that is given, even empty, applies; one left without a well-formed id
// matches nothing (no statement).
std::vector<std::string> AllocationCustomerIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope, calendar::Date first_night,
    calendar::Date last_night, const std::optional<std::vector<std::string>>& resource_ids,
    const std::optional<std::vector<std::string>>& group_ids,
    const std::optional<std::vector<std::string>>& structure_ids);
// Holders of the marina's active berth rights.
std::vector<std::string> RightHolderCustomerIDs(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope);
// Customers with an open deadline due on or before `date`.
std::vector<std::string> DeadlineCustomerIDs(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date date);

}  // namespace vorlo::store
