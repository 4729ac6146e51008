// The mail queue: every outgoing e-mail is one row of message_log, written in the transaction
// of the change that caused it, and the delivery job claims due rows from the same table under
// a lease. The recipient and the rendering data arrive here already sealed by the mail
// service; this file never sees them in clear. Rows are addressed by id alone: the queue is
// global, not per marina. Database errors pass unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The most bytes of an attempt's error that MarkMessageRetry stores.
inline constexpr size_t kMessageErrorMaxBytes = 1000;

struct Message {
  std::string id;
  std::string marina_id;  // empty is NULL: a mail of no marina
  std::string user_id;    // empty is NULL
  std::string channel = "email";
  std::string template_name;
  std::string locale = "it";
  std::string recipient_hash;
  std::string recipient_enc;
  std::string payload_enc;
  std::string dedupe_key;
  std::string status = "queued";  // queued, sending, sent, failed, cancelled
  int64_t attempts = 0;
  Time next_attempt_at{};  // zero is NULL: at once
  Time locked_until{};     // zero is NULL
  std::string last_error;  // empty is NULL
  std::string provider_message_id;  // empty is NULL
  Time sent_at{};          // zero is NULL
  Time created_at{};
  Time updated_at{};
};

// Inserts the row unless any unique key (the id, or the marina and dedupe key) is taken;
// true when a row was inserted.
bool InsertMessage(const Context& ctx, Runner& runner, const Message& m);
// InsertMessage for many rows in a few multi-row statements; returns how many were inserted.
int64_t InsertMessages(const Context& ctx, Runner& runner, std::span<const Message> rows);

// Leases up to `limit` due rows until now + `lease` in one statement and returns them in
// ascending id order with status "sending", attempts unchanged. Due: queued with no next
// attempt time or one reached, or sending with an absent or expired lease (an abandoned
// claim). On PostgreSQL concurrent claims skip each other's rows.
std::vector<Message> ClaimMessages(const Context& ctx, Runner& runner, Time now, Duration lease,
                                   int64_t limit);

// Final success: status "sent", attempts + 1, the provider's id (NULL when empty), the sent
// time; lease and error cleared.
void MarkMessageSent(const Context& ctx, Runner& runner, std::string_view id,
                     std::string_view provider_message_id, Time now);

// A failed attempt: attempts + 1, lease cleared, the error kept (cut to kMessageErrorMaxBytes
// on a UTF-8 boundary); with a next attempt time the row is queued again for then, with a zero
// one it is "failed" for good.
void MarkMessageRetry(const Context& ctx, Runner& runner, std::string_view id,
                      std::string_view error_text, Time next_attempt_at, Time now);

// The row with this id, or nullopt.
std::optional<Message> GetMessage(const Context& ctx, Runner& runner, std::string_view id);

}  // namespace vorlo::store
