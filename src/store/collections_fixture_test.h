// The fixture of the collection store tests: the payment fixture plus factories for payment
// requests, reminder runs and items, and dunning exclusions.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/payments_fixture_test.h"
#include "store/collections.h"
#include "store/payment_requests.h"
#include "store/reminders.h"

namespace vorlo::store {

class CollectionStoreTest : public PaymentStoreTest {
 protected:
  // An open manual request of the customer with a fresh token hash.
  PaymentRequest NewRequest(int64_t amount = 12200) {
    PaymentRequest r;
    r.id = NewID();
    r.marina_id = marina_.ID();
    r.customer_id = customer_;
    r.token_hash = fmt::format("{:064x}", ++tokens_);
    r.amount_cents = amount;
    r.expires_at = now_ + std::chrono::hours(24 * 14);
    r.created_by_user_id = user_id_;
    r.created_by_actor = "user";
    r.created_at = r.updated_at = now_;
    return r;
  }

  // Inserts the request with one link per charge, each of the charge's total.
  PaymentRequest AddRequest(const std::vector<Charge>& charges, PaymentRequest r = {}) {
    if (r.id.empty()) r = NewRequest();
    std::vector<PaymentRequestCharge> links;
    for (const Charge& c : charges) links.push_back({.charge_id = c.id, .amount_cents = c.total_cents});
    InsertPaymentRequest(ctx_, db(), marina_, r, links);
    return r;
  }

  ReminderRun NewRun(calendar::Date day) {
    ReminderRun run;
    run.id = NewID();
    run.marina_id = marina_.ID();
    run.run_on = day;
    run.started_at = run.created_at = run.updated_at = now_;
    run.created_by_actor = "system";
    return run;
  }

  ReminderItem NewItem(const Charge& c, std::string level, std::string status = "queued",
                       std::string run_id = {}) {
    ReminderItem it;
    it.id = NewID();
    it.marina_id = marina_.ID();
    it.run_id = std::move(run_id);
    it.charge_id = c.id;
    it.customer_id = c.customer_id;
    it.level = std::move(level);
    it.status = std::move(status);
    it.created_at = it.updated_at = now_;
    return it;
  }

  // An exclusion of the customer (when `charge_id` is empty) or of the charge.
  DunningExclusion NewExclusion(std::string customer_id, std::string charge_id,
                                calendar::Date until = {}) {
    DunningExclusion x;
    x.id = NewID();
    x.marina_id = marina_.ID();
    x.customer_id = std::move(customer_id);
    x.charge_id = std::move(charge_id);
    x.kind = "disputed";
    x.until_on = until;
    x.note = "contestata";
    x.created_by_user_id = user_id_;
    x.created_at = x.updated_at = now_;
    return x;
  }
  DunningExclusion AddExclusion(DunningExclusion x) {
    InsertDunningExclusion(ctx_, db(), x);
    return x;
  }

  int64_t CountIn(std::string_view table) {
    return db().QueryRow(ctx_, fmt::format("SELECT COUNT(*) FROM {}", table))->Int(0);
  }

  int64_t tokens_ = 0;
};

}  // namespace vorlo::store
