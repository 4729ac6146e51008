// The daily reminder run: one run per marina and day, the arrears step, then one item per
// picked charge and level, grouped by customer and level into one mail with a payment request.
// Everything of a run happens in one transaction, so a failing run leaves no trace and the
// next hourly tick tries again.
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <tuple>

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/collect/levels/levels.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/customer/codes.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/notify/service.h"
#include "store/billing_settings.h"
#include "store/collections.h"
#include "store/contracts.h"
#include "store/customers.h"
#include "store/deadlines.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/locks.h"
#include "store/organizations.h"
#include "store/work_items.h"

namespace vorlo::collect {

namespace {

// Also the tail of the scheduled run's actor id, system:payments.reminders, which is stored as the
// run's creator.
constexpr std::string_view kRemindersJob = "payments.reminders";
// On 2025-06-15 in Rome a request expires at 2025-08-14 00:00 local time, which is 22:00 UTC the
// day before.
constexpr int kRequestDays = 60;

// Maps a level to its mail template. Whatever is not one of the four levels tested here gets the
// final notice, so a new level needs its own line before it can be picked.
std::string ReminderTemplate(std::string_view level) {
  if (level == levels::kPreDue) return "reminder_pre_due";
  if (level == levels::kDue) return "reminder_due";
  if (level == levels::kCourteous) return "reminder_courteous";
  if (level == levels::kFormal) return "reminder_formal";
  return "reminder_final_notice";
}

std::string CountsJSON(const ReminderCounts& counts) {
  // Starts as an object, not null, so that empty counts are written as {}.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [k, v] : counts) j[k] = v;
  return j.dump();
}

// Basic mail values when no payment requests are wired: the marina, the customer, the sum of
// the residuals, the earliest due day and the charges one per line.
std::map<std::string, std::string> PlainMailValues(std::string_view marina_name,
                                                   std::string_view customer_name,
                                                   const std::vector<store::Charge>& charges) {
  std::map<std::string, std::string> v;
  int64_t amount = 0;
  calendar::Date earliest;
  std::string lines;
  std::string refs;
  // A zero date stands for no due day yet, so the first charge sets it and an empty list leaves
  // due_on out of the values. A charge A2025-100001 without description gives the line "-
  // A2025-100001: " followed by its residual.
  for (const store::Charge& c : charges) {
    amount += c.ResidualCents();
    if (earliest.IsZero() || c.due_on.Before(earliest)) earliest = c.due_on;
    if (!lines.empty()) lines += "\n";
    lines += "- " + c.number + (c.description.empty() ? "" : " " + c.description) + ": " +
             Euro(c.ResidualCents());
    if (!refs.empty()) refs += ", ";
    refs += c.number;
  }
  v["marina_name"] = std::string(marina_name);
  v["customer_name"] = std::string(customer_name);
  v["amount"] = Euro(amount);
  if (!earliest.IsZero()) v["due_on"] = ItalianDate(earliest);
  v["reference"] = refs;
  v["charges"] = lines;
  return v;
}

// The marina's zone; null (UTC) when it names none or one that cannot be loaded.
std::shared_ptr<const calendar::Location> ZoneOf(const Context& ctx, store::Runner& runner,
                                                 const store::MarinaScope& scope) {
  std::string name;
  try {
    name = store::MarinaTimezone(ctx, runner, scope);
  } catch (const Error& err) {
    // Only a missing row counts as naming no zone. Other read errors go on up, so that a database
    // failure is not taken for UTC.
    if (!errors::Is(err, store::kErrNotFound)) throw;
  }
  try {
    if (!name.empty()) return calendar::LoadLocation(name);
  } catch (const Error&) {
  }
  return nullptr;
}

}  // namespace

// The first address of the customer's list that is not blank.
std::string FirstEmailOf(const store::JSON& emails) {
  if (emails.empty()) return "";
  // With exceptions off, broken JSON comes back as a discarded value, which is no array and so
  // ends in the empty answer below.
  nlohmann::json v = nlohmann::json::parse(emails.bytes(), nullptr, false);
  if (!v.is_array()) return "";
  for (const auto& e : v) {
    std::string value;
    // Entries may be objects with a string under "value" or bare strings. Other shapes leave value
    // empty and are passed over, so [{"value":"  "}, 7, " x "] gives "x".
    if (e.is_object()) {
      auto it = e.find("value");
      if (it != e.end() && it->is_string()) value = it->get<std::string>();
    } else if (e.is_string()) {
      value = e.get<std::string>();
    }
    size_t a = value.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) continue;
    size_t b = value.find_last_not_of(" \t\r\n");
    return value.substr(a, b - a + 1);
  }
  return "";
}

// The day turns at the marina's midnight, not at UTC's: at 22:30 UTC on 14 June it is already 15
// June in Rome.
calendar::Date Service::TodayTx(const Context& ctx, store::Runner& runner,
                                const store::MarinaScope& scope) const {
  return calendar::In(Now(), ZoneOf(ctx, runner, scope).get());
}

// --- the job ---

void Service::RunReminders(const Context& ctx) const {
  std::vector<std::string> ids = store::MarinaIDsForJobs(ctx, *d_.db);
  // A marina that fails is noted here and the loop goes on, so one bad marina does not hold up the
  // others. The errors are thrown together at the end, after the last marina had its turn.
  std::vector<Error> failures;
  Time now = Now();
  for (const std::string& id : ids) {
    store::MarinaScope scope;
    int64_t hour_due = 9;
    std::shared_ptr<const calendar::Location> zone;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, id);
      hour_due = store::GetBillingSettings(ctx, *d_.db, scope, now).reminder_hour;
      zone = ZoneOf(ctx, *d_.db, scope);
    } catch (const Error& e) {
      failures.push_back(errors::Wrap("collect: reminders " + id, e));
      continue;
    }
    // Without a zone the hour is the time since UTC midnight, cut to whole hours: 07:30 UTC gives
    // 7. In Rome in June the same instant gives 9.
    int hour = zone ? zone->ToCivil(now).hour
                    : static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(
                                           now - std::chrono::floor<std::chrono::days>(now))
                                           .count());
    // A later hour passes too, so a tick that was missed or failed is made up for on the same day.
    // Once a run is stored, RunDayTx answers it and further ticks change nothing.
    if (hour < hour_due) continue;
    try {
      RunDayTx(ctx, scope, "system", "system:" + std::string(kRemindersJob));
    } catch (const Error& e) {
      d_.log.Error("reminders run failed", {{"marina_id", id}, {"err", std::string(e.what())}});
      failures.push_back(e);
    }
  }
  if (!failures.empty()) throw errors::Join("collect: reminders", std::move(failures));
}

// Starts the day's run by hand, without looking at the reminder hour. It shares RunDayTx with the
// job, so the scheduled tick later that day finds this run and does no second one.
store::ReminderRun Service::RunNow(const Context& ctx, const Principal& p,
                                   std::string_view marina_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  audit::Actor actor = auth::ActorOf(&p);
  return RunDayTx(ctx, scope, actor.type, actor.id);
}

// Storing the run row decides who does the day's work. Then come the picks, the arrears step, the
// items and mails, and last the final counts with an audit entry and an event.
store::ReminderRun Service::RunDayTx(const Context& ctx, const store::MarinaScope& scope,
                                     std::string_view actor_type,
                                     std::string_view actor_id) const {
  audit::Actor actor{std::string(actor_type), std::string(actor_id)};
  return d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    calendar::Date today = TodayTx(ctx, tx, scope);
    Time now = Now();
    store::ReminderRun run;
    run.id = store::NewID();
    run.marina_id = scope.ID();
    run.run_on = today;
    run.status = "running";
    run.counts = store::JSON("{}");
    run.started_at = now;
    run.created_at = now;
    run.updated_at = now;
    run.created_by_actor = CreatedByActor(actor);
    // Stored before any other work: when the marina already has a run for today, created is false
    // and that run is returned before an item or a mail is made.
    auto [stored, created] = store::InsertReminderRun(ctx, tx, scope, run);
    if (!created) return stored;

    store::BillingSettings settings = store::GetBillingSettings(ctx, tx, scope, now);
    levels::Policy policy = levels::ParsePolicy(settings.reminder_policy.bytes());
    // Reads ahead by the pre-due days so that charges not yet due can get their pre_due level.
    // With 5 such days on 2025-06-15 the limit passed is 2025-06-20.
    std::vector<store::Charge> candidates =
        store::OpenChargesForReminders(ctx, tx, scope, today.AddDays(policy.pre_due_days));
    std::vector<std::string> ids;
    ids.reserve(candidates.size());
    for (const store::Charge& c : candidates) ids.push_back(c.id);
    std::map<std::string, std::vector<std::string>> sent =
        store::ReminderLevelsSent(ctx, tx, scope, ids);
    std::vector<ReminderPick> picks;
    picks.reserve(candidates.size());  // at most one pick per candidate
    for (store::Charge& c : candidates) {
      auto it = sent.find(c.id);
      // An empty string means that no level was recorded for the charge yet. Otherwise the highest
      // recorded level counts, whatever order the levels come in.
      std::string last = it == sent.end() ? "" : levels::Highest(it->second);
      if (auto level = levels::Next(c.due_on, today, last, policy)) {
        // The charge is moved into the pick, so its entry in candidates must not be read after
        // this. Next has already taken the due day by then.
        picks.push_back(ReminderPick{std::move(c), *level});
      }
    }

    const ArrearsPolicy arrears = ParseArrears(settings.arrears_policy.bytes());
    // Called with a disabled policy as well, because ArrearsTx raises the work items of paid-up
    // suspensions before it looks at the policy.
    int64_t suspended = ArrearsTx(ctx, tx, scope, today, arrears);
    // Only the arrears' suspensions write to contracts and what hangs on them; without them
    // the candidates read above are as current on SQLite as a second read would be.
    const bool current = !store::IsPostgres(tx) && (!arrears.enabled || d_.arrears == nullptr);
    ReminderCounts counts = QueueTx(ctx, tx, scope, actor, run.id, today, picks, current);
    // Added only when something was suspended, so a day on which nothing happened keeps the counts
    // {}.
    if (suspended > 0) counts["suspended"] = suspended;

    run.status = "done";
    // The local run is brought to the same state as the row, since it is what the caller gets
    // back.
    run.counts = store::JSON(CountsJSON(counts));
    run.finished_at = now;
    store::FinishReminderRun(ctx, tx, scope, run.id, "done", run.counts, now);

    nlohmann::ordered_json diff = {{"run_on", today.String()},
                                   {"counts", nlohmann::ordered_json::parse(CountsJSON(counts))}};
    Audit(ctx, tx, scope, actor, "reminder.run", "reminder_run", run.id, diff.dump());
    event::ReminderChangedData data;
    data.run_id = run.id;
    data.change = "run";
    data.counts = counts;
    // Written through the run's transaction, like the audit entry, so a run that is rolled back
    // announces nothing.
    d_.outbox->Write(ctx, tx, scope, "reminder.changed", data);
    return run;
  });
}

// Makes one item per pick, settles its status, groups the queued ones by customer and level, and
// sends one mail per group. Returns the number of items per outcome, plus "duplicate" for those
// the insert left out.
ReminderCounts Service::QueueTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const audit::Actor& actor,
                                std::string_view run_id, calendar::Date today,
                                const std::vector<ReminderPick>& picks,
                                bool picks_current) const {
  ReminderCounts counts;
  if (picks.empty()) return counts;
  std::map<std::string, store::Charge> fresh;
  // When the picks may be out of date, the charges are locked and read again, so that a payment
  // made since the first read shows up as skipped_paid and is not dunned.
  if (!picks_current) {
    std::vector<std::string> ids;
    ids.reserve(picks.size());
    for (const ReminderPick& p : picks) ids.push_back(p.charge.id);
    for (store::Charge& c : store::LockChargesSorted(ctx, tx, scope, ids)) {
      std::string id = c.id;
      fresh.emplace(std::move(id), std::move(c));
    }
  }

  std::set<std::string, std::less<>> excluded_customers;
  std::set<std::string, std::less<>> excluded_charges;
  // An exclusion may name a customer or a single charge. Either is enough to skip an item, but one
  // on a charge leaves the customer's other charges alone.
  for (const store::ActiveExclusion& x : store::ActiveExclusions(ctx, tx, scope, today)) {
    if (!x.customer_id.empty()) excluded_customers.insert(x.customer_id);
    if (!x.charge_id.empty()) excluded_charges.insert(x.charge_id);
  }

  struct Group {
    std::string customer_id;
    std::string level;
    std::vector<std::string> items;
    std::vector<store::Charge> charges;
  };
  std::vector<store::ReminderItem> items;
  items.reserve(picks.size());
  // Entry i belongs to items[i] and points into picks or fresh. Neither changes during the rest of
  // the call, so the pointers hold until the groups copy their charges.
  std::vector<const store::Charge*> charge_of;
  charge_of.reserve(picks.size());
  Time now = Now();
  for (const ReminderPick& pick : picks) {
    auto f = fresh.find(pick.charge.id);
    // The fresh copy wins where there is one. The level still comes from the pick and is not
    // worked out again.
    const store::Charge& charge = f == fresh.end() ? pick.charge : f->second;
    store::ReminderItem& item = items.emplace_back();
    item.id = store::NewID();
    item.marina_id = scope.ID();
    item.run_id = std::string(run_id);
    item.charge_id = charge.id;
    item.customer_id = charge.customer_id;
    item.level = pick.level;
    item.version = 1;
    item.created_at = now;
    item.updated_at = now;
    // The order of the tests decides: a paid charge of an excluded customer counts as
    // skipped_paid, and an excluded final notice is skipped and does not wait for approval.
    if (charge.ResidualCents() <= 0) {
      item.status = "skipped_paid";
    } else if (excluded_customers.contains(charge.customer_id) ||
               excluded_charges.contains(charge.id)) {
      item.status = "skipped_excluded";
    } else if (pick.level == levels::kFinalNotice) {
      item.status = "awaiting_approval";
    } else {
      item.status = "queued";
    }
    charge_of.push_back(&charge);
  }
  // All items in a few statements; one that an item of the same charge and level precedes
  // is left out and counted a duplicate.
  std::set<std::string> inserted = store::InsertReminderItems(ctx, tx, items);

  std::vector<Group> groups;
  std::map<std::string, size_t> group_of;
  for (size_t i = 0; i < items.size(); ++i) {
    store::ReminderItem& item = items[i];
    // Checked before the status and the grouping, so a duplicate neither gets into a mail nor
    // counts under the status it was given above.
    if (!inserted.contains(item.id)) {
      ++counts["duplicate"];
      continue;
    }
    if (item.status != "queued") {
      ++counts[item.status];
      continue;
    }
    std::string key = item.customer_id + "|" + item.level;
    // The map keeps an index and not a pointer, because groups may move its elements as it grows.
    // Items of customer c1 at level formal share the key "c1|formal".
    auto [it, added] = group_of.emplace(key, groups.size());
    if (added) groups.push_back(Group{item.customer_id, item.level, {}, {}});
    groups[it->second].items.push_back(item.id);
    groups[it->second].charges.push_back(*charge_of[i]);
  }

  // Shared by the mails of this call: customers are loaded in one go below, while zone and marina
  // are filled in by the first mail that needs them.
  MailReads reads;
  if (!groups.empty()) {
    std::vector<std::string> customer_ids;
    customer_ids.reserve(groups.size());
    for (const Group& g : groups) customer_ids.push_back(g.customer_id);
    // A customer has one group per level, so the id can occur several times. Unique drops only
    // neighbours, hence the sort.
    std::sort(customer_ids.begin(), customer_ids.end());
    customer_ids.erase(std::unique(customer_ids.begin(), customer_ids.end()), customer_ids.end());
    for (store::Customer& c : store::CustomersByIDs(ctx, tx, scope, customer_ids)) {
      std::string id = c.id;
      reads.customers.emplace(std::move(id), std::move(c));
    }
  }
  // The mails first, then every group's items in a few statements: nothing the mails write
  // or read looks at the items.
  std::vector<store::ReminderItemsOutcome> outcomes;
  outcomes.reserve(groups.size());
  for (Group& g : groups) {
    // One key per customer, level and day, for example "reminder:c1:formal:2025-06-15".
    std::string dedupe = "reminder:" + g.customer_id + ":" + g.level + ":" + today.String();
    store::ReminderItemsOutcome& o = outcomes.emplace_back();
    o.status = "sent";
    try {
      std::tie(o.request_id, o.message_id) = ReminderMailTx(
          ctx, tx, scope, actor, g.customer_id, g.level, g.charges, dedupe, &reads);
    } catch (const Error& e) {
      // ReminderMailTx throws this before it writes anything, so the transaction can go on and the
      // group's items become skipped_no_email. In a daily run another error ends the whole
      // transaction.
      if (!errors::Is(e, contract::kErrCustomerEmailMissing)) throw;
      o.status = "skipped_no_email";
    }
    // Counts items, not mails: two formal charges in one mail add 2. The size has to be read
    // before the ids are moved out on the next line.
    counts[o.status] += static_cast<int64_t>(g.items.size());
    o.ids = std::move(g.items);
  }
  store::SetReminderItemsOutcomes(ctx, tx, scope, outcomes, {"queued"}, now);
  return counts;
}

// Makes the payment request, queues the mail and records the mail on the request, in that order,
// as each step needs an id or link from the one before. With reads null, customer, zone and marina
// are fetched here. Returns the request id and the message id, either of them empty when its
// service is not wired.
std::pair<std::string, std::string> Service::ReminderMailTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    const audit::Actor& actor, std::string_view customer_id, std::string_view level,
    const std::vector<store::Charge>& charges, std::string_view dedupe_key,
    MailReads* reads) const {
  std::optional<store::Customer> read;
  const store::Customer* found = nullptr;
  if (reads != nullptr) {
    if (auto it = reads->customers.find(customer_id); it != reads->customers.end()) {
      found = &it->second;
    }
  }
  // Falls back to a single read when the customer was not preloaded. The optional owns that copy
  // and keeps it alive for the reference below.
  if (found == nullptr) found = &read.emplace(store::GetCustomer(ctx, tx, scope, customer_id));
  const store::Customer& customer = *found;
  std::string to = FirstEmailOf(customer.emails);
  // Has to stay ahead of the request: QueueTx catches this error and carries on in the same
  // transaction, so a request made earlier would remain without a mail.
  if (to.empty()) throw Error(contract::kErrCustomerEmailMissing);
  std::string name = customer::DisplayName(customer);

  // The request lives until midnight of the sixtieth day, in the marina's zone.
  std::shared_ptr<const calendar::Location> zone;
  // An optional around the pointer tells "not looked up yet" from "looked up, and it is UTC",
  // which is a null zone.
  if (reads != nullptr && reads->zone) {
    zone = *reads->zone;
  } else {
    zone = ZoneOf(ctx, tx, scope);
    if (reads != nullptr) reads->zone = zone;
  }
  calendar::Date today = calendar::In(Now(), zone.get());
  Time expires = today.AddDays(kRequestDays).Time(zone.get());

  ReminderRequest request;
  std::optional<store::Marina> own;
  if (reads == nullptr || !reads->marina) {
    own = store::GetMarina(ctx, tx, scope);
    if (reads != nullptr) reads->marina = std::move(own);
  }
  // Refers to the shared copy, or to own when there is none. With reads given, own has been moved
  // from and must not be used.
  const store::Marina& marina = reads != nullptr ? *reads->marina : *own;
  if (d_.reminder_requests != nullptr) {
    request = d_.reminder_requests->CreateReminderRequestTx(ctx, tx, scope, actor, customer_id,
                                                            charges, expires);
  } else {
    request.values = PlainMailValues(marina.name, name, charges);
  }
  // Without a mail service the request made above stays, and its id is returned with an empty
  // message id.
  if (d_.mail == nullptr) return {request.request_id, ""};

  notify::Mail mail;
  mail.template_name = ReminderTemplate(level);
  mail.marina_id = scope.ID();
  mail.customer_id = std::string(customer_id);
  mail.to = to;
  mail.locale = customer.locale;
  mail.dedupe_key = std::string(dedupe_key);
  mail.source_type = "reminder";
  mail.source_id = request.request_id;
  mail.values = std::move(request.values);
  if (!request.link.empty()) mail.values["link"] = request.link;
  std::string message_id = d_.mail->QueueMailTx(ctx, tx, mail).first;
  if (d_.reminder_requests != nullptr && !request.request_id.empty()) {
    d_.reminder_requests->RequestSentTx(ctx, tx, scope, request.request_id, message_id);
  }
  return {request.request_id, message_id};
}

// --- arrears ---

ArrearsPolicy ParseArrears(std::string_view text) {
  // Reads the policy leniently: text that is no JSON object gives the defaults, and a field of the
  // wrong type is ignored by itself while its neighbours still count.
  ArrearsPolicy p;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_object()) {
    if (auto it = j.find("enabled"); it != j.end() && it->is_boolean()) p.enabled = *it;
    if (auto it = j.find("days_overdue"); it != j.end() && it->is_number_integer()) {
      p.days_overdue = it->get<int64_t>();
    }
    if (auto it = j.find("min_amount_cents"); it != j.end() && it->is_number_integer()) {
      p.min_amount_cents = it->get<int64_t>();
    }
  }
  // Zero or negative days would put the cutoff at today or later, so they become 60, as does a
  // missing value.
  if (p.days_overdue <= 0) p.days_overdue = 60;
  return p;
}

// Names one suspension by its moment in UTC. The same suspended_at gives the same text day after
// day, while a later suspension of the contract gives another.
std::string ArrearsOccurrence(const store::Contract& c) {
  using namespace std::chrono;
  Time t = c.suspended_at;
  auto day = floor<days>(t);
  // The null zone means UTC, which keeps the date in step with the time of day, counted from UTC
  // midnight.
  calendar::Date d = calendar::In(t, nullptr);
  auto tod = t - day;
  int64_t us = duration_cast<microseconds>(tod).count();
  // For 07:00:01.5 the microseconds are 25201500000, so secs is 25201 and frac 500000. That prints
  // as 07:00:01 and then .5.
  int64_t secs = us / 1000000;
  int64_t frac = us % 1000000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%sT%02lld:%02lld:%02lld", d.String().c_str(),
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  std::string out = std::string("suspended:") + buf;
  if (frac != 0) {
    char f[16];
    // Padded to six digits before the zeros at the end are cut: 50000 microseconds become 050000
    // and then .05, where the bare number would end up as .5.
    std::snprintf(f, sizeof f, "%06lld", static_cast<long long>(frac));
    std::string fs = f;
    while (!fs.empty() && fs.back() == '0') fs.pop_back();
    out += "." + fs;
  }
  return out + "Z";
}

// The kind decides what ArrearsTx does with a failed suspension: "other" is thrown on, the rest
// are logged and skipped. A kind added here therefore turns an abort into a skip.
std::string ArrearsErrorKind(const std::exception& err) {
  const auto* e = dynamic_cast<const Error*>(&err);
  if (e == nullptr) return "other";
  if (errors::Is(*e, contract::kErrInvalidTransition)) return "invalid_transition";
  if (errors::Is(*e, contract::kErrVersionMismatch)) return "version_mismatch";
  if (errors::Is(*e, store::kErrNotFound)) return "not_found";
  if (errors::Is(*e, contract::kErrNotInArrears)) return "not_in_arrears";
  return "other";
}

// Works in two parts: first the work items for arrears suspensions that are paid up, then, if the
// policy is on, new suspensions. Returns how many contracts were suspended.
int64_t Service::ArrearsTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, calendar::Date today,
                           const ArrearsPolicy& policy) const {
  static const std::vector<std::string> kKinds = {"mooring", "charter"};
  // Paid-up suspensions raise the office's work item once per suspension, whatever the policy.
  std::vector<store::Contract> suspended;
  for (store::Contract& c : store::CollectContractsByStatus(ctx, tx, scope, kKinds, "suspended")) {
    if (c.suspend_reason == "arrears") suspended.push_back(std::move(c));
  }
  if (!suspended.empty()) {
    // With today as the cutoff even a charge a few days overdue counts, so one cent still owed
    // keeps the contract from being reported as paid up.
    std::map<std::string, int64_t> owed = store::OverdueByContract(ctx, tx, scope, today, today);
    for (const store::Contract& c : suspended) {
      auto it = owed.find(c.id);
      if (it != owed.end() && it->second >= 1) continue;
      store::RaiseWorkItem(ctx, tx, scope, "arrears_paid", c.id, ArrearsOccurrence(c), Now());
    }
  }
  if (!policy.enabled || d_.arrears == nullptr) return 0;

  // With 30 days on 2025-06-15 the cutoff is 2025-05-16.
  calendar::Date cutoff = today.AddDays(-policy.days_overdue);
  std::map<std::string, int64_t> owed = store::OverdueByContract(ctx, tx, scope, cutoff, today);
  if (owed.empty()) return 0;
  std::set<std::string, std::less<>> excluded;
  for (const store::ActiveExclusion& x : store::ActiveExclusions(ctx, tx, scope, today)) {
    // Only exclusions of a customer matter here. One on a single charge does not keep a contract
    // from being suspended.
    if (!x.customer_id.empty()) excluded.insert(x.customer_id);
  }
  int64_t count = 0;
  for (const store::Contract& c : store::CollectContractsByStatus(ctx, tx, scope, kKinds, "active")) {
    auto it = owed.find(c.id);
    // The test for nothing owed stands apart because a minimum of 0 would let it through. With a
    // minimum of 10000, 12200 owed goes on and 5000 does not.
    if (it == owed.end() || it->second <= 0 || it->second < policy.min_amount_cents) continue;
    // Whoever is billed must be free of exclusions, which need not be the contract's own customer.
    const std::string& payer = c.billing_customer_id.empty() ? c.customer_id : c.billing_customer_id;
    if (excluded.contains(payer)) continue;
    try {
      d_.arrears->SuspendForArrearsTx(ctx, tx, scope, c.id, cutoff, today, policy.min_amount_cents);
      // Reached only when the suspension did not throw, so refused contracts are not counted.
      ++count;
    } catch (const Error& e) {
      std::string kind = ArrearsErrorKind(e);
      if (kind == "other") throw;
      d_.log.Warn("arrears suspension skipped",
                  {{"marina_id", scope.ID()}, {"contract_id", c.id}, {"error_kind", kind}});
    }
  }
  return count;
}

}  // namespace vorlo::collect
