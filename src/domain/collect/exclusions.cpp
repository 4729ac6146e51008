// Dunning exclusions: a customer or one charge kept out of reminders and of the arrears
// suspension, until an optional last day or until the office removes it. A removal keeps the
// row, so the list still shows what was excluded and when.
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/collect/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/collections.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/db/errors.h"

namespace vorlo::collect {

namespace {

constexpr size_t kMaxExclusionNote = 1000;

std::string TrimSpace(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(a, b - a + 1));
}

}  // namespace

// Removal wins over the date, a zero until_on has no end, and the last day itself still counts: an
// exclusion until 10 May is active on 10 May and not on 11 May.
bool ExclusionActive(const store::DunningExclusion& x, calendar::Date day) {
  if (!IsZero(x.removed_at)) return false;
  if (x.until_on.IsZero()) return true;
  return !x.until_on.Before(day);
}

std::pair<store::Page<store::DunningExclusion>, calendar::Date> Service::ListExclusions(
    const Context& ctx, const Principal& p, std::string_view marina_id, bool active_only,
    std::string_view cursor, store::DunningExclusionFilter filter, int64_t limit) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  return d_.db->ReadTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    // The day is read in the same transaction as the list and returned with it, so the caller can
    // judge each row by the day the filter used.
    calendar::Date today = TodayTx(ctx, tx, scope);
    // Replaces any day the caller had put in the filter; without active_only the caller's value
    // stays.
    if (active_only) filter.active_on = today;
    return std::make_pair(store::ListDunningExclusions(ctx, tx, scope, filter, cursor, limit),
                          today);
  });
}

std::pair<store::DunningExclusion, calendar::Date> Service::CreateExclusion(
    const Context& ctx, const Principal& p, std::string_view marina_id,
    const ExclusionInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  audit::Actor actor = auth::ActorOf(&p);
  calendar::Date today = d_.db->ReadTx(
      ctx, [&](const Context& ctx, store::Tx& tx) { return TodayTx(ctx, tx, scope); });
  std::string note = TrimSpace(in.note);
  auth::ValidationError v;
  // Both sides are true when neither id is given and false when both are, so equality catches the
  // two wrong cases and only exactly one id passes.
  if (in.customer_id.empty() == in.charge_id.empty()) v.Add("customer_id", "exactly_one");
  if (in.kind != "payment_plan" && in.kind != "disputed" && in.kind != "other") {
    v.Add("kind", "invalid");
  }
  // Measured after trimming and in bytes, so a letter of two bytes in UTF-8 counts twice; exactly
  // 1000 still passes.
  if (note.size() > kMaxExclusionNote) v.Add("note", "too_long");
  // Today is allowed, since the last day is included.
  if (!in.until.IsZero() && in.until.Before(today)) v.Add("until", "in_past");
  // Field errors are collected and thrown together, before the write transaction starts.
  v.ThrowIfAny();

  store::DunningExclusion x = d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    if (!in.customer_id.empty()) {
      // Throws the store's not found for an id that is malformed or of another marina.
      store::GetCustomer(ctx, tx, scope, in.customer_id);
    } else if (store::CollectChargesByIDs(ctx, tx, scope, {in.charge_id}).empty()) {
      // This lookup gives an empty list for a charge it does not find, so the error is raised here
      // to match the customer case.
      throw Error(store::kErrNotFound);
    }
    Time now = Now();
    store::DunningExclusion row;
    row.id = store::NewID();
    row.marina_id = scope.ID();
    row.customer_id = in.customer_id;
    row.charge_id = in.charge_id;
    row.kind = in.kind;
    row.until_on = in.until;
    row.note = note;
    // Stays empty when the actor is not a user; the audit entry below still gets the actor itself.
    row.created_by_user_id = actor.type == "user" ? actor.id : "";
    row.created_at = now;
    row.updated_at = now;
    store::InsertDunningExclusion(ctx, tx, row);
    nlohmann::ordered_json diff = {{"customer_id", row.customer_id},
                                   {"charge_id", row.charge_id},
                                   {"kind", row.kind},
                                   {"until", row.until_on.String()}};
    Audit(ctx, tx, scope, actor, "dunning_exclusion.create", "dunning_exclusion", row.id,
          diff.dump());
    // Written in this transaction, so the change is announced only if the row and its audit entry
    // are committed too.
    event::BillingChangedData data;
    data.entity = "exclusion";
    data.entity_id = row.id;
    data.change = "created";
    d_.outbox->Write(ctx, tx, scope, "billing.changed", data);
    return row;
  });
  return {x, today};
}

void Service::RemoveExclusion(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  audit::Actor actor = auth::ActorOf(&p);
  d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    store::DunningExclusion x = store::GetDunningExclusion(ctx, tx, scope, id);
    std::string user = actor.type == "user" ? actor.id : "";
    // False means the exclusion was already removed. Throwing ends the transaction here, so no
    // second audit entry or event is written for it.
    if (!store::RemoveDunningExclusion(ctx, tx, scope, x.id, user, Now())) {
      throw ConflictError(kErrExclusionRemoved);
    }
    Audit(ctx, tx, scope, actor, "dunning_exclusion.remove", "dunning_exclusion", x.id, "");
    event::BillingChangedData data;
    data.entity = "exclusion";
    data.entity_id = x.id;
    data.change = "deleted";
    d_.outbox->Write(ctx, tx, scope, "billing.changed", data);
  });
}

}  // namespace vorlo::collect
