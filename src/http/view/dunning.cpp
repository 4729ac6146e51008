/*
 * Turns stored reminder runs, reminder items, dunning exclusions and SEPA mandates into the
 * records the API answers with. The page functions send their rows through the single-record
 * function of the same kind and pass the store's cursor through NextCursor. Items and exclusions
 * take their customer from DunningCustomer, which reads the name map handed down by the caller, so
 * one map serves a whole page. Nothing is kept between calls.
 */
#include "http/view/dunning.h"

#include <nlohmann/json.hpp>

#include "http/view/view.h"

namespace vorlo::http::view {

namespace {

// The id is set in every case, the name only when the map holds a non-empty one. A customer
// missing from the map and one mapped to an empty name therefore look the same: a brief with the
// id alone.
api::CustomerBrief DunningCustomer(const CustomerNameMap& names, const std::string& id) {
  api::CustomerBrief b{.id = id};
  if (auto it = names.find(id); it != names.end() && !it->second.empty()) {
    b.display_name = it->second;
  }
  return b;
}

}  // namespace

api::ReminderRun ReminderRun(const store::ReminderRun& r) {
  api::ReminderRun a;
  // The last argument turns parse exceptions off. Text that does not parse gives a discarded
  // value, for which is_object() is false, so the counts stay empty and the rest of the run is
  // still answered.
  nlohmann::json j = nlohmann::json::parse(r.counts.bytes(), nullptr, false);
  if (j.is_object()) {
    for (auto& [k, v] : j.items()) {
      // Members are judged one by one: {"a":3,"b":0.5,"c":"x"} yields only a = 3.
      if (v.is_number_integer()) a.counts[k] = v.get<int64_t>();
    }
  }
  a.finished_at = OptionalTime(r.finished_at);
  a.id = r.id;
  a.run_on = r.run_on.String();
  a.started_at = r.started_at;
  a.status = api::ReminderRunStatus(r.status);
  return a;
}

api::ReminderRunPage ReminderRunPage(const store::Page<store::ReminderRun>& page) {
  return api::ReminderRunPage{
      .items = Map<api::ReminderRun>(page.items, [](const auto& r) { return ReminderRun(r); }),
      .next_cursor = NextCursor(page.next_cursor)};
}

api::ReminderItem ReminderItem(const CustomerNameMap& names, const collect::ItemView& v) {
  const store::ReminderItem& it = v.item;
  api::ReminderItem a;
  a.charge_id = it.charge_id;
  a.created_at = it.created_at;
  a.customer = DunningCustomer(names, it.customer_id);
  a.id = it.id;
  a.level = api::ReminderLevel(it.level);
  a.request_id = OptionalText(it.request_id);
  a.run_id = OptionalText(it.run_id);
  a.status = api::ReminderItemStatus(it.status);
  a.version = it.version;
  // An item whose charge was not read keeps its charge_id; only the number and the residual stay
  // unset.
  if (v.charge) {
    a.charge_number = OptionalText(v.charge->number);
    a.residual_cents = v.charge->ResidualCents();
  }
  return a;
}

api::ReminderRunDetail ReminderRunDetail(const store::ReminderRun& run,
                                         const store::Page<collect::ItemView>& items,
                                         const CustomerNameMap& names) {
  return api::ReminderRunDetail{
      .items = Map<api::ReminderItem>(items.items,
                                      [&](const auto& v) { return ReminderItem(names, v); }),
      .next_cursor = NextCursor(items.next_cursor),
      .run = ReminderRun(run)};
}

api::DunningExclusion DunningExclusion(const store::DunningExclusion& x, calendar::Date day,
                                       const CustomerNameMap& names) {
  api::DunningExclusion a;
  // Worked out at conversion from the row and the given day, so a page judges all its exclusions
  // against one day.
  a.active = collect::ExclusionActive(x, day);
  a.charge_id = OptionalText(x.charge_id);
  a.created_at = x.created_at;
  // Without this check an exclusion that names no customer would carry a brief with an empty id.
  if (!x.customer_id.empty()) a.customer = DunningCustomer(names, x.customer_id);
  a.id = x.id;
  a.kind = api::DunningExclusionKind(x.kind);
  a.note = x.note;
  a.removed_at = OptionalTime(x.removed_at);
  a.until = OptionalDate(x.until_on);
  return a;
}

api::DunningExclusionPage DunningExclusionPage(const store::Page<store::DunningExclusion>& page,
                                               calendar::Date day, const CustomerNameMap& names) {
  return api::DunningExclusionPage{
      .items = Map<api::DunningExclusion>(
          page.items, [&](const auto& x) { return DunningExclusion(x, day, names); }),
      .next_cursor = NextCursor(page.next_cursor)};
}

// Members are copied one by one, so a new column of the stored mandate reaches the answer only
// when a line is added here.
api::SepaMandate SepaMandate(const store::SEPAMandate& m) {
  api::SepaMandate a;
  a.activated_at = OptionalTime(m.activated_at);
  a.created_at = m.created_at;
  a.iban_last4 = m.iban_last4;
  a.id = m.id;
  a.mandate_ref = OptionalText(m.mandate_ref);
  a.provider_code = m.provider_code;
  a.revoked_at = OptionalTime(m.revoked_at);
  a.status = api::SepaMandateStatus(m.status);
  return a;
}

std::vector<api::SepaMandate> SepaMandates(const std::vector<store::SEPAMandate>& ms) {
  return Map<api::SepaMandate>(ms, [](const auto& m) { return SepaMandate(m); });
}

}  // namespace vorlo::http::view
