// Reminders by hand: sending chosen charges at once, the office's decision on final notices
// held for approval, and the lists of runs and items. Items, counters, mail groups and
// payment requests behave exactly as in a daily run: both go through QueueTx.
#include <nlohmann/json.hpp>
#include <set>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/collect/levels/levels.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/billing_settings.h"
#include "store/collections.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::collect {

namespace {

// Lets the office send reminders for chosen charges, look through runs and items, and settle the
// items held for approval. SendReminders turns the ids into at most one pick per charge and gives
// them to QueueTx; GetRun and PendingApprovals share ListItems, which joins items to their
// charges; ApproveItem and DismissItem share Decide. The principal is authorised for
// kChargesManage before anything is read, and the rest works in the scope this returns.
// SendReminders and Decide write the audit entry and the "reminder.changed" event in the
// transaction of the change itself, so they are stored together or not at all.
constexpr size_t kMaxSendCharges = 500;

}  // namespace

SendResult Service::SendReminders(const Context& ctx, const Principal& p,
                                  std::string_view marina_id,
                                  const std::vector<std::string>& charge_ids,
                                  std::string_view level) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  if (charge_ids.empty() || charge_ids.size() > kMaxSendCharges) {
    throw auth::MakeValidationError("charge_ids", "count");
  }
  // A negative rank marks an unknown level. An empty level is allowed and lets the policy choose
  // for each charge.
  if (!level.empty() && levels::Rank(level) < 0) throw auth::MakeValidationError("level", "invalid");
  audit::Actor actor = auth::ActorOf(&p);
  return d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    SendResult result;
    std::vector<std::string> ids;
    std::set<std::string, std::less<>> seen;
    // Repeated ids are dropped before anything is counted: for A, A and B, with B not found,
    // skipped is 1 and not 2.
    for (const std::string& id : charge_ids) {
      if (seen.insert(id).second) ids.push_back(id);
    }
    std::vector<store::Charge> charges = store::CollectChargesByIDs(ctx, tx, scope, ids);
    result.skipped = static_cast<int64_t>(ids.size() - charges.size());

    Time now = Now();
    levels::Policy policy =
        levels::ParsePolicy(store::GetBillingSettings(ctx, tx, scope, now).reminder_policy.bytes());
    calendar::Date today = TodayTx(ctx, tx, scope);
    std::vector<std::string> found;
    for (const store::Charge& c : charges) found.push_back(c.id);
    auto sent = store::ReminderLevelsSent(ctx, tx, scope, found);

    std::vector<ReminderPick> picks;
    for (store::Charge& c : charges) {
      // A charge without a customer has nobody to remind, and one without a residual has nothing
      // left to collect.
      if (c.customer_id.empty() || c.ResidualCents() <= 0) {
        ++result.skipped;
        continue;
      }
      auto it = sent.find(c.id);
      std::string last = it == sent.end() ? "" : levels::Highest(it->second);
      std::optional<std::string> chosen;
      // A requested level is used as asked when it lies above the last one, triggered or not.
      if (!level.empty() && levels::Rank(level) > levels::Rank(last)) {
        chosen = std::string(level);
      } else {
        // Also reached when the requested level is not above the last one sent. The policy then
        // decides from the due date and today, so the level chosen can differ from the one asked
        // for.
        chosen = levels::NextAfter(c.due_on, today, last, policy);
      }
      if (!chosen) {
        ++result.skipped;
        continue;
      }
      // The charge is moved out of the list here, so charges must not be read after this loop.
      picks.push_back(ReminderPick{std::move(c), *chosen});
    }

    ReminderCounts counts = QueueTx(ctx, tx, scope, actor, "", today, picks);
    auto count = [&](const char* k) {
      auto it = counts.find(k);
      return it == counts.end() ? int64_t{0} : it->second;
    };
    // Picks that QueueTx neither sent nor held count as skipped, so queued and skipped add up to
    // the distinct ids. Of 5 ids, 1 unknown and 1 paid leave 3 picks; with 1 sent and 1 held,
    // queued is 2 and skipped is 3.
    result.queued = count("sent") + count("awaiting_approval");
    result.skipped += static_cast<int64_t>(picks.size()) - result.queued;

    nlohmann::ordered_json jc = nlohmann::ordered_json::object();
    for (const auto& [k, v] : counts) jc[k] = v;
    nlohmann::ordered_json diff = {{"counts", jc}};
    Audit(ctx, tx, scope, actor, "reminder.queue", "reminder", scope.ID(), diff.dump());
    event::ReminderChangedData data;
    data.change = "queued";
    data.counts = counts;
    d_.outbox->Write(ctx, tx, scope, "reminder.changed", data);
    return result;
  });
}

store::Page<store::ReminderRun> Service::ListRuns(const Context& ctx, const Principal& p,
                                                  std::string_view marina_id,
                                                  std::string_view cursor, int64_t limit) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  return store::ListReminderRuns(ctx, *d_.db, scope, cursor, limit);
}

std::pair<store::ReminderRun, store::Page<ItemView>> Service::GetRun(
    const Context& ctx, const Principal& p, std::string_view marina_id, std::string_view run_id,
    int64_t limit, std::string_view cursor) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  // The run and its items are read in one transaction, and the filter takes the id from the run
  // that was found.
  return d_.db->ReadTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    store::ReminderRun run = store::GetReminderRun(ctx, tx, scope, run_id);
    store::ReminderItemFilter filter;
    filter.run_id = run.id;
    return std::make_pair(run, ListItems(ctx, tx, scope, cursor, filter, limit));
  });
}

// Loads the charges of a whole page with one call instead of one per item, and keeps the order and
// cursor of the page. It runs on the caller's runner, so it joins the caller's read transaction.
store::Page<ItemView> Service::ListItems(const Context& ctx, store::Runner& runner,
                                         const store::MarinaScope& scope,
                                         std::string_view cursor,
                                         const store::ReminderItemFilter& filter,
                                         int64_t limit) const {
  store::Page<store::ReminderItem> page =
      store::ListReminderItems(ctx, runner, scope, filter, cursor, limit);
  std::vector<std::string> ids;
  std::set<std::string, std::less<>> seen;
  for (const store::ReminderItem& it : page.items) {
    if (seen.insert(it.charge_id).second) ids.push_back(it.charge_id);
  }
  std::map<std::string, store::Charge, std::less<>> charges;
  for (store::Charge& c : store::CollectChargesByIDs(ctx, runner, scope, ids)) {
    // The id is copied before the charge is moved, because the key must not be read from a charge
    // that may already be emptied.
    std::string id = c.id;
    charges.emplace(std::move(id), std::move(c));
  }
  store::Page<ItemView> out;
  out.next_cursor = page.next_cursor;
  for (store::ReminderItem& it : page.items) {
    ItemView v;
    // The charge is copied, not moved, since several items can name the same one. If it was not
    // loaded, v.charge stays as constructed.
    if (auto c = charges.find(it.charge_id); c != charges.end()) v.charge = c->second;
    // Has to follow the look-up above, which still needs it.charge_id.
    v.item = std::move(it);
    out.items.push_back(std::move(v));
  }
  return out;
}

store::Page<ItemView> Service::PendingApprovals(const Context& ctx, const Principal& p,
                                                std::string_view marina_id,
                                                std::string_view cursor, int64_t limit) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  store::ReminderItemFilter filter;
  filter.status = "awaiting_approval";
  return d_.db->ReadTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    return ListItems(ctx, tx, scope, cursor, filter, limit);
  });
}

ItemView Service::ApproveItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view item_id) const {
  return Decide(ctx, p, marina_id, item_id, true);
}

ItemView Service::DismissItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view item_id) const {
  return Decide(ctx, p, marina_id, item_id, false);
}

// The approve flag picks between dismissing and sending; both ways pass the same status checks and
// leave the same audit and event trail.
ItemView Service::Decide(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view item_id, bool approve) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  audit::Actor actor = auth::ActorOf(&p);
  return d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    store::ReminderItem item = store::GetReminderItem(ctx, tx, scope, item_id);
    if (item.status != "awaiting_approval") throw ConflictError(kErrReminderItemDecided);
    // The charge is locked before its residual is tested, so a payment cannot change it between
    // the test and the mail.
    store::Charge charge = store::LockCharge(ctx, tx, scope, item.charge_id);
    // Only a user is recorded as the one who decided; for other actors the field stays empty.
    item.decided_by_user_id = actor.type == "user" ? actor.id : "";
    if (!approve) {
      item.status = "dismissed";
    } else if (charge.ResidualCents() <= 0) {
      // Approving a charge that was paid in the meantime sends no mail, yet the decision is still
      // stored and the item leaves the waiting list.
      item.status = "skipped_paid";
    } else {
      try {
        auto [request_id, message_id] =
            ReminderMailTx(ctx, tx, scope, actor, item.customer_id, item.level, {charge},
                           "reminder-item:" + item.id);
        item.status = "sent";
        item.request_id = request_id;
        item.message_id = message_id;
      } catch (const Error& e) {
        // Only a missing customer address becomes an item status. Any other error leaves the
        // transaction, and the item keeps waiting.
        if (!errors::Is(e, contract::kErrCustomerEmailMissing)) throw;
        item.status = "skipped_no_email";
      }
    }
    Time now = Now();
    // The update applies only while the item is still awaiting approval. If another decision came
    // first, the throw also undoes the mail prepared above, so one item is not sent twice.
    if (!store::UpdateReminderItem(ctx, tx, scope, item, {"awaiting_approval"}, now)) {
      throw ConflictError(kErrReminderItemDecided);
    }
    nlohmann::ordered_json diff = {
        {"status", item.status}, {"level", item.level}, {"charge_id", item.charge_id}};
    Audit(ctx, tx, scope, actor, approve ? "reminder.approve" : "reminder.dismiss",
          "reminder_item", item.id, diff.dump());
    event::ReminderChangedData data;
    data.item_id = item.id;
    data.level = item.level;
    // The event names the decision, not its outcome: an approval that ended as skipped_paid is
    // still announced as approved, while the audit entry holds the status.
    data.change = approve ? "approved" : "dismissed";
    d_.outbox->Write(ctx, tx, scope, "reminder.changed", data);
    return ItemView{item, charge};
  });
}

}  // namespace vorlo::collect
