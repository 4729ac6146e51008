// The registry of mails queued for a customer (customer_messages) and the lookup of a queued
// mail by its dedupe key, both used by the mail service right after it queued a mail.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"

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
};

// Inserts the row with no conflict clause: a second row for the same mail fails with the
// database's unique violation.
void InsertCustomerMessage(const Context& ctx, Runner& runner, const CustomerMessage& m);

// The id of the queued mail with `dedupe_key` in the marina, or among the mails of no marina
// when `marina_id` is empty; kErrNotFound when there is none.
std::string MessageIDByDedupe(const Context& ctx, Runner& runner, std::string_view marina_id,
                              std::string_view dedupe_key);

}  // namespace vorlo::store
